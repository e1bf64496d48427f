/*
 * Decides at startup whether a deletes-only run is needed and waits a bounded time for it. The
 * date check is a pure function; the coroutine uses it to choose between a reset event and a start
 * event, then watches the orchestrator's state stream for the completed phase.
 */
#include "update/content_enforcement.h"

#include "runtime/bounded_wait.h"
#include "services/logger.h"

namespace lw {

bool isContentEnforcementDue(const std::optional<QDateTime>& lastCheckUtc, const QDateTime& nowUtc) {
    if (!lastCheckUtc || !lastCheckUtc->isValid()) return true;
    const qint64 micros = lastCheckUtc->msecsTo(nowUtc) * 1000;
    // Integer division drops the part day: 6 days 23 hours give 6 and are not due, exactly 7 days
    // give 7 and are. A last time in the future gives zero or less, so it is not due either.
    const qint64 wholeDays = micros / 86400000000LL;
    return wholeDays > 6;
}

Task<void> runThrottledEnforcementOrComplete(UpdateOrchestrationBloc& orchestrator, ContentEnforcementInputs inputs) {
    if (orchestrator.state()->phase != UpdateOrchestrationPhase::idle) co_return;
    Logger& log = Logger::instance();
    if (!isContentEnforcementDue(inputs.lastCheckUtc, inputs.nowUtc)) {
        // Reading the last time needs no test here, since a missing one counts as due and never
        // reaches this branch.
        log.info(LogModule::startup, "Auto check off; content enforcement not due yet (last: " +
                                         inputs.lastCheckUtc->toString(Qt::ISODate).toStdString() + ") — fast start");
        orchestrator.add(ResetOrchestrationPhaseEvent());
        co_return;
    }
    if (!inputs.online) {
        log.info(LogModule::startup, "Auto check off; enforcement due but offline — skipping");
        orchestrator.add(ResetOrchestrationPhaseEvent());
        co_return;
    }
    log.info(LogModule::startup, "Auto check off; running throttled deletes-only enforcement pass");
    // Keep the wait ahead of the start event: a listener attached later could miss the completed
    // state of a quick run.
    auto completed = firstWhereWithin<UpdateOrchestrationStatePtr>(
        orchestrator.stream(),
        [](const UpdateOrchestrationStatePtr& state) { return state->phase == UpdateOrchestrationPhase::completed; },
        inputs.waitLimit, "Deletes-only enforcement pass timed out");
    StartUpdateOrchestrationEvent::Options options;
    options.deletesOnly = true;
    orchestrator.add(StartUpdateOrchestrationEvent(options));
    std::exception_ptr failure;
    try {
        co_await std::move(completed);
    } catch (const WaitTimedOut&) {
        log.warning(LogModule::startup, "Deletes-only enforcement pass timed out");
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lw
