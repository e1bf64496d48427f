#include "scripting/vyx_script_threads.h"

#include <pthread.h>

namespace Vyx::Cre {

VyxScriptThreads& VyxScriptThreads::instance() {
    // Never destroyed: a call that runs away may still hold its thread when the process
    // ends, and joining it then would keep the process from ending for as long.
    static VyxScriptThreads* const threads = new VyxScriptThreads;
    return *threads;
}

VyxScriptThreads::VyxScriptThreads() {
    for (int i = 0; i < kThreads; ++i) m_workers.push_back(std::make_unique<Worker>());
    for (auto& worker : m_workers) {
        Worker* self = worker.get();
        worker->thread = std::thread([this, self] { run(*self); });
        pthread_setname_np(worker->thread.native_handle(), "VYX Script");
    }
}

bool VyxScriptThreads::handOver(VyxScriptJob* job) noexcept {
    for (auto& worker : m_workers) {
        bool expected = false;
        if (!worker->busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        worker->job.store(job, std::memory_order_release);
        worker->wake.post();
        return true;
    }
    return false;
}

namespace {

// Whether a post arrives within `time`, looked for without sleeping.
bool postWithin(VyxSemaphore& semaphore, std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        if (semaphore.tryWait()) return true;
        vyxSpinPause();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace

void VyxScriptThreads::run(Worker& worker) {
    bool returnedACall = false;
    for (;;) {
        if (!returnedACall || !postWithin(worker.wake, kAwakeAfterACall)) worker.wake.wait();
        returnedACall = false;
        VyxScriptJob* job = worker.job.exchange(nullptr, std::memory_order_acq_rel);
        if (job == nullptr) continue;
        try {
            job->runScript();
        } catch (...) {
            // The call is over all the same: its caller hears of the return, and the thread
            // serves the next call.
        }
        // Free before the caller hears of the return, so that its next call finds a thread.
        worker.busy.store(false, std::memory_order_release);
        job->scriptReturned();
        returnedACall = true;
    }
}

}  // namespace Vyx::Cre
