/*
 * Checks what SoundboardListeners passes on when one of the soundboard's holders changes state. A
 * Rig owns the holders, and its fakes, its message recorder and the usage recorder write to one
 * log, so the order of events across holders is checked as well. In a table row the rig is
 * prepared, the listeners are attached, one action runs, and the whole log is compared. The tests
 * after the table look at effects outside the log, such as the recovery snapshot and the local
 * button, and at the item built for the media session.
 */
#include "screens/soundboard_listeners.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "selection_fakes.h"
#include "services/usage_tracker.h"
#include "soundboard/soundboard_cubits.h"
#include "soundboard_screen_fakes.h"
#include "soundboard_test_support.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Logs the asset name, "tavern", and not the configured "Tavern", so a log line shows which of the
// two names it came from. A null location gets a word of its own instead of being dereferenced.
std::string nameOf(const LocalPtr& local) { return local ? local->assetName() : "none"; }

const LocationSpec kListenersTavern{
    "LOC-T", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(2)}}};
const LocationSpec kListenersHarbour{
    "LOC-H", "aaaaaaaa-0000-4000-8000-00000000000c", "harbour", {{"relaxed", uuidOf(4)}}};

// Everything a row can touch: fake holders where a holder does work of its own, the real
// small cubits, a real recovery service over a preference in memory.
struct Rig {
    // The fakes and recorders below are built over this log, so it has to be declared before them;
    // members are destroyed in reverse order, and the log then also outlives them.
    Log log;
    SituationRepository situations;
    SlotLocals locals;
    LocalPtr tavern = std::make_shared<Local>(LocalConfig("LOC-T", 0, "Tavern"),
                                              LocalAlias::fromAlias(locationAlias(kListenersTavern)));
    LocalPtr harbour = std::make_shared<Local>(LocalConfig("LOC-H", 2, "Harbour"),
                                               LocalAlias::fromAlias(locationAlias(kListenersHarbour)));
    // Shared with the recovery service, so recorded() can read what the service has stored.
    std::shared_ptr<MemorySnapshotPreference> preference = std::make_shared<MemorySnapshotPreference>();
    std::shared_ptr<RecoverService> recover = std::make_shared<RecoverService>(preference);
    RecordingMessages messages{log};
    int exceptionRefreshes = 0;

    // localState runs while the rig is still being built and reads situations, so situations and
    // tavern must be declared above this line. The same holds for controlsState further down.
    // Starting on the tavern makes a later publish of the tavern a repeat and one of the harbour a
    // change.
    FakeHolder<LocalSelectionStatePtr> local{"Local", localState(LocalSelectionState::Kind::decisive, tavern), log};
    SituationCubit situation{situations.situation(SituationId::relaxed), situations, nullptr};
    FakeHolder<CombatStatePtr> combat{"Combat", std::make_shared<const CombatState>(CombatState::Kind::initial), log};
    FakeHolder<SelectionManagerStatePtr> selectionManager{"SelectionManager",
                                                          std::make_shared<const SelectionManagerInitialState>(), log};
    FakeHolder<EditModeState> editMode{"EditMode", EditModeState{}, log};
    FakeHolder<AudioServiceStatePtr> audioService{
        "AudioService", std::make_shared<const AudioServiceState>(AudioServiceState::Kind::uninitialized), log};
    FakeHolder<PlaybackControlsStatePtr> playbackControls{"PlaybackControls",
                                                          controlsState(PlaybackControlsState::Kind::initial), log};
    // Starts with a null state, as do the volume and preset holders, so the first state published
    // has no predecessor.
    FakeHolder<GlobalSelectionStatePtr> globalSelection{"Global", nullptr, log};
    FakeHolder<VolumeControlsStatePtr> volumeControls{"Volume", nullptr, log};
    FakeHolder<MusicInfoDisplayStatePtr> musicInfo{"MusicInfo", std::make_shared<const MusicInfoDisplayState>(), log};
    FakeHolder<PresetStatePtr> preset{"Preset", nullptr, log};
    MusicRepeatModeCubit repeatMode;
    FavoriteCubit favorite;
    MusicSelectionCubit musicSelection;
    LocalButtonCubit localButton{0, nullptr};
    IncludeOtherUniversesCubit includeOtherUniverses;
    // Declared last and therefore destroyed first, while the holders it was built over still
    // exist.
    std::unique_ptr<SoundboardListeners> listeners;

    Rig() {
        locals.all = {tavern, harbour};
        // Each records call names an event type to be logged and, where it matters, a function for
        // the detail. The holder's name, the label and the detail together give "PlaybackControls
        // <- LocalChanged(harbour)"; without a detail the brackets are left out, as in "Local <-
        // Played".
        playbackControls
            .records<PlaybackControlsLocalChanged>("LocalChanged", [](const auto& e) { return nameOf(e.local); })
            .records<PlaybackControlsSituationChanged>("SituationChanged",
                                                       [](const auto& e) { return e.situation->id(); })
            .records<PlaybackControlsWinningOrLosingSelected>("WinningOrLosingSelected",
                                                              [](const auto& e) { return e.code; })
            .records<PlaybackControlsWinningOrLosingUnSelected>("WinningOrLosingUnSelected",
                                                                [](const auto& e) { return e.code; })
            .records<PlaybackControlsPresetChanged>("PresetChanged")
            .records<PlaybackControlsSkipPreviousButtonPressed>("SkipPrevious")
            .records<PlaybackControlsSkipNextButtonPressed>("SkipNext")
            .records<PlaybackControlsAudioServiceStarted>("AudioServiceStarted")
            .records<PlaybackControlsAudioServiceStopped>("AudioServiceStopped")
            .records<PlaybackControlsRepeatModeChanged>("RepeatModeChanged",
                                                        [](const auto& e) { return toString(e.mode); })
            .records<PlaybackControlsFavoriteChanged>(
                "FavoriteChanged", [](const auto& e) { return std::string(e.favorite ? "true" : "false"); });
        local.records<LocalSelectionPlaybackStatePlayed>("Played")
            .records<LocalSelectionPlaybackStateStopped>("Stopped")
            .records<LocalSelectionSituationChanged>("SituationChanged",
                                                     [](const auto& e) { return e.situation->id(); });
        // The suffix appears only when the event carries music, so an expected MvpInfo line
        // without it also states that there was none.
        audioService.records<AudioServicePause>("Pause").records<AudioServiceMvpInfoUpdated>(
            "MvpInfo", [](const auto& e) { return e.id + ", " + e.album + (e.music ? ", music" : ""); });
        globalSelection.records<GlobalSelectionPlaybackStateChanged>(
            "PlaybackStateChanged", [](const auto& e) { return std::string(e.playing ? "true" : "false"); });
        volumeControls
            .records<VolumeControlsPlaybackStateChanged>(
                "PlaybackStateChanged", [](const auto& e) { return std::string(e.playing ? "true" : "false"); })
            .records<VolumeControlsGlobalsPlayingChanged>(
                "GlobalsPlayingChanged", [](const auto& e) { return std::string(e.playing ? "true" : "false"); });
        musicInfo.records<MusicInfoDisplayStopped>("Stopped").records<MusicInfoDisplayChanged>("Changed");
    }

    // Every state made here has the relaxed situation, intensity 0.5 and mood 1, whatever the
    // situation cubit holds. A row varies only the kind, the two locations and the playing flag.
    LocalSelectionStatePtr localState(LocalSelectionState::Kind kind, LocalPtr current, LocalPtr next = nullptr,
                                      bool playing = false) const {
        return std::make_shared<const LocalSelectionState>(kind, std::move(current), std::move(next), playing,
                                                           situations.situation(SituationId::relaxed), 0.5, 1);
    }
    // Situation, intensity, mood and repeat mode are fixed here as well, so two states made by
    // this function can differ only in kind and location.
    PlaybackControlsStatePtr controlsState(PlaybackControlsState::Kind kind, LocalPtr where = nullptr) const {
        return std::make_shared<const PlaybackControlsState>(kind, std::move(where),
                                                             situations.situation(SituationId::relaxed), 0.5, 1,
                                                             std::nullopt, MusicRepeatMode::playlist);
    }
    // The harbour is second in the list but has position 2, so an expected 2 can only be the
    // position and not the list index, which would be 1.
    Preset selectedPreset() const {
        PresetData::Fields fields;
        fields.id = UuidValue("a0000000-0000-1000-8000-000000000001");
        fields.locals = {LocalConfig("LOC-T", 0, "Tavern"), LocalConfig("LOC-H", 2, "Harbour")};
        fields.tags = {"universe=Fantasy"};
        return Preset(PresetData(std::move(fields)));
    }

    void attach() {
        // The snapshot names the position and situation the rig starts with, the tavern at 0 and
        // relaxed, so it agrees with the holders when the listeners attach.
        RecoverSnapshot snapshot;
        snapshot.location = 0;
        snapshot.situation = "relaxed";
        // The holders are given by position, so their order has to match the struct. The last
        // entry captures this, so the rig must stay in place for as long as the listeners exist.
        listeners = std::make_unique<SoundboardListeners>(
            SoundboardListenerHolders{
                local,          situation,      combat,           selectionManager,
                editMode,       audioService,   playbackControls, globalSelection,
                volumeControls, musicInfo,      preset,           repeatMode,
                favorite,       musicSelection, localButton,      includeOtherUniverses,
                locals,         recover,        messages,         [this] { ++exceptionRefreshes; }},
            selectedPreset(), snapshot);
    }

    void settle() {
        // Handling one round of events can queue more, so this goes on until a round has nothing
        // left to run.
        while (Dispatcher::instance().runPending() > 0) {
        }
    }

    // Empty until the recovery service has stored something. Otherwise the stored text is parsed
    // again, so tests compare what a later read would give.
    std::optional<RecoverSnapshot> recorded() const {
        if (!preference->stored) return std::nullopt;
        return RecoverSnapshot::fromJson(OrderedJson::parse(*preference->stored));
    }
};

// One row of the table. before may be null; act runs after the listeners are attached, and
// expected must match the complete log, order included.
struct ListenerCase {
    const char* name;
    // Brings the rig into the row's state before the listeners attach.
    std::function<void(Rig&)> before;
    std::function<void(Rig&)> act;
    Log expected;
};

class SoundboardListenersTest : public AppTest, public ::testing::WithParamInterface<ListenerCase> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The tracker is a single shared instance, and a test registers a recorder on it that is
        // tied to the log of a local rig. Resetting before and after each test keeps that recorder
        // from being used once the rig is gone.
        UsageTracker::resetInstance();
    }
    void TearDown() override {
        UsageTracker::resetInstance();
        AppTest::TearDown();
    }
};

// The usage line has the configured name with the code in brackets, while the media item's id
// joins code and situation with a colon. Both are fixed to the tavern and relaxed.
const std::string kTavernReport = "usage LocSitSelected Tavern (APC: LOC-T) - relaxed";
const std::string kTavernMvp = "AudioService <- MvpInfo(LOC-T:relaxed, Tavern - Relaxed)";

TEST_P(SoundboardListenersTest, EachStateGivesItsEvents) {
    const ListenerCase& c = GetParam();
    Rig rig;
    // The recorder writes to the rig's own log, which puts usage lines in sequence with the events
    // sent to the holders.
    UsageTracker::instance().registerApplication(std::make_shared<RecordingUsage>(rig.log));
    if (c.before) {
        // The preparation has to be fully handled before the listeners exist; otherwise its queued
        // events could reach them and be taken for the result of the action.
        c.before(rig);
        rig.settle();
    }
    // Drops whatever the preparation logged, so the next check sees only what attaching causes.
    rig.log.clear();
    rig.attach();
    rig.settle();
    // Attaching must cause nothing by itself. The test stops here if it does, since the lines
    // could not be told apart from those of the action.
    ASSERT_EQ(rig.log, Log{}) << "a listener fired at attach";
    c.act(rig);
    rig.settle();
    // The comparison covers the whole log, so an extra or misplaced event fails the row, and an
    // empty expectation means that nothing may be sent.
    EXPECT_EQ(rig.log, c.expected);
}

const PlaybackControlsState::Kind kInitial = PlaybackControlsState::Kind::initial;
const PlaybackControlsState::Kind kPlaying = PlaybackControlsState::Kind::playing;
const PlaybackControlsState::Kind kStopped = PlaybackControlsState::Kind::stopped;

// Publishes the same preset that attach hands to the listeners. The rows that expect the
// LocSitSelected usage line are the ones prepared with this.
void selectPreset(Rig& r) {
    r.preset.publish(std::make_shared<const PresetSelectedState>(
        r.selectedPreset().universe(), std::make_shared<const std::vector<Preset>>(), r.selectedPreset()));
}

std::shared_ptr<const AudioServiceState> audio(AudioServiceState::Kind kind) {
    return std::make_shared<const AudioServiceState>(kind);
}

// A null second entry means the row starts from the rig as built. Where an action publishes
// several states, they are queued together and settled once, and the expected lines show which of
// them had an effect.
INSTANTIATE_TEST_SUITE_P(
    Table, SoundboardListenersTest,
    ::testing::Values(
        ListenerCase{"decisiveLocationMovesMusicAndButton",
                     selectPreset,
                     [](Rig& r) { r.local.publish(r.localState(LocalSelectionState::Kind::decisive, r.harbour)); },
                     {kTavernReport, kTavernMvp, "PlaybackControls <- LocalChanged(harbour)"}},
        ListenerCase{
            "sameDecisiveLocationOnlyRecords",
            nullptr,
            [](Rig& r) { r.local.publish(r.localState(LocalSelectionState::Kind::decisive, r.tavern, nullptr, true)); },
            {}},
        ListenerCase{
            "longPressTellsTheCurrentLocationOnly",
            nullptr,
            [](Rig& r) { r.local.publish(r.localState(LocalSelectionState::Kind::indecisive, r.tavern, r.harbour)); },
            {"PlaybackControls <- LocalChanged(tavern)"}},
        ListenerCase{"emptyAfterDecisiveIsAChangeOfKind",
                     nullptr,
                     [](Rig& r) { r.local.publish(r.localState(LocalSelectionState::Kind::empty, nullptr)); },
                     {}},
        ListenerCase{"sameExceptionTextShowsOneSnackBar",
                     nullptr,
                     [](Rig& r) {
                         auto failed = r.localState(LocalSelectionState::Kind::decisive, r.tavern)
                                           ->withException(LocalPlaybackException("no page", nullptr));
                         r.local.publish(failed);
                         // Same exception text with another playing state: the listener goes by
                         // the text, so no second snack bar is expected.
                         r.local.publish(failed->withPlayingState(true));
                     },
                     {"snack bar no page"}},
        ListenerCase{"situationGoesToMusicAndLocations",
                     selectPreset,
                     [](Rig& r) { r.situation.select(r.situations.situation(SituationId::combat)); },
                     {"PlaybackControls <- SituationChanged(combat)", "Local <- SituationChanged(combat)",
                      kTavernReport, kTavernMvp}},
        ListenerCase{"combatPlayingAndStop",
                     nullptr,
                     [](Rig& r) {
                         r.combat.publish(std::make_shared<const CombatState>(CombatState::Kind::playing, "WIN"));
                         r.combat.publish(std::make_shared<const CombatState>(CombatState::Kind::stop, "WIN"));
                         // Going from stop to playable sends nothing; the four expected lines come
                         // in pairs from the two states before it.
                         r.combat.publish(std::make_shared<const CombatState>(CombatState::Kind::playable));
                     },
                     {"usage WinLooseButtonPressed musicAliasProductionCode : WIN",
                      "PlaybackControls <- WinningOrLosingSelected(WIN)",
                      "usage WinLooseButtonPressed musicAliasProductionCode : WIN",
                      "PlaybackControls <- WinningOrLosingUnSelected(WIN)"}},
        ListenerCase{"newSelectionReachesTheBody",
                     [](Rig& r) { r.includeOtherUniverses.set(true); },
                     [](Rig& r) {
                         // The switch set in the preparation does not write to the log, so only
                         // PresetChanged appears here; a separate test below checks that the
                         // switch goes off.
                         r.selectionManager.publish(std::make_shared<const SelectionManagerSelectedState>(
                             r.selectedPreset().universe(), r.selectedPreset(), RecoverSnapshot{}));
                     },
                     {"PlaybackControls <- PresetChanged"}},
        ListenerCase{"editModeErrorOnceAndPause",
                     nullptr,
                     [](Rig& r) {
                         r.editMode.publish(EditModeState{false, "locked", std::nullopt, std::nullopt});
                         // The error text is repeated and only the first field changes, so the
                         // pause is the one new line and the error is not shown again.
                         r.editMode.publish(EditModeState{true, "locked", std::nullopt, std::nullopt});
                     },
                     {"Edit mode error locked", "AudioService <- Pause"}},
        ListenerCase{"mediaSessionDrivesTheMusic",
                     nullptr,
                     [](Rig& r) {
                         auto failed = std::make_shared<AudioServiceState>(AudioServiceState::Kind::error);
                         // setError changes the object, so this state is built as non-const here
                         // and not through audio(), which returns a const one.
                         failed->setError(Error("bus gone"), StackTrace{});
                         r.audioService.publish(failed);
                         r.audioService.publish(audio(AudioServiceState::Kind::previous));
                         r.audioService.publish(audio(AudioServiceState::Kind::next));
                         r.audioService.publish(audio(AudioServiceState::Kind::playing));
                         // Paused is the one state of the six that is expected to give no line.
                         // The service counts as stopped only with the uninitialized state that
                         // follows.
                         r.audioService.publish(audio(AudioServiceState::Kind::paused));
                         r.audioService.publish(audio(AudioServiceState::Kind::uninitialized));
                     },
                     {"snack bar bus gone", "usage PreviousMusicButton", "PlaybackControls <- SkipPrevious",
                      "usage NextMusicButton", "PlaybackControls <- SkipNext", "usage AudioServiceStarted",
                      "PlaybackControls <- AudioServiceStarted", "usage AudioServiceStopped",
                      "PlaybackControls <- AudioServiceStopped"}},
        ListenerCase{"initialToStoppedIsAChangeOfKind",
                     nullptr,
                     [](Rig& r) { r.playbackControls.publish(r.controlsState(kStopped)); },
                     {"Local <- Stopped", "Global <- PlaybackStateChanged(false)",
                      "Volume <- PlaybackStateChanged(false)", "MusicInfo <- Stopped"}},
        ListenerCase{
            "playingThenBackToInitialKeepsTheInfo",
            nullptr,
            [](Rig& r) {
                r.playbackControls.publish(r.controlsState(kPlaying));
                // Still playing, only at another location: the kind is the same, so Played is not
                // sent a second time.
                r.playbackControls.publish(r.controlsState(kPlaying, r.harbour));
                // Returning to initial stops locations, ambiences and volumes just as stopped
                // does, but sends no Stopped to the music info, unlike the row above.
                r.playbackControls.publish(r.controlsState(kInitial));
            },
            {"Local <- Played", "Global <- PlaybackStateChanged(true)", "Volume <- PlaybackStateChanged(true)",
             "Local <- Stopped", "Global <- PlaybackStateChanged(false)", "Volume <- PlaybackStateChanged(false)"}},
        ListenerCase{"ambiencesPlayingReachTheVolumes",
                     nullptr,
                     [](Rig& r) {
                         // The two states differ only in their list of playbacks. One entry counts
                         // as playing even though it is null, so the decision rests on the list
                         // being non-empty, and the empty list in the second state gives false.
                         r.globalSelection.publish(std::make_shared<const GlobalSelectionState>(
                             std::deque<GlobalPtr>{}, true, 1.0,
                             std::vector<std::shared_ptr<VyxPagePlayback>>{nullptr}));
                         r.globalSelection.publish(std::make_shared<const GlobalSelectionState>(
                             std::deque<GlobalPtr>{}, true, 1.0, std::vector<std::shared_ptr<VyxPagePlayback>>{}));
                     },
                     {"Volume <- GlobalsPlayingChanged(true)", "Volume <- GlobalsPlayingChanged(false)"}},
        ListenerCase{
            "repeatMode",
            nullptr,
            [](Rig& r) { r.repeatMode.toggle(); },
            {"usage RepeatModeChanged single", "PlaybackControls <- RepeatModeChanged(MusicRepeatMode.single)"}},
        ListenerCase{"favourite",
                     nullptr,
                     [](Rig& r) { r.favorite.toggle(); },
                     {"usage FavoriteButton true", "PlaybackControls <- FavoriteChanged(true)"}},
        ListenerCase{"musicSelectionWithoutMusicForTheSituation",
                     [](Rig& r) { r.favorite.toggle(); },
                     [](Rig& r) { r.musicSelection.setMusicSelection(MusicSelection::empty()); },
                     {"MusicInfo <- Stopped",
                      "AudioService <- MvpInfo(aaaaaaaa-0000-4000-8000-00000000000a:relaxed, "
                      "tavern - Relaxed)",
                      "usage FavoriteButton false", "PlaybackControls <- FavoriteChanged(false)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, SoundboardListenersRecordLocationAndSituationInTheSnapshot) {
    // This test uses AppTest directly, without the fixture that resets the tracker, so it does so
    // itself at both ends.
    UsageTracker::resetInstance();
    Rig rig;
    rig.attach();
    rig.local.publish(rig.localState(LocalSelectionState::Kind::decisive, rig.harbour));
    rig.settle();
    // The lines below dereference the optional, so the test must end here if nothing was stored.
    ASSERT_TRUE(rig.recorded());
    EXPECT_EQ(rig.recorded()->location, 2);
    // The button follows the location's position, the same 2 that went into the snapshot.
    EXPECT_EQ(rig.localButton.state(), 2);

    rig.situation.select(rig.situations.situation(SituationId::mystical));
    rig.settle();
    EXPECT_EQ(rig.recorded()->situation, "mystical");
    // A change of situation updates the stored snapshot and leaves the location recorded earlier
    // as it was.
    EXPECT_EQ(rig.recorded()->location, 2);
    UsageTracker::resetInstance();
}

TEST_F(AppTest, SoundboardListenersNewSelectionSwitchesOtherUniversesOffAndFavouriteRefreshesErrors) {
    UsageTracker::resetInstance();
    Rig rig;
    // Switched on before attaching, so that the final false can only come from handling the new
    // selection.
    rig.includeOtherUniverses.set(true);
    rig.attach();
    rig.selectionManager.publish(std::make_shared<const SelectionManagerSelectedState>(
        rig.selectedPreset().universe(), rig.selectedPreset(), RecoverSnapshot{}));
    rig.favorite.toggle();
    rig.settle();
    EXPECT_FALSE(rig.includeOtherUniverses.state());
    // Both changes are settled together, and exactly one refresh is expected from them.
    EXPECT_EQ(rig.exceptionRefreshes, 1);
    UsageTracker::resetInstance();
}

TEST(SoundboardMvpInfoTest, NowPlayingItemTable) {
    struct Row {
        std::optional<std::string> name, code;
        std::string id, album;
    };
    // The id and album use the location only if it has both a name and a non-empty code. With
    // "Tavern" and "LOC-T" the id is "LOC-T:combat" and the album "Tavern - Action"; if either is
    // missing, the id starts with 0 and the album is the situation's label alone.
    const std::vector<Row> rows = {
        {"Tavern", "LOC-T", "LOC-T:combat", "Tavern - Action"},
        {"Tavern", "", "0:combat", "Action"},
        {std::nullopt, "LOC-T", "0:combat", "Action"},
        {"Tavern", std::nullopt, "0:combat", "Action"},
    };
    for (const Row& row : rows) {
        // The label and the id of the situation are separate arguments: "Action" goes into the
        // album and "combat" into the item's id.
        const AudioServiceMvpInfoUpdated item = mvpInfoFor(row.name, row.code, "Action", "combat");
        EXPECT_EQ(item.id, row.id);
        EXPECT_EQ(item.album, row.album);
        EXPECT_EQ(item.music, nullptr);
    }
}

}  // namespace
}  // namespace lw::test
