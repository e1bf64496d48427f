#pragma once

// Triangle geometry of the three-way mixer. No checking: coincident corners give
// results that are not numbers, and weights summing to 0 divide by zero.

#include <QPointF>

#include <optional>

namespace lw {

struct Line {
    QPointF start;
    QPointF end;
    double length() const;
};

struct Triangle {
    QPointF first;
    QPointF second;
    QPointF third;
};

// Inside unless the three edge products have mixed signs; points on an edge are inside.
bool isPointInTriangle(const QPointF& p, const Triangle& triangle);
// The foot of the perpendicular from p, when it lies on the segment.
std::optional<QPointF> getPerpendicularIntersection(const QPointF& p, const Line& line);
QPointF nearestPointInTriangle(const QPointF& p, const Triangle& triangle);
double distanceFromPointToLine(const QPointF& p, const Line& line);
// (A·a + B·b + C·c) / (a + b + c)
QPointF pointInTriangle(const Triangle& triangle, double a, double b, double c);

namespace DoubleExtension {
// x written with two decimals and read back.
double roundWithLength(double x);
}  // namespace DoubleExtension

namespace DivideByZeroProtection {
// a / b, with b replaced by 0.01 when it is exactly 0.
double protectedDivideBy(double a, double b);
}  // namespace DivideByZeroProtection

}  // namespace lw
