/*
 * Runs firstWhereWithin over a Stream in virtual time: a match within the limit ends the wait with
 * that value, otherwise the wait fails with WaitTimedOut carrying the caller's message. Both tests
 * also check that a finished wait leaves no listener on the stream.
 */
#include "runtime/bounded_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class BoundedWaitTest : public AppTest {};

TEST_F(BoundedWaitTest, TakesTheFirstMatchingValueBeforeTheLimit) {
    Stream<int> stream;
    Task<int> wait = firstWhereWithin<int>(
        stream, [](const int& v) { return v > 1; }, 10s, "late");
    stream.add(1);
    time.advance(9s);
    EXPECT_FALSE(wait.isDone());
    stream.add(2);
    // 3 matches too and arrives before the flush, yet the result must stay 2.
    stream.add(3);
    time.flush();
    ASSERT_TRUE(wait.isDone());
    EXPECT_EQ(wait.result(), 2);
    // The limit's timer went with the wait.
    EXPECT_EQ(time.pendingTimers(), 0u);
    EXPECT_FALSE(stream.hasListeners());
}

TEST_F(BoundedWaitTest, FailsWithItsMessageWhenNothingMatchesInTime) {
    Stream<int> stream;
    Task<int> wait = firstWhereWithin<int>(
        stream, [](const int& v) { return v == 7; }, 10s, "did not answer in time");
    stream.add(1);
    // Stopping 1us short pins the time-out to exactly 10s, not earlier.
    time.advance(10s - 1us);
    EXPECT_FALSE(wait.isDone());
    time.advance(1us);
    ASSERT_TRUE(wait.isDone());
    try {
        wait.result();
        FAIL() << "expected a time-out";
    } catch (const WaitTimedOut& timedOut) {
        EXPECT_EQ(std::string(timedOut.what()), "did not answer in time");
    }
    // A value after the time-out changes nothing.
    stream.add(7);
    time.flush();
    EXPECT_FALSE(stream.hasListeners());
}

}  // namespace
}  // namespace lw::test
