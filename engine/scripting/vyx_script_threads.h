#pragma once

// The threads the engine's scripts run on. A render pass never runs script code itself:
// it hands a call to one of these threads and waits for it at most its share of the block
// (VyxScriptTimeShare), so a call that the interpreter cannot interrupt (one long C
// function of the language's library, a collector pass, a parse) holds its own thread
// and never the block. A call that runs away keeps its thread until it returns; the
// others take the next free one, so a well-behaved script beside it keeps its updates.
//
// The threads are started once, on the first context's construction (a control thread),
// and live to the end of the process, which does not wait for them. Handing a call over
// takes one compare-and-swap and one semaphore post, no lock and no allocation, so the
// render thread may do it.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/vyx_semaphore.h"

namespace Vyx::Cre {

class VyxScriptJob {
public:
    virtual ~VyxScriptJob() = default;
    // Runs the call on the script thread.
    virtual void runScript() = 0;
    // The call has returned and its thread is free again; last access of the thread to the job.
    virtual void scriptReturned() = 0;
};

// One turn of a short busy wait, kind to the other hardware thread of the core.
inline void vyxSpinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class VyxScriptThreads {
public:
    // Calls that may run away at the same time before the rest wait for a free thread.
    static constexpr int kThreads = 4;
    // How long a thread that has just returned a call looks for the next before it sleeps:
    // the scripts of one block come one after the other, and a thread that is still awake
    // takes the next call without the wake-up that costs the block most of a hand-over.
    static constexpr std::chrono::microseconds kAwakeAfterACall{50};

    static VyxScriptThreads& instance();

    // Hands `job` to a free thread; false when every thread is running a call.
    bool handOver(VyxScriptJob* job) noexcept;

private:
    struct Worker {
        VyxSemaphore wake;
        std::atomic<VyxScriptJob*> job{nullptr};
        std::atomic<bool> busy{false};
        std::thread thread;
    };

    VyxScriptThreads();
    void run(Worker& worker);

    std::vector<std::unique_ptr<Worker>> m_workers;
};

}  // namespace Vyx::Cre
