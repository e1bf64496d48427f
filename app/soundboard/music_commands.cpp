/*
 * Carries out the commands that start a music title and take it away again. Executing loads the
 * title and, if needed, its page, creates a playback, sets its parameters and selects it, then
 * records the title in the selection cubit. A watch owned by the title destroys the playback once
 * it stops, whichever way that came about. Two classes are called MusicSelection: the one in lw is
 * the immutable map from situation to title, the one in lw::commands is the command.
 */
#include "soundboard/music_commands.h"

#include <algorithm>

#include "services/logger.h"
#include "soundboard/page_parameters.h"

namespace lw {

MusicPtr MusicSelection::musicForSituation(const Situation& situation) const {
    auto it = m_entries.find(situation.situationId());
    return it == m_entries.end() ? nullptr : it->second;
}

MusicSelectionPtr MusicSelection::withMusicForSituation(MusicPtr music, const Situation& situation) const {
    auto copy = std::make_shared<MusicSelection>(*this);
    // The change goes into the copy, so holders of the earlier selection keep seeing the old map.
    // Null music still leaves an entry for the situation.
    copy->m_entries[situation.situationId()] = std::move(music);
    return copy;
}

void MusicSelectionCubit::setMusicSelection(MusicSelectionPtr selection) {
    if (m_closed) {
        Logger::instance().warning(LogModule::musicSelection, "Tried to emit after close — ignored");
        return;
    }
    emit(std::move(selection));
}

namespace commands {

namespace {

// Waits for the first stop of the playback, then lets the entity destroy it. Owned by the
// entity: an entity that goes ends the watch.
Task<void> musicCommandsDestroyWhenStopped(Music* music, std::shared_ptr<VyxPagePlayback> playback) {
    // The coroutine holds the playback by shared pointer, so it outlives the list entry and the
    // entity's own reference, both of which are dropped below.
    co_await playback->stateStream().firstWhere(
        [](const VyxPlaybackState& s) { return s == VyxPlaybackState::stopped; });
    // Taken out of the list first, because destroyPlayback() expects its caller to have done so.
    std::erase(music->playbacks(), playback);
    music->destroyPlayback();
}

}  // namespace

Task<void> MusicSelection::execute() {
    MusicPtr music = co_await setUpMusic();
    if (!music) {
        Logger::instance().at(*this).log(missingMusicText());
        co_return;
    }
    selectMusic(music);
    // Set after selectMusic() returns, so cancel() does nothing for a command that failed or is
    // still loading.
    m_selectedMusic = music;
}

Task<MusicPtr> MusicSelection::setUpMusic() {
    Logger& log = Logger::instance();
    MusicPtr music = co_await m_context.loader(m_context.musicAliasProductionCode);
    if (!music) {
        log.warning(LogModule::musicSelection, "music == null");
        co_return nullptr;
    }
    // Checked before the page is loaded, since the file name in pageLocation() is built from the
    // asset name.
    if (!music->assetName()) {
        log.warning(LogModule::musicSelection, "music.assetName==null");
        co_return nullptr;
    }
    // Several entities can share one engine page, so it may already be loaded by an earlier
    // command.
    if (!music->page()->loaded()) {
        std::vector<VyxPageLocation> locations{music->pageLocation()};
        co_await m_context.pageLoader(std::move(locations));
    }
    // Comes after the load, so the playback is made from a page the loader has finished with.
    std::shared_ptr<VyxPagePlayback> playback = m_context.factory->createPlayback(*music->page()->uuid());
    if (!playback) {
        log.warning(LogModule::musicSelection, "playback==null");
        co_return nullptr;
    }
    // The entity keeps the playback twice: as the current one, used by selectMusic() and cancel(),
    // and in the list that the stop watch clears.
    music->setPlayback(playback);
    music->playbacks().push_back(playback);
    co_return music;
}

void MusicSelection::selectMusic(const MusicPtr& music) {
    Logger& log = Logger::instance();
    const std::shared_ptr<VyxPagePlayback> playback = music->playback();
    if (!playback) {
        log.warning(LogModule::musicSelection, "existingPlayback==null, " + music->alias().model().toString());
        return;
    }
    log.info(LogModule::musicSelection, "Playing music: " + music->alias().model().toString());
    const Situation& situation = *m_context.situation;
    const std::vector<double> volumes =
        music->calculateBalancedLayerVolumes(m_context.mood, m_context.targetFormula, m_context.intensity);
    m_context.updateLocalMusicMapping(m_context.local->buttonIndex(), playback);
    m_context.updateSituationMusicMapping(situation, playback);
    // The parameters are set before selectAdaptive(), so situation, mood and intensity are in
    // place when the transition begins.
    VyxPagePlaybackExtension::setSoundboardParameterValues(*playback, situation.value(),
                                                           winLoseParameterValue(m_context.mood));
    VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*playback, m_context.mood);
    VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*playback, m_context.intensity);
    // fast() is the choice of the subclass: true for combat music, false for situation music.
    playback->selectAdaptive(fast(), volumes);
    const auto& cubit = m_context.musicSelectionCubit;
    cubit->setMusicSelection(cubit->state()->withMusicForSituation(music, situation));
    // The watch gets a raw pointer because the title's own lifetime holds it; a shared pointer
    // would make the title keep itself alive.
    spawn(music->lifetime(), [raw = music.get(), playback] { return musicCommandsDestroyWhenStopped(raw, playback); });
}

Task<void> MusicSelection::cancel() {
    if (!m_selectedMusic) {
        co_return;
    }
    // A copy, because the stop awaited below also wakes the watch, which resets the title's own
    // pointer. If the watch has already run, the pointer is null and the command returns with a
    // warning.
    const std::shared_ptr<VyxPagePlayback> playback = m_selectedMusic->playback();
    if (!playback) {
        Logger::instance().warning(LogModule::musicSelection,
                                   "existingPlayback==null, " + m_selectedMusic->alias().model().toString());
        co_return;
    }
    playback->unSelectInstant();
    // A playback that already stopped, or that the engine no longer knows, will never
    // report a stop again: waiting for one would hold the pipeline for good.
    if (!playback->valid() || playback->state() == VyxPlaybackState::stopped) {
        co_return;
    }
    co_await playback->stateStream().firstWhere(
        [](const VyxPlaybackState& s) { return s == VyxPlaybackState::stopped; });
}

std::string SelectSituationMusic::toString() const {
    return "SelectSituationMusic(" + context().musicAliasProductionCode + ")";
}

std::string SelectCombatMusic::toString() const {
    return "SelectCombatMusic(" + context().musicAliasProductionCode + ")";
}

}  // namespace commands

}  // namespace lw
