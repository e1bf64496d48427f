/*
 * Supplies the fixed angles, label direction and border shadows of the control wheel's sectors and
 * cuts the matching pie slice out of a box. Each geometry is a function-local static built on its
 * first call, so callers share one instance and may keep pointers to it, as the clipper does. The
 * clipper reads only the start and sweep angles; the middle angle serves the label and counts from
 * 12 o'clock, a quarter turn away from the zero of the start angle.
 */
#include "screens/wheel_geometry.h"

#include <cmath>
#include <numbers>

namespace lw {

namespace {

constexpr double pi = std::numbers::pi;
using S = BorderSideShadow;

SectorDirectionInfo wheelGeometryMake(double mid, double start, double sweep, WheelTextDirection direction,
                                      std::initializer_list<BorderSideShadow> sides) {
    return {mid, start, sweep, direction, std::make_shared<const std::vector<BorderSideShadow>>(sides)};
}

constexpr auto cw = WheelTextDirection::clockwise;
constexpr auto ccw = WheelTextDirection::counterClockwise;

}  // namespace

namespace WheelSectorDirection {

// The three thirds of the inner circle are turned π/300 (0.6°) counter-clockwise against
// the exact thirds, while their labels stay centred on the exact thirds.
#define LW_SECTOR(name, ...)                                                    \
    const SectorDirectionInfo& name() {                                         \
        static const SectorDirectionInfo info = wheelGeometryMake(__VA_ARGS__); \
        return info;                                                            \
    }

// For the ring and the quarters, start is mid minus π/2 minus half the sweep, give or take a full
// turn: here 0 - π/2 - π/8 = -5π/8, while outerWest gives -9π/8, written as 7π/8. A changed sweep
// needs a new start as well, or the label leaves the sector's middle.
LW_SECTOR(outerNorth, 0, -5 * pi / 8, pi / 4, cw, {S::rightLightShadow, S::topDarkShadow})
LW_SECTOR(innerNorthEast, pi / 4, -3 * pi / 8, pi / 4, cw, {S::leftDarkShadow, S::rightLightShadow})
LW_SECTOR(outerEast, pi / 2, -pi / 8, pi / 4, cw, {S::leftDarkShadow, S::topLightShadow})
LW_SECTOR(innerSouthEast, 3 * pi / 4, pi / 8, pi / 4, ccw, {S::topLightShadow})
LW_SECTOR(outerSouth, pi, 3 * pi / 8, pi / 4, ccw, {S::rightDarkShadow, S::topLightShadow})
LW_SECTOR(innerSouthWest, -3 * pi / 4, 5 * pi / 8, pi / 4, ccw, {S::rightDarkShadow, S::leftLightShadow})
LW_SECTOR(outerWest, -pi / 2, 7 * pi / 8, pi / 4, cw, {S::leftLightShadow, S::rightDarkShadow, S::topDarkShadow})
LW_SECTOR(innerNorthWest, -pi / 4, -7 * pi / 8, pi / 4, cw, {S::topDarkShadow})
LW_SECTOR(centerSoundNorth, 0, -3 * pi / 4, pi / 2, cw, {S::rightLightShadow, S::topDarkShadow})
LW_SECTOR(centerSoundEast, pi / 2, -pi / 4, pi / 2, cw, {S::leftDarkShadow, S::rightLightShadow, S::topLightShadow})
LW_SECTOR(centerSoundSouth, pi, pi / 4, pi / 2, ccw, {S::rightDarkShadow, S::topLightShadow})
LW_SECTOR(centerSoundWest, -pi / 2, 3 * pi / 4, pi / 2, cw, {S::leftLightShadow, S::rightDarkShadow, S::topDarkShadow})
LW_SECTOR(centerNorth, 2 * pi, -(5 * pi / 6 + pi / 300), 2 * pi / 3, cw, {S::rightLightShadow, S::leftDarkShadow})
LW_SECTOR(centerWest, -2 * pi / 3, pi / 2 - pi / 300, 2 * pi / 3, ccw, {S::rightDarkShadow, S::leftLightShadow})
LW_SECTOR(centerSouth, 2 * pi / 3, -(pi / 6 + pi / 300), 2 * pi / 3, ccw, {S::rightDarkShadow, S::topLightShadow})

#undef LW_SECTOR

}  // namespace WheelSectorDirection

QPainterPath WheelSectorClipper::getClip(const QSizeF& size) const {
    const QPointF c(size.width() / 2, size.height() / 2);
    const double r = size.width() / 2;
    QPainterPath path(c);
    path.lineTo(c + QPointF(r * std::cos(m_info->startAngle), r * std::sin(m_info->startAngle)));
    // Qt's arcTo wants degrees counted counter-clockwise, so both radian angles change sign:
    // outerNorth goes in as 112.5° with a sweep of -45°.
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -m_info->startAngle * 180 / pi,
               -m_info->sweepAngle * 180 / pi);
    path.closeSubpath();
    return path;
}

}  // namespace lw
