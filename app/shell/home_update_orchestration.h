#pragma once

// The update orchestrator as the home screen drives it: the orchestrator's phase in the
// home screen's terms, and the two events the home screen sends.

#include "shell/home_screen.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

IMenuContentUpdate::Phase homePhaseOf(UpdateOrchestrationPhase phase);

class OrchestratorHomeUpdate : public IHomeUpdateOrchestration {
public:
    explicit OrchestratorHomeUpdate(Bloc<UpdateOrchestrationStatePtr>& orchestrator);

    Phase phase() const override;
    Stream<Phase>& phaseStream() override { return m_phases; }
    void start(bool showSummary, bool deletesOnly) override;
    void reset() override;

private:
    Bloc<UpdateOrchestrationStatePtr>& m_orchestrator;
    Stream<Phase> m_phases;
    Subscription m_subscription;
};

}  // namespace lw
