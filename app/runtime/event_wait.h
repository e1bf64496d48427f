#pragma once

// Waiting on the Qt event loop without spinning, for tests and the screen programs.
//
// They wait for what happens in real time: a timer, a worker thread, the engine, a peer
// on loopback. A loop of processEvents() returns at once when nothing is pending, so it
// burns a whole core while it waits. waitForEvents() processes what is pending and then
// sleeps until the next event, or at most a short slice: a condition another thread makes
// true without posting an event (an engine thread, an atomic) is still seen within about
// a millisecond. Work posted to the Dispatcher posts an event, so it wakes the wait at once.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace lw {

// Processes the pending events; when there are none, sleeps until one arrives or `slice` passes.
inline void waitForEvents(std::chrono::milliseconds slice = std::chrono::milliseconds(1)) {
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    wake.start(std::max(slice, std::chrono::milliseconds(1)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Delivers events as they come for `duration` of real time, asleep between them.
inline void runEventsFor(std::chrono::milliseconds duration) {
    const QDeadlineTimer end(duration, Qt::PreciseTimer);
    while (!end.hasExpired()) {
        waitForEvents(std::chrono::milliseconds(end.remainingTime()));
    }
}

}  // namespace lw
