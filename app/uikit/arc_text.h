#pragma once

// Text laid along a circle, glyph by glyph: centred on an angle, running clockwise (read
// over the top of the circle) or counter-clockwise (read along the bottom, upright), and
// placed outside the circle (the band from the radius outwards by one line height) or
// centred on it.

#include <QFont>
#include <QPointF>
#include <QString>

#include <vector>

class QPainter;

namespace lw {

enum class ArcDirection { clockwise, counterClockwise };
enum class ArcPlacement { outside, centred };

struct ArcGlyph {
    QString text;
    QPointF baseline;  // where the glyph's baseline meets its horizontal middle
    double angle;      // screen angle of that point, radians from 3 o'clock, clockwise
    double rotation;   // degrees the glyph is turned, clockwise
    double advance;
};

// `midAngle` in radians clockwise from 12 o'clock. Grapheme clusters stay whole.
std::vector<ArcGlyph> layoutArcText(const QString& text, const QFont& font, const QPointF& centre, double radius,
                                    double midAngle, ArcDirection direction, ArcPlacement placement);

// The radius of the glyphs' baseline for a line at `radius`.
double arcBaselineRadius(const QFont& font, double radius, ArcDirection direction, ArcPlacement placement);

void drawArcText(QPainter& painter, const std::vector<ArcGlyph>& glyphs, const QFont& font, const QColor& color);

}  // namespace lw
