/*
 * Runs the location repository and single Local objects against a fake playback engine and
 * in-memory stores. Production codes lead to aliases and asset ids to page locations, so the setup
 * fills both stores for two sample locations. Tests of project loading start a repository task,
 * let it run until it waits on the engine, post the engine's answer by hand and let it run again.
 * The remaining tests check slot lookup, layer volumes per situation and delayed destruction of a
 * playback.
 */
#include "soundboard/local.h"

#include <gtest/gtest.h>

#include "soundboard/load_asset_strategy.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

const LocationSpec kLocalA{"LOC-A", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}}};
const LocationSpec kLocalB{"LOC-B", "bbbbbbbb-0000-4000-8000-00000000000b", "forest", {{"relaxed", uuidOf(2)}}};

// Holds one repository over both stores and the playback stack on which the fake engine reports
// projects.
class LocationAssetMetadataRepositoryTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::locals);
        for (const LocationSpec* spec : {&kLocalA, &kLocalB}) {
            // The two stores use different keys: the alias store takes the production code, the
            // asset store the location id.
            aliases->aliases.insert_or_assign(spec->code, locationAlias(*spec));
            assets->pageLocations[spec->id] = {VyxPageLocation{modelPathOf(*spec), spec->pages[0].second}};
        }
    }
    void TearDown() override {
        // Dropped before the base tears down; as a member it would otherwise live on until the
        // fixture is destroyed.
        repository.reset();
        BridgeTest::TearDown();
    }

    // Loads the locations' projects, the engine answering each load with one page.
    void load(const std::vector<const LocationSpec*>& specs, bool reload = false) {
        std::vector<VyxPageLocation> locations;
        for (const LocationSpec* spec : specs) {
            locations.push_back(VyxPageLocation{modelPathOf(*spec), spec->pages[0].second});
        }
        // Both tasks sit outside the branches because the one started must survive the loop and be
        // checked at the end.
        Task<bool> reloading;
        Task<std::vector<std::shared_ptr<VyxPage>>> loading;
        if (reload) {
            reloading = repository->reloadPages(locations);
        } else {
            loading = repository->loadPages(locations);
        }
        for (const LocationSpec* spec : specs) {
            settle();
            // A location that is already loaded causes no new LoadProject call, so the latest call
            // names another path or none exists, and no answer is posted. The empty check must
            // come first because back() on an empty vector is undefined.
            if (fake.callsOf("VyxPlaybackStack_LoadProject").empty() ||
                fake.callsOf("VyxPlaybackStack_LoadProject").back().find(modelPathOf(*spec)) == std::string::npos) {
                continue;
            }
            fake.postProject(registryOf(stack), projectUuid(*spec), "project-" + spec->code, modelPathOf(*spec), true,
                             true);
        }
        settle();
        EXPECT_TRUE(reload ? reloading.isDone() : loading.isDone());
    }
    // Load and removal events for a location must carry the same id: 50 for kLocalA, 51 for any
    // other spec.
    static VyxUuid projectUuid(const LocationSpec& spec) { return uuidOf(spec.code == kLocalA.code ? 50 : 51); }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<KeyedAliasStore> aliases = std::make_shared<KeyedAliasStore>();
    std::shared_ptr<MemoryLocalAssetStore> assets = std::make_shared<MemoryLocalAssetStore>();
    std::shared_ptr<LocationAssetMetadataRepository> repository =
        std::make_shared<LocationAssetMetadataRepository>(assets, aliases);
};

// Of five slots only 1 and 4 resolve. An unknown code and an alias without a variant are dropped
// silently, while an alias that holds a sound leaves one error.
TEST_F(LocationAssetMetadataRepositoryTest, SlotsThatDoNotResolveAreSkippedAndWrongKindsRecorded) {
    aliases->aliases.insert_or_assign(
        "NO-VARIANT", Alias(AliasModel("PC", "Empty", std::nullopt, {"aliasProductionCode=NO-VARIANT"}), nullptr));
    aliases->aliases.insert_or_assign(
        "A-SOUND", Alias(AliasModel("PC", "Door", std::nullopt, {"aliasProductionCode=A-SOUND"}),
                         std::make_shared<const SoundAsset>(
                             SoundAsset({UuidValue("s1"), 1, std::nullopt, "PC", "door", "Door", std::nullopt, {}}))));
    Task<std::vector<LocalPtr>> loading =
        repository->loadLocals({LocalConfig("MISSING", 0), LocalConfig(kLocalB.code, 1), LocalConfig("NO-VARIANT", 2),
                                LocalConfig("A-SOUND", 3), LocalConfig(kLocalA.code, 4)});
    std::vector<LocalPtr> locals = finish(loading);
    ASSERT_EQ(locals.size(), 2u);
    EXPECT_EQ(locals[0]->assetName(), "forest");
    EXPECT_EQ(locals[1]->assetName(), "tavern");
    EXPECT_EQ(repository->localAtButtonLocation(0), nullptr);
    // Lookup goes by slot number, not by position in the returned list: slot 4 is the second
    // local.
    EXPECT_EQ(repository->localAtButtonLocation(4), locals[1]);
    ASSERT_EQ(repository->errors().size(), 1u);
    // rfind with start position 0 can match only at the front, so this is a prefix test.
    EXPECT_EQ(repository->errors()[0].toString().rfind("AssetInvalidException: ", 0), 0u);
    EXPECT_NE(repository->errors()[0].toString().find("; Alias=[A-SOUND]"), std::string::npos);
    repository->resetErrors();
    EXPECT_TRUE(repository->errors().empty());
    EXPECT_EQ(locals[1]->assetLocation(), kLocalA.id + "/tavern");
}

// One unknown id fails the whole request; the page location of the known id is not returned as a
// partial result.
TEST_F(LocationAssetMetadataRepositoryTest, PageLocationsFailForAnAssetTheStoreDoesNotHold) {
    Task<std::vector<VyxPageLocation>> known = repository->getPageLocations({kLocalA.id, kLocalB.id});
    EXPECT_EQ(finish(known).size(), 2u);
    Task<std::vector<VyxPageLocation>> unknown = repository->getPageLocations({kLocalA.id, "nope"});
    EXPECT_EQ(failureOf(unknown), "AssetVariantNotStoredException");
}

TEST_F(LocationAssetMetadataRepositoryTest, ReloadKeepsSharedProjectsAndUnloadRemovesTheRest) {
    load({&kLocalA}, true);
    EXPECT_EQ(repository->projects().size(), 1u);
    EXPECT_EQ(repository->pageLocations().size(), 1u);

    // The same locations again: nothing removed, nothing loaded.
    fake.calls.clear();
    load({&kLocalA}, true);
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_LoadProject").empty());
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_RemoveProjectById").empty());

    // Unload removes every project; a second unload removes nothing and reports success.
    Task<bool> unload = repository->unloadPages();
    // Lets the unload send its remove call before the engine's answer is posted.
    settle();
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_RemoveProjectById").size(), 1u);
    // The first flag is false for a removed project, where load() posts true.
    fake.postProject(registryOf(stack), projectUuid(kLocalA), "project-LOC-A", modelPathOf(kLocalA), false, true);
    EXPECT_TRUE(finish(unload));
    EXPECT_TRUE(repository->projects().empty());
    Task<bool> again = repository->unloadPages();
    EXPECT_TRUE(finish(again));
    // The call log was not cleared in between, so a count still at 1 proves that the second unload
    // sent nothing.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_RemoveProjectById").size(), 1u);
}

class LocalEntityTest : public BridgeTest {};

// The alias has a page for relaxed only. Asking for combat volumes throws instead of returning an
// empty list, so callers need the assetForSituation check first; relaxed yields two volumes.
TEST_F(LocalEntityTest, MissingSituationEntryFailsTheLayerVolumes) {
    Local local(LocalConfig(kLocalA.code, 0), LocalAlias::fromAlias(locationAlias(kLocalA)));
    SituationRepository situations;
    EXPECT_FALSE(local.assetForSituation(*situations.situation(SituationId::combat)));
    EXPECT_THROW(
        local.calculateBalancedLayerVolumes(*situations.situation(SituationId::combat), 1, Formula::defaults(), 0.5),
        std::out_of_range);
    EXPECT_EQ(
        local.calculateBalancedLayerVolumes(*situations.situation(SituationId::relaxed), 1, Formula::defaults(), 0.5)
            .size(),
        2u);
}

TEST_F(LocalEntityTest, DestroyingAPlaybackThatIsGoneOnlyWarns) {
    auto local = std::make_shared<Local>(LocalConfig(kLocalA.code, 0), LocalAlias::fromAlias(locationAlias(kLocalA)));
    Task<void> destroy = local->destroyPlaybackLocals("relaxed");
    // Moves the test clock past the destroy delay, with no playback ever started for this
    // situation.
    time.advance(Local::kDestroyDelay);
    EXPECT_TRUE(destroy.isDone());
    EXPECT_FALSE(destroy.hasError());
}

}  // namespace
}  // namespace lw::test
