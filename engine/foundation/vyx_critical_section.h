#pragma once

#include <mutex>

namespace Vyx::Cre {

// A plain, non-recursive mutex: a thread must never enter a section it already
// holds (tryEnter from the holder fails). Operations are const so that const
// members of the owning class can lock it.
class VyxCriticalSection {
public:
    void enter() const { m_mutex.lock(); }
    bool tryEnter() const { return m_mutex.try_lock(); }
    void exit() const { m_mutex.unlock(); }

    // BasicLockable, for std::lock_guard and std::condition_variable_any.
    void lock() const { enter(); }
    void unlock() const { exit(); }
    bool try_lock() const { return tryEnter(); }

private:
    mutable std::mutex m_mutex;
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
