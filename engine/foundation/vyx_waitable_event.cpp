#include "foundation/vyx_waitable_event.h"

#include <chrono>

namespace Vyx::Cre {

bool vyxWaitForFlag(std::mutex& mutex, std::condition_variable& condition, std::atomic<bool>& flag,
                    int timeoutMs, bool clearOnSuccess) {
    std::unique_lock lock(mutex);
    const auto isSet = [&] { return flag.load(); };
    bool signalled;
    if (timeoutMs < 0) {
        condition.wait(lock, isSet);
        signalled = true;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        signalled = condition.wait_until(lock, deadline, isSet);
    }
    if (signalled && clearOnSuccess) flag.store(false);
    return signalled;
}

bool VyxWaitableEvent::wait(int timeoutMs) {
    return vyxWaitForFlag(m_mutex, m_condition, m_signalled, timeoutMs, !m_manualReset);
}

void VyxWaitableEvent::signal() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled.store(true);
    }
    m_condition.notify_all();
}

void VyxWaitableEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_signalled.store(false);
}

}  // namespace Vyx::Cre
