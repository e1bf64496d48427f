#pragma once

// Easing curves as the cubic Béziers the kit's animations name. Qt's named curves use
// other control points, so they are re-created here.

namespace lw {

class CubicBezierCurve {
public:
    constexpr CubicBezierCurve(double x1, double y1, double x2, double y2) : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}

    // The curve's y at x = t; t is clamped to 0..1 and the ends map to themselves.
    double transform(double t) const;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

namespace Curves {
inline constexpr CubicBezierCurve easeIn{0.42, 0.0, 1.0, 1.0};
inline constexpr CubicBezierCurve easeOut{0.0, 0.0, 0.58, 1.0};
inline constexpr CubicBezierCurve easeInOut{0.42, 0.0, 0.58, 1.0};
inline constexpr CubicBezierCurve fastOutSlowIn{0.4, 0.0, 0.2, 1.0};
inline constexpr CubicBezierCurve easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr CubicBezierCurve easeInCubic{0.55, 0.055, 0.675, 0.19};
inline constexpr CubicBezierCurve easeOutExpo{0.19, 1.0, 0.22, 1.0};
}  // namespace Curves

}  // namespace lw
