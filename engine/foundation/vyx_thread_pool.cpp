/*
 * Runs queued jobs on a fixed set of threads that share one job list under m_lock. addJob() claims
 * and queues a job; each worker loops through runNextJob(), which marks an idle job active, runs
 * it without the lock, and then keeps it queued for another run or takes it out. A running job
 * stays in the list, so the removal methods can only ask it to exit and wait for its worker. Jobs
 * the pool owns are deleted after the lock is released.
 */
#include "foundation/vyx_thread_pool.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_stop_watch.h"

namespace Vyx::Cre {

namespace {
constexpr int kStopThreadTimeoutMs = 500;
// Also bounds how long an idle worker overlooks a job that was added without notifying the
// threads.
constexpr int kIdleWaitMs = 500;
// Passed to each wait on m_jobFinished; the waiting loops look at the queue again whatever ended
// the wait.
constexpr int kFinishPollMs = 2;
// The pool's own destructor interrupts running jobs; this bounds how long it waits
// for a job that ignores the request.
constexpr int kDestructorRemoveTimeoutMs = 1000;
}  // namespace

VyxThreadPool::VyxThreadPool() { createThreads(2, 0); }

VyxThreadPool::VyxThreadPool(int numberOfThreads, size_t stackSize) { createThreads(numberOfThreads, stackSize); }

void VyxThreadPool::createThreads(int numberOfThreads, size_t stackSize) {
    // A count of zero or below still gives one worker, as a pool without any would never run a
    // job.
    const int count = std::max(numberOfThreads, 1);
    for (int i = 0; i < count; ++i) m_threads.push_back(std::make_unique<VyxThreadPoolThread>(*this, stackSize));
    // Started in a second pass, so m_threads no longer grows once a worker runs.
    for (auto& thread : m_threads) thread->startThread();
}

VyxThreadPool::~VyxThreadPool() {
    // Jobs go first, while the workers can still finish and unqueue the active ones; the thread
    // objects are destroyed last.
    removeAllJobs(true, kDestructorRemoveTimeoutMs);
    stopThreads();
    m_threads.clear();
}

void VyxThreadPool::stopThreads() {
    // Asking all threads first lets busy ones wind down while another is being waited for;
    // otherwise the time-outs could add up. stopThread() then wakes each one.
    for (auto& thread : m_threads) thread->signalThreadShouldExit();
    for (auto& thread : m_threads) thread->stopThread(kStopThreadTimeoutMs);
}

void VyxThreadPool::VyxThreadPoolThread::run() {
    // Works even before startThread() has published the handle, because the thread is acting on
    // itself. A refusal is only logged.
    if (!setPriority(Low))
        VYX_STORAGEclient->traces(VyxSeverity::Error, "Thread 'Pool' priority set to low failed!. OS decides priority");
    while (!threadShouldExit()) {
        // Waits only when nothing was runnable, so a backlog is worked off without pauses.
        if (!m_pool.runNextJob(*this)) wait(kIdleWaitMs);
    }
}

void VyxThreadPool::addJob(VyxThreadPoolJob* job, bool deleteJobWhenFinished, bool notifyThreads) {
    if (!job) return;
    {
        VyxScopedLock lock(m_lock);
        VyxThreadPool* expected = nullptr;
        // Claims the job only if it belongs to no pool. One that is already queued, here or
        // elsewhere, is left unchanged, and the caller keeps ownership.
        if (!job->m_pool.compare_exchange_strong(expected, this)) return;
        // unqueueLocked() leaves the exit flag set, so a job that is added again needs it cleared
        // or it would be dropped without running.
        job->m_shouldExit.store(false);
        job->m_active.store(false);
        job->m_deleteWhenDone.store(deleteJobWhenFinished);
        m_jobs.push_back(job);
    }
    if (notifyThreads)
        for (auto& thread : m_threads) thread->notify();
}

// The caller holds m_lock. A non-null result is a job the pool owns, which the caller must delete
// after releasing the lock; null means its owner keeps it.
VyxThreadPoolJob* VyxThreadPool::unqueueLocked(size_t index) {
    VyxThreadPoolJob* job = m_jobs[index];
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(index));
    job->m_shouldExit.store(true);
    job->m_pool.store(nullptr);
    return job->m_deleteWhenDone.load() ? job : nullptr;
}

bool VyxThreadPool::containsLocked(VyxThreadPoolJob* job) const {
    return std::find(m_jobs.begin(), m_jobs.end(), job) != m_jobs.end();
}

void VyxThreadPool::destroyJobs(std::vector<VyxThreadPoolJob*>& jobs) {
    // Callers have released m_lock by now, so a job's destructor does not run under it.
    for (VyxThreadPoolJob* job : jobs) delete job;
    jobs.clear();
}

VyxThreadPoolJob* VyxThreadPool::pickNextJobToRun() {
    std::vector<VyxThreadPoolJob*> toDelete;
    VyxThreadPoolJob* picked = nullptr;
    {
        VyxScopedLock lock(m_lock);
        // The index advances only past active jobs: unqueueLocked() erases the entry at i, which
        // moves the next job into its place.
        for (size_t i = 0; i < m_jobs.size();) {
            VyxThreadPoolJob* job = m_jobs[i];
            if (job->m_active.load()) {
                ++i;
            } else if (!job->m_shouldExit.load()) {
                // Marked under the lock, so no other worker can pick the same job.
                job->m_active.store(true);
                picked = job;
                break;
            } else if (VyxThreadPoolJob* doomed = unqueueLocked(i)) {
                toDelete.push_back(doomed);
            }
        }
    }
    destroyJobs(toDelete);
    return picked;
}

bool VyxThreadPool::runNextJob(VyxThreadPoolThread& thread) {
    VyxThreadPoolJob* job = pickNextJobToRun();
    if (!job) return false;

    thread.m_currentJob.store(job);
    int32_t status = 0;
    try {
        status = job->runJob();
    } catch (...) {
        status = 0;  // a job that throws has finished
    }
    thread.m_currentJob.store(nullptr);

    std::vector<VyxThreadPoolJob*> toDelete;
    {
        VyxScopedLock lock(m_lock);
        // Looked up again because other jobs may have been added or removed during the run, which
        // shifts the index.
        auto found = std::find(m_jobs.begin(), m_jobs.end(), job);
        if (found != m_jobs.end()) {
            job->m_active.store(false);
            const int index = static_cast<int>(found - m_jobs.begin());
            // An exit request overrides the wish to run again. A job that does run again stays
            // queued, so waitForJobToFinish() goes on waiting for it.
            if (status == VyxThreadPoolJob::kRunAgain && !job->m_shouldExit.load()) {
                m_jobs.moveToLast(index);
            } else {
                if (VyxThreadPoolJob* doomed = unqueueLocked(static_cast<size_t>(index))) toDelete.push_back(doomed);
                m_jobFinished.signal();
            }
        }
    }
    destroyJobs(toDelete);
    return true;
}

int VyxThreadPool::getNumJobs() const {
    VyxScopedLock lock(m_lock);
    // Includes the jobs that are running.
    return static_cast<int>(m_jobs.size());
}

bool VyxThreadPool::contains(VyxThreadPoolJob* job) const {
    VyxScopedLock lock(m_lock);
    return containsLocked(job);
}

bool VyxThreadPool::isJobRunning(VyxThreadPoolJob* job) const {
    VyxScopedLock lock(m_lock);
    return containsLocked(job) && job->m_active.load();
}

bool VyxThreadPool::waitForJobToFinish(VyxThreadPoolJob* job, int timeoutMs) {
    if (!job) return true;
    VyxStopWatch watch;
    for (;;) {
        // Compares the address without reading the job, which may already be deleted. Checking
        // before the time-out means that 0 still makes one check; a negative value waits without
        // limit.
        if (!contains(job)) return true;
        if (timeoutMs >= 0 && watch.sinceStartContinue() >= timeoutMs) {
            VYX_STORAGEclient->traces(VyxSeverity::Warning,
                                      "waitForJobToFinish timout:" + std::to_string(timeoutMs) + " failed!");
            return false;
        }
        m_jobFinished.wait(kFinishPollMs);
    }
}

bool VyxThreadPool::removeJob(VyxThreadPoolJob* job, bool interruptIfRunning, int timeoutMs) {
    if (!job) return true;
    VyxThreadPoolJob* doomed = nullptr;
    {
        VyxScopedLock lock(m_lock);
        auto found = std::find(m_jobs.begin(), m_jobs.end(), job);
        // A job that is not queued here counts as removed.
        if (found == m_jobs.end()) return true;
        if (job->m_active.load()) {
            // Without the interrupt the job runs on normally, and the call below still waits for
            // it.
            if (interruptIfRunning) job->signalJobShouldExit();
        } else {
            doomed = unqueueLocked(static_cast<size_t>(found - m_jobs.begin()));
            job = nullptr;
        }
    }
    delete doomed;
    // Only a running job is still queued here; a job that was waiting is gone already.
    return job ? waitForJobToFinish(job, timeoutMs) : true;
}

bool VyxThreadPool::removeAllJobs(bool interruptRunningJobs, int timeoutMs, VyxJobSelector* selector) {
    std::vector<VyxThreadPoolJob*> toDelete;
    std::vector<VyxThreadPoolJob*> running;
    {
        VyxScopedLock lock(m_lock);
        // Going backwards, an erase shifts only entries already visited: removing index 2 of 3
        // leaves 0 and 1 in place.
        for (size_t i = m_jobs.size(); i-- > 0;) {
            VyxThreadPoolJob* job = m_jobs[i];
            // The selector is called with m_lock held.
            if (selector && !selector->acceptsJob(job)) continue;
            if (job->m_active.load()) {
                running.push_back(job);
                if (interruptRunningJobs) job->signalJobShouldExit();
            } else if (VyxThreadPoolJob* doomed = unqueueLocked(i)) {
                toDelete.push_back(doomed);
            }
        }
    }
    destroyJobs(toDelete);
    if (running.empty()) return true;

    VyxStopWatch watch;
    for (;;) {
        {
            VyxScopedLock lock(m_lock);
            // The queue is checked first because a job that has left it may be deleted; m_active
            // is read only for one still queued. A job waiting to run again counts as done here if
            // it is seen inactive.
            running.erase(
                std::remove_if(running.begin(), running.end(),
                               [&](VyxThreadPoolJob* job) { return !containsLocked(job) || !job->m_active.load(); }),
                running.end());
        }
        if (running.empty()) return true;
        // On a time-out the remaining jobs stay queued and keep running.
        if (timeoutMs >= 0 && watch.sinceStartContinue() >= timeoutMs) return false;
        m_jobFinished.wait(kFinishPollMs);
    }
}

}  // namespace Vyx::Cre
