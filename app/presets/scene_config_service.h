#pragma once

// Captures the soundboard's current state as a scene: the scene list editor stores what it
// captures for new scenes and when the user overwrites a scene. The state is read from the
// soundboard screen's playback holders through ISoundboardStateProvider.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/scene_config.h"
#include "presets/situation_repository.h"

namespace lw {

// The music title chosen for a situation: its text form (for the log) and its alias
// production code.
struct SceneMusic {
    std::string description;
    std::optional<std::string> aliasProductionCode;
};

// The triangle mixer's position: the volume model's three volumes.
struct TriangleVolumes {
    double music = 0.0;
    double local = 0.0;
    double global = 0.0;
};

// What a scene capture reads of the soundboard's holders: the location slot, situation,
// mood and intensity holders, the global ambience repository and selection, the volume
// model and the music selection.
class ISoundboardStateProvider {
public:
    virtual ~ISoundboardStateProvider() = default;
    // The location slot holder's index; -1 while no slot is selected.
    virtual std::int64_t locationButtonIndex() const = 0;
    virtual SituationRef currentSituation() const = 0;
    // The mood holder's index: 0 dark, 1 neutral, 2 bright.
    virtual std::int64_t moodIndex() const = 0;
    virtual double intensity() const = 0;
    // The alias production codes of the global ambience repository, in its order.
    virtual std::vector<std::string> globalAmbienceProductionCodes() const = 0;
    // Whether the global ambience selection counts the ambience as selected.
    virtual bool isGlobalAmbienceSelected(const std::string& productionCode) const = 0;
    virtual double globalAmbienceIntensity() const = 0;
    virtual TriangleVolumes triangleVolumes() const = 0;
    // The title the music selection holds for the situation; none when it holds none.
    virtual std::optional<SceneMusic> musicForSituation(const Situation& situation) const = 0;
};

class SceneConfigService {
public:
    SceneConfigService(std::shared_ptr<const ISoundboardStateProvider> soundboard,
                       std::shared_ptr<const SituationRepository> situations);

    // A new scene "Current Snapshot Scene" at list position 0 holding the current state. The
    // situation is stored so that the situation lookup gives it back: under its default name
    // as before, under its id while the preset gives it a name of its own.
    SceneConfig createScene() const;

private:
    std::shared_ptr<const ISoundboardStateProvider> m_soundboard;
    std::shared_ptr<const SituationRepository> m_situations;
};

}  // namespace lw
