#pragma once

// The painters of a control wheel's sectors. A sector is a pie slice around the canvas
// centre; angles are radians from 3 o'clock, growing clockwise on screen. Each painter is
// a plain object painting on a QPainter, so the same look lands in a widget or in an image.

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

namespace lw {

// A side of a sector and the kind of soft line it receives: the arc side (top), the radial
// side at the start angle (left) and the one at the end angle (right).
enum class BorderSideShadow {
    topLightShadow,
    topDarkShadow,
    leftLightShadow,
    leftDarkShadow,
    rightLightShadow,
    rightDarkShadow,
};

// "BorderSideShadow." followed by the value's name.
QString toString(BorderSideShadow side);

// A list of sides, shared: painters compare lists by identity, so a list built once per
// geometry keeps sectors from repainting.
using BorderSideShadowList = std::shared_ptr<const std::vector<BorderSideShadow>>;

bool contains(const BorderSideShadowList& list, BorderSideShadow side);

// The colours and stops of a gradient; the sector painters use them radially.
struct GradientStops {
    std::vector<std::pair<double, QColor>> stops;
    bool operator==(const GradientStops&) const = default;
};

namespace wheel_paths {
// Move to c, arc of radius r from a over s, joined to c by a straight line.
QPainterPath sector(const QPointF& c, double r, double a, double s);
// The straight line from c to the point of the circle of radius r at angle a.
QPainterPath radialLine(const QPointF& c, double r, double a);
}  // namespace wheel_paths

// True when a and b differ; a NaN on either side always counts as a difference.
bool differs(double a, double b);

class WheelSectorPainter {
public:
    WheelSectorPainter(double radius, double startAngle, double sweepAngle, QColor fillColor,
                       GradientStops edgeGradient);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const WheelSectorPainter& old) const;

private:
    double m_radius, m_startAngle, m_sweepAngle;
    QColor m_fillColor;
    GradientStops m_edgeGradient;
};

class WheelPressedSectorPainter {
public:
    WheelPressedSectorPainter(QColor rimColor, BorderSideShadowList borderShadows, QColor darkShadowColor,
                              QColor lightShadowColor, QColor fillColor, double radius, double startAngle,
                              double sweepAngle);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const WheelPressedSectorPainter& old) const;

private:
    QColor m_rimColor;
    BorderSideShadowList m_borderShadows;
    QColor m_darkShadowColor, m_lightShadowColor, m_fillColor;
    double m_radius, m_startAngle, m_sweepAngle;
};

// The glowing look of a playing, starting or marked slot. (The name keeps its historic
// spelling: the slots' code and their tests know it by it.)
class WheelBoarderSectorPainter {
public:
    WheelBoarderSectorPainter(QColor fillColor, QColor glowColor, BorderSideShadowList borderShadows, QColor rimColor,
                              double radius, double startAngle, double sweepAngle,
                              QColor lightShadowColor = Qt::transparent, QColor darkShadowColor = Qt::transparent);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const WheelBoarderSectorPainter& old) const;

private:
    QColor m_fillColor, m_glowColor;
    BorderSideShadowList m_borderShadows;
    QColor m_rimColor;
    double m_radius, m_startAngle, m_sweepAngle;
    QColor m_lightShadowColor, m_darkShadowColor;
};

// Fills `path` with `brush` under a normal blur of `sigma` logical units: the coverage is
// blurred, the brush is evaluated unblurred (a mask blur). The painter's transform must be
// a scale by `pixelRatio` plus a translation.
void fillBlurredPathWithBrush(QPainter& painter, const QPainterPath& path, const QBrush& brush, double sigma,
                              double pixelRatio);

// How many device pixels one logical unit spans under the painter's transform.
double transformScale(const QPainter& painter);

}  // namespace lw
