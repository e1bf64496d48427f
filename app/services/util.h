#pragma once

// Small shared functions: byte formatting, texts, lists and maps, stack trace splitting,
// text-table line ends, connectivity and the event loop.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/global_data.h"
#include "services/stack_trace.h"
#include "services/text_map.h"

namespace lw {

// "0 B" below 1, else the count in the largest fitting unit of 1024 with two decimals.
std::string formatBytes(std::int64_t bytes);

// `value` with `decimals` decimals and a point, whatever the process's locale.
std::string fixedDecimals(double value, int decimals);
// `value` written with `decimals` decimals and read back.
double roundedThroughText(double value, int decimals);

// The C library writes and reads numbers in the locale the process runs in, and Qt's
// application takes the desktop's: on a desktop that writes "1,5", printf, strtod, stod and
// std::to_string would write and read numbers unlike on any other. Every program built on
// the App's library sets the numbers back to the plain form right after its Qt application
// is made (and the root screen once more); text, collation and messages keep the desktop's.
void useLocaleIndependentNumbers();

namespace StringExtension {
// First character upper-cased, the rest lower-cased. Needs a non-empty text.
std::string capitalize(std::string_view text);
// First character upper-cased, the rest unchanged. Needs a non-empty text.
std::string capitalizeFirstCharacter(std::string_view text);
// The two characters at `index` become "]".
std::string replaceAfter(std::string_view text, std::size_t index);
// The last ", " becomes "]".
std::string replaceLast(std::string_view text);
}  // namespace StringExtension

// Answers the platform's connectivity monitor: the kinds of connection available.
class IConnectivityMonitor {
public:
    virtual ~IConnectivityMonitor() = default;
    virtual Task<std::vector<std::string>> checkConnectivity() = 0;
    // The kinds of connection each time they change, on the event loop; null when the
    // platform cannot report changes, so that only asking again finds one. Lives as long as
    // the monitor; call on the event loop.
    virtual Stream<std::vector<std::string>>* connectivityChanges() { return nullptr; }
};

namespace Util {
// The value as text, or "null" when it is absent.
template <class T>
std::string textOrNull(const std::optional<T>& value) {
    if (!value) {
        return "null";
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

// The first character, a "*" per inner character, the last character.
std::string obfuscatePassword(std::string_view password);
// The part after the last ".".
std::string getEnumAsString(std::string_view typeText);
// "   * key : value" and a line feed per entry.
std::string formatMapAsText(const TextMap& map);

// The trace split at ")" into frames, each with its ")" again, keyed 0, 1, 2 ...
std::map<int, std::string> getStackTraceAsMap(const StackTrace& stack);
std::map<int, std::string> getCurrentStackAsMap();

// Writes `source`'s text to `target` with every line ending turned into CR LF. The file
// work runs on a worker thread; reading (also invalid UTF-8) and writing errors reach
// the caller.
Task<void> convertToWindowsEOL(std::filesystem::path source, std::filesystem::path target);
// The text conversion alone.
std::string toWindowsLineEnds(std::string_view text);

// What the routing tables (the texts of /proc/net/route and /proc/net/ipv6_route) allow:
// "online" with a default route, "local" with routes to nearby networks only, "none" when
// no route leaves the machine. The platform monitor answers this when Qt has no backend.
std::vector<std::string> connectivityFromRoutes(std::string_view ipv4Routes, std::string_view ipv6Routes);

void setConnectivityMonitor(std::shared_ptr<IConnectivityMonitor> monitor);
// The monitor in use: the platform's unless one was set.
std::shared_ptr<IConnectivityMonitor> currentConnectivityMonitor();
Task<bool> hasInternetConnection();
Task<void> tryHttpCertificateFix();

void delayOneEventLoopIteration();

// Tests that end the program at a chosen moment (SIGKILL from outside) name that moment
// in LW_TEST_PAUSE as "POINT" or "POINT#N" (its N-th passing, from 1). Passing the named
// point logs "Test pause: POINT" and stops the program there for good; any other point,
// or no variable, costs a comparison.
void testPausePoint(std::string_view point);
}  // namespace Util

template <class List, class Test>
auto firstWhereOrNull(const List& list, Test test) -> std::optional<typename List::value_type> {
    auto it = std::find_if(list.begin(), list.end(), test);
    if (it == list.end()) {
        return std::nullopt;
    }
    return *it;
}

// Removes, in place, every element whose key an earlier element already had.
template <class T, class KeyOf>
std::vector<T>& unique(std::vector<T>& list, KeyOf keyOf) {
    using Key = std::decay_t<decltype(keyOf(list.front()))>;
    std::set<Key> seen;
    auto end =
        std::remove_if(list.begin(), list.end(), [&](const T& item) { return !seen.insert(keyOf(item)).second; });
    list.erase(end, list.end());
    return list;
}

// A new map with the same entries, keys in ascending order.
template <class Map>
auto sortedByKeyAsc(const Map& map) {
    using Key = std::decay_t<decltype(map.begin()->first)>;
    using Value = std::decay_t<decltype(map.begin()->second)>;
    return std::map<Key, Value>(map.begin(), map.end());
}

}  // namespace lw
