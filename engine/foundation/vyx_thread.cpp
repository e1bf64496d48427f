/*
 * Runs a virtual run() on a POSIX thread and tracks its life through atomic flags. startThread()
 * sets the running flag and creates the thread; threadEntry() passes control to executeRun(),
 * which calls run() and then clears the flag or deletes the object. Stopping is cooperative:
 * stopThread() sets the exit flag, tells the listeners, wakes the thread and polls the running
 * flag.
 */
#include "foundation/vyx_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <system_error>
#include <thread>

#include "foundation/vyx_waitable_event.h"

namespace Vyx::Cre {

namespace {

// Set by executeRun(), so nativeHandle() can tell that it is being called on the object's own
// thread.
thread_local const VyxThread* t_currentThread = nullptr;

// Deletes itself when run() returns, so it must be created with new.
class VYXLambdaThread : public VyxThread {
public:
    explicit VYXLambdaThread(std::function<void()> function) : VyxThread(true), m_function(std::move(function)) {}

protected:
    void run() override {
        m_function();
        // Releases whatever the function captured as soon as it has run, before the object itself
        // is deleted.
        m_function = nullptr;
    }

private:
    std::function<void()> m_function;
};

}  // namespace

VyxThread::VyxThread(const std::string& name, size_t stackSize) : m_name(name), m_stackSize(stackSize) {}

VyxThread::VyxThread(bool deleteOnExit) : m_deleteOnExit(deleteOnExit) {}

VyxThread::~VyxThread() {
    // A thread that was never started has no handle to join or detach.
    if (!m_attached.load()) return;
    // A thread whose run() has returned is only a few instructions from its end, so
    // joining it is immediate and leaves nothing behind; anything else is detached.
    const bool selfDestruct = pthread_equal(m_handle, pthread_self());
    if (!selfDestruct && !isThreadRunning())
        pthread_join(m_handle, nullptr);
    else
        pthread_detach(m_handle);
}

std::string VyxThread::nativeThreadName(const std::string& name) {
    // The Linux limit is 16 bytes including the terminating zero.
    constexpr size_t kMaxBytes = 15;
    if (name.size() <= kMaxBytes) return name;
    // For 14 ASCII letters and a two-byte character, name[15] is a continuation byte, so the cut
    // moves from 15 to 14 and the character is dropped whole.
    size_t cut = kMaxBytes;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

void VyxThread::startThread() {
    VyxScopedLock lock(m_stateSection);
    if (isThreadRunning()) return;
    // Set before the thread exists; set afterwards, it could overwrite the 0 stored by a run()
    // that had already returned.
    m_running.store(1);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (m_stackSize > 0)
        pthread_attr_setstacksize(&attributes, std::max<size_t>(m_stackSize, static_cast<size_t>(PTHREAD_STACK_MIN)));
    const int error = pthread_create(&m_handle, &attributes, &VyxThread::threadEntry, this);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error code instead of setting errno. Clearing the flag lets a
    // later startThread() try again.
    if (error != 0) {
        m_running.store(0);
        throw std::system_error(error, std::generic_category(), "VyxThread::startThread");
    }
    m_attached.store(true);
}

bool VyxThread::nativeHandle(pthread_t& handle) const {
    if (t_currentThread == this) {
        handle = pthread_self();
        return true;
    }
    if (!m_attached.load()) return false;
    handle = m_handle;
    return true;
}

void* VyxThread::threadEntry(void* self) {
    static_cast<VyxThread*>(self)->executeRun();
    return nullptr;
}

void VyxThread::executeRun() {
    t_currentThread = this;
    if (!m_name.empty()) pthread_setname_np(pthread_self(), nativeThreadName(m_name).c_str());
    run();
    // Nothing of this object may be touched once the running flag is cleared: the
    // owner is then free to destroy it.
    const bool deleteOnExit = m_deleteOnExit;
    if (deleteOnExit) {
        // startThread() may still be publishing the handle; it holds the state
        // section until it has done so.
        { VyxScopedLock lock(m_stateSection); }
        delete this;
        return;
    }
    m_running.store(0);
}

void VyxThread::callExitListeners() {
    VyxScopedLock lock(m_listenerSection);
    // Callbacks run with the section held, so removeListener() on another thread returns only once
    // a round in progress has ended.
    for (Listener* listener : m_listeners) listener->threadExitSignalled();
}

void VyxThread::signalThreadShouldExit() {
    // Set before the callbacks, so a listener that checks threadShouldExit() already sees the
    // request. This alone does not call notify(); stopThread() does that itself.
    m_exitRequested.store(1);
    callExitListeners();
}

bool VyxThread::pollUntilStopped(int timeoutMs) const {
    // Counts requested sleep, not measured time, so the real wait can be longer. A time-out of 5
    // sleeps 2, 2 and 1 ms.
    int remaining = timeoutMs;
    while (remaining > 0 && isThreadRunning()) {
        const int step = remaining >= 2 ? 2 : 1;
        sleep(step);
        remaining -= step;
    }
    return !isThreadRunning();
}

bool VyxThread::stopThread(int timeoutMs) {
    VyxScopedLock lock(m_stateSection);
    if (!isThreadRunning()) return true;
    // The request comes before the wake-up, so a run() that wakes finds threadShouldExit() true
    // instead of going back to sleep. The state section stays held during the poll, which keeps
    // startThread() out.
    signalThreadShouldExit();
    notify();
    if (pollUntilStopped(timeoutMs)) return true;
    terminateUnsafely();
    return false;
}

bool VyxThread::waitForThreadToExit(int timeoutMs) const {
    if (timeoutMs <= 0) return !isThreadRunning();
    return pollUntilStopped(timeoutMs);
}

bool VyxThread::terminateUnsafely() const {
    if (!isThreadRunning()) return false;
    pthread_t handle;
    // Signal 0 delivers nothing; it only checks that the thread can be signalled.
    return nativeHandle(handle) && pthread_kill(handle, 0) == 0;
}

void VyxThread::notify() {
    // Changing the flag under the mutex keeps a notification from falling between a waiter's check
    // and its sleep.
    std::lock_guard lock(m_wakeMutex);
    m_notified.store(true);
    m_wakeCondition.notify_all();
}

bool VyxThread::wait(int timeoutMs) {
    return vyxWaitForFlag(m_wakeMutex, m_wakeCondition, m_notified, timeoutMs, true);
}

bool VyxThread::setPriority(int32_t priority) {
    pthread_t handle;
    if (!nativeHandle(handle)) return false;
    int policy = SCHED_RR;
    int value = 0;
    switch (priority) {
        case Low:
        case Normal: policy = SCHED_OTHER; break;
        case High:
        case RealTime: {
            const int min = sched_get_priority_min(SCHED_RR);
            const int max = sched_get_priority_max(SCHED_RR);
            // With the Linux range of 1 to 99, High gives 1 + 98 / 4 = 25 and RealTime gives 1 +
            // 294 / 4 = 74.
            value = priority == High ? min + (max - min) / 4 : min + (max - min) * 3 / 4;
            break;
        }
        // An unlisted value keeps SCHED_RR with priority 0, which is below that policy's minimum,
        // so the OS refuses it and the result is false.
        default: break;
    }
    sched_param parameter{};
    parameter.sched_priority = value;
    return pthread_setschedparam(handle, policy, &parameter) == 0;
}

pthread_t VyxThread::getThreadId() const {
    // Stays zero-initialised when the thread was never started.
    pthread_t handle{};
    nativeHandle(handle);
    return handle;
}

std::string VyxThread::getThreadIdStr() const {
    std::ostringstream text;
    text << getThreadId();
    return text.str();
}

pthread_t VyxThread::getCurrentThreadId() { return pthread_self(); }

std::string VyxThread::getCurrentThreadIdStr() {
    std::ostringstream text;
    text << pthread_self();
    return text.str();
}

void VyxThread::sleep(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void VyxThread::sleepUs(int microseconds) {
    if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void VyxThread::yield() { std::this_thread::yield(); }

void VyxThread::addListener(Listener* listener) {
    if (!listener) return;
    VyxScopedLock lock(m_listenerSection);
    // A listener is held once, by plain pointer; its owner has to remove it before destroying it.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VyxThread::removeListener(Listener* listener) {
    if (!listener) return;
    VyxScopedLock lock(m_listenerSection);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void VyxThread::launch(std::function<void()> function) {
    auto* thread = new VYXLambdaThread(std::move(function));
    // The new thread may already have deleted the object when this returns, so the pointer must
    // not be used again.
    thread->startThread();
}

}  // namespace Vyx::Cre
