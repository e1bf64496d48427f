/*
 * Backs the internal values screens with conversions between stored values and text, a date range,
 * music history names and the free disk space override. Edited text passes through strict number
 * parsers that yield nothing unless the whole trimmed text is a number. The override is a single
 * variable shared by its getter, its setters and the line builder, so a change shows the next time
 * the lines are built.
 */
#include "devtools/internal_values.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "catalogue/loc_sit_music_map_csv.h"

namespace lw {

namespace InternalValues {

namespace {

std::optional<std::int64_t> s_override;

// Blank text gives an empty string. For "  12\n" the first kept position is 2 and the last is 3,
// so the length is 3 - 2 + 1 = 2.
std::string internalValuesTrimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The end pointer check rejects trailing characters: "12 MB" stops after "12" and gives none. A
// leading "+" and numbers beyond 64 bits give none as well, while "-5" is accepted.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    const std::string value = internalValuesTrimmed(text);
    std::int64_t number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size()) {
        return std::nullopt;
    }
    return number;
}

// Parsing ignores the locale, so the decimal sign is always a point: "2.5" and "1e3" are read,
// while "2,5" stops at the comma and gives none.
std::optional<double> realNumber(const std::string& text) {
    const std::string value = internalValuesTrimmed(text);
    double number = 0;
    const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::string valueText(const LWDevDataValue& value) {
    struct Visit {
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return LWMapCsv::cellText(CsvCell(d)); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::vector<std::string>& list) const {
            std::string text;
            for (const std::string& item : list) {
                text += (text.empty() ? "" : ", ") + item;
            }
            return text;
        }
        std::string operator()(const QDateTime& time) const { return time.toString(Qt::ISODateWithMs).toStdString(); }
    };
    return std::visit(Visit{}, value);
}

// The type held by `current` picks the branch, and its value is not used. Booleans must match
// exactly, without trimming, and text is kept with its spaces. Lists and dates fall through to
// none, so they cannot be edited this way.
std::optional<LWDevDataValue> convertByType(const LWDevDataValue& current, const std::string& text) {
    if (std::holds_alternative<bool>(current)) {
        if (text == "true") return LWDevDataValue(true);
        if (text == "false") return LWDevDataValue(false);
        return std::nullopt;
    }
    if (std::holds_alternative<std::int64_t>(current)) {
        if (auto number = wholeNumber(text)) return LWDevDataValue(*number);
        return std::nullopt;
    }
    if (std::holds_alternative<double>(current)) {
        if (auto number = realNumber(text)) return LWDevDataValue(*number);
        return std::nullopt;
    }
    if (std::holds_alternative<std::string>(current)) {
        return LWDevDataValue(text);
    }
    return std::nullopt;
}

LWDevDataItems sortedByKey(LWDevDataItems items) {
    // Entries with equal keys keep their relative order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return items;
}

// "Today" is the local calendar day, not the UTC one. From 29 February 2024 the range ends on 28
// February 2034, since addYears falls back to the month's last valid day.
DateRange datePickerRange(WallTime now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const QDate today(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return DateRange{QDate(2000, 1, 1), today.addYears(10)};
}

std::optional<std::int64_t> freeDiskSpaceOverride() { return s_override; }

void setFreeDiskSpaceOverride(std::optional<std::int64_t> megabytes) { s_override = megabytes; }

// Unreadable text parses to none, and assigning that is what clears the override. "0" is a real
// override of zero.
void applyFreeDiskSpaceOverrideText(const std::string& text) { s_override = wholeNumber(text); }

std::vector<std::string> freeDiskSpaceLines(std::optional<std::int64_t> systemMegabytes) {
    std::vector<std::string> lines;
    if (systemMegabytes) {
        lines.push_back("System: " + std::to_string(*systemMegabytes) + " MB");
    }
    lines.push_back("Override: " + (s_override ? std::to_string(*s_override) : std::string("none")));
    if (s_override || systemMegabytes) {
        // The override wins whenever it is set, even at 0, because the optional is tested and not
        // its number. With 2048 from the system and an override of 100, this line shows 100 MB.
        lines.push_back("Available Disk Space: " + std::to_string(s_override ? *s_override : *systemMegabytes) + " MB");
    }
    return lines;
}

// Both parameters are taken by value so that they outlive each suspension. Every entry adds
// exactly one name, even with a null repository, so names and history share their indexes, which
// musicHistoryName relies on.
Task<std::vector<std::string>> musicHistoryNames(std::shared_ptr<IAliasRepository> aliases,
                                                 std::vector<std::string> history) {
    std::vector<std::string> names;
    names.reserve(history.size());
    for (const std::string& entry : history) {
        std::optional<Alias> alias;
        if (aliases) alias = co_await aliases->getAlias(entry);
        if (alias) {
            names.push_back(alias->model().name());
        } else {
            names.push_back("Unknown Alias ID " + entry);
        }
    }
    co_return names;
}

std::string musicHistoryName(const std::vector<std::string>& names, std::size_t index) {
    return index < names.size() ? names[index] : std::string("Unknown");
}

}  // namespace InternalValues

}  // namespace lw
