#pragma once

// The one application-wide state holder of a content update run: checks the database,
// obtains the plan, brings the music maps up to date, deletes content the account no longer
// owns, adds the music that locations need, checks the disk space, and then follows the
// download and install holders until the run rests again. The player is suspended around
// content changes and resumed when the run ends, on every path, errors included.
//
// Screens read `state()->phase` and its stream; runs start with StartUpdateOrchestrationEvent.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "content/asset_integrity_service.h"
#include "content/install_bloc.h"
#include "runtime/time_source.h"
#include "services/app_lifecycle_service.h"
#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_invocation_location.h"
#include "update/download_bloc.h"
#include "update/download_service.h"
#include "update/orchestration_collaborators.h"
#include "update/plan_records.h"

namespace lw {

inline constexpr const char* kUpdateOrchestrationBlocLabel = "Bloc:UpdateOrchestrationBloc";

enum class UpdateOrchestrationPhase {
    idle,
    checkingPlan,
    download,
    backgroundDownload,
    install,
    summary,
    loading,
    completed
};

// "idle", "checkingPlan", ...
std::string updateOrchestrationPhaseName(UpdateOrchestrationPhase phase);

// A run may start only in these phases.
bool isRestingPhase(UpdateOrchestrationPhase phase);

struct UpdateOrchestrationBaseState : LWBaseState {
    explicit UpdateOrchestrationBaseState(std::source_location where = std::source_location::current())
        : LWBaseState(kUpdateOrchestrationBlocLabel, where) {}
};

struct UpdateOrchestrationState : UpdateOrchestrationBaseState {
    explicit UpdateOrchestrationState(UpdateOrchestrationPhase phase = UpdateOrchestrationPhase::idle,
                                      std::source_location where = std::source_location::current())
        : UpdateOrchestrationBaseState(where), phase(phase) {}

    std::optional<std::string> updateOrchestrationPhase() const override;
    std::optional<std::string> getFormattedInvocationLocationLine() const override;

    UpdateOrchestrationPhase phase;
};

// A run that ended on an error; phase completed. Creating it reports the error.
struct UpdateOrchestrationErrorState : UpdateOrchestrationState, LWErrorStateMixin {
    UpdateOrchestrationErrorState(Error error, StackTrace stack,
                                  std::source_location where = std::source_location::current())
        : UpdateOrchestrationState(UpdateOrchestrationPhase::completed, where) {
        setError(std::move(error), std::move(stack));
    }
};

// A run that needs more disk space than there is; phase completed.
struct UpdateOrchestrationInsufficientSpaceState : UpdateOrchestrationState {
    explicit UpdateOrchestrationInsufficientSpaceState(DiskSpaceInfo diskSpaceInfo,
                                                       std::source_location where = std::source_location::current())
        : UpdateOrchestrationState(UpdateOrchestrationPhase::completed, where), diskSpaceInfo(diskSpaceInfo) {}
    DiskSpaceInfo diskSpaceInfo;
};

using UpdateOrchestrationStatePtr = std::shared_ptr<const UpdateOrchestrationState>;

struct UpdateOrchestrationEvent : LWBaseEvent {
    explicit UpdateOrchestrationEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kUpdateOrchestrationBlocLabel, where) {}
};

struct StartUpdateOrchestrationEvent : UpdateOrchestrationEvent {
    struct Options {
        // A plan computed earlier; a new one is fetched when absent.
        std::optional<AssetSyncPlanResult> planResult;
        // Show the summary also when nothing was downloaded (runs started from the menus).
        bool showSummary = false;
        // The preset to select when the player resumes.
        std::optional<std::string> presetProductionCode;
        // Only delete what the account no longer owns; nothing is downloaded.
        bool deletesOnly = false;
    };
    // A plain run: a fresh plan, no summary when nothing changed, no preset.
    explicit StartUpdateOrchestrationEvent(std::source_location where = std::source_location::current())
        : UpdateOrchestrationEvent(where) {}
    explicit StartUpdateOrchestrationEvent(Options options,
                                           std::source_location where = std::source_location::current())
        : UpdateOrchestrationEvent(where),
          planResult(std::move(options.planResult)),
          showSummary(options.showSummary),
          presetProductionCode(std::move(options.presetProductionCode)),
          deletesOnly(options.deletesOnly) {}

    std::optional<AssetSyncPlanResult> planResult;
    bool showSummary = false;
    std::optional<std::string> presetProductionCode;
    bool deletesOnly = false;
};

struct FinishUpdateOrchestrationEvent : UpdateOrchestrationEvent {
    using UpdateOrchestrationEvent::UpdateOrchestrationEvent;
};
struct EvaluateFlowEvent : UpdateOrchestrationEvent {
    explicit EvaluateFlowEvent(std::source_location where = std::source_location::current());
};
struct ResetOrchestrationPhaseEvent : UpdateOrchestrationEvent {
    using UpdateOrchestrationEvent::UpdateOrchestrationEvent;
};
struct ResumeBackgroundDownloadEvent : UpdateOrchestrationEvent {
    using UpdateOrchestrationEvent::UpdateOrchestrationEvent;
};

// The aliases the current run deleted; the download confirmation and the summary show them.
class DeletedAssetsCache {
public:
    const std::vector<Alias>& deletedAliases() const { return m_deletedAliases; }
    void setDeletedAliases(std::vector<Alias> aliases) { m_deletedAliases = std::move(aliases); }
    void clear() { m_deletedAliases.clear(); }

private:
    std::vector<Alias> m_deletedAliases;
};

class UpdateOrchestrationBloc : public Bloc<UpdateOrchestrationStatePtr> {
public:
    struct Dependencies {
        std::shared_ptr<IOrchestrationCatalogue> catalogue;
        Stream<LifecycleSignal>* onResumed = nullptr;
        std::shared_ptr<IReferencedMusicService> referencedMusic;
        std::shared_ptr<DownloadHolder> downloadBloc;
        std::shared_ptr<InstallHolder> installBloc;
        std::shared_ptr<IUpdatePlanSource> planSource;
        std::shared_ptr<IPlayerSuspension> player;
        std::shared_ptr<ILWMapUpdateService> mapUpdateService;
        std::shared_ptr<LWIContentUpdateInfo> devLog;
        std::shared_ptr<DeletedAssetsCache> deletedAssets;
        std::shared_ptr<LWIAssetIntegrityService> integrity;
        // How long a run waits for a holder that was told to finish before it gives up.
        Microseconds holderWaitLimit = std::chrono::seconds(20);
    };

    explicit UpdateOrchestrationBloc(Dependencies dependencies);
    ~UpdateOrchestrationBloc() override;

    // Ends the subscriptions, then the holder's handlers.
    void close();

private:
    Task<void> onStart(const StartUpdateOrchestrationEvent& event, Emit& emit);
    Task<void> onEvaluate(Emit& emit);
    Task<void> onFinish(Emit& emit);
    Task<void> onReset(Emit& emit);
    Task<void> onResumeBackground(Emit& emit);

    Task<void> runStart(StartUpdateOrchestrationEvent event, Emit& emit);
    Task<void> runDeletesOnly(const StartUpdateOrchestrationEvent& event, Emit& emit);
    Task<AssetSyncPlan> preparePlan(const StartUpdateOrchestrationEvent& event);
    Task<AssetSyncPlan> deletesStep(AssetSyncPlan plan);
    Task<void> continueFlow(const AssetSyncPlan& plan, bool showSummary, Emit& emit);
    Task<void> resetInstallHolder();
    Task<void> suspendPlayer();
    Task<void> resumePlayer();
    Task<void> endOnError(std::exception_ptr error, Emit& emit);
    void emitPhase(Emit& emit, UpdateOrchestrationPhase phase);
    void dev(const std::string& text);

    Dependencies m_deps;
    std::optional<std::string> m_presetProductionCode;
    // The download holder has held the run's plan since the phase became download.
    bool m_downloadHolderActive = false;
    // This run suspended the player and has not resumed it yet.
    bool m_playerSuspended = false;
    Subscription m_resumed;
    Subscription m_downloads;
    Subscription m_installs;
};

}  // namespace lw
