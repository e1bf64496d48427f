/*
 * Looks up fields in parsed JSON, checks their kind and converts them, reporting failures as
 * JsonFormatException subclasses with ready-made texts. The readers go through detail::findField,
 * mostly by way of requireField, which turns absence into an exception, and requireList, which
 * also insists on an array. These helpers hand out references into the caller's tree, while the
 * public readers return copies that outlive it. List readers are all or nothing: one unsuitable
 * element fails the whole field.
 */
#include "services/json_readers.h"

#include "services/outside_input.h"

namespace lw {

namespace {
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
}  // namespace

NoFieldInBlockException::NoFieldInBlockException(std::string_view key, std::string_view block)
    : JsonFormatException("No field " + quoted(key) + " found inside block " + quoted(block)) {}

UnexceptedFieldTypeException::UnexceptedFieldTypeException(std::string_view key, std::string_view block,
                                                           std::string_view expected, std::string_view found)
    : JsonFormatException("Field " + quoted(key) + " found inside " + quoted(block) +
                          " has an unexpected type (Expected: [" + std::string(expected) + "], Found: [" +
                          std::string(found) + "]).") {}

namespace {
// The reason and the input each add a line of their own only when given, so the shortest text is
// the first sentence alone.
std::string convertMessage(std::string_view key, std::string_view target, const std::optional<std::string>& reason,
                           const std::optional<std::string>& source) {
    std::string text =
        "Field " + quoted(key) + " contains values that cannot be converted to [" + std::string(target) + "].";
    if (reason) {
        text += "\nReason: " + *reason;
    }
    if (source) {
        text += "\nInput: " + quotedInput(*source);
    }
    return text;
}
}  // namespace

DataConvertFailedException::DataConvertFailedException(std::string_view key, std::string_view target,
                                                       std::optional<std::string> reason,
                                                       std::optional<std::string> soruceData)
    : JsonFormatException(convertMessage(key, target, reason, soruceData)) {}

// Signed and unsigned integers share one name because the parser stores 3 as unsigned and -3 as
// signed, a difference that means nothing to a reader of the error text.
std::string jsonKindName(const OrderedJson& value) {
    switch (value.type()) {
        case OrderedJson::value_t::null: return "null";
        case OrderedJson::value_t::boolean: return "boolean";
        case OrderedJson::value_t::number_integer:
        case OrderedJson::value_t::number_unsigned: return "integer";
        case OrderedJson::value_t::number_float: return "real number";
        case OrderedJson::value_t::string: return "text";
        case OrderedJson::value_t::array: return "list";
        case OrderedJson::value_t::object: return "object";
        case OrderedJson::value_t::binary: return "binary";
        case OrderedJson::value_t::discarded: return "discarded";
    }
    // Reached only for a type value outside the enumerators above.
    return "unknown";
}

// A value that is not an object counts as lacking the field, so callers report a missing field
// rather than a wrong kind. The pointer refers into json and is valid only while that tree lives
// unchanged. A field holding null is found, not missing.
const OrderedJson* detail::findField(const OrderedJson& json, std::string_view key) {
    if (!json.is_object()) {
        return nullptr;
    }
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

namespace {
// The returned reference belongs to json, so a caller must not pass a temporary and keep the
// result.
const OrderedJson& requireField(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson* value = detail::findField(json, key);
    if (value == nullptr) {
        throw NoFieldInBlockException(key, block);
    }
    return *value;
}

const OrderedJson& requireList(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson& value = requireField(json, key, block);
    if (!value.is_array()) {
        throw UnexceptedFieldTypeException(key, block, "list", jsonKindName(value));
    }
    return value;
}
}  // namespace

OrderedJson getJsonObjectField(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson& value = requireField(json, key, block);
    if (!value.is_object()) {
        throw UnexceptedFieldTypeException(key, block, "object", jsonKindName(value));
    }
    return value;
}

// The default stands in for an absent field only. A field that is present but null, or text,
// throws even when a default was given. Integers are accepted and widened, so 3 gives 3.0.
double getJsonDoubleField(const OrderedJson& json, std::string_view key, std::string_view block,
                          std::optional<double> defaultValue) {
    const OrderedJson* value = detail::findField(json, key);
    if (value == nullptr) {
        if (defaultValue) {
            return *defaultValue;
        }
        throw NoFieldInBlockException(key, block);
    }
    if (!value->is_number()) {
        throw UnexceptedFieldTypeException(key, block, "real number", jsonKindName(*value));
    }
    return value->get<double>();
}

// Element kinds are not checked, so the list may be mixed or empty; getJsonObjectListField is the
// stricter form.
std::vector<OrderedJson> getJsonListField(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson& list = requireList(json, key, block);
    return std::vector<OrderedJson>(list.begin(), list.end());
}

std::vector<double> getJsonDoubleListField(const OrderedJson& json, std::string_view key, std::string_view block) {
    std::vector<double> result;
    for (const OrderedJson& element : requireList(json, key, block)) {
        // Integers pass as numbers, so [1, 2.5] gives 1.0 and 2.5, whereas a null or text element
        // throws.
        if (!element.is_number()) {
            throw DataConvertFailedException(key, "list of real numbers");
        }
        result.push_back(element.get<double>());
    }
    return result;
}

std::vector<std::string> getJsonStringListField(const OrderedJson& json, std::string_view key, std::string_view block) {
    std::vector<std::string> result;
    // Counts from zero for the error text: ["a", 3] reports "element 1 is integer, not text".
    std::size_t index = 0;
    for (const OrderedJson& element : requireList(json, key, block)) {
        if (!element.is_string()) {
            throw DataConvertFailedException(
                key, "list of texts",
                "element " + std::to_string(index) + " is " + jsonKindName(element) + ", not text");
        }
        result.push_back(element.get<std::string>());
        ++index;
    }
    return result;
}

std::vector<OrderedJson> getJsonObjectListField(const OrderedJson& json, std::string_view key, std::string_view block) {
    // Uses requireField instead of requireList so that the error names "list of objects" as the
    // expected kind, not just "list".
    const OrderedJson& value = requireField(json, key, block);
    if (!value.is_array()) {
        throw UnexceptedFieldTypeException(key, block, "list of objects", jsonKindName(value));
    }
    // All elements are checked before anything is copied. For [{}, 3] the found kind reads "list
    // with integer element"; an empty list passes.
    for (const OrderedJson& element : value) {
        if (!element.is_object()) {
            throw UnexceptedFieldTypeException(key, block, "list of objects",
                                               "list with " + jsonKindName(element) + " element");
        }
    }
    return std::vector<OrderedJson>(value.begin(), value.end());
}

// Fails in three separate ways: an absent field, a value that is not text, and text that is not an
// identifier. Only the last error carries the input, which convertMessage passes through
// quotedInput.
UuidValue getJsonUuidField(const OrderedJson& json, std::string_view key, std::string_view block) {
    const OrderedJson& value = requireField(json, key, block);
    if (!value.is_string()) {
        throw UnexceptedFieldTypeException(key, block, "text", jsonKindName(value));
    }
    const std::string text = value.get<std::string>();
    // Identifiers name folders and files of the content folder: only the identifier form
    // may pass, never a path.
    if (!OutsideNames::isDocumentUuid(text)) {
        throw DataConvertFailedException(key, "UUID", std::string("not an identifier of the form 8-4-4-4-12"), text);
    }
    return UuidValue(text);
}

// Each call without text generates an identifier, so the caller must keep the result; asking again
// would not give the same one.
UuidValue UuidNullConverter::fromJson(const std::optional<std::string>& text) {
    return text ? UuidValue(*text) : UuidValue::generateTimeBased();
}

const LWJsonKeys& LWJsonKeys::instance() {
    // Built on the first call and shared from then on; being const, it can be read from several
    // threads.
    static const LWJsonKeys keys;
    return keys;
}

}  // namespace lw
