/*
 * Checks the kind of a JSON value at the moment it is used and converts it, or throws a type error
 * built by castError. The functions take a pointer so that an absent field, a null pointer, goes
 * through the same path as a present value. The key-based helpers look the field up and hand it to
 * the cast functions.
 */
#include "catalogue/descriptor_fields.h"

namespace lw::descriptor_fields {

std::string kindOf(const OrderedJson* value) {
    return value == nullptr || value->is_null() ? "Null" : jsonKindName(*value);
}

// For an absent value and wanted "String" the text is "type 'Null' is not a subtype of type
// 'String' in type cast".
TypeError castError(const OrderedJson* value, std::string_view wanted) {
    return TypeError("type '" + kindOf(value) + "' is not a subtype of type '" + std::string(wanted) +
                     "' in type cast");
}

// Returns the caller's own value and not a copy, so the document it belongs to must outlive the
// reference.
const OrderedJson& objectOf(const OrderedJson* value) {
    if (value == nullptr || !value->is_object()) {
        throw castError(value, "Map<String, dynamic>");
    }
    return *value;
}

const OrderedJson& objectAt(const OrderedJson& json, std::string_view key) {
    return objectOf(detail::findField(json, key));
}

std::string castText(const OrderedJson* value) {
    if (value == nullptr || !value->is_string()) {
        throw castError(value, "String");
    }
    return value->get<std::string>();
}

std::optional<std::string> castOptionalText(const OrderedJson* value) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw castError(value, "String?");
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> castOptionalInteger(const OrderedJson* value) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    // Tests how the number is held, not its size: 3 passes, while 3.0 is a floating-point value
    // and fails.
    if (!value->is_number_integer()) {
        throw castError(value, "int?");
    }
    return detail::convertField<std::int64_t>(*value, "", "");
}

std::int64_t castInteger(const OrderedJson* value) {
    if (value == nullptr || !value->is_number_integer()) {
        throw castError(value, "int");
    }
    return detail::convertField<std::int64_t>(*value, "", "");
}

std::string lateText(const OrderedJson& block, std::string_view key, std::string_view blockName) {
    const OrderedJson value = getJsonField<OrderedJson>(block, key, blockName);
    return castText(&value);
}

// Only absent and null give none; a number under the key still throws, naming "String?" as the
// wanted type.
std::optional<std::string> lateOptionalText(const OrderedJson& block, std::string_view key) {
    return castOptionalText(detail::findField(block, key));
}

}  // namespace lw::descriptor_fields
