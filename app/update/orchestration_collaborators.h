#pragma once

// What the update orchestrator asks of the rest of the application, each behind a small
// interface so a run can be followed step by step with stand-ins, and the adapters that
// bind them to the application's services.

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_model.h"
#include "catalogue/universe_repository.h"
#include "content/install_bloc.h"
#include "presets/alias_service.h"
#include "presets/suspend_service.h"
#include "presets/universe_service.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "update/download_bloc.h"
#include "update/download_service.h"
#include "update/plan_records.h"

namespace lw {

using DownloadHolder = Bloc<DownloadStatePtr>;
using InstallHolder = Bloc<InstallStatePtr>;

// The catalogue changes of a run: deleting aliases, rebuilding the universes, and the time
// of the last ownership check.
class IOrchestrationCatalogue {
public:
    virtual ~IOrchestrationCatalogue() = default;
    virtual Task<std::vector<Alias>> getAllAliases() = 0;
    virtual Task<void> bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) = 0;
    virtual Task<void> createAllUniverses(std::vector<std::string> aliasProductionCodes) = 0;
    virtual bool hasUniverses() const = 0;
    virtual Task<void> saveLastContentEnforcementCheck(QDateTime utc) = 0;
};

class IUpdatePlanSource {
public:
    virtual ~IUpdatePlanSource() = default;
    virtual Task<AssetSyncPlanResult> checkForChangesFiltered() = 0;
    virtual Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan plan) = 0;
};

class IPlayerSuspension {
public:
    virtual ~IPlayerSuspension() = default;
    virtual Task<void> suspend() = 0;
    virtual Task<void> resume() = 0;
    virtual Task<void> resumeAndSelect(std::string presetProductionCode) = 0;
};

// The music that locations reference: added to the plan, kept out of its deletions.
class IReferencedMusicService {
public:
    virtual ~IReferencedMusicService() = default;
    virtual Task<AssetSyncPlan> createCombinedMusicPlan(AssetSyncPlan plan) = 0;
    virtual Task<std::vector<Alias>> getAssetsToDeleteFiltered(AssetSyncPlan plan) = 0;
};

// The music map pass of a run: fetches and installs the plan's map packages through the two
// holders and gives back the plan without them.
class ILWMapUpdateService {
public:
    virtual ~ILWMapUpdateService() = default;
    virtual Task<AssetSyncPlan> process(DownloadHolder& downloads, InstallHolder& installs, AssetSyncPlan plan) = 0;
};

// The install candidate of a finished download.
InstallCandidatePtr installCandidateFromDownloaded(const DownloadCandidate& candidate, std::string filePath);

// The install candidates of the download state's completed tasks, in task order.
std::vector<InstallCandidatePtr> completedInstallCandidates(const DownloadState& state);

class OrchestrationCatalogue : public IOrchestrationCatalogue {
public:
    OrchestrationCatalogue(std::shared_ptr<IAliasService> aliases, std::shared_ptr<UniverseService> universes,
                           std::shared_ptr<IUniverseRepository> universeRepository);
    Task<std::vector<Alias>> getAllAliases() override;
    Task<void> bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) override;
    Task<void> createAllUniverses(std::vector<std::string> aliasProductionCodes) override;
    bool hasUniverses() const override;
    Task<void> saveLastContentEnforcementCheck(QDateTime utc) override;

private:
    std::shared_ptr<IAliasService> m_aliases;
    std::shared_ptr<UniverseService> m_universes;
    std::shared_ptr<IUniverseRepository> m_universeRepository;
};

class DownloadServicePlanSource : public IUpdatePlanSource {
public:
    explicit DownloadServicePlanSource(std::shared_ptr<DownloadService> service) : m_service(std::move(service)) {}
    Task<AssetSyncPlanResult> checkForChangesFiltered() override;
    Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan plan) override;

private:
    std::shared_ptr<DownloadService> m_service;
};

class SuspendServicePlayer : public IPlayerSuspension {
public:
    explicit SuspendServicePlayer(std::shared_ptr<SuspendService> service) : m_service(std::move(service)) {}
    Task<void> suspend() override;
    Task<void> resume() override;
    Task<void> resumeAndSelect(std::string presetProductionCode) override;

private:
    std::shared_ptr<SuspendService> m_service;
};

}  // namespace lw
