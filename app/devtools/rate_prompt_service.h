#pragma once

// The start counter behind a rating prompt: how often the application reached the home
// screen and when it first did. The prompt itself is never shown.

#include "runtime/task.h"

namespace lw {

class RatePromptService {
public:
    // One for the whole process.
    static RatePromptService& instance();

    // Records one start per run: stores "firstAppOpenDate" (UTC, ISO-8601) when it is
    // absent and adds one to "appOpenCount". Fails with "Preferences instance has not been
    // created yet." before the preferences are loaded; that run then records no start.
    Task<void> recordAppOpen();

    // Always false; the counters are not read.
    bool shouldShowPrompt() const { return false; }

    // Tests: a new run.
    void resetForTesting() { m_recorded = false; }

private:
    bool m_recorded = false;
};

}  // namespace lw
