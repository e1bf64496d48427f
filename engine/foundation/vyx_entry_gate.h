#pragma once

// Lets a real-time thread use an object without a lock while a control thread may
// take it down. The real-time side enters and leaves (two atomic steps, never a
// wait); the control side closes the gate and then waits until no thread is inside,
// which lasts at most one pull, because nothing inside ever waits.
//
// Both sides use sequentially consistent operations: either the entering thread
// sees the gate closed, or the closing thread sees it inside.

#include <atomic>
#include <thread>

namespace Vyx::Cre {

class VyxEntryGate {
public:
    // True when the gate is open; the caller then calls leave() when done.
    bool enter() noexcept {
        m_inside.fetch_add(1);
        if (m_open.load()) return true;
        m_inside.fetch_sub(1);
        return false;
    }
    void leave() noexcept { m_inside.fetch_sub(1); }

    void open() noexcept { m_open.store(true); }
    // Returns once the gate is closed and no thread is inside any more.
    void close() noexcept {
        m_open.store(false);
        waitUntilEmpty();
    }
    // For callers that unpublish what the gate guards by other means (an atomic
    // pointer) and keep the gate open.
    void waitUntilEmpty() const noexcept {
        while (m_inside.load() != 0) std::this_thread::yield();
    }
    bool isOpen() const noexcept { return m_open.load(); }

private:
    std::atomic<bool> m_open{false};
    std::atomic<int> m_inside{0};
};

// Leaves the gate on scope exit when entering succeeded.
class VyxScopedEntry {
public:
    explicit VyxScopedEntry(VyxEntryGate& gate) noexcept : m_gate(gate), m_entered(gate.enter()) {}
    ~VyxScopedEntry() {
        if (m_entered) m_gate.leave();
    }
    VyxScopedEntry(const VyxScopedEntry&) = delete;
    VyxScopedEntry& operator=(const VyxScopedEntry&) = delete;
    bool entered() const noexcept { return m_entered; }

private:
    VyxEntryGate& m_gate;
    bool m_entered;
};

}  // namespace Vyx::Cre
