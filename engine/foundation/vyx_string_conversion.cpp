#include "foundation/vyx_string_conversion.h"

#include <codecvt>
#include <locale>

namespace Vyx::Cre {

std::vector<std::string> split(const std::string& text, char separator, int maxCuts) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t pos = text.find(separator); pos != std::string::npos; pos = text.find(separator, start)) {
        if (maxCuts >= 0 && pieces.size() >= static_cast<size_t>(maxCuts)) break;
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string join(const std::vector<std::string>& parts, char separator) {
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
namespace {
// The standard converter is deprecated but still the exact UTF-8 <-> UTF-16 mapping
// with range errors that callers rely on. A fresh converter per call keeps it free of
// shared state between threads.
using Utf8Utf16 = std::wstring_convert<std::codecvt_utf8_utf16<wchar_t, 0x10FFFF>, wchar_t>;
}  // namespace

std::string convertToUtf8(const std::wstring& text) { return Utf8Utf16().to_bytes(text); }

std::wstring convertFromUtf8(const std::string& text) { return Utf8Utf16().from_bytes(text); }
#pragma GCC diagnostic pop

}  // namespace Vyx::Cre
