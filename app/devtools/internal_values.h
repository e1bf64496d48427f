#pragma once

// What the internal values screens compute apart from drawing: the text form of a stored
// value, the conversion of an edited text back to the stored value's type, the date
// picker's range, and the free disk space override.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDate>

#include "catalogue/alias_repository.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "storage/lw_simple_map_dev_data_provider.h"

namespace lw {

namespace InternalValues {

// "true"/"false", decimal numbers, text as it is, a list joined by ", ", a date and time
// in ISO form.
std::string valueText(const LWDevDataValue& value);

// An edited text converted by the type of `current`: boolean ("true"/"false"), whole
// number, real number or text. None when the text does not read as that type.
std::optional<LWDevDataValue> convertByType(const LWDevDataValue& current, const std::string& text);

// Entries sorted by key in ascending order of the keys' character codes.
LWDevDataItems sortedByKey(LWDevDataItems items);

// The date picker's selectable days: from 1 January 2000 to ten years after today, so a
// current date can always be picked whatever year the clock reads.
struct DateRange {
    QDate first;
    QDate last;
};
DateRange datePickerRange(WallTime now);

// The free disk space override for the run, in megabytes; none until set.
std::optional<std::int64_t> freeDiskSpaceOverride();
void setFreeDiskSpaceOverride(std::optional<std::int64_t> megabytes);
// The override dialog's "Save": empty clears, a whole number sets, anything else clears.
void applyFreeDiskSpaceOverrideText(const std::string& text);
// "System: <n> MB" (once known), "Override: <n or none>", "Available Disk Space: <n> MB"
// (when one of the two is known).
std::vector<std::string> freeDiskSpaceLines(std::optional<std::int64_t> systemMegabytes);

// The names of the music history's entries, read from the alias store one after another in
// the history's order: the alias's name, or "Unknown Alias ID " and the entry when the alias
// is gone.
Task<std::vector<std::string>> musicHistoryNames(std::shared_ptr<IAliasRepository> aliases,
                                                 std::vector<std::string> history);
// The name shown under the history entry at `index`: "Unknown" when the names list is shorter.
std::string musicHistoryName(const std::vector<std::string>& names, std::size_t index);

}  // namespace InternalValues

}  // namespace lw
