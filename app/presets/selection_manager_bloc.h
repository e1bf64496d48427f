#pragma once

// The selection manager turns "play this preset of this universe" into one consistent
// selection: it drives the universe, preset and scene holders, has the preset's resources
// loaded into the engine, applies the skin and situation names, stores the recovery
// snapshot and announces the selected state the soundboard is built from. It also
// restores the last recorded selection and unloads and reloads everything around a
// content installation.
//
// Every wait for another holder is bounded (SelectionWaitLimits). A wait that ends without
// its answer leaves the manager in SelectionManagerErrorState with a log line, never
// waiting for ever: the screens then offer the universe selection again.

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "bridge/vyx_playback_stack.h"
#include "catalogue/universe_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/preset_resource_loader.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/selection_neighbours.h"
#include "presets/situation_repository.h"
#include "runtime/time_source.h"
#include "services/bloc.h"

namespace lw {

inline constexpr const char* kSelectionManagerBlocLabel = "Bloc:SelectionManagerBloc";

struct SelectionWaitLimits {
    // Waits for the universe, preset and scene holders' answers.
    Microseconds holderAnswer = std::chrono::seconds(10);
    // Loading a preset's resources into the engine, counted from the loader's last step: a
    // large preset loads many banks one stack after another, and each stack's load ends by
    // the engine's own limit (or its report). Stuck means quiet for longer than that.
    Microseconds resourceLoad = VyxPlaybackStack::kReportTimeLimit + std::chrono::seconds(10);
    Microseconds resourceUnload = std::chrono::seconds(10);
};

struct SelectionManagerEvent : LWBaseEvent {
    explicit SelectionManagerEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kSelectionManagerBlocLabel, where) {}
};

struct SelectionManagerSelectEvent : SelectionManagerEvent {
    SelectionManagerSelectEvent(Universe universe, Preset preset, bool useSnapshot,
                                std::source_location where = std::source_location::current())
        : SelectionManagerEvent(where),
          universe(std::move(universe)),
          preset(std::move(preset)),
          useSnapshot(useSnapshot) {}
    Universe universe;
    Preset preset;
    bool useSnapshot;
};

struct SelectionManagerSuspendEvent : SelectionManagerEvent {
    explicit SelectionManagerSuspendEvent(bool suspend, std::source_location where = std::source_location::current())
        : SelectionManagerEvent(where), suspend(suspend) {}
    bool suspend;
};

struct SelectionManagerRecoverEvent : SelectionManagerEvent {
    explicit SelectionManagerRecoverEvent(std::source_location where = std::source_location::current())
        : SelectionManagerEvent(where) {}
};

struct SelectionManagerState : LWBaseState {
    explicit SelectionManagerState(std::source_location where = std::source_location::current())
        : LWBaseState(kSelectionManagerBlocLabel, where) {}
};

struct SelectionManagerInitialState : SelectionManagerState {
    explicit SelectionManagerInitialState(std::source_location where = std::source_location::current())
        : SelectionManagerState(where) {}
};

struct SelectionManagerSelectedState : SelectionManagerState {
    SelectionManagerSelectedState(Universe universe, Preset preset, RecoverSnapshot snapshot,
                                  std::source_location where = std::source_location::current())
        : SelectionManagerState(where),
          universe(std::move(universe)),
          preset(std::move(preset)),
          snapshot(std::move(snapshot)) {}
    Universe universe;
    Preset preset;
    RecoverSnapshot snapshot;
};

struct SelectionManagerSuspendedState : SelectionManagerState {
    SelectionManagerSuspendedState(Universe universe, Preset preset,
                                   std::source_location where = std::source_location::current())
        : SelectionManagerState(where), universe(std::move(universe)), preset(std::move(preset)) {}
    Universe universe;
    Preset preset;
};

// A selection, resume or suspension that could not finish: the resources did not load or
// unload, or a holder did not answer in time. Nothing is selected; `message` says why.
struct SelectionManagerErrorState : SelectionManagerState {
    explicit SelectionManagerErrorState(std::string message,
                                        std::source_location where = std::source_location::current())
        : SelectionManagerState(where), message(std::move(message)) {}
    std::string message;
};

using SelectionManagerStatePtr = std::shared_ptr<const SelectionManagerState>;

class SelectionManagerBloc : public Bloc<SelectionManagerStatePtr> {
public:
    SelectionManagerBloc(std::shared_ptr<IPresetResourceLoader> resourceLoader,
                         std::shared_ptr<IDeepLinkRecovery> demoMode, std::shared_ptr<PresetBloc> presetBloc,
                         std::shared_ptr<RecoverService> recoverService, std::shared_ptr<SceneBloc> sceneBloc,
                         std::shared_ptr<SituationRepository> situationRepository,
                         std::shared_ptr<ISkinApplier> skinBloc, std::shared_ptr<UniverseBloc> universeBloc,
                         SelectionWaitLimits limits = {});

    const SelectionWaitLimits& limits() const { return m_limits; }

private:
    Task<void> logStoredSnapshot();
    Task<void> handleSelect(const SelectionManagerSelectEvent& event, Emit& emit);
    Task<void> handleSuspend(const SelectionManagerSuspendEvent& event, Emit& emit);
    Task<void> handleRecover(Emit& emit);

    // A selection by ids: the selected preset, none when there was nothing to select, or
    // the failure of a holder that did not answer in time.
    struct SelectionById {
        std::optional<Preset> preset;
        std::optional<std::string> failure;
    };

    Task<std::optional<Preset>> selectByObject(const Universe& universe, const Preset& preset);
    Task<SelectionById> trySelectById(std::string presetId, std::string universeId);
    // Each gives the failure's text (already logged), or none once the loader answered.
    Task<std::optional<std::string>> tryLoadResources(const Preset& preset);
    Task<std::optional<std::string>> tryUnloadResources(const Preset& preset);
    // The wait's value, or none after logging its time-out.
    template <class T>
    Task<std::optional<T>> answered(Task<T> wait);
    // The wait's time-out text (logged), or none once it was answered.
    template <class T>
    Task<std::optional<std::string>> failureOf(Task<T> wait);
    void markDeepLinkScene(const DeepLinkResult& link, const Preset& selected);

    std::shared_ptr<IPresetResourceLoader> m_resourceLoader;
    std::shared_ptr<IDeepLinkRecovery> m_demoMode;
    std::shared_ptr<PresetBloc> m_presetBloc;
    std::shared_ptr<RecoverService> m_recoverService;
    std::shared_ptr<SceneBloc> m_sceneBloc;
    std::shared_ptr<SituationRepository> m_situationRepository;
    std::shared_ptr<ISkinApplier> m_skinBloc;
    std::shared_ptr<UniverseBloc> m_universeBloc;
    SelectionWaitLimits m_limits;
};

}  // namespace lw
