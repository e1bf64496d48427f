/*
 * Holds the scene list of the current preset and sends each edit down one path: copy the list,
 * change the copy, and let commit renumber it, swap it in, notify the listeners and start a
 * detached write. load fills the same list from the store and sets the preset that later writes go
 * to, so edits made before the first load stay in memory. Scenes are matched by id, not by
 * content. Edits replace the shared const scenes instead of altering them, so a scene someone
 * still holds does not change under them.
 */
#include "presets/scene_repository.h"

#include <algorithm>

#include "services/logger.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"

namespace lw {

SceneRepository::SceneRepository(std::shared_ptr<IPresetDataDataProvider> presetStore)
    : m_presetStore(std::move(presetStore)) {}

Task<std::vector<SceneConfigRef>> SceneRepository::load(PresetData preset) {
    // The number identifies this call across the wait. If a second load raises the counter from 1
    // to 2 while the first is reading, the first finds 1 != 2 afterwards and leaves the list
    // alone.
    const std::uint64_t thisLoad = ++m_loadCounter;
    // The id has to be copied out before the next line moves the preset away.
    const std::string id = preset.id().text();
    m_currentPreset = std::move(preset);
    std::optional<PresetData> stored = co_await m_presetStore->read(id);
    if (thisLoad != m_loadCounter) {
        Logger::instance().trace(LogModule::scene,
                                 "load: stale result for " + id + " discarded (newer load in flight)");
        co_return m_scenes;
    }
    if (!stored) {
        Logger::instance().warning(LogModule::scene, "presetData == null");
        co_return std::vector<SceneConfigRef>{};
    }
    std::vector<SceneConfigRef> scenes;
    scenes.reserve(stored->scenes().size());
    for (const SceneConfigRef& scene : stored->scenes()) {
        scenes.push_back(std::make_shared<const SceneConfig>(scene->copyWith()));
    }
    m_scenes = std::move(scenes);
    notifyListeners(m_scenes);
    co_return m_scenes;
}

SceneConfigRef SceneRepository::create(const SceneConfig& scene) {
    std::vector<SceneConfig> scenes = copies();
    scenes.push_back(scene);
    commit(std::move(scenes));
    return m_scenes.back();
}

void SceneRepository::update(const SceneConfig& scene) {
    const std::optional<std::size_t> index = indexOf(scene);
    if (!index) {
        Logger::instance().trace(LogModule::scene, "update: " + scene.toString() + " is not in the list");
        return;
    }
    std::vector<SceneConfig> scenes = copies();
    // The index stays valid for the insert even for the last scene: with three scenes and index 2,
    // the erase leaves two and position 2 is the end.
    scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(*index));
    scenes.insert(scenes.begin() + static_cast<std::ptrdiff_t>(*index), scene);
    commit(std::move(scenes));
}

void SceneRepository::remove(const SceneConfig& scene) {
    std::vector<SceneConfig> scenes = copies();
    // There is no lookup first as in update, so an id that is not in the list still leads to a
    // commit and a write.
    std::erase_if(scenes, [&](const SceneConfig& each) { return each.id() == scene.id(); });
    commit(std::move(scenes));
}

void SceneRepository::reOrder(const SceneConfig& scene, std::int64_t oldIndex, std::int64_t newIndex) {
    const std::optional<std::size_t> found = indexOf(scene);
    if (!found || static_cast<std::int64_t>(*found) != oldIndex) {
        return;
    }
    const auto index = static_cast<std::int64_t>(*found);
    const auto length = static_cast<std::int64_t>(m_scenes.size());
    // newIndex counts places before the scene is taken out, so a move down the list lands one
    // lower. Among four scenes, 0 to 3 gives target 2 and 3 to 1 gives target 1; newIndex 4 gives
    // 3, the end. The clamp keeps the target a valid insert position after the erase.
    const std::int64_t target = std::clamp(index < newIndex ? newIndex - 1 : newIndex, std::int64_t{0}, length - 1);
    std::vector<SceneConfig> scenes = copies();
    scenes.erase(scenes.begin() + index);
    scenes.insert(scenes.begin() + target, scene);
    commit(std::move(scenes));
}

std::vector<SceneConfig> SceneRepository::copies() const {
    std::vector<SceneConfig> scenes;
    scenes.reserve(m_scenes.size() + 1);
    for (const SceneConfigRef& scene : m_scenes) {
        scenes.push_back(*scene);
    }
    return scenes;
}

std::optional<std::size_t> SceneRepository::indexOf(const SceneConfig& scene) const {
    for (std::size_t i = 0; i < m_scenes.size(); ++i) {
        if (m_scenes[i]->id() == scene.id()) {
            return i;
        }
    }
    return std::nullopt;
}

void SceneRepository::commit(std::vector<SceneConfig> scenes) {
    std::vector<SceneConfigRef> numbered;
    numbered.reserve(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        SceneConfig::Changes changes;
        changes.listPosition = static_cast<std::int64_t>(i + 1);
        numbered.push_back(std::make_shared<const SceneConfig>(scenes[i].copyWith(std::move(changes))));
    }
    m_scenes = std::move(numbered);
    notifyListeners(m_scenes);
    if (!m_currentPreset) {
        return;
    }
    // writeBack takes the store, preset and list by value, so a later edit or preset switch does
    // not change what this write carries.
    writeBack(m_presetStore, *m_currentPreset, m_scenes).detach();
}

Task<void> SceneRepository::writeBack(std::shared_ptr<IPresetDataDataProvider> store, PresetData preset,
                                      std::vector<SceneConfigRef> scenes) {
    std::optional<Error> failure;
    StackTrace stack;
    try {
        // The preset given to the last load may be older than its record: the skin, the name
        // or the ambiences can have been stored since. Only the scenes are ours to replace.
        std::optional<PresetData> stored = co_await store->read(preset.id().text());
        PresetData::Changes changes;
        changes.scenes = std::move(scenes);
        preset = (stored ? *stored : preset).copyWith(std::move(changes));
        co_await store->update(preset.id().text(), preset);
    } catch (const TaskCancelled&) {
        // Cancellation is passed on as it is, so that it is not wrapped and reported as a failed
        // write.
        throw;
    } catch (...) {
        failure = Error(std::current_exception());
        stack = StackTrace::current();
    }
    if (failure) {
        // The attached JSON shows how far the write got: the merged record if the update failed,
        // the preset as passed in if the read did.
        throw LWWrappedException(*failure, stack, {}, preset.toJson().dump());
    }
}

}  // namespace lw
