#pragma once

// The soundboard's music state holder: whether the soundboard plays, and which location,
// situation, intensity, mood, combat music and repeat mode are current. From every change
// it works out which title should play (the combat music, a scene's music, the title the
// game master picked, else the playlist's current entry), hands it to the music playback
// service, keeps the playlist of the heard location and situation and runs the automatic
// advance. Its playing state is the soundboard's playing state. UI thread only.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "model/app_playback_config.h"
#include "model/target_curves.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/situation_repository.h"
#include "runtime/reactive.h"
#include "runtime/time_source.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/local.h"
#include "soundboard/music_playback_service.h"
#include "soundboard/playlist.h"
#include "soundboard/soundboard_playbacks.h"

namespace lw {

inline constexpr const char* kPlaybackControlsBlocLabel = "Bloc:PlaybackControlsBloc";
inline constexpr const char* kCombatBlocLabel = "Bloc:CombatBloc";

struct PlaybackControlsState : LWBaseState {
    enum class Kind { initial, playing, stopped };

    PlaybackControlsState(Kind kind, LocalPtr local, SituationRef situation, double intensity, int mood,
                          std::optional<std::string> combat, MusicRepeatMode mode,
                          std::source_location where = std::source_location::current())
        : LWBaseState(kPlaybackControlsBlocLabel, where),
          kind(kind),
          local(std::move(local)),
          situation(std::move(situation)),
          intensity(intensity),
          mood(mood),
          combat(std::move(combat)),
          mode(mode) {}

    Kind kind;
    LocalPtr local;
    SituationRef situation;
    double intensity;
    int mood;
    std::optional<std::string> combat;
    MusicRepeatMode mode;

    bool isPlaying() const { return kind == Kind::playing; }

    std::shared_ptr<const PlaybackControlsState> withLocal(LocalPtr l) const;
    std::shared_ptr<const PlaybackControlsState> withIntensity(double x) const;
    std::shared_ptr<const PlaybackControlsState> withMood(int m) const;
    std::shared_ptr<const PlaybackControlsState> withMode(MusicRepeatMode m) const;
    std::shared_ptr<const PlaybackControlsState> withCombat(std::optional<std::string> code) const;
    // Also drops the combat music.
    std::shared_ptr<const PlaybackControlsState> withSituation(SituationRef s) const;
    std::shared_ptr<const PlaybackControlsState> withKind(Kind k) const;
    std::shared_ptr<const PlaybackControlsState> playingState() const { return withKind(Kind::playing); }
    std::shared_ptr<const PlaybackControlsState> stoppedState() const { return withKind(Kind::stopped); }
    std::string toString() const override;
};

using PlaybackControlsStatePtr = std::shared_ptr<const PlaybackControlsState>;

struct PlaybackControlsEvent : LWBaseEvent {
    explicit PlaybackControlsEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kPlaybackControlsBlocLabel, where) {}
};

#define LW_PLAYBACK_CONTROLS_EVENT(Name)                    \
    struct Name : PlaybackControlsEvent {                   \
        using PlaybackControlsEvent::PlaybackControlsEvent; \
    };
LW_PLAYBACK_CONTROLS_EVENT(PlaybackControlsAudioServiceStarted)
LW_PLAYBACK_CONTROLS_EVENT(PlaybackControlsAudioServiceStopped)
LW_PLAYBACK_CONTROLS_EVENT(PlaybackControlsSkipPreviousButtonPressed)
LW_PLAYBACK_CONTROLS_EVENT(PlaybackControlsSkipNextButtonPressed)
LW_PLAYBACK_CONTROLS_EVENT(PlaybackControlsPresetChanged)
#undef LW_PLAYBACK_CONTROLS_EVENT

// Reports the usage event WinLooseButtonPressed when made.
struct PlaybackControlsWinningOrLosingSelected : PlaybackControlsEvent {
    explicit PlaybackControlsWinningOrLosingSelected(std::string code,
                                                     std::source_location w = std::source_location::current());
    std::string code;
};
// Reports the usage event WinLooseButtonPressed when made.
struct PlaybackControlsWinningOrLosingUnSelected : PlaybackControlsEvent {
    explicit PlaybackControlsWinningOrLosingUnSelected(std::string code,
                                                       std::source_location w = std::source_location::current());
    std::string code;
};
struct PlaybackControlsLocalChanged : PlaybackControlsEvent {
    explicit PlaybackControlsLocalChanged(LocalPtr l, std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), local(std::move(l)) {}
    LocalPtr local;
};
struct PlaybackControlsSituationChanged : PlaybackControlsEvent {
    explicit PlaybackControlsSituationChanged(SituationRef s, std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), situation(std::move(s)) {}
    SituationRef situation;
};
// Reports the usage event RepeatModeChanged when made.
struct PlaybackControlsRepeatModeChanged : PlaybackControlsEvent {
    explicit PlaybackControlsRepeatModeChanged(MusicRepeatMode m,
                                               std::source_location w = std::source_location::current());
    MusicRepeatMode mode;
};
// Reports the usage event FavoriteButton when made.
struct PlaybackControlsFavoriteChanged : PlaybackControlsEvent {
    explicit PlaybackControlsFavoriteChanged(bool f, std::source_location w = std::source_location::current());
    bool favorite;
};
struct PlaybackControlsIntensityChanged : PlaybackControlsEvent {
    explicit PlaybackControlsIntensityChanged(double x, std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), intensity(x) {}
    double intensity;
};
struct PlaybackControlsMoodChanged : PlaybackControlsEvent {
    explicit PlaybackControlsMoodChanged(int m, std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), mood(m) {}
    int mood;
};
struct PlaybackControlsGlobalIntensityChanged : PlaybackControlsEvent {
    explicit PlaybackControlsGlobalIntensityChanged(double x, std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), intensity(x) {}
    double intensity;
};
struct PlaybackControlsSceneMusicSelected : PlaybackControlsEvent {
    explicit PlaybackControlsSceneMusicSelected(std::optional<std::string> c,
                                                std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), code(std::move(c)) {}
    std::optional<std::string> code;
};
struct PlaybackControlsMusicListMusicSelected : PlaybackControlsEvent {
    explicit PlaybackControlsMusicListMusicSelected(std::string c,
                                                    std::source_location w = std::source_location::current())
        : PlaybackControlsEvent(w), code(std::move(c)) {}
    std::string code;
};

struct PlaybackControlsDependencies {
    std::shared_ptr<IAliasRepository> aliases;
    std::shared_ptr<ISoundboardPlaybacks> playbacks;
    std::shared_ptr<MusicPlaylistService> playlist;
    std::shared_ptr<MusicPlaybackService> music;
    AppPlaybackConfig config = AppPlaybackConfig::defaults();
    TargetCurves targetCurves = TargetCurves::defaults();
    std::shared_ptr<RecoverService> recoverService;  // may be null: nothing is recorded
    RecoverSnapshot snapshot;
    Stream<SceneStatePtr>* scenes = nullptr;  // the scene holder's states; may be null
};

class PlaybackControlsBloc : public Bloc<PlaybackControlsStatePtr> {
public:
    static constexpr std::chrono::milliseconds kSceneMusicDelay{250};

    // The snapshot's location slot, the given situation, the snapshot's intensity and mood,
    // no combat music and the given repeat mode.
    static PlaybackControlsStatePtr initialState(const RecoverSnapshot& snapshot,
                                                 const ILocationAssetMetadataRepository& locals, SituationRef situation,
                                                 MusicRepeatMode mode);

    PlaybackControlsBloc(PlaybackControlsStatePtr initial, PlaybackControlsDependencies dependencies);
    ~PlaybackControlsBloc() override;

    void close();

    std::optional<std::string> upNextMusicAliasProductionCode() const;
    std::shared_ptr<VyxPagePlayback> playbackForMusicBySituation(const Situation& situation) const;
    std::shared_ptr<VyxPagePlayback> playbackForMusicByLocal(const LocalPtr& local) const;

    const std::optional<std::string>& pickedMusic() const { return m_pickedMusic; }
    Stream<std::optional<std::string>>& pickedMusicStream() { return m_pickedMusicStream; }
    const std::optional<std::string>& pendingSceneMusic() const { return m_pendingSceneMusic; }
    bool isAutoNextArmed() const { return m_autoNextTimer.isActive(); }

private:
    const Formula& targetFormula(const PlaybackControlsState& s) const;
    void setPickedMusic(std::optional<std::string> code);
    void clearSceneMusic();
    void playCurrentMusic();
    void trySelect(const std::optional<std::string>& code, bool isCombatMusic = false);
    // Fails when the situation has no period in the configuration.
    void rearmAutoNext();
    void autoNextTick();
    Task<std::vector<std::string>> rebuildPlaylist(LocalPtr local, SituationRef situation);
    void record(const std::string& key, RecoverSnapshot::Value value);
    void onSceneState(const SceneStatePtr& state);
    Task<void> checkSceneMusic(std::string code);
    Task<void> announceSceneMusic(std::optional<std::string> code);
    Task<void> afterLocationOrSituation(bool rebuildPlaylist, const char* skipMessage, bool holdSceneMusic = false);
    // The scene being applied names another location slot than the current one: its
    // location change is still to come.
    bool sceneLocationStillToCome() const;

    PlaybackControlsDependencies m_d;
    std::optional<std::string> m_pickedMusic;
    Stream<std::optional<std::string>> m_pickedMusicStream;
    std::optional<std::string> m_pendingSceneMusic;
    bool m_applyingScene = false;
    bool m_sceneHasMusic = false;
    std::int64_t m_sceneLocationSlot = -1;
    Timer m_autoNextTimer;
    Subscription m_sceneSubscription;
    SceneApplyGate m_sceneGate;
    bool m_closed = false;
};

// ---- combat ------------------------------------------------------------------------------------

struct CombatState : LWBaseState {
    enum class Kind { initial, playable, unPlayable, playing, stop };
    CombatState(Kind kind, std::string code = {}, std::source_location where = std::source_location::current())
        : LWBaseState(kCombatBlocLabel, where), kind(kind), musicAliasProductionCode(std::move(code)) {}
    Kind kind;
    std::string musicAliasProductionCode;  // of CombatPlaying and CombatStop
    std::string toString() const override;
};

using CombatStatePtr = std::shared_ptr<const CombatState>;

struct CombatEvent : LWBaseEvent {
    explicit CombatEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kCombatBlocLabel, where) {}
};
struct CombatSituationChanged : CombatEvent {
    explicit CombatSituationChanged(SituationRef s, std::source_location w = std::source_location::current())
        : CombatEvent(w), situation(std::move(s)) {}
    SituationRef situation;
};
struct CombatButtonTapped : CombatEvent {
    explicit CombatButtonTapped(std::string c, std::source_location w = std::source_location::current())
        : CombatEvent(w), code(std::move(c)) {}
    std::string code;
};

// The win and lose music of the combat situation: the same button starts and stops its
// music, the other button switches to the other music.
class CombatBloc : public Bloc<CombatStatePtr> {
public:
    // Follows the situation holder from its current situation on.
    CombatBloc(SituationRef current, Stream<SituationRef>* situations);
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

}  // namespace lw
