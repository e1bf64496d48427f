#pragma once

#include <cstdint>
#include <string>

namespace Vyx::Cre {

// Elapsed time on the system clock. Every reading stores itself as the last reading;
// most readings also restart the watch (see each operation).
class VyxStopWatch {
public:
    VyxStopWatch() { start(); }

    void start();
    int64_t sinceStartContinue();  // ms, keeps running
    int32_t sinceStart();          // ms, restarts
    int32_t sinceStartMS() { return sinceStart(); }
    int32_t sinceStartNS();            // elapsed µs cut to 32 bits, times 1000; restarts
    int32_t sinceStartMicroSeconds();  // µs, restarts
    std::string sinceStartStr();       // "<ms> [ms]", restarts

private:
    int64_t elapsedMicroseconds();
    int64_t restartMicroseconds();

    int64_t m_start = 0;
    int64_t m_last = 0;
};

// Warns about operations that take 50 ms or more; started on construction.
class VyxMessure {
public:
    static constexpr int32_t kWarnAfterMs = 50;
    int32_t print(const std::string& name);

private:
    VyxStopWatch m_watch;
};

}  // namespace Vyx::Cre
