/*
 * Checks how volume changes travel to the playback engine: smoothed over time, balanced between
 * stacks and recorded by the fake engine as text. The plain tests drive PlaybackVolumeSmoother and
 * VolumeControlsState directly, while the bloc tests add events to a VolumeControlsBloc, let them
 * settle and read the volume calls back from the fake. The last group does the same for the single
 * layers of one page playback through PlaybackLevelsSmoother. Time is virtual, so a ramp is
 * stepped by advancing the clock, and each expected level can be worked out from the time that has
 * passed.
 */
#include "soundboard/volume_controls_bloc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

// One recorded volume call without its stack handle. A fadeMs of 0 marks a jump in these tests; a
// ramp step carries 20.
struct VolumeCall {
    double volume;
    std::uint32_t fadeMs;
};

// The stack volumes the fake engine was given, per stack handle, in order.
std::map<std::uintptr_t, std::vector<VolumeCall>> stackVolumeCalls(const FakeVyxEngine& fake) {
    std::map<std::uintptr_t, std::vector<VolumeCall>> calls;
    const std::string prefix = "VyxPlaybackStack_SetVolume(";
    for (const std::string& call : fake.callsOf(prefix)) {
        // A call such as VyxPlaybackStack_SetVolume(7, 0.6, 20) loses its prefix and closing
        // bracket here, which leaves "7, 0.6, 20". The two separators then split it into handle,
        // volume and fade.
        std::string args = call.substr(prefix.size(), call.size() - prefix.size() - 1);
        const std::size_t first = args.find(", ");
        const std::size_t second = args.find(", ", first + 2);
        // The list for a handle comes into being with its first call, so a stack that got no
        // volume has no key. Tests rely on this when they count keys.
        calls[std::stoull(args.substr(0, first))].push_back(
            {std::stod(args.substr(first + 2, second - first - 2)),
             static_cast<std::uint32_t>(std::stoul(args.substr(second + 2)))});
    }
    return calls;
}

// The share of the remaining distance taken at a tick is elapsed time over total time. With 2000
// ms: 500/2000 gives 0.25; then 0.25 + 0.75 × 0.5 = 0.625; then 0.625 + 0.375 × 0.75 = 0.90625;
// the last tick takes all that is left.
TEST(PlaybackVolumeSmootherTest, EachTickCoversItsShareOfTheRemainingDistance) {
    VirtualTimeSource time;
    ScopedTimeSource scope(time);
    PlaybackVolumeSmoother smoother(500);
    std::vector<double> applied;
    smoother.call([&](double v) { applied.push_back(v); }, 0.0, 1.0, 2000);
    struct Tick {
        int atMs;
        double share;
    };
    const Tick ticks[] = {{500, 0.25}, {1000, 0.625}, {1500, 0.90625}, {2000, 1.0}};
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.atMs);
        time.advance(std::chrono::milliseconds(500));
        ASSERT_FALSE(applied.empty());
        EXPECT_DOUBLE_EQ(applied.back(), tick.share);
    }
    EXPECT_FALSE(smoother.isRunning());
    // Another full ramp length passes to show that the timer has ended: four ticks made four calls
    // and no fifth follows.
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(applied.size(), 4u);
}

TEST(PlaybackVolumeSmootherTest, ANewRampContinuesFromTheValueLastApplied) {
    VirtualTimeSource time;
    ScopedTimeSource scope(time);
    PlaybackVolumeSmoother smoother(500);
    std::vector<double> applied;
    auto record = [&](double v) { applied.push_back(v); };
    smoother.call(record, 0.0, 1.0, 2000);
    // 700 ms lies between the ticks at 500 and 1000, so just one value has been applied when the
    // second ramp begins.
    time.advance(std::chrono::milliseconds(700));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_DOUBLE_EQ(applied.back(), 0.25);
    // The second move starts from the quarter reached, not from 0 or 1.
    smoother.call(record, 1.0, 0.0, 2000);
    time.advance(std::chrono::milliseconds(500));
    // The first tick again covers a quarter of the way, now from 0.25 down to 0, which leaves 0.25
    // × 0.75 = 0.1875. Starting from the passed 1.0 would have given 0.75.
    EXPECT_DOUBLE_EQ(applied.back(), 0.25 * 0.75);
    // After a reset the last applied value is forgotten, so the start value passed in counts
    // again: 0.5 × 0.75 = 0.375.
    smoother.reset();
    smoother.call(record, 0.5, 0.0, 2000);
    time.advance(std::chrono::milliseconds(500));
    EXPECT_DOUBLE_EQ(applied.back(), 0.375);
}

// Each weight is divided by the root of the summed squares and multiplied by the main volume.
// Three thirds have the root 1/√3, so each becomes 1/√3. Without ambiences only two squares count
// and the root is √2/3, which gives 1/√2; the ambience target is scaled by that root too. When all
// weights are 0 the targets must be 0, not the result of a division by zero.
TEST(VolumeControlsStateTest, TheBalanceKeepsTheMixedStacksAsLoudAsTheMainVolume) {
    struct Case {
        const char* name;
        double music, local, global, main;
        bool globalsPlaying;
        BalancedVolumes expected;
    };
    const double third = 1.0 / 3.0;
    const double r2 = 1.0 / std::sqrt(2.0);
    const double r3 = 1.0 / std::sqrt(3.0);
    const Case cases[] = {
        {"thirds with ambiences playing", third, third, third, 1.0, true, {r3, r3, r3}},
        {"thirds without ambiences: only music and location count", third, third, third, 1.0, false, {r2, r2, r2}},
        {"all weights 0", 0.0, 0.0, 0.0, 1.0, true, {0.0, 0.0, 0.0}},
        {"main volume above 1 counts as 1", 1.0, 0.0, 0.0, 1.5, false, {1.0, 0.0, 0.0}},
        {"half main volume", 0.6, 0.8, 0.0, 0.5, true, {0.3, 0.4, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeControlsState state(c.music, c.local, c.global, 0.8, c.main, c.globalsPlaying);
        const BalancedVolumes targets = state.targets();
        EXPECT_NEAR(targets.music, c.expected.music, 1e-12);
        EXPECT_NEAR(targets.local, c.expected.local, 1e-12);
        EXPECT_NEAR(targets.global, c.expected.global, 1e-12);
        // The limit of 1 applies to the targets alone: the state keeps the 1.5 it was given.
        EXPECT_EQ(state.mainVolume, c.main);
    }
}

// Gives the bloc four real stacks on the fake engine and a snapshot to start from. The bloc is
// built by create() and not in SetUp, so that a test can change the snapshot first.
class VolumeControlsBlocTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        locals = makeStack(PlaybackStackNames::locals);
        auto& factory = VyxEngine::instance().playbackStackFactory;
        globals = factory.create(PlaybackStackNames::globals, false);
        sounds = factory.create(PlaybackStackNames::sounds, false);
        music = factory.create(PlaybackStackNames::music, true);
        // The squares 0.36 and 0.64 add up to 1, so at main volume 1 the balance leaves these
        // weights as they are and tests can expect 0.6 and 0.8 directly.
        snapshot.musicVolume = 0.6;
        snapshot.localVolume = 0.8;
        snapshot.globalVolume = 0.0;
        snapshot.soundVolume = 0.5;
        snapshot.mainVolume = 1.0;
    }
    void TearDown() override {
        // The bloc goes first, while the stacks, the scene stream and the base fixture it works
        // with still stand.
        bloc.reset();
        BridgeTest::TearDown();
    }
    void create() {
        bloc = std::make_unique<VolumeControlsBloc>(AppPlaybackConfig::defaults(), snapshot, &scenes);
        settle();
    }
    // The latest volume a stack received. The lookup throws if the stack got no call since the
    // record was last cleared, so use it only for stacks that are expected to have moved.
    VolumeCall last(const VyxPlaybackStackPtr& stack) const {
        auto calls = stackVolumeCalls(fake);
        const auto& list = calls.at(stack->handle());
        return list.back();
    }

    VyxPlaybackStackPtr locals, globals, sounds, music;
    RecoverSnapshot snapshot;
    // Declared before the bloc, which is given its address, so the stream is also destroyed after
    // it.
    Stream<Parameters> scenes;
    std::unique_ptr<VolumeControlsBloc> bloc;
};

TEST_F(VolumeControlsBlocTest, CreationSetsEveryStackAtOnce) {
    create();
    EXPECT_NEAR(last(music).volume, 0.6, 1e-6);
    EXPECT_NEAR(last(locals).volume, 0.8, 1e-6);
    EXPECT_NEAR(last(globals).volume, 0.0, 1e-6);
    EXPECT_EQ(last(music).fadeMs, 0u);
    EXPECT_NEAR(last(sounds).volume, soundVolumeFactor(0.5), 1e-6);
    // The sounds stack takes its level through soundVolumeFactor, not the balance, and is set with
    // a 20 ms fade even at creation.
    EXPECT_EQ(last(sounds).fadeMs, 20u);
}

TEST_F(VolumeControlsBlocTest, TheFirstUpdateAfterStartJumpsAndLaterOnesRamp) {
    create();
    // Moved while stopped: a ramp starts, and the start cuts it short with a jump.
    bloc->add(VolumeControlsMusicLocalGlobalVolumeChanged(0.8, 0.6, 0.0));
    bloc->add(VolumeControlsPlaybackStateChanged(true));
    settle();
    EXPECT_NEAR(last(music).volume, 0.8, 1e-6);
    EXPECT_EQ(last(music).fadeMs, 0u);
    // Waits out the full length of the ramp that the start interrupted. Had its timer survived, a
    // later step would have left a fade of 20 here.
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_NEAR(last(music).volume, 0.8, 1e-6);
    EXPECT_EQ(last(music).fadeMs, 0u);

    fake.calls.clear();
    bloc->add(VolumeControlsMusicLocalGlobalVolumeChanged(0.0, 1.0, 0.0));
    settle();
    // Adding the event sends nothing by itself; the first engine call comes with the tick at 500
    // ms.
    EXPECT_TRUE(stackVolumeCalls(fake).empty());
    time.advance(std::chrono::milliseconds(500));
    // A quarter of the way after 500 of 2000 ms: music falls from 0.8 to 0.6 and location rises
    // from 0.6 to 0.7.
    EXPECT_NEAR(last(music).volume, 0.8 - 0.8 * 0.25, 1e-6);
    EXPECT_NEAR(last(locals).volume, 0.6 + 0.4 * 0.25, 1e-6);
    EXPECT_EQ(last(music).fadeMs, 20u);
    time.advance(std::chrono::milliseconds(1500));
    EXPECT_NEAR(last(music).volume, 0.0, 1e-6);
    EXPECT_NEAR(last(locals).volume, 1.0, 1e-6);
    // The ambience stack did not move, so it was not ramped.
    EXPECT_EQ(stackVolumeCalls(fake).count(globals->handle()), 0u);
}

TEST_F(VolumeControlsBlocTest, AmbiencesThatStartPlayingLowerTheOtherStacks) {
    // Equal thirds let the ambiences change the result: music drops from 1/√2, about 0.707, to
    // 1/√3, about 0.577, although no weight is moved.
    snapshot.musicVolume = snapshot.localVolume = snapshot.globalVolume = 1.0 / 3.0;
    create();
    bloc->add(VolumeControlsPlaybackStateChanged(true));
    bloc->add(VolumeControlsStackVolumeUpdated());
    settle();
    const double before = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(last(music).volume, before, 1e-6);
    bloc->add(VolumeControlsGlobalsPlayingChanged(true));
    settle();
    time.advance(std::chrono::milliseconds(2000));
    const double after = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(last(music).volume, after, 1e-6);
    EXPECT_NEAR(last(locals).volume, after, 1e-6);
    EXPECT_NEAR(last(globals).volume, after, 1e-6);
}

TEST_F(VolumeControlsBlocTest, SoundsSliderMovesOnlyTheSoundsStackAndMainMovesAll) {
    create();
    bloc->add(VolumeControlsPlaybackStateChanged(true));
    bloc->add(VolumeControlsStackVolumeUpdated());
    settle();
    // Forgets the calls from the start, so the single key expected below can come only from the
    // sounds slider.
    fake.calls.clear();
    bloc->add(VolumeControlsSoundVolumeChanged(1.0));
    settle();
    time.advance(std::chrono::milliseconds(2000));
    auto calls = stackVolumeCalls(fake);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls.at(sounds->handle()).back().volume, 1.0, 1e-6);

    fake.calls.clear();
    bloc->add(VolumeControlsMainVolumeChanged(0.5));
    settle();
    time.advance(std::chrono::milliseconds(2000));
    // Main volume scales the sounds stack as well as the balanced ones: 1.0, 0.6 and 0.8 are all
    // halved.
    EXPECT_NEAR(last(sounds).volume, 0.5, 1e-6);
    EXPECT_NEAR(last(music).volume, 0.3, 1e-6);
    EXPECT_NEAR(last(locals).volume, 0.4, 1e-6);
    EXPECT_EQ(bloc->state()->mainVolume, 0.5);
}

TEST_F(VolumeControlsBlocTest, AnAppliedSceneMovesTheTriangleAndAShortOneIsIgnored) {
    create();
    auto sceneWith = [](std::vector<double> triangle) {
        return Parameters(0, "relaxed", "neutral", 0.5, {}, 1.0, std::move(triangle), std::nullopt);
    };
    // A triangle needs three values. With two, the state must keep the 0.6 from the snapshot and
    // not take over the 0.1.
    scenes.add(sceneWith({0.1, 0.2}));
    settle();
    EXPECT_DOUBLE_EQ(bloc->state()->musicVolume, 0.6);
    scenes.add(sceneWith({0.1, 0.2, 0.7}));
    settle();
    EXPECT_DOUBLE_EQ(bloc->state()->musicVolume, 0.1);
    EXPECT_DOUBLE_EQ(bloc->state()->localVolume, 0.2);
    EXPECT_DOUBLE_EQ(bloc->state()->globalVolume, 0.7);
    EXPECT_EQ(bloc->state()->toString(), "VolumeControlsState m:0.1, l:0.2 g:0.7 s:0.5 mv:1.0");
}

// ---- layer levels -----------------------------------------------------------------------------

class PlaybackLevelsSmootherTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::globals);
        playback = VyxPage::withUuid(uuidOf(1), stack)->createPlayback();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
        // with a null playback.
        ASSERT_TRUE(playback);
    }
    // The last level the engine was given per layer.
    std::map<std::uint32_t, double> layerLevels() const {
        std::map<std::uint32_t, double> levels;
        const std::string prefix = "VyxChannelStrip_SetLayerVolume(";
        for (const std::string& call : fake.callsOf(prefix)) {
            std::vector<std::string> parts;
            std::string args = call.substr(prefix.size(), call.size() - prefix.size() - 1);
            std::size_t pos = 0;
            // Splits the arguments at each separator. At the last one the search finds nothing,
            // and the cut then runs to the end of the text before the loop stops.
            while (true) {
                const std::size_t next = args.find(", ", pos);
                parts.push_back(args.substr(pos, next - pos));
                if (next == std::string::npos) {
                    break;
                }
                pos = next + 2;
            }
            // The third argument is the layer and the fourth its level. Calls are read in order,
            // so a later one overwrites an earlier one.
            levels[static_cast<std::uint32_t>(std::stoul(parts[2]))] = std::stod(parts[3]);
        }
        return levels;
    }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<VyxPagePlayback> playback;
    PlaybackLevelsSmoother smoother;
};

TEST_F(PlaybackLevelsSmootherTest, LevelsMoveLinearlyAndARetargetStartsWhereTheyAre) {
    // Targets come first, then the levels to start from. Layer 0 goes from 0 to 1 and stands at
    // 0.5 after half the time; layer 1 starts on its target and stays there.
    smoother.resetSmoothee(playback, {1.0, 0.5}, std::vector<double>{0.0, 0.5});
    smoother.scheduleTimer(2000, 50);
    time.advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(layerLevels()[0], 0.5, 1e-6);
    EXPECT_NEAR(layerLevels()[1], 0.5, 1e-6);

    // Back to 0 over a new 2000 ms from the half reached; the start function is not used.
    smoother.resetSmoothee(playback, {0.0, 0.5}, std::vector<double>{9.0, 9.0});
    smoother.scheduleTimer(2000, 50);
    time.advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(layerLevels()[0], 0.25, 1e-6);
    time.advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(layerLevels()[0], 0.0, 1e-6);
    EXPECT_FALSE(smoother.isRunning());
    // A smoothing that reaches its end drops its entry, which is why a later one for the same
    // playback would need start levels again.
    EXPECT_TRUE(smoother.smoothees().empty());
}

TEST_F(PlaybackLevelsSmootherTest, CancelKeepsTheLevelsForTheNextSmoothing) {
    smoother.resetSmoothee(playback, {1.0}, std::vector<double>{0.0});
    smoother.scheduleTimer(2000, 50);
    time.advance(std::chrono::milliseconds(500));
    smoother.cancelTimer();
    time.advance(std::chrono::milliseconds(2000));
    // 500 of 2000 ms give 0.25, and the 2000 ms after the cancel add nothing. The entry stays, so
    // its current level can serve as the next start.
    EXPECT_NEAR(layerLevels()[0], 0.25, 1e-6);
    ASSERT_TRUE(smoother.hasSmoothee(playback));
    EXPECT_NEAR(smoother.smoothees().at(playback).current[0], 0.25, 1e-9);
}

TEST_F(PlaybackLevelsSmootherTest, AnEndAlreadyPassedAppliesTheTargetsAtOnceAndSkipsUnusedSlots) {
    // A level of -1 marks a slot without a layer. The engine must get no call for it, while the
    // slots on both sides keep their own indices 0 and 2.
    smoother.resetSmoothee(playback, {0.7, -1.0, 0.3}, std::vector<double>{0.0, -1.0, 0.0});
    // With a length of 0 the end has already come at the first 50 ms tick, which applies the full
    // targets and drops the entry.
    smoother.scheduleTimer(0, 50);
    time.advance(std::chrono::milliseconds(50));
    const std::map<std::uint32_t, double> levels = layerLevels();
    EXPECT_NEAR(levels.at(0), 0.7, 1e-6);
    EXPECT_NEAR(levels.at(2), 0.3, 1e-6);
    EXPECT_EQ(levels.count(1), 0u);
    EXPECT_TRUE(smoother.smoothees().empty());
}

}  // namespace
}  // namespace lw::test
