/*
 * Checks the order in which aliases are listed: plain sorting by name, the display priority read
 * from a tag, and the list for a selected universe with its search and headings. Sound aliases are
 * built from a code, a name and tags, and results are compared by code, since names may repeat.
 * The universe list is given aliases already sorted by name, and the headings are worked out row
 * by row from the list it returns.
 */
#include "catalogue/alias_order.h"

#include <gtest/gtest.h>

#include "catalogue/alias_views.h"

namespace lw::test {
namespace {

// The aliases share one asset id, so the code is what tells them apart. Its tag is appended to the
// caller's, so the default gives an alias with neither universe nor priority.
SoundAlias soundNamed(const std::string& code, const std::string& name, std::vector<std::string> tags = {}) {
    SoundAssetFields fields;
    fields.id = UuidValue("dddddddd-0000-4000-8000-000000000001");
    fields.assetName = "asset-" + code;
    tags.push_back("aliasProductionCode=" + code);
    return SoundAlias::fromAlias(Alias(AliasModel("PC-" + code, name, std::nullopt, std::move(tags)),
                                       std::make_shared<const SoundAsset>(std::move(fields))));
}

std::vector<std::string> codesOf(const std::vector<SoundAlias>& aliases) {
    std::vector<std::string> codes;
    for (const SoundAlias& alias : aliases) codes.push_back(alias.model().aliasProductionCode());
    return codes;
}

TEST(AliasOrder, NamesSortByCodeUnitsAndEqualNamesKeepTheirOrder) {
    // b1 and b2 share the name Bell, so only a sort that keeps equal names in the given order
    // passes. The fourth name is written as UTF-8 bytes, and its first byte, 0xC3, is above every
    // ASCII letter.
    std::vector<SoundAlias> aliases = {soundNamed("a", "apple"), soundNamed("z", "Zebra"), soundNamed("b1", "Bell"),
                                       soundNamed("e", "\xc3\xa9t\xc3\xa9"), soundNamed("b2", "Bell")};
    sortByAliasName(aliases);
    // Upper case before lower case, letters with accents after plain ones, ties as given.
    EXPECT_EQ(codesOf(aliases), (std::vector<std::string>{"b1", "b2", "z", "a", "e"}));
}

TEST(AliasOrder, DisplayPriorityReadsTheTagOrFallsBackToMinus99) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::int64_t priority;
    };
    const Case cases[] = {
        {"tagged", {"displayPriority=5"}, 5},
        {"negative", {"displayPriority=-3"}, -3},
        {"missing", {}, -99},
        {"not a number", {"displayPriority=high"}, -99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aliasDisplayPriority(soundNamed("x", "X", c.tags).model()), c.priority) << c.name;
    }
}

struct ListCase {
    const char* name;
    QString search;
    bool includeOthers;
    std::vector<std::string> codes;
    std::vector<std::string> headings;  // "" where a row has none
};

class AliasListOrder : public ::testing::TestWithParam<ListCase> {};

// Name-sorted as the lists hand it over.
std::vector<SoundAlias> catalogue() {
    std::vector<SoundAlias> aliases = {
        soundNamed("f-door", "Door", {"universe=fantasy"}),
        soundNamed("f-anvil", "anvil", {"universe=fantasy"}),
        soundNamed("f-orc", "Orc #Drums", {"universe=fantasy", "displayPriority=1"}),
        soundNamed("s-laser", "Laser", {"universe=scifi", "displayPriority=5"}),
        soundNamed("s-hum", "Hum", {"universe=scifi"}),
        soundNamed("h-creak", "Creak", {"universe=horror", "displayPriority=2"}),
        soundNamed("u-wind", "Wind"),
        soundNamed("u-rain", "Rain", {"displayPriority=5"}),
    };
    // Gives Creak, Door, Hum, Laser, Orc #Drums, Rain, Wind, anvil. The case without other
    // universes expects this order unchanged: f-orc has priority 1 but stays behind f-door.
    sortByAliasName(aliases);
    return aliases;
}

TEST_P(AliasListOrder, FiltersSortsAndHeads) {
    const ListCase& c = GetParam();
    const std::vector<SoundAlias> shown =
        filterForUniverseList(catalogue(), std::optional<std::string>("fantasy"), c.search, c.includeOthers);
    EXPECT_EQ(codesOf(shown), c.codes);
    if (c.includeOthers) {
        std::vector<std::string> headings;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            // A row that continues the universe of the row above has no heading; nullopt becomes
            // "" here so that the two lists can be compared.
            headings.push_back(universeHeadingAt(shown, k).value_or(QString()).toStdString());
        }
        EXPECT_EQ(headings, c.headings);
    }
}

// With all universes shown, f-orc leads fantasy with priority 1 against -99. Of the others, u-rain
// and s-laser tie at 5, and the missing universe tag goes before scifi; h-creak follows with 2,
// then u-wind and s-hum at -99.
INSTANTIATE_TEST_SUITE_P(Cases, AliasListOrder,
                         ::testing::Values(
                             // Only the selected universe, untagged entries left out, names in code-unit order.
                             ListCase{"own universe", "", false, {"f-door", "f-orc", "f-anvil"}, {}},
                             // The selected universe first whatever the priorities, then priority, universe tag and
                             // name; priorities that differ interleave universes, so a heading can stand twice.
                             ListCase{"all universes",
                                      "",
                                      true,
                                      {"f-orc", "f-door", "f-anvil", "u-rain", "s-laser", "h-creak", "u-wind", "s-hum"},
                                      {"fantasy", "", "", "Unknown", "scifi", "horror", "Unknown", "scifi"}},
                             // The search sees the stored name, "#" included, in any case.
                             ListCase{"search with #", "C #d", true, {"f-orc"}, {"fantasy"}},
                             ListCase{"search in other universes",
                                      "A",
                                      true,
                                      {"f-anvil", "u-rain", "s-laser", "h-creak"},
                                      {"fantasy", "Unknown", "scifi", "horror"}}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             // GoogleTest accepts only ASCII letters, digits and underscores here,
                             // so "search with #" becomes search_with__. Case names that differ
                             // only in other characters would collide. The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace lw::test
