/*
 * Turns a choice of music into commands for the pipeline and pushes parameter changes straight to
 * the music that is already sounding. A selection goes through trySelectMusic() into a command
 * context, whose callbacks let the command load music later and record a playback in the two
 * mappings that the playbackForMusic lookups read. Intensity, mood and layer levels bypass the
 * pipeline and go at once to the playbacks that are not stopped. After stopPipeline() or clear(),
 * a new command only waits in the queue until startPipeline() is called.
 */
#include "soundboard/music_playback_service.h"

#include <cmath>

#include "services/logger.h"
#include "soundboard/page_parameters.h"

namespace lw {

namespace {

// The commands may outlive the soundboard's repository; they then load nothing.
Task<MusicPtr> loadMusicThrough(std::weak_ptr<IMusicAssetMetadataRepository> repository, std::string code) {
    // The strong reference lives in the coroutine frame, so the repository cannot be destroyed
    // while the load is suspended. Both parameters are taken by value because the frame must own
    // them after the caller has gone on.
    auto r = repository.lock();
    if (!r) {
        co_return nullptr;
    }
    co_return co_await r->loadMusic(std::move(code));
}

Task<std::vector<std::shared_ptr<VyxPage>>> loadPagesThrough(std::weak_ptr<IMusicAssetMetadataRepository> repository,
                                                             std::vector<VyxPageLocation> locations) {
    // Locked across the await as in loadMusicThrough(); an expired repository yields an empty
    // list, not an error.
    auto r = repository.lock();
    if (!r) {
        co_return std::vector<std::shared_ptr<VyxPage>>{};
    }
    co_return co_await r->loadPages(std::move(locations));
}

}  // namespace

MusicPlaybackService::MusicPlaybackService(std::shared_ptr<MusicPlaybackCommandPipeline> pipeline,
                                           std::shared_ptr<MusicSelectionCubit> musicSelectionCubit,
                                           std::shared_ptr<IMusicAssetMetadataRepository> repository,
                                           std::shared_ptr<IPlaybackLevelsSmoother> smoother,
                                           std::shared_ptr<IVyxPlaybackFactory> factory)
    : m_pipeline(std::move(pipeline)),
      m_musicSelectionCubit(std::move(musicSelectionCubit)),
      m_repository(std::move(repository)),
      m_smoother(std::move(smoother)),
      m_factory(std::move(factory)) {}

void MusicPlaybackService::trySelectMusic(const Formula& targetFormula, const LocalPtr& local, int mood,
                                          const std::optional<std::string>& code, const SituationRef& situation,
                                          double intensity, bool isCombatMusic) {
    // Tested before the location, so a selection can be emptied even when no location is set. An
    // empty string counts as no code. The situation is dereferenced here and must not be null.
    if (!code || code->empty()) {
        m_musicSelectionCubit->setMusicSelection(
            m_musicSelectionCubit->state()->withMusicForSituation(nullptr, *situation));
        return;
    }
    if (!local) {
        Logger::instance().info(LogModule::musicSelection, "trySelectMusic local == null");
        return;
    }
    commands::MusicCommandContext context;
    context.musicAliasProductionCode = *code;
    context.mood = mood;
    context.intensity = intensity;
    context.targetFormula = targetFormula;
    context.local = local;
    context.situation = situation;
    context.musicSelectionCubit = m_musicSelectionCubit;
    // The loaders capture a weak pointer, so a command still held by the pipeline does not keep
    // the repository alive. The selection cubit and the factory, in contrast, are shared with the
    // command.
    std::weak_ptr<IMusicAssetMetadataRepository> repository = m_repository;
    context.loader = [repository](std::string c) { return loadMusicThrough(repository, std::move(c)); };
    context.pageLoader = [repository](std::vector<VyxPageLocation> l) {
        return loadPagesThrough(repository, std::move(l));
    };
    // One entry per slot: a later playback for the same slot replaces the earlier one. Entries are
    // not removed when their playback stops, only by clear().
    context.updateLocalMusicMapping = [this](std::int64_t slot, std::shared_ptr<VyxPagePlayback> playback) {
        m_localMusicMapping[slot] = std::move(playback);
    };
    context.updateSituationMusicMapping = [this](const Situation& s, std::shared_ptr<VyxPagePlayback> playback) {
        m_situationMusicMapping[s.situationId()] = std::move(playback);
    };
    context.factory = m_factory;
    // The pipeline runs only the newest waiting command, so each command carries its whole context
    // and must not rely on an earlier one having run.
    if (isCombatMusic) {
        m_pipeline->add(std::make_shared<commands::SelectCombatMusic>(std::move(context)));
    } else {
        m_pipeline->add(std::make_shared<commands::SelectSituationMusic>(std::move(context)));
    }
}

// Builds a fresh list of shared pointers on each call, so the senders below iterate over their own
// copy and a playback stays alive while its parameters are being set.
std::vector<std::shared_ptr<VyxPagePlayback>> MusicPlaybackService::livePlaybacks() const {
    std::vector<std::shared_ptr<VyxPagePlayback>> live;
    for (const auto& playback : m_repository->allMusicPlaybacks()) {
        if (playback->state() != VyxPlaybackState::stopped) {
            live.push_back(playback);
        }
    }
    return live;
}

void MusicPlaybackService::sendIntensity(double value) {
    for (const auto& playback : livePlaybacks()) {
        VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*playback, value);
    }
}

void MusicPlaybackService::sendGlobalIntensity(double value) {
    for (const auto& playback : livePlaybacks()) {
        VyxPagePlaybackExtension::setSoundBoardGlobalIntensityParameterValue(*playback, value);
    }
}

void MusicPlaybackService::sendMood(double value) {
    // std::lround rounds halves away from zero: 1.4 becomes mood 1 and is sent as 0.5, while 1.5
    // becomes mood 2 and is sent as 1.0.
    const int mood = static_cast<int>(std::lround(value));
    for (const auto& playback : livePlaybacks()) {
        VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*playback, mood);
    }
}

void MusicPlaybackService::setWinLoseParameterValue(int mood) {
    for (const auto& playback : livePlaybacks()) {
        // One mood drives two page parameters. Mood -1 gives win_lose 0.0 and mood 0.5, since it
        // matches no named mood; mood 2 gives win_lose 0.5 and mood 1.0.
        VyxPagePlaybackExtension::setSoundboardWinLoseParameterValue(*playback, winLoseParameterValue(mood));
        VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*playback, mood);
    }
}

void MusicPlaybackService::smoothIntensityAndMood(int oldMood, int newMood, const Formula& formula,
                                                  const AppPlaybackSmoothingConfig& smoothing, double oldIntensity,
                                                  double newIntensity) {
    if (!m_smoother) {
        return;
    }
    for (const MusicPtr& music : m_repository->musics()) {
        const std::shared_ptr<VyxPagePlayback>& playback = music->playback();
        // Music without a playback, or with a stopped one, has no levels to move.
        if (!playback || playback->state() == VyxPlaybackState::stopped) {
            continue;
        }
        std::optional<std::vector<double>> start;
        // Only a playback the smoother does not track yet is given start levels, computed from the
        // old mood and intensity. For one already tracked the start stays empty, so that the old
        // target is not passed off as its present level.
        if (!m_smoother->hasSmoothee(playback)) {
            start = music->calculateBalancedLayerVolumes(oldMood, formula, oldIntensity);
        }
        // Old and new levels come from the same formula, so only the change of mood or intensity
        // separates the two lists.
        m_smoother->resetSmoothee(playback, music->calculateBalancedLayerVolumes(newMood, formula, newIntensity),
                                  std::move(start));
    }
    // Scheduled once after the loop, so all the targets set above share one duration and interval.
    m_smoother->scheduleTimer(smoothing.duration, smoothing.interval);
}

void MusicPlaybackService::startPipeline() { m_pipeline->start(); }

void MusicPlaybackService::stopPipeline() {
    // Clearing comes first: it drops the waiting commands and starts cancelling those that ran,
    // and stop() then abandons the current run and the tick. The mappings stay, so lookups still
    // answer after a plain stop.
    m_pipeline->clear();
    m_pipeline->stop();
}

void MusicPlaybackService::clear() {
    // Goes further than stopPipeline(): it also forgets which playback belongs to which situation
    // and slot, and halts the smoothing. The playbacks themselves are not told to stop here.
    m_localMusicMapping.clear();
    m_situationMusicMapping.clear();
    m_pipeline->clear();
    m_pipeline->stop();
    if (m_smoother) {
        m_smoother->cancelTimer();
    }
}

std::shared_ptr<VyxPagePlayback> MusicPlaybackService::playbackForMusicBySituation(const Situation& situation) const {
    // Returns null when nothing was recorded for the situation. A playback found here may have
    // stopped since, so check its state before treating it as sounding.
    auto it = m_situationMusicMapping.find(situation.situationId());
    return it == m_situationMusicMapping.end() ? nullptr : it->second;
}

std::shared_ptr<VyxPagePlayback> MusicPlaybackService::playbackForMusicByLocal(std::int64_t slotIndex) const {
    auto it = m_localMusicMapping.find(slotIndex);
    return it == m_localMusicMapping.end() ? nullptr : it->second;
}

}  // namespace lw
