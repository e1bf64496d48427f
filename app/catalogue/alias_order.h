#pragma once

// How the catalogue's aliases are ordered and filtered wherever a list of them is shown or
// a choice travels as a position: by name in code-unit order (so "Zebra" comes before
// "apple"), stably, so that two lists sorted from the same repository list agree position
// by position; and, across universes, the selected universe first, then the higher display
// priority, then the universe tag and the name.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/alias_model.h"

namespace lw {

inline constexpr std::int64_t kMissingDisplayPriority = -99;

// The value of the alias's own "universe" tag; none when it has none.
std::optional<std::string> aliasUniverseTag(const AliasModel& model);
// The integer value of the "displayPriority" tag; -99 when missing or not an integer, 0
// when the tags cannot be read.
std::int64_t aliasDisplayPriority(const AliasModel& model);
// Whether the name, in lower case, contains the search text in lower case.
bool aliasNameMatches(const std::string& name, const QString& search);
// Code-unit order of two UTF-8 texts, as QString compares them.
bool codeUnitLess(const std::string& a, const std::string& b);

// Sorts by alias name in code-unit order; equal names keep their order.
template <class A>
void sortByAliasName(std::vector<A>& aliases) {
    std::vector<std::pair<QString, A>> keyed;
    keyed.reserve(aliases.size());
    for (A& alias : aliases) keyed.emplace_back(QString::fromStdString(alias.model().name()), std::move(alias));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    aliases.clear();
    for (auto& [key, alias] : keyed) aliases.push_back(std::move(alias));
}

// The entries that a list of one universe (or of all) shows, from a name-sorted list:
// without `includeOtherUniverses` only those tagged with `selectedTag` (untagged entries
// are left out); in every case only names that contain the search text. With
// `includeOtherUniverses` the result is ordered across universes (see above).
template <class A>
std::vector<A> filterForUniverseList(const std::vector<A>& nameSorted, const std::optional<std::string>& selectedTag,
                                     const QString& search, bool includeOtherUniverses) {
    struct Entry {
        A alias;
        std::optional<std::string> tag;
        std::int64_t priority;
    };
    std::vector<Entry> shown;
    for (const A& alias : nameSorted) {
        std::optional<std::string> tag = aliasUniverseTag(alias.model());
        if (!includeOtherUniverses && (!tag || !selectedTag || *tag != *selectedTag)) continue;
        if (!aliasNameMatches(alias.model().name(), search)) continue;
        shown.push_back(Entry{alias, std::move(tag), 0});
    }
    if (includeOtherUniverses) {
        for (Entry& entry : shown) entry.priority = aliasDisplayPriority(entry.alias.model());
        auto isSelected = [&](const Entry& e) { return e.tag && selectedTag && *e.tag == *selectedTag; };
        std::stable_sort(shown.begin(), shown.end(), [&](const Entry& a, const Entry& b) {
            const bool aSelected = isSelected(a), bSelected = isSelected(b);
            if (aSelected != bSelected) return aSelected;
            if (a.priority != b.priority) return a.priority > b.priority;
            const std::string aTag = a.tag.value_or(""), bTag = b.tag.value_or("");
            if (aTag != bTag) return codeUnitLess(aTag, bTag);
            return codeUnitLess(a.alias.model().name(), b.alias.model().name());
        });
    }
    std::vector<A> result;
    result.reserve(shown.size());
    for (Entry& entry : shown) result.push_back(std::move(entry.alias));
    return result;
}

// The alias a catalogue choice names in `sortedCatalogue`: the one with the chosen production
// code, wherever a reload since the choice has moved it. std::out_of_range when the code is
// no longer in the catalogue; the position alone would name another alias.
template <class A>
const A& catalogueChoice(const std::vector<A>& sortedCatalogue, int catalogIndex, const std::string& code) {
    if (catalogIndex >= 0 && static_cast<std::size_t>(catalogIndex) < sortedCatalogue.size() &&
        sortedCatalogue[static_cast<std::size_t>(catalogIndex)].model().aliasProductionCode() == code) {
        return sortedCatalogue[static_cast<std::size_t>(catalogIndex)];
    }
    for (const A& alias : sortedCatalogue) {
        if (alias.model().aliasProductionCode() == code) return alias;
    }
    throw std::out_of_range("The catalogue holds no alias " + code);
}

// The group heading above position `k` of a list ordered across universes: the universe
// tag, or "Unknown" for untagged entries, where a new group starts; none elsewhere.
template <class A>
std::optional<QString> universeHeadingAt(const std::vector<A>& shown, std::size_t k) {
    const std::optional<std::string> tag = aliasUniverseTag(shown[k].model());
    if (k > 0 && aliasUniverseTag(shown[k - 1].model()) == tag) return std::nullopt;
    return tag ? QString::fromStdString(*tag) : QStringLiteral("Unknown");
}

}  // namespace lw
