/*
 * Lays a string along a circle and paints the result. layoutArcText cuts the text into grapheme
 * clusters, measures them and turns their distance along the line into angles on the baseline
 * circle; drawArcText then only replays that list. Both need the same font, because the stored
 * advances centre the glyphs when they are drawn.
 */
#include "uikit/arc_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>
#include <numbers>

namespace lw {

namespace {

std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        if (to > from) {
            out.push_back(text.mid(from, to - from));
        }
        from = to;
    }
    return out;
}

}  // namespace

double arcBaselineRadius(const QFont& font, double radius, ArcDirection direction, ArcPlacement placement) {
    const QFontMetricsF metrics(font);
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();
    // Centred text straddles the circle: with ascent 12, descent 4 and radius 100, inner is 92, so
    // the baseline lies at 96 clockwise and at 104 counter-clockwise.
    const double inner = placement == ArcPlacement::outside ? radius : radius - (ascent + descent) / 2;
    // Clockwise glyphs stand on the circle with their tops outwards; counter-clockwise
    // ones hang from it with their tops inwards.
    return direction == ArcDirection::clockwise ? inner + descent : inner + ascent;
}

std::vector<ArcGlyph> layoutArcText(const QString& text, const QFont& font, const QPointF& centre, double radius,
                                    double midAngle, ArcDirection direction, ArcPlacement placement) {
    const QFontMetricsF metrics(font);
    const std::vector<QString> parts = graphemes(text);
    std::vector<double> advances;
    double total = 0;
    for (const QString& part : parts) {
        advances.push_back(metrics.horizontalAdvance(part));
        total += advances.back();
    }
    const double rho = arcBaselineRadius(font, radius, direction, placement);
    // Moves the zero from 12 o'clock to 3 o'clock, where cos and sin start: midAngle 0 becomes
    // -pi/2, the top of the circle, since y points down.
    const double mid = midAngle - std::numbers::pi / 2;
    const bool clockwise = direction == ArcDirection::clockwise;
    std::vector<ArcGlyph> glyphs;
    double x = -total / 2;
    for (size_t i = 0; i < parts.size(); ++i) {
        const double along = x + advances[i] / 2;
        // Arc length over radius gives the angle; counter-clockwise text subtracts it and so still
        // reads left to right along the bottom. A radius of zero or less skips the division and
        // leaves the glyphs at the middle angle.
        const double angle = rho > 0 ? (clockwise ? mid + along / rho : mid - along / rho) : mid;
        const QPointF at = centre + QPointF(rho * std::cos(angle), rho * std::sin(angle));
        const double rotation =
            (clockwise ? angle + std::numbers::pi / 2 : angle - std::numbers::pi / 2) * 180 / std::numbers::pi;
        glyphs.push_back({parts[i], at, angle, rotation, advances[i]});
        x += advances[i];
    }
    return glyphs;
}

void drawArcText(QPainter& painter, const std::vector<ArcGlyph>& glyphs, const QFont& font, const QColor& color) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    for (const ArcGlyph& glyph : glyphs) {
        painter.save();
        painter.translate(glyph.baseline);
        painter.rotate(glyph.rotation);
        painter.drawText(QPointF(-glyph.advance / 2, 0), glyph.text);
        painter.restore();
    }
    painter.restore();
}

}  // namespace lw
