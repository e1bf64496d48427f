#include "foundation/vyx_waitable_event.h"

#include <chrono>

namespace Vyx::Cre {

bool vyxWaitForFlag(std::mutex& mutex, std::condition_variable& condition, std::atomic<bool>& flag, int timeoutMs,
                    bool clearOnSuccess) {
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
    // Notified under the mutex: a waiter may destroy the event as soon as its wait
    // returns, which it cannot do before this function has let go of the event.
    std::lock_guard lock(m_mutex);
    m_signalled.store(true);
    m_condition.notify_all();
}

void VyxWaitableEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_signalled.store(false);
}

}  // namespace Vyx::Cre
