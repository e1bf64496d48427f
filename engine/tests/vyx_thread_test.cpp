/*
 * Exercises the waitable event, the thread wrapper and the listener list. Two thread types stand
 * for the two ways a stop can go: one checks threadShouldExit() between waits, the other runs
 * until the test releases it. Where a test reads something the new thread wrote, it first waits
 * for an event that the thread signals afterwards.
 */
#include "foundation/vyx_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "foundation/vyx_listener_list.h"
#include "foundation/vyx_waitable_event.h"

using namespace Vyx::Cre;

namespace {

// Loops politely: waits between units of work and leaves when asked.
class PoliteThread : public VyxThread {
public:
    using VyxThread::VyxThread;
    std::atomic<int> loops{0};
    std::string nativeName;
    VyxWaitableEvent started{true};

protected:
    void run() override {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        nativeName = name;
        // Signalled after nativeName is written, so a test that has waited for started may read
        // the name.
        started.signal();
        while (!threadShouldExit()) {
            ++loops;
            wait(1000);
        }
    }
};

// Ignores exit requests until released.
class StubbornThread : public VyxThread {
public:
    std::atomic<bool> release{false};

protected:
    void run() override {
        while (!release) sleep(1);
    }
};

struct CountingListener : VyxThread::Listener {
    std::atomic<int> calls{0};
    void threadExitSignalled() override { ++calls; }
};

}  // namespace

TEST(VyxWaitableEvent, AutomaticResetIsConsumedByOneWait) {
    VyxWaitableEvent event(false);
    EXPECT_FALSE(event.wait(0));
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(VyxWaitableEvent, ManualResetStaysSignalledUntilReset) {
    VyxWaitableEvent event(true);
    event.signal();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(VyxWaitableEvent, WakesWaiterOnAnotherThread) {
    VyxWaitableEvent event(false);
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.wait(-1); });
    // The signal may come before the waiter has begun to wait, so the event must remember it; a
    // lost one would block join() for good.
    event.signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(VyxThread, StopWakesAWaitingThread) {
    PoliteThread thread("Render Worker", 0);
    thread.startThread();
    EXPECT_TRUE(thread.isThreadRunning());
    ASSERT_TRUE(thread.started.wait(5000));
    EXPECT_TRUE(thread.stopThread(5000));
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(thread.nativeName, "Render Worker");
}

TEST(VyxThread, LongNamesAreCutToFifteenBytes) {
    PoliteThread thread("VYX Resource Worker", 0);
    thread.startThread();
    ASSERT_TRUE(thread.started.wait(5000));
    thread.stopThread(5000);
    // Linux keeps 16 bytes for a thread name, the final zero included.
    EXPECT_EQ(thread.nativeName, "VYX Resource Wo");
    // 14 letters and a two-byte character make 16 bytes. A cut at 15 would leave half the
    // character, so all of it goes.
    EXPECT_EQ(VyxThread::nativeThreadName("abcdefghijklmn\xC3\xBC"), "abcdefghijklmn");  // no split character
}

TEST(VyxThread, StopOfNeverStartedThreadSucceeds) {
    PoliteThread thread;
    EXPECT_TRUE(thread.stopThread(0));
}

TEST(VyxThread, StopPollsForTheTimeOutThenGivesUp) {
    const struct {
        const char* name;
        int timeoutMs;
        int minElapsedMs;
    } cases[] = {{"no wait", 0, 0}, {"polls 2+2+1 ms", 5, 5}};
    for (const auto& c : cases) {
        StubbornThread thread;
        CountingListener listener;
        thread.addListener(&listener);
        thread.addListener(&listener);  // kept once
        thread.startThread();
        const auto before = std::chrono::steady_clock::now();
        // The 5 ms are spent in steps of 2, 2 and 1. The elapsed time has only a lower bound
        // because a sleep may last longer.
        EXPECT_FALSE(thread.stopThread(c.timeoutMs)) << c.name;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        EXPECT_GE(elapsed.count(), c.minElapsedMs) << c.name;
        // Giving up leaves the exit request set and the thread running. The listener, though added
        // twice, was told once.
        EXPECT_TRUE(thread.threadShouldExit()) << c.name;
        EXPECT_TRUE(thread.isThreadRunning()) << c.name;
        EXPECT_EQ(listener.calls, 1) << c.name;
        thread.release = true;
        // run() reads release, a member of this object, so the thread has to end before the object
        // does.
        EXPECT_TRUE(thread.waitForThreadToExit(5000)) << c.name;
    }
}

TEST(VyxThread, PriorityNeedsAStartedThread) {
    PoliteThread thread;
    EXPECT_FALSE(thread.setPriority(VyxThread::RealTime));
    thread.startThread();
    ASSERT_TRUE(thread.started.wait(5000));
    // Linux refuses real-time scheduling to a process without the needed privilege, so the policy
    // is checked only if it was granted.
    if (thread.setPriority(VyxThread::RealTime)) {
        int policy = 0;
        sched_param parameter{};
        pthread_getschedparam(thread.getThreadId(), &policy, &parameter);
        EXPECT_EQ(policy, SCHED_RR);
        const int min = sched_get_priority_min(SCHED_RR);
        const int max = sched_get_priority_max(SCHED_RR);
        // With the Linux range of 1 to 99 this is 1 + 98 * 3 / 4 = 74, after integer division.
        EXPECT_EQ(parameter.sched_priority, min + (max - min) * 3 / 4);
    }
    EXPECT_TRUE(thread.setPriority(VyxThread::Low));
    thread.stopThread(5000);
}

TEST(VyxThread, LaunchedThreadReleasesItselfAfterItsFunction) {
    VyxWaitableEvent ran(true);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The lambda holds its own copy of token. Once the test drops its copy below, the int lives
    // exactly as long as the function, which still exists when ran is signalled; hence the polling
    // afterwards.
    VyxThread::launch([&ran, token] { ran.signal(); });
    token.reset();
    ASSERT_TRUE(ran.wait(5000));
    // The function and everything it captured are released when run() returns.
    for (int i = 0; i < 5000 && !watch.expired(); ++i) VyxThread::sleep(1);
    EXPECT_TRUE(watch.expired());
}

TEST(VyxListenerList, AddsOnceCallsInOrderAndRemoves) {
    struct Listener {
        int id;
    };
    Listener a{1}, b{2};
    VyxListenerList<Listener> list;
    list.add(&a);
    list.add(&b);
    list.add(&a);
    list.add(nullptr);
    std::vector<int> order;
    list.call([&](Listener* l) { order.push_back(l->id); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    list.remove(&a);
    // A second entry for a, or a stored null, would still be counted here.
    EXPECT_EQ(list.size(), 1u);
}
