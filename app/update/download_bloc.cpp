/*
 * Runs a plan of downloads as a state machine: loading a plan queues its candidates, a start event
 * confirms them and hands them to the manager, and the manager's updates come back as events that
 * replace single task entries. Handlers emit changed copies of the state, and the phase is derived
 * from it. Beside this, a marker in the resume store records the confirmed packages. It is saved
 * on start and on background changes, cleared on cancel, release or the detached signal, and read
 * after a plan loads to continue without asking again.
 */
#include "update/download_bloc.h"

#include <algorithm>
#include <set>
#include <typeindex>

#include "services/logger.h"
#include "services/lw_error.h"
#include "services/service_locator.h"
#include "update/dev_content_update_info.h"

namespace lw {

namespace {

void downloadBlocInfo(const std::string& text) { Logger::instance().info(LogModule::download, text); }
void downloadBlocWarn(const std::string& text) { Logger::instance().warning(LogModule::download, text); }

// A canceled task does not count as finished; phase() accepts it only in a cancelled run.
bool finished(const DownloadTask& task) { return task.is<DownloadCompleted>() || task.is<DownloadFailed>(); }

}  // namespace

// The order of the tests matters. With a confirmed plan of one completed and one failed task the
// phase is failed; once the run is cancelled, the same tasks give completed, since the failed test
// is skipped.
DownloadPhase DownloadState::phase() const {
    if (f.tasks.empty()) return DownloadPhase::idle;
    if (!f.confirmed) return DownloadPhase::confirmation;
    const bool allFinished = std::all_of(f.tasks.begin(), f.tasks.end(),
                                         [](const DownloadTasks::value_type& entry) { return finished(entry.second); });
    const bool anyFailed = std::any_of(f.tasks.begin(), f.tasks.end(), [](const DownloadTasks::value_type& entry) {
        return entry.second.is<DownloadFailed>();
    });
    if (!f.cancelled && allFinished && anyFailed) return DownloadPhase::failed;
    if (allFinished) return DownloadPhase::completed;
    // After a cancel, a mix of finished and canceled tasks ends the run. A task still queued or
    // running keeps it in progress.
    if (f.cancelled && std::all_of(f.tasks.begin(), f.tasks.end(), [](const DownloadTasks::value_type& entry) {
            return finished(entry.second) || entry.second.is<DownloadCanceled>();
        })) {
        return DownloadPhase::completed;
    }
    return DownloadPhase::progress;
}

// An argument without a value keeps the field as it is, so handlers pass just what they change.
std::shared_ptr<const DownloadState> DownloadState::copyWith(std::optional<bool> background,
                                                             std::optional<bool> cancelled,
                                                             std::optional<bool> confirmed,
                                                             std::optional<DownloadTasks> tasks) const {
    auto& excluded = LWBaseState::excludedTypes();
    // Searching first keeps the shared list from gaining another entry for this type with each
    // copy.
    if (std::find(excluded.begin(), excluded.end(), std::type_index(typeid(DownloadState))) == excluded.end()) {
        excluded.push_back(std::type_index(typeid(DownloadState)));
    }
    Fields next = f;
    if (background) next.background = *background;
    if (cancelled) next.cancelled = *cancelled;
    if (confirmed) next.confirmed = *confirmed;
    if (tasks) next.tasks = std::move(*tasks);
    return std::make_shared<const DownloadState>(std::move(next));
}

// Tasks are kept in a sequence, so this is a linear search. onStart uses it to find candidates not
// yet listed, onTaskUpdate to drop updates for those no longer listed.
bool DownloadState::holds(const DownloadCandidatePtr& candidate) const {
    return std::any_of(f.tasks.begin(), f.tasks.end(),
                       [&](const DownloadTasks::value_type& entry) { return entry.first == candidate; });
}

DownloadBloc::DownloadBloc(Stream<LifecycleSignal>* detached, std::shared_ptr<DownloadManager> manager,
                           std::shared_ptr<IDownloadResumeStore> resumeStore)
    : Bloc(std::make_shared<const DownloadState>()),
      m_manager(std::move(manager)),
      m_resumeStore(std::move(resumeStore)) {
    on<LoadPlanEvent>([this](const LoadPlanEvent& event, Emit& emit) { return onLoadPlan(event, emit); });
    on<StartDownloadsEvent>([this](const StartDownloadsEvent& event, Emit& emit) { return onStart(event, emit); });
    on<DownloadTaskUpdateEvent>(
        [this](const DownloadTaskUpdateEvent& event, Emit& emit) { return onTaskUpdate(event, emit); });
    on<CancelDownloadsEvent>([this](const CancelDownloadsEvent&, Emit& emit) { return onCancel(emit); });
    on<SkipDownloadsEvent>([this](const SkipDownloadsEvent&, Emit& emit) { return onSkip(emit); });
    on<RetryDownloadsEvent>([this](const RetryDownloadsEvent&, Emit& emit) { return onRetry(emit); });
    on<MoveToBackground>([this](const MoveToBackground&, Emit& emit) { return onBackground(true, emit); });
    on<ClearBackgroundFlagEvent>(
        [this](const ClearBackgroundFlagEvent&, Emit& emit) { return onBackground(false, emit); });
    on<ReleasePlanEvent>([this](const ReleasePlanEvent&, Emit& emit) { return onRelease(emit); });
    if (detached) {
        m_detached =
            detached->listen([this](const LifecycleSignal&) { spawn(lifetime(), [this] { return forgetMarker(); }); });
    }
    // Manager updates are queued as events instead of being applied here, so the state changes
    // only in handlers.
    m_updates = m_manager->taskUpdates().listen([this](const DownloadTask& task) {
        if (!m_closed) add(DownloadTaskUpdateEvent(task));
    });
}

void DownloadBloc::close() {
    // Set before the subscriptions end, so an update that still arrives adds no event.
    // continueConfirmed checks the flag too, after its wait for the store.
    m_closed = true;
    m_updates.cancel();
    m_detached.cancel();
}

Task<void> DownloadBloc::onLoadPlan(const LoadPlanEvent& event, Emit& emit) {
    std::vector<DownloadCandidatePtr> candidates = event.plan.candidates;
    // Sorted by alias name for a steady order; candidates with equal names keep the order of the
    // plan.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a->aliasModel().name() < b->aliasModel().name(); });
    // Starts from fresh fields rather than a copy, so tasks and flags of an earlier plan do not
    // carry over.
    DownloadState::Fields fields;
    for (const auto& candidate : candidates)
        fields.tasks.emplace_back(candidate, DownloadTask{candidate, DownloadQueued{}});
    fields.totalSize = event.plan.totalSize;
    fields.isRequired = event.isRequired;
    fields.isAllowedInBackground = event.isAllowedInBackground;
    emit(std::make_shared<const DownloadState>(std::move(fields)));
    // Must follow the emit, because the continuation checks that the current state holds these
    // candidates.
    co_await continueConfirmed(std::move(candidates));
}

Task<void> DownloadBloc::continueConfirmed(std::vector<DownloadCandidatePtr> loaded) {
    if (loaded.empty()) co_return;
    std::set<std::string> hashes;
    for (const auto& candidate : loaded) hashes.insert(candidate->contentHash());
    const std::optional<DownloadResumeMarker> marker = co_await DownloadResumeDecider(m_resumeStore).decide(hashes);
    if (!marker || m_closed) co_return;
    // The state is read after the wait, since the user may have confirmed or another plan may have
    // replaced this one meanwhile. In either case the marker is not acted on.
    const DownloadStatePtr current = state();
    if (current->f.confirmed ||
        !std::all_of(loaded.begin(), loaded.end(), [&](const auto& candidate) { return current->holds(candidate); })) {
        co_return;
    }
    // Both must agree: a marker saved in the background does not put a plan there that is not
    // allowed to run so.
    const bool background = current->f.isAllowedInBackground && marker->background;
    downloadBlocInfo("Continuing the download confirmed before the app restarted: " + std::to_string(loaded.size()) +
                     " packages, background: " + (background ? "true" : "false"));
    // Queued ahead of the start event so that the flag is set when onStart saves the marker. The
    // save made by the move itself writes nothing, as the plan is not confirmed yet.
    if (background) add(MoveToBackground());
    add(StartDownloadsEvent(std::move(loaded)));
}

Task<void> DownloadBloc::onStart(const StartDownloadsEvent& event, Emit& emit) {
    if (ServiceLocator::instance().isRegistered<LWIContentUpdateInfo>()) {
        ServiceLocator::instance().get<LWIContentUpdateInfo>()->updateSync("Starting downloading ...");
    }
    const DownloadStatePtr current = state();
    std::vector<DownloadCandidatePtr> fresh;
    for (const auto& candidate : event.candidates) {
        if (!current->holds(candidate)) fresh.push_back(candidate);
    }
    // A retry brings candidates already listed in a confirmed plan, so it skips this emit.
    if (!current->f.confirmed || !fresh.empty()) {
        std::optional<DownloadTasks> tasks;
        if (!fresh.empty()) {
            tasks = current->f.tasks;
            for (const auto& candidate : fresh)
                tasks->emplace_back(candidate, DownloadTask{candidate, DownloadQueued{}});
        }
        emit(current->copyWith(std::nullopt, std::nullopt, true, std::move(tasks)));
    }
    const bool anyPackage = std::any_of(event.candidates.begin(), event.candidates.end(),
                                        [](const auto& candidate) { return !candidate->isLWMap(); });
    // Runs beside the download instead of holding it up. It has to come after the emit above,
    // because saveMarker writes nothing for an unconfirmed plan.
    if (anyPackage) spawn(lifetime(), [this] { return saveMarker(); });
    m_manager->reset();
    co_await m_manager->prepare(anyPackage);
    co_await m_manager->startDownloads(event.candidates);
}

Task<void> DownloadBloc::onTaskUpdate(const DownloadTaskUpdateEvent& event, Emit& emit) {
    const DownloadStatePtr current = state();
    const DownloadCandidatePtr& candidate = event.task.candidate;
    if (current->f.confirmed && current->holds(candidate)) {
        DownloadTask task = event.task;
        // A download the system canceled counts as failed, so the user can retry it.
        if (task.is<DownloadCanceled>() && !current->f.cancelled) task.kind = DownloadFailed{};
        DownloadTasks tasks = current->f.tasks;
        for (auto& entry : tasks) {
            if (entry.first == candidate) entry.second = task;
        }
        // Reached also by updates that change nothing visible; each one copies the whole task
        // list.
        emit(current->copyWith(std::nullopt, std::nullopt, std::nullopt, std::move(tasks)));
    } else if (!current->f.tasks.empty()) {
        downloadBlocInfo("Ignoring stale download update for " + candidate->aliasModel().name());
    }
    co_return;
}

Task<void> DownloadBloc::onCancel(Emit& emit) {
    const DownloadStatePtr current = state();
    DownloadTasks tasks = current->f.tasks;
    for (auto& entry : tasks) {
        if (!finished(entry.second)) entry.second.kind = DownloadCanceled{};
    }
    // Emitted before the manager is told to cancel, so the cancellations it reports meet the
    // cancelled flag and stay canceled. In the other order onTaskUpdate would turn them into
    // failures.
    emit(current->copyWith(std::nullopt, true, std::nullopt, std::move(tasks)));
    const bool anyPackage = std::any_of(current->f.tasks.begin(), current->f.tasks.end(),
                                        [](const DownloadTasks::value_type& entry) { return !entry.first->isLWMap(); });
    // forgetMarker logs store errors instead of passing them on, so a failed clear does not keep
    // the manager from cancelling.
    if (anyPackage) co_await forgetMarker();
    m_manager->cancelAllDownloads();
}

// Drops the failed tasks, so a plan of completed and failed ones moves from failed to completed.
// If all had failed, no task is left and the phase becomes idle.
Task<void> DownloadBloc::onSkip(Emit& emit) {
    const DownloadStatePtr current = state();
    DownloadTasks tasks;
    for (const auto& entry : current->f.tasks) {
        if (!entry.second.is<DownloadFailed>()) tasks.push_back(entry);
    }
    emit(current->copyWith(std::nullopt, std::nullopt, std::nullopt, std::move(tasks)));
    co_return;
}

Task<void> DownloadBloc::onRetry(Emit& emit) {
    const DownloadStatePtr current = state();
    DownloadTasks tasks = current->f.tasks;
    std::vector<DownloadCandidatePtr> failed;
    for (auto& entry : tasks) {
        if (entry.second.is<DownloadFailed>()) {
            // Back to queued before the start event is handled, which takes the phase from failed
            // to progress at once.
            entry.second.kind = DownloadQueued{};
            failed.push_back(entry.first);
        }
    }
    emit(current->copyWith(std::nullopt, std::nullopt, std::nullopt, std::move(tasks)));
    if (!failed.empty()) add(StartDownloadsEvent(std::move(failed)));
    co_return;
}

Task<void> DownloadBloc::onBackground(bool background, Emit& emit) {
    // Emitted first, because saveMarker reads the flag from the current state.
    emit(state()->copyWith(background));
    co_await saveMarker();
}

Task<void> DownloadBloc::onRelease(Emit& emit) {
    // Taken before the emit, which replaces the state with an empty one and would leave no tasks
    // to look at.
    const DownloadStatePtr previous = state();
    emit(std::make_shared<const DownloadState>());
    const bool anyPackage = std::any_of(previous->f.tasks.begin(), previous->f.tasks.end(),
                                        [](const DownloadTasks::value_type& entry) { return !entry.first->isLWMap(); });
    if (anyPackage) co_await forgetMarker();
}

Task<void> DownloadBloc::saveMarker() {
    const DownloadStatePtr current = state();
    if (!current->f.confirmed) co_return;
    DownloadResumeMarker marker;
    // Covers every package in the plan, finished ones included, but no LW maps; a plan of maps
    // alone leaves the store untouched.
    for (const auto& entry : current->f.tasks) {
        if (!entry.first->isLWMap()) marker.hashes.insert(entry.first->contentHash());
    }
    if (marker.hashes.empty()) co_return;
    marker.background = current->f.background;
    // A failed save is logged and the download goes on; what is lost is the continuation after a
    // restart. Cancellation of the task is passed on, so that it still ends the coroutine.
    try {
        co_await m_resumeStore->save(marker);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        downloadBlocWarn("Could not remember the confirmed download: " + Error(std::current_exception()).text());
    }
}

Task<void> DownloadBloc::forgetMarker() {
    try {
        co_await m_resumeStore->clear();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        downloadBlocWarn("Could not forget the confirmed download: " + Error(std::current_exception()).text());
    }
}

}  // namespace lw
