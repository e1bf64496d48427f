#pragma once

// The application's run-soon queue on the Qt event loop.
//
// Task continuations, stream deliveries and other deferred work are queued here in
// FIFO order and drained by one posted Qt event. Tests and virtual time drain the queue
// directly with runPending(), so asynchronous code runs without a running event loop.
// Everything here belongs to the UI thread.

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>

namespace lw {

class Dispatcher {
public:
    using Job = std::function<void()>;
    using ErrorHook = std::function<void(std::exception_ptr)>;

    static Dispatcher& instance();

    void post(Job job);

    // Runs queued jobs, including the ones they queue, until the queue is empty.
    // A nested call from inside a job returns 0 at once. Returns the number of jobs run.
    std::size_t runPending();
    bool hasPending() const { return !m_jobs.empty(); }

    // Receives exceptions that escape a job; without a hook they are written to stderr.
    void setErrorHook(ErrorHook hook);

private:
    Dispatcher() = default;
    void scheduleDrain();

    std::deque<Job> m_jobs;
    bool m_drainScheduled = false;
    bool m_draining = false;
    ErrorHook m_errorHook;
};

inline void post(Dispatcher::Job job) { Dispatcher::instance().post(std::move(job)); }

}  // namespace lw
