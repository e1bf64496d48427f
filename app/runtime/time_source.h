#pragma once

// Injected time: a clock and a source of single-shot timers.
//
// Production code asks timeSource() for both; it answers the Qt-backed source unless a
// test has installed a VirtualTimeSource, in which 20-second waits take no real time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QTimer;

namespace lw {

using Microseconds = std::chrono::microseconds;
using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class TimeSource {
public:
    using TimerId = std::uint64_t;

    virtual ~TimeSource() = default;
    // Expires when the source goes; holders of timer ids check it before cancelling.
    std::weak_ptr<const int> lifeToken() const { return m_life; }

    virtual SteadyTime now() const = 0;
    virtual WallTime wallNow() const = 0;
    // Calls `callback` once after `delay` on the UI thread; ids are never 0.
    virtual TimerId startTimer(Microseconds delay, std::function<void()> callback) = 0;
    // Cancelling an unknown or fired timer does nothing.
    virtual void cancelTimer(TimerId id) = 0;

private:
    std::shared_ptr<const int> m_life = std::make_shared<const int>(0);
};

// The source in force for this process.
TimeSource& timeSource();

// Installs a source for the lifetime of this object (tests).
class ScopedTimeSource {
public:
    explicit ScopedTimeSource(TimeSource& source);
    ~ScopedTimeSource();
    ScopedTimeSource(const ScopedTimeSource&) = delete;
    ScopedTimeSource& operator=(const ScopedTimeSource&) = delete;

private:
    TimeSource* m_previous;
};

class QtTimeSource : public TimeSource {
public:
    QtTimeSource();
    ~QtTimeSource() override;
    SteadyTime now() const override;
    WallTime wallNow() const override;
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;

private:
    TimerId m_nextId = 1;
    std::unordered_map<TimerId, QTimer*> m_timers;
};

// Time that moves only when told to. Timers fire in order of their due time (ties in the
// order they were started); the dispatcher queue is drained after each one, so
// continuations run before the clock moves on.
class VirtualTimeSource : public TimeSource {
public:
    explicit VirtualTimeSource(WallTime wallStart = WallTime{} + std::chrono::hours(24 * 365 * 50));

    SteadyTime now() const override { return m_now; }
    WallTime wallNow() const override;
    TimerId startTimer(Microseconds delay, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;

    // Moves the clock forward by `duration`, firing every timer that falls due.
    void advance(Microseconds duration);
    // Drains the dispatcher and fires timers that are due now (zero delays).
    void flush() { advance(Microseconds(0)); }
    void setWallTime(WallTime wall);
    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Key {
        SteadyTime due;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return due != other.due ? due < other.due : sequence < other.sequence;
        }
    };

    SteadyTime m_start;
    SteadyTime m_now;
    WallTime m_wallStart;
    std::uint64_t m_sequence = 0;
    TimerId m_nextId = 1;
    std::map<Key, std::pair<TimerId, std::function<void()>>> m_timers;
    std::unordered_map<TimerId, Key> m_keys;
};

// One timer that cancels itself when it goes; restart() replaces a running one.
class Timer {
public:
    Timer() = default;
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(Microseconds delay, std::function<void()> callback);
    // Calls `callback` every `interval` until cancelled.
    void startPeriodic(Microseconds interval, std::function<void()> callback);
    void cancel();
    bool isActive() const { return m_id != 0; }

private:
    void arm(Microseconds delay);

    TimeSource* m_source = nullptr;
    std::weak_ptr<const int> m_sourceLife;
    TimeSource::TimerId m_id = 0;
    Microseconds m_interval{0};
    bool m_periodic = false;
    std::shared_ptr<std::function<void()>> m_callback;
};

}  // namespace lw
