/*
 * Declares the data and the bloc that carry a plan from loading to finished downloads. Requests
 * come in as types derived from DownloadEvent, and the private handlers answer through an Emit
 * with a new DownloadStatePtr. That pointer leads to a const state, so a change is a copy with
 * some fields replaced, not a write to a state that others already hold. Progress comes back the
 * same way, as a DownloadTaskUpdateEvent carrying a single task.
 */
#pragma once

// The download phase of a content update run: one task per package of the loaded plan,
// the user's confirmation (or the continuation of a download confirmed before a restart),
// the downloads through the download manager, cancel, retry, skip and the background
// flag. A confirmed download is remembered in the resume store.

#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "services/app_lifecycle_service.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "update/download_manager.h"
#include "update/download_resume_store.h"
#include "update/plan_records.h"

namespace lw {

// Passed to the base constructors of both states and events, so the two carry the same label.
inline constexpr const char* kDownloadBlocLabel = "Bloc:DownloadBloc";

// Candidates by identity, in order.
using DownloadTasks = std::vector<std::pair<DownloadCandidatePtr, DownloadTask>>;

enum class DownloadPhase { idle, confirmation, progress, completed, failed };

struct DownloadBaseState : LWBaseState {
    // The default argument is evaluated where the constructor is called, so it records the caller.
    // A derived constructor has to pass its own where on, as DownloadState does; otherwise the
    // recorded place would be that constructor and not the code that built the state.
    explicit DownloadBaseState(std::source_location where = std::source_location::current())
        : LWBaseState(kDownloadBlocLabel, where) {}
};

struct DownloadStateFields {
    DownloadTasks tasks{};
    std::int64_t totalSize = 0;
    bool isRequired = false;
    bool isAllowedInBackground = false;
    bool background = false;
    bool cancelled = false;
    bool confirmed = false;
};

struct DownloadState : DownloadBaseState {
    using Fields = DownloadStateFields;
    explicit DownloadState(Fields fields = {}, std::source_location where = std::source_location::current())
        : DownloadBaseState(where), f(std::move(fields)) {}

    DownloadPhase phase() const;
    // An empty optional is distinct from false, so a flag can be cleared as well as set:
    // copyWith(false) gives a value for background, while copyWith(std::nullopt, true) gives one
    // for cancelled only. totalSize, isRequired and isAllowedInBackground have no parameter here.
    std::shared_ptr<const DownloadState> copyWith(std::optional<bool> background = std::nullopt,
                                                  std::optional<bool> cancelled = std::nullopt,
                                                  std::optional<bool> confirmed = std::nullopt,
                                                  std::optional<DownloadTasks> tasks = std::nullopt) const;
    bool holds(const DownloadCandidatePtr& candidate) const;

    Fields f;
};

using DownloadStatePtr = std::shared_ptr<const DownloadState>;

struct DownloadEvent : LWBaseEvent {
    explicit DownloadEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kDownloadBlocLabel, where) {}
};
struct LoadPlanEvent : DownloadEvent {
    LoadPlanEvent(AssetSyncPlan plan, bool isRequired, bool isAllowedInBackground,
                  std::source_location where = std::source_location::current())
        : DownloadEvent(where),
          plan(std::move(plan)),
          isRequired(isRequired),
          isAllowedInBackground(isAllowedInBackground) {}
    AssetSyncPlan plan;
    bool isRequired;
    bool isAllowedInBackground;
};
struct StartDownloadsEvent : DownloadEvent {
    explicit StartDownloadsEvent(std::vector<DownloadCandidatePtr> candidates,
                                 std::source_location where = std::source_location::current())
        : DownloadEvent(where), candidates(std::move(candidates)) {}
    std::vector<DownloadCandidatePtr> candidates;
};
struct CancelDownloadsEvent : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
struct SkipDownloadsEvent : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
struct RetryDownloadsEvent : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
struct MoveToBackground : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
struct ClearBackgroundFlagEvent : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
struct ReleasePlanEvent : DownloadEvent {
    using DownloadEvent::DownloadEvent;
};
// A task update of the download manager, folded into the state.
struct DownloadTaskUpdateEvent : DownloadEvent {
    explicit DownloadTaskUpdateEvent(DownloadTask task, std::source_location where = std::source_location::current())
        : DownloadEvent(where), task(std::move(task)) {}
    DownloadTask task;
};

class DownloadBloc : public Bloc<DownloadStatePtr> {
public:
    // The detached stream comes as a raw pointer that no member keeps; the manager and the store
    // are shared, so the bloc keeps both alive.
    DownloadBloc(Stream<LifecycleSignal>* detached, std::shared_ptr<DownloadManager> manager,
                 std::shared_ptr<IDownloadResumeStore> resumeStore);

    void close();

private:
    // The event and emit are references, and a coroutine frame stores a reference without
    // extending the life of its object. Whoever runs a handler must keep both alive until its task
    // has ended.
    Task<void> onLoadPlan(const LoadPlanEvent& event, Emit& emit);
    Task<void> onStart(const StartDownloadsEvent& event, Emit& emit);
    Task<void> onTaskUpdate(const DownloadTaskUpdateEvent& event, Emit& emit);
    Task<void> onCancel(Emit& emit);
    Task<void> onSkip(Emit& emit);
    Task<void> onRetry(Emit& emit);
    Task<void> onBackground(bool background, Emit& emit);
    Task<void> onRelease(Emit& emit);
    // Takes the list by value, so it does not depend on the caller's vector staying alive across a
    // wait.
    Task<void> continueConfirmed(std::vector<DownloadCandidatePtr> loaded);
    Task<void> saveMarker();
    Task<void> forgetMarker();

    std::shared_ptr<DownloadManager> m_manager;
    std::shared_ptr<IDownloadResumeStore> m_resumeStore;
    Subscription m_detached;
    Subscription m_updates;
    bool m_closed = false;
};

}  // namespace lw
