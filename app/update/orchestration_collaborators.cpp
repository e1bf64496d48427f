/*
 * Forwards what an update run asks for to the alias, universe, download and suspend services, and
 * turns finished downloads into install candidates. The adapters hold shared pointers and no run
 * state of their own, so the order of calls is the caller's. They use those pointers unchecked, so
 * each must be non-null by the time a method is called.
 */
#include "update/orchestration_collaborators.h"

#include "storage/persistent_storage.h"

namespace lw {

InstallCandidatePtr installCandidateFromDownloaded(const DownloadCandidate& candidate, std::string filePath) {
    auto installCandidate = std::make_shared<DownloadedInstallCandidate>();
    installCandidate->aliasModel = candidate.aliasModel();
    installCandidate->downloadLink = candidate.downloadLink();
    installCandidate->filePath = std::move(filePath);
    // Nothing has been installed yet, so the result starts as unknown.
    installCandidate->result = InstallResult::unknown;
    return installCandidate;
}

std::vector<InstallCandidatePtr> completedInstallCandidates(const DownloadState& state) {
    std::vector<InstallCandidatePtr> candidates;
    for (const auto& [candidate, task] : state.f.tasks) {
        // get_if yields null for a task of another kind, so unfinished or failed downloads are
        // skipped; with none completed the list is empty.
        if (const auto* done = std::get_if<DownloadCompleted>(&task.kind)) {
            candidates.push_back(installCandidateFromDownloaded(*candidate, done->filePath));
        }
    }
    return candidates;
}

OrchestrationCatalogue::OrchestrationCatalogue(std::shared_ptr<IAliasService> aliases,
                                               std::shared_ptr<UniverseService> universes,
                                               std::shared_ptr<IUniverseRepository> universeRepository)
    : m_aliases(std::move(aliases)),
      m_universes(std::move(universes)),
      m_universeRepository(std::move(universeRepository)) {}

Task<std::vector<Alias>> OrchestrationCatalogue::getAllAliases() { return m_aliases->getAllAliases(); }

Task<void> OrchestrationCatalogue::bulkDeleteAliases(std::vector<std::string> aliasProductionCodes) {
    return m_aliases->bulkDeleteAliases(std::move(aliasProductionCodes));
}

Task<void> OrchestrationCatalogue::createAllUniverses(std::vector<std::string> aliasProductionCodes) {
    return m_universes->createAllUniverses(std::move(aliasProductionCodes));
}

// A null set and an empty one both count as having no universes; the null test must come first, as
// the second operand dereferences it.
bool OrchestrationCatalogue::hasUniverses() const {
    const auto universes = m_universeRepository->universes();
    return universes && !universes->empty();
}

// Goes to the process-wide storage instance, not to a collaborator given to the constructor.
Task<void> OrchestrationCatalogue::saveLastContentEnforcementCheck(QDateTime utc) {
    return PersistentStorage::instance().saveLastContentEnforcementCheck(std::move(utc));
}

Task<AssetSyncPlanResult> DownloadServicePlanSource::checkForChangesFiltered() {
    return m_service->checkForChangesFiltered();
}

Task<DiskSpaceCheck> DownloadServicePlanSource::checkDiskSpace(AssetSyncPlan plan) {
    return m_service->checkDiskSpace(std::move(plan));
}

Task<void> SuspendServicePlayer::suspend() { co_await m_service->suspend(); }

Task<void> SuspendServicePlayer::resume() { co_await m_service->resume(); }

Task<void> SuspendServicePlayer::resumeAndSelect(std::string presetProductionCode) {
    co_await m_service->resumeAndSelect(std::move(presetProductionCode));
}

}  // namespace lw
