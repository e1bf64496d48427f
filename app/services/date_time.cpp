#include "services/date_time.h"

#include <cstdio>
#include <ctime>
#include <regex>
#include <stdexcept>

#include "services/lw_exceptions.h"

namespace lw {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (exact for every year an
// int64 day count can hold, unlike gmtime/timegm which stop at the platform's limits).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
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

Civil civilFromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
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

int daysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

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

DateTime DateTime::parse(std::string_view text) {
    static const std::regex kPattern(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, kPattern)) {
        invalidDate(text);
    }
    const auto number = [&](int group, std::int64_t fallback) -> std::int64_t {
        return match[group].matched ? std::stoll(match[group].str()) : fallback;
    };
    const std::int64_t year = number(1, 0);
    const std::int64_t month = number(2, 1);
    const std::int64_t day = number(3, 1);
    const std::int64_t hour = number(4, 0);
    const std::int64_t minute = number(5, 0);
    const std::int64_t second = number(6, 0);
    std::int64_t micros = 0;
    if (match[7].matched) {
        std::string fraction = match[7].str().substr(0, 6);
        fraction.append(6 - fraction.size(), '0');
        micros = std::stoll(fraction);
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)) || hour > 23 ||
        minute > 59 || second > 59) {
        invalidDate(text);
    }

    if (match[8].matched) {
        std::int64_t offsetSeconds = 0;
        if (match[9].matched) {
            const std::int64_t offsetHours = number(10, 0);
            const std::int64_t offsetMinutes = number(11, 0);
            if (offsetHours > 23 || offsetMinutes > 59) {
                invalidDate(text);
            }
            offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match[9].str() == "-" ? -1 : 1);
        }
        const std::int64_t seconds =
            daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
            hour * 3600 + minute * 60 + second - offsetSeconds;
        return DateTime(seconds * kMicrosPerSecond + micros, true);
    }

    std::tm local{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = static_cast<int>(month - 1);
    local.tm_mday = static_cast<int>(day);
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) {
        invalidDate(text);
    }
    return DateTime(static_cast<std::int64_t>(seconds) * kMicrosPerSecond + micros, false);
}

}  // namespace lw
