/*
 * Builds the blocs and cubits behind the soundboard's controls in one fixture and takes them down
 * in a fixed order. Set-up goes from the base music fixture to the playback stacks and then to the
 * holders that use them. The usage and event recorders are connected last, so what set-up itself
 * triggers stays out of them. The locals, globals, volumes, mood and intensity holders are all
 * given the same scene parameter stream, while the music holder listens to a scene stream of its
 * own. Tests drive the holders, call settle() and then read the recorders.
 */
#pragma once

// The soundboard's real holders for the tests of its controls: the music holder over the
// recording engine's "Music" stack, the media session holder, the location, ambience and
// volume holders, the like and repeat switches, the mood and intensity holders; and an
// observer that records every event any holder receives, in order.

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "music_test_support.h"
#include "services/usage_tracker.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/global_selection_bloc.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/soundboard_cubits.h"
#include "soundboard/volume_controls_bloc.h"

namespace lw::test {

// Keeps two parallel vectors: events[i] is the full type name and texts[i] the text of the same
// event. The bloc that received the event is ignored, so events of different holders stand in one
// common sequence.
class ControlsEventRecorder : public BlocObserver {
public:
    void onEvent(const BlocBase&, const ObservedValue& event) override {
        // type_info::name() may be mangled, depending on the compiler, so it is made readable
        // before it is stored.
        events.push_back(demangle(event.type.name()));
        texts.push_back(event.text());
    }
    // The recorded events of that type (short name, without namespace).
    std::vector<std::string> named(const std::string& name) const {
        // Returns the texts, not the type names, of the matching events in the order they arrived;
        // the result is empty when none matches.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (shortName(events[i]) == name) out.push_back(texts[i]);
        }
        return out;
    }
    std::vector<std::string> shortNames() const {
        std::vector<std::string> out;
        for (const std::string& e : events) out.push_back(shortName(e));
        return out;
    }
    // Both vectors are emptied together, because named() uses an index of one to read the other.
    void clear() {
        events.clear();
        texts.clear();
    }
    // Cuts after the last "::". In "a::b::Event" that stands at index 4, so substr(6) gives
    // "Event"; a name without "::" comes back whole.
    static std::string shortName(const std::string& name) {
        const auto colon = name.rfind("::");
        return colon == std::string::npos ? name : name.substr(colon + 2);
    }

    std::vector<std::string> events;
    std::vector<std::string> texts;
};

// Answers from a list held in memory. Pages are reported as none, and reloading or unloading them
// succeeds without touching the list.
class ControlsGlobalRepository : public IGlobalAssetMetadataRepository {
public:
    // Filled by the test. globals() hands out a reference to this very vector, so later changes
    // show through it, while loadGlobals() returns a copy.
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

// Stores each usage report as a pair of event name and data text. A report without data gets an
// empty text, so it looks the same as one whose data has an empty text.
class ControlsUsageRecorder : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData& data) override {
        events.emplace_back(std::string(usageEventName(event)), data ? data->text() : std::string());
    }
    std::vector<std::pair<std::string, std::string>> events;
};

class ControlsTest : public MusicStackTest {
protected:
    void SetUp() override {
        MusicStackTest::SetUp();
        // The media handler is shared by the whole process. It is reset before startSession below
        // can hand it out, so that no state of an earlier test comes along.
        DefaultAudioHandler::resetInstance();
        makeService();
        // One stack each for locals and globals; the playback factories given to the two selection
        // holders below are built on them.
        localsStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::locals, false);
        globalsStack = VyxEngine::instance().playbackStackFactory.create(PlaybackStackNames::globals, false);
        playbacks->music = repository;

        PlaybackControlsDependencies d;
        d.aliases = aliases;
        d.playbacks = playbacks;
        d.playlist = playlist;
        d.music = service;
        // Passed by address: the stream is a fixture member and is destroyed only after TearDown
        // has reset the holder.
        d.scenes = &scenes;
        // The 0.5 and 1 are the values the intensity and mood cubits also start with below, so the
        // holders begin in agreement.
        music = std::make_unique<PlaybackControlsBloc>(
            std::make_shared<const PlaybackControlsState>(PlaybackControlsState::Kind::initial, local,
                                                          situations.situation(SituationId::relaxed), 0.5, 1,
                                                          std::nullopt, MusicRepeatMode::playlist),
            std::move(d));

        // Replaces the platform's part with plain callables: the session is the shared handler,
        // the artwork a fixed address, and there is no callable for keeping the device awake.
        AudioServicePlatform platform;
        platform.startSession = [] { return DefaultAudioHandler::instance(); };
        platform.keepAwake = nullptr;
        platform.prepareArtwork = [] { return std::string("file:///art.png"); };
        audio = std::make_unique<AudioServiceBloc>(platform);

        locals = std::make_unique<LocalSelectionBloc>(
            LocalSelectionBloc::initialStateFromSnapshot(RecoverSnapshot{}, *localRepository, situations),
            localRepository, std::make_shared<LocalsPlaybackFactory>(localsStack), AppPlaybackConfig::defaults(),
            &sceneParameters, TargetCurves::defaults());
        globals = std::make_unique<GlobalSelectionBloc>(
            globalRepository, std::make_shared<GlobalsPlaybackFactory>(globalsStack), AppPlaybackConfig::defaults(),
            nullptr, RecoverSnapshot{}, &sceneParameters, TargetCurves::defaults());
        volumes =
            std::make_unique<VolumeControlsBloc>(AppPlaybackConfig::defaults(), RecoverSnapshot{}, &sceneParameters);
        mood = std::make_unique<MoodCubit>(1, &sceneParameters);
        intensity = std::make_unique<IntensityCubit>(0.5, &sceneParameters);
        // Lets the work queued by the constructors finish before the recorders are connected;
        // otherwise a test would find events it did not cause.
        settle();
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
        BlocBase::setObserver(recorder);
    }

    // The observer goes first so that closing is not recorded. The holders are closed and settled
    // while they still exist, and only then destroyed. The null checks matter because googletest
    // runs TearDown even after a SetUp that failed halfway.
    void TearDown() override {
        BlocBase::setObserver(nullptr);
        settle();
        if (music) music->close();
        if (audio) audio->close();
        if (locals) locals->close();
        if (globals) globals->close();
        if (volumes) volumes->close();
        if (mood) mood->close();
        if (intensity) intensity->close();
        settle();
        music.reset();
        audio.reset();
        locals.reset();
        globals.reset();
        volumes.reset();
        mood.reset();
        intensity.reset();
        // As a member it would otherwise live until the fixture is destroyed, which is after the
        // base TearDown.
        localRepository.reset();
        DefaultAudioHandler::resetInstance();
        UsageTracker::resetInstance();
        MusicStackTest::TearDown();
    }

    // Moves the music holder to a state through its own events.
    void musicState(bool playing, double intensityValue, int moodValue) {
        // Start and stop are sent only when they change something; intensity and mood are sent
        // each time. From a stopped state musicState(true, 0.8, 2) adds three events, and the same
        // call again adds two. The check reads the current state, so events added earlier should
        // be settled first.
        if (playing && !music->state()->isPlaying()) {
            music->add(PlaybackControlsAudioServiceStarted());
        } else if (!playing && music->state()->isPlaying()) {
            music->add(PlaybackControlsAudioServiceStopped());
        }
        music->add(PlaybackControlsIntensityChanged(intensityValue));
        music->add(PlaybackControlsMoodChanged(moodValue));
        settle();
    }

    // The initialisers below run in declaration order, and some use members above them: playlist
    // needs aliases and maps, localRepository needs localAssets and localAliases. Keep that order.
    std::shared_ptr<AliasRepository> aliases = std::make_shared<AliasRepository>(store);
    std::shared_ptr<MusicTestMapRepository> maps = std::make_shared<MusicTestMapRepository>();
    std::shared_ptr<MusicPlaylistService> playlist = std::make_shared<MusicPlaylistService>(aliases, maps);
    std::shared_ptr<MusicTestSoundboardPlaybacks> playbacks = std::make_shared<MusicTestSoundboardPlaybacks>();
    std::shared_ptr<KeyedAliasStore> localAliases = std::make_shared<KeyedAliasStore>();
    std::shared_ptr<MemoryLocalAssetStore> localAssets = std::make_shared<MemoryLocalAssetStore>();
    std::shared_ptr<LocationAssetMetadataRepository> localRepository =
        std::make_shared<LocationAssetMetadataRepository>(localAssets, localAliases);
    std::shared_ptr<ControlsGlobalRepository> globalRepository = std::make_shared<ControlsGlobalRepository>();
    Stream<SceneStatePtr> scenes;
    Stream<Parameters> sceneParameters;
    VyxPlaybackStackPtr localsStack;
    VyxPlaybackStackPtr globalsStack;

    std::unique_ptr<PlaybackControlsBloc> music;
    std::unique_ptr<AudioServiceBloc> audio;
    std::unique_ptr<LocalSelectionBloc> locals;
    std::unique_ptr<GlobalSelectionBloc> globals;
    std::unique_ptr<VolumeControlsBloc> volumes;
    std::unique_ptr<MoodCubit> mood;
    std::unique_ptr<IntensityCubit> intensity;
    FavoriteCubit favorite;
    MusicRepeatModeCubit repeatMode;
    std::shared_ptr<ControlsUsageRecorder> usage = std::make_shared<ControlsUsageRecorder>();
    std::shared_ptr<ControlsEventRecorder> recorder = std::make_shared<ControlsEventRecorder>();
};

// A top-level window of a given size holding one control, shown offscreen.
class ControlsWindow : public QWidget {
public:
    // Set before the first show(), so that the widget is laid out and counts as visible although
    // no window appears on the screen.
    explicit ControlsWindow(QSize size) {
        setAttribute(Qt::WA_DontShowOnScreen);
        resize(size);
    }

protected:
    // A dark ground like the soundboard's, so that probes see what the controls draw.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x10, 0x10, 0x10));
    }
};

}  // namespace lw::test
