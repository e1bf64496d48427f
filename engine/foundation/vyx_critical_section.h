#pragma once

#include <pthread.h>

namespace Vyx::Cre {

// A plain, non-recursive mutex: a thread must never enter a section it already
// holds (tryEnter from the holder fails). Operations are const so that const
// members of the owning class can lock it.
//
// Priority inheritance: a control thread that holds a section a real-time thread
// (the render worker) waits for runs at the waiter's priority until it leaves, so
// busy normal-priority processes cannot keep the renderer waiting.
class VyxCriticalSection {
public:
    VyxCriticalSection() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~VyxCriticalSection() { pthread_mutex_destroy(&m_mutex); }
    VyxCriticalSection(const VyxCriticalSection&) = delete;
    VyxCriticalSection& operator=(const VyxCriticalSection&) = delete;

    void enter() const { pthread_mutex_lock(&m_mutex); }
    bool tryEnter() const { return pthread_mutex_trylock(&m_mutex) == 0; }
    void exit() const { pthread_mutex_unlock(&m_mutex); }

    // BasicLockable, for std::lock_guard and std::condition_variable_any.
    void lock() const { enter(); }
    void unlock() const { exit(); }
    bool try_lock() const { return tryEnter(); }

private:
    mutable pthread_mutex_t m_mutex;
};

class VyxScopedLock {
public:
    explicit VyxScopedLock(const VyxCriticalSection& section) : m_section(section) { m_section.enter(); }
    ~VyxScopedLock() { m_section.exit(); }
    VyxScopedLock(const VyxScopedLock&) = delete;
    VyxScopedLock& operator=(const VyxScopedLock&) = delete;

private:
    const VyxCriticalSection& m_section;
};

}  // namespace Vyx::Cre
