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

class VyxScriptThreads {
public:
    // Calls that may run away at the same time before the rest wait for a free thread.
    static constexpr int kThreads = 4;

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
