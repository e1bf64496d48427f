/*
 * Moves volumes gradually to their targets on periodic timers, taking progress from the clock
 * rather than from counted ticks, so a late tick catches up. The volume ramp hands one value to a
 * callback, while the levels smoother writes the layer volumes of several playbacks that share one
 * time window. For the latter, resetSmoothee registers the levels and scheduleTimer sets the
 * window.
 */
#include "soundboard/playback_smoothers.h"

#include <algorithm>

namespace lw {

namespace {

// The elapsed share of [start, end], 1 once the end has passed (also for an empty span).
double elapsedShare(SteadyTime start, SteadyTime end, SteadyTime now) {
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    if (span <= 0) {
        return 1.0;
    }
    // 250 ms into a 1000 ms span gives 0.25; a tick at 1300 ms is capped at 1, so values do not
    // overshoot.
    return std::min(static_cast<double>(passed) / static_cast<double>(span), 1.0);
}

}  // namespace

// ---- stack volume ramp ---------------------------------------------------------------------

void PlaybackVolumeSmoother::call(std::function<void(double)> action, double startValue, double endValue,
                                  std::int64_t volumeChangingTime) {
    const SteadyTime start = timeSource().now();
    const SteadyTime end = start + std::chrono::milliseconds(volumeChangingTime);
    m_timer.cancel();
    m_timer.startPeriodic(std::chrono::milliseconds(m_interval),
                          [this, action = std::move(action), startValue, endValue, start, end] {
                              const SteadyTime now = timeSource().now();
                              const double t = elapsedShare(start, end, now);
                              // The last value, kept across calls until reset, wins over
                              // startValue, so a new ramp continues without a jump. It also
                              // advances within a ramp, which bends the curve: from 0 to 1 over
                              // 1000 ms, ticks at 250 and 500 ms give 0.25, then 0.25 + 0.75 * 0.5
                              // = 0.625.
                              const double from = m_lastValue.value_or(startValue);
                              const double value = from + (endValue - from) * t;
                              m_lastValue = value;
                              if (now >= end) {
                                  m_timer.cancel();
                              }
                              action(value);
                          });
}

void PlaybackVolumeSmoother::reset() {
    m_timer.cancel();
    m_lastValue.reset();
}

// ---- layer levels ----------------------------------------------------------------------------

bool PlaybackLevelsSmoother::hasSmoothee(const std::shared_ptr<VyxPagePlayback>& playback) const {
    return m_smoothees.count(playback) != 0;
}

void PlaybackLevelsSmoother::resetSmoothee(const std::shared_ptr<VyxPagePlayback>& playback, std::vector<double> target,
                                           std::optional<std::vector<double>> start) {
    auto it = m_smoothees.find(playback);
    if (it != m_smoothees.end()) {
        PlaybackLevelsSmoothee& entry = it->second;
        // A playback already registered continues from the levels it has reached; the start
        // argument is ignored.
        entry.start = entry.current;
        entry.target = std::move(target);
        return;
    }
    std::vector<double> from = start ? std::move(*start) : target;
    PlaybackLevelsSmoothee entry{playback, from, std::move(target), from};
    m_smoothees.emplace(playback, std::move(entry));
}

void PlaybackLevelsSmoother::scheduleTimer(std::int64_t durationMs, std::int64_t intervalMs) {
    m_start = timeSource().now();
    m_end = m_start + std::chrono::milliseconds(durationMs);
    // A running timer keeps its old interval and only gets the new window, which applies to every
    // entry.
    if (!m_timer.isActive()) {
        m_timer.startPeriodic(std::chrono::milliseconds(intervalMs), [this] { tick(); });
    }
}

// Entries keep their current levels, from which a later resetSmoothee continues.
void PlaybackLevelsSmoother::cancelTimer() { m_timer.cancel(); }

void PlaybackLevelsSmoother::tick() {
    const SteadyTime now = timeSource().now();
    const double t = elapsedShare(m_start, m_end, now);
    for (auto& [playback, entry] : m_smoothees) {
        if (!playback->valid()) {
            continue;
        }
        for (std::size_t i = 0; i < entry.current.size(); ++i) {
            const double from = i < entry.start.size() ? entry.start[i] : 0.0;
            const double to = i < entry.target.size() ? entry.target[i] : from;
            const double value = from + (to - from) * t;
            entry.current[i] = value;
            // Slots that no layer uses hold a negative marker, not a volume: the engine
            // would take it as one.
            if (from >= 0.0 && to >= 0.0) {
                playback->setLayerVolume(static_cast<std::uint32_t>(i), value);
            }
        }
    }
    // The share is 1 on this tick, so the targets were applied above before the entries go.
    if (now >= m_end) {
        m_timer.cancel();
        m_smoothees.clear();
    }
}

}  // namespace lw
