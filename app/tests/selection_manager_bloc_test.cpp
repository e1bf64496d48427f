/*
 * Drives the selection manager through selecting, recovering, suspending and resuming, and checks
 * the state it ends in together with what its neighbours were asked to do. SetUp fills the stores
 * and start() then builds the holders on top of them, so start() has to come before the first
 * event. Events go in through the manager or the suspend service, virtual time moves on far enough
 * for the loader's delayed answer or for a wait limit, and only then is the state read. State
 * pointers are borrowed from the manager's current state and have to be fetched again after a
 * further event.
 */
#include "presets/selection_manager_bloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "presets/suspend_service.h"
#include "selection_fakes.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Gives null for a state of another kind, so check the pointer before reading fields. It does not
// own the state and is good only as long as something, such as the manager, still holds that
// state.
template <class S>
const S* as(const SelectionManagerStatePtr& state) {
    return dynamic_cast<const S*>(state.get());
}

// The scene that preset 3 holds and that the demo link names. Its situation combat differs from
// the preset's own mystical, so a test can tell which of the two seeded a snapshot.
SceneConfig demoScene() {
    return SceneConfig(UuidValue(testUuid(77)), "Ambush", 1,
                       Parameters(2, "combat", "Calm", 0.8, {"G1"}, 0.6, {0.2, 0.5, 0.3}),
                       DateTime::parse("2025-03-04T05:06:07.000Z"));
}

// The whole selection road headless, in virtual time: real universe, preset and scene
// holders over in-memory stores, and fakes for the engine's resource loader, the demo
// link and the skin holder.
class SelectionManagerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Several tests search the log, so logging starts before the holders exist.
        initLogger();
        // Preset 3 gets a situation, a slot, codes and a scene of its own, so a value taken from
        // another preset shows up in the comparisons.
        PresetData::Fields withScene;
        withScene.id = UuidValue(testUuid(3));
        withScene.defaultDisplayName = "Preset 3";
        withScene.defaultSituation = "mystical";
        withScene.defaultLocalButtonInt = 2;
        withScene.skinAliasProductionCode = "SKIN-3";
        withScene.aliasProductionCode = "PC-3";
        withScene.scenes = {std::make_shared<const SceneConfig>(demoScene())};
        withScene.tags = {"category=User", "universe=fantasy"};
        // Fantasy holds 1, 2 and 3 in this order and horror only 5. The fallback tests count on
        // preset 1 being the first of fantasy.
        store->records = {testPreset(1, "fantasy"), testPreset(2, "fantasy", "Factory"), PresetData(withScene),
                          testPreset(5, "horror")};
        // The order matters: a universe that matches neither by id nor by tag falls back to the
        // first one, fantasy.
        universeRepository->all = {fantasy, horror};
    }

    // Releases the holders in the reverse order of start(), users before what they use, and all of
    // them before the base fixture goes down.
    void TearDown() override {
        suspendService.reset();
        manager.reset();
        sceneBloc.reset();
        presetBloc.reset();
        universeBloc.reset();
        AppTest::TearDown();
    }

    // Each holder is built after those it is given. The flush runs the work they queued while
    // being built, so the first event of a test meets a settled state.
    void start(SelectionWaitLimits limits = {}) {
        universeBloc = std::make_shared<UniverseBloc>(universeRepository);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        manager = std::make_shared<SelectionManagerBloc>(loader, demo, presetBloc, recoverService, sceneBloc,
                                                         situations, skins, universeBloc, limits);
        suspendService = std::make_shared<SuspendService>(manager, service);
        time.flush();
    }

    // The number must belong to a stored preset, as the lookup is dereferenced directly. The
    // result is built from the record alone, without a universe.
    Preset preset(int n) { return Preset(*store->find(testUuid(n))); }

    // The event names fantasy whatever the number, so this fits presets 1 to 3. Two seconds are
    // ample for the loader's usual 200 ms.
    void selectAndSettle(int n, bool useSnapshot = false) {
        manager->add(SelectionManagerSelectEvent(fantasy, preset(n), useSnapshot));
        time.advance(2s);
    }

    // Finds the text anywhere in a line, so whatever else a log line carries does not matter.
    bool logged(const std::string& text) const {
        const std::vector<std::string> lines = logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Reads back through the recover service, so it shows what was really written and not what the
    // manager's state holds. The preference is in memory, so a flush is enough without moving the
    // clock.
    RecoverSnapshot storedSnapshot() {
        Task<RecoverSnapshot> read = recoverService->snapshot();
        time.flush();
        return read.result();
    }

    Universe fantasy = testUniverse(1, "fantasy");
    Universe horror = testUniverse(2, "horror");
    // Members are initialised in the order of declaration: the store has to stand before the
    // repository, the service and the scene repository that receive it, and the preference before
    // the recover service.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universeRepository = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<MemorySnapshotPreference> preference = std::make_shared<MemorySnapshotPreference>();
    std::shared_ptr<RecoverService> recoverService = std::make_shared<RecoverService>(preference);
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    std::shared_ptr<FakeResourceLoader> loader = std::make_shared<FakeResourceLoader>();
    std::shared_ptr<FakeDeepLinkRecovery> demo = std::make_shared<FakeDeepLinkRecovery>();
    std::shared_ptr<FakeSkinApplier> skins = std::make_shared<FakeSkinApplier>();
    // The holders from here on are null until start() has run.
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    std::shared_ptr<SelectionManagerBloc> manager;
    std::shared_ptr<SuspendService> suspendService;
};

// Follows one selection through each neighbour: the state, the stored snapshot, the load request,
// the skin, the demo link cleanup and the scene holder must all agree on preset 3.
TEST_F(SelectionManagerTest, SelectingAUniverseAndPresetLoadsEverythingAndStoresTheSnapshot) {
    start();
    ASSERT_NE(as<SelectionManagerInitialState>(manager->state()), nullptr);
    selectAndSettle(3);

    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(3));
    EXPECT_EQ(selected->universe.tag(), std::optional<std::string>("fantasy"));
    // The preset's defaults seed the snapshot; every other value keeps its default.
    RecoverSnapshot expected;
    expected.situation = "mystical";
    expected.location = 2;
    expected.universeId = fantasy.id().text();
    expected.presetId = testUuid(3);
    EXPECT_EQ(selected->snapshot, expected);
    EXPECT_EQ(storedSnapshot(), expected);
    EXPECT_EQ(loader->requests, (std::vector<std::string>{"load " + testUuid(3)}));
    EXPECT_EQ(skins->applied, (std::vector<std::string>{"SKIN-3"}));
    // The cleanup belongs to the selection itself: it happens although this test has set no demo
    // link.
    EXPECT_EQ(demo->cleanups, 1);
    const auto* scenes = dynamic_cast<const SceneLoadedState*>(sceneBloc->state().get());
    ASSERT_NE(scenes, nullptr);
    EXPECT_EQ(scenes->preset->id().text(), testUuid(3));
}

TEST_F(SelectionManagerTest, SelectingTheSelectedPresetAgainOnlyReloadsItsResources) {
    start();
    selectAndSettle(3);
    std::vector<std::string> presetStates;
    // Listening begins after the first selection has settled, so whatever is collected comes from
    // the second one.
    Subscription watch = presetBloc->stream().listen([&](const PresetStatePtr&) { presetStates.push_back("state"); });
    selectAndSettle(3);
    EXPECT_TRUE(presetStates.empty());
    // One load for each selection, although the preset is the same.
    EXPECT_EQ(loader->requests.size(), 2u);
    EXPECT_NE(as<SelectionManagerSelectedState>(manager->state()), nullptr);
}

// Mood 2 and intensity 0.9 come from the stored text, while its preset id gives way to that of the
// selected preset.
TEST_F(SelectionManagerTest, UseSnapshotHandsOnTheStoredSnapshotWithTheNewIds) {
    RecoverSnapshot stored;
    stored.mood = 2;
    stored.intensity = 0.9;
    stored.presetId = "old";
    preference->stored = stored.toJson().dump();
    start();
    selectAndSettle(1, true);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->snapshot.mood, 2);
    EXPECT_DOUBLE_EQ(selected->snapshot.intensity, 0.9);
    EXPECT_EQ(selected->snapshot.presetId, testUuid(1));
    // The new id is written back as well, so a later recovery leads to preset 1.
    EXPECT_EQ(storedSnapshot().presetId, testUuid(1));
}

// The scene of the demo link goes before the defaults of preset 3: the situation is combat and not
// mystical, and the snapshot carries the scene's id.
TEST_F(SelectionManagerTest, ADemoLinkSceneSeedsTheSnapshotAndIsMarkedWithoutApplying) {
    demo->result = DeepLinkResult{true, testUuid(3), demoScene()};
    start();
    selectAndSettle(3);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->snapshot.situation, "combat");
    EXPECT_EQ(selected->snapshot.location, 2);
    // "Calm" is no mood name: a demo link opens on neutral.
    EXPECT_EQ(selected->snapshot.mood, 1);
    EXPECT_EQ(selected->snapshot.sceneId, testUuid(77));
    const auto* scene = dynamic_cast<const SceneSelectedState*>(sceneBloc->state().get());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->selectedScene->id().text(), testUuid(77));
    // The scene is only marked; its values have already come in through the snapshot.
    EXPECT_FALSE(scene->isGoingToApply);
}

// The universe is looked up by id, then by tag, then the first one is taken. Universe 9 shares
// nothing but the tag horror and leads to the stored horror; the untagged one matches neither way
// and ends at fantasy.
TEST_F(SelectionManagerTest, AnUnknownUniverseFallsBackByTagThenToTheFirst) {
    start();
    Universe sameTag = testUniverse(9, "horror");
    manager->add(SelectionManagerSelectEvent(sameTag, preset(5), false));
    time.advance(2s);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->universe.id(), horror.id());
    EXPECT_EQ(selected->preset.id(), testUuid(5));

    Universe::Fields untagged;
    untagged.id = UuidValue(testUuid(999));
    manager->add(SelectionManagerSelectEvent(Universe(untagged), preset(5), false));
    time.advance(2s);
    // Fetched again, since the earlier pointer belongs to the state before this event.
    selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->universe.id(), fantasy.id());
    // Preset 5 is not in the first universe: its first preset is taken.
    EXPECT_EQ(selected->preset.id(), testUuid(1));
    EXPECT_TRUE(logged("Preset " + testUuid(5) + " not found in universe " + fantasy.id().text()));
}

// The snapshot must come back exactly as stored, so the defaults of preset 3 may not be written
// over it. The skin is applied on recovery just as on a selection.
TEST_F(SelectionManagerTest, RecoverSelectsTheRecordedPresetWithItsSnapshot) {
    RecoverSnapshot stored;
    stored.universeId = fantasy.id().text();
    stored.presetId = testUuid(3);
    stored.mood = 0;
    preference->stored = stored.toJson().dump();
    start();
    manager->add(SelectionManagerRecoverEvent());
    time.advance(2s);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(3));
    EXPECT_EQ(selected->snapshot, stored);
    EXPECT_EQ(skins->applied, (std::vector<std::string>{"SKIN-3"}));
}

// Preset 42 does not exist, so the first preset of the recorded universe steps in. The stored
// values belonged to the lost preset and are not carried over to it.
TEST_F(SelectionManagerTest, RecoverOfADeletedPresetTakesTheFirstWithItsDefaults) {
    RecoverSnapshot stored;
    stored.universeId = fantasy.id().text();
    stored.presetId = testUuid(42);
    stored.mood = 0;
    preference->stored = stored.toJson().dump();
    start();
    manager->add(SelectionManagerRecoverEvent());
    time.advance(2s);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(1));
    EXPECT_EQ(selected->snapshot, RecoverSnapshot());
}

// Suspensions are counted, but only the first one unloads and a single resume ends them all: the
// count goes from 2 straight to 0.
TEST_F(SelectionManagerTest, SuspendTwiceResumeOnce) {
    start();
    selectAndSettle(3);
    Task<bool> first = suspendService->suspend();
    // Long enough for the unload's answer after 200 ms, so the second call meets a suspension that
    // is complete.
    time.advance(1s);
    Task<bool> second = suspendService->suspend();
    time.advance(1s);
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_TRUE(first.result() && second.result());
    EXPECT_EQ(suspendService->suspensionCount(), 2);
    // Only the first suspension acted.
    EXPECT_EQ(loader->requests, (std::vector<std::string>{"load " + testUuid(3), "unload " + testUuid(3)}));
    ASSERT_NE(as<SelectionManagerSuspendedState>(manager->state()), nullptr);

    Task<bool> resumed = suspendService->resume();
    time.advance(2s);
    ASSERT_TRUE(resumed.isDone());
    EXPECT_TRUE(resumed.result());
    EXPECT_EQ(suspendService->suspensionCount(), 0);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(3));
    // The three requests are the load, the unload and the load on resuming.
    EXPECT_EQ(loader->requests.size(), 3u);
    // The skin is not applied again on resume.
    EXPECT_EQ(skins->applied.size(), 1u);

    // One resume ended both suspensions: another finds nothing suspended.
    Task<bool> again = suspendService->resume();
    time.advance(2s);
    EXPECT_TRUE(again.result());
    // Still three: a resume with nothing suspended succeeds without a request.
    EXPECT_EQ(loader->requests.size(), 3u);
}

// With nothing selected there is nothing to unload. Both calls succeed without the loader, so a
// flush is enough, and the state stays initial throughout.
TEST_F(SelectionManagerTest, SuspendWithNothingSelectedSendsNothingButCounts) {
    start();
    Task<bool> suspended = suspendService->suspend();
    time.flush();
    EXPECT_TRUE(suspended.result());
    EXPECT_EQ(suspendService->suspensionCount(), 1);
    Task<bool> resumed = suspendService->resume();
    time.flush();
    EXPECT_TRUE(resumed.result());
    EXPECT_TRUE(loader->requests.empty());
    EXPECT_NE(as<SelectionManagerInitialState>(manager->state()), nullptr);
}

TEST_F(SelectionManagerTest, ResumingAfterTheSuspendedPresetWasDeletedSelectsTheFirstWithDefaults) {
    start();
    selectAndSettle(3);
    Task<bool> suspended = suspendService->suspend();
    time.advance(1s);
    // Deleted between suspending and resuming, so the suspended state still names preset 3 when
    // the resume looks for it. The named variable keeps the task alive during the flush.
    Task<void> removal = repository->deletePreset(testUuid(3));
    time.flush();
    Task<bool> resumed = suspendService->resume();
    time.advance(2s);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(1));
    // The mystical situation and slot 2 of preset 3 must not reach the preset that replaces it.
    EXPECT_EQ(selected->snapshot, RecoverSnapshot());
}

// No suspension is needed first: the code alone leads from the initial state to a selection.
TEST_F(SelectionManagerTest, ResumeAndSelectByProductionCodeFromTheInitialState) {
    start();
    Task<bool> resumed = suspendService->resumeAndSelect(std::string("PC-3"));
    time.advance(2s);
    ASSERT_TRUE(resumed.isDone());
    EXPECT_TRUE(resumed.result());
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    // The preset came without universe record: its "universe" tag found the loaded one.
    EXPECT_EQ(selected->universe.id(), fantasy.id());
    EXPECT_EQ(selected->preset.id(), testUuid(3));

    Task<bool> unknown = suspendService->resumeAndSelect(std::string("NOPE"));
    time.advance(2s);
    // An unknown code does not count as a failure; the caller gets true and only the log tells of
    // it.
    EXPECT_TRUE(unknown.result());
    EXPECT_TRUE(logged("resumeAndSelect: deeplink preset (PC:NOPE) not found or not provided"));
}

// Each way a resource load can go wrong ends in the error state within its bound, with
// the reason in the state and in the log.
TEST_F(SelectionManagerTest, ALoadThatFailsOrNeverAnswersEndsInTheErrorStateWithinItsBound) {
    // The message is the full text expected both in the error state and in the log.
    struct Case {
        const char* name;
        FakeResourceLoader::Mode mode;
        std::string message;
    };
    const Case cases[] = {
        {"failing", FakeResourceLoader::Mode::fail,
         "Loading resources failed for preset " + testUuid(3) + ": bank file missing"},
        {"never answering", FakeResourceLoader::Mode::never,
         "Timeout waiting for AssetMetadataLoadedState for preset " + testUuid(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The runner sets up and takes down once for the whole test, so each case takes down what
        // came before and sets up anew; the last case is left to the runner. Only the holders are
        // rebuilt. The loader and the other fakes live on, so the mode has to be set for each
        // case.
        TearDown();
        SetUp();
        loader->mode = c.mode;
        SelectionWaitLimits limits;
        // The 5 s are passed as 4 s and 1 s below: a silent loader must still be waited for at 4 s
        // and given up at 5 s.
        limits.resourceLoad = 5s;
        start(limits);
        manager->add(SelectionManagerSelectEvent(fantasy, preset(3), false));
        time.advance(4s);
        // A failing loader has answered after 200 ms, so at this point only the silent one can
        // still be in the initial state.
        if (c.mode == FakeResourceLoader::Mode::never) {
            EXPECT_NE(as<SelectionManagerInitialState>(manager->state()), nullptr);
        }
        time.advance(1s);
        const auto* failed = as<SelectionManagerErrorState>(manager->state());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->message, c.message);
        EXPECT_TRUE(logged(c.message));
        // Nothing is left waiting.
        EXPECT_EQ(time.pendingTimers(), 0u);
    }
}

// The engine gives each stack's load two minutes; a large preset loads its stacks one
// after another. The selection waits as long as the loader goes on reporting its steps.
TEST_F(SelectionManagerTest, ALoadThatKeepsReportingItsStepsIsWaitedForUntilItEnds) {
    start();
    // Each report comes 10 s before the limit would run out. Taking the two minutes named above,
    // the steps fall at 110, 220 and 330 s and the answer at 440 s. The selection gets there only
    // if each report starts the waiting time afresh.
    loader->answerAfter = VyxPlaybackStack::kReportTimeLimit - 10s;
    loader->steps = 3;
    manager->add(SelectionManagerSelectEvent(fantasy, preset(3), false));
    // Three steps and the answer make four waits; this stops 1 s before the last one ends, and the
    // 2 s further down go past it.
    time.advance(4 * loader->answerAfter - 1s);
    EXPECT_NE(as<SelectionManagerInitialState>(manager->state()), nullptr);
    EXPECT_FALSE(logged("Timeout waiting for AssetMetadataLoadedState"));
    time.advance(2s);
    const auto* selected = as<SelectionManagerSelectedState>(manager->state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->preset.id(), testUuid(3));

    // A loader that went quiet after its last step is given up once the engine's limit has
    // passed without a word.
    loader->mode = FakeResourceLoader::Mode::never;
    manager->add(SelectionManagerSelectEvent(fantasy, preset(1), false));
    // The loader reports loading once and then nothing more. The default wait must be longer than
    // the engine's own limit, hence no error yet, but by no more than the 11 s that follow.
    time.advance(VyxPlaybackStack::kReportTimeLimit);
    EXPECT_EQ(as<SelectionManagerErrorState>(manager->state()), nullptr);
    time.advance(11s);
    const auto* failed = as<SelectionManagerErrorState>(manager->state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Timeout waiting for AssetMetadataLoadedState for preset " + testUuid(1));
}

// The resume task finishes with true even though the load was given up. The failure shows in the
// manager's state and in the log, so true does not mean that a preset is selected.
TEST_F(SelectionManagerTest, AResumeWhoseLoadNeverAnswersEndsInTheErrorState) {
    SelectionWaitLimits limits;
    limits.resourceLoad = 5s;
    start(limits);
    selectAndSettle(3);
    Task<bool> suspended = suspendService->suspend();
    time.advance(1s);
    // Switched only now, because the unload of the suspension still needed its answer.
    loader->mode = FakeResourceLoader::Mode::never;
    Task<bool> resumed = suspendService->resume();
    time.advance(5s);
    ASSERT_TRUE(resumed.isDone());
    EXPECT_TRUE(resumed.result());
    const auto* failed = as<SelectionManagerErrorState>(manager->state());
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(logged("resume player failed! exception:Timeout waiting for AssetMetadataLoadedState for preset " +
                       testUuid(3)));
    // From the error state a new selection is possible again.
    loader->mode = FakeResourceLoader::Mode::answer;
    selectAndSettle(1);
    EXPECT_NE(as<SelectionManagerSelectedState>(manager->state()), nullptr);
}

// Unloading has a bound as well, and with the default limits it lies within 10 s. The message
// names the initial state because that is what an unload waits for.
TEST_F(SelectionManagerTest, AnUnloadThatNeverAnswersEndsTheSuspensionInTheErrorState) {
    start();
    selectAndSettle(3);
    loader->mode = FakeResourceLoader::Mode::never;
    Task<bool> suspended = suspendService->suspend();
    time.advance(10s);
    ASSERT_TRUE(suspended.isDone());
    EXPECT_TRUE(suspended.result());
    // The suspension counts even though the unload was given up.
    EXPECT_EQ(suspendService->suspensionCount(), 1);
    const auto* failed = as<SelectionManagerErrorState>(manager->state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Timeout waiting for AssetMetadataInitialState for preset " + testUuid(3));
    EXPECT_TRUE(logged("suspend player failed! exception:"));
}

// A preset holder that never loads the universe's presets: selecting gives up after the
// holder limit and leaves the state as it was; recovering ends in the error state.
TEST_F(SelectionManagerTest, AHolderThatNeverAnswersEndsTheWaitAtItsLimit) {
    // One text for both halves: the selection only logs it, the recovery also carries it in the
    // error state.
    const std::string timeout = "Timeout waiting for PresetLoadedState for universe " + horror.id().text();
    SelectionWaitLimits limits;
    limits.holderAnswer = 3s;
    start(limits);
    // Set after start(), so the preset loads asked for from here on hang.
    repository->hangLoads = true;
    manager->add(SelectionManagerSelectEvent(horror, preset(5), false));
    // Stops one microsecond before the limit, and the next step reaches it, which pins the wait to
    // exactly 3 s.
    time.advance(3s - 1us);
    EXPECT_FALSE(logged(timeout));
    time.advance(1us);
    EXPECT_TRUE(logged(timeout));
    EXPECT_NE(as<SelectionManagerInitialState>(manager->state()), nullptr);
    // The wait for the presets comes before the resource load and the demo link cleanup, so
    // neither has happened.
    EXPECT_TRUE(loader->requests.empty());
    EXPECT_EQ(demo->cleanups, 0);

    RecoverSnapshot stored;
    stored.universeId = horror.id().text();
    stored.presetId = testUuid(5);
    preference->stored = stored.toJson().dump();
    manager->add(SelectionManagerRecoverEvent());
    // The preset loads still hang, so the recovery runs into the same 3 s.
    time.advance(3s);
    const auto* failed = as<SelectionManagerErrorState>(manager->state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, timeout);
    // Still empty after both attempts: without the preset list no resources are asked for.
    EXPECT_TRUE(loader->requests.empty());
}

}  // namespace
}  // namespace lw::test
