/*
 * Tests coroutine tasks and the timers, completers, signals and futures they wait for. Delays run
 * on virtual time: a test starts a task, advances the clock by an exact amount and checks what has
 * finished. Futures and work on other threads need the real event loop, so those tests pump events
 * until a condition holds. Errors go to the awaiting task or, when nobody reads them, to the list
 * of uncaught ones, while a task whose owner goes is cancelled and reports nothing. The last tests
 * cover the pumping helpers themselves.
 */
#include "runtime/task.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class TaskTest : public AppTest {};

Task<int> answerAfter(std::chrono::milliseconds wait, int value) {
    co_await delay(wait);
    co_return value;
}

Task<int> sumOfTwoWaits() {
    // The second wait starts only when the first has ended, so the times add up: 100 + 200 = 300
    // ms, which is why the task is unfinished at 299 ms.
    const int a = co_await answerAfter(100ms, 1);
    const int b = co_await answerAfter(200ms, 2);
    co_return a + b;
}

TEST_F(TaskTest, RunsAtOnceUntilItsFirstWait) {
    std::vector<std::string> steps;
    // A coroutine lambda reads its captures through the closure object, not from its own frame.
    // The closure is therefore kept in a named variable that outlives the task.
    auto work = [&]() -> Task<void> {
        steps.push_back("started");
        co_await delay(10ms);
        steps.push_back("resumed");
    };
    Task<void> task = work();
    EXPECT_EQ(steps, (std::vector<std::string>{"started"}));
    EXPECT_FALSE(task.isDone());
    time.advance(9ms);
    EXPECT_FALSE(task.isDone());
    time.advance(1ms);
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(steps, (std::vector<std::string>{"started", "resumed"}));
}

TEST_F(TaskTest, AwaitsChildTasksInVirtualTime) {
    Task<int> task = sumOfTwoWaits();
    time.advance(299ms);
    EXPECT_FALSE(task.isDone());
    time.advance(1ms);
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), 3);
}

TEST_F(TaskTest, ATwentySecondWaitTakesNoRealTime) {
    const auto realStart = std::chrono::steady_clock::now();
    const SteadyTime virtualStart = time.now();
    Task<int> task = answerAfter(20000ms, 7);
    time.advance(20s);
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), 7);
    // Virtual time moves by exactly the 20 s that were asked for, while the real clock below is
    // only held to a loose bound of 1 s.
    EXPECT_EQ(time.now() - virtualStart, 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST_F(TaskTest, AChildsErrorReachesTheAwaitingTask) {
    auto failing = []() -> Task<int> {
        co_await delay(5ms);
        throw std::runtime_error("child failed");
    };
    auto parent = [&]() -> Task<std::string> {
        try {
            // The child's exception comes out of this co_await and can be caught like one from a
            // plain call. Once caught it counts as handled, so the uncaught list stays empty.
            co_await failing();
        } catch (const std::runtime_error& e) {
            co_return std::string("caught: ") + e.what();
        }
        co_return std::string("not caught");
    };
    Task<std::string> task = parent();
    time.advance(5ms);
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), "caught: child failed");
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(TaskTest, ADetachedFailureGoesToTheUncaughtHandler) {
    auto failing = []() -> Task<void> {
        co_await delay(1ms);
        throw std::logic_error("nobody waits");
    };
    // After detach() no task object is left to read the error from, so it must reach the handler
    // as soon as the wait ends and the exception is thrown.
    failing().detach();
    EXPECT_TRUE(uncaught.empty());
    time.advance(1ms);
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_EQ(Error(uncaught.front()).text(), "nobody waits");
}

TEST_F(TaskTest, AFinishedTaskWhoseErrorWasNeverReadIsReportedWhenDropped) {
    {
        auto failing = []() -> Task<void> {
            throw std::logic_error("never read");
            // Never reached, but its presence makes the lambda a coroutine. Without it the
            // exception would leave the call directly and no task would hold it.
            co_return;
        };
        Task<void> task = failing();
        // The body throws before any wait, so the task is finished already. Asking hasError() does
        // not count as reading the error: it is still reported when the block ends.
        EXPECT_TRUE(task.hasError());
    }
    ASSERT_EQ(uncaught.size(), 1u);
}

TEST_F(TaskTest, OwnerGoingCancelsWaitsWithoutRunningMoreCode) {
    bool unwound = false;
    bool ranOn = false;
    auto work = [&]() -> Task<void> {
        // Its destructor runs when the coroutine's frame is torn down, which shows that a
        // cancelled task still releases its locals although the code after the wait never runs.
        struct Guard {
            bool& flag;
            ~Guard() { flag = true; }
        } guard{unwound};
        co_await delay(10s);
        ranOn = true;
    };
    {
        Lifetime owner;
        spawn(owner, work);
        // The one pending timer is the task's 10 s delay; it must be gone after the owner, or it
        // could resume a task that no longer exists.
        EXPECT_EQ(time.pendingTimers(), 1u);
    }
    time.flush();
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_TRUE(uncaught.empty());  // a cancellation is not an error
}

TEST_F(TaskTest, ChildTasksBelongToTheirParentsOwner) {
    bool childRanOn = false;
    auto child = [&]() -> Task<void> {
        co_await delay(5s);
        childRanOn = true;
    };
    auto parent = [&]() -> Task<void> { co_await child(); };
    {
        Lifetime owner;
        // Only the parent is spawned on the owner. The child gets its lifetime through being
        // awaited, and 10 s is well past its 5 s wait.
        spawn(owner, parent);
    }
    time.advance(10s);
    EXPECT_FALSE(childRanOn);
}

TEST_F(TaskTest, CompleterHandsItsValueToTheWaitingTask) {
    Completer<int> completer;
    // Takes the completer by value, so the coroutine keeps its own copy, and completing the
    // original still reaches it.
    auto waiter = [](Completer<int> c) -> Task<int> { co_return co_await c; };
    Task<int> task = waiter(completer);
    EXPECT_FALSE(task.isDone());
    completer.complete(42);
    completer.complete(43);       // only the first value counts
    EXPECT_FALSE(task.isDone());  // resumed from the loop, not inside complete()
    time.flush();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), 42);
}

TEST_F(TaskTest, WaitsForTheNextQtSignal) {
    QObject sender;
    auto waiter = [](QObject* s) -> Task<QString> { co_return co_await nextSignal(s, &QObject::objectNameChanged); };
    Task<QString> task = waiter(&sender);
    time.flush();
    EXPECT_FALSE(task.isDone());
    sender.setObjectName("first");
    // The second change happens before the loop runs. The wait has to keep the value of the first
    // signal, not the name found when it resumes.
    sender.setObjectName("second");
    time.flush();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(task.result(), "first");
}

TEST_F(TaskTest, ASenderDestroyedBeforeItsSignalCancelsTheWait) {
    auto sender = std::make_unique<QObject>();
    auto waiter = [](QObject* s) -> Task<QString> { co_return co_await nextSignal(s, &QObject::objectNameChanged); };
    Task<QString> task = waiter(sender.get());
    sender.reset();
    time.flush();
    ASSERT_TRUE(task.isDone());
    // The cancelled task counts as done, and result() throws in place of returning a value that
    // never came.
    EXPECT_THROW(task.result(), TaskCancelled);
}

TEST_F(TaskTest, WaitsForAFutureAndItsValue) {
    QPromise<int> promise;
    promise.start();
    // This closure is a temporary and dies at the end of the statement. That does no harm because
    // it captures nothing: the future is a parameter, and parameters are kept in the coroutine's
    // frame.
    Task<int> task = [](QFuture<int> f) -> Task<int> { co_return co_await whenFinished(f); }(promise.future());
    EXPECT_FALSE(task.isDone());
    promise.addResult(11);
    promise.finish();
    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    EXPECT_EQ(task.result(), 11);
}

TEST_F(TaskTest, WorkOnAWorkerThreadRethrowsItsException) {
    auto work = []() -> Task<int> {
        co_return co_await whenFinished(QtConcurrent::run([]() -> int { throw std::runtime_error("worker failed"); }));
    };
    Task<int> task = work();
    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    // The inner handler checks the message and then rethrows, so the outer macro can still check
    // the type.
    EXPECT_THROW(
        {
            try {
                task.result();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "worker failed");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(TaskTest, PeriodicTimerTicksUntilCancelled) {
    int ticks = 0;
    Timer timer;
    timer.startPeriodic(50ms, [&] { ++ticks; });
    time.advance(1s);
    // The clock moves by 1 s in one step, yet each period counts: 1000 / 50 = 20 ticks.
    EXPECT_EQ(ticks, 20);
    timer.cancel();
    time.advance(1s);
    EXPECT_EQ(ticks, 20);
}

TEST_F(TaskTest, RestartingATimerReplacesTheRunningOne) {
    int fired = 0;
    Timer timer;
    timer.start(500ms, [&] { ++fired; });
    time.advance(400ms);
    // Restarted at 400 ms, the timer is now due at 900 ms. At 800 ms nothing may have fired,
    // although the first start was due at 500 ms, and the last 100 ms bring the single call.
    timer.start(500ms, [&] { ++fired; });
    time.advance(400ms);
    EXPECT_EQ(fired, 0);
    time.advance(100ms);
    EXPECT_EQ(fired, 1);
}

// The waits of the tests and the screen programs sleep between events; they must still
// deliver what is pending at once and come back when nothing comes.
class EventWaitTest : public AppTest {};

TEST_F(EventWaitTest, AWaitDeliversWhatIsAlreadyPendingInOneCall) {
    bool delivered = false;
    // A queued call is only posted here and runs when the event loop next delivers events, so the
    // flag is still false at this point.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    waitForEvents();
    EXPECT_TRUE(delivered);
}

TEST_F(EventWaitTest, AWaitWithNothingToDeliverComesBackSoTheConditionIsCheckedAgain) {
    // Nothing posts an event here: only a wait that ends by itself lets the checks go on.
    int checks = 0;
    // The condition counts its own calls and turns true at the sixth, so it needs several waits to
    // end without any event.
    EXPECT_TRUE(pumpUntil([&] { return ++checks > 5; }));
}

TEST_F(EventWaitTest, AConditionSetOnAnotherThreadWithoutAnEventIsSeen) {
    std::atomic<int> checks{0};
    std::atomic<bool> set{false};
    // Set only once the loop has found it unset twice, so the loop is surely waiting.
    std::thread setter([&] {
        while (checks.load() < 2) std::this_thread::yield();
        set = true;
    });
    EXPECT_TRUE(pumpUntil([&] {
        // Counts the checks for the other thread, which holds back until it has seen two of them.
        ++checks;
        return set.load();
    }));
    // Joined before the locals go, since the thread uses both atomics by reference and destroying
    // a joinable std::thread ends the program.
    setter.join();
}

TEST_F(EventWaitTest, RunningEventsForASpanDeliversARealTimeTimerDueWithinIt) {
    bool fired = false;
    // This timer runs on real time, unlike those above, so the 100 ms span leaves a wide margin
    // over its 20 ms.
    QTimer::singleShot(20ms, QCoreApplication::instance(), [&] { fired = true; });
    runEventsFor(100ms);
    EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace lw::test
