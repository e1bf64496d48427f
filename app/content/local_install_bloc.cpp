/*
 * Runs a private import as passes over an immutable state that is replaced on each change. Start
 * and retry queue tasks and then enter one shared routine, which imports the queued candidates in
 * turn, records each outcome, and finally stores the maps and links the aliases. A candidate that
 * fails becomes a failed task and does not stop the others, while a failure in the closing steps
 * ends the pass with an error. Skip and finish import nothing.
 */
#include "content/local_install_bloc.h"

#include "content/lw_file_utils.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/util.h"

namespace lw {

namespace fs = std::filesystem;

// One queued or started task is enough for progress, so a failure shows only once nothing is left
// to run: failed plus queued gives progress, failed plus completed gives failed. An empty list is
// idle, not completed.
InstallPhase LocalInstallState::phase() const {
    bool anyFailed = false;
    for (const auto& [candidate, task] : localTasks) {
        if (std::holds_alternative<LocalInstallStarted>(task) || std::holds_alternative<LocalInstallQueued>(task)) {
            return InstallPhase::progress;
        }
        anyFailed = anyFailed || std::holds_alternative<LocalInstallFailed>(task);
    }
    if (anyFailed) {
        return InstallPhase::failed;
    }
    return localTasks.empty() ? InstallPhase::idle : InstallPhase::completed;
}

// An omitted argument keeps the current value, while an empty vector replaces it; onFinish relies
// on this to clear both lists.
LocalInstallStatePtr LocalInstallState::copyWith(std::optional<LocalInstallTasks> tasks,
                                                 std::optional<std::vector<AliasModel>> models) const {
    auto next = std::make_shared<LocalInstallState>(*this);
    if (tasks) {
        next->localTasks = std::move(*tasks);
    }
    if (models) {
        next->installedAliasModels = std::move(*models);
    }
    return next;
}

std::string LocalInstallState::toString() const {
    return "LocalInstallState(tasks: " + std::to_string(localTasks.size()) +
           ", installedAliasModels: " + std::to_string(installedAliasModels.size()) + ")";
}

LocalInstallBloc::LocalInstallBloc(std::shared_ptr<IAliasService> aliasService,
                                   std::shared_ptr<IContentInstallService> importService, fs::path journalFile)
    : Bloc(std::make_shared<const LocalInstallState>()),
      m_aliasService(std::move(aliasService)),
      m_importService(std::move(importService)),
      m_journalFile(std::move(journalFile)) {
    on<LocalStartInstallationEvent>(
        [this](const LocalStartInstallationEvent& event, Emit& emit) { return onStart(event, emit); });
    on<LocalRetryInstallationsEvent>([this](const LocalRetryInstallationsEvent&, Emit& emit) { return onRetry(emit); });
    on<LocalSkipInstallationsEvent>([this](const LocalSkipInstallationsEvent&, Emit& emit) { return onSkip(emit); });
    on<LocalFinishInstallationEvent>(
        [this](const LocalFinishInstallationEvent&, Emit& emit) { return onFinish(emit); });
}

void LocalInstallBloc::close() { lifetime().token()->cancel(); }

// Works on a copy of the list, because published states are const. Candidates match by pointer, so
// two with the same path keep separate tasks.
void LocalInstallBloc::emitTask(Emit& emit, const LocalCandidatePtr& candidate, LocalInstallTask task) {
    LocalInstallTasks tasks = state()->localTasks;
    for (auto& entry : tasks) {
        if (entry.first == candidate) {
            entry.second = std::move(task);
        }
    }
    emit(state()->copyWith(std::move(tasks)));
}

// The new list replaces the earlier tasks, but alias models already gathered stay until onFinish
// clears them.
Task<void> LocalInstallBloc::onStart(const LocalStartInstallationEvent& event, Emit& emit) {
    LocalInstallTasks tasks;
    for (const LocalCandidatePtr& candidate : event.candidates) {
        tasks.emplace_back(candidate, LocalInstallQueued{});
    }
    emit(state()->copyWith(std::move(tasks)));
    co_await processQueuedCandidates(emit);
}

// Completed tasks keep their status, and a pass picks up queued tasks only, so they are not
// imported again.
Task<void> LocalInstallBloc::onRetry(Emit& emit) {
    LocalInstallTasks tasks = state()->localTasks;
    for (auto& entry : tasks) {
        if (std::holds_alternative<LocalInstallFailed>(entry.second)) {
            entry.second = LocalInstallQueued{};
        }
    }
    emit(state()->copyWith(std::move(tasks)));
    co_await processQueuedCandidates(emit);
}

// If every task had failed, the list becomes empty and the phase returns to idle; with completed
// tasks left it becomes completed.
Task<void> LocalInstallBloc::onSkip(Emit& emit) {
    LocalInstallTasks tasks;
    for (const auto& entry : state()->localTasks) {
        if (!std::holds_alternative<LocalInstallFailed>(entry.second)) {
            tasks.push_back(entry);
        }
    }
    emit(state()->copyWith(std::move(tasks)));
    co_return;
}

Task<void> LocalInstallBloc::onFinish(Emit& emit) {
    co_await m_aliasService->clearDownloadedOwnedAliasModels();
    co_await m_aliasService->clearImportedOwnedAliasModels();
    emit(state()->copyWith(LocalInstallTasks{}, std::vector<AliasModel>{}));
}

Task<void> LocalInstallBloc::processQueuedCandidates(Emit& emit) {
    // Collected before the loop, because each emitTask replaces the state whose list is read here.
    std::vector<LocalCandidatePtr> queued;
    for (const auto& [candidate, task] : state()->localTasks) {
        if (std::holds_alternative<LocalInstallQueued>(task)) {
            queued.push_back(candidate);
        }
    }
    // Written before the first import, so that the journal already names the queued paths if the
    // process dies midway. With nothing queued it is not written, yet the closing steps below
    // still run.
    if (!m_journalFile.empty() && !queued.empty()) {
        PrivateImportJournal journal;
        for (const LocalCandidatePtr& candidate : queued) {
            journal.candidates.push_back(candidate->path);
        }
        std::exception_ptr unwritten;
        try {
            co_await PrivateImportJournal::write(m_journalFile, std::move(journal));
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            unwritten = std::current_exception();
        }
        if (unwritten) {
            // The import itself can still succeed; only its recovery after a crash is lost.
            Logger::instance().warning(LogModule::installer,
                                       "Private import journal not written: " + Error(unwritten).toString());
        }
    }
    for (const LocalCandidatePtr& candidate : queued) {
        emitTask(emit, candidate, LocalInstallStarted{});
        std::exception_ptr failure;
        try {
            co_await performImport(candidate);
        } catch (const TaskCancelled&) {
            // This handler must stand before the catch-all, or a cancelled import would be shown
            // as failed and the loop would go on to the next candidate.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Logger::instance().warning(LogModule::installer, "Private import failed: " + candidate->path.string() +
                                                                 ": " + Error(failure).toString());
            emitTask(emit, candidate, LocalInstallFailed{Error(failure)});
        } else {
            emitTask(emit, candidate, LocalInstallCompleted{});
        }
        Util::testPausePoint("private-import-candidate");
    }
    std::vector<Alias> linked;
    std::exception_ptr failure;
    try {
        // Runs even when candidates failed, so that those which succeeded are still linked. The
        // imported models are cleared only after linking has returned, so an error in linking
        // leaves them uncleared.
        co_await m_importService->finalizeMapInstall();
        linked = co_await m_aliasService->linkAndLoadAllImportedAliasModels();
        co_await m_aliasService->clearImportedOwnedAliasModels();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Listeners get the error before it leaves the routine. The rethrow also skips the journal
        // removal and the new summary.
        m_passEnded.add(LocalImportPassEnd{Error(failure)});
        std::rethrow_exception(failure);
    }
    // Starts from the models already held, so a retry adds its aliases to those of earlier passes.
    std::vector<AliasModel> models = state()->installedAliasModels;
    for (const Alias& alias : linked) {
        // An imported alias carries no kind text of its own: the variant it was linked to
        // names its kind, which the summary shows.
        AliasModel model = alias.model();
        if (!model.assetTypeAsString() && alias.av()) {
            const AssetVariantType kind = alias.av()->getAssetVariantType();
            if (kind != AssetVariantType::unknown && kind != AssetVariantType::BEGIN_META_SUB_TYPES &&
                kind != AssetVariantType::END_META_SUB_TYPES) {
                model = model.copyWith(AssetVariantTypes::displayName(kind));
            }
        }
        models.push_back(std::move(model));
    }
    // Reached only when the closing steps succeeded; failed candidates alone do not keep the
    // journal.
    if (!m_journalFile.empty()) {
        co_await PrivateImportJournal::remove(m_journalFile);
    }
    emit(state()->copyWith(std::nullopt, std::move(models)));
    m_passEnded.add(LocalImportPassEnd{});
}

Task<void> LocalInstallBloc::performImport(LocalCandidatePtr candidate) {
    DownloadedInstallCandidate install;
    install.filePath = candidate->path;
    std::error_code error;
    // The error_code overloads do not throw, so a path that cannot be examined ends at the
    // exception below. The alias test is exact: "x.LWALIAS" takes the extraction route.
    if (fs::is_regular_file(candidate->path, error)) {
        if (TypeCheck::isLWalias(candidate->path)) {
            co_await m_importService->installStandaloneAlias(candidate->path);
        } else {
            co_await m_importService->extractAndMovingWorker(install);
        }
    } else if (fs::is_directory(candidate->path, error)) {
        co_await m_importService->movingWorker(install, candidate->path);
    } else {
        throw LWException("Path does not exist: " + candidate->path.string());
    }
}

}  // namespace lw
