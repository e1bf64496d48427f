#pragma once

// The preset state holder: the presets of the selected universe and the selected preset.
// It follows the universe holder (each selected universe loads its presets and selects the
// first) and carries out the screens' preset changes through the preset repository and
// service, announcing each result as a new state. States have no value equality: every
// emitted state reaches the listeners.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "presets/preset.h"
#include "presets/preset_metadata_repository.h"
#include "presets/preset_service.h"
#include "presets/scene_repository.h"
#include "presets/skin.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kPresetBlocLabel = "Bloc:PresetBloc";

struct PresetBaseEvent : LWBaseEvent {
    explicit PresetBaseEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kPresetBlocLabel, where) {}
};

struct PresetUniverseSelectEvent : PresetBaseEvent {
    explicit PresetUniverseSelectEvent(Universe universe, std::source_location where = std::source_location::current())
        : PresetBaseEvent(where), universe(std::move(universe)) {}
    Universe universe;
};

struct PresetSelectEvent : PresetBaseEvent {
    explicit PresetSelectEvent(Preset preset, std::source_location where = std::source_location::current())
        : PresetBaseEvent(where), preset(std::move(preset)) {}
    Preset preset;
};

// The events below report their usage event when they are created.
struct PresetDeletedEvent : PresetBaseEvent {
    explicit PresetDeletedEvent(std::string presetId, std::source_location where = std::source_location::current());
    std::string presetId;
};

struct PresetRenamedEvent : PresetBaseEvent {
    PresetRenamedEvent(Universe universe, std::string presetId, std::string newName,
                       std::source_location where = std::source_location::current());
    Universe universe;
    std::string presetId;
    std::string newName;
};

struct PresetCreatedEvent : PresetBaseEvent {
    PresetCreatedEvent(Universe universe, std::string newName,
                       std::source_location where = std::source_location::current());
    Universe universe;
    std::string newName;
};

struct PresetCreatedEmptyEvent : PresetBaseEvent {
    PresetCreatedEmptyEvent(Universe universe, std::string newName,
                            std::source_location where = std::source_location::current());
    Universe universe;
    std::string newName;
};

struct PresetOverwriteWithEmptyEvent : PresetBaseEvent {
    PresetOverwriteWithEmptyEvent(Universe universe, std::string newName, Preset presetToOverwrite,
                                  std::source_location where = std::source_location::current());
    Universe universe;
    std::string newName;
    Preset presetToOverwrite;
};

struct PresetOverwriteEvent : PresetBaseEvent {
    PresetOverwriteEvent(Universe universe, std::string newName, Preset presetToOverwrite,
                         std::source_location where = std::source_location::current());
    Universe universe;
    std::string newName;
    Preset presetToOverwrite;
};

struct PresetCopySelectedEvent : PresetBaseEvent {
    PresetCopySelectedEvent(Preset editedPreset, std::string newName,
                            std::source_location where = std::source_location::current());
    Preset editedPreset;
    std::string newName;
};

struct PresetOverrideSelectedEvent : PresetBaseEvent {
    PresetOverrideSelectedEvent(Preset editedPreset, std::string newName, Preset presetToOverwrite,
                                std::source_location where = std::source_location::current());
    Preset editedPreset;
    std::string newName;
    Preset presetToOverwrite;
};

struct PresetSceneEditedEvent : PresetBaseEvent {
    explicit PresetSceneEditedEvent(std::vector<SceneConfigRef> scenes,
                                    std::source_location where = std::source_location::current());
    std::vector<SceneConfigRef> scenes;
};

struct PresetSkinSelectedEvent : PresetBaseEvent {
    explicit PresetSkinSelectedEvent(Skin skin, std::source_location where = std::source_location::current())
        : PresetBaseEvent(where), skin(std::move(skin)) {}
    Skin skin;
};

struct PresetDefaultSkinSelectedEvent : PresetBaseEvent {
    explicit PresetDefaultSkinSelectedEvent(std::source_location where = std::source_location::current())
        : PresetBaseEvent(where) {}
};

struct PresetReloadEvent : PresetBaseEvent {
    explicit PresetReloadEvent(PresetListView presets, std::source_location where = std::source_location::current())
        : PresetBaseEvent(where), presets(std::move(presets)) {}
    PresetListView presets;
};

struct PresetBaseState : LWBaseState {
    explicit PresetBaseState(std::source_location where = std::source_location::current())
        : LWBaseState(kPresetBlocLabel, where) {}
};

struct PresetInitialState : PresetBaseState {
    explicit PresetInitialState(std::source_location where = std::source_location::current())
        : PresetBaseState(where) {}
};

// The presets of a universe, none selected: alone only while the universe has no presets
// (or after its last preset was deleted).
struct PresetLoadedState : PresetBaseState {
    PresetLoadedState(Universe universe, PresetListView presets,
                      std::source_location where = std::source_location::current())
        : PresetBaseState(where), universe(std::move(universe)), presets(std::move(presets)) {}
    Universe universe;
    PresetListView presets;
};

struct PresetSelectedState : PresetLoadedState {
    PresetSelectedState(Universe universe, PresetListView presets, Preset preset,
                        std::source_location where = std::source_location::current())
        : PresetLoadedState(std::move(universe), std::move(presets), where), preset(std::move(preset)) {}
    // Keeps the universe and, without a preset, the selected one.
    std::shared_ptr<const PresetSelectedState> copyWith(PresetListView presets,
                                                        std::optional<Preset> preset = std::nullopt) const;
    Preset preset;
};

// Emitted just before a selected state by the handlers that change which preset is
// selected.
struct PresetChangedState : PresetBaseState {
    explicit PresetChangedState(std::source_location where = std::source_location::current())
        : PresetBaseState(where) {}
};

using PresetStatePtr = std::shared_ptr<const PresetBaseState>;

class PresetBloc : public Bloc<PresetStatePtr> {
public:
    PresetBloc(std::shared_ptr<IPresetMetadataRepository> repository, std::shared_ptr<IPresetService> service,
               std::shared_ptr<SceneRepository> sceneRepository, std::shared_ptr<UniverseBloc> universeBloc);
    ~PresetBloc() override;

    Task<std::optional<Preset>> find(std::string id);
    // Cancels both subscriptions.
    void close();

private:
    // "Find by id, else first" over the repository's current list; none when it is empty.
    std::optional<Preset> findByIdElseFirst(const std::string& id) const;
    // The selected state of `universe` with the current list and `preset`; when no preset
    // is left to select, the loaded state of the universe.
    PresetStatePtr selectedOrLoaded(const Universe& universe, std::optional<Preset> preset) const;

    Task<Preset> tryCreate(Preset preset, std::string name);
    Task<void> tryOverride(Preset current, Preset target, Preset source, std::string name);
    Task<void> tryRename(Preset preset, std::string name);
    Preset emptyPresetFor(const Universe& eventUniverse) const;

    std::shared_ptr<IPresetMetadataRepository> m_repository;
    std::shared_ptr<IPresetService> m_service;
    std::shared_ptr<SceneRepository> m_sceneRepository;
    std::shared_ptr<UniverseBloc> m_universeBloc;
    Subscription m_presetSubscription;
    Subscription m_universeSubscription;
};

}  // namespace lw
