#pragma once

// A value that runs between 0 and 1 over a fixed duration on the injected time source,
// so tests move it in virtual time. The value follows the clock, not the number of ticks.

#include <chrono>
#include <functional>

#include "runtime/time_source.h"

namespace lw {

class KitAnimation {
public:
    explicit KitAnimation(std::chrono::milliseconds duration) : m_duration(duration) {}

    // Runs towards `target` (0 or 1) from wherever the value stands; `onTick` sees every
    // step and `onDone` runs once when the target is reached (at once when it already is).
    void animateTo(double target, std::function<void()> onTick, std::function<void()> onDone = {});
    void stop() { m_timer.cancel(); }

    // A new duration applies from the next run on; a run under way keeps its pace.
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    std::chrono::milliseconds duration() const { return m_duration; }
    // How often the value steps while it runs: a frame (16 ms) unless the owner's drawing
    // needs fewer steps.
    void setFrameInterval(std::chrono::milliseconds interval) { m_frame = interval; }

    double value() const { return m_value; }
    void setValue(double value) { m_value = value; }
    bool isRunning() const { return m_timer.isActive(); }
    // Whether the value last ran towards 0.
    bool isReversing() const { return m_target == 0.0; }

private:
    void tick();

    std::chrono::milliseconds m_duration;
    std::chrono::milliseconds m_runDuration{0};
    std::chrono::milliseconds m_frame{16};
    double m_value = 0;
    double m_target = 0;
    SteadyTime m_last;
    Timer m_timer;
    std::function<void()> m_onTick;
    std::function<void()> m_onDone;
};

}  // namespace lw
