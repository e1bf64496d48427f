#pragma once

#include <chrono>

namespace Vyx::Cre {

// The time one render pass (a block, or a render command) may wait for the scripts it
// calls. Scripts run on threads of their own; the render worker keeps only a few device
// blocks ahead of the device, so a pass hands each call over and waits for it no longer than
// what is left of the share. A call still running when the share is used goes on without
// the pass, and the calls that come after it in the pass are handed over without a wait.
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

    // What the pass may still wait for its scripts.
    std::chrono::nanoseconds left() const { return m_share > m_waited ? m_share - m_waited : Clock::duration::zero(); }
    // The pass waited this long for a script.
    void waited(std::chrono::nanoseconds time) { m_waited += time; }

private:
    std::chrono::nanoseconds m_share;
    std::chrono::nanoseconds m_waited{0};
    bool m_open = false;
};

// The calling thread's CPU time.
std::chrono::nanoseconds vyxThreadCpuTime();

}  // namespace Vyx::Cre
