/*
 * Checks which lwmap entries survive a merge of private and public lists for one location and
 * situation key, in what order they come out, and what is logged meanwhile. Small helpers build
 * entries from the fields the cases vary and flatten a merge result to short strings, so one
 * comparison covers winner and order. The preference for private assets lives in the GlobalData
 * singleton and not in the merger, so the tests switch it there between calls to one const merger.
 */
#include "catalogue/loc_sit_music_map_merger.h"

#include <gtest/gtest.h>

#include "services/global_data.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Priority and variant name stay optional because a missing value is a case of its own. The
// distance is the same throughout, so it cannot decide a merge.
LocSitMusicMap entry(std::string location, std::string music, std::optional<std::int64_t> priority,
                     std::optional<std::string> variantName, std::string situation = "relaxed") {
    LocSitMusicMap e;
    e.locationAliasProductionCode = std::move(location);
    e.situation = std::move(situation);
    e.musicAliasProductionCode = std::move(music);
    e.distance = 1.0;
    e.priority = priority;
    e.variantName = std::move(variantName);
    return e;
}

// "<location>-<situation>:<music>" per merged entry.
std::vector<std::string> texts(const std::vector<LocSitMusicMap>& entries) {
    std::vector<std::string> result;
    for (const LocSitMusicMap& e : entries) {
        result.push_back(e.keyText() + ":" + e.musicAliasProductionCode);
    }
    return result;
}

class LocSitMusicMapMergerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
    }

    // Keeps the text after the tag, wherever the tag stands in the line. The tag with its trailing
    // blank is 12 characters long, hence the offset. Lines without it are dropped, so other log
    // output cannot upset the exact comparison.
    std::vector<std::string> installerLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[Installer] ");
            if (at != std::string::npos) {
                found.push_back(line.substr(at + 12));
            }
        }
        return found;
    }

    const LocSitMusicMapMerger merger{};
};

struct PriorityCase {
    const char* name;
    std::vector<LocSitMusicMap> publicEntries;
    std::vector<std::string> merged;
};

TEST_F(LocSitMusicMapMergerTest, PerKeyTheMapOfHighestPriorityThenFirstNameWins) {
    // A map wins or loses a key as a whole: in the first case Beta's 5 beats Alpha's 3, so both B5
    // and B5b stay and A3 goes. In the code unit case Z is 0x5A and b is 0x62, so Zeta comes first
    // although a dictionary would put beta before it.
    const PriorityCase cases[] = {
        {"priority 5 beats priority 3, whatever the names",
         {entry("L", "A3", 3, "Alpha"), entry("L", "B5", 5, "Beta"), entry("L", "B5b", 5, "Beta")},
         {"L-relaxed:B5", "L-relaxed:B5b"}},
        {"equal priorities: Alpha before Beta",
         {entry("L", "B", 4, "Beta"), entry("L", "A", 4, "Alpha"), entry("L", "B2", 4, "Beta")},
         {"L-relaxed:A"}},
        {"names compare by code units: Zeta before beta",
         {entry("L", "b", 1, "beta"), entry("L", "Z", 1, "Zeta")},
         {"L-relaxed:Z"}},
        {"a missing priority counts as -99: below -98, above -100",
         {entry("L", "none", std::nullopt, "Alpha"), entry("L", "m98", -98, "Zeta")},
         {"L-relaxed:m98"}},
        {"a missing priority ties with -99 and the name decides",
         {entry("L", "none", std::nullopt, "Beta"), entry("L", "m99", -99, "Alpha"), entry("L", "m100", -100, "Aaa")},
         {"L-relaxed:m99"}},
        {"every entry of the winning map stays, in input order",
         {entry("L", "1", 2, "Alpha"), entry("L", "x", 1, "Beta"), entry("L", "2", 2, "Alpha"),
          entry("L", "3", 2, "Alpha")},
         {"L-relaxed:1", "L-relaxed:2", "L-relaxed:3"}},
        {"keys keep the order of their first entry and do not mix",
         {entry("K", "k", 1, "Alpha"), entry("L", "l", 1, "Alpha", "combat"), entry("K", "k2", 9, "Beta")},
         {"K-relaxed:k2", "L-combat:l"}},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(merger.merge({}, c.publicEntries)), c.merged);
    }
}

TEST_F(LocSitMusicMapMergerTest, PrivateMapsWinTheirKeysWhilePreferred) {
    const std::vector<LocSitMusicMap> privateEntries = {entry("L", "private", 1, "Mine"),
                                                        entry("P", "only-private", 1, "Mine")};
    const std::vector<LocSitMusicMap> publicEntries = {entry("L", "public", 9, "Alpha"),
                                                       entry("Q", "only-public", 9, "Alpha")};

    // The private entry wins L with priority 1 against a public 9, so priorities are not compared
    // across the two sources. Keys follow the public list first, and P, known only privately, is
    // appended.
    EXPECT_EQ(texts(merger.merge(privateEntries, publicEntries)),
              (std::vector<std::string>{"L-relaxed:private", "Q-relaxed:only-public", "P-relaxed:only-private"}));

    GlobalData::instance().general.setPreferPrivateAssets(false);
    // Switched off, the private list does not even fill gaps: P disappears although no public
    // entry competes for it.
    EXPECT_EQ(texts(merger.merge(privateEntries, publicEntries)),
              (std::vector<std::string>{"L-relaxed:public", "Q-relaxed:only-public"}));
}

TEST_F(LocSitMusicMapMergerTest, TheMergeLogsItsCountsAndInDeveloperModeWhatItReplaced) {
    GlobalData::instance().general.setPreferPrivateAssets(false);
    merger.merge({entry("X", "x", 1, "Mine")}, {});
    GlobalData::instance().general.setPreferPrivateAssets(true);
    merger.merge(
        {entry("L", "private", 1, "Mine")},
        {entry("L", "a", 3, "Alpha"), entry("L", "b", std::nullopt, std::nullopt), entry("M", "m", 1, "Solo")});
    // The ignored private entry is not counted, so the first block is all zeros. In the second,
    // three public and one private entry fall under two keys, L-relaxed and M-relaxed, and one
    // entry is left for each. The replacement line precedes the counts, and an absent name or
    // priority prints as null.
    EXPECT_EQ(installerLines(), (std::vector<std::string>{
                                    "Prefer Private Assets is off - ignoring 1 private lwmap entries",
                                    "Merged lwmap entries.",
                                    "  Public entries from all lwmap files : 0",
                                    "  Private entries (local installs)    : 0",
                                    "  Sorted by LocSit combination        : 0",
                                    "  Final merged entries                : 0",
                                    "LWMap entry replaced for [L-relaxed] -> kept: Mine, replaced: [Alpha (prio=3), "
                                    "null (prio=null)]",
                                    "Merged lwmap entries.",
                                    "  Public entries from all lwmap files : 3",
                                    "  Private entries (local installs)    : 1",
                                    "  Sorted by LocSit combination        : 2",
                                    "  Final merged entries                : 2",
                                }));
}

}  // namespace
}  // namespace lw::test
