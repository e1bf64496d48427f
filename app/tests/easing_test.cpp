/*
 * Checks the preset easing curves against a second, slower calculation from their control points.
 * Each preset is evaluated at the ends, outside the range and at steps of 0.05, and compared with
 * a value interpolated from a dense walk along the curve.
 */
#include "uikit/easing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lw::test {
namespace {

// y at x read off a dense sampling of the parametric curve: an independent way to the
// same number.
double sampled(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of a cubic Bezier whose end points are fixed at 0 and 1; a and b are the
    // inner control values.
    auto coord = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    double prevX = 0, prevY = 0;
    const int n = 200000;
    for (int i = 1; i <= n; ++i) {
        const double s = static_cast<double>(i) / n;
        const double cx = coord(x1, x2, s), cy = coord(y1, y2, s);
        if (cx >= x) {
            // Interpolates between the two samples around x; the equality test avoids a division
            // by zero.
            const double f = cx == prevX ? 0 : (x - prevX) / (cx - prevX);
            return prevY + f * (cy - prevY);
        }
        prevX = cx;
        prevY = cy;
    }
    return 1;
}

TEST(EasingTest, CurvesMatchTheirControlPoints) {
    struct Case {
        const char* name;
        CubicBezierCurve curve;
        double x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"easeInOut", Curves::easeInOut, 0.42, 0, 0.58, 1},
        {"fastOutSlowIn", Curves::fastOutSlowIn, 0.4, 0, 0.2, 1},
        {"easeOutCubic", Curves::easeOutCubic, 0.215, 0.61, 0.355, 1},
        {"easeInCubic", Curves::easeInCubic, 0.55, 0.055, 0.675, 0.19},
        {"easeOutExpo", Curves::easeOutExpo, 0.19, 1, 0.22, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.curve.transform(0), 0);
        EXPECT_EQ(c.curve.transform(1), 1);
        // Input outside 0 to 1 is clamped to the nearer end.
        EXPECT_EQ(c.curve.transform(-0.5), 0);
        EXPECT_EQ(c.curve.transform(1.5), 1);
        double previous = 0;
        for (double x = 0.05; x < 1; x += 0.05) {
            const double y = c.curve.transform(x);
            EXPECT_NEAR(y, sampled(c.x1, c.y1, c.x2, c.y2, x), 1e-4) << "x=" << x;
            // These presets never run backwards, so each value must be at least the one before.
            EXPECT_GE(y, previous) << "x=" << x;
            previous = y;
        }
    }
    // The symmetric curve passes through the middle.
    EXPECT_NEAR(Curves::easeInOut.transform(0.5), 0.5, 1e-9);
}

}  // namespace
}  // namespace lw::test
