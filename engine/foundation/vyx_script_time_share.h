#pragma once

#include <chrono>

namespace Vyx::Cre {

// The time one render pass gives the scripts it runs. The render worker keeps only a few
// device blocks ahead of the device, so no script may hold a pass for a call's whole budget:
// while a share is open on a thread, a script call made there ends once the pass's scripts
// together have run longer than the share, and the updates that come after it wait for the
// next pass. A call that starts with little of the share left still gets a small part of it,
// so an ordinary script is not failed for coming late; and before a call is failed the
// thread's CPU clock must show that it computed, so that a render thread the system holds
// back is not blamed for the wait.
class VyxScriptTimeShare {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the share for the calling thread. A share already open there stays the one in
    // force (a render command run inside a pass), and a share of zero opens none.
    explicit VyxScriptTimeShare(std::chrono::nanoseconds share);
    ~VyxScriptTimeShare();

    VyxScriptTimeShare(const VyxScriptTimeShare&) = delete;
    VyxScriptTimeShare& operator=(const VyxScriptTimeShare&) = delete;

    // The share in force on the calling thread, or none.
    static VyxScriptTimeShare* current();

    // A script call starts or ends on this thread. Calls made from inside a call (a callback
    // that prepares another node's script) count once, with the outer call.
    void enter(Clock::time_point now);
    void leave(Clock::time_point now);
    // Whether the pass's scripts have run for the whole share by `now`.
    bool isUsed(Clock::time_point now) const;
    // Whether the running call is to end: the share is used, and the thread's CPU clock shows
    // it computed for at least half of the last look's interval.
    bool isSpent(Clock::time_point now);
    // The earliest time at which isSpent() can change its answer.
    Clock::time_point nextLook(Clock::time_point now) const;
    // What a call that starts with the share used may still run for.
    std::chrono::nanoseconds callFloor() const { return m_share / 4; }

private:
    std::chrono::nanoseconds running(Clock::time_point now) const;

    std::chrono::nanoseconds m_share;
    bool m_open = false;
    std::chrono::nanoseconds m_used{0};
    int m_depth = 0;
    Clock::time_point m_callStarted;
    bool m_spent = false;
    // The CPU probe once the share is used: the thread's CPU clock at the probe, and the wall
    // time at which it is read again.
    std::chrono::nanoseconds m_probeCpu{-1};
    Clock::time_point m_probeWall;
    Clock::time_point m_lookAgain;
};

// The calling thread's CPU time.
std::chrono::nanoseconds vyxThreadCpuTime();

}  // namespace Vyx::Cre
