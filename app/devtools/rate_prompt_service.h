#pragma once

// The bookkeeping behind a rating prompt: the number of starts that reached the home
// screen and the time of the first one. The prompt itself is never shown.

#include "runtime/task.h"

namespace lw {

class RatePromptService {
public:
    // Records one start per run: "firstAppOpenDate" once ever, "appOpenCount" plus one.
    // Fails with "Preferences instance has not been created yet." before the preferences
    // are loaded; the start of this run then stays unrecorded.
    Task<void> recordAppOpen();
    // Always false: no rating prompt, no review request.
    Task<bool> shouldShowPrompt();

    bool hasRecordedThisRun() const { return m_recorded; }

private:
    // Set before the first wait, so a second home screen built meanwhile counts nothing.
    bool m_recorded = false;
};

}  // namespace lw
