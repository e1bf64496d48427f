/*
 * Checks how an update plan is worked out from the aliases an account owns, the download links for
 * their variants and the aliases already installed. UpdatePlanner compares the three and yields
 * download candidates and a delete list; LWMapCandidatesFinder does the comparing for aliases
 * tagged with lwmapPriority, whose candidates join the plan once one of them has changed. The
 * fixture starts the logger, so a test can also tell which rule fired by the line it left. Further
 * tests cover merging, the disk space formula, the summary and the developer log.
 */
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>

#include "catalogue/alias_mapper.h"
#include "services/outside_input.h"
#include "test_support.h"
#include "update/dev_content_update_info.h"
#include "update/lw_map_candidates_finder.h"
#include "update/update_plan.h"
#include "update_plan_test_support.h"

namespace lw {
namespace {

using test::PlanAlias;
using test::planLink;
using test::planQuery;

class UpdatePlanTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
    }

    bool logged(const std::string& text) const {
        const std::vector<std::string> lines = logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    static std::vector<std::string> names(const std::vector<DownloadCandidatePtr>& candidates) {
        std::vector<std::string> out;
        for (const auto& candidate : candidates) out.push_back(candidate->aliasModel().name());
        return out;
    }
    static std::vector<std::string> names(const std::vector<Alias>& aliases) {
        std::vector<std::string> out;
        for (const auto& alias : aliases) out.push_back(alias.model().name());
        return out;
    }
};

// The link's hash is "a10" throughout. An installed copy with another hash, or with the same hash
// but different tags, name or comment, is an update; tags count as different even when just their
// order changes. Without an installed copy the reason is install, and an identical copy gives no
// candidate.
TEST_F(UpdatePlanTest, ChangeRulesDecideInstallUpdateOrNothing) {
    const PlanAlias remote{1, 10, "SND_A", "Rain", {"universe=Vale", "mood=calm"}, std::string("c1")};
    struct Case {
        const char* what;
        std::optional<PlanAlias> local;
        std::string localHash;
        std::optional<DownloadReason> expected;
        std::string line;
    };
    PlanAlias otherTags = remote;
    otherTags.extraTags = {"mood=calm", "universe=Vale"};
    PlanAlias otherName = remote;
    otherName.name = "Drizzle";
    PlanAlias otherComment = remote;
    otherComment.comment = "c2";
    const std::vector<Case> cases = {
        {"not installed", std::nullopt, "", DownloadReason::install, ""},
        {"new hash", remote, "old", DownloadReason::update, "Asset update due to newer/changed asset variant: "},
        {"tags in another order", otherTags, "a10", DownloadReason::update, "Asset update due to updated alias tags:"},
        {"name", otherName, "a10", DownloadReason::update, "Asset update due to alias name changed:"},
        {"comment only", otherComment, "a10", DownloadReason::update, "Asset update due to alias comment changed:"},
        {"nothing differs", remote, "a10", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdatePlanner planner(planQuery({remote}), true);
        std::vector<Alias> installed;
        if (c.local) installed.push_back(c.local->installed(c.localHash));
        const auto found = planner.determineCandidates({remote.model()}, {planLink(10, "a10")}, installed);
        if (!c.expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->reason(), *c.expected);
        EXPECT_EQ(found[0]->packageSize(), 1000);
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line));
        }
    }
}

// The private copy has the code of the owned alias. While private ones are preferred it shields
// that code: no download, no deletion. Otherwise the owned alias is downloaded, as an update since
// a copy of that code is installed, and the private copy goes to the delete list.
TEST_F(UpdatePlanTest, PrivateAliasOverridesPublicOnlyWhilePreferred) {
    const PlanAlias remote{1, 10, "MUS_X", "Theme"};
    PlanAlias local = remote;
    local.isPrivate = true;
    local.name = "My theme";
    for (const bool prefer : {true, false}) {
        SCOPED_TRACE(prefer);
        UpdatePlanner planner(planQuery({remote}), prefer);
        const auto result = planner.plan({remote.model()}, {planLink(10, "a10")}, {local.installed("private")});
        if (prefer) {
            EXPECT_TRUE(result.plan.candidates.empty());
            EXPECT_TRUE(result.plan.toDelete.empty());
            EXPECT_TRUE(logged("Skipping download of privately overridden alias: Theme"));
        } else {
            ASSERT_EQ(result.plan.candidates.size(), 1u);
            EXPECT_EQ(result.plan.candidates[0]->reason(), DownloadReason::update);
            EXPECT_EQ(names(result.plan.toDelete), std::vector<std::string>{"My theme"});
            EXPECT_TRUE(logged("Deleting private alias overridden by public content: "));
        }
    }
}

// Three different grounds for deletion: B is owned but its record is named DELETE, C carries
// state=activeFalse, and D is no longer owned. E is not owned either, yet stays because it is
// private. The list shows the installed names in installed order, so "Old B" and not "DELETE".
TEST_F(UpdatePlanTest, DeletesWhatTheAccountNoLongerOwnsOrDeactivated) {
    const PlanAlias kept{1, 10, "A", "Kept"};
    const PlanAlias deleted{2, 20, "B", "DELETE"};
    const PlanAlias inactive{3, 30, "C", "Off", {"state=activeFalse"}};
    const PlanAlias gone{4, 40, "D", "Gone"};
    PlanAlias privateUnowned{5, 50, "E", "Mine"};
    privateUnowned.isPrivate = true;
    UpdatePlanner planner(planQuery({kept, deleted, inactive}), true);
    const auto result = planner.plan(
        {kept.model(), deleted.model(), inactive.model()}, {planLink(10, "a10"), planLink(20, "a20")},
        {kept.installed("a10"), PlanAlias{2, 20, "B", "Old B"}.installed("a20"),
         PlanAlias{3, 30, "C", "Old C"}.installed("a30"), gone.installed("a40"), privateUnowned.installed("p")});
    EXPECT_TRUE(result.plan.candidates.empty());
    EXPECT_EQ(names(result.plan.toDelete), (std::vector<std::string>{"Old B", "Old C", "Gone"}));
    EXPECT_TRUE(logged("Inactive aliases: "));
}

// First comes before Second in the owned list and wins code A, although its variant id is higher
// and its link is listed later. Unlinked has no link and drops out without failing the plan, so
// the total is the 1000 bytes of one package.
TEST_F(UpdatePlanTest, FirstOwnedRecordOfACodeWinsAndNoLinkIsReported) {
    const PlanAlias first{1, 20, "A", "First"};
    const PlanAlias second{2, 10, "A", "Second"};
    const PlanAlias unlinked{3, 30, "B", "Unlinked"};
    UpdatePlanner planner(planQuery({first, second, unlinked}), true);
    const auto result =
        planner.plan({first.model(), second.model(), unlinked.model()}, {planLink(10, "a10"), planLink(20, "a20")}, {});
    EXPECT_EQ(names(result.plan.candidates), std::vector<std::string>{"First"});
    EXPECT_EQ(result.plan.totalSize, 1000);
}

// A hash names the package file: a link whose hash is no digest is refused on its own. Its
// package is skipped with a warning in the log and the developer log, the rest of the plan
// goes on, and an installed copy of it is neither updated nor deleted. A refused map leaves
// the other maps as they are.
TEST_F(UpdatePlanTest, ALinkWhoseHashIsNoDigestSkipsItsPackageAlone) {
    const PlanAlias good{1, 10, "A", "Rain"};
    const PlanAlias refused{2, 20, "B", "Wind"};
    const PlanAlias fresh{3, 30, "C", "Snow"};
    const PlanAlias map{4, 40, "MAP_A", "Map A", {"lwmapPriority=5"}, std::nullopt, false, "Metadata"};
    const PlanAlias refusedMap{5, 50, "MAP_B", "Map B", {"lwmapPriority=2"}, std::nullopt, false, "Metadata"};
    struct Case {
        const char* name;
        std::string hash;
    };
    // The limits seen here: lower-case hexadecimal digits only, not empty, and fewer than 129 of
    // them. Short ones such as "a10" pass, as the other links show.
    const std::vector<Case> cases = {
        {"words", "not a digest"},
        {"a path that climbs out", "../victim.bin"},
        {"an absolute path", "/tmp/victim.bin"},
        {"empty", ""},
        {"a folder", "ab/cd"},
        {"upper case the reader did not lower", "ABCDEF"},
        {"longer than any digest", std::string(129, 'a')},
        {"a line break", "ab\ncd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto devLog = std::make_shared<DevContentUpdateInfo>();
        UpdatePlanner planner(planQuery({good, refused, fresh, map, refusedMap}), true, devLog);
        // The installed hash "0ld" is not hexadecimal either, but only the link's hash is judged:
        // Rain differs from its link's a10 and is planned as usual. Map B would differ as well; if
        // its refused link counted as a change, Map A would be pulled into the plan with it.
        const auto result = planner.plan(
            {good.model(), refused.model(), fresh.model(), map.model(), refusedMap.model()},
            {planLink(10, "a10"), planLink(20, c.hash), planLink(30, "a30"), planLink(40, "a40"), planLink(50, c.hash)},
            {good.installed("0ld"), refused.installed("0ld"), map.installed("a40"), refusedMap.installed("0ld")});
        EXPECT_EQ(names(result.plan.candidates), (std::vector<std::string>{"Rain", "Snow"}));
        EXPECT_TRUE(result.plan.toDelete.empty());
        for (const std::string& skipped : {std::string("Wind (APC:B)"), std::string("Map B (APC:MAP_B)")}) {
            // The expected text goes through the same quotedInput as the message, so this checks
            // that the hash is quoted, not how a line break or another character is written.
            const std::string line = "Skipped " + skipped +
                                     ": the hash of its download link is not a hexadecimal digest: \"" +
                                     quotedInput(c.hash) + "\"";
            EXPECT_TRUE(logged(line)) << line;
            EXPECT_NE(devLog->text().find(line), std::string::npos) << devLog->text();
        }
        EXPECT_FALSE(logged("Got no download link"));
    }
}

// Aliases of some kinds carry no production code tag: each of them is its own alias and
// is planned, kept and deleted by its backend alias id.
TEST_F(UpdatePlanTest, AliasesWithoutCodeAreKeyedByAliasId) {
    // With the empty code as key all four would count as one alias and, as the first record of a
    // code wins, just Preset one would remain. By id, 3 matches its installed copy, 1 and 2 are
    // new, and 4 is no longer owned.
    const PlanAlias a{1, 10, "", "Preset one"};
    const PlanAlias b{2, 20, "", "Preset two"};
    const PlanAlias c{3, 30, "", "Preset three"};
    const PlanAlias stale{4, 40, "", "Old preset"};
    UpdatePlanner planner(planQuery({a, b, c}), true);
    const auto result =
        planner.plan({a.model(), b.model(), c.model()}, {planLink(10, "a10"), planLink(20, "a20"), planLink(30, "a30")},
                     {c.installed("a30"), stale.installed("a40")});
    EXPECT_EQ(names(result.plan.candidates), (std::vector<std::string>{"Preset one", "Preset two"}));
    for (const auto& candidate : result.plan.candidates) EXPECT_EQ(candidate->reason(), DownloadReason::install);
    EXPECT_EQ(names(result.plan.toDelete), std::vector<std::string>{"Old preset"});
}

TEST_F(UpdatePlanTest, MapsEnterThePlanOnlyWhenTheyNeedAnUpdate) {
    const PlanAlias mapA{1, 10, "MAP_A", "Map A", {"lwmapPriority=5"}, std::nullopt, false, "Metadata"};
    const PlanAlias mapB{2, 20, "MAP_B", "Map B", {"lwmapPriority=9"}, std::nullopt, false, "Metadata"};
    const PlanAlias sound{3, 30, "SND", "Sound"};
    PlanAlias renamedA = mapA;
    renamedA.name = "Map A old";
    // Unchanged maps: the general rules see a changed comment but the map stays out.
    PlanAlias commentedA = mapA;
    commentedA.comment = "old comment";
    {
        UpdatePlanner planner(planQuery({mapA, mapB, sound}), true);
        const auto result = planner.plan({mapA.model(), mapB.model(), sound.model()},
                                         {planLink(10, "a10"), planLink(20, "a20"), planLink(30, "a30")},
                                         {commentedA.installed("a10"), mapB.installed("a20")});
        EXPECT_EQ(names(result.plan.candidates), std::vector<std::string>{"Sound"});
    }
    // A changed map: every owned map is planned, first and by priority, then the rest.
    {
        UpdatePlanner planner(planQuery({mapA, mapB, sound}), true);
        const auto result = planner.plan({mapA.model(), mapB.model(), sound.model()},
                                         {planLink(10, "a10"), planLink(20, "a20"), planLink(30, "a30")},
                                         {renamedA.installed("a10"), mapB.installed("a20")});
        // Map B is unchanged, yet it is planned along with the renamed Map A. The order follows
        // the lwmapPriority values, 9 before 5, and the sound without such a tag comes last.
        EXPECT_EQ(names(result.plan.candidates), (std::vector<std::string>{"Map B", "Map A", "Sound"}));
        EXPECT_EQ(result.plan.candidates[0]->priority(), 9);
        EXPECT_TRUE(result.plan.candidates[0]->isLWMap());
        EXPECT_FALSE(result.plan.candidates[2]->isLWMap());
    }
}

// Maps go first and take their keys; "Other" shares the code M with the map and is dropped, though
// its alias and variant ids differ. With the flag false the map itself is left out, but its key
// stays taken, so "Other" is still missing and only "Sound" remains.
TEST_F(UpdatePlanTest, MergeDropsLaterCandidatesOfATakenKey) {
    const PlanAlias map{1, 10, "M", "Map", {"lwmapPriority=1"}};
    const PlanAlias sameCode{2, 20, "M", "Other"};
    const PlanAlias other{3, 30, "O", "Sound"};
    const auto query = planQuery({map, sameCode, other});
    const auto m = DownloadCandidate::create(map.model(), planLink(10, "a10"), DownloadReason::install, 1, *query);
    const auto d1 =
        DownloadCandidate::create(sameCode.model(), planLink(20, "a20"), DownloadReason::install, 0, *query);
    const auto d2 = DownloadCandidate::create(other.model(), planLink(30, "a30"), DownloadReason::install, 0, *query);
    EXPECT_EQ(names(UpdatePlanner::mergeCandidates({d1, d2}, {m}, true)), (std::vector<std::string>{"Map", "Sound"}));
    EXPECT_EQ(names(UpdatePlanner::mergeCandidates({d1, d2}, {m}, false)), std::vector<std::string>{"Sound"});
}

// The table fits twice the size in megabytes, rounded up, plus 256: 1048576 bytes give 2 * 1 + 256
// = 258, one byte more gives 2 * 2 + 256 = 260, and ten megabytes give 276. Zero or a negative
// size needs nothing, not even the 256.
TEST_F(UpdatePlanTest, DiskSpaceFormula) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 0}, {-5, 0}, {1, 258}, {1048576, 258}, {1048577, 260}, {10 * 1048576, 276}};
    for (const auto& [bytes, megabytes] : cases) EXPECT_EQ(requiredDiskMegabytes(bytes), megabytes) << bytes;
}

// Three packages of the largest signed 64-bit size must total that same largest value; a plain sum
// would overflow, which is undefined for signed integers.
TEST_F(UpdatePlanTest, SizesBeyondAnyDiskAddUpWithoutWrapping) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const PlanAlias a{1, 10, "A", "Alpha"};
    const PlanAlias b{2, 20, "B", "Beta"};
    const PlanAlias c{3, 30, "C", "Gamma"};
    UpdatePlanner planner(planQuery({a, b, c}, kMax), false, nullptr);
    const AssetSyncPlanResult result = planner.plan({a.model(), b.model(), c.model()},
                                                    {planLink(10, "a1"), planLink(20, "b2"), planLink(30, "c3")}, {});
    ASSERT_EQ(result.plan.candidates.size(), 3u);
    EXPECT_EQ(result.plan.totalSize, kMax);
    EXPECT_GT(requiredDiskMegabytes(kMax), std::int64_t{1} << 40);
    // Both sizes round up to 2^43 megabytes. Rounding by adding 1048575 before the division would
    // overflow for these sizes, so the formula has to round in another way.
    EXPECT_EQ(requiredDiskMegabytes(kMax), requiredDiskMegabytes(kMax - 1));
}

// create needs the alias to be in the catalogue it is given. For one that is not, it logs a failed
// assertion and throws rather than returning a null candidate.
TEST_F(UpdatePlanTest, CandidateOfAnAliasTheCatalogueLacksFails) {
    const PlanAlias known{1, 10, "A", "Known"};
    const PlanAlias unknown{2, 20, "B", "Unknown"};
    const auto query = planQuery({known});
    EXPECT_THROW(DownloadCandidate::create(unknown.model(), planLink(20, "a20"), DownloadReason::install, 0, *query),
                 LWException);
    EXPECT_TRUE(logged("Assertion failed. Message: "));
}

TEST_F(UpdatePlanTest, SummaryBlock) {
    const PlanAlias a{1, 10, "A", "Alpha"};
    const auto query = planQuery({a}, 2048);
    AssetSyncPlan plan;
    plan.candidates = {DownloadCandidate::create(a.model(), planLink(10, "a10"), DownloadReason::update, 3, *query)};
    plan.totalSize = 2048;
    const auto lines = planSummaryLines(plan);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Summary");
    EXPECT_EQ(lines[1], "   Number of assets to download  : 1");
    EXPECT_EQ(lines[2], "   Total download size of assets : 2048");
    EXPECT_EQ(lines[3], "   Number of assets to delete    : 0");
    // An rfind limited to position 0 is a starts-with test. The alias's own text between this
    // start and the part searched for next is left unchecked, so its format can change without
    // failing here.
    EXPECT_EQ(lines[4].rfind("   List of assets to Download    :\n  To-Download:\n    - Alias     : ", 0), 0u);
    EXPECT_NE(lines[4].find("\n  - AVDL      : { AVId:10, PC:AV-10, Hash: a10,  }\n  - DL-Reason : "
                            "DownloadReason.update\n  - Priority  : 3\n  -------------------------"),
              std::string::npos);
    EXPECT_EQ(lines[5], "   List of assets to Delete       : Empty");
}

class LWMapFinderTest : public UpdatePlanTest {};

// candidates() lists the owned maps whether or not they changed; isLWMapToUpdate tells whether an
// update is due. So the count follows owned in each case, while the flag turns on for a new tag
// order, another hash or a map with no installed copy.
TEST_F(LWMapFinderTest, ComparesOwnedMapsWithInstalledOnes) {
    const PlanAlias mapA{1, 10, "MAP_A", "Map A", {"lwmapPriority=5", "universe=Vale"}};
    const PlanAlias mapB{2, 20, "MAP_B", "Map B", {"lwmapPriority=2"}};
    PlanAlias reordered = mapA;
    reordered.extraTags = {"universe=Vale", "lwmapPriority=5"};
    struct Case {
        const char* what;
        std::vector<PlanAlias> owned;
        std::vector<Alias> installed;
        bool update;
        std::string line;
    };
    // As the database gives it back: the record keeps no backend ids, its variant does.
    const AliasMapper mapper;
    const Alias storedA = mapper.mapToA(mapper.mapToB(mapA.installed("a10")));
    // Without this the stored case would prove nothing: the model must lack the variant id, so
    // that an unchanged result shows the finder does not need it there.
    ASSERT_FALSE(storedA.model().vornAssetVariantId());
    const std::vector<Case> cases = {
        {"none", {}, {}, false, ""},
        {"same map", {mapA}, {mapA.installed("a10")}, false, ""},
        {"same map as stored", {mapA}, {storedA}, false, ""},
        {"tags in another order", {mapA}, {reordered.installed("a10")}, true, "). Tags have changed"},
        {"dirty hash", {mapA}, {mapA.installed("dirty")}, true, "). A new version the asset variant detected."},
        {"counts differ",
         {mapA, mapB},
         {mapA.installed("a10")},
         true,
         "New LWMap file: AliasId:2, AVID:20, Name:Map B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LWMapCandidatesFinder finder(planQuery({mapA, mapB}), true);
        std::vector<AliasModel> owned;
        for (const auto& alias : c.owned) owned.push_back(alias.model());
        finder.findCandidates({planLink(10, "a10"), planLink(20, "a20")}, c.installed, owned);
        EXPECT_EQ(finder.isLWMapToUpdate(), c.update);
        EXPECT_EQ(finder.candidates().size(), c.owned.size());
        if (!c.line.empty()) {
            EXPECT_TRUE(logged(c.line));
        }
    }
}

// The private map has other ids, 7 and 70, and shares the code MAP_A, so the override goes by
// code. It removes the owned map from the candidates altogether instead of leaving it there as
// unchanged.
TEST_F(LWMapFinderTest, PrivateMapOverridesOwnedMapWhilePreferred) {
    const PlanAlias map{1, 10, "MAP_A", "Map A", {"lwmapPriority=5"}};
    PlanAlias mine{7, 70, "MAP_A", "My map", {"lwmapPriority=5"}};
    mine.isPrivate = true;
    for (const bool prefer : {true, false}) {
        LWMapCandidatesFinder finder(planQuery({map}), prefer);
        finder.findCandidates({planLink(10, "a10")}, {mine.installed("p")}, {map.model()});
        EXPECT_EQ(finder.candidates().size(), prefer ? 0u : 1u) << prefer;
    }
    EXPECT_TRUE(logged("Skipping privately overridden lwmap: Map A"));
}

TEST_F(LWMapFinderTest, MapOfAnotherKindOrWithoutLinkFails) {
    const PlanAlias wrongKind{1, 10, "MAP_A", "Map A", {"lwmapPriority=5"}, std::nullopt, false, "Music"};
    LWMapCandidatesFinder finder(planQuery({wrongKind}), true);
    // Caught by hand and not with EXPECT_THROW because the message is checked too; FAIL covers the
    // case where nothing is thrown.
    try {
        finder.findCandidates({planLink(10, "a10")}, {}, {wrongKind.model()});
        FAIL() << "no failure";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Alias is not meta asset but has tag lwmapPriority");
    }
    LWMapCandidatesFinder noLink(planQuery({wrongKind}), true);
    EXPECT_THROW(noLink.findCandidates({}, {}, {wrongKind.model()}), LWException);
}

// The stamp is seconds and milliseconds since start(), not since the line before: 1600 + 1442 ms
// gives "03,042". The test moves the clock by hand, so the values are exact.
TEST_F(UpdatePlanTest, DeveloperLogLinesCarryTheElapsedTime) {
    DevContentUpdateInfo info;
    info.start();
    EXPECT_EQ(info.text(), "00,000 : Start time " + info.startTime());
    EXPECT_EQ(info.startTime(), "09:41:07");
    time.advance(std::chrono::milliseconds(1600));
    info.updateSync("Fetching");
    time.advance(std::chrono::milliseconds(1442));
    info.updateSync("Deleting 5 Assets");
    EXPECT_EQ(info.text(), "00,000 : Start time 09:41:07\n01,600 : Fetching\n03,042 : Deleting 5 Assets");
    // clear() empties the text but keeps the starting time, so the next line still reads 03,042.
    info.clear();
    info.updateSync("Again");
    EXPECT_EQ(info.text(), "03,042 : Again");
    // start() sets the time back to zero and replaces the text: what follows the first line break
    // is the new line alone, so "Again" is gone.
    info.start();
    time.advance(std::chrono::milliseconds(5));
    info.updateSync("Soon");
    EXPECT_EQ(info.text().substr(info.text().find('\n') + 1), "00,005 : Soon");
}

}  // namespace
}  // namespace lw
