#pragma once

// Builds the music commands of the soundboard, carries intensity, mood and ambience
// intensity to every live music playback, smooths their layer levels, and remembers which
// music playback was started for which situation and which location slot. UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/app_playback_config.h"
#include "model/formula.h"
#include "presets/situation_repository.h"
#include "soundboard/local.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/music.h"
#include "soundboard/music_commands.h"
#include "soundboard/music_playback_command_pipeline.h"

namespace lw {

class MusicPlaybackService {
public:
    // `smoother` may be null (layer levels then jump).
    MusicPlaybackService(std::shared_ptr<MusicPlaybackCommandPipeline> pipeline,
                         std::shared_ptr<MusicSelectionCubit> musicSelectionCubit,
                         std::shared_ptr<IMusicAssetMetadataRepository> repository,
                         std::shared_ptr<IPlaybackLevelsSmoother> smoother,
                         std::shared_ptr<IVyxPlaybackFactory> factory);

    // No code: the situation's selection entry is emptied and the engine left alone. No
    // location: logged, nothing else. Otherwise a command joins the pipeline.
    void trySelectMusic(const Formula& targetFormula, const LocalPtr& local, int mood,
                        const std::optional<std::string>& musicAliasProductionCode, const SituationRef& situation,
                        double intensity, bool isCombatMusic = false);

    void sendIntensity(double value);
    void sendGlobalIntensity(double value);
    // Rounded to the nearest mood index first.
    void sendMood(double value);
    void setWinLoseParameterValue(int mood);
    void smoothIntensityAndMood(int oldMood, int newMood, const Formula& formula,
                                const AppPlaybackSmoothingConfig& smoothing, double oldIntensity, double newIntensity);

    void startPipeline();
    void stopPipeline();
    void clear();

    std::shared_ptr<VyxPagePlayback> playbackForMusicBySituation(const Situation& situation) const;
    std::shared_ptr<VyxPagePlayback> playbackForMusicByLocal(std::int64_t slotIndex) const;

    MusicPlaybackCommandPipeline& pipeline() { return *m_pipeline; }
    const std::shared_ptr<MusicSelectionCubit>& musicSelectionCubit() const { return m_musicSelectionCubit; }
    const std::shared_ptr<IMusicAssetMetadataRepository>& repository() const { return m_repository; }

private:
    // Playbacks that have not reported stopped (a new one that reported nothing yet counts).
    std::vector<std::shared_ptr<VyxPagePlayback>> livePlaybacks() const;

    std::shared_ptr<MusicPlaybackCommandPipeline> m_pipeline;
    std::shared_ptr<MusicSelectionCubit> m_musicSelectionCubit;
    std::shared_ptr<IMusicAssetMetadataRepository> m_repository;
    std::shared_ptr<IPlaybackLevelsSmoother> m_smoother;
    std::shared_ptr<IVyxPlaybackFactory> m_factory;
    std::map<std::int64_t, std::shared_ptr<VyxPagePlayback>> m_localMusicMapping;
    std::map<SituationId, std::shared_ptr<VyxPagePlayback>> m_situationMusicMapping;
};

}  // namespace lw
