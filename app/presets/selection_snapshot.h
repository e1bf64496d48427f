#pragma once

// How a selection seeds the soundboard's recovery snapshot: from a preset's defaults, and
// from the scene that a pending demo link asks for.

#include <cstdint>
#include <string_view>

#include "model/preset_data.h"
#include "model/scene_config.h"
#include "presets/recover_snapshot.h"

namespace lw {

// A new snapshot whose situation and location slot are the preset's defaults; every
// other value keeps the snapshot's own default.
RecoverSnapshot defaultSnapshotFor(const PresetData& preset);

// The mood index of a demo link scene's mood text: "dark" 0, "bright" 2, any other text 1
// (compared lower-cased). A demo link must always open on a playable mood, so an unknown
// name falls back to neutral here, whereas applying a scene on the soundboard marks an
// unknown name with -1.
std::int64_t moodFromSceneText(std::string_view mood);

// Takes the scene's situation, slot, mood, intensities, ambiences, triangle volumes and id
// into the snapshot; the other values stay as they are.
void applySceneToSnapshot(RecoverSnapshot& snapshot, const SceneConfig& scene);

}  // namespace lw
