/*
 * Moves a value at constant speed: animateTo keeps the target and callbacks and starts the timer,
 * whose ticks step the value and, on arrival, cancel the timer.
 */
#include "uikit/kit_animation.h"

#include <algorithm>

namespace lw {

void KitAnimation::animateTo(double target, std::function<void()> onTick, std::function<void()> onDone) {
    m_target = target;
    m_onTick = std::move(onTick);
    m_onDone = std::move(onDone);
    if (m_value == m_target) {
        m_timer.cancel();
        if (m_onTick) m_onTick();
        if (auto done = std::move(m_onDone)) done();
        return;
    }
    m_last = timeSource().now();
    m_runDuration = m_duration;
    m_timer.startPeriodic(m_frame, [this] { tick(); });
}

void KitAnimation::tick() {
    const SteadyTime now = timeSource().now();
    // The share of a full 0 to 1 run that has passed: 16 ms of 200 ms gives 0.08. The floor of 1
    // avoids dividing by zero.
    const double step = std::chrono::duration<double, std::milli>(now - m_last).count() /
                        static_cast<double>(std::max<std::chrono::milliseconds::rep>(1, m_runDuration.count()));
    m_last = now;
    // The clamp lands exactly on the target, which the equality test below relies on.
    m_value = m_target > m_value ? std::min(m_target, m_value + step) : std::max(m_target, m_value - step);
    const bool finished = m_value == m_target;
    if (finished) {
        m_timer.cancel();
    }
    // The callbacks may delete the owner of this animation: copy them first.
    auto onTick = m_onTick;
    auto onDone = finished ? std::move(m_onDone) : std::function<void()>();
    if (onTick) onTick();
    if (onDone) onDone();
}

}  // namespace lw
