#pragma once

// The database encryption key: a list of byte values, built at run time from the
// protected settings store's database-key entry and handed unchanged to every open of the
// database. It is never logged, shown or written anywhere else.

#include <string>
#include <string_view>
#include <vector>

#include "services/lw_exceptions.h"

namespace lw {

// The process-wide key list; empty until the start-up has read the setting.
std::vector<int>& dbKey();

namespace DbKeySetting {
// The setting's text: decimal numbers separated by commas. Each piece is trimmed and read
// as an integer; a piece that is no integer fails with a FormatException.
std::vector<int> parse(std::string_view text);
}  // namespace DbKeySetting

}  // namespace lw
