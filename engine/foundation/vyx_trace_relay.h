#pragma once

// Carries trace lines of real-time threads (the render worker) to the tracer.
//
// The tracer writes under a plain mutex that any control thread may hold, and its
// output may be a file, the console or the host's callback: a real-time thread must
// wait for none of them. A thread that marks itself real-time copies each line into
// preallocated fixed records of a lock-free queue and posts a semaphore; the relay's
// own thread ("VYX Trace Relay", normal priority) joins the records and hands the
// line to the tracer unchanged. Queuing never allocates and never waits; a line
// longer than one record spans several, so every text arrives whole. When the queue
// is full the line is dropped and counted, and the relay reports the count.
//
// The relay is process-wide and lives to the end of the process; its thread starts
// when the first thread marks itself real-time.
//
// A line that a real-time thread may have to say many times a second (an underrun on
// every device pull while the renderer stalls) is a VyxCountedTraceLine instead: the
// thread only counts, and the relay's thread traces the line at most once per
// interval, with how many times it happened.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

class VyxTraceRelay {
public:
    // Marks the calling thread: while marked, its lines go through the relay.
    // Marking starts the relay's thread the first time, so it is done before the
    // thread's real-time work begins.
    static void setRealTimeThread(bool realTime);
    static bool isRealTimeThread();

    // Queues one line of the calling real-time thread. `channel` must outlive the
    // process (the trace clients' names do). Never waits, never allocates.
    static void post(const char* channel, VyxSeverity severity, const char* text, size_t length);

    // Returns once every line queued before the call has been handed to the tracer,
    // and every counted line counted before it has been traced unless its interval
    // holds it back. Not for real-time threads.
    static void flush();
};

// When a counted line is traced: the first count at once, later ones at most once per
// interval after the last trace. Only the relay's thread uses it.
class VyxTraceRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit VyxTraceRateLimit(Clock::duration interval) : m_interval(interval) {}

    bool mayTrace(Clock::time_point now) const { return !m_traced || now - m_last >= m_interval; }
    void traced(Clock::time_point now) {
        m_traced = true;
        m_last = now;
    }
    // When a held-back count may be traced.
    Clock::time_point nextAllowed() const { return m_last + m_interval; }

private:
    Clock::duration m_interval;
    Clock::time_point m_last{};
    bool m_traced = false;
};

// A fixed line that a real-time thread reports by counting. count() is one atomic add,
// plus one post to the relay's semaphore when the count was zero, so a stall that
// counts on every pull wakes the relay at most once per interval. The relay's thread
// traces the text on the client's channel, followed by " (N times since the last
// report)" when the trace stands for more than one count.
//
// Construct and destroy on a control thread; count() from any thread. `text` must be
// a literal (it is kept, not copied). Counts not yet traced when the line is destroyed
// are traced then.
class VyxCountedTraceLine {
public:
    VyxCountedTraceLine(VyxTraceClient* client, VyxSeverity severity, const char* text,
                        std::chrono::milliseconds interval);
    ~VyxCountedTraceLine();
    VyxCountedTraceLine(const VyxCountedTraceLine&) = delete;
    VyxCountedTraceLine& operator=(const VyxCountedTraceLine&) = delete;

    void count() noexcept;

    // The relay's side: traces what the interval lets through at `now`, and tells when
    // counts are held back (false: nothing waits).
    bool drain(VyxTraceRateLimit::Clock::time_point now, VyxTraceRateLimit::Clock::time_point* heldUntil);

private:
    void trace(int64_t counts) const;

    VyxTraceClient* m_client;
    VyxSeverity m_severity;
    const char* m_text;
    VyxTraceRateLimit m_limit;
    std::atomic<int64_t> m_pending{0};
};

}  // namespace Vyx::Cre
