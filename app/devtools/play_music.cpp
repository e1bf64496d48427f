/*
 * Plays one music title at a time for the developer player and moves its layer volumes when mood
 * or intensity changes. playOrPause either stops the selected title or runs setMusicPlayback,
 * which loads the page and creates the playback, followed by selectMusic, which starts it.
 * m_playingMusic is cleared on a stop, while m_lastSelected stays, so engine parameters can still
 * reach a playback that has not been destroyed yet. Work that must outlast the controller, such as
 * destroying stopped playbacks, runs under the static lifetime of watches().
 */
#include "devtools/play_music.h"

#include <algorithm>
#include <stdexcept>

#include "bridge/vyx_engine.h"
#include "runtime/bounded_wait.h"
#include "services/logger.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

// Destroys the playback once it has stopped, however long it played first; a playback that is
// already stopped is destroyed at once. One that the engine lets go of first (its reports end)
// ends the watch without a call for a playback the engine no longer knows.
Task<void> playMusicDestroyWhenStopped(MusicPtr music, std::shared_ptr<VyxPagePlayback> playback) {
    // An already stopped playback skips the wait, since the stream might not report that state
    // again.
    if (playback->valid() && playback->state() != VyxPlaybackState::stopped) {
        co_await playback->stateStream().firstWhere(
            [](const VyxPlaybackState& s) { return s == VyxPlaybackState::stopped; });
    }
    std::erase(music->playbacks(), playback);
    // The title may have been given another playback during the wait; that one must not be
    // destroyed here.
    if (music->playback() == playback) {
        music->destroyPlayback();
    }
}

// The watches hold their title until it is destroyed, so they outlive both the screen and
// the title's other owners; a watch ends by itself once its wait is over.
const Lifetime& watches() {
    static Lifetime lifetime;
    return lifetime;
}

// The smoother held in this coroutine's frame is what keeps it alive; the loop just checks once
// per tick whether it may be let go.
Task<void> keepUntilItsRunEnds(std::shared_ptr<PlaybackLevelsSmoother> smoother, std::chrono::milliseconds tick) {
    while (smoother->isRunning()) {
        co_await delay(tick);
    }
}

using Pages = std::vector<std::shared_ptr<VyxPage>>;

// Passes the outcome of the load, pages or error, to the completer that loadWithin waits on.
// Cancellation is rethrown instead, so that it ends this task and is not reported as a failed
// load.
Task<void> forwardLoad(Task<Pages> load, Completer<Pages> done) {
    try {
        Pages pages = co_await std::move(load);
        done.complete(std::move(pages));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        done.completeError(std::current_exception());
    }
}

// The engine's answer to a page load, or WaitTimedOut once the limit has passed: a load
// that the engine never answers would otherwise hold the play action for the rest of the run.
Task<Pages> loadWithin(Task<Pages> load, Microseconds limit) {
    Completer<Pages> done;
    // The load runs under watches() and not under this call, so reaching the limit ends the wait
    // but does not cancel the load.
    spawn(watches(), [&] { return forwardLoad(std::move(load), done); });
    Timer timer;
    timer.start(limit, [done]() mutable {
        done.completeError(std::make_exception_ptr(WaitTimedOut("The music page did not load in time")));
    });
    co_return co_await done;
}

}  // namespace

PlayMusicController::PlayMusicController(std::shared_ptr<IAliasRepository> aliases,
                                         std::shared_ptr<IVyxPlaybackFactory> factory,
                                         std::shared_ptr<RecoverService> recover, TargetCurves curves,
                                         std::shared_ptr<PlaybackLevelsSmoother> smoother, AppPlaybackConfig config,
                                         Hooks hooks)
    : m_repository(std::move(aliases)),
      m_factory(std::move(factory)),
      m_recover(std::move(recover)),
      m_curves(std::move(curves)),
      m_smoother(std::move(smoother)),
      m_config(std::move(config)),
      m_hooks(std::move(hooks)) {
    if (!m_hooks.loadPages) {
        m_hooks.loadPages = [](std::vector<VyxPageLocation> locations) {
            return LoadPages(PlaybackStackNames::music).load(std::move(locations));
        };
    }
    if (!m_hooks.setStackVolume) {
        m_hooks.setStackVolume = [](double volume) {
            if (VyxPlaybackStackPtr stack = VyxEngine::instance().playbackStackFactory.get(PlaybackStackNames::music)) {
                stack->setVolume(volume, 0);
            }
        };
    }
}

PlayMusicController::~PlayMusicController() {
    // A smoothing run that the tool's closing would cut short leaves the layers between two
    // balances: the smoother stays until its run has ended.
    if (m_smoother && m_smoother->isRunning()) {
        // The tick is at least 1 ms: a configured interval of 0 would otherwise make the polling
        // loop spin without a pause.
        const std::chrono::milliseconds tick(std::max<std::int64_t>(1, m_config.smoothing().interval));
        spawn(watches(), [smoother = m_smoother, tick] { return keepUntilItsRunEnds(smoother, tick); });
    }
}

Task<void> PlayMusicController::loadMusic() {
    std::vector<MusicAlias> aliases = co_await m_repository->getAllMusicAliases();
    // The stable sort keeps titles of equal name in the repository's order. The member is replaced
    // after the wait, so a failed load leaves the previous list in place.
    std::stable_sort(aliases.begin(), aliases.end(),
                     [](const MusicAlias& a, const MusicAlias& b) { return a.model().name() < b.model().name(); });
    m_aliases = std::move(aliases);
    changed();
}

Task<void> PlayMusicController::playOrPause(std::string code) {
    // Choosing the selected title again means stop. m_lastSelected is left alone, and the watch
    // started in selectMusic destroys the playback once it has stopped.
    if (m_selectedCode && *m_selectedCode == code) {
        if (m_playingMusic && m_playingMusic->playback()) {
            m_playingMusic->playback()->unSelectInstant(0);
        }
        m_selectedCode.reset();
        m_playingMusic.reset();
        changed();
        co_return;
    }
    MusicPtr music = co_await setMusicPlayback(code);
    // A title without an asset or a playback leaves the current selection untouched. The same
    // holds when loading throws, because the members are set after both waits.
    if (!music) {
        co_return;
    }
    co_await selectMusic(music, m_mood, m_intensity);
    m_selectedCode = code;
    m_playingMusic = music;
    changed();
}

// Needs loadMusic to have run, as an unknown code throws. A null result means that the title
// cannot be played. The iterator is not used after the page wait, during which loadMusic could
// replace the list.
Task<MusicPtr> PlayMusicController::setMusicPlayback(std::string code) {
    const auto found = std::find_if(m_aliases.begin(), m_aliases.end(), [&](const MusicAlias& alias) {
        return alias.model().aliasProductionCode() == code;
    });
    if (found == m_aliases.end()) {
        throw std::runtime_error("Alias not found");
    }
    auto music = std::make_shared<Music>(*found);
    if (!music->assetName()) {
        co_return nullptr;
    }
    if (!music->page()->loaded()) {
        std::vector<VyxPageLocation> locations;
        locations.push_back(music->pageLocation());
        std::vector<std::shared_ptr<VyxPage>> pages = co_await loadWithin(
            m_hooks.loadPages(std::move(locations)), std::chrono::duration_cast<Microseconds>(kPageLoadLimit));
        m_loadedPages.insert(m_loadedPages.end(), pages.begin(), pages.end());
    }
    // The page's uuid is read after the load step, so the page has to be loaded by this point.
    std::shared_ptr<VyxPagePlayback> playback = m_factory->createPlayback(*music->page()->uuid());
    if (!playback) {
        co_return nullptr;
    }
    music->setPlayback(playback);
    // Registered in both places; playMusicDestroyWhenStopped undoes both.
    music->playbacks().push_back(playback);
    co_return music;
}

Task<void> PlayMusicController::selectMusic(MusicPtr music, int mood, double intensity) {
    const std::shared_ptr<VyxPagePlayback> playback = music->playback();
    if (!playback) {
        co_return;
    }
    const RecoverSnapshot snapshot = co_await m_recover->snapshot();
    // Volume, layer balance and both parameters are prepared before selectAdaptive, so the title
    // starts with the current settings instead of jumping to them.
    m_hooks.setStackVolume(mainVolumeFactor(snapshot.mainVolume));
    const std::vector<double> volumes = music->calculateBalancedLayerVolumes(mood, targetFormula(), intensity);
    VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*playback, mood);
    VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*playback, intensity);
    playback->selectAdaptive(false, volumes);
    m_lastSelected = music;
    // Must come after selectAdaptive, because the watch destroys at once a playback that it finds
    // stopped.
    spawn(watches(), [music, playback] { return playMusicDestroyWhenStopped(music, playback); });
}

void PlayMusicController::updateIntensity(double intensity) {
    // The old value is kept before it is overwritten, since smooth needs both ends. Going from the
    // initial 0.5 to 0.8 calls smooth with mood 1 twice, then 0.5 and 0.8.
    m_previousIntensity = m_intensity;
    m_intensity = intensity;
    changed();
    if (m_lastSelected && m_lastSelected->playback()) {
        VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*m_lastSelected->playback(), intensity);
    }
    if (m_playingMusic) {
        smooth(m_mood, m_mood, m_previousIntensity, intensity);
    }
}

void PlayMusicController::updateMood(int mood) {
    m_previousMood = m_mood;
    m_mood = mood;
    changed();
    if (m_lastSelected && m_lastSelected->playback()) {
        VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*m_lastSelected->playback(), mood);
    }
    // After a stop the parameter above may still be set, but the layers are no longer smoothed.
    if (m_playingMusic) {
        smooth(m_previousMood, mood, m_intensity, m_intensity);
    }
}

void PlayMusicController::smooth(int oldMood, int newMood, double oldIntensity, double newIntensity) {
    if (!m_lastSelected || !m_lastSelected->playback() || !m_smoother) {
        return;
    }
    const Formula& formula = targetFormula();
    const std::shared_ptr<VyxPagePlayback>& playback = m_lastSelected->playback();
    std::optional<std::vector<double>> start;
    // A playback new to the smoother needs its starting volumes, computed from the old mood and
    // intensity. For one it already has, no start is passed, so a quick second change does not
    // restart from a computed balance.
    if (!m_smoother->hasSmoothee(playback)) {
        start = m_lastSelected->calculateBalancedLayerVolumes(oldMood, formula, oldIntensity);
    }
    m_smoother->resetSmoothee(playback, m_lastSelected->calculateBalancedLayerVolumes(newMood, formula, newIntensity),
                              std::move(start));
    // Scheduled after the new target has been handed over, so the run has something to move
    // towards.
    m_smoother->scheduleTimer(m_config.smoothing().duration, m_config.smoothing().interval);
}

}  // namespace lw
