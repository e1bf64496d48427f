/*
 * Drives a thread pool with small jobs whose progress the test controls. Where order matters, the
 * single pool thread is held inside a BlockingJob while more jobs are queued, so the state of each
 * job is known when the pool is queried or told to remove something. Jobs on the test's stack are
 * added with false and must have left the pool before their scope ends; those added with true are
 * deleted by the pool.
 */
#include "foundation/vyx_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "trace_capture.h"

using namespace Vyx::Cre;

namespace {

// Records each run in a shared log; runs again a given number of times.
class LoggingJob : public VyxThreadPoolJob {
public:
    LoggingJob(const std::string& name, std::vector<std::string>& log, std::mutex& mutex, int runs = 1)
        : VyxThreadPoolJob(name), m_log(log), m_mutex(mutex), m_runsLeft(runs) {}

    int32_t runJob() override {
        std::lock_guard lock(m_mutex);
        m_log.push_back(getJobName());
        // With runs = 2 the first call leaves 1 and asks for another turn; the second leaves 0 and
        // finishes the job.
        return --m_runsLeft > 0 ? kRunAgain : 0;
    }

private:
    std::vector<std::string>& m_log;
    std::mutex& m_mutex;
    int m_runsLeft;
};

// Blocks inside runJob until released, or until asked to exit when it listens.
class BlockingJob : public VyxThreadPoolJob {
public:
    explicit BlockingJob(bool honoursExit) : VyxThreadPoolJob("blocking"), m_honoursExit(honoursExit) {}
    // Manual reset, so the signal stays set however late the test waits for it.
    VyxWaitableEvent entered{true};
    std::atomic<bool> release{false};

    int32_t runJob() override {
        entered.signal();
        while (!release && !(m_honoursExit && shouldExit())) VyxThread::sleep(1);
        return 0;
    }

private:
    bool m_honoursExit;
};

class DestructionJob : public VyxThreadPoolJob {
public:
    explicit DestructionJob(std::atomic<int>& destroyed) : VyxThreadPoolJob("d"), m_destroyed(destroyed) {}
    ~DestructionJob() override { ++m_destroyed; }
    int32_t runJob() override { return 0; }

private:
    std::atomic<int>& m_destroyed;
};

struct NothingSelector : VyxThreadPool::VyxJobSelector {
    bool acceptsJob(VyxThreadPoolJob*) override { return false; }
};

}  // namespace

TEST(VyxThreadPool, ThreadCountIsAtLeastOne) {
    EXPECT_EQ(VyxThreadPool(0, 0).getNumThreads(), 1);
    EXPECT_EQ(VyxThreadPool(4, 0).getNumThreads(), 4);
    EXPECT_EQ(VyxThreadPool().getNumThreads(), 2);
}

TEST(VyxThreadPool, RunAgainGoesBehindJobsQueuedLater) {
    std::vector<std::string> log;
    std::mutex mutex;
    LoggingJob again("again", log, mutex, 2);
    LoggingJob other("other", log, mutex, 1);
    VyxThreadPool pool(1, 0);
    // Block the single thread so both jobs are queued before either runs.
    BlockingJob gate(false);
    pool.addJob(&gate, false);
    ASSERT_TRUE(gate.entered.wait(5000));
    pool.addJob(&again, false);
    pool.addJob(&other, false);
    // The thread now takes again first. It asks for a second run and is put behind other, which
    // gives again, other, again.
    gate.release = true;
    EXPECT_TRUE(pool.waitForJobToFinish(&again, 5000));
    EXPECT_TRUE(pool.waitForJobToFinish(&other, 5000));
    EXPECT_EQ(log, (std::vector<std::string>{"again", "other", "again"}));
    EXPECT_EQ(pool.getNumJobs(), 0);
}

TEST(VyxThreadPool, JobQueuedElsewhereIsIgnored) {
    VyxThreadPool first(1, 0);
    VyxThreadPool second(1, 0);
    BlockingJob job(false);
    first.addJob(&job, false);
    // The job still belongs to the first pool, so this call changes nothing; otherwise two threads
    // could enter the same runJob().
    second.addJob(&job, false);
    EXPECT_TRUE(first.contains(&job));
    EXPECT_FALSE(second.contains(&job));
    job.release = true;
    EXPECT_TRUE(first.waitForJobToFinish(&job, 5000));
}

TEST(VyxThreadPool, RemovingWaitingJobIsImmediateRunningJobWaits) {
    VyxThreadPool pool(1, 0);
    BlockingJob running(false);
    BlockingJob waiting(false);
    pool.addJob(&running, false);
    ASSERT_TRUE(running.entered.wait(5000));
    pool.addJob(&waiting, false);

    // A job that has not started can be taken out without waiting, so a time-out of 0 is enough.
    // It is told to exit all the same.
    EXPECT_TRUE(pool.removeJob(&waiting, false, 0));
    EXPECT_FALSE(pool.contains(&waiting));
    EXPECT_TRUE(waiting.shouldExit());

    {
        Vyx::Cre::testing::TraceCapture capture({VYX_STORAGEclient});
        // A running job cannot be taken away. With no time to wait, the call fails, leaves one
        // trace message and keeps the job in the pool.
        EXPECT_FALSE(pool.removeJob(&running, false, 0));
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"waitForJobToFinish timout:0 failed!"});
    }
    EXPECT_TRUE(pool.isJobRunning(&running));
    running.release = true;
    EXPECT_TRUE(pool.removeJob(&running, false, 5000));
}

TEST(VyxThreadPool, RemoveAllInterruptsRunningJobs) {
    VyxThreadPool pool(1, 0);
    BlockingJob running(true);
    pool.addJob(&running, false);
    ASSERT_TRUE(running.entered.wait(5000));

    NothingSelector nothing;
    // No job is selected, so the call has nothing to wait for and succeeds while the job keeps
    // running.
    EXPECT_TRUE(pool.removeAllJobs(true, 0, &nothing));
    EXPECT_TRUE(pool.contains(&running));

    // release stays false here, so the job can leave only through shouldExit(); the true argument
    // asks it to.
    EXPECT_TRUE(pool.removeAllJobs(true, 5000));
    EXPECT_EQ(pool.getNumJobs(), 0);
}

TEST(VyxThreadPool, DeletesJobsMarkedDeleteWhenDone) {
    std::atomic<int> destroyed{0};
    {
        VyxThreadPool pool(1, 0);
        auto* ran = new DestructionJob(destroyed);
        pool.addJob(ran, true);
        // The pool deletes the job at some moment after its run, with no event to wait on, so the
        // test polls the counter.
        for (int i = 0; i < 5000 && destroyed == 0; ++i) VyxThread::sleep(1);
        EXPECT_EQ(destroyed, 1);
        BlockingJob gate(false);
        pool.addJob(&gate, false);
        ASSERT_TRUE(gate.entered.wait(5000));
        pool.addJob(new DestructionJob(destroyed), true);  // removed before it runs
        gate.release = true;
        EXPECT_TRUE(pool.removeAllJobs(false, 5000));
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(VyxThreadPool, AJobThatThrowsCountsAsFinished) {
    struct Throwing : VyxThreadPoolJob {
        Throwing() : VyxThreadPoolJob("throws") {}
        // An exception leaving a thread's function would end the process, so the pool has to catch
        // this one and still drop the job.
        int32_t runJob() override { throw std::runtime_error("boom"); }
    } job;
    VyxThreadPool pool(1, 0);
    pool.addJob(&job, false);
    EXPECT_TRUE(pool.waitForJobToFinish(&job, 5000));
}

TEST(VyxVector, MoveToLastKeepsOrderAndIgnoresBadIndices) {
    VyxVector<int> v;
    v.assign({1, 2, 3, 4});
    // Index 1 holds the 2, which goes to the end while the others close up. Neither -1 nor 4, one
    // past the last index, changes anything.
    v.moveToLast(1);
    EXPECT_EQ(v, (std::vector<int>{1, 3, 4, 2}));
    v.moveToLast(-1);
    v.moveToLast(4);
    EXPECT_EQ(v, (std::vector<int>{1, 3, 4, 2}));
}
