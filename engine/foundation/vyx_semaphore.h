#pragma once

// A counting semaphore on the POSIX one: post() is a single atomic step plus a
// futex wake, without a lock, so a real-time thread may wake a worker with it.

#include <semaphore.h>

#include <cerrno>

namespace Vyx::Cre {

class VyxSemaphore {
public:
    VyxSemaphore() { sem_init(&m_semaphore, 0, 0); }
    ~VyxSemaphore() { sem_destroy(&m_semaphore); }
    VyxSemaphore(const VyxSemaphore&) = delete;
    VyxSemaphore& operator=(const VyxSemaphore&) = delete;

    void post() noexcept { sem_post(&m_semaphore); }
    void wait() noexcept {
        while (sem_wait(&m_semaphore) != 0 && errno == EINTR) {
        }
    }
    bool tryWait() noexcept { return sem_trywait(&m_semaphore) == 0; }
    // Takes every pending post at once, so a burst of wake-ups costs one pass.
    void drain() noexcept {
        while (tryWait()) {
        }
    }

private:
    sem_t m_semaphore;
};

}  // namespace Vyx::Cre
