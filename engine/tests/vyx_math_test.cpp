/*
 * Pins down the edge cases of the clamp, approximation and rounding helpers, including NaN,
 * negative zero, reversed bounds and halves.
 */
#include "foundation/vyx_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vyx::Cre;

TEST(VyxClamp, MaximumIsTakenFirst) {
    // NaN comes out as the lower bound, so it does not travel on through a clamp.
    EXPECT_EQ(range(std::numeric_limits<float>::quiet_NaN(), -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(range(2.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(rangeInt(5, 10, 0), 0);  // lower bound above upper bound: the upper bound
    EXPECT_EQ(range(uint64_t{7}, uint64_t{10}, uint64_t{20}), uint64_t{10});
}

TEST(VyxFastMath, Exp3IsTheTaylorPolynomial) {
    // The expected product is a hair below 1, as the float coefficient is rounded.
    EXPECT_FLOAT_EQ(exp3(0.0f), 120.0f * 0.0083333328f);
    EXPECT_NEAR(exp3(0.5f), std::exp(0.5f), 1e-3f);
}

TEST(VyxFastMath, Log2Approx) {
    // Zero gives a finite value, not minus infinity.
    EXPECT_FLOAT_EQ(log2fApprox(0.0f), -3.1339645f);
    EXPECT_NEAR(log2fApprox(1.0f), 0.0f, 0.01f);
    EXPECT_NEAR(log2fApprox(8.0f), 3.0f, 0.01f);
    EXPECT_EQ(log2fApprox(-8.0f), log2fApprox(8.0f));
}

TEST(VyxFastMath, SineAndCosineApproximation) {
    const float pi = 3.14159265f;
    // These are the approximation's own values; the true sine of 1 is about 0.8415.
    EXPECT_NEAR(fast_sin(1.0f), 0.8377f, 1e-4f);
    EXPECT_NEAR(fast_sin(0.5f), 0.4750f, 1e-4f);
    EXPECT_FLOAT_EQ(fast_sin(pi / 2), 1.0f);
    EXPECT_FLOAT_EQ(fast_sin(3 * pi / 2), -1.0f);
    EXPECT_EQ(fastSin(1.0f), fast_sin(1.0f));
    // Two full periods, so wrapping beyond 2 pi is covered.
    for (float x = 0.0f; x < 4 * pi; x += 0.01f) {
        ASSERT_NEAR(fast_sin(x), std::sin(x), 0.0055f) << x;  // "about 0.005"
        ASSERT_NEAR(fastCos(x), std::cos(x), 0.0055f) << x;   // "about 0.005"
    }
}

TEST(VyxFastMath, SignTreatsNegativeZeroAsPositive) {
    EXPECT_EQ(sign(0.0f), 1.0f);
    EXPECT_EQ(sign(-0.0f), 1.0f);
    EXPECT_EQ(sign(-2.0f), -1.0f);
    EXPECT_EQ(sign(std::numeric_limits<float>::quiet_NaN()), -1.0f);
}

TEST(VyxFastMath, RoundToIntTakesHalvesAwayFromZero) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {{0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {-0.5f, -1}, {0.49999997f, 0}, {2.4999998f, 2}, {-2.4999998f, -2}};
    for (const auto& c : cases) EXPECT_EQ(VyxRoundToInt(c.in), c.out) << c.in;
}
