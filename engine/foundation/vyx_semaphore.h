#pragma once

// A counting semaphore on the POSIX one: post() is a single atomic step plus a
// futex wake, without a lock, so a real-time thread may wake a worker with it.

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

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
    // True when a post arrived within `timeout`. The deadline is on the wall clock
    // (the one sem_timedwait knows): a clock step makes one wait shorter or longer.
    bool waitFor(std::chrono::nanoseconds timeout) noexcept {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const int64_t nanoseconds = deadline.tv_nsec + timeout.count();
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        int result = 0;
        while ((result = sem_timedwait(&m_semaphore, &deadline)) != 0 && errno == EINTR) {
        }
        return result == 0;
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
