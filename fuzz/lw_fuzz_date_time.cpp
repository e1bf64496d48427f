// Date-time texts of documents from outside. A text that reads must write a text that
// reads back as the same instant.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_app.h"
#include "services/date_time.h"
#include "services/lw_exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lw::DateTime parsed;
    try {
        parsed = lw::DateTime::parse(text);
    } catch (const lw::FormatException&) {
        return 0;
    }
    const lw::DateTime utc = parsed.toUtc();
    if (lw::DateTime::parse(utc.toIso8601String()) != utc) __builtin_trap();
    return 0;
}
