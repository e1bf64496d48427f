#pragma once

#include <string>
#include <vector>

namespace Vyx::Cre {

// Cuts at each separator from the left; a negative maximum means no limit. The
// remainder after the last cut is always the final piece.
std::vector<std::string> split(const std::string& text, char separator, int maxCuts = -1);
std::string join(const std::vector<std::string>& parts, char separator);

// Wide text holds UTF-16 code units (a character above U+FFFF takes two). Malformed
// input throws std::range_error.
std::string convertToUtf8(const std::wstring& text);
std::wstring convertFromUtf8(const std::string& text);

}  // namespace Vyx::Cre
