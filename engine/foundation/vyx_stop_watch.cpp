/*
 * Measures elapsed time as the difference of two system clock readings in microseconds, with
 * variants that differ in unit and in whether they restart the watch.
 */
#include "foundation/vyx_stop_watch.h"

#include <chrono>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {
int64_t nowMicroseconds() {
    using namespace std::chrono;
    // This is wall-clock time, so a clock step between two readings changes the result and can
    // make it negative.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

void VyxStopWatch::start() {
    m_start = nowMicroseconds();
    m_last = m_start;
}

int64_t VyxStopWatch::elapsedMicroseconds() {
    m_last = nowMicroseconds();
    return m_last - m_start;
}

int64_t VyxStopWatch::restartMicroseconds() {
    const int64_t elapsed = elapsedMicroseconds();
    // Starting from the reading just taken, not from a new one, leaves no gap between consecutive
    // intervals.
    m_start = m_last;
    return elapsed;
}

int64_t VyxStopWatch::sinceStartContinue() { return elapsedMicroseconds() / 1000; }

int32_t VyxStopWatch::sinceStart() { return static_cast<int32_t>(restartMicroseconds() / 1000); }

int32_t VyxStopWatch::sinceStartNS() {
    const auto micros = static_cast<uint32_t>(restartMicroseconds());
    // Unsigned arithmetic wraps on overflow where signed would be undefined; 2000 µs gives
    // 2000000.
    return static_cast<int32_t>(micros * 1000u);
}

int32_t VyxStopWatch::sinceStartMicroSeconds() { return static_cast<int32_t>(restartMicroseconds()); }

std::string VyxStopWatch::sinceStartStr() { return std::to_string(sinceStart()) + " [ms]"; }

int32_t VyxMessure::print(const std::string& name) {
    const int32_t elapsed = m_watch.sinceStartMS();
    if (elapsed >= kWarnAfterMs)
        VYX_TIMEclient->traces(VyxSeverity::Warning, name + " consumed:" + std::to_string(elapsed) + " [milliseconds]");
    return elapsed;
}

}  // namespace Vyx::Cre
