#pragma once

// The ownership check of a start with the automatic update check off: at most once in
// six whole days, and only online, a deletes-only run removes what the account no longer
// owns; otherwise the orchestrator is only moved out of its idle phase.

#include <QDateTime>

#include <optional>

#include "runtime/task.h"
#include "runtime/time_source.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

// Due without a last time, or when more than six whole days (rounded towards zero) lie
// between the last time and now.
bool isContentEnforcementDue(const std::optional<QDateTime>& lastCheckUtc, const QDateTime& nowUtc);

struct ContentEnforcementInputs {
    std::optional<QDateTime> lastCheckUtc;
    QDateTime nowUtc;
    bool online = false;
    // How long the start waits for a deletes-only run before it goes on without it.
    Microseconds waitLimit = std::chrono::seconds(20);
};

// Does nothing unless the orchestrator is idle. A deletes-only run that outlasts the wait is
// logged and left running.
Task<void> runThrottledEnforcementOrComplete(UpdateOrchestrationBloc& orchestrator, ContentEnforcementInputs inputs);

}  // namespace lw
