#pragma once

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

// A named OS thread that runs run() once. A well-behaved run() loops until
// threadShouldExit() and sleeps in wait() between units of work; stopThread() asks it
// to exit, wakes it and polls until it has ended or the time-out has passed.
//
// Lock order: the state section before the listener section; the wake mutex is
// always taken alone. The owner stops the thread before destroying the object,
// except for a delete-on-exit thread, which destroys itself when run() returns.
class VyxThread {
public:
    enum Priority : int32_t { Low = 0, Normal = 1, High = 2, RealTime = 3 };

    class Listener {
    public:
        virtual ~Listener() = default;
        // Called on the thread that asks for the exit, under the listener section.
        virtual void threadExitSignalled() = 0;
    };

    VyxThread() = default;
    // The stack size is applied to the OS thread when it is positive.
    VyxThread(const std::string& name, size_t stackSize);
    explicit VyxThread(bool deleteOnExit);
    virtual ~VyxThread();

    VyxThread(const VyxThread&) = delete;
    VyxThread& operator=(const VyxThread&) = delete;

    void setThreadName(const std::string& name) { m_name = name; }
    const std::string& getThreadName() const { return m_name; }

    // Throws std::system_error when the OS refuses to create the thread.
    void startThread();
    bool isThreadRunning() const { return m_running.load() == 1; }
    void signalThreadShouldExit();
    bool threadShouldExit() const { return m_exitRequested.load() == 1; }
    // True when the thread is not running afterwards. A time-out of 0 or below does not wait.
    bool stopThread(int timeoutMs);
    bool waitForThreadToExit(int timeoutMs) const;
    // Only probe whether the OS thread still exists; they never end it.
    bool terminateUnsafely() const;
    bool terminateNativeThread() const { return terminateUnsafely(); }

    void notify();
    // Waits for notify(); negative time-out waits forever. Clears the notification.
    bool wait(int timeoutMs);

    // Acts on a started thread only; false when not started or refused by the OS.
    bool setPriority(int32_t priority);

    pthread_t getThreadId() const;
    std::string getThreadIdStr() const;
    static pthread_t getCurrentThreadId();
    static std::string getCurrentThreadIdStr();

    static void sleep(int milliseconds);
    static void sleepUs(int microseconds);
    static void yield();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Runs the function once on a thread of its own that releases itself afterwards.
    static void launch(std::function<void()> function);

    // Linux limits thread names to 15 bytes; longer names are cut at a character
    // boundary rather than refused.
    static std::string nativeThreadName(const std::string& name);

protected:
    virtual void run() = 0;

private:
    static void* threadEntry(void* self);
    void executeRun();
    void callExitListeners();
    bool pollUntilStopped(int timeoutMs) const;
    // The OS handle of this thread, also from inside run() before startThread() has
    // published it; false when the thread was never started.
    bool nativeHandle(pthread_t& handle) const;

    // Written once by startThread(); m_attached publishes m_handle to other threads.
    pthread_t m_handle{};
    std::atomic<bool> m_attached{false};
    std::string m_name;
    size_t m_stackSize = 0;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    std::atomic<bool> m_notified{false};
    VyxCriticalSection m_stateSection;
    std::atomic<int> m_exitRequested{0};
    std::atomic<int> m_running{0};
    bool m_deleteOnExit = false;
    VyxCriticalSection m_listenerSection;
    std::vector<Listener*> m_listeners;
};

}  // namespace Vyx::Cre
