#pragma once

// The scenes of the current preset, in memory and in list order. Every change renumbers
// the list (listPosition is the 1-based place), publishes the new list and writes it back
// into the preset's record without waiting: callers go on as soon as the list has changed,
// and a failed write reaches the exception handler as an uncaught error.
//
// Loads may overlap when presets are switched quickly; only the newest load's result is
// taken.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/preset_data.h"
#include "model/scene_config.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/reactive.h"
#include "runtime/task.h"

namespace lw {

class SceneRepository : public Reactive<std::vector<SceneConfigRef>> {
public:
    explicit SceneRepository(std::shared_ptr<IPresetDataDataProvider> presetStore);

    // Makes the preset current and gives its stored scenes. An absent record leaves the list
    // as it was and gives an empty list; a load overtaken by a newer one gives the list as it
    // is then.
    Task<std::vector<SceneConfigRef>> load(PresetData preset);

    // Appends the scene; gives it as stored, with its place in the list.
    SceneConfigRef create(const SceneConfig& scene);
    // Replaces the scene with the same id in its place; a scene no longer in the list
    // changes nothing.
    void update(const SceneConfig& scene);
    // Removes every scene with the scene's id.
    void remove(const SceneConfig& scene);
    // Moves the scene found at `oldIndex` so that it lands before the scene that was at
    // `newIndex` (list-view drag semantics); nothing happens when the scene is not at
    // `oldIndex`.
    void reOrder(const SceneConfig& scene, std::int64_t oldIndex, std::int64_t newIndex);

    const std::vector<SceneConfigRef>& scenes() const { return m_scenes; }
    const std::vector<SceneConfigRef>& loadCurrentScenes() const { return m_scenes; }
    const std::optional<PresetData>& currentPreset() const { return m_currentPreset; }

private:
    // Renumbers (each scene copied with the current time), takes the list, publishes it and
    // starts writing it back.
    void commit(std::vector<SceneConfig> scenes);
    std::vector<SceneConfig> copies() const;
    std::optional<std::size_t> indexOf(const SceneConfig& scene) const;
    static Task<void> writeBack(std::shared_ptr<IPresetDataDataProvider> store, PresetData preset,
                                std::vector<SceneConfigRef> scenes);

    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    std::vector<SceneConfigRef> m_scenes;
    std::optional<PresetData> m_currentPreset;
    std::uint64_t m_loadCounter = 0;
};

}  // namespace lw
