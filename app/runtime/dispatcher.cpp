/*
 * Queues jobs and runs them in order, with one posted Qt event draining the whole queue. post()
 * asks for that event, and two flags keep it from being posted twice or during a drain.
 */
#include "runtime/dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <iostream>

namespace lw {

Dispatcher& Dispatcher::instance() {
    static Dispatcher dispatcher;
    return dispatcher;
}

void Dispatcher::post(Job job) {
    m_jobs.push_back(std::move(job));
    scheduleDrain();
}

void Dispatcher::scheduleDrain() {
    // A running drain also picks up jobs added meanwhile, so it needs no further event.
    if (m_drainScheduled || m_draining) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        // Without an application object only runPending() drains the queue.
        return;
    }
    m_drainScheduled = true;
    QMetaObject::invokeMethod(
        app,
        [this] {
            m_drainScheduled = false;
            runPending();
        },
        Qt::QueuedConnection);
}

std::size_t Dispatcher::runPending() {
    if (m_draining) {
        return 0;
    }
    m_draining = true;
    std::size_t count = 0;
    while (!m_jobs.empty()) {
        // Taken off the queue before it runs, because the job may post more and change m_jobs.
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++count;
        try {
            job();
        } catch (...) {
            if (m_errorHook) {
                m_errorHook(std::current_exception());
            } else {
                std::cerr << "lw::Dispatcher: a job ended with an uncaught exception\n";
            }
        }
    }
    m_draining = false;
    return count;
}

void Dispatcher::setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }

}  // namespace lw
