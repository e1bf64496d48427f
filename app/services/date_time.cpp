/*
 * Converts between instants, counted in microseconds since 1970, and ISO 8601 texts. Writing
 * splits the count into whole seconds and a rest, then into calendar fields, by its own arithmetic
 * for UTC and by the C library for local time. Parsing runs the other way: readDateFields checks
 * only the shape of the text, parse then checks the ranges, and checkedInstant bounds the result.
 * A text with a zone gives a UTC value, one without is read as local time.
 */
#include "services/date_time.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "services/lw_exceptions.h"

namespace lw {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Division in C++ rounds toward zero, which would put instants before 1970 into the wrong day. For
// -1 and 86400 the quotient is 0 with a remainder of -1, the signs differ, and the result is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (exact for every year an
// int64 day count can hold, unlike gmtime/timegm which stop at the platform's limits).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Days since 1 March. For May the shifted month is 2, and (153 * 2 + 2) / 5 gives 61, the 31
    // days of March plus the 30 of April.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days. For 1970-01-01 the era is 4 and the day of the era 135080,
    // together 719468, so subtracting that number makes this date day 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// The inverse of daysFromCivil, with the time of day added. For -1 second the day is -1 and the
// second of the day 86399, which gives 1969-12-31 23:59:59.
Civil civilFromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    // The corrections take the leap days out before the division by 365; without them the last
    // days of a leap cycle would count as a further year.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, and the year below
    // goes up by one for them.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return Civil{year,
                 static_cast<int>(month),
                 static_cast<int>(day),
                 static_cast<int>(secondOfDay / 3600),
                 static_cast<int>(secondOfDay / 60 % 60),
                 static_cast<int>(secondOfDay % 60)};
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; parse tests that before it calls this.
int daysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Four digits where they suffice, else a sign and at least six: 5 becomes "0005", -5 becomes
// "-0005" and 12345 becomes "+012345".
std::string yearText(std::int64_t year) {
    char buffer[32];
    if (year >= 0 && year <= 9999) {
        std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
    } else if (year < 0 && year >= -9999) {
        std::snprintf(buffer, sizeof buffer, "-%04lld", static_cast<long long>(-year));
    } else {
        std::snprintf(buffer, sizeof buffer, "%c%06lld", year < 0 ? '-' : '+',
                      static_cast<long long>(year < 0 ? -year : year));
    }
    return buffer;
}

[[noreturn]] void invalidDate(std::string_view text) {
    throw FormatException("Invalid date format \"" + std::string(text) + "\"");
}

}  // namespace

DateTime DateTime::now() { return fromWallTime(timeSource().wallNow(), false); }

DateTime DateTime::fromWallTime(WallTime time, bool isUtc) {
    return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count(), isUtc);
}

WallTime DateTime::toWallTime() const {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::microseconds(m_micros)));
}

std::string DateTime::toIso8601String() const {
    // Rounding down keeps the microseconds between 0 and 999999 before 1970 too: a count of -1
    // splits into second -1 and 999999 microseconds.
    const std::int64_t seconds = floorDiv(m_micros, kMicrosPerSecond);
    const auto micros = static_cast<int>(m_micros - seconds * kMicrosPerSecond);
    Civil civil{};
    if (m_isUtc) {
        civil = civilFromSeconds(seconds);
    } else {
        const auto localSeconds = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (localtime_r(&localSeconds, &local) == nullptr) {
            civil = civilFromSeconds(seconds);
        } else {
            civil = Civil{static_cast<std::int64_t>(local.tm_year) + 1900,
                          local.tm_mon + 1,
                          local.tm_mday,
                          local.tm_hour,
                          local.tm_min,
                          local.tm_sec};
        }
    }
    char rest[40];
    std::snprintf(rest, sizeof rest, "-%02d-%02dT%02d:%02d:%02d.%03d", civil.month, civil.day, civil.hour, civil.minute,
                  civil.second, micros / 1000);
    std::string text = yearText(civil.year) + rest;
    // Milliseconds are always written, microseconds only when they are not zero: 1500 gives
    // ".001500" and 1000 gives ".001".
    if (micros % 1000 != 0) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%03d", micros % 1000);
        text += tail;
    }
    if (m_isUtc) {
        text += "Z";
    }
    return text;
}

namespace {

// The fields of a date text; a field the text leaves out keeps its default.
struct DateFields {
    std::int64_t year = 0;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t micros = 0;
    bool hasZone = false;
    std::int64_t offsetSign = 0;  // 0 for "Z", else +1 or -1
    std::int64_t offsetHours = 0;
    std::int64_t offsetMinutes = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text after the year in one pass: every optional part starts with a character
// no other part may start with, so no step ever needs to be taken back.
class DateRestReader {
public:
    explicit DateRestReader(std::string_view text) : m_text(text) {}

    // Accepts a date alone, or a date, a separator and at least an hour. It checks the shape and
    // not the ranges, so month 50 passes here and parse refuses it. After a failure the fields may
    // be partly filled.
    bool read(DateFields& fields) {
        skip('-');
        if (!twoDigits(fields.month)) {
            return false;
        }
        skip('-');
        if (!twoDigits(fields.day)) {
            return false;
        }
        if (atEnd()) {
            return true;
        }
        if (!skip(' ') && !skip('T')) {
            return false;
        }
        if (!twoDigits(fields.hour)) {
            return false;
        }
        if (startsTwoDigits()) {
            readMinuteSecond(fields);
        }
        return readZone(fields) && atEnd();
    }

private:
    bool atEnd() const { return m_pos == m_text.size(); }
    // Past the end this gives '\0', which is no digit and no separator, so looking ahead needs no
    // bounds checks of its own.
    char peek(std::size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    bool skip(char c) {
        if (peek() != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    // Two digits here, or after one ':'.
    bool startsTwoDigits() const {
        const std::size_t at = peek() == ':' ? 1 : 0;
        return isDigit(peek(at)) && isDigit(peek(at + 1));
    }
    // On failure neither the position nor the field changes, so an optional part that is absent
    // keeps its default.
    bool twoDigits(std::int64_t& out) {
        if (!isDigit(peek()) || !isDigit(peek(1))) {
            return false;
        }
        out = (peek() - '0') * 10 + (peek(1) - '0');
        m_pos += 2;
        return true;
    }

    // The caller has seen two digits ahead, so the minute is sure to be read. A ':' or '.' without
    // digits after it stays unread, and readZone then refuses the text.
    void readMinuteSecond(DateFields& fields) {
        skip(':');
        twoDigits(fields.minute);
        if (!startsTwoDigits()) {
            return;
        }
        skip(':');
        twoDigits(fields.second);
        if ((peek() != '.' && peek() != ',') || !isDigit(peek(1))) {
            return;
        }
        ++m_pos;
        // Digits beyond microseconds are read and dropped.
        std::int64_t scale = 100000;
        // For ".25" this adds 200000 and 50000. After the sixth digit the scale has become 0, so
        // further digits move the position but add nothing.
        while (isDigit(peek())) {
            fields.micros += (peek() - '0') * scale;
            scale /= 10;
            ++m_pos;
        }
    }

    // A text that ends here is valid and has no zone. After a sign the hours are required and the
    // minutes optional: "+02", "+0200" and "+02:00" mean the same.
    bool readZone(DateFields& fields) {
        if (atEnd()) {
            return true;
        }
        const std::size_t start = m_pos;
        skip(' ');
        if (skip('z') || skip('Z')) {
            fields.hasZone = true;
            return true;
        }
        const char sign = peek();
        if (sign != '+' && sign != '-') {
            m_pos = start;
            return false;
        }
        ++m_pos;
        if (!twoDigits(fields.offsetHours)) {
            return false;
        }
        if (startsTwoDigits()) {
            skip(':');
            twoDigits(fields.offsetMinutes);
        }
        fields.hasZone = true;
        fields.offsetSign = sign == '-' ? -1 : 1;
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// A year of four to six digits with an optional sign, then the rest. A basic-form text
// ("20240501") runs the year into the month, so each year length is tried, longest first.
bool readDateFields(std::string_view text, DateFields& fields) {
    std::size_t signLength = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    std::size_t digits = 0;
    while (signLength + digits < text.size() && digits < 6 && isDigit(text[signLength + digits])) {
        ++digits;
    }
    // For "20240501" the year 202405 leaves "01", which has no day, and 20240 leaves "501", which
    // fails as well; 2024 leaves "0501" and fits. With fewer than four digits the loop does not
    // run.
    for (std::size_t yearLength = digits; yearLength >= 4; --yearLength) {
        // A fresh candidate for each length keeps fields read in a failed attempt out of the
        // result.
        DateFields candidate;
        for (std::size_t i = 0; i < yearLength; ++i) {
            candidate.year = candidate.year * 10 + (text[signLength + i] - '0');
        }
        if (signLength == 1 && text[0] == '-') {
            candidate.year = -candidate.year;
        }
        if (DateRestReader(text.substr(signLength + yearLength)).read(candidate)) {
            fields = candidate;
            return true;
        }
    }
    return false;
}

// The instants a DateTime holds: 100,000,000 days either side of 1970, far inside what
// microseconds in 64 bits can count.
constexpr std::int64_t kMaxMicros = 100000000LL * kSecondsPerDay * kMicrosPerSecond;

// The instant of whole seconds and microseconds, or a FormatException when it lies outside.
std::int64_t checkedInstant(std::int64_t seconds, std::int64_t micros, std::string_view text) {
    // Testing the seconds first keeps the multiplication below from overflowing. The second test
    // is still needed at the edge: 8640000000000 seconds pass, but one microsecond more lies
    // outside.
    if (seconds < -kMaxMicros / kMicrosPerSecond || seconds > kMaxMicros / kMicrosPerSecond) {
        invalidDate(text);
    }
    const std::int64_t instant = seconds * kMicrosPerSecond + micros;
    if (instant < -kMaxMicros || instant > kMaxMicros) {
        invalidDate(text);
    }
    return instant;
}

}  // namespace

DateTime DateTime::parse(std::string_view text) {
    DateFields fields;
    if (!readDateFields(text, fields)) {
        invalidDate(text);
    }
    const auto [year, month, day, hour, minute, second, micros, hasZone, offsetSign, offsetHours, offsetMinutes] =
        fields;
    // The order matters: the month is known to be valid before daysInMonth uses it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)) || hour > 23 ||
        minute > 59 || second > 59) {
        invalidDate(text);
    }

    if (hasZone) {
        if (offsetHours > 23 || offsetMinutes > 59) {
            invalidDate(text);
        }
        // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00+02:00 has
        // 7200 seconds and becomes 10:00 UTC. For "Z" the sign is 0 and so is the offset.
        const std::int64_t offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * offsetSign;
        const std::int64_t seconds =
            daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
            hour * 3600 + minute * 60 + second - offsetSeconds;
        return DateTime(checkedInstant(seconds, micros, text), true);
    }

    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month - 1);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    // A negative value leaves it to mktime to find out whether daylight saving time applies on
    // that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) {
        invalidDate(text);
    }
    return DateTime(checkedInstant(static_cast<std::int64_t>(seconds), micros, text), false);
}

}  // namespace lw
