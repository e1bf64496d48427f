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

    // Returns once every line queued before the call has been handed to the tracer.
    // Not for real-time threads.
    static void flush();
};

}  // namespace Vyx::Cre
