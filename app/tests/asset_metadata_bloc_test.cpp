/*
 * Drives an asset metadata bloc against a fake engine, in-memory asset stores and a clock that
 * tests advance by hand. The fixture registers the playback stacks and fills the stores; a test
 * then creates the bloc, asks it to load or unload presets, and alternates run(), which answers
 * engine loads, with time.advance(), which lets timers fall due. Results are read from the calls
 * the fake recorded, from the state kinds and times collected in one list, from the bloc's status
 * and from the repositories. Stored settings must be written before the bloc is created.
 */
#include "soundboard/asset_metadata_bloc.h"

#include <gtest/gtest.h>

#include "fake_secure_store.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard_test_support.h"
#include "storage/persistent_storage.h"

namespace lw::test {
namespace {

// Both situations lie in one model file, so this location has two pages but needs only one project
// load.
const LocationSpec kTavern{
    "LOC-T", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}, {"combat", uuidOf(2)}}};
const LocationSpec kForest{"LOC-F", "aaaaaaaa-0000-4000-8000-00000000000b", "forest", {{"relaxed", uuidOf(3)}}};
const LocationSpec kHarbour{"LOC-H", "aaaaaaaa-0000-4000-8000-00000000000c", "harbour", {{"relaxed", uuidOf(4)}}};
const SoundSpec kDoor{"SND-D", "dddddddd-0000-4000-8000-00000000000d", "door", uuidOf(20)};
const AmbienceSpec kRain{"AMB-R", "eeeeeeee-0000-4000-8000-0000000000e1", "rain", uuidOf(30), "Fantasy"};
const AmbienceSpec kWind{"AMB-W", "eeeeeeee-0000-4000-8000-0000000000e2", "wind", uuidOf(31), "Fantasy"};
// The odd one out: its universe differs from the presets' default "Fantasy", so its page must not
// show up when they are loaded.
const AmbienceSpec kHum{"AMB-H", "eeeeeeee-0000-4000-8000-0000000000e3", "hum", uuidOf(32), "SciFi"};

// Turns spec lists into the fields of a preset. Each entry is stored as its production code with
// its position, so {&kTavern, &kForest} becomes ("LOC-T", 0), ("LOC-F", 1). The universe travels
// as a tag, "universe=Fantasy" by default; std::nullopt leaves the tag out.
Preset presetWith(const std::string& id, std::vector<const LocationSpec*> locations,
                  std::vector<const SoundSpec*> sounds, std::optional<std::string> universe = "Fantasy") {
    PresetData::Fields fields;
    fields.id = UuidValue(id);
    fields.defaultDisplayName = "Preset " + id.substr(0, 4);
    for (std::size_t i = 0; i < locations.size(); ++i) {
        fields.locals.emplace_back(locations[i]->code, static_cast<std::int64_t>(i));
    }
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        fields.sounds.emplace_back(sounds[i]->code, static_cast<std::int64_t>(i));
    }
    if (universe) {
        fields.tags.push_back("universe=" + *universe);
    }
    return Preset(PresetData(std::move(fields)));
}

// Built during static initialisation from the specs above. Objects in one source file are
// initialised in order of definition, so these presets must stay below the specs they read.
const Preset kPresetA = presetWith("a0000000-0000-1000-8000-000000000001", {&kTavern}, {&kDoor});
const Preset kPresetB = presetWith("b0000000-0000-1000-8000-000000000002", {&kForest}, {});
const Preset kPresetC = presetWith("c0000000-0000-1000-8000-000000000003", {&kHarbour}, {});

// Creating the bloc is left to each test, because its starting state depends on what the secure
// store contains by then.
class AssetMetadataBlocTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        PersistentStorage::resetInstance(secureStore);
        locals = makeStack(PlaybackStackNames::locals);
        globalsStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::globals, false);
        soundsStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::sounds, false);
        VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::music, true);
        // Aliases are filed under the production code that presets carry, page locations under the
        // variant's id. A new spec needs an entry in both tables.
        for (const LocationSpec* spec : {&kTavern, &kForest, &kHarbour}) {
            aliases->aliases.insert_or_assign(spec->code, locationAlias(*spec));
            for (const auto& [situation, uuid] : spec->pages) {
                localAssets->pageLocations[spec->id].push_back(VyxPageLocation{modelPathOf(*spec), uuid});
            }
        }
        aliases->aliases.insert_or_assign(kDoor.code, soundAliasOf(kDoor));
        soundAssets->pageLocations[kDoor.id] = {VyxPageLocation{modelPathOf(kDoor), kDoor.highPage}};
        for (const AmbienceSpec* spec : {&kRain, &kWind, &kHum}) {
            aliases->aliases.insert_or_assign(spec->code, ambienceAliasOf(*spec));
            globalAssets->pageLocations[spec->id] = VyxPageLocation{modelPathOf(*spec), spec->page};
        }
    }
    void TearDown() override {
        // The bloc goes first, while the storage and fixtures it uses still exist. The storage
        // singleton then gets a fresh store, so nothing written here, such as the reload switch,
        // reaches the next test.
        bloc.reset();
        PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
        BridgeTest::TearDown();
    }

    void createBloc() {
        bloc = std::make_unique<AssetMetadataBloc>(facade);
        // Notes each state with the fake time of its arrival. The subscription is made before
        // anything is requested, so the list includes the first load's states from the start.
        states =
            bloc->stream().listen([this](const AssetMetadataStatePtr& s) { seen.emplace_back(s->kind, time.now()); });
        settle();
    }

    // Lets the loader run, the fake engine answering every load at once.
    void run() {
        // Each answer can make the loader issue another request, so the loop goes on until a pass
        // finds nothing new to answer. The body comes first because the loader needs a settle
        // before its first request exists. The clock stands still throughout.
        do {
            settle();
        } while (answerer.answerNew());
    }

    // Gives the paths of the whole-project loads on one stack, in call order, cut out of the
    // recorded call text. For handle 7 the prefix has 32 characters; a 43-character call ending in
    // "a.vyxmodel)" leaves 43 - 32 - 1 = 10, the path without the closing bracket.
    std::vector<std::string> loadProjectPaths(const VyxPlaybackStackPtr& stack) const {
        std::vector<std::string> paths;
        const std::string prefix = "VyxPlaybackStack_LoadProject(" + std::to_string(stack->handle()) + ", ";
        for (const std::string& call : fake.callsOf(prefix)) {
            paths.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 1));
        }
        return paths;
    }

    std::optional<SteadyTime> firstTimeOf(AssetMetadataState::Kind kind) const {
        for (const auto& [k, at] : seen) {
            if (k == kind) {
                return at;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<InMemorySecureStore> secureStore = std::make_shared<InMemorySecureStore>();
    VyxPlaybackStackPtr locals, globalsStack, soundsStack;
    // Members are initialised in the order they are declared: the stores must stand above the
    // repositories that take them, and those above the facade.
    std::shared_ptr<LinkedKeyedAliasStore> aliases = std::make_shared<LinkedKeyedAliasStore>();
    std::shared_ptr<MemoryLocalAssetStore> localAssets = std::make_shared<MemoryLocalAssetStore>();
    std::shared_ptr<MemorySoundAssetStore> soundAssets = std::make_shared<MemorySoundAssetStore>();
    std::shared_ptr<MemoryGlobalAssetStore> globalAssets = std::make_shared<MemoryGlobalAssetStore>();
    std::shared_ptr<LocationAssetMetadataRepository> locationRepository =
        std::make_shared<LocationAssetMetadataRepository>(localAssets, aliases);
    std::shared_ptr<SoundAssetMetadataRepository> soundRepository =
        std::make_shared<SoundAssetMetadataRepository>(soundAssets, aliases);
    std::shared_ptr<GlobalAssetMetadataRepository> globalRepository =
        std::make_shared<GlobalAssetMetadataRepository>(aliases, globalAssets);
    std::shared_ptr<AssetMetadataRepositoriesFacade> facade = std::make_shared<AssetMetadataRepositoriesFacade>(
        locationRepository, soundRepository, globalRepository, nullptr);
    FakeEngineLoadAnswerer answerer{fake};
    std::unique_ptr<AssetMetadataBloc> bloc;
    Subscription states;
    std::vector<std::pair<AssetMetadataState::Kind, SteadyTime>> seen;
};

TEST_F(AssetMetadataBlocTest, LoadPutsEachKindIntoItsStackTheWayItIsKept) {
    createBloc();
    EXPECT_EQ(secureStore->values.at("resourceReload"), "false");
    std::vector<ResourceLoadStatus> statuses;
    Subscription watching =
        bloc->statusStream().listen([&](const ResourceLoaderStatus& s) { statuses.push_back(s.status); });
    const SteadyTime start = time.now();
    bloc->load(kPresetA);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();

    // Locations and sounds as whole projects, ambiences as pages: every ambience of the
    // preset's universe, none of another.
    EXPECT_EQ(loadProjectPaths(locals), std::vector<std::string>{modelPathOf(kTavern)});
    EXPECT_EQ(loadProjectPaths(soundsStack), std::vector<std::string>{modelPathOf(kDoor)});
    ASSERT_EQ(fake.pageLoads.size(), 1u);
    // One call carries both pages, in the order their aliases were registered. The "SciFi"
    // ambience is missing from it.
    EXPECT_EQ(fake.pageLoads[0], (std::vector<std::pair<std::string, VyxUuid>>{{modelPathOf(kRain), kRain.page},
                                                                               {modelPathOf(kWind), kWind.page}}));
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadPages(" + std::to_string(globalsStack->handle())).size(), 1u);

    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loaded);
    // What the selection manager waits for.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), ResourceLoadStatus::loading);
    EXPECT_EQ(statuses.back(), ResourceLoadStatus::loaded);
    // Loading at the start and once per step, then loaded after the minimum time.
    std::vector<AssetMetadataState::Kind> kinds;
    for (const auto& [kind, at] : seen) {
        kinds.push_back(kind);
    }
    using K = AssetMetadataState::Kind;
    // One loading state for the start and four for the steps make five, followed by a single
    // loaded.
    EXPECT_EQ(kinds, (std::vector<K>{K::loading, K::loading, K::loading, K::loading, K::loading, K::loaded}));
    EXPECT_EQ(*firstTimeOf(K::loaded) - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(locationRepository->locals().size(), 1u);
    EXPECT_EQ(globalRepository->globals().size(), 2u);
    EXPECT_EQ(soundRepository->sounds().size(), 1u);
}

// One load runs and one request can wait. A starts, B takes the waiting place, C then replaces B,
// so the forest never reaches the engine.
TEST_F(AssetMetadataBlocTest, ABurstLoadsTheRunningPresetAndThenTheNewest) {
    createBloc();
    bloc->load(kPresetA);
    bloc->load(kPresetB);
    bloc->load(kPresetC);
    // Six rounds of 500 ms give 3 seconds, enough for two loads that each last at least one
    // second.
    for (int round = 0; round < 6; ++round) {
        run();
        time.advance(std::chrono::milliseconds(500));
    }
    run();
    // The second load unloads the first preset's projects before it loads its own.
    EXPECT_EQ(loadProjectPaths(locals), (std::vector<std::string>{modelPathOf(kTavern), modelPathOf(kHarbour)}));
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loaded);
    ASSERT_EQ(locationRepository->locals().size(), 1u);
    EXPECT_EQ(locationRepository->locals()[0]->alias().model().aliasProductionCode(), kHarbour.code);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const auto& s) { return s.first == AssetMetadataState::Kind::loaded; }),
              2);
}

TEST_F(AssetMetadataBlocTest, TheLoadingStateLastsAtLeastOneSecond) {
    struct Case {
        const char* name;
        std::chrono::milliseconds engineTakes;
        std::chrono::milliseconds loadedAfter;
    };
    const Case cases[] = {
        {"a quick load waits for the rest of the second", std::chrono::milliseconds(200),
         std::chrono::milliseconds(1000)},
        {"a slow load is done when the engine is", std::chrono::milliseconds(1500), std::chrono::milliseconds(1500)},
    };
    createBloc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one bloc, so without this the second would find the loaded state of the
        // first.
        seen.clear();
        const SteadyTime start = time.now();
        bloc->load(kPresetA);
        // Only settles: the request reaches the engine but stays unanswered until the time below
        // has passed.
        settle();
        time.advance(c.engineTakes);
        run();
        // In the quick case this jumps from 200 to 2200 ms, yet loaded must carry the time 1000:
        // timers run at their due time, not at the end of the jump.
        time.advance(std::chrono::milliseconds(2000));
        run();
        ASSERT_TRUE(firstTimeOf(AssetMetadataState::Kind::loaded));
        EXPECT_EQ(*firstTimeOf(AssetMetadataState::Kind::loaded) - start, c.loadedAfter);
    }
}

TEST_F(AssetMetadataBlocTest, UnloadEmptiesTheStacksAndDropsAWaitingLoad) {
    createBloc();
    bloc->load(kPresetA);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    seen.clear();
    // No time is advanced before the checks below, so unloading is not held to the one-second
    // minimum.
    bloc->unload(kPresetA);
    run();
    using K = AssetMetadataState::Kind;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, K::loading);
    EXPECT_EQ(seen[1].first, K::initial);
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::initial);
    EXPECT_FALSE(fake.callsOf("VyxPlaybackStack_RemoveProjectById(" + std::to_string(locals->handle())).empty());
    EXPECT_FALSE(fake.callsOf("VyxPlaybackStack_RemovePages(" + std::to_string(globalsStack->handle())).empty());
    EXPECT_TRUE(locationRepository->projects().empty());
    EXPECT_TRUE(soundRepository->stack().projects().empty());

    // An unload while a load waits in the slot drops the waiting load.
    bloc->load(kPresetA);
    // A is running and B waits; the unload that follows takes B's place.
    bloc->load(kPresetB);
    bloc->unload(kPresetA);
    for (int round = 0; round < 6; ++round) {
        run();
        time.advance(std::chrono::milliseconds(500));
    }
    run();
    // One tavern load is from the start of the test, the other from the second request for A. The
    // forest of B is absent.
    EXPECT_EQ(loadProjectPaths(locals), (std::vector<std::string>{modelPathOf(kTavern), modelPathOf(kTavern)}));
}

TEST_F(AssetMetadataBlocTest, APlayingSoundIsStoppedAndDestroyedBeforeTheLoad) {
    createBloc();
    bloc->load(kPresetA);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    std::shared_ptr<VyxPagePlayback> playback = soundRepository->sounds()[0]->triggerPlayback();
    ASSERT_TRUE(playback);
    fake.postState(registryOf(soundsStack), kDoor.highPage, playback->handle(), true, 2);
    settle();
    // The answerer works from the recorded calls, so it must be told when they are emptied. The
    // checks below then count only what the second load causes.
    fake.calls.clear();
    answerer.callsCleared();

    bloc->load(kPresetB);
    run();
    // Unselected at once; nothing is unloaded until the engine says it stopped.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_UnSelectPageInstant").size(), 1u);
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_RemoveProjectById").empty());
    // This report is what the load was waiting for: the checks after it find the playback
    // destroyed once and projects removed.
    fake.postState(registryOf(soundsStack), kDoor.highPage, playback->handle(), false, 0);
    run();
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_DestroyPlayback").size(), 1u);
    EXPECT_FALSE(fake.callsOf("VyxPlaybackStack_RemoveProjectById").empty());
    time.advance(std::chrono::milliseconds(1000));
    run();
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loaded);
}

TEST_F(AssetMetadataBlocTest, APlaybackThatNeverStopsFailsTheLoadAfterTheTimeLimit) {
    createBloc();
    bloc->load(kPresetA);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    std::shared_ptr<VyxPagePlayback> playback = soundRepository->sounds()[0]->triggerPlayback();
    ASSERT_TRUE(playback);
    fake.postState(registryOf(soundsStack), kDoor.highPage, playback->handle(), true, 2);
    settle();

    bloc->load(kPresetB);
    run();
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loading);
    time.advance(VyxPlaybackStopper::kStopTimeLimit);
    run();
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::failed);
    EXPECT_EQ(bloc->status().error, "Playback stop error");

    // The slot is free again: the next load goes ahead.
    fake.postState(registryOf(soundsStack), kDoor.highPage, playback->handle(), false, 0);
    settle();
    bloc->load(kPresetC);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loaded);
}

TEST_F(AssetMetadataBlocTest, ReloadModeKeepsWhatTheNextPresetShares) {
    secureStore->values["resourceReload"] = "true";
    createBloc();
    ASSERT_EQ(bloc->reloadSwitch(), std::optional<bool>(true));
    const Preset tavernAndForest =
        presetWith("d0000000-0000-1000-8000-000000000004", {&kTavern, &kForest}, {}, std::nullopt);
    bloc->load(kPresetA);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    fake.calls.clear();
    answerer.callsCleared();
    bloc->load(tavernAndForest);
    run();
    time.advance(std::chrono::milliseconds(1000));
    run();
    EXPECT_EQ(bloc->status().status, ResourceLoadStatus::loaded);
    // The tavern stays loaded; only the forest is new.
    EXPECT_EQ(loadProjectPaths(locals), std::vector<std::string>{modelPathOf(kForest)});
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_RemoveProjectById(" + std::to_string(locals->handle())).empty());
    // A preset without a universe has the ambiences of the empty universe: none here.
    EXPECT_TRUE(globalRepository->globals().empty());
}

}  // namespace
}  // namespace lw::test
