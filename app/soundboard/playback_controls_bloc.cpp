/*
 * Decides which music the soundboard should play and when it changes. Events reach handlers that
 * emit a new immutable state and, while playing, hand a selection or a parameter change to the
 * music service. playCurrentMusic() settles the choice between a combat code, pending scene music,
 * a picked title and the playlist. A scene is spread over several events, so a few scene fields
 * carry its music from onSceneState() until a location, situation or scene music event plays it. A
 * separate small bloc at the end tracks the combat buttons.
 */
#include "soundboard/playback_controls_bloc.h"

#include <algorithm>

#include "services/logger.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {

using ControlsKind = PlaybackControlsState::Kind;

void playbackControlsBlocReportUsage(UsageEvent event, std::string text) {
    UsageTracker::instance().report(event, std::make_shared<const UsageTrackerData>(std::move(text)));
}

std::string playbackControlsBlocListText(const std::vector<std::string>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        text += (i == 0 ? "" : ", ") + codes[i];
    }
    return text + "]";
}

void logMusic(const std::string& text) { Logger::instance().info(LogModule::musicSelection, text); }

}  // namespace

// ---- state ------------------------------------------------------------------------------------

PlaybackControlsStatePtr PlaybackControlsState::withKind(ControlsKind k) const {
    // The states are shared as const, so each with-method builds a full copy with one value
    // changed. Holders of an older state, such as the handlers that keep `before`, go on seeing
    // the old values.
    return std::make_shared<const PlaybackControlsState>(k, local, situation, intensity, mood, combat, mode);
}
PlaybackControlsStatePtr PlaybackControlsState::withLocal(LocalPtr l) const {
    return std::make_shared<const PlaybackControlsState>(kind, std::move(l), situation, intensity, mood, combat, mode);
}
PlaybackControlsStatePtr PlaybackControlsState::withIntensity(double x) const {
    return std::make_shared<const PlaybackControlsState>(kind, local, situation, x, mood, combat, mode);
}
PlaybackControlsStatePtr PlaybackControlsState::withMood(int m) const {
    return std::make_shared<const PlaybackControlsState>(kind, local, situation, intensity, m, combat, mode);
}
PlaybackControlsStatePtr PlaybackControlsState::withMode(MusicRepeatMode m) const {
    return std::make_shared<const PlaybackControlsState>(kind, local, situation, intensity, mood, combat, m);
}
PlaybackControlsStatePtr PlaybackControlsState::withCombat(std::optional<std::string> code) const {
    return std::make_shared<const PlaybackControlsState>(kind, local, situation, intensity, mood, std::move(code),
                                                         mode);
}
PlaybackControlsStatePtr PlaybackControlsState::withSituation(SituationRef s) const {
    // A change of situation also drops the combat code. If it were kept, playCurrentMusic() would
    // go on choosing the combat title in the new situation, because that code takes precedence.
    return std::make_shared<const PlaybackControlsState>(kind, local, std::move(s), intensity, mood, std::nullopt,
                                                         mode);
}

std::string PlaybackControlsState::toString() const {
    const char* name = kind == ControlsKind::initial   ? "PlaybackControlsInitialState"
                       : kind == ControlsKind::playing ? "PlaybackControlsPlayingState"
                                                       : "PlaybackControlsStoppedState";
    return std::string(name) + "(local: " + (local ? local->alias().model().aliasProductionCode() : "null") +
           ", situation: " + (situation ? situation->id() : "null") + ", intensity: " + std::to_string(intensity) +
           ", mood: " + std::to_string(mood) + ", combat: " + combat.value_or("null") +
           ", mode: " + lw::toString(mode) + ")";
}

// ---- events that report usage ---------------------------------------------------------------

PlaybackControlsWinningOrLosingSelected::PlaybackControlsWinningOrLosingSelected(std::string c, std::source_location w)
    : PlaybackControlsEvent(w), code(std::move(c)) {
    // Usage is reported when the event is constructed, not when it is handled, so build it once
    // per press. The text reads the member because the parameter has already been moved from.
    playbackControlsBlocReportUsage(UsageEvent::WinLooseButtonPressed, "musicAliasProductionCode : " + code);
}

PlaybackControlsWinningOrLosingUnSelected::PlaybackControlsWinningOrLosingUnSelected(std::string c,
                                                                                     std::source_location w)
    : PlaybackControlsEvent(w), code(std::move(c)) {
    // Unselecting reports the same usage event as selecting, so the two cannot be told apart in
    // the report.
    playbackControlsBlocReportUsage(UsageEvent::WinLooseButtonPressed, "musicAliasProductionCode : " + code);
}

PlaybackControlsRepeatModeChanged::PlaybackControlsRepeatModeChanged(MusicRepeatMode m, std::source_location w)
    : PlaybackControlsEvent(w), mode(m) {
    playbackControlsBlocReportUsage(UsageEvent::RepeatModeChanged, nameOf(mode));
}

PlaybackControlsFavoriteChanged::PlaybackControlsFavoriteChanged(bool f, std::source_location w)
    : PlaybackControlsEvent(w), favorite(f) {
    playbackControlsBlocReportUsage(UsageEvent::FavoriteButton, favorite ? "true" : "false");
}

// ---- holder -----------------------------------------------------------------------------------

PlaybackControlsStatePtr PlaybackControlsBloc::initialState(const RecoverSnapshot& snapshot,
                                                            const ILocationAssetMetadataRepository& locals,
                                                            SituationRef situation, MusicRepeatMode mode) {
    // Starts in the initial kind with no combat code. The snapshot's location is a button slot
    // that the repository resolves to a location, and its mood is converted to an int, which drops
    // any fraction.
    return std::make_shared<const PlaybackControlsState>(
        ControlsKind::initial, locals.localAtButtonLocation(snapshot.location), std::move(situation),
        snapshot.intensity, static_cast<int>(snapshot.mood), std::nullopt, mode);
}

PlaybackControlsBloc::PlaybackControlsBloc(PlaybackControlsStatePtr initial, PlaybackControlsDependencies dependencies)
    : Bloc(std::move(initial)), m_d(std::move(dependencies)) {
    on<PlaybackControlsAudioServiceStarted>([this](const auto&, Emit& emit) -> Task<void> {
        // A second start while playing must not rebuild the playlist or restart the music.
        if (state()->isPlaying()) {
            co_return;
        }
        // Without a location there is nothing to build a playlist from, so the existing one is
        // kept.
        if (state()->local) {
            std::vector<std::string> codes = co_await rebuildPlaylist(state()->local, state()->situation);
            m_d.playlist->reset(std::move(codes));
        }
        // The pipeline is started before the command is added; a command added to a stopped
        // pipeline would just wait.
        m_d.music->startPipeline();
        playCurrentMusic();
        // The playing state has to be emitted before rearmAutoNext(), which arms nothing unless
        // the state is playing. playCurrentMusic() does not check the state and can run before it.
        emit(state()->playingState());
        rearmAutoNext();
    });
    on<PlaybackControlsAudioServiceStopped>([this](const auto&, Emit& emit) -> Task<void> {
        MusicPlaylistService::resetMusicHistory();
        m_d.music->stopPipeline();
        m_autoNextTimer.cancel();
        // The playback repository is optional. With one, its playbacks are faded out over 1000 ms,
        // beyond the cancellation of commands that stopPipeline() starts.
        if (m_d.playbacks) {
            for (const std::shared_ptr<VyxPagePlayback>& playback : m_d.playbacks->allPlaybacks()) {
                playback->unSelectInstant(1000);
            }
        }
        emit(state()->stoppedState());
        co_return;
    });
    on<PlaybackControlsSkipPreviousButtonPressed>([this](const auto&, Emit&) -> Task<void> {
        // A skip overrides both a scene that is still being applied and a picked title; otherwise
        // either could come back at the next playCurrentMusic(). When not playing, only that
        // cleanup happens and the playlist does not move.
        clearSceneMusic();
        setPickedMusic(std::nullopt);
        if (state()->isPlaying()) {
            trySelect(m_d.playlist->previous());
        }
        co_return;
    });
    on<PlaybackControlsSkipNextButtonPressed>([this](const auto&, Emit&) -> Task<void> {
        clearSceneMusic();
        setPickedMusic(std::nullopt);
        if (state()->isPlaying()) {
            trySelect(m_d.playlist->next());
        }
        co_return;
    });
    on<PlaybackControlsWinningOrLosingSelected>(
        [this](const PlaybackControlsWinningOrLosingSelected& e, Emit& emit) -> Task<void> {
            // Combat music is stored even when not playing, so a later start picks it up through
            // playCurrentMusic(). Only while playing is it also sent to the pipeline, as a combat
            // command.
            const bool wasPlaying = state()->isPlaying();
            emit(state()->withCombat(e.code));
            if (wasPlaying) {
                trySelect(e.code, true);
            }
            co_return;
        });
    on<PlaybackControlsWinningOrLosingUnSelected>([this](const auto&, Emit& emit) -> Task<void> {
        const bool wasPlaying = state()->isPlaying();
        emit(state()->withCombat(std::nullopt));
        if (wasPlaying) {
            // Goes back to what sounded outside combat: the picked title if there is one, else the
            // playlist's current title, sent as a normal situation command.
            trySelect(m_pickedMusic ? m_pickedMusic : m_d.playlist->current());
        }
        co_return;
    });
    on<PlaybackControlsPresetChanged>([this](const auto&, Emit& emit) -> Task<void> {
        clearSceneMusic();
        setPickedMusic(std::nullopt);
        // clear() also stops the pipeline, so the new preset is silent until an audio service
        // start event runs startPipeline() again. The state returns to the initial kind but keeps
        // its location, situation, intensity and mood.
        m_d.music->clear();
        m_autoNextTimer.cancel();
        emit(state()->withKind(ControlsKind::initial));
        co_return;
    });
    on<PlaybackControlsLocalChanged>([this](const PlaybackControlsLocalChanged& e, Emit& emit) -> Task<void> {
        // A picked title holds only for the location and situation it was picked in.
        setPickedMusic(std::nullopt);
        emit(state()->withLocal(e.local));
        co_await afterLocationOrSituation(
            true, "[SceneMusic] _handleLocalChanged skipping default playback during scene apply");
    });
    on<PlaybackControlsSituationChanged>([this](const PlaybackControlsSituationChanged& e, Emit& emit) -> Task<void> {
        setPickedMusic(std::nullopt);
        emit(state()->withSituation(e.situation));
        // A scene's situation arrives before its location, which the location holder
        // selects a moment later: played now, the scene's music would be recorded for the
        // location being left and the wheel would mark that one as playing. The location
        // change plays it; one that never comes leaves it to the scene music event.
        co_await afterLocationOrSituation(
            state()->local != nullptr,
            "[SceneMusic] _handleSituationChanged skipping default playback during scene apply",
            sceneLocationStillToCome());
    });
    on<PlaybackControlsRepeatModeChanged>([this](const PlaybackControlsRepeatModeChanged& e, Emit& emit) -> Task<void> {
        emit(state()->withMode(e.mode));
        // Rearming covers both directions: playlist mode starts the timer, and any other mode
        // leaves it cancelled.
        rearmAutoNext();
        co_return;
    });
    on<PlaybackControlsFavoriteChanged>([](const auto&, Emit&) -> Task<void> { co_return; });
    on<PlaybackControlsIntensityChanged>([this](const PlaybackControlsIntensityChanged& e, Emit& emit) -> Task<void> {
        record("intensity", e.intensity);
        // Keeps the old state, since the smoothing needs the old intensity after the new one has
        // been emitted. The mood is passed as both old and new because only the intensity moves.
        const PlaybackControlsStatePtr before = state();
        emit(before->withIntensity(e.intensity));
        if (before->isPlaying()) {
            m_d.music->smoothIntensityAndMood(before->mood, before->mood, targetFormula(*before),
                                              m_d.config.smoothing(), before->intensity, e.intensity);
            m_d.music->sendIntensity(e.intensity);
        }
        co_return;
    });
    on<PlaybackControlsMoodChanged>([this](const PlaybackControlsMoodChanged& e, Emit& emit) -> Task<void> {
        record("mood", static_cast<std::int64_t>(e.mood));
        const PlaybackControlsStatePtr before = state();
        emit(before->withMood(e.mood));
        if (before->isPlaying()) {
            m_d.music->smoothIntensityAndMood(before->mood, e.mood, targetFormula(*before), m_d.config.smoothing(),
                                              before->intensity, before->intensity);
            // This call already sets the mood parameter along with win_lose; sendMood() then sends
            // the same mood again.
            m_d.music->setWinLoseParameterValue(e.mood);
            m_d.music->sendMood(e.mood);
        }
        co_return;
    });
    on<PlaybackControlsGlobalIntensityChanged>(
        [this](const PlaybackControlsGlobalIntensityChanged& e, Emit&) -> Task<void> {
            // The global intensity is not part of this state, so nothing is emitted and a value
            // that arrives while not playing is not kept here.
            if (state()->isPlaying()) {
                m_d.music->sendGlobalIntensity(e.intensity);
            }
            co_return;
        });
    on<PlaybackControlsSceneMusicSelected>([this](const PlaybackControlsSceneMusicSelected& e, Emit&) -> Task<void> {
        // This event ends the scene phase: later location and situation changes play their default
        // music again.
        m_applyingScene = false;
        m_sceneHasMusic = false;
        if (e.code) {
            std::vector<std::string> asked{*e.code};
            // The title may not be installed on the device, so it is checked again here before it
            // is played.
            std::vector<std::string> installed =
                co_await m_d.aliases->filterOutNotExistMusicAliasProductionCodes(std::move(asked));
            if (installed.empty()) {
                logMusic("[SceneMusic] Music not on device, ignoring scene music");
                m_pendingSceneMusic.reset();
            }
        }
        // Empty when a location or situation change has already played the scene's music, since
        // playCurrentMusic() consumes it. What is left is the scene that changed neither, whose
        // music has to be played from here.
        if (!m_pendingSceneMusic) {
            co_return;
        }
        if (state()->isPlaying()) {
            logMusic("[SceneMusic] applying pending scene music (unchanged loc/sit): aliasProductionCode=" +
                     *m_pendingSceneMusic);
            playCurrentMusic();
        }
    });
    on<PlaybackControlsMusicListMusicSelected>(
        [this](const PlaybackControlsMusicListMusicSelected& e, Emit&) -> Task<void> {
            clearSceneMusic();
            // Before playback starts the choice is only remembered; playCurrentMusic() finds it on
            // start.
            if (!state()->isPlaying()) {
                setPickedMusic(e.code);
                co_return;
            }
            // A title that is next in the playlist anyway is handed to the playlist and not held
            // as a pick, so the playlist goes on from it. With items a, b, c and current a,
            // choosing b takes this path while choosing c becomes a pick.
            if (upNextMusicAliasProductionCode() == e.code) {
                setPickedMusic(std::nullopt);
                m_d.playlist->playSceneMusic(e.code);
            } else {
                setPickedMusic(e.code);
            }
            trySelect(e.code);
            // Restarts the full interval, so the chosen title is not cut short by a tick that was
            // nearly due.
            rearmAutoNext();
        });

    if (m_d.scenes != nullptr) {
        m_sceneSubscription = m_d.scenes->listen([this](const SceneStatePtr& s) { onSceneState(s); });
    }
    // Sends the recovered value to music that is already live, without waiting for the first
    // change event.
    m_d.music->sendGlobalIntensity(m_d.snapshot.globalAmbienceIntensity);
}

PlaybackControlsBloc::~PlaybackControlsBloc() { close(); }

void PlaybackControlsBloc::close() {
    // Runs at most once, although it can be called explicitly and again by the destructor. Setting
    // the flag first lets the scene callbacks and coroutines see that the bloc is closed.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_sceneSubscription.cancel();
    m_d.music->clear();
    m_autoNextTimer.cancel();
}

const Formula& PlaybackControlsBloc::targetFormula(const PlaybackControlsState& s) const {
    // Combat has its own target curve; other situations, and a missing one, use the general music
    // curve.
    return s.situation && s.situation->id() == "combat" ? m_d.targetCurves.combatMusic() : m_d.targetCurves.music();
}

void PlaybackControlsBloc::setPickedMusic(std::optional<std::string> code) {
    // Listeners hear only real changes, so handlers can clear the pick freely without sending
    // repeated empty values.
    if (code == m_pickedMusic) {
        return;
    }
    m_pickedMusic = std::move(code);
    m_pickedMusicStream.add(m_pickedMusic);
}

// These three fields change together: pending music without the applying flag would be treated as
// left over, and the flags without music would suppress default playback.
void PlaybackControlsBloc::clearSceneMusic() {
    m_pendingSceneMusic.reset();
    m_applyingScene = false;
    m_sceneHasMusic = false;
}

void PlaybackControlsBloc::trySelect(const std::optional<std::string>& code, bool isCombatMusic) {
    // The location, mood, situation and intensity come from the current state, so a handler that
    // changes one of them must emit before it calls this.
    const PlaybackControlsState& s = *state();
    m_d.music->trySelectMusic(targetFormula(s), s.local, s.mood, code, s.situation, s.intensity, isCombatMusic);
}

void PlaybackControlsBloc::playCurrentMusic() {
    // Combat wins and returns early, which leaves pending scene music untouched for a later call.
    if (state()->combat) {
        trySelect(state()->combat, true);
        return;
    }
    // Taking the value out makes scene music play once; a second call falls back to the picked
    // title or the playlist.
    std::optional<std::string> pending = std::exchange(m_pendingSceneMusic, std::nullopt);
    if (pending) {
        setPickedMusic(std::nullopt);
    }
    // Order of choice: scene, then pick, then playlist. With scene title a pending and b picked, a
    // plays and b is forgotten, because the pick was cleared just above.
    std::optional<std::string> music = pending ? pending : m_pickedMusic ? m_pickedMusic : m_d.playlist->current();
    if (pending) {
        logMusic("[SceneMusic] _playCurrentMusic using scene music: aliasProductionCode=" + *pending);
        m_d.playlist->playSceneMusic(*pending);
    }
    trySelect(music);
}

void PlaybackControlsBloc::rearmAutoNext() {
    // Cancelling first means there is never more than one timer, and that calling this in another
    // mode or while not playing just switches it off.
    m_autoNextTimer.cancel();
    const PlaybackControlsState& s = *state();
    if (s.mode != MusicRepeatMode::playlist || !s.isPlaying()) {
        return;
    }
    std::optional<std::int64_t> seconds = m_d.config.shuffle().durations.get(s.situation->id());
    if (!seconds) {
        // A situation missing from the shuffle durations is treated as a configuration error and
        // not as "no auto-advance". The old timer is already cancelled at this point.
        throw std::out_of_range("no shuffle duration for the situation " + s.situation->id());
    }
    // The timer is periodic, so ticks need no rearming: with a duration of 90 the playlist moves
    // on every 90 seconds until something rearms or cancels it.
    m_autoNextTimer.startPeriodic(std::chrono::seconds(*seconds), [this] { autoNextTick(); });
}

void PlaybackControlsBloc::autoNextTick() {
    // The pick is dropped, or a later playCurrentMusic() would return to it and not to the title
    // the playlist has moved on to.
    setPickedMusic(std::nullopt);
    trySelect(m_d.playlist->next());
}

Task<std::vector<std::string>> PlaybackControlsBloc::rebuildPlaylist(LocalPtr local, SituationRef situation) {
    co_return co_await m_d.playlist->getPlaylistMusicAliasProductionCodes(std::move(local), std::move(situation));
}

bool PlaybackControlsBloc::sceneLocationStillToCome() const {
    // Only a scene whose music has not played yet has anything to wait for.
    if (!m_applyingScene || !m_pendingSceneMusic) {
        return false;
    }
    const LocalPtr& local = state()->local;
    // True while the present location is not the scene's slot. For a scene at slot 3, it holds at
    // slot 1 or with no location, and turns false once slot 3 is selected.
    return !local || local->buttonIndex() != m_sceneLocationSlot;
}

Task<void> PlaybackControlsBloc::afterLocationOrSituation(bool rebuildPlaylist, const char* skipMessage,
                                                          bool holdSceneMusic) {
    if (rebuildPlaylist) {
        // The parameter hides the method of the same name, hence the explicit this. The scene
        // fields are read only after the await, since checkSceneMusic() can change them while the
        // list is being built.
        std::vector<std::string> codes = co_await this->rebuildPlaylist(state()->local, state()->situation);
        m_d.playlist->reset(codes);
        // While a scene brings its own music, the first title of the new playlist is not announced
        // as the location's music, as the scene's title is about to take that place.
        if (!codes.empty() && !(m_applyingScene && m_sceneHasMusic)) {
            m_d.playlist->playMusicForNewLocation(codes.front());
        }
    }
    if (state()->isPlaying()) {
        // Default playback is skipped in two cases: the scene's music has already been played, so
        // a default would replace it, or it is held for the location still to come. For a scene
        // that changes both, the situation event holds the title and the location event then plays
        // it.
        if (m_applyingScene && m_sceneHasMusic && (!m_pendingSceneMusic || holdSceneMusic)) {
            logMusic(skipMessage);
        } else {
            playCurrentMusic();
        }
        rearmAutoNext();
    } else if (!m_applyingScene) {
        m_pendingSceneMusic.reset();
    }
}

void PlaybackControlsBloc::record(const std::string& key, RecoverSnapshot::Value value) {
    // Recording is optional; without a recover service the sliders work but are not saved.
    if (!m_d.recoverService) {
        return;
    }
    // The task captures its own shared pointer and copies of the key and value, so it does not
    // reach back into the bloc's members.
    std::shared_ptr<RecoverService> service = m_d.recoverService;
    spawn(lifetime(), [service, key, value] { return service->recordSlider(key, value); });
}

void PlaybackControlsBloc::onSceneState(const SceneStatePtr& s) {
    if (m_closed) {
        return;
    }
    // The gate decides whether this state calls for applying a scene; null means there is nothing
    // to do.
    const SceneConfigRef scene = m_sceneGate.sceneToApply(s);
    if (!scene) {
        return;
    }
    const std::optional<std::string>& code = scene->parameters().musicAliasProductionCode();
    logMusic("[SceneMusic] SceneSelectedState received: scene=\"" + scene->name() +
             "\", musicAliasProductionCode=" + code.value_or("null"));
    // The fields are set synchronously, before either task is spawned, so location and situation
    // events of the same scene already find them.
    m_applyingScene = true;
    m_sceneLocationSlot = scene->parameters().buttonIndex();
    // An empty code counts as no music, so such a scene lets the location's default title play.
    m_sceneHasMusic = code && !code->empty();
    m_pendingSceneMusic = m_sceneHasMusic ? code : std::nullopt;
    if (m_sceneHasMusic) {
        spawn(lifetime(), [this, c = *code] { return checkSceneMusic(c); });
    }
    // Spawned for scenes without music too, because the event it sends is what ends the scene
    // phase.
    spawn(lifetime(), [this, code] { return announceSceneMusic(code); });
}

Task<void> PlaybackControlsBloc::checkSceneMusic(std::string code) {
    std::vector<std::string> asked{code};
    std::vector<std::string> installed = co_await m_d.aliases->filterOutNotExistMusicAliasProductionCodes(asked);
    if (m_closed) {
        co_return;
    }
    logMusic("[SceneMusic] Music exists check: input=[" + code +
             "], existing=" + playbackControlsBlocListText(installed));
    // The comparison protects a newer scene: if another title has become pending during the check,
    // or this one has already been played, nothing is cleared.
    if (installed.empty() && m_pendingSceneMusic == code) {
        logMusic("[SceneMusic] Music not on device, cleared pending");
        m_pendingSceneMusic.reset();
        // Clearing this flag as well lets the next location or situation change play its default
        // title, so the scene does not end in silence.
        m_sceneHasMusic = false;
    }
}

Task<void> PlaybackControlsBloc::announceSceneMusic(std::optional<std::string> code) {
    // The delay gives the scene's location and situation events time to play the music first; the
    // event then serves as the fallback.
    co_await delay(kSceneMusicDelay);
    if (!m_closed) {
        add(PlaybackControlsSceneMusicSelected(std::move(code)));
    }
}

// While playing, the answer is the title after the current one; otherwise it is the title a start
// would use, the pick before the first item of the playlist. Scene music and combat are not
// considered.
std::optional<std::string> PlaybackControlsBloc::upNextMusicAliasProductionCode() const {
    const std::vector<std::string>& items = m_d.playlist->currentPlaylistItems();
    if (state()->isPlaying()) {
        const std::optional<std::string> current = m_d.playlist->current();
        if (items.empty() || !current) {
            return std::nullopt;
        }
        auto it = std::find(items.begin(), items.end(), *current);
        // The current title can lie outside the list, in which case no successor is defined.
        if (it == items.end()) {
            return std::nullopt;
        }
        const std::size_t index = static_cast<std::size_t>(it - items.begin());
        // Wraps around at the end: with three items and the current one at index 2, (2 + 1) % 3
        // gives index 0. A playlist of one title is followed by itself.
        return items[(index + 1) % items.size()];
    }
    if (m_pickedMusic) {
        return m_pickedMusic;
    }
    if (!items.empty()) {
        return items.front();
    }
    return std::nullopt;
}

std::shared_ptr<VyxPagePlayback> PlaybackControlsBloc::playbackForMusicBySituation(const Situation& situation) const {
    return m_d.music->playbackForMusicBySituation(situation);
}

std::shared_ptr<VyxPagePlayback> PlaybackControlsBloc::playbackForMusicByLocal(const LocalPtr& local) const {
    // A null location is looked up as slot -1, which gives null unless a playback was recorded
    // under that slot.
    return m_d.music->playbackForMusicByLocal(local ? local->buttonIndex() : -1);
}

// ---- combat ------------------------------------------------------------------------------------

std::string CombatState::toString() const {
    switch (kind) {
        case Kind::initial: return "CombatInitial";
        case Kind::playable: return "CombatPlayable";
        case Kind::unPlayable: return "CombatUnPlayable";
        case Kind::playing: return "CombatPlaying musicAliasProductionCode:" + musicAliasProductionCode;
        case Kind::stop: return "CombatStop musicAliasProductionCode:" + musicAliasProductionCode;
    }
    // Reached only for a value outside the enumeration, since each listed kind returns above.
    return "CombatState";
}

CombatBloc::CombatBloc(SituationRef current, Stream<SituationRef>* situations)
    : Bloc(std::make_shared<const CombatState>(CombatState::Kind::initial)) {
    using CKind = CombatState::Kind;
    on<CombatSituationChanged>([](const CombatSituationChanged& e, Emit& emit) -> Task<void> {
        // Each situation event resets the state, so a title shown as playing or stopped is
        // forgotten even when the new situation is combat again. A null situation counts as not
        // playable.
        emit(std::make_shared<const CombatState>(e.situation && e.situation->id() == "combat" ? CKind::playable
                                                                                              : CKind::unPlayable));
        co_return;
    });
    on<CombatButtonTapped>([this](const CombatButtonTapped& e, Emit& emit) -> Task<void> {
        const CombatState& s = *state();
        // Taps outside combat are ignored; the initial, playable and stopped states all accept
        // them.
        if (s.kind == CKind::unPlayable) {
            co_return;
        }
        // Tapping the playing title again stops it, while another title takes over directly.
        // Tapping a, b, b gives playing a, playing b, stop b.
        if (s.kind == CKind::playing && s.musicAliasProductionCode == e.code) {
            emit(std::make_shared<const CombatState>(CKind::stop, e.code));
        } else {
            emit(std::make_shared<const CombatState>(CKind::playing, e.code));
        }
    });
    // The present situation is queued as an ordinary event, so the first state is derived by the
    // same handler as later ones. It is added before listening starts, so a later change comes
    // after it.
    add(CombatSituationChanged(std::move(current)));
    if (situations != nullptr) {
        m_subscription = situations->listen([this](const SituationRef& s) { add(CombatSituationChanged(s)); });
    }
}

}  // namespace lw
