/*
 * Exercises the two pieces that hold back repeated traces: a limiter that decides from the time of
 * the last trace whether another may follow, and a line that counts occurrences and traces them
 * through the relay. The limiter is fed constructed time points, so no case has to wait. The
 * counted line gets an interval of an hour, so its second report can only come from the end of its
 * life.
 */
#include "foundation/vyx_trace_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using namespace std::chrono_literals;
using Clock = VyxTraceRateLimit::Clock;

TEST(VyxTraceRateLimit, LetsTheFirstTraceThroughThenOnePerInterval) {
    struct Case {
        const char* name;
        std::vector<Clock::duration> tracedAt;  // earlier traces, from the start
        Clock::duration askedAt;
        bool allowed;
    };
    const Case cases[] = {
        {"never traced", {}, 0ms, true},
        {"right after a trace", {0ms}, 1ms, false},
        {"just inside the interval", {0ms}, 999ms, false},
        {"when the interval has passed", {0ms}, 1000ms, true},
        {"counted from the last trace", {0ms, 1500ms}, 2000ms, false},
        {"long after", {0ms}, 60s, true},
    };
    const Clock::time_point start{};
    for (const Case& c : cases) {
        VyxTraceRateLimit limit(1000ms);
        for (const Clock::duration at : c.tracedAt) limit.traced(start + at);
        EXPECT_EQ(limit.mayTrace(start + c.askedAt), c.allowed) << c.name;
        if (!c.tracedAt.empty()) {
            EXPECT_EQ(limit.nextAllowed(), start + c.tracedAt.back() + 1000ms) << c.name;
        }
    }
}

TEST(VyxCountedTraceLine, TracesFromTheRelayAndTellsWhatTheIntervalHeldBack) {
    testing::TraceCapture capture({VYX_RENDERclient});
    {
        // The inner block ends the line's life while the capture is still listening. The first
        // count is traced, the next two fall within the hour, and leaving the block reports them
        // as "2 times".
        VyxCountedTraceLine line(VYX_RENDERclient, VyxSeverity::Error, "counted line", std::chrono::hours(1));
        line.count();
        VyxTraceRelay::flush();
        line.count();
        line.count();
        VyxTraceRelay::flush();
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"counted line"}) << "held back for an hour";
    }
    const std::vector<testing::TraceLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "counted line (2 times since the last report)") << "nothing is lost at the end";
    EXPECT_EQ(lines[1].channel, "VYX_RENDER");
    EXPECT_EQ(lines[1].severity, VyxSeverity::Error);
}

}  // namespace
}  // namespace Vyx::Cre
