/*
 * Places a point relative to a triangle: a sign test tells inside from outside, a projection finds
 * the foot on an edge, and the nearest-point search builds on both. Weighted corners turn three
 * weights into a point. The functions keep no state, so they can be called in any order.
 */
#include "uikit/geometry.h"

#include <cmath>

#include "services/util.h"

namespace lw {

namespace {
double distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
}  // namespace

double Line::length() const { return distance(start, end); }

bool isPointInTriangle(const QPointF& p, const Triangle& t) {
    const QPointF& a = t.first;
    const QPointF& b = t.second;
    const QPointF& c = t.third;
    const double d1 = (p.x() - b.x()) * (a.y() - b.y()) - (a.x() - b.x()) * (p.y() - b.y());
    const double d2 = (p.x() - c.x()) * (b.y() - c.y()) - (b.x() - c.x()) * (p.y() - c.y());
    const double d3 = (p.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (p.y() - a.y());
    // Listing the corners the other way round flips all three signs together, so either winding
    // works.
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNegative && hasPositive);
}

std::optional<QPointF> getPerpendicularIntersection(const QPointF& p, const Line& line) {
    const QPointF ab = line.end - line.start;
    const double lengthSquared = ab.x() * ab.x() + ab.y() * ab.y();
    const QPointF ap = p - line.start;
    // The foot's place along the segment, 0 at start and 1 at end: from (0,0) to (10,0) with p
    // (3,4), t = 30 / 100 = 0.3 and the foot is (3,0).
    const double t = (ap.x() * ab.x() + ap.y() * ab.y()) / lengthSquared;
    if (t < 0 || t > 1) {
        return std::nullopt;
    }
    return line.start + t * ab;
}

QPointF nearestPointInTriangle(const QPointF& p, const Triangle& t) {
    if (isPointInTriangle(p, t)) {
        return p;
    }
    // An edge without a foot offers its first corner. Each corner begins one edge, so a point
    // beyond a corner still finds it.
    const QPointF candidates[] = {
        getPerpendicularIntersection(p, Line{t.first, t.second}).value_or(t.first),
        getPerpendicularIntersection(p, Line{t.second, t.third}).value_or(t.second),
        getPerpendicularIntersection(p, Line{t.third, t.first}).value_or(t.third),
    };
    QPointF nearest = candidates[0];
    double best = distance(p, nearest);
    for (int i = 1; i < 3; ++i) {
        const double d = distance(p, candidates[i]);
        if (d < best) {
            best = d;
            nearest = candidates[i];
        }
    }
    return nearest;
}

// Measures to the endless line, not the segment: parallelogram area divided by base length leaves
// the height.
double distanceFromPointToLine(const QPointF& p, const Line& line) {
    const float ax = static_cast<float>(p.x() - line.start.x());
    const float ay = static_cast<float>(p.y() - line.start.y());
    const float bx = static_cast<float>(line.end.x() - line.start.x());
    const float by = static_cast<float>(line.end.y() - line.start.y());
    const float cross = ax * by - ay * bx;
    return std::fabs(cross) / std::hypot(bx, by);
}

QPointF pointInTriangle(const Triangle& t, double a, double b, double c) {
    return (t.first * a + t.second * b + t.third * c) / (a + b + c);
}

double DoubleExtension::roundWithLength(double x) { return roundedThroughText(x, 2); }

double DivideByZeroProtection::protectedDivideBy(double a, double b) { return a / (b == 0.0 ? 0.01 : b); }

}  // namespace lw
