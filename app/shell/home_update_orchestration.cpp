/*
 * Adapts the update orchestrator to the home screen: states come in from the bloc and leave as
 * home phases, while start and reset go back to it as events.
 */
#include "shell/home_update_orchestration.h"

namespace lw {

IMenuContentUpdate::Phase homePhaseOf(UpdateOrchestrationPhase phase) {
    using Phase = IMenuContentUpdate::Phase;
    switch (phase) {
        case UpdateOrchestrationPhase::idle: return Phase::idle;
        case UpdateOrchestrationPhase::checkingPlan: return Phase::checkingPlan;
        case UpdateOrchestrationPhase::download: return Phase::download;
        case UpdateOrchestrationPhase::backgroundDownload: return Phase::backgroundDownload;
        case UpdateOrchestrationPhase::install: return Phase::install;
        case UpdateOrchestrationPhase::summary: return Phase::summary;
        case UpdateOrchestrationPhase::loading: return Phase::loading;
        case UpdateOrchestrationPhase::completed: return Phase::completed;
    }
    // Reached only by a value outside the cases above, which then counts as completed.
    return Phase::completed;
}

// Holds the bloc by reference without owning it, so the orchestrator must outlive this object.
OrchestratorHomeUpdate::OrchestratorHomeUpdate(Bloc<UpdateOrchestrationStatePtr>& orchestrator)
    : m_orchestrator(orchestrator) {
    // Phases are not compared with the previous one: two states in download add download twice.
    // The callback writes to m_phases through this; m_subscription is declared after m_phases and
    // so is destroyed first.
    m_subscription = m_orchestrator.stream().listen(
        [this](const UpdateOrchestrationStatePtr& state) { m_phases.add(homePhaseOf(state->phase)); });
}

// Reads the bloc's current state rather than the last streamed phase, so it answers before
// anything has been emitted.
IHomeUpdateOrchestration::Phase OrchestratorHomeUpdate::phase() const {
    return homePhaseOf(m_orchestrator.state()->phase);
}

void OrchestratorHomeUpdate::start(bool showSummary, bool deletesOnly) {
    StartUpdateOrchestrationEvent::Options options;
    options.showSummary = showSummary;
    options.deletesOnly = deletesOnly;
    m_orchestrator.add(StartUpdateOrchestrationEvent(std::move(options)));
}

void OrchestratorHomeUpdate::reset() { m_orchestrator.add(ResetOrchestrationPhaseEvent()); }

}  // namespace lw
