#pragma once

// Case folding and blank trimming of ASCII texts: identifiers, tags and codes read from
// documents compare without regard to case or surrounding blanks, whatever the locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace lw {

// The C library's tolower and toupper follow the desktop's locale (a Turkish one maps 'I'
// elsewhere); these touch only 'A'-'Z' and 'a'-'z', and take and give what those take.
constexpr int asciiToLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
constexpr int asciiToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

inline std::string asciiLowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(asciiToLower(c)); });
    return lower;
}

// Without the blanks " \t\n\v\f\r" at either end.
inline std::string asciiTrimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const auto begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(kBlanks);
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace lw
