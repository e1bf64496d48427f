#include "devtools/rate_prompt_service.h"

#include <cstdint>
#include <limits>

#include "services/date_time.h"
#include "storage/preferences.h"

namespace lw {

RatePromptService& RatePromptService::instance() {
    static RatePromptService service;
    return service;
}

Task<void> RatePromptService::recordAppOpen() {
    if (m_recorded) co_return;
    // Set before the first wait, so that a second call while this one writes does nothing.
    m_recorded = true;
    Preferences& preferences = Preferences::instance();
    if (!preferences.firstAppOpenDate()) {
        co_await preferences.setFirstAppOpenDate(
            DateTime::fromWallTime(timeSource().wallNow(), true).toIso8601String());
    }
    // A count from the file may stand at the top of its range already.
    const std::int64_t count = preferences.appOpenCount();
    co_await preferences.setAppOpenCount(count == std::numeric_limits<std::int64_t>::max() ? count : count + 1);
}

}  // namespace lw
