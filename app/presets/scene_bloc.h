#pragma once

// The scene state holder: the scenes of the selected preset and the selected scene. It
// follows the preset holder, serves the scene list editor and tells the playback holders
// when a selected scene is to be applied. While one of its own changes is under way, the
// repository's list publications are ignored: the change emits its own state from the
// list it made.

#include <cstdint>
#include <memory>
#include <source_location>
#include <vector>

#include "presets/preset_bloc.h"
#include "presets/scene_repository.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kSceneBlocLabel = "Bloc:SceneBloc";

struct SceneEvent : LWBaseEvent {
    explicit SceneEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kSceneBlocLabel, where) {}
};

struct ScenePresetSelected : SceneEvent {
    explicit ScenePresetSelected(Preset preset, std::source_location where = std::source_location::current())
        : SceneEvent(where), preset(std::move(preset)) {}
    Preset preset;
};

struct ScenesLoaded : SceneEvent {
    explicit ScenesLoaded(std::vector<SceneConfigRef> scenes,
                          std::source_location where = std::source_location::current())
        : SceneEvent(where), scenes(std::move(scenes)) {}
    std::vector<SceneConfigRef> scenes;
};

// Reports the usage event SceneSelected with the scene's name when created.
struct SceneSelected : SceneEvent {
    SceneSelected(SceneConfigRef scene, bool isGoingToApply = false,
                  std::source_location where = std::source_location::current());
    SceneConfigRef scene;
    bool isGoingToApply;
};

// Reports the usage event SceneCreated with the scene's name when created.
struct SceneCreated : SceneEvent {
    explicit SceneCreated(SceneConfigRef scene, std::source_location where = std::source_location::current());
    SceneConfigRef scene;
};

struct SceneDeleted : SceneEvent {
    explicit SceneDeleted(SceneConfigRef scene, std::source_location where = std::source_location::current())
        : SceneEvent(where), scene(std::move(scene)) {}
    SceneConfigRef scene;
};

struct SceneEdited : SceneEvent {
    explicit SceneEdited(SceneConfigRef scene, std::source_location where = std::source_location::current())
        : SceneEvent(where), scene(std::move(scene)) {}
    SceneConfigRef scene;
};

struct SceneReordered : SceneEvent {
    SceneReordered(SceneConfigRef scene, std::int64_t oldIndex, std::int64_t newIndex,
                   std::source_location where = std::source_location::current())
        : SceneEvent(where), scene(std::move(scene)), oldIndex(oldIndex), newIndex(newIndex) {}
    SceneConfigRef scene;
    std::int64_t oldIndex;
    std::int64_t newIndex;
};

struct SceneState : LWBaseState {
    explicit SceneState(std::source_location where = std::source_location::current())
        : LWBaseState(kSceneBlocLabel, where) {}
};

struct SceneInitialState : SceneState {
    explicit SceneInitialState(std::source_location where = std::source_location::current()) : SceneState(where) {}
};

struct SceneLoadedState : SceneState {
    SceneLoadedState(std::vector<SceneConfigRef> scenes, std::optional<PresetData> preset,
                     std::source_location where = std::source_location::current())
        : SceneState(where), scenes(std::move(scenes)), preset(std::move(preset)) {}
    std::vector<SceneConfigRef> scenes;
    // The preset record the scenes belong to; none before the repository knew one.
    std::optional<PresetData> preset;
};

struct SceneSelectedState : SceneLoadedState {
    SceneSelectedState(std::vector<SceneConfigRef> scenes, std::optional<PresetData> preset,
                       SceneConfigRef selectedScene, bool isGoingToApply,
                       std::source_location where = std::source_location::current())
        : SceneLoadedState(std::move(scenes), std::move(preset), where),
          selectedScene(std::move(selectedScene)),
          isGoingToApply(isGoingToApply) {}
    SceneConfigRef selectedScene;
    bool isGoingToApply;
};

struct SceneChangingState : SceneLoadedState {
    using SceneLoadedState::SceneLoadedState;
};

using SceneStatePtr = std::shared_ptr<const SceneState>;

// What a listener that applies scenes takes from the holder's states. A new list of the
// preset (the holder's own reload after every change, or any change of the preset record)
// repeats the selected state with its flag; applying that again would move the board back
// to the scene a second time. A selection of the scene that is already selected passes
// through the changing state first, so it still counts as a new one.
class SceneApplyGate {
public:
    // The scene this state asks to apply, or none.
    SceneConfigRef sceneToApply(const SceneStatePtr& state);

private:
    std::optional<UuidValue> m_selected;
};

class SceneBloc : public Bloc<SceneStatePtr> {
public:
    SceneBloc(std::shared_ptr<PresetBloc> presetBloc, std::shared_ptr<SceneRepository> repository);
    ~SceneBloc() override;

    void close();

private:
    // Sends the preset holder the list the change left, so its preset carries it too.
    void tellPresetHolder(const std::vector<SceneConfigRef>& scenes);

    std::shared_ptr<PresetBloc> m_presetBloc;
    std::shared_ptr<SceneRepository> m_repository;
    Subscription m_presetSubscription;
    Subscription m_scenesSubscription;
    bool m_modifying = false;
};

}  // namespace lw
