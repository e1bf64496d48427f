#include "devtools/rate_prompt_service.h"

#include "services/date_time.h"
#include "storage/preferences.h"

namespace lw {

Task<void> RatePromptService::recordAppOpen() {
    if (m_recorded) {
        co_return;
    }
    m_recorded = true;
    Preferences& preferences = Preferences::instance();
    if (!preferences.firstAppOpenDate()) {
        co_await preferences.setFirstAppOpenDate(DateTime::now().toUtc().toIso8601String());
    }
    co_await preferences.setAppOpenCount(preferences.appOpenCount() + 1);
}

Task<bool> RatePromptService::shouldShowPrompt() { co_return false; }

}  // namespace lw
