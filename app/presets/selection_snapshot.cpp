/*
 * Fills a recovery snapshot in two ways: defaultSnapshotFor builds a new one from a preset, and
 * applySceneToSnapshot overwrites part of an existing one from a scene, turning the mood text into
 * its index on the way. Nothing is kept between calls.
 */
#include "presets/selection_snapshot.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "services/ascii_text.h"

namespace lw {

RecoverSnapshot defaultSnapshotFor(const PresetData& preset) {
    RecoverSnapshot snapshot;
    snapshot.situation = preset.defaultSituation();
    snapshot.location = preset.defaultLocalButtonInt();
    return snapshot;
}

std::int64_t moodFromSceneText(std::string_view mood) {
    const std::string lower = asciiLowerCased(mood);
    if (lower == "dark") {
        return 0;
    }
    if (lower == "bright") {
        return 2;
    }
    return 1;
}

void applySceneToSnapshot(RecoverSnapshot& snapshot, const SceneConfig& scene) {
    const Parameters& parameters = scene.parameters();
    snapshot.situation = parameters.situation();
    snapshot.location = parameters.buttonIndex();
    snapshot.globalAmbienceIntensity = parameters.globalsIntensity();
    // Cleared first so that the scene's codes replace the earlier ones instead of adding to them.
    snapshot.globals.clear();
    for (const std::string& code : parameters.globalsProductionCodes()) {
        snapshot.select(code, true);
    }
    snapshot.intensity = parameters.intensity();
    snapshot.mood = moodFromSceneText(parameters.mood());
    const std::vector<double>& triangle = parameters.trianglePosition();
    // A volume is taken only if the list reaches it: {0.5, 0.2} sets musicVolume to 0.5 and
    // localVolume to 0.2 and keeps globalVolume as it was.
    if (triangle.size() > 0) {
        snapshot.musicVolume = triangle[0];
    }
    if (triangle.size() > 1) {
        snapshot.localVolume = triangle[1];
    }
    if (triangle.size() > 2) {
        snapshot.globalVolume = triangle[2];
    }
    snapshot.sceneId = scene.id().text();
}

}  // namespace lw
