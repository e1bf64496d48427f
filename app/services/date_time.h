#pragma once

// A point in time with microsecond resolution that remembers whether it was meant as UTC or
// as the machine's local time. Scenes store when they were last changed in this form; the
// text form is the extended ISO-8601 form with milliseconds (and microseconds when they are
// not zero), "Z" for UTC and no suffix for local times.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/time_source.h"

namespace lw {

class DateTime {
public:
    DateTime() = default;
    DateTime(std::int64_t microsecondsSinceEpoch, bool isUtc) : m_micros(microsecondsSinceEpoch), m_isUtc(isUtc) {}

    // The current time of the injected clock, as a local time.
    static DateTime now();
    static DateTime fromWallTime(WallTime time, bool isUtc = false);

    // Reads "2024-05-01T10:20:30.123456Z", "2024-05-01 10:20:30", "20240501T102030+0200",
    // "2024-05-01" and the like. With "Z" or an offset the result is UTC, else local. The
    // fields must lie in their ranges; anything else is a FormatException.
    static DateTime parse(std::string_view text);

    std::int64_t microsecondsSinceEpoch() const { return m_micros; }
    bool isUtc() const { return m_isUtc; }
    WallTime toWallTime() const;
    DateTime toUtc() const { return DateTime(m_micros, true); }
    DateTime toLocal() const { return DateTime(m_micros, false); }

    std::string toIso8601String() const;
    std::string toString() const { return toIso8601String(); }

    // The same instant, both UTC or both local.
    bool operator==(const DateTime& other) const = default;

private:
    std::int64_t m_micros = 0;
    bool m_isUtc = false;
};

}  // namespace lw
