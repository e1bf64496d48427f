/*
 * Follows location playback from a user's gesture to the engine: a preset is loaded into the
 * repository, events go to the bloc, its queue runs one command per 50 ms tick, and the fake
 * engine records the resulting calls as text. A test loads the preset first, then builds the bloc,
 * then sends events. Recorded calls are taken away between steps, so an expectation sees just the
 * calls of its own step. The clock moves only when a test advances it, which lets delays be
 * checked to the millisecond.
 */
#include "soundboard/local_selection_bloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

// The three locations have nine different page UUIDs, so the page in an engine call tells both
// location and situation: number 5, for example, is B's mystical page.
const LocationSpec kA{"LOC-A",
                      "aaaaaaaa-0000-4000-8000-00000000000a",
                      "tavern",
                      {{"relaxed", uuidOf(1)}, {"mystical", uuidOf(2)}, {"combat", uuidOf(3)}}};
const LocationSpec kB{"LOC-B",
                      "bbbbbbbb-0000-4000-8000-00000000000b",
                      "forest",
                      {{"relaxed", uuidOf(4)}, {"mystical", uuidOf(5)}, {"combat", uuidOf(6)}}};
const LocationSpec kC{"LOC-C",
                      "cccccccc-0000-4000-8000-00000000000c",
                      "harbour",
                      {{"relaxed", uuidOf(7)}, {"mystical", uuidOf(8)}, {"combat", uuidOf(9)}}};

// The fake engine hands out playback handles in order of creation, 0x10 apart. These are the first
// and second playbacks of a test, whichever location or situation they belong to.
constexpr std::uintptr_t kFirstHandle = 0x7000;
constexpr std::uintptr_t kSecondHandle = 0x7010;

class LocationRoadTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::locals);
        // The position in this list fixes the parameter's handle in the expected calls: situation
        // is 36864, win_lose 36865, mood 36866 and intensity 36867.
        fake.parameterNames = {"situation", "win_lose", "mood", "intensity"};
        // Each location is registered twice under different keys: its alias by code, as the preset
        // names it, and its page locations by id, as the repository asks for them.
        for (const LocationSpec* spec : {&kA, &kB, &kC}) {
            aliases->aliases.insert_or_assign(spec->code, locationAlias(*spec));
            std::vector<VyxPageLocation> pages;
            for (const auto& [situation, uuid] : spec->pages) {
                pages.push_back(VyxPageLocation{modelPathOf(*spec), uuid});
            }
            assets->pageLocations[spec->id] = pages;
        }
    }
    void TearDown() override {
        if (bloc) {
            // The scene test closes the bloc itself, so there this is a second close.
            bloc->close();
            bloc.reset();
        }
        // The locals own their destruction watches; dropping them ends the watches.
        repository.reset();
        BridgeTest::TearDown();
    }

    std::string s() const { return std::to_string(stack->handle()); }
    static std::string h(std::uintptr_t handle) { return std::to_string(handle); }

    // The preset's slots 0 and 1 become A and B; their projects are loaded one after the
    // other, each once the engine reported the one before.
    void loadPreset(std::vector<LocalConfig> slots = {LocalConfig(kA.code, 0), LocalConfig(kB.code, 1)}) {
        Task<std::vector<LocalPtr>> locals = repository->loadLocals(slots);
        settle();
        std::vector<std::string> ids;
        for (const LocalPtr& local : finish(locals)) {
            ids.push_back(local->id());
        }
        Task<std::vector<VyxPageLocation>> locations = repository->getPageLocations(ids);
        // The task is started but not awaited here, because it cannot finish until the loop below
        // has reported each project on behalf of the engine.
        Task<std::vector<std::shared_ptr<VyxPage>>> pages = repository->loadPages(finish(locations));
        for (const std::string& id : ids) {
            // Settling lets the next load request go out, and the check on the last recorded call
            // then proves it is for this location. Without the report that follows, the next
            // project would not be requested.
            settle();
            const LocationSpec& spec = id == kA.id ? kA : id == kB.id ? kB : kC;
            // A fatal failure in this helper ends only the helper, and the calling test runs on.
            ASSERT_EQ(fake.callsOf("VyxPlaybackStack_LoadProject").back(),
                      "VyxPlaybackStack_LoadProject(" + s() + ", " + modelPathOf(spec) + ")");
            fake.postProject(registryOf(stack), uuidOf(100 + static_cast<int>(ids.size())), "project-" + spec.code,
                             modelPathOf(spec), true, true);
        }
        settle();
        ASSERT_TRUE(pages.isDone());
    }

    void makeBloc(RecoverSnapshot snapshot = {}, AppPlaybackConfig config = AppPlaybackConfig::defaults()) {
        factory = std::make_shared<LocalsPlaybackFactory>(stack);
        // The preset has to be loaded beforehand, because the initial state looks up the
        // snapshot's location in the repository. A default snapshot gives slot 0 and relaxed.
        bloc = std::make_unique<LocalSelectionBloc>(
            LocalSelectionBloc::initialStateFromSnapshot(snapshot, *repository, situations), repository, factory,
            std::move(config), &scenes, TargetCurves::defaults());
        settle();
    }

    template <class E>
    void send(E event) {
        // Adding only queues the event, and settling delivers it without moving the clock. State
        // changes are therefore visible right after this call, while a selection command still
        // waits for a tick.
        bloc->add(std::move(event));
        settle();
    }
    void tick() { time.advance(std::chrono::milliseconds(50)); }

    // The calls that select a location's playback with the default mood and intensity.
    std::vector<std::string> selectionCalls(const VyxUuid& page, std::uintptr_t handle, std::uint32_t fade,
                                            const std::string& situationValue = "0.125000") {
        // The four values follow the order of the parameter names: the situation first, then
        // win_lose, mood and intensity at 0.5 each. They are set after the playback is created and
        // before it is selected, so it is not selected with stale values. The situation value is
        // 0.125 for relaxed, and the tests expect 0.375 for mystical and 0.875 for combat.
        return {"VyxPlaybackStack_CreatePlayback(" + s() + ", " + page.toString() + ", true)",
                "VyxParameters_GetParameters(" + h(stack->handle() + 0x30) + ", " + h(handle) + ")",
                "VyxParameter_SetValue(36864, " + situationValue + ")",
                "VyxParameter_SetValue(36865, 0.500000)",
                "VyxParameter_SetValue(36866, 0.500000)",
                "VyxParameter_SetValue(36867, 0.500000)",
                "VyxPlaybackStack_SelectPageInstant(" + s() + ", " + h(handle) + ", " + std::to_string(fade) + ")"};
    }

    // The calls since the last take, without the parameter-handle fetch of a new stack.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        for (const std::string& call : fake.calls) {
            // A result other than 0 from rfind with start position 0 means that the call does not
            // begin with this name. Handle fetches and releases are left out because they depend
            // on what was fetched before and not on the gesture.
            if (call.rfind("VyxPlaybackStack_GetParametersHandle", 0) != 0 &&
                call.rfind("VyxPlaybackStack_GetChannelStripHandle", 0) != 0 &&
                call.rfind("VyxBridge_Release", 0) != 0) {
                taken.push_back(call);
            }
        }
        // Clears the filtered calls as well, so a later look at the recorded calls sees only what
        // came after this point.
        fake.calls.clear();
        return taken;
    }

    static void expectVolumes(const FakeVyxEngine::SelectCall& select, std::vector<double> volumes) {
        // The count is checked fatally before the loop, so the loop cannot read volumes the call
        // did not pass. The tolerance is needed because expected values are rounded: 0.70711
        // stands for the square root of one half, 0.7071068.
        ASSERT_EQ(select.count, static_cast<std::int32_t>(volumes.size()));
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            EXPECT_NEAR(select.volumes[i], volumes[i], 1e-5) << "layer " << i;
        }
    }

    template <class... Lists>
    static std::vector<std::string> joined(Lists... lists) {
        // Appends the lists in the order of the arguments, which the comma fold guarantees. The
        // order matters because whole call sequences are compared.
        std::vector<std::string> all;
        (all.insert(all.end(), lists.begin(), lists.end()), ...);
        return all;
    }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<KeyedAliasStore> aliases = std::make_shared<KeyedAliasStore>();
    std::shared_ptr<MemoryLocalAssetStore> assets = std::make_shared<MemoryLocalAssetStore>();
    std::shared_ptr<LocationAssetMetadataRepository> repository =
        std::make_shared<LocationAssetMetadataRepository>(assets, aliases);
    std::shared_ptr<LocalsPlaybackFactory> factory;
    SituationRepository situations;
    Stream<Parameters> scenes;
    // Declared after the stream and the repository it is given, so it is destroyed before them if
    // it is still there.
    std::unique_ptr<LocalSelectionBloc> bloc;
};

TEST_F(LocationRoadTest, PresetLoadsItsLocationProjectsInSlotOrderOneAfterTheOther) {
    loadPreset();
    // Comparing the whole list also shows that nothing beyond the two projects was requested.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadProject"),
              (std::vector<std::string>{"VyxPlaybackStack_LoadProject(" + s() + ", " + modelPathOf(kA) + ")",
                                        "VyxPlaybackStack_LoadProject(" + s() + ", " + modelPathOf(kB) + ")"}));
    ASSERT_EQ(repository->locals().size(), 2u);
    EXPECT_EQ(repository->localAtButtonLocation(1)->assetName(), "forest");
    // An empty slot gives null and does not throw.
    EXPECT_EQ(repository->localAtButtonLocation(2), nullptr);
    EXPECT_EQ(repository->projects().size(), 2u);
}

TEST_F(LocationRoadTest, TypicalRoadPlayTapAndDestroyTheOldPlayback) {
    loadPreset();
    makeBloc();
    take();

    // Play: the snapshot's location A is selected on the first tick.
    send(LocalSelectionPlaybackStatePlayed());
    EXPECT_TRUE(take().empty()) << "nothing reaches the engine before the tick";
    tick();
    EXPECT_EQ(take(), selectionCalls(uuidOf(1), kFirstHandle, 4000));
    expectVolumes(fake.selects.back(), {0.70711, 0.70711});

    // Tap B: A fades out, B is created and selected the same way.
    send(LocalSelectionDecisivelySelected(repository->localAtButtonLocation(1)));
    tick();
    // The order is part of the expectation: A's fade-out is sent before B is created, and both
    // fades last 4000 ms, so the two locations cross over.
    EXPECT_EQ(take(), joined(std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + s() + ", " +
                                                      h(kFirstHandle) + ", 4000)"},
                             selectionCalls(uuidOf(4), kSecondHandle, 4000)));
    expectVolumes(fake.selects.back(), {0.70711, 0.70711});

    // A reports stopped: it is destroyed 1500 ms later, not before.
    fake.postState(registryOf(stack), uuidOf(1), kFirstHandle, false, 0);
    settle();
    // Checks at 1499 ms and again 1 ms later, which pins the delay to 1500 ms after the stop was
    // reported.
    time.advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_DestroyPlayback").empty());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(take(),
              (std::vector<std::string>{"VyxPlaybackStack_DestroyPlayback(" + s() + ", " + h(kFirstHandle) + ")"}));
    // Destroying the playback also takes it out of the location's own map, so a later selection
    // would have to create a new one.
    EXPECT_EQ(repository->localAtButtonLocation(0)->playbacks().count("relaxed"), 0u);
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(1));
}

// The functions take the base fixture because the derived one uses this struct as its parameter
// type and is declared only afterwards. They cast back down, which is valid since the test passes
// an object of the derived class.
struct GestureCase {
    const char* name;
    bool playing;
    std::function<void(LocationRoadTest&)> gesture;
    std::function<std::vector<std::string>(LocationRoadTest&)> expected;
};

// The using-declarations make protected members of the base public, because the lambdas in the
// case table are not members and could not reach them otherwise.
class LocationGestureTest : public LocationRoadTest, public ::testing::WithParamInterface<GestureCase> {
public:
    using LocationRoadTest::h;
    using LocationRoadTest::joined;
    using LocationRoadTest::repository;
    using LocationRoadTest::s;
    using LocationRoadTest::selectionCalls;
    using LocationRoadTest::send;
    using LocationRoadTest::situations;
    using LocationRoadTest::stack;
};

TEST_P(LocationGestureTest, ReachesTheEngineAsItsCommandSays) {
    const GestureCase& c = GetParam();
    loadPreset();
    makeBloc();
    // Without this step the bloc stays stopped, which is the starting point of the case that
    // expects no engine calls.
    if (c.playing) {
        send(LocalSelectionPlaybackStatePlayed());
        tick();
    }
    take();
    c.gesture(*this);
    // Each gesture needs one tick. The second would bring out a further command that should not be
    // there.
    tick();
    tick();
    EXPECT_EQ(take(), c.expected(*this));
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, LocationGestureTest,
    ::testing::Values(
        GestureCase{"LongPressPlaysBBesideAAtHalfVolume", true,
                    [](LocationRoadTest& t) {
                        static_cast<LocationGestureTest&>(t).send(LocalSelectionIndecisivelySelected(
                            static_cast<LocationGestureTest&>(t).repository->localAtButtonLocation(1)));
                    },
                    [](LocationRoadTest& base) {
                        auto& t = static_cast<LocationGestureTest&>(base);
                        const std::string strip = LocationGestureTest::h(t.stack->handle() + 0x20);
                        // A drops to half volume over 15000 ms while B is selected with a fade of
                        // the same length. B's strip goes to 0.5 in 0 ms, so B's own fade-in
                        // already heads for half volume.
                        return LocationGestureTest::joined(
                            std::vector<std::string>{"VyxChannelStrip_SetVolume(" + strip + ", " +
                                                     LocationGestureTest::h(kFirstHandle) + ", 0.500000, 15000)"},
                            t.selectionCalls(uuidOf(4), kSecondHandle, 15000),
                            std::vector<std::string>{"VyxChannelStrip_SetVolume(" + strip + ", " +
                                                     LocationGestureTest::h(kSecondHandle) + ", 0.500000, 0)"});
                    }},
        GestureCase{"TapWhileStoppedChangesOnlyTheState", false,
                    [](LocationRoadTest& base) {
                        auto& t = static_cast<LocationGestureTest&>(base);
                        // Nothing is heard, so the tap has no playback to move. The new location
                        // is kept in the state for the next start.
                        t.send(LocalSelectionDecisivelySelected(t.repository->localAtButtonLocation(1)));
                    },
                    [](LocationRoadTest&) { return std::vector<std::string>{}; }},
        GestureCase{"SituationChangeMovesTheHeardLocationToTheNewPage", true,
                    [](LocationRoadTest& base) {
                        auto& t = static_cast<LocationGestureTest&>(base);
                        t.send(LocalSelectionSituationChanged(t.situations.situation(SituationId::combat)));
                    },
                    [](LocationRoadTest& base) {
                        auto& t = static_cast<LocationGestureTest&>(base);
                        // The location stays the same and only its page changes. A's combat page,
                        // number 3, gets a playback of its own with the second handle, and the
                        // relaxed one fades out.
                        return LocationGestureTest::joined(
                            std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + t.s() + ", " +
                                                     LocationGestureTest::h(kFirstHandle) + ", 4000)"},
                            t.selectionCalls(uuidOf(3), kSecondHandle, 4000, "0.875000"));
                    }}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

TEST_F(LocationRoadTest, PauseUnselectsEveryLivePlaybackWithTheStopFade) {
    loadPreset();
    makeBloc();
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    send(LocalSelectionIndecisivelySelected(repository->localAtButtonLocation(1)));
    tick();
    take();

    send(LocalSelectionPlaybackStateStopped());
    // The bloc's stop event does not send the fades, so the test gathers the playbacks of all
    // locations and unselects them itself. The exact list below shows that there is one call for
    // each, with a fade of 1000 ms instead of the 4000 ms of a change.
    std::vector<std::shared_ptr<VyxPagePlayback>> live;
    for (const LocalPtr& local : repository->locals()) {
        for (const auto& playback : local->allPlaybacks()) {
            live.push_back(playback);
        }
    }
    unSelectAllPlaybacks(live);
    tick();
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "VyxPlaybackStack_UnSelectPageInstant(" + s() + ", " + h(kFirstHandle) + ", 1000)",
                          "VyxPlaybackStack_UnSelectPageInstant(" + s() + ", " + h(kSecondHandle) + ", 1000)"}));
    EXPECT_FALSE(bloc->state()->isPlaying);
    EXPECT_TRUE(bloc->state()->isDecisive()) << "the pair settles on the current location";
    // A and B were sounding as an undecided pair. Stopping drops B and keeps A, the location that
    // was current before the long press.
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(0));
}

TEST_F(LocationRoadTest, ReTapWithinTheDestroyDelayKeepsThePlayback) {
    loadPreset();
    makeBloc();
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    send(LocalSelectionDecisivelySelected(repository->localAtButtonLocation(1)));
    tick();
    fake.postState(registryOf(stack), uuidOf(1), kFirstHandle, false, 0);
    settle();
    // At 700 ms the pending destruction of A still has 800 ms to go.
    time.advance(std::chrono::milliseconds(700));
    take();

    // Back to A within the 1500 ms: the stopped playback is reused, not created anew.
    send(LocalSelectionDecisivelySelected(repository->localAtButtonLocation(0)));
    tick();
    const std::vector<std::string> calls = take();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(),
                          "VyxPlaybackStack_SelectPageInstant(" + s() + ", " + h(kFirstHandle) + ", 4000)") !=
                calls.end());
    // The calls were emptied just before, so this shows that neither the tap nor the tick created
    // a playback.
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_CreatePlayback").empty());
    fake.postState(registryOf(stack), uuidOf(1), kFirstHandle, true, 2);
    settle();
    // With the 700 ms and the tick before it this makes 2750 ms since the stop, well past the 1500
    // ms, so the destruction has been called off and not merely postponed a little.
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_DestroyPlayback").empty());
    EXPECT_EQ(repository->localAtButtonLocation(0)->playbacks().at("relaxed")->handle(), kFirstHandle);
}

TEST_F(LocationRoadTest, GestureReachesTheEngineWithinOneTickWhenTheQueueIsIdle) {
    loadPreset();
    makeBloc();
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    time.advance(std::chrono::seconds(3));  // the queue drains and the timer stops
    EXPECT_FALSE(bloc->pipeline().isTimerActive());
    take();

    send(LocalSelectionDecisivelySelected(repository->localAtButtonLocation(1)));
    // The add restarts the idle timer with a full period: nothing at 49 ms, the selection at 50
    // ms. The delay does not depend on how long the queue was idle.
    time.advance(std::chrono::milliseconds(49));
    EXPECT_TRUE(take().empty());
    time.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(fake.callsOf("VyxPlaybackStack_SelectPageInstant").empty());
}

TEST_F(LocationRoadTest, BurstOfTapsRunsOneCommandPerTickInOrder) {
    loadPreset({LocalConfig(kA.code, 0), LocalConfig(kB.code, 1), LocalConfig(kC.code, 2)});
    makeBloc();
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    take();
    fake.selects.clear();

    // The events are added without settling in between, so all three commands are queued before
    // the first tick.
    for (int slot : {1, 2, 0}) {
        bloc->add(LocalSelectionDecisivelySelected(repository->localAtButtonLocation(slot)));
    }
    settle();
    std::vector<std::size_t> selectsPerTick;
    for (int i = 0; i < 3; ++i) {
        tick();
        selectsPerTick.push_back(fake.callsOf("VyxPlaybackStack_SelectPageInstant").size());
    }
    // The recorded calls are not cleared in the loop, so the counts add up: 1, 2, 3 means exactly
    // one selection per tick.
    EXPECT_EQ(selectsPerTick, (std::vector<std::size_t>{1, 2, 3}));
    const std::vector<std::string> unselects = fake.callsOf("VyxPlaybackStack_UnSelectPageInstant");
    ASSERT_EQ(unselects.size(), 3u);
    EXPECT_EQ(unselects[0], "VyxPlaybackStack_UnSelectPageInstant(" + s() + ", " + h(kFirstHandle) + ", 4000)");
    // The last tap leads back to slot 0, so the state follows the order of the taps and ends where
    // the burst ended.
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(0));
}

// The snapshot's location and situation are what the first selection plays; its mood and
// intensity are the music holder's, so the location starts neutral at half intensity.
TEST_F(LocationRoadTest, TheFirstSelectionPlaysTheSnapshotsLocationAndSituationNeutrally) {
    loadPreset();
    RecoverSnapshot snapshot;
    // Mood 2 and intensity 0.8 differ from the neutral 1 and 0.5 on purpose: if they were taken
    // over from the snapshot, the checks on the state below would fail.
    snapshot.intensity = 0.8;
    snapshot.mood = 2;
    snapshot.location = 1;
    snapshot.situation = "mystical";
    makeBloc(snapshot);
    EXPECT_EQ(bloc->state()->mood, 1);
    EXPECT_EQ(bloc->state()->intensity, 0.5);
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    EXPECT_EQ(
        fake.callsOf("VyxParameter_SetValue"),
        (std::vector<std::string>{"VyxParameter_SetValue(36864, 0.375000)", "VyxParameter_SetValue(36865, 0.500000)",
                                  "VyxParameter_SetValue(36866, 0.500000)", "VyxParameter_SetValue(36867, 0.500000)"}));
    // Slot 1 is B, and its mystical page is number 5, so this one call confirms both the location
    // and the situation.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").front(),
              "VyxPlaybackStack_CreatePlayback(" + s() + ", " + uuidOf(5).toString() + ", true)");
}

TEST_F(LocationRoadTest, MoodWithoutMatchingNameSetsWinLoseZeroOnTheHeardLocation) {
    loadPreset();
    makeBloc();
    send(LocalSelectionPlaybackStatePlayed());
    tick();
    take();
    send(LocalSelectionMoodChanged(-1));
    // No tick is needed, because mood and intensity act on the heard playback directly and skip
    // the queue. A mood of -1 moves win_lose to 0 and leaves the mood parameter at 0.5.
    EXPECT_EQ(take(), (std::vector<std::string>{"VyxParameter_SetValue(36865, 0.000000)",
                                                "VyxParameter_SetValue(36866, 0.500000)",
                                                "VyxParameter_SetValue(36867, 0.500000)"}));
    send(LocalSelectionIntensityChanged(0.3));
    // An intensity change writes its own parameter alone, whereas the mood change above wrote
    // three.
    EXPECT_EQ(take(), (std::vector<std::string>{"VyxParameter_SetValue(36867, 0.300000)"}));
    EXPECT_EQ(bloc->state()->mood, -1);

    // Stopped: mood changes touch only the state.
    send(LocalSelectionPlaybackStateStopped());
    take();
    send(LocalSelectionMoodChanged(2));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(bloc->state()->mood, 2);
}

TEST_F(LocationRoadTest, AppliedSceneSelectsItsLocationAfter100MsUnlessTheHolderCloses) {
    loadPreset();
    makeBloc();
    // The button listens to the same stream of scenes as the bloc but follows at once, while the
    // bloc waits. It therefore shows slot 1 during the 100 ms in which the bloc still has A.
    LocalButtonCubit button(0, &scenes);
    scenes.add(Parameters(1, "relaxed", "neutral", 0.5, {}, 1.0, {0.3, 0.3, 0.4}));
    settle();
    EXPECT_EQ(button.state(), 1);
    time.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(0));
    time.advance(std::chrono::milliseconds(1));
    // The timer has fired, but the state changes only once what it set off has been delivered.
    settle();
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(1));

    scenes.add(Parameters(0, "relaxed", "neutral", 0.5, {}, 1.0, {0.3, 0.3, 0.4}));
    settle();
    // Closes within the delay. The 200 ms that follow go past the moment when the scene would have
    // selected slot 0, and the state, still readable after the close, stays on slot 1.
    bloc->close();
    time.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(bloc->state()->local, repository->localAtButtonLocation(1));
}

}  // namespace
}  // namespace lw::test
