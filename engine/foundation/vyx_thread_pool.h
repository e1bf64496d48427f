#pragma once

// Low-priority worker threads that run queued jobs in queue order. A job may ask to
// run again (it then goes to the back of the queue); the owner may remove jobs and
// wait for running ones with a time-out.
//
// All queue changes and job flag transitions happen under the pool's lock; runJob()
// itself runs without it, and jobs are destroyed only after the lock is released.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_thread.h"
#include "foundation/vyx_waitable_event.h"

namespace Vyx::Cre {

class VyxThreadPool;

template <typename T>
class VyxVector : public std::vector<T> {
public:
    // Keeps the order of the others; an index outside the vector does nothing.
    void moveToLast(int index) {
        if (index < 0 || index >= static_cast<int>(this->size())) return;
        T element = std::move((*this)[static_cast<size_t>(index)]);
        this->erase(this->begin() + index);
        this->push_back(std::move(element));
    }
};

class VyxThreadPoolJob {
public:
    static constexpr int kRunAgain = 1;

    explicit VyxThreadPoolJob(const std::string& name) : m_name(name) {}
    virtual ~VyxThreadPoolJob() = default;

    // Returns kRunAgain to be queued once more; anything else finishes the job.
    virtual int32_t runJob() = 0;

    const std::string& getJobName() const { return m_name; }
    void setJobName(const std::string& name) { m_name = name; }
    void signalJobShouldExit() { m_shouldExit.store(true); }
    bool shouldExit() const { return m_shouldExit.load(); }
    bool isActive() const { return m_active.load(); }

private:
    friend class VyxThreadPool;

    std::string m_name;
    std::atomic<VyxThreadPool*> m_pool{nullptr};
    std::atomic<bool> m_shouldExit{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_deleteWhenDone{false};
};

class VyxThreadPool {
public:
    class VyxJobSelector {
    public:
        virtual ~VyxJobSelector() = default;
        virtual bool acceptsJob(VyxThreadPoolJob* job) = 0;
    };

    VyxThreadPool();
    VyxThreadPool(int numberOfThreads, size_t stackSize);
    ~VyxThreadPool();

    VyxThreadPool(const VyxThreadPool&) = delete;
    VyxThreadPool& operator=(const VyxThreadPool&) = delete;

    void addJob(VyxThreadPoolJob* job, bool deleteJobWhenFinished, bool notifyThreads = true);
    // False only when waiting for a running job timed out.
    bool removeJob(VyxThreadPoolJob* job, bool interruptIfRunning, int timeoutMs);
    bool removeAllJobs(bool interruptRunningJobs, int timeoutMs, VyxJobSelector* selector = nullptr);
    int getNumJobs() const;
    int getNumThreads() const { return static_cast<int>(m_threads.size()); }
    bool contains(VyxThreadPoolJob* job) const;
    bool isJobRunning(VyxThreadPoolJob* job) const;
    bool waitForJobToFinish(VyxThreadPoolJob* job, int timeoutMs);
    void stopThreads();

private:
    class VyxThreadPoolThread : public VyxThread {
    public:
        explicit VyxThreadPoolThread(VyxThreadPool& pool, size_t stackSize)
            : VyxThread("Pool", stackSize), m_pool(pool) {}
        std::atomic<VyxThreadPoolJob*> m_currentJob{nullptr};

    protected:
        void run() override;

    private:
        VyxThreadPool& m_pool;
    };

    void createThreads(int numberOfThreads, size_t stackSize);
    VyxThreadPoolJob* pickNextJobToRun();
    bool runNextJob(VyxThreadPoolThread& thread);
    // Takes a job out of the queue under the lock; returns it when the caller must
    // destroy it once the lock is released.
    VyxThreadPoolJob* unqueueLocked(size_t index);
    bool containsLocked(VyxThreadPoolJob* job) const;
    static void destroyJobs(std::vector<VyxThreadPoolJob*>& jobs);

    VyxVector<VyxThreadPoolJob*> m_jobs;
    std::vector<std::unique_ptr<VyxThreadPoolThread>> m_threads;
    VyxCriticalSection m_lock;
    VyxWaitableEvent m_jobFinished{false};
};

}  // namespace Vyx::Cre
