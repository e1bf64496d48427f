/*
 * Drives the soundboard's playback bloc through its events and compares the engine calls it
 * causes, recorded as text, with expected lists. The fixture wires the playlist, command pipeline
 * and music service to test doubles for the aliases, maps, smoother and engine. An event is
 * settled first, a 50 ms tick then runs the waiting music command, and the test itself answers for
 * the engine by posting loaded pages and stopped titles. Taking the calls empties the recording,
 * so a comparison covers what happened since the previous one. CombatBloc is tested at the end by
 * itself, without this wiring.
 */
#include "soundboard/playback_controls_bloc.h"

#include <gtest/gtest.h>

#include "model/configuration_asset.h"
#include "music_test_support.h"
#include "soundboard/load_asset_strategy.h"

namespace lw::test {
namespace {

const LocationSpec kPlaybackControlsBlocTavern{
    "LOC-T", "aaaaaaaa-0000-4000-8000-00000000000a", "tavern", {{"relaxed", uuidOf(1)}}};

// M1 to M3 form the relaxed playlist and M4 the combat one in SetUp; the last two titles are in no
// playlist and are reached by their code when winning or losing is selected. The page uuids
// differ, so the page in a recorded call identifies one title.
const std::vector<MusicSpec> kMusics = {
    {"M1", "11111111-0000-4000-8000-000000000001", "calm.ogg", uuidOf(21)},
    {"M2", "11111111-0000-4000-8000-000000000002", "brook.ogg", uuidOf(22)},
    {"M3", "11111111-0000-4000-8000-000000000003", "hearth.ogg", uuidOf(23)},
    {"M4", "11111111-0000-4000-8000-000000000004", "drums.ogg", uuidOf(24)},
    {"OTQU06-A1", "11111111-0000-4000-8000-000000000005", "victory.ogg", uuidOf(25)},
    {"DPFP07-A1", "11111111-0000-4000-8000-000000000006", "defeat.ogg", uuidOf(26)},
};

// The code must be one listed in kMusics, because the search result is dereferenced directly. The
// reference points into that constant table, so callers may keep it.
const MusicSpec& musicSpec(const std::string& code) {
    return *std::find_if(kMusics.begin(), kMusics.end(), [&](const MusicSpec& m) { return m.code == code; });
}

// The soundboard's music holders against the recording engine, in virtual time.
class PlaybackControlsTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        localsStack = makeStack(PlaybackStackNames::locals);
        musicStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::music, false);
        // The position of a name decides the handle its parameter has in the expected calls:
        // 0x9000 plus the index. Intensity at index 3 is 0x9003, printed as 36867, so reordering
        // this list breaks the literal numbers in the tests.
        fake.parameterNames = {"situation", "win_lose", "mood", "intensity", "ga_intensity"};
        for (const MusicSpec& spec : kMusics) {
            store->aliases.insert_or_assign(spec.code, musicSpecAlias(spec));
        }
        store->aliases.insert_or_assign(kPlaybackControlsBlocTavern.code, locationAlias(kPlaybackControlsBlocTavern));
        maps->add(kPlaybackControlsBlocTavern.code, "relaxed", {"M1", "M2", "M3"});
        maps->add(kPlaybackControlsBlocTavern.code, "combat", {"M4"});
        tavern = std::make_shared<Local>(LocalConfig(kPlaybackControlsBlocTavern.code, 0),
                                         LocalAlias::fromAlias(locationAlias(kPlaybackControlsBlocTavern)));
        // The history is reached through a static call and belongs to no fixture object, so it
        // would carry titles from one test into the next. It is cleared both here and in TearDown.
        MusicPlaylistService::resetMusicHistory();
    }
    void TearDown() override {
        // The bloc goes first, because it was handed the service, playlist and playbacks that are
        // dropped or torn down after it. It is null when a test ended before makeBloc.
        if (bloc) {
            bloc->close();
            bloc.reset();
        }
        // The titles own the watches for their stops; they must go before the last settle
        // so that the watches' ends run.
        service.reset();
        playbacks.reset();
        selection.reset();
        repository.reset();
        tavern.reset();
        MusicPlaylistService::resetMusicHistory();
        BridgeTest::TearDown();
    }

    // Runs inside the test rather than in SetUp, so that a test can first add playbacks or maps
    // and choose configuration, situation and repeat mode. The pipeline takes its limit of titles
    // from the configuration, or 2 when none is given there. The service and the playbacks list
    // share one `repository`, so a stop finds the titles that the service started.
    void makeBloc(AppPlaybackConfig config = AppPlaybackConfig::defaults(),
                  SituationId situation = SituationId::relaxed, MusicRepeatMode mode = MusicRepeatMode::playlist) {
        factory = std::make_shared<MusicPlaybackFactory>(musicStack);
        service = std::make_shared<MusicPlaybackService>(
            std::make_shared<MusicPlaybackCommandPipeline>(static_cast<int>(config.maxAmount().music.value_or(2))),
            selection, repository, smoother, factory);
        playbacks->music = repository;
        PlaybackControlsDependencies d;
        d.aliases = aliases;
        d.playbacks = playbacks;
        d.playlist = playlist;
        d.music = service;
        d.config = config;
        d.scenes = &scenes;
        auto initial = std::make_shared<const PlaybackControlsState>(
            PlaybackControlsState::Kind::initial, tavern, situations.situation(situation), 0.5, 1, std::nullopt, mode);
        bloc = std::make_unique<PlaybackControlsBloc>(initial, std::move(d));
        settle();
        // Discards the calls recorded so far, both those of the construction and those of
        // playbacks a test created beforehand, so the first comparison starts from an empty
        // recording.
        take();
    }

    // Settling lets the event's handler finish before the test looks at the state. It does not run
    // the music command, which waits for the next tick.
    template <class E>
    void send(E event) {
        bloc->add(std::move(event));
        settle();
    }
    void tick() { time.advance(std::chrono::milliseconds(50)); }

    std::string ms() const { return std::to_string(musicStack->handle()); }
    static std::string h(std::uintptr_t handle) { return std::to_string(handle); }

    // Drops the handle lookups and releases, which say nothing about what is heard, and keeps the
    // order of the remaining calls. The recording is emptied as well, so a second take in a row
    // gives an empty list.
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        for (const std::string& call : fake.calls) {
            if (call.rfind("VyxPlaybackStack_GetParametersHandle", 0) != 0 &&
                call.rfind("VyxPlaybackStack_GetChannelStripHandle", 0) != 0 &&
                call.rfind("VyxBridge_Release", 0) != 0) {
                taken.push_back(call);
            }
        }
        fake.calls.clear();
        return taken;
    }

    // One tick runs the waiting music command; the engine reports the title's page loaded
    // when the command asks for it. Gives the calls of the run and the new playback.
    std::vector<std::string> runCommand(const std::string& code, std::uintptr_t* handle = nullptr) {
        // Read before the tick, because the run uses this number up for the playback it creates.
        // It is a prediction, and holds for a run that creates the title's playback first.
        const std::uintptr_t next = fake.nextPlayback;
        const std::size_t loadsBefore = fake.pageLoads.size();
        tick();
        // A longer list means that the command asked for a page and now waits for it. Posting the
        // page lets the run go on to create and select the playback; a title whose page is loaded
        // already skips this branch.
        if (fake.pageLoads.size() > loadsBefore) {
            EXPECT_EQ(fake.pageLoads.back().front().second, musicSpec(code).page);
            fake.postPages(registryOf(musicStack), {{musicSpec(code).page, true, true, ""}});
            settle();
        }
        if (handle != nullptr) {
            *handle = next;
        }
        return take();
    }

    // The calls that start a title: its playback, the four parameters and the adaptive
    // selection; `load` when its page was not loaded yet.
    std::vector<std::string> startCalls(const std::string& code, std::uintptr_t handle, double situation, bool fast,
                                        bool load = true, double winLose = 0.5, double mood = 0.5,
                                        double intensity = 0.5) const {
        // The lists are compared whole, so the order counts: the page load, the new playback, its
        // parameters, the four values, and the selection last, when the values are already set.
        std::vector<std::string> calls;
        if (load) {
            calls.push_back("VyxPlaybackStack_LoadPages");
        }
        // std::to_string prints a double with six decimals and the handle in decimal, so value(0,
        // 0.125) gives "VyxParameter_SetValue(36864, 0.125000)".
        auto value = [](int index, double v) {
            return "VyxParameter_SetValue(" + std::to_string(0x9000 + index) + ", " + std::to_string(v) + ")";
        };
        std::vector<std::string> rest = {
            "VyxPlaybackStack_CreatePlayback(" + ms() + ", " + musicSpec(code).page.toString() + ", true)",
            "VyxParameters_GetParameters(" + h(musicStack->handle() + 0x30) + ", " + h(handle) + ")",
            value(0, situation),
            value(1, winLose),
            value(2, mood),
            value(3, intensity),
            "VyxPlaybackStack_SelectPageAdaptive(" + ms() + ", " + h(handle) + ", " + (fast ? "true" : "false") + ")"};
        calls.insert(calls.end(), rest.begin(), rest.end());
        return calls;
    }

    // The page-load call carries a pointer: compared by name only.
    static std::vector<std::string> normalised(std::vector<std::string> calls) {
        for (std::string& call : calls) {
            if (call.rfind("VyxPlaybackStack_LoadPages(", 0) == 0) {
                call = "VyxPlaybackStack_LoadPages";
            }
        }
        return calls;
    }

    // Answers an unselect as the engine would: the title no longer plays. The pipeline waits for
    // this report before it destroys the playback and continues, so without it a test sees the
    // unselect call and nothing after it.
    void reportStopped(const std::string& code, std::uintptr_t handle) {
        fake.postState(registryOf(musicStack), musicSpec(code).page, handle, false, 0);
        settle();
    }

    VyxPlaybackStackPtr localsStack;
    VyxPlaybackStackPtr musicStack;
    // The initialisers below use earlier members, so the order of declaration matters: `aliases`
    // and `repository` take `store`, and `playlist` takes `aliases` and `maps`.
    std::shared_ptr<MusicTestAliasStore> store = std::make_shared<MusicTestAliasStore>();
    std::shared_ptr<AliasRepository> aliases = std::make_shared<AliasRepository>(store);
    std::shared_ptr<MusicTestMapRepository> maps = std::make_shared<MusicTestMapRepository>();
    std::shared_ptr<MusicAssetMetadataRepository> repository = std::make_shared<MusicAssetMetadataRepository>(store);
    std::shared_ptr<MusicPlaylistService> playlist = std::make_shared<MusicPlaylistService>(aliases, maps);
    std::shared_ptr<MusicSelectionCubit> selection = std::make_shared<MusicSelectionCubit>();
    std::shared_ptr<MusicTestSmoother> smoother = std::make_shared<MusicTestSmoother>();
    std::shared_ptr<MusicTestSoundboardPlaybacks> playbacks = std::make_shared<MusicTestSoundboardPlaybacks>();
    // These two stay empty until makeBloc, since the pipeline's limit depends on the configuration
    // passed there.
    std::shared_ptr<MusicPlaybackFactory> factory;
    std::shared_ptr<MusicPlaybackService> service;
    SituationRepository situations;
    Stream<SceneStatePtr> scenes;
    LocalPtr tavern;
    std::unique_ptr<PlaybackControlsBloc> bloc;
};

TEST_F(PlaybackControlsTest, ScriptedRoadPlaySkipCombatAndPause) {
    // A location playback of the soundboard, so that the stop shows every stack.
    LocalsPlaybackFactory locals(localsStack);
    // This playback takes the handle 0x7000. The one listed in `others` is a second playback of
    // the same page, so the stop is checked against localHandle and not against this number.
    ASSERT_EQ(locals.createPlayback(uuidOf(1))->handle(), 0x7000u);
    playbacks->others.push_back(VyxPage::withUuid(uuidOf(1), localsStack)->createPlayback());
    const std::uintptr_t localHandle = playbacks->others.back()->handle();
    makeBloc();

    // Play: the playlist of the tavern at relaxed is built and its first title selected
    // on the next tick, adaptively and not fast.
    send(PlaybackControlsAudioServiceStarted());
    EXPECT_TRUE(bloc->state()->isPlaying());
    EXPECT_EQ(playlist->currentPlaylistItems(), (std::vector<std::string>{"M1", "M2", "M3"}));
    EXPECT_TRUE(take().empty()) << "nothing reaches the engine before the tick";
    std::uintptr_t m1 = 0;
    std::vector<std::string> m1Calls = normalised(runCommand("M1", &m1));
    // The situation parameter is 0.125 for relaxed and 0.875 for combat further down; the other
    // three values stay at their default of 0.5.
    EXPECT_EQ(m1Calls, startCalls("M1", m1, 0.125, false));
    ASSERT_EQ(fake.pageLoads.size(), 1u);
    EXPECT_EQ(fake.pageLoads[0][0].first, "11111111-0000-4000-8000-000000000001/calm.vyxmodel");
    EXPECT_EQ(fake.selects.back().count, 2);
    EXPECT_EQ(
        selection->state()->musicForSituation(*situations.situation(SituationId::relaxed))->alias().model().name(),
        "Title M1");
    EXPECT_EQ(bloc->playbackForMusicByLocal(tavern)->handle(), m1);

    // Skip: the next title of the playlist.
    send(PlaybackControlsSkipNextButtonPressed());
    std::uintptr_t m2 = 0;
    std::vector<std::string> m2Calls = normalised(runCommand("M2", &m2));
    EXPECT_EQ(m2Calls, startCalls("M2", m2, 0.125, false));

    // Combat: the combat playlist plays; the win music comes fast, then the lose music.
    send(PlaybackControlsSituationChanged(situations.situation(SituationId::combat)));
    std::uintptr_t m4 = 0;
    std::vector<std::string> m4Calls = normalised(runCommand("M4", &m4));
    EXPECT_EQ(m4Calls, startCalls("M4", m4, 0.875, false));

    send(PlaybackControlsWinningOrLosingSelected("OTQU06-A1"));
    EXPECT_EQ(bloc->state()->combat, "OTQU06-A1");
    // Three titles ran, one more than the maximum: the oldest is taken away at once before
    // the win music runs, and the run goes on once the engine reports it stopped.
    tick();
    EXPECT_EQ(take(),
              (std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + ms() + ", " + h(m1) + ", 0)"}));
    // Read after the removal and before the stop report, because the win title's playback is
    // created only once M1 is gone and its own page has loaded.
    std::uintptr_t win = fake.nextPlayback;
    reportStopped("M1", m1);
    EXPECT_EQ(normalised(take()),
              (std::vector<std::string>{"VyxPlaybackStack_DestroyPlayback(" + ms() + ", " + h(m1) + ")",
                                        "VyxPlaybackStack_LoadPages"}));
    fake.postPages(registryOf(musicStack), {{musicSpec("OTQU06-A1").page, true, true, ""}});
    settle();
    // `load` is false because the LoadPages call was already taken with M1's destruction above;
    // `fast` is true for the win and lose music.
    EXPECT_EQ(normalised(take()), startCalls("OTQU06-A1", win, 0.875, true, false));

    send(PlaybackControlsWinningOrLosingSelected("DPFP07-A1"));
    tick();
    // M2, M4 and the win title are left, again one over the limit of two, so M2 as the oldest has
    // to go.
    EXPECT_EQ(take(),
              (std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" + ms() + ", " + h(m2) + ", 0)"}));
    std::uintptr_t lose = fake.nextPlayback;
    reportStopped("M2", m2);
    take();
    fake.postPages(registryOf(musicStack), {{musicSpec("DPFP07-A1").page, true, true, ""}});
    settle();
    EXPECT_EQ(normalised(take()), startCalls("DPFP07-A1", lose, 0.875, true, false));

    // Tapping lose again drops the combat music: the combat playlist's title comes back
    // (its page is loaded already).
    send(PlaybackControlsWinningOrLosingUnSelected("DPFP07-A1"));
    EXPECT_EQ(bloc->state()->combat, std::nullopt);
    tick();
    // M4 is now the oldest of M4, win and lose, so it is removed although it is also the title to
    // play next. It comes back as a new playback with this handle, not with m4.
    const std::uintptr_t again = fake.nextPlayback;
    reportStopped("M4", m4);
    tick();
    std::vector<std::string> calls = take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "VyxPlaybackStack_UnSelectPageInstant(" + ms() + ", " + h(m4) + ", 0)");
    std::vector<std::string> rest(calls.begin() + 2, calls.end());  // after the destruction of M4
    EXPECT_EQ(rest, startCalls("M4", again, 0.875, false, false));

    // Pause: every playback of every stack fades out over 1000 ms, the pipeline stops.
    send(PlaybackControlsAudioServiceStopped());
    EXPECT_EQ(bloc->state()->kind, PlaybackControlsState::Kind::stopped);
    std::vector<std::string> expected = {"VyxPlaybackStack_UnSelectPageInstant(" +
                                         std::to_string(localsStack->handle()) + ", " + h(localHandle) + ", 1000)"};
    // The stacks are expected in this order, locals before music, and the music titles in the
    // repository's own order.
    for (const auto& playback : repository->allMusicPlaybacks()) {
        expected.push_back("VyxPlaybackStack_UnSelectPageInstant(" + ms() + ", " + h(playback->handle()) + ", 1000)");
    }
    std::vector<std::string> stopCalls = take();
    // Clearing the pipeline also takes the commands' own titles away at once (0 ms).
    std::erase_if(stopCalls, [](const std::string& c) { return c.find(", 0)") != std::string::npos; });
    // The filter looks for ", 0)" with comma and space, so a fade ending in ", 1000)" does not
    // match and remains in the list.
    EXPECT_EQ(stopCalls, expected);
    // After a pause nothing may start a title by itself: the command timer and the auto-next timer
    // are both off, and the history is empty.
    EXPECT_FALSE(service->pipeline().isTimerActive());
    EXPECT_TRUE(musicHistory().empty());
    EXPECT_FALSE(bloc->isAutoNextArmed());
}

// Keeps the default settings except for the shuffle periods, which start from a fresh object. A
// situation left out has no period: {"combat", 300} gives relaxed none, which a later test uses.
AppPlaybackConfig withShuffle(std::vector<std::pair<std::string, std::int64_t>> durations) {
    const AppPlaybackConfig d = AppPlaybackConfig::defaults();
    AppPlaybackShuffleConfig shuffle;
    for (const auto& [situation, seconds] : durations) {
        shuffle.durations.set(situation, seconds);
    }
    return AppPlaybackConfig(d.decisiveTransitions(), d.indecisiveTransitions(), shuffle, d.smoothing(),
                             d.stackVolume(), d.maxAmount());
}

// `seconds` is the period expected for `situation` under `config`, written out by hand so that a
// changed default shows up as a failure.
struct AutoNextCase {
    const char* name;
    SituationId situation;
    AppPlaybackConfig config;
    std::int64_t seconds;
};

class AutoNextTest : public PlaybackControlsTest, public ::testing::WithParamInterface<AutoNextCase> {};

TEST_P(AutoNextTest, AdvancesThePlaylistAfterTheSituationsPeriod) {
    const AutoNextCase& c = GetParam();
    // With these additions mystical and combat have two titles each, so the advance leads to a
    // different title. The combat list becomes M4, M2.
    maps->add(kPlaybackControlsBlocTavern.code, "mystical", {"M3", "M1"});
    maps->add(kPlaybackControlsBlocTavern.code, "combat", {"M2"});
    makeBloc(c.config, c.situation);
    send(PlaybackControlsAudioServiceStarted());
    // The period counts from the start event, not from the moment the title is selected, so the
    // time is noted before runCommand spends a tick.
    const SteadyTime armed = time.now();
    const std::string first = *playlist->current();
    runCommand(first);
    const std::size_t loads = fake.pageLoads.size();

    // Stops one millisecond short of the period, whatever time has passed since. If only the
    // tick's 50 ms have gone by, a period of 900 s leaves 899,949 ms to advance.
    time.advance(std::chrono::duration_cast<Microseconds>(armed + std::chrono::seconds(c.seconds) -
                                                          std::chrono::milliseconds(1) - time.now()));
    EXPECT_EQ(fake.pageLoads.size(), loads) << "no advance before the period";
    // The last millisecond fires the auto-next timer, which only queues the next title; the tick
    // after it runs the command and loads the page.
    time.advance(std::chrono::milliseconds(1));
    tick();
    ASSERT_EQ(fake.pageLoads.size(), loads + 1);
    const std::vector<std::string>& items = playlist->currentPlaylistItems();
    const std::string second = items.size() > 1 ? items[1] : items[0];
    EXPECT_EQ(fake.pageLoads.back().front().second, musicSpec(second).page);
}

// Three cases pin the default periods. The fourth sets relaxed to 120 s and so shows that the
// configuration wins over the default of 900 s.
INSTANTIATE_TEST_SUITE_P(
    Periods, AutoNextTest,
    ::testing::Values(AutoNextCase{"RelaxedByDefault", SituationId::relaxed, AppPlaybackConfig::defaults(), 900},
                      AutoNextCase{"MysticalByDefault", SituationId::mystical, AppPlaybackConfig::defaults(), 600},
                      AutoNextCase{"CombatByDefault", SituationId::combat, AppPlaybackConfig::defaults(), 300},
                      AutoNextCase{"RelaxedFromTheConfiguration", SituationId::relaxed,
                                   withShuffle({{"relaxed", 120}, {"mystical", 60}, {"combat", 30}}), 120}),
    [](const ::testing::TestParamInfo<AutoNextCase>& info) { return std::string(info.param.name); });

TEST_F(PlaybackControlsTest, SingleModeNeverAdvancesAndSwitchingToPlaylistRearmsInCombat) {
    makeBloc(AppPlaybackConfig::defaults(), SituationId::combat, MusicRepeatMode::single);
    // Added after the bloc was built, yet still found, because the playlist is put together when
    // play starts.
    maps->add(kPlaybackControlsBlocTavern.code, "combat", {"M2"});
    send(PlaybackControlsAudioServiceStarted());
    runCommand("M4");
    EXPECT_FALSE(bloc->isAutoNextArmed());
    const std::size_t loads = fake.pageLoads.size();
    // Far beyond the 300 s of combat, so an armed timer would have loaded a second page by now.
    time.advance(std::chrono::seconds(1000));
    EXPECT_EQ(fake.pageLoads.size(), loads);

    send(PlaybackControlsRepeatModeChanged(MusicRepeatMode::playlist));
    EXPECT_TRUE(bloc->isAutoNextArmed());
    // The full period runs again from the switch to playlist mode; the 1000 s spent in single mode
    // do not count towards it.
    time.advance(std::chrono::seconds(300));
    tick();
    ASSERT_EQ(fake.pageLoads.size(), loads + 1);
    EXPECT_EQ(fake.pageLoads.back().front().second, musicSpec("M2").page);
}

TEST_F(PlaybackControlsTest, ASituationWithoutPeriodEndsTheHandlerThatArmsTheTimer) {
    makeBloc(withShuffle({{"combat", 300}}));
    send(PlaybackControlsAudioServiceStarted());
    EXPECT_TRUE(bloc->state()->isPlaying()) << "the state is emitted before the timer is armed";
    EXPECT_FALSE(bloc->isAutoNextArmed());
    // The missing period surfaces as one uncaught error naming the situation. The playing state
    // was emitted before that, so it stands while auto-next stays unarmed.
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_NE(Error(uncaught[0]).text().find("relaxed"), std::string::npos);
}

TEST_F(PlaybackControlsTest, StopWhileNeverPlayingStillFadesOutEveryListedPlayback) {
    playbacks->others.push_back(VyxPage::withUuid(uuidOf(1), localsStack)->createPlayback());
    makeBloc();
    take();
    // No start event came before, so the repository holds no music title and the local playback is
    // the only one to fade.
    send(PlaybackControlsAudioServiceStopped());
    EXPECT_EQ(bloc->state()->kind, PlaybackControlsState::Kind::stopped);
    EXPECT_EQ(take(), (std::vector<std::string>{"VyxPlaybackStack_UnSelectPageInstant(" +
                                                std::to_string(localsStack->handle()) + ", " +
                                                h(playbacks->others[0]->handle()) + ", 1000)"}));
}

TEST_F(PlaybackControlsTest, IntensityWhilePlayingSmoothsAndSetsTheParameter) {
    makeBloc();
    send(PlaybackControlsAudioServiceStarted());
    std::uintptr_t m1 = 0;
    runCommand("M1", &m1);
    send(PlaybackControlsIntensityChanged(0.8));
    EXPECT_DOUBLE_EQ(bloc->state()->intensity, 0.8);
    ASSERT_EQ(smoother->resets.size(), 1u);
    EXPECT_EQ(smoother->resets[0].playback->handle(), m1);
    EXPECT_TRUE(smoother->resets[0].start.has_value()) << "a new smoothee starts from the old levels";
    EXPECT_EQ(smoother->schedules, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2000, 50}}));
    // One call is expected: 36867 is 0x9003, the intensity parameter. The other parameters are not
    // sent again.
    EXPECT_EQ(take(), (std::vector<std::string>{"VyxParameter_SetValue(36867, 0.800000)"}));

    send(PlaybackControlsMoodChanged(-1));
    // 36865 and 36866 are win_lose and mood. Mood -1 sends win_lose to 0 and mood to 0.5, and the
    // repeated last call is part of the expected list.
    EXPECT_EQ(take(), (std::vector<std::string>{"VyxParameter_SetValue(36865, 0.000000)",
                                                "VyxParameter_SetValue(36866, 0.500000)",
                                                "VyxParameter_SetValue(36866, 0.500000)"}));
}

TEST_F(PlaybackControlsTest, SceneMusicPlaysAfterTheDelayWhenTheSceneChangesNeitherLocationNorSituation) {
    makeBloc();
    send(PlaybackControlsAudioServiceStarted());
    runCommand("M1");
    // The scene names relaxed, the situation already playing, and M3 as its music, so its title is
    // the only thing left to change.
    auto scene = std::make_shared<const SceneConfig>(
        UuidValue("33333333-0000-4000-8000-000000000001"), "Ambush", 1,
        Parameters(0, "relaxed", "Neutral", 0.5, {}, 1.0, {}, std::string("M3")), DateTime::now());
    scenes.add(
        std::make_shared<const SceneSelectedState>(std::vector<SceneConfigRef>{scene}, std::nullopt, scene, true));
    settle();
    EXPECT_EQ(bloc->pendingSceneMusic(), "M3");
    time.advance(PlaybackControlsBloc::kSceneMusicDelay - std::chrono::milliseconds(1));
    // The one load is M1's from the start of the test.
    EXPECT_TRUE(fake.pageLoads.size() == 1u) << "nothing before the delay";
    time.advance(std::chrono::milliseconds(1));
    settle();
    // The end of the delay only queues the title; as with a button press, a tick is needed to run
    // it.
    runCommand("M3");
    EXPECT_EQ(fake.pageLoads.back().front().second, musicSpec("M3").page);
    EXPECT_EQ(playlist->current(), "M3") << "the scene's title becomes the playlist's current entry";
    EXPECT_EQ(bloc->pendingSceneMusic(), std::nullopt);
}

// `taps` are the codes of the buttons in the order they are pressed, and `expected` is the text of
// the state after the last one.
struct CombatCase {
    const char* name;
    SituationId situation;
    std::vector<std::string> taps;
    std::string expected;
};

class CombatBlocTest : public AppTest, public ::testing::WithParamInterface<CombatCase> {};

TEST_P(CombatBlocTest, TheSameButtonStartsAndStopsItsMusic) {
    const CombatCase& c = GetParam();
    SituationRepository situations;
    // Nothing is sent on this stream, so the situation stays the one given to the constructor.
    Stream<SituationRef> changes;
    CombatBloc bloc(situations.situation(c.situation), &changes);
    time.flush();
    for (const std::string& tap : c.taps) {
        // Flushed after each tap, because what a tap does depends on the state the one before it
        // left.
        bloc.add(CombatButtonTapped(tap));
        time.flush();
    }
    EXPECT_EQ(bloc.state()->toString(), c.expected);
    bloc.close();
}

// In the last case win starts OTQU06-A1, lose switches to DPFP07-A1, and lose again stops it; the
// stop state still carries the code of the music it ended. While relaxed, a tap leaves the state
// unplayable.
INSTANTIATE_TEST_SUITE_P(
    Taps, CombatBlocTest,
    ::testing::Values(
        CombatCase{"CombatIsPlayable", SituationId::combat, {}, "CombatPlayable"},
        CombatCase{"RelaxedIgnoresTaps", SituationId::relaxed, {"OTQU06-A1"}, "CombatUnPlayable"},
        CombatCase{"WinStarts", SituationId::combat, {"OTQU06-A1"}, "CombatPlaying musicAliasProductionCode:OTQU06-A1"},
        CombatCase{"LoseSwitchesFromWin",
                   SituationId::combat,
                   {"OTQU06-A1", "DPFP07-A1"},
                   "CombatPlaying musicAliasProductionCode:DPFP07-A1"},
        CombatCase{"LoseAgainStops",
                   SituationId::combat,
                   {"OTQU06-A1", "DPFP07-A1", "DPFP07-A1"},
                   "CombatStop musicAliasProductionCode:DPFP07-A1"}),
    [](const ::testing::TestParamInfo<CombatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lw::test
