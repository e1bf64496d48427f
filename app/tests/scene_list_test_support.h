/*
 * Supplies a soundboard state with fixed answers, save for a situation that a test can set, and a
 * builder for scenes numbered by one integer.
 */
#pragma once

// What the scene list reads of the soundboard, and a scene of the list, for the tests that
// build the list.

#include <memory>
#include <string>

#include "model/scene_config.h"
#include "presets/scene_config_service.h"
#include "selection_fakes.h"

namespace lw::test {

// The answers are constants, so a test can write out expected values by hand. The situation is
// read again at each call, so it may be changed midway.
class EditorSoundboard : public ISoundboardStateProvider {
public:
    std::int64_t locationButtonIndex() const override { return 3; }
    SituationRef currentSituation() const override { return situation; }
    std::int64_t moodIndex() const override { return 2; }
    double intensity() const override { return 0.4; }
    std::vector<std::string> globalAmbienceProductionCodes() const override { return {}; }
    bool isGlobalAmbienceSelected(const std::string&) const override { return false; }
    double globalAmbienceIntensity() const override { return 0.2; }
    TriangleVolumes triangleVolumes() const override { return {0.2, 0.3, 0.5}; }
    std::optional<SceneMusic> musicForSituation(const Situation&) const override { return std::nullopt; }
    SituationRef situation;
};

// n feeds both the id and the list position: n = 2 gives testUuid(102) at position 2.
inline SceneConfigRef sceneListEditorScene(int n, const std::string& name, const std::string& mood,
                                           std::int64_t slot = 1) {
    return std::make_shared<const SceneConfig>(UuidValue(testUuid(100 + n)), name, n,
                                               Parameters(slot, "relaxed", mood, 0.5, {}, 1.0, {0.3, 0.3, 0.4}),
                                               DateTime::parse("2025-03-04T05:06:07.000Z"));
}

}  // namespace lw::test
