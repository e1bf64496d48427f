#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vyx::Cre {

// A signal that threads wait on. An automatic-reset event is cleared by the wait
// that consumes it; a manual-reset event stays signalled until reset().
class VyxWaitableEvent {
public:
    explicit VyxWaitableEvent(bool manualReset = false) : m_manualReset(manualReset) {}

    // Negative time-out: wait forever. Returns false when the time-out passes unsignalled.
    bool wait(int timeoutMs = -1);
    void signal();
    void reset();

private:
    const bool m_manualReset;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_signalled{false};
};

// Shared by events and threads: waits on a flag under a mutex with a monotonic
// deadline, ignoring spurious wake-ups; clears the flag on success when asked.
bool vyxWaitForFlag(std::mutex& mutex, std::condition_variable& condition, std::atomic<bool>& flag, int timeoutMs,
                    bool clearOnSuccess);

}  // namespace Vyx::Cre
