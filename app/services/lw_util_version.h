#pragma once

// Dotted version texts ("1.40.0.152703").

#include <optional>
#include <string>
#include <string_view>

namespace lw {

class LWUtilVersion {
public:
    // -1, 0 or 1, part by part as integers, the shorter text padded with "0" parts. A part
    // that is not an integer is reported to the exception handler and the texts count as
    // equal, so a version check reads it as "no update required".
    static int compare(std::string_view a, std::string_view b);
    // The same comparison; none when a part is not an integer.
    static std::optional<int> tryCompare(std::string_view a, std::string_view b);
    // The fourth non-empty part, if any.
    static std::optional<std::string> buildNumber(std::string_view version);
    // The first three non-empty parts.
    static std::string displayVersion(std::string_view version);
};

}  // namespace lw
