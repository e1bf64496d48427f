#pragma once

// Suspends the player around a content installation: unloads the selected preset's
// resources and brings them back afterwards. Suspensions nest, but only the first acts,
// and any resume ends all of them at once: an install run may suspend several times and
// resumes once at its end, and a resume must never leave the player half suspended.

#include <memory>
#include <optional>
#include <string>

#include "presets/preset_service.h"
#include "presets/selection_manager_bloc.h"

namespace lw {

class SuspendService {
public:
    SuspendService(std::shared_ptr<SelectionManagerBloc> selectionManager,
                   std::shared_ptr<IPresetService> presetService);

    // Each gives true once the work is done or has failed; failures are logged.
    Task<bool> suspend();
    Task<bool> resume();
    // Resumes with the preset of that alias production code when one has it.
    Task<bool> resumeAndSelect(std::optional<std::string> presetProductionCode);

    int suspensionCount() const { return m_count; }

private:
    Task<bool> suspendPlayer();
    Task<bool> resumePlayer();
    Task<bool> resumePlayerWith(Preset preset);

    std::shared_ptr<SelectionManagerBloc> m_selectionManager;
    std::shared_ptr<IPresetService> m_presetService;
    int m_count = 0;
};

}  // namespace lw
