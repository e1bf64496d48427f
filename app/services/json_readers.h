/*
 * Declares the typed field readers and the exceptions they throw, with the template readers
 * defined in place. getJsonField and getJsonOptionalField both find the field with
 * detail::findField and leave kind and range checks to detail::convertField, which picks its
 * branch from T at compile time. They differ in what absence and null mean. The non-template
 * readers cover objects, lists, identifiers and lenient numbers.
 */
#pragma once

// The one family of readers through which every parser reads its JSON fields. A reader
// returns the value in the wanted kind or throws a JsonFormatException whose text names
// the field and the enclosing block.
//
// Documents that users or content write are read as nlohmann::ordered_json: key order
// is kept and integer literals stay apart from real ones (3 is an integer, 3.0 a real).

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/lw_exceptions.h"
#include "services/uuid_value.h"

namespace lw {

using OrderedJson = nlohmann::ordered_json;

// Catching this type covers all reader failures declared below; a handler for a subclass has to
// come before it. The subclasses do not override toString(), so their texts also start with
// "JsonFormatException: ".
class JsonFormatException : public TextException {
public:
    explicit JsonFormatException(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }
    std::string toString() const override { return "JsonFormatException: " + m_message; }

private:
    std::string m_message;
};

// Thrown when the key is absent, and also when the enclosing value is not an object at all.
class NoFieldInBlockException : public JsonFormatException {
public:
    NoFieldInBlockException(std::string_view key, std::string_view block);
};

// The field exists but holds another kind of value, null included. The text shows both kinds, as
// in (Expected: [text], Found: [integer]).
class UnexceptedFieldTypeException : public JsonFormatException {
public:
    UnexceptedFieldTypeException(std::string_view key, std::string_view block, std::string_view expected,
                                 std::string_view found);
};

// The kind of the field was right but its content was not: a number out of range, an unsuitable
// list element or text that is no identifier. The text names the field and the target, not the
// block.
class DataConvertFailedException : public JsonFormatException {
public:
    DataConvertFailedException(std::string_view key, std::string_view target,
                               std::optional<std::string> reason = std::nullopt,
                               std::optional<std::string> soruceData = std::nullopt);
};

// The names of the JSON value kinds in error texts: "null", "boolean", "integer",
// "real number", "text", "list", "object".
std::string jsonKindName(const OrderedJson& value);

namespace detail {

// The order of the tests matters: bool is itself an integral type, so it has to be tested before
// the integers or a boolean field would be announced as "integer". convertField keeps the same
// order for the same reason.
template <class T>
std::string expectedKindName() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_integral_v<T>) {
        return "integer";
    } else if constexpr (std::is_floating_point_v<T>) {
        return "real number";
    } else {
        return "any";
    }
}

const OrderedJson* findField(const OrderedJson& json, std::string_view key);

// Converts a present value of the wanted kind; throws for another kind (null included).
template <class T>
T convertField(const OrderedJson& value, std::string_view key, std::string_view block) {
    // A caller asking for the raw JSON value gets a copy of whatever is there, null included, with
    // no kind check.
    if constexpr (std::is_same_v<T, OrderedJson>) {
        return value;
    } else {
        // Builds the exception without throwing it, so the kind names are put together only on
        // failure.
        const auto wrongKind = [&] {
            return UnexceptedFieldTypeException(key, block, expectedKindName<T>(), jsonKindName(value));
        };
        if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string()) {
                throw wrongKind();
            }
            return value.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) {
                throw wrongKind();
            }
            return value.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            // True for signed and unsigned storage alike, but not for reals: 3.0 is refused even
            // though its value is whole.
            if (!value.is_number_integer()) {
                throw wrongKind();
            }
            // The parser stores non-negative integers as unsigned. They are compared as 64-bit
            // unsigned because values above the signed maximum would turn negative if read as
            // int64. For an 8-bit unsigned T, 255 passes and 256 throws.
            if (value.is_number_unsigned()) {
                const auto number = value.get<std::uint64_t>();
                if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    throw DataConvertFailedException(key, "integer", std::string("the number is out of range"));
                }
                return static_cast<T>(number);
            }
            // From parsed text, only negative numbers get here. For an 8-bit signed T, -128 passes
            // and -129 throws; for an unsigned T the minimum is 0, so every negative number is
            // refused.
            const auto number = value.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                number > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                throw DataConvertFailedException(key, "integer", std::string("the number is out of range"));
            }
            return static_cast<T>(number);
        } else if constexpr (std::is_floating_point_v<T>) {
            // Strict about the literal: 3.0 passes and 3 throws. Fields where writers may leave
            // out the fraction need getJsonDoubleField.
            if (!value.is_number_float()) {
                throw wrongKind();
            }
            return value.get<T>();
        } else {
            // The condition depends on T, so it fails only when this branch is instantiated for an
            // unsupported type. A plain false could be rejected by compilers even when the branch
            // is unused.
            static_assert(sizeof(T) == 0, "getJsonField reads texts, booleans, integers, reals and JSON values");
        }
    }
}

}  // namespace detail

// The default replaces an absent field only; a present null goes to convertField and throws,
// unless T is OrderedJson. With no default given, absence throws as well.
template <class T>
T getJsonField(const OrderedJson& json, std::string_view key, std::string_view block,
               std::optional<T> defaultValue = std::nullopt) {
    const OrderedJson* value = detail::findField(json, key);
    if (value == nullptr) {
        if (defaultValue) {
            // The default is this function's own by-value parameter, so moving out of it does not
            // touch the caller's object.
            return std::move(*defaultValue);
        }
        throw NoFieldInBlockException(key, block);
    }
    return detail::convertField<T>(*value, key, block);
}

// Absent and null both give nullopt, even for T = OrderedJson. A present value of the wrong kind
// or range still throws, so an empty result never hides malformed data.
template <class T>
std::optional<T> getJsonOptionalField(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson* value = detail::findField(json, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return detail::convertField<T>(*value, key, block);
}

OrderedJson getJsonObjectField(const OrderedJson& json, std::string_view key, std::string_view block);
// Accepts integers as well as reals, unlike getJsonField<double>.
double getJsonDoubleField(const OrderedJson& json, std::string_view key, std::string_view block,
                          std::optional<double> defaultValue = std::nullopt);
std::vector<OrderedJson> getJsonListField(const OrderedJson& json, std::string_view key, std::string_view block);
std::vector<double> getJsonDoubleListField(const OrderedJson& json, std::string_view key, std::string_view block);
std::vector<std::string> getJsonStringListField(const OrderedJson& json, std::string_view key, std::string_view block);
std::vector<OrderedJson> getJsonObjectListField(const OrderedJson& json, std::string_view key, std::string_view block);
UuidValue getJsonUuidField(const OrderedJson& json, std::string_view key, std::string_view block);

namespace EnumParsing {
// The first value whose text form (`asString(value)`) equals `text`.
template <class E, class AsString>
std::optional<E> tryParse(std::span<const E> values, std::string_view text, AsString asString) {
    // Values are tried in the order of the span, so if two share a text form the earlier one wins.
    // No match, or an empty span, gives nullopt and leaves the error to the caller.
    for (const E& value : values) {
        if (asString(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}
}  // namespace EnumParsing

namespace UuidNullConverter {
// The lower-cased identifier; a missing one becomes a new time-based identifier.
UuidValue fromJson(const std::optional<std::string>& text);
}  // namespace UuidNullConverter

// The spelling of these strings has to match the keys in the documents, since findField compares
// keys exactly.
struct LWKeys_lwasset {
    const char* meta = "meta";
    const char* variantName = "variantName";
    const char* productionCode = "productionCode";
    const char* document = "document";
};

class LWJsonKeys {
public:
    static const LWJsonKeys& instance();
    LWKeys_lwasset lwasset;
};

}  // namespace lw
