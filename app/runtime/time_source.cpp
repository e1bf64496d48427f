/*
 * Gives the program one replaceable clock with single-shot timers: backed by Qt by default, driven
 * by hand when a virtual source is installed. Timer builds restart, repetition and cancelling on
 * whichever source timeSource() answers at the moment it arms. Both sources forget a timer before
 * they call its callback, so the callback can start new timers, and cancelling its own id does
 * nothing.
 */
#include "runtime/time_source.h"

#include "runtime/dispatcher.h"

#include <QTimer>

namespace lw {

namespace {
TimeSource*& installedSource() {
    static TimeSource* source = nullptr;
    return source;
}
}  // namespace

TimeSource& timeSource() {
    if (installedSource() != nullptr) {
        return *installedSource();
    }
    static QtTimeSource qtSource;
    return qtSource;
}

ScopedTimeSource::ScopedTimeSource(TimeSource& source) : m_previous(installedSource()) { installedSource() = &source; }

// Puts back what was installed before, so nested scopes must end in reverse order.
ScopedTimeSource::~ScopedTimeSource() { installedSource() = m_previous; }

QtTimeSource::QtTimeSource() = default;

QtTimeSource::~QtTimeSource() {
    for (auto& entry : m_timers) {
        delete entry.second;
    }
}

SteadyTime QtTimeSource::now() const { return std::chrono::steady_clock::now(); }

WallTime QtTimeSource::wallNow() const { return std::chrono::system_clock::now(); }

TimeSource::TimerId QtTimeSource::startTimer(Microseconds delay, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // QTimer counts whole milliseconds, so the delay is rounded up: 1500 µs becomes 2 ms. A
    // negative delay becomes 0.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    timer->setInterval(static_cast<int>(std::max<std::int64_t>(0, ms.count())));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)] {
        m_timers.erase(id);
        // The timer is inside its own signal here; let the loop delete it.
        timer->deleteLater();
        callback();
    });
    m_timers.emplace(id, timer);
    timer->start();
    return id;
}

void QtTimeSource::cancelTimer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

VirtualTimeSource::VirtualTimeSource(WallTime wallStart)
    : m_start(SteadyTime{} + std::chrono::hours(1)), m_now(m_start), m_wallStart(wallStart) {}

WallTime VirtualTimeSource::wallNow() const {
    return m_wallStart + std::chrono::duration_cast<WallTime::duration>(m_now - m_start);
}

void VirtualTimeSource::setWallTime(WallTime wall) {
    // Moves the wall clock alone: 10 s after the start, setting 12:00:00 stores 11:59:50, and
    // timers keep their due times.
    m_wallStart = wall - std::chrono::duration_cast<WallTime::duration>(m_now - m_start);
}

TimeSource::TimerId VirtualTimeSource::startTimer(Microseconds delay, std::function<void()> callback) {
    const TimerId id = m_nextId++;
    const Key key{m_now + std::max(delay, Microseconds(0)), m_sequence++};
    m_timers.emplace(key, std::make_pair(id, std::move(callback)));
    m_keys.emplace(id, key);
    return id;
}

void VirtualTimeSource::cancelTimer(TimerId id) {
    auto it = m_keys.find(id);
    if (it == m_keys.end()) {
        return;
    }
    m_timers.erase(it->second);
    m_keys.erase(it);
}

void VirtualTimeSource::advance(Microseconds duration) {
    const SteadyTime target = m_now + std::max(duration, Microseconds(0));
    Dispatcher::instance().runPending();
    // begin() is looked up afresh on each pass, so a timer started by a callback still fires in
    // this call if it is due by target. With timers at 5 and 10 ms, advance(7 ms) runs the first
    // with now() at 5 ms and ends at 7 ms.
    while (!m_timers.empty() && m_timers.begin()->first.due <= target) {
        auto node = m_timers.extract(m_timers.begin());
        m_keys.erase(node.mapped().first);
        m_now = node.key().due;
        node.mapped().second();
        Dispatcher::instance().runPending();
    }
    m_now = target;
    Dispatcher::instance().runPending();
}

void Timer::start(Microseconds delay, std::function<void()> callback) {
    cancel();
    m_periodic = false;
    m_callback = std::make_shared<std::function<void()>>(std::move(callback));
    arm(delay);
}

void Timer::startPeriodic(Microseconds interval, std::function<void()> callback) {
    cancel();
    m_periodic = true;
    m_interval = interval;
    m_callback = std::make_shared<std::function<void()>>(std::move(callback));
    arm(interval);
}

void Timer::arm(Microseconds delay) {
    // Remembered so that cancel() reaches the source that issued the id, even after another has
    // been installed.
    m_source = &timeSource();
    m_sourceLife = m_source->lifeToken();
    std::weak_ptr<std::function<void()>> weak = m_callback;
    m_id = m_source->startTimer(delay, [this, weak] {
        // A cancelled or restarted timer has a new callback object; the old one is gone.
        auto callback = weak.lock();
        // Tested before `this` is touched, because a destroyed Timer has dropped its callback too.
        if (!callback) {
            return;
        }
        m_id = 0;
        // Arming again comes before the call, so the callback can end the repetition with cancel()
        // or even destroy the Timer; the local pointer keeps the function alive meanwhile.
        if (m_periodic) {
            arm(m_interval);
        }
        (*callback)();
    });
}

void Timer::cancel() {
    // An expired token means that m_source dangles, so the id is simply dropped.
    if (m_id != 0 && m_source != nullptr && !m_sourceLife.expired()) {
        m_source->cancelTimer(m_id);
    }
    m_id = 0;
    m_callback.reset();
}

}  // namespace lw
