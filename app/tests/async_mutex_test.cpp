/*
 * Runs coroutines that compete for one AsyncMutex and checks who gets it, in what order, and what
 * happens when a holder throws or a waiter's owner goes away. A task runs at once up to its first
 * wait, so the order of the calls sets the order of the queue. Time moves only through
 * time.advance, and the steps list shows who really entered.
 */
#include "runtime/async_mutex.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class AsyncMutexTest : public AppTest {
protected:
    // Takes the lock, holds it for `hold`, and records when it got and gave it.
    Task<void> critical(std::string name, std::chrono::milliseconds hold) {
        auto guard = co_await mutex.lock();
        steps.push_back("in " + name);
        co_await delay(hold);
        steps.push_back("out " + name);
    }

    AsyncMutex mutex;
    std::vector<std::string> steps;
};

TEST_F(AsyncMutexTest, HandsTheLockOnInTheOrderItWasAskedFor) {
    // Later askers hold it for shorter times; only the queue keeps them in order.
    std::vector<Task<void>> tasks;
    // "a" finds the mutex free and takes it during this call, so only the three tasks after it
    // count as waiting. The holds run one after another, 40 + 30 + 20 + 10 = 100 ms, which is
    // exactly the advance below.
    tasks.push_back(critical("a", 40ms));
    tasks.push_back(critical("b", 30ms));
    tasks.push_back(critical("c", 20ms));
    tasks.push_back(critical("d", 10ms));
    EXPECT_EQ(mutex.waiting(), 3u);
    time.advance(100ms);
    for (auto& task : tasks) {
        ASSERT_TRUE(task.isDone());
        task.result();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"in a", "out a", "in b", "out b", "in c", "out c", "in d", "out d"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, AFailureInsideReleasesTheLockAndReachesTheCaller) {
    // The closure must outlive its task: the captured this lives in the closure object, not in the
    // coroutine's frame, and is read when the body runs.
    auto failing = [this]() -> Task<void> {
        auto guard = co_await mutex.lock();
        co_await delay(5ms);
        throw std::runtime_error("store failed");
    };
    Task<void> first = failing();
    Task<void> second = critical("after", 1ms);
    time.advance(10ms);
    ASSERT_TRUE(first.isDone());
    // The exception unwinds the guard, which passes the lock on, and stays in the task until
    // result() rethrows it here.
    EXPECT_THROW(first.result(), std::runtime_error);
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(steps, (std::vector<std::string>{"in after", "out after"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, AWaiterWhoseOwnerGoesLeavesTheQueueWithoutTheLock) {
    Task<void> holder = critical("holder", 10ms);
    std::optional<Lifetime> screen;
    screen.emplace();
    {
        // Only the coroutine started inside this scope is tied to the screen; "holder" and "last"
        // are outside it and survive the reset.
        OwnerScope scope(screen->token());
        critical("gone", 1ms).detach();
    }
    Task<void> last = critical("last", 1ms);
    EXPECT_EQ(mutex.waiting(), 2u);
    screen.reset();
    EXPECT_EQ(mutex.waiting(), 1u);
    time.advance(20ms);
    ASSERT_TRUE(last.isDone());
    EXPECT_EQ(steps, (std::vector<std::string>{"in holder", "out holder", "in last", "out last"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, AWaiterCancelledAfterItWasHandedTheLockPassesItOn) {
    // Declared outside the coroutine so that the lock stays held after take() has finished.
    AsyncMutex::Guard held;
    auto take = [&]() -> Task<void> { held = co_await mutex.lock(); };
    Task<void> taken = take();
    ASSERT_TRUE(held.ownsLock());

    std::optional<Lifetime> screen;
    screen.emplace();
    {
        OwnerScope scope(screen->token());
        critical("cancelled", 1ms).detach();
    }
    Task<void> last = critical("last", 1ms);

    // Letting go hands the lock to the first waiter and queues its resumption; its owner
    // goes before the queue runs.
    held.unlock();
    // The lock goes straight from one owner to the next with no free moment between, so it still
    // reads as locked although no waiter has resumed yet.
    EXPECT_TRUE(mutex.isLocked());
    screen.reset();
    time.advance(5ms);

    ASSERT_TRUE(last.isDone());
    EXPECT_EQ(steps, (std::vector<std::string>{"in last", "out last"}));
    EXPECT_FALSE(mutex.isLocked());
}

}  // namespace
}  // namespace lw::test
