/*
 * Runs a content update as a chain of phases. A start event goes through integrity check, plan,
 * deletes and disk space check in one coroutine, which ends by queuing the plan at the download
 * holder or by closing the run itself. After that hand-over no coroutine waits for the holders:
 * their state changes send EvaluateFlowEvent, and its handler picks the next step from the current
 * phase and the phases of both holders. The handlers share the stored preset and the flag telling
 * that the download holder took the plan. Errors from the start, evaluate and finish handlers meet
 * in one place that resumes the player.
 */
#include "update/update_orchestration_bloc.h"

#include <algorithm>
#include <set>

#include "content/health_check.h"
#include "devtools/database_dumper.h"
#include "runtime/bounded_wait.h"
#include "services/logger.h"
#include "services/service_locator.h"
#include "storage/vault.h"

namespace lw {

namespace {

void updateOrchestrationBlocInfo(const std::string& text) {
    Logger::instance().info(LogModule::updateOrchestrator, text);
}

// Deletes count as work too, so a run that deleted something without downloading is not logged as
// "Nothing to do."
bool hasWork(const AssetSyncPlan& plan) { return !plan.candidates.empty() || !plan.toDelete.empty(); }

}  // namespace

std::string updateOrchestrationPhaseName(UpdateOrchestrationPhase phase) {
    switch (phase) {
        case UpdateOrchestrationPhase::idle: return "idle";
        case UpdateOrchestrationPhase::checkingPlan: return "checkingPlan";
        case UpdateOrchestrationPhase::download: return "download";
        case UpdateOrchestrationPhase::backgroundDownload: return "backgroundDownload";
        case UpdateOrchestrationPhase::install: return "install";
        case UpdateOrchestrationPhase::summary: return "summary";
        case UpdateOrchestrationPhase::loading: return "loading";
        case UpdateOrchestrationPhase::completed: return "completed";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new phase is left without a name.
    return "idle";
}

// The error and insufficient-space states carry the phase completed, so a new run can start after
// either of them.
bool isRestingPhase(UpdateOrchestrationPhase phase) {
    return phase == UpdateOrchestrationPhase::idle || phase == UpdateOrchestrationPhase::completed;
}

std::optional<std::string> UpdateOrchestrationState::updateOrchestrationPhase() const {
    return "UpdateOrchestrationPhase." + updateOrchestrationPhaseName(phase);
}

// Puts the phase in front of the first location marker: "X, InvLoc Y" becomes "X,
// Phase:UpdateOrchestrationPhase.idle, InvLoc Y". A line without the marker is returned unchanged.
// The phase optional can be dereferenced unchecked because updateOrchestrationPhase() returns a
// value in every case.
std::optional<std::string> UpdateOrchestrationState::getFormattedInvocationLocationLine() const {
    std::optional<std::string> line = UpdateOrchestrationBaseState::getFormattedInvocationLocationLine();
    if (!line) return line;
    const std::string marker = ", InvLoc";
    const std::size_t at = line->find(marker);
    if (at != std::string::npos) {
        line->replace(at, marker.size(), ", Phase:" + *updateOrchestrationPhase() + marker);
    }
    return line;
}

EvaluateFlowEvent::EvaluateFlowEvent(std::source_location where) : UpdateOrchestrationEvent(where) {
    // Every holder change sends one; their creation lines would drown the log.
    static const bool excluded = [] {
        // The static's initializer runs once per program, so the type is listed once however many
        // of these events are created.
        LWBaseEvent::excludedTypes().push_back(std::type_index(typeid(EvaluateFlowEvent)));
        return true;
    }();
    (void)excluded;
}

UpdateOrchestrationBloc::UpdateOrchestrationBloc(Dependencies dependencies)
    : Bloc(std::make_shared<UpdateOrchestrationState>()), m_deps(std::move(dependencies)) {
    // deletesStep writes to this cache without a null check, so one has to exist even when the
    // caller passes none.
    if (!m_deps.deletedAssets) m_deps.deletedAssets = std::make_shared<DeletedAssetsCache>();
    on<StartUpdateOrchestrationEvent>(
        [this](const StartUpdateOrchestrationEvent& event, Emit& emit) { return onStart(event, emit); });
    on<FinishUpdateOrchestrationEvent>(
        [this](const FinishUpdateOrchestrationEvent&, Emit& emit) { return onFinish(emit); });
    on<EvaluateFlowEvent>([this](const EvaluateFlowEvent&, Emit& emit) { return onEvaluate(emit); });
    on<ResetOrchestrationPhaseEvent>([this](const ResetOrchestrationPhaseEvent&, Emit& emit) { return onReset(emit); });
    on<ResumeBackgroundDownloadEvent>(
        [this](const ResumeBackgroundDownloadEvent&, Emit& emit) { return onResumeBackground(emit); });

    // The listeners ignore the state they are handed and only queue an evaluation. The handler
    // reads both holders itself when it runs, so it judges their state at that moment, not the one
    // that triggered it.
    m_downloads = m_deps.downloadBloc->stream().listen([this](const DownloadStatePtr&) { add(EvaluateFlowEvent()); });
    m_installs = m_deps.installBloc->stream().listen([this](const InstallStatePtr&) { add(EvaluateFlowEvent()); });
    if (m_deps.onResumed != nullptr) {
        m_resumed = m_deps.onResumed->listen([this](const LifecycleSignal&) { add(EvaluateFlowEvent()); });
    }
}

UpdateOrchestrationBloc::~UpdateOrchestrationBloc() { close(); }

// The subscriptions go first, so that a holder change cannot queue another evaluation while the
// handlers are being cancelled. Their callbacks capture this and must not outlive the object.
void UpdateOrchestrationBloc::close() {
    m_resumed = {};
    m_downloads = {};
    m_installs = {};
    lifetime().token()->cancel();
}

void UpdateOrchestrationBloc::dev(const std::string& text) {
    if (m_deps.devLog) m_deps.devLog->updateSync(text);
}

void UpdateOrchestrationBloc::emitPhase(Emit& emit, UpdateOrchestrationPhase phase) {
    // Counting at both ends of a run lets the log show the database before and after it. The vault
    // test skips the count where no vault is registered.
    if ((phase == UpdateOrchestrationPhase::checkingPlan || phase == UpdateOrchestrationPhase::completed) &&
        ServiceLocator::instance().isRegistered<Vault>()) {
        // Statistics are for reading the log; failing to count must not fail the run.
        try {
            LogData::logDatabaseStats();
        } catch (const std::exception& error) {
            Logger::instance().warning(LogModule::updateOrchestrator,
                                       std::string("Database stats unavailable: ") + error.what());
        }
    }
    updateOrchestrationBlocInfo("UpdateOrchestrationState. Phase: UpdateOrchestrationPhase." +
                                updateOrchestrationPhaseName(phase));
    // When the phase becomes download, the holder may not have processed its plan yet and can
    // still read idle. Clearing the flag here keeps onEvaluate from taking that idle for a
    // released plan.
    if (phase == UpdateOrchestrationPhase::download) m_downloadHolderActive = false;
    emit(std::make_shared<UpdateOrchestrationState>(phase));
}

Task<void> UpdateOrchestrationBloc::suspendPlayer() {
    m_playerSuspended = true;
    co_await m_deps.player->suspend();
}

// The preset is kept after use, so a run that resumes the player more than once, as a background
// download does, selects it again each time. An empty code counts as no preset.
Task<void> UpdateOrchestrationBloc::resumePlayer() {
    m_playerSuspended = false;
    if (m_presetProductionCode && !m_presetProductionCode->empty()) {
        co_await m_deps.player->resumeAndSelect(*m_presetProductionCode);
    } else {
        co_await m_deps.player->resume();
    }
}

Task<void> UpdateOrchestrationBloc::endOnError(std::exception_ptr error, Emit& emit) {
    // A run that fails after it suspended the player must not leave the soundboard silent
    // until some later run happens to resume it.
    std::exception_ptr resumeFailure;
    try {
        co_await resumePlayer();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // Kept apart from the run's own error: a failed resume is only logged, and the state
        // emitted below still carries the error that ended the run.
        resumeFailure = std::current_exception();
    }
    if (resumeFailure) {
        Logger::instance().error(LogModule::updateOrchestrator,
                                 "Resuming the player after a failed run failed: " + Error(resumeFailure).toString());
    }
    emit(std::make_shared<UpdateOrchestrationErrorState>(Error(error), StackTrace::current()));
}

Task<void> UpdateOrchestrationBloc::resetInstallHolder() {
    // Packages left waiting for a confirmation ("Later") would keep the install holder out
    // of idle, and a later run could never hand its downloads over.
    if (m_deps.installBloc->state()->phase() == InstallPhase::idle) co_return;
    updateOrchestrationBlocInfo("Finish installation left from an earlier run");
    // Kept ahead of the add: a wait made after it could miss an idle state emitted at once and
    // would then last until holderWaitLimit.
    auto idle = firstWhereWithin<InstallStatePtr>(
        m_deps.installBloc->stream(), [](const InstallStatePtr& state) { return state->phase() == InstallPhase::idle; },
        m_deps.holderWaitLimit, "The install state holder did not finish the earlier run's packages");
    m_deps.installBloc->add(FinishInstallationEvent());
    co_await std::move(idle);
}

Task<void> UpdateOrchestrationBloc::onStart(const StartUpdateOrchestrationEvent& event, Emit& emit) {
    // A start during a running update is dropped without a state or an error; the caller sees the
    // running phase unchanged.
    if (!isRestingPhase(state()->phase)) co_return;
    // Copied: the run outlives nothing here, but its steps read the event after many waits.
    StartUpdateOrchestrationEvent copy = event;
    // C++ forbids co_await inside a catch handler, so the exception is carried out of it and
    // handled below. The other handlers use the same pattern. Cancellation is rethrown instead, as
    // it is no failure to show.
    std::exception_ptr failure;
    try {
        co_await runStart(std::move(copy), emit);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await endOnError(failure, emit);
}

Task<void> UpdateOrchestrationBloc::runStart(StartUpdateOrchestrationEvent event, Emit& emit) {
    if (m_deps.devLog) m_deps.devLog->start();
    updateOrchestrationBlocInfo("check plan for updates");
    dev("check plan for updates");
    // This path emits no phase before completed, and leaves out the install holder, the map
    // update, the referenced music and the disk space check of a full run.
    if (event.deletesOnly) {
        co_await runDeletesOnly(event, emit);
        co_return;
    }
    emitPhase(emit, UpdateOrchestrationPhase::checkingPlan);
    // Has to come before the map update, which is given the install holder, and before any
    // download is handed over, since onEvaluate delegates only to an idle install holder.
    co_await resetInstallHolder();
    AssetSyncPlan plan = co_await preparePlan(event);
    if (m_deps.mapUpdateService) {
        plan = co_await m_deps.mapUpdateService->process(*m_deps.downloadBloc, *m_deps.installBloc, std::move(plan));
    }
    // Deleting before the disk space check lets any room it frees count towards the downloads.
    plan = co_await deletesStep(std::move(plan));
    // Reached only when the plan and the deletes went through; an exception in either skips it and
    // leaves the stored check time as it was.
    co_await m_deps.catalogue->saveLastContentEnforcementCheck(QDateTime::currentDateTimeUtc());
    if (m_deps.referencedMusic) plan = co_await m_deps.referencedMusic->createCombinedMusicPlan(std::move(plan));
    // Tested only now because the map and music steps each return a new plan, whose candidates may
    // differ from those first fetched.
    if (!plan.candidates.empty()) {
        const DiskSpaceCheck space = co_await m_deps.planSource->checkDiskSpace(plan);
        if (!space.sufficient) {
            // deletesStep may have suspended the player, and this exit reaches no later step that
            // would resume it.
            co_await resumePlayer();
            emit(std::make_shared<UpdateOrchestrationInsufficientSpaceState>(space.info));
            co_return;
        }
    }
    co_await continueFlow(plan, event.showSummary, emit);
}

Task<AssetSyncPlan> UpdateOrchestrationBloc::preparePlan(const StartUpdateOrchestrationEvent& event) {
    std::set<std::string> repaired;
    // The check runs before a fresh plan is requested, so that plan is made after the check has
    // removed its aliases.
    if (m_deps.integrity) {
        dev("Health check (db integrity) started.");
        LWAssetIntegrityServiceResult result = co_await m_deps.integrity->runDbIntegrityCheck();
        const LWIHealthCheckResultState outcome = result.getResult();
        const std::string name = displayName(outcome);
        // Any outcome but passed is set between asterisks to stand out in the log.
        dev("Health check stats: " + (outcome == LWIHealthCheckResultState::passed ? name : " *** " + name + " ***"));
        dev("  " + result.getShortString());
        for (const std::string& code : result.getDeletedAliases()) repaired.insert(code);
    }
    // Not a conditional expression: g++ 12 mishandles a temporary of a co_await inside one.
    AssetSyncPlan plan;
    if (event.planResult) {
        plan = event.planResult->plan;
    } else {
        AssetSyncPlanResult fresh = co_await m_deps.planSource->checkForChangesFiltered();
        plan = std::move(fresh.plan);
    }
    for (const DownloadCandidatePtr& candidate : plan.candidates) {
        // Only the reason changes; nothing is added to the plan. If the check deleted A and B and
        // the plan holds B and C, B alone is marked as a repair.
        if (repaired.count(candidate->aliasModel().aliasProductionCode()) != 0) {
            candidate->setReason(DownloadReason::repair);
        }
    }
    // Stored in a member because the player is often resumed from a later event's handler, when
    // the start event is gone.
    m_presetProductionCode = event.presetProductionCode;
    co_return plan;
}

// Returns the plan with its delete list reduced to what was really deleted. Once it has suspended
// the player it leaves it so; resuming is up to whichever step ends the run.
Task<AssetSyncPlan> UpdateOrchestrationBloc::deletesStep(AssetSyncPlan plan) {
    if (plan.toDelete.empty()) co_return plan;
    updateOrchestrationBlocInfo("Suspend player and delete unowned");
    co_await suspendPlayer();
    if (m_deps.referencedMusic) plan.toDelete = co_await m_deps.referencedMusic->getAssetsToDeleteFiltered(plan);
    m_deps.deletedAssets->setDeletedAliases(plan.toDelete);
    // Tested a second time because the music service may have filtered out every alias that was
    // due for deletion.
    if (!plan.toDelete.empty()) {
        dev("Deleting " + std::to_string(plan.toDelete.size()) + " Assets");
        std::vector<std::string> codes;
        std::string listed;
        for (const Alias& alias : plan.toDelete) {
            codes.push_back(alias.model().aliasProductionCode());
            listed += (listed.empty() ? "" : ", ") + codes.back();
        }
        updateOrchestrationBlocInfo("Bulk deleting aliases: [" + listed + "]");
        co_await m_deps.catalogue->bulkDeleteAliases(std::move(codes));
        std::vector<std::string> remaining;
        // Read back after the delete, so the universes are built from what the catalogue still
        // holds and not from a computed difference.
        const std::vector<Alias> all = co_await m_deps.catalogue->getAllAliases();
        for (const Alias& alias : all) {
            remaining.push_back(alias.model().aliasProductionCode());
        }
        co_await m_deps.catalogue->createAllUniverses(std::move(remaining));
    }
    co_return plan;
}

Task<void> UpdateOrchestrationBloc::runDeletesOnly(const StartUpdateOrchestrationEvent& event, Emit& emit) {
    AssetSyncPlan plan = co_await preparePlan(event);
    co_await deletesStep(std::move(plan));
    co_await m_deps.catalogue->saveLastContentEnforcementCheck(QDateTime::currentDateTimeUtc());
    // Runs even when nothing was deleted, so a requested preset is still selected.
    co_await resumePlayer();
    emitPhase(emit, UpdateOrchestrationPhase::completed);
}

Task<void> UpdateOrchestrationBloc::continueFlow(const AssetSyncPlan& plan, bool showSummary, Emit& emit) {
    if (!hasWork(plan)) {
        updateOrchestrationBlocInfo("Nothing to do.");
        dev("Nothing to download or install.");
    }
    if (!plan.candidates.empty()) {
        updateOrchestrationBlocInfo("Combined plan: " + std::to_string(plan.candidates.size()) + " downloads, " +
                                    std::to_string(plan.totalSize) + " bytes total");
        dev("Show update information.");
        const bool universesStored = m_deps.catalogue->hasUniverses();
        // Exactly one of the two flags is true: the first when no universes are stored, the second
        // when some are. From here the run moves on only through onEvaluate.
        m_deps.downloadBloc->add(LoadPlanEvent(plan, !universesStored, universesStored));
        emitPhase(emit, UpdateOrchestrationPhase::download);
        co_return;
    }
    if (!showSummary) {
        dev("Done. Loading Assets ...");
        emitPhase(emit, UpdateOrchestrationPhase::loading);
        // Without deletes the player may still be running. Suspending it first means the preset is
        // selected on a resume that follows a suspension.
        if (m_presetProductionCode && !m_presetProductionCode->empty()) co_await suspendPlayer();
        co_await resumePlayer();
        emitPhase(emit, UpdateOrchestrationPhase::completed);
        co_return;
    }
    // No branch of onEvaluate acts on summary, so the run stays here until a finish or reset
    // event.
    emitPhase(emit, UpdateOrchestrationPhase::summary);
}

Task<void> UpdateOrchestrationBloc::onEvaluate(Emit& emit) {
    std::exception_ptr failure;
    try {
        const UpdateOrchestrationPhase phase = state()->phase;
        const DownloadStatePtr downloads = m_deps.downloadBloc->state();
        const DownloadPhase downloadPhase = downloads->phase();
        const InstallPhase installPhase = m_deps.installBloc->state()->phase();
        const bool downloading =
            phase == UpdateOrchestrationPhase::download || phase == UpdateOrchestrationPhase::backgroundDownload;
        // Tells an idle holder that has not taken the plan yet from one that has let it go. Idle
        // with the flag unset means wait; once confirmation or progress has been seen, a return to
        // idle ends the run.
        if (downloading && downloadPhase != DownloadPhase::idle) m_downloadHolderActive = true;

        // Must stay ahead of the branch that delegates to install: a cancelled download can also
        // read completed, and would otherwise have its packages installed.
        if (downloading && downloads->f.cancelled &&
            (downloadPhase == DownloadPhase::completed || downloadPhase == DownloadPhase::confirmation)) {
            m_deps.downloadBloc->add(ReleasePlanEvent());
            dev("Download Canceled, Loading Assets ...");
            emitPhase(emit, UpdateOrchestrationPhase::loading);
            co_await resumePlayer();
            updateOrchestrationBlocInfo("Cancelled download and completed");
            emitPhase(emit, UpdateOrchestrationPhase::completed);
        } else if (downloading && downloads->f.background && downloadPhase == DownloadPhase::progress) {
            // Further progress updates of a background download end here; otherwise each would
            // show loading and resume the player again.
            if (phase == UpdateOrchestrationPhase::backgroundDownload) co_return;
            dev("Done. Loading Assets ...");
            emitPhase(emit, UpdateOrchestrationPhase::loading);
            updateOrchestrationBlocInfo("Force background download and resume player");
            co_await resumePlayer();
            updateOrchestrationBlocInfo("Force background download");
            dev("Download in Background");
            emitPhase(emit, UpdateOrchestrationPhase::backgroundDownload);
        } else if (downloading && downloadPhase == DownloadPhase::completed && installPhase == InstallPhase::idle) {
            std::vector<InstallCandidatePtr> candidates = completedInstallCandidates(*downloads);
            const bool foreground = phase != UpdateOrchestrationPhase::backgroundDownload;
            // A background download has already given the player back to the user, so its packages
            // are handed over without suspending it.
            if (foreground) co_await suspendPlayer();
            updateOrchestrationBlocInfo("Delegate to install");
            m_deps.installBloc->add(AddInstallCandidatesEvent(std::move(candidates), foreground));
            emitPhase(emit, UpdateOrchestrationPhase::install);
            dev("Download complete.");
        } else if (phase == UpdateOrchestrationPhase::download && downloadPhase == DownloadPhase::idle &&
                   m_downloadHolderActive) {
            // Every package was skipped after failing: the download page has nothing left to
            // show, and the home screen would open it again for as long as the run stays here.
            updateOrchestrationBlocInfo("Download state holder released the plan; ending the run");
            dev("Done. Loading Assets ...");
            emitPhase(emit, UpdateOrchestrationPhase::loading);
            co_await resumePlayer();
            emitPhase(emit, UpdateOrchestrationPhase::completed);
        } else if (phase == UpdateOrchestrationPhase::install && installPhase == InstallPhase::completed) {
            updateOrchestrationBlocInfo("Installation completed and forcing summary");
            dev("Installation complete.");
            emitPhase(emit, UpdateOrchestrationPhase::summary);
        } else if (phase == UpdateOrchestrationPhase::loading && installPhase == InstallPhase::idle &&
                   downloadPhase == DownloadPhase::idle) {
            updateOrchestrationBlocInfo("Resume player");
            co_await resumePlayer();
            emitPhase(emit, UpdateOrchestrationPhase::completed);
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await endOnError(failure, emit);
}

Task<void> UpdateOrchestrationBloc::onFinish(Emit& emit) {
    std::exception_ptr failure;
    try {
        // Records whether a holder was asked to let go. If so, completion is left to onEvaluate's
        // loading branch; if both were idle already, no change of theirs would come to trigger it,
        // so the run completes right here.
        bool sent = false;
        if (m_deps.installBloc->state()->phase() != InstallPhase::idle) {
            updateOrchestrationBlocInfo("Finish installation");
            m_deps.installBloc->add(FinishInstallationEvent());
            sent = true;
        }
        if (m_deps.downloadBloc->state()->phase() != DownloadPhase::idle) {
            updateOrchestrationBlocInfo("Finish downloading.");
            m_deps.downloadBloc->add(ReleasePlanEvent());
            sent = true;
        }
        dev("Done. Loading Assets ...");
        emitPhase(emit, UpdateOrchestrationPhase::loading);
        if (!sent) {
            updateOrchestrationBlocInfo("Resume player at finish");
            co_await resumePlayer();
            updateOrchestrationBlocInfo("Orchestrator completed");
            emitPhase(emit, UpdateOrchestrationPhase::completed);
        } else {
            // The holders may have finished before the loading phase was out.
            add(EvaluateFlowEvent());
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await endOnError(failure, emit);
}

Task<void> UpdateOrchestrationBloc::onReset(Emit& emit) {
    // Moves only the phase; the holders and the player stay as they are. As completed is a resting
    // phase, a new start is accepted afterwards.
    emitPhase(emit, UpdateOrchestrationPhase::completed);
    co_return;
}

Task<void> UpdateOrchestrationBloc::onResumeBackground(Emit& emit) {
    if (state()->phase != UpdateOrchestrationPhase::backgroundDownload) co_return;
    // With the flag still set, the next progress update would make onEvaluate send the run
    // straight back to the background.
    m_deps.downloadBloc->add(ClearBackgroundFlagEvent());
    emitPhase(emit, UpdateOrchestrationPhase::download);
    co_return;
}

}  // namespace lw
