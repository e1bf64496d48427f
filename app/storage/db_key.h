#pragma once

// The database encryption key: a list of byte values, built at run time from the
// protected setting "dbKey" of the secure key/value store and handed unchanged to every
// open of the database. It is never logged, shown or written anywhere else.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.h"
#include "storage/secure_key_value_store.h"

namespace lw {

// The process-wide key list; empty until the start-up has read the setting.
std::vector<int>& dbKey();

namespace DbKeySetting {
inline constexpr const char* key = "dbKey";

// The setting's text: decimal numbers separated by commas. Each piece is trimmed and read
// as an integer; a piece that is no integer fails with a FormatException.
std::vector<int> parse(std::string_view text);

// The setting from the store. A machine without it gets the built-in value, written to
// the store so that the setting keeps that value from then on. Store failures reach the
// caller.
Task<std::vector<int>> read(ISecureKeyValueStore& store);
}  // namespace DbKeySetting

}  // namespace lw
