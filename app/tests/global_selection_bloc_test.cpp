/*
 * Drives the ambience selection against a fake sound engine and checks both the published state
 * and the calls the engine received. Tests add events to the bloc, or parameters to the scene
 * stream, and then settle so that queued work has finished before anything is read. Playbacks are
 * created only while the bloc is playing, so most tests call create() and then play() before they
 * select. The engine's side is simulated too: a playback ends only when the test reports it as
 * stopped.
 */
#include "soundboard/global_selection_bloc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "soundboard/load_asset_strategy.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

// The loaded ambiences of a universe, set by the test.
class ListedGlobalRepository : public IGlobalAssetMetadataRepository {
public:
    std::vector<GlobalPtr> list;

    const std::vector<GlobalPtr>& globals() const override { return list; }
    Task<std::vector<GlobalPtr>> loadGlobals(std::string) override { co_return list; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::vector<std::string>) override {
        co_return std::vector<VyxPageLocation>{};
    }
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation>) override {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    Task<bool> reloadPages(std::vector<VyxPageLocation>) override { co_return true; }
    Task<bool> unloadPages() override { co_return true; }
    void resetErrors() override {}
};

// Builds a distinct ambience for each number. The number is padded to twelve digits, so the id has
// 36 characters and fits the buffer with its terminator. The offset of 40 in the page's UUID is
// repeated in reportStopped(), and the two must agree.
AmbienceSpec ambienceNumber(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "eeeeeeee-0000-4000-8000-%012d", n);
    return AmbienceSpec{"AMB-" + std::to_string(n), id, "ambience" + std::to_string(n), uuidOf(40 + n), "Fantasy"};
}

class GlobalSelectionBlocTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        stack = makeStack(PlaybackStackNames::globals);
        fake.parameterNames = {"ga_intensity"};
        // Twenty ambiences are four more than the sixteen a selection holds, which leaves room to
        // overflow it.
        for (int n = 1; n <= 20; ++n) {
            repository->list.push_back(
                std::make_shared<Global>(GlobalAlias::fromAlias(ambienceAliasOf(ambienceNumber(n)))));
        }
    }
    void TearDown() override {
        // The bloc holds a raw pointer to the scenes stream and uses the stack, so it goes before
        // the base fixture is taken down.
        bloc.reset();
        BridgeTest::TearDown();
    }
    // Builds the bloc from an optional snapshot and records the states it publishes from then on.
    // Tests call it themselves, because the snapshot must be ready at construction.
    void create(RecoverSnapshot snapshot = {}) {
        bloc = std::make_unique<GlobalSelectionBloc>(repository, std::make_shared<GlobalsPlaybackFactory>(stack),
                                                     AppPlaybackConfig::defaults(), nullptr, snapshot, &scenes,
                                                     TargetCurves::defaults());
        published = bloc->stream().listen([this](const GlobalSelectionStatePtr& s) { states.push_back(s); });
        settle();
    }
    void play() {
        bloc->add(GlobalSelectionPlaybackStateChanged(true));
        settle();
    }
    // Numbers start at 1 and the list at 0; at() throws for a number that is not in the list.
    GlobalPtr global(int n) const { return repository->list.at(static_cast<std::size_t>(n - 1)); }
    // Plays the engine's part: posts a state for this playback's handle that says it is no longer
    // playing, then lets the bloc react.
    void reportStopped(const std::shared_ptr<VyxPagePlayback>& playback, int n) {
        fake.postState(registryOf(stack), uuidOf(40 + n), playback->handle(), false, 0);
        settle();
    }
    // Returns the playback handles the engine was told to unselect, in call order. The prefix
    // already contains the stack's handle, so with stack 3 the call "...(3, 12, ..." yields "12",
    // the text up to the next comma.
    std::vector<std::string> unselectedHandles() const {
        std::vector<std::string> handles;
        const std::string prefix = "VyxPlaybackStack_UnSelectPageAdaptive(" + std::to_string(stack->handle()) + ", ";
        for (const std::string& call : fake.callsOf(prefix)) {
            handles.push_back(call.substr(prefix.size(), call.find(',', prefix.size()) - prefix.size()));
        }
        return handles;
    }

    VyxPlaybackStackPtr stack;
    std::shared_ptr<ListedGlobalRepository> repository = std::make_shared<ListedGlobalRepository>();
    Stream<Parameters> scenes;
    std::unique_ptr<GlobalSelectionBloc> bloc;
    Subscription published;
    std::vector<GlobalSelectionStatePtr> states;
};

TEST_F(GlobalSelectionBlocTest, AnAmbiencePushedOutOfAFullSelectionStopsPlaying) {
    create();
    play();
    for (int n = 1; n <= 16; ++n) {
        bloc->add(GlobalSelectionGlobalSelected(global(n)));
    }
    settle();
    // The playback is held here because the ambience drops its own pointer once it is pushed out,
    // and its handle is still needed for the comparison.
    const std::shared_ptr<VyxPagePlayback> oldest = global(1)->playback();
    ASSERT_TRUE(oldest);
    EXPECT_TRUE(unselectedHandles().empty());

    bloc->add(GlobalSelectionGlobalSelected(global(17)));
    settle();
    ASSERT_EQ(bloc->state()->selectedGlobals.size(), 16u);
    // The selection is kept oldest first: the seventeenth entry pushes out number 1, so number 2
    // moves to the front.
    EXPECT_EQ(bloc->state()->selectedGlobals.front(), global(2));
    EXPECT_EQ(bloc->state()->selectedGlobals.back(), global(17));
    // The dropped ambience is switched off on the engine too.
    EXPECT_EQ(unselectedHandles(), std::vector<std::string>{std::to_string(oldest->handle())});
    EXPECT_EQ(global(1)->playback(), nullptr);
}

TEST_F(GlobalSelectionBlocTest, ASceneWithMoreCodesThanTheSelectionHoldsStartsOnlyThoseItKeeps) {
    create();
    play();
    std::vector<std::string> codes;
    for (int n = 1; n <= 20; ++n) {
        codes.push_back(global(n)->aliasProductionCode());
    }
    codes.push_back(global(3)->aliasProductionCode());  // a repeated code counts once
    // The ambience intensity is the 0.4 after the codes; the 0.5 before them differs on purpose,
    // so a mix-up would fail the last check.
    scenes.add(Parameters(0, "relaxed", "neutral", 0.5, codes, 0.4, {0.3, 0.3, 0.4}, std::nullopt));
    settle();
    ASSERT_EQ(bloc->state()->selectedGlobals.size(), 16u);
    // Sixteen creations for twenty distinct codes show that the surplus is cut before playbacks
    // are made, not started and then stopped.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback").size(), 16u);
    for (int n = 17; n <= 20; ++n) {
        EXPECT_EQ(global(n)->playback(), nullptr) << n;
    }
    EXPECT_DOUBLE_EQ(bloc->state()->intensity, 0.4);
}

TEST_F(GlobalSelectionBlocTest, APlaybackLeavesThePlayingListWhenItStops) {
    create();
    play();
    bloc->add(GlobalSelectionGlobalSelected(global(1)));
    settle();
    const std::shared_ptr<VyxPagePlayback> playback = global(1)->playback();
    ASSERT_TRUE(playback);
    EXPECT_EQ(bloc->state()->playingPlaybacks.size(), 1u);

    // Unselected, it still fades out: it counts until it stops.
    bloc->add(GlobalSelectionGlobalUnselected(global(1)));
    settle();
    EXPECT_EQ(bloc->state()->playingPlaybacks.size(), 1u);
    EXPECT_EQ(global(1)->playbacks().size(), 1u);

    // Only this report from the engine ends the fade: the playback then leaves the state and the
    // ambience, and is destroyed once.
    reportStopped(playback, 1);
    EXPECT_TRUE(bloc->state()->playingPlaybacks.empty());
    EXPECT_TRUE(global(1)->playbacks().empty());
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_DestroyPlayback").size(), 1u);
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.back()->playingPlaybacks.empty());
}

TEST_F(GlobalSelectionBlocTest, SelectedAmbiencesShareOneBalancedLoudness) {
    create();
    play();
    bloc->add(GlobalSelectionGlobalsSelected({global(1), global(2)}));
    settle();
    // Two plain layers each at target 1: each list is 1/√2 per layer, the pair sums to
    // √2 each, so the group factor is 1/2.
    const double expected = 1.0 / (2.0 * std::sqrt(2.0));
    const auto layerCalls = fake.callsOf("VyxChannelStrip_SetLayerVolume");
    // Two ambiences with two layers each give four calls, each expected at about 0.354.
    ASSERT_EQ(layerCalls.size(), 4u);
    for (const std::string& call : layerCalls) {
        // The volume is the last argument but one. The last separator marks its end and the one
        // before marks its start, so "(7, 0.35, 0)" yields "0.35".
        const std::size_t end = call.rfind(", ");
        const std::size_t start = call.rfind(", ", end - 1) + 2;
        EXPECT_NEAR(std::stod(call.substr(start, end - start)), expected, 1e-6) << call;
    }
}

TEST_F(GlobalSelectionBlocTest, IntensityWhileStoppedOnlyChangesTheStateAndWhilePlayingIsSmoothed) {
    create();
    bloc->add(GlobalSelectionGlobalSelected(global(1)));
    bloc->add(GlobalSelectionGlobalIntensityChanged(0.2));
    settle();
    // While stopped, neither the selection nor the intensity reaches the engine; both are kept in
    // the state until play() is called.
    EXPECT_TRUE(fake.callsOf("VyxPlaybackStack_CreatePlayback").empty());
    EXPECT_DOUBLE_EQ(bloc->state()->intensity, 0.2);

    play();
    ASSERT_TRUE(global(1)->playback());
    // Starting the playback made calls of its own, so the record is emptied to count only those
    // caused by the new intensity.
    fake.calls.clear();
    bloc->add(GlobalSelectionGlobalIntensityChanged(0.6));
    settle();
    EXPECT_EQ(fake.callsOf("VyxParameter_SetValue").size(), 1u);
    // Smoothing runs on the test's clock, so layer volumes follow only when that clock is moved
    // on.
    time.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(fake.callsOf("VyxChannelStrip_SetLayerVolume").empty());

    bloc->add(GlobalSelectionPlaybackStateChanged(false));
    settle();
    EXPECT_FALSE(bloc->state()->isPlaying);
    EXPECT_EQ(bloc->state()->selectedGlobals.size(), 1u);
}

TEST_F(GlobalSelectionBlocTest, TheSnapshotsAmbiencesAreSelectedAtCreation) {
    RecoverSnapshot snapshot;
    // Empty and unknown codes are skipped without leaving a gap, so the two valid ones end up at
    // positions 0 and 1 in snapshot order.
    snapshot.globals = {global(2)->aliasProductionCode(), "", "UNKNOWN", global(5)->aliasProductionCode()};
    snapshot.globalAmbienceIntensity = 0.7;
    create(snapshot);
    ASSERT_EQ(bloc->state()->selectedGlobals.size(), 2u);
    EXPECT_EQ(bloc->state()->selectedGlobals[0], global(2));
    EXPECT_EQ(bloc->state()->selectedGlobals[1], global(5));
    EXPECT_DOUBLE_EQ(bloc->state()->intensity, 0.7);
    EXPECT_EQ(bloc->state()->toString(), "GlobalSelectionState, selectedGlobals:, ambience2, ambience5");
}

}  // namespace
}  // namespace lw::test
