/*
 * Groups the public and the private entries by key text, picks one winning map for each key and
 * copies its entries into the result. The groups hold pointers into the two argument vectors, so
 * those vectors must stay alive and unchanged from the grouping until the last winner is copied.
 * Selection filters by pointer and keeps input order, which lets the log find the losers by
 * comparing addresses.
 */
#include "catalogue/loc_sit_music_map_merger.h"

#include <QString>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "services/global_data.h"
#include "services/logger.h"
#include "services/util.h"

namespace lw {

namespace {

using Group = std::vector<const LocSitMusicMap*>;

// The map has no order of its own, so `keys` records each key once, at its first appearance, and
// makes the merge result repeatable.
struct KeyGroups {
    std::vector<std::string> keys;
    std::unordered_map<std::string, Group> groups;
};

// Groups in the order of their first entry, each group in input order.
KeyGroups groupByKey(const std::vector<LocSitMusicMap>& entries) {
    KeyGroups result;
    result.groups.reserve(entries.size());
    for (const LocSitMusicMap& entry : entries) {
        std::string key = entry.keyText();
        // try_emplace copies the key into the map, so the local string can still be moved into
        // `keys` afterwards.
        auto [at, added] = result.groups.try_emplace(key);
        if (added) {
            result.keys.push_back(std::move(key));
        }
        at->second.push_back(&entry);
    }
    return result;
}

// An entry without a priority counts as -99, so it still beats one that states -100.
std::int64_t priorityOf(const LocSitMusicMap& entry) {
    return entry.priority.value_or(LocSitMusicMapMerger::fallbackPriority);
}

// Texts compare by UTF-16 code units, so a capital B sorts before a small a; a map
// without a name sorts first.
bool nameBefore(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two missing names count as equal: neither sorts before the other.
    if (!a || !b) {
        return !a && b;
    }
    return QString::fromStdString(*a).compare(QString::fromStdString(*b), Qt::CaseSensitive) < 0;
}

// Finds the highest priority, then the first name at that priority, then keeps every entry
// matching both. With (5, "B"), (none, "A"), (5, "a"), (5, "B") the highest is 5, "B" sorts before
// "a", and the two "B" entries stay. The early return also keeps front() away from an empty group.
Group selectByPriority(const Group& group) {
    if (group.size() <= 1) {
        return group;
    }
    std::int64_t highest = priorityOf(*group.front());
    for (const LocSitMusicMap* entry : group) {
        highest = std::max(highest, priorityOf(*entry));
    }
    // A null pointer means no candidate yet, while a pointer to an empty optional means a map
    // without a name leads; a plain optional could not tell the two apart.
    const std::optional<std::string>* firstName = nullptr;
    for (const LocSitMusicMap* entry : group) {
        if (priorityOf(*entry) == highest && (!firstName || nameBefore(entry->variantName, *firstName))) {
            firstName = &entry->variantName;
        }
    }
    Group kept;
    for (const LocSitMusicMap* entry : group) {
        if (priorityOf(*entry) == highest && entry->variantName == *firstName) {
            kept.push_back(entry);
        }
    }
    return kept;
}

void logReplaced(const std::string& key, const Group& kept, const Group* privateGroup, const Group* publicGroup) {
    const std::size_t all = (privateGroup ? privateGroup->size() : 0) + (publicGroup ? publicGroup->size() : 0);
    if (!Util::isDeveloper() || all <= 1) {
        return;
    }
    std::string replaced;
    for (const Group* group : {privateGroup, publicGroup}) {
        if (!group) {
            continue;
        }
        for (const LocSitMusicMap* entry : *group) {
            // `kept` holds the same pointers as the groups, so comparing addresses tells apart
            // even entries with equal contents.
            if (std::find(kept.begin(), kept.end(), entry) != kept.end()) {
                continue;
            }
            if (!replaced.empty()) {
                replaced += ", ";
            }
            replaced += Util::textOrNull(entry->variantName) + " (prio=" + Util::textOrNull(entry->priority) + ")";
        }
    }
    if (replaced.empty()) {
        return;
    }
    // The kept entries share one variant name, so the first one speaks for them all.
    const std::string keptName = !kept.empty() && kept.front()->variantName ? *kept.front()->variantName : "unknown";
    Logger::instance().info(LogModule::installer, "LWMap entry replaced for [" + key + "] -> kept: " + keptName +
                                                      ", replaced: [" + replaced + "]");
}

}  // namespace

std::vector<LocSitMusicMap> LocSitMusicMapMerger::merge(std::vector<LocSitMusicMap> privateEntries,
                                                        std::vector<LocSitMusicMap> publicEntries) const {
    Logger& logger = Logger::instance();
    // The private entries must go before the grouping, which takes pointers to them; the private
    // count logged at the end is then 0.
    if (!GlobalData::instance().general.preferPrivateAssets() && !privateEntries.empty()) {
        logger.info(LogModule::installer, "Prefer Private Assets is off - ignoring " +
                                              std::to_string(privateEntries.size()) + " private lwmap entries");
        privateEntries.clear();
    }
    const KeyGroups publicGroups = groupByKey(publicEntries);
    const KeyGroups privateGroups = groupByKey(privateEntries);

    // Public keys come first, then the keys found only among the private entries: public A, B and
    // private B, C give A, B, C.
    std::vector<std::string> keys = publicGroups.keys;
    for (const std::string& key : privateGroups.keys) {
        if (!publicGroups.groups.contains(key)) {
            keys.push_back(key);
        }
    }

    std::vector<LocSitMusicMap> merged;
    merged.reserve(publicEntries.size() + privateEntries.size());
    for (const std::string& key : keys) {
        const auto privateAt = privateGroups.groups.find(key);
        const auto publicAt = publicGroups.groups.find(key);
        const Group* privateGroup = privateAt != privateGroups.groups.end() ? &privateAt->second : nullptr;
        const Group* publicGroup = publicAt != publicGroups.groups.end() ? &publicAt->second : nullptr;
        // Each key comes from at least one grouping, so without a private group the public one
        // exists. Priorities are compared only inside the chosen group: a private entry of
        // priority 1 wins over a public one of 10.
        const Group kept = selectByPriority(privateGroup && !privateGroup->empty() ? *privateGroup : *publicGroup);
        logReplaced(key, kept, privateGroup, publicGroup);
        for (const LocSitMusicMap* entry : kept) {
            merged.push_back(*entry);
        }
    }

    logger.info(LogModule::installer, "Merged lwmap entries.");
    logger.info(LogModule::installer,
                "  Public entries from all lwmap files : " + std::to_string(publicEntries.size()));
    logger.info(LogModule::installer,
                "  Private entries (local installs)    : " + std::to_string(privateEntries.size()));
    logger.info(LogModule::installer, "  Sorted by LocSit combination        : " + std::to_string(keys.size()));
    logger.info(LogModule::installer, "  Final merged entries                : " + std::to_string(merged.size()));
    return merged;
}

}  // namespace lw
