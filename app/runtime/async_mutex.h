#pragma once

// A mutual-exclusion lock for coroutines on the UI thread that hands itself to waiting
// tasks strictly in the order they asked for it.
//
//     auto guard = co_await mutex.lock();   // released when `guard` goes, also on a throw
//
// A waiter whose owner goes while it waits leaves the queue without ever holding the
// lock; a waiter that was handed the lock and is cancelled before it resumes passes the
// lock on at once. The mutex must outlive every guard and waiter.

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

#include "runtime/task.h"

namespace lw {

class AsyncMutex {
    struct Waiter {
        std::shared_ptr<detail::WaitState> wait;
        bool granted = false;
    };

public:
    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    class [[nodiscard]] Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        bool ownsLock() const { return m_mutex != nullptr; }
        void unlock() {
            if (m_mutex != nullptr) {
                std::exchange(m_mutex, nullptr)->release();
            }
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        AsyncMutex* m_mutex = nullptr;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex& mutex) : m_mutex(mutex) {}

        bool await_ready() {
            if (m_mutex.m_locked) {
                return false;
            }
            m_mutex.m_locked = true;
            m_immediate = true;
            return true;
        }
        template <class P>
        void await_suspend(std::coroutine_handle<P> handle) {
            m_waiter = std::make_shared<Waiter>();
            m_waiter->wait = std::make_shared<detail::WaitState>();
            m_waiter->wait->handle = handle;
            m_waiter->wait->owner = handle.promise().owner();
            std::weak_ptr<Waiter> weak = m_waiter;
            AsyncMutex* mutex = &m_mutex;
            m_waiter->wait->onCancelled = [mutex, weak] {
                if (auto waiter = weak.lock()) {
                    mutex->forget(waiter);
                }
            };
            m_mutex.m_waiters.push_back(m_waiter);
            detail::WaitState::watchOwner(m_waiter->wait);
        }
        Guard await_resume() {
            if (m_immediate || (m_waiter && m_waiter->granted)) {
                Guard guard(&m_mutex);
                // A holder cancelled before it ran passes the lock on through the guard.
                detail::throwIfCancelled();
                return guard;
            }
            throw TaskCancelled{};
        }

    private:
        AsyncMutex& m_mutex;
        std::shared_ptr<Waiter> m_waiter;
        bool m_immediate = false;
    };

    LockAwaiter lock() { return LockAwaiter(*this); }

    bool isLocked() const { return m_locked; }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    void release();
    void forget(const std::shared_ptr<Waiter>& waiter);

    bool m_locked = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace lw
