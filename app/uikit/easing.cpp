#include "uikit/easing.h"

#include <algorithm>
#include <cmath>

namespace lw {

namespace {
double bezier(double a, double b, double s) {
    // One coordinate of the curve from (0,0) over a, b to (1,1).
    const double u = 1 - s;
    return 3 * a * u * u * s + 3 * b * u * s * s + s * s * s;
}
}  // namespace

double CubicBezierCurve::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0) {
        return t;
    }
    // x(s) is monotonic for control x in 0..1: bisection converges without the overshoot
    // Newton's method shows near flat ends.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        const double x = bezier(m_x1, m_x2, s);
        if (std::abs(x - t) < 1e-9) {
            break;
        }
        (x < t ? lo : hi) = s;
    }
    return bezier(m_y1, m_y2, s);
}

}  // namespace lw
