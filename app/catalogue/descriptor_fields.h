#pragma once

// How the descriptor readers take a value whose type is checked only when it is used
// ("late" and "plain" keys): a value of the wrong kind fails as a type error that names
// the kinds but not the key, as a cast of the value would.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/model_json.h"
#include "services/json_readers.h"

namespace lw::descriptor_fields {

// "Null" for an absent or null value, else the kind's name.
std::string kindOf(const OrderedJson* value);

TypeError castError(const OrderedJson* value, std::string_view wanted);

// The value as an object, else a type error.
const OrderedJson& objectOf(const OrderedJson* value);
const OrderedJson& objectAt(const OrderedJson& json, std::string_view key);

// A text that must be there and be a text.
std::string castText(const OrderedJson* value);
// Absent and null read as none; any other value must be a text.
std::optional<std::string> castOptionalText(const OrderedJson* value);
// Absent and null read as none; any other value must be a whole-number literal.
std::optional<std::int64_t> castOptionalInteger(const OrderedJson* value);
std::int64_t castInteger(const OrderedJson* value);

// A late key: its presence is checked by the field reader, its type on use.
std::string lateText(const OrderedJson& block, std::string_view key, std::string_view blockName);
// An optional late key: absent or null give none.
std::optional<std::string> lateOptionalText(const OrderedJson& block, std::string_view key);

}  // namespace lw::descriptor_fields
