/*
 * Gathers the soundboard's live settings into one SceneConfig value. createScene asks the state
 * provider for each setting, lets the situation repository supply the key under which the
 * situation is kept, and turns the mood index into a lower-case name through the helpers above it.
 * No state is kept between calls and nothing is stored here, so the caller has to hand the result
 * on.
 */
#include "presets/scene_config_service.h"

#include <QString>

#include "services/date_time.h"
#include "services/logger.h"
#include "services/uuid_value.h"

namespace lw {

namespace {

std::string lowerCasedMood(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// A mood index that names no mood is stored as a name that matches none, which reads back
// as the same index instead of failing the capture.
std::string sceneConfigServiceMoodName(const Situation& situation, std::int64_t index) {
    const std::vector<std::string>& names = situation.moodNames();
    // The comparison is signed so that a negative index is caught before the cast to size_t. With
    // three names, 0 to 2 pass, while -1 and 3 give the empty name.
    if (index < 0 || index >= static_cast<std::int64_t>(names.size())) {
        return {};
    }
    return lowerCasedMood(names[static_cast<std::size_t>(index)]);
}

}  // namespace

SceneConfigService::SceneConfigService(std::shared_ptr<const ISoundboardStateProvider> soundboard,
                                       std::shared_ptr<const SituationRepository> situations)
    : m_soundboard(std::move(soundboard)), m_situations(std::move(situations)) {}

SceneConfig SceneConfigService::createScene() const {
    std::vector<std::string> globals;
    // Walking the repository's codes gives the captured list their order, whatever order they were
    // selected in.
    for (const std::string& code : m_soundboard->globalAmbienceProductionCodes()) {
        if (m_soundboard->isGlobalAmbienceSelected(code)) {
            globals.push_back(code);
        }
    }

    const SituationRef situation = m_soundboard->currentSituation();
    const std::optional<SceneMusic> music = m_soundboard->musicForSituation(*situation);
    // A missing title and a title without an alias code both become nullopt; only the description
    // in the log line tells them apart.
    const std::optional<std::string> musicCode = music ? music->aliasProductionCode : std::nullopt;
    Logger::instance().info(LogModule::musicSelection,
                            "[SceneMusic] createScene: situation=" + situation->displayName() +
                                ", currentMusic=" + (music ? music->description : "null") +
                                ", musicAliasProductionCode=" + musicCode.value_or("null"));

    const TriangleVolumes triangle = m_soundboard->triangleVolumes();
    Parameters parameters(m_soundboard->locationButtonIndex(), m_situations->sceneKeyFor(*situation),
                          sceneConfigServiceMoodName(*situation, m_soundboard->moodIndex()), m_soundboard->intensity(),
                          std::move(globals), m_soundboard->globalAmbienceIntensity(),
                          {triangle.music, triangle.local, triangle.global}, musicCode);
    return SceneConfig(UuidValue::generateTimeBased(), "Current Snapshot Scene", 0, std::move(parameters),
                       DateTime::now());
}

}  // namespace lw
