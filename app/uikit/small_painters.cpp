/*
 * Draws a divided circle with one filled sector, a thin gradient ring and a bracket line. The
 * sector, ring and bracket are worked out from the size by path functions, and the paint methods
 * stroke or fill them between save and restore, so the caller's pen, brush and hints survive.
 * UnionLine only centres the bracket in a widget.
 */
#include "uikit/small_painters.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "uikit/colors.h"

namespace lw {

namespace {
QPointF onCircle(const QPointF& c, double r, double angle) {
    return c + QPointF(r * std::cos(angle), r * std::sin(angle));
}
}  // namespace

// With 4 sectors b is 90 degrees, and index 1 starts at 90 - 90 - 45 = -45, so it spans -45 to 45
// and points right. An index of m_count or more wraps round: 4 of 4 lands on sector 0.
QPainterPath DividedCirclePainter::sectorPath(const QSizeF& size) const {
    QPainterPath path;
    if (m_index < 0 || m_count <= 0) {
        return path;
    }
    const QPointF c(size.width() / 2, size.height() / 2);
    // One unit short of half the smaller side, so the outline's pen, reaching half a unit past r,
    // stays inside the size.
    const double r = std::min(size.width() / 2, size.height() / 2) - 1;
    const double b = 2 * std::numbers::pi / m_count;
    const double e = m_index * b - std::numbers::pi / 2 - b / 2;
    path.moveTo(c);
    path.lineTo(onCircle(c, r, e));
    // Qt's arcs run counter-clockwise in degrees; screen angles here grow clockwise.
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -e * 180 / std::numbers::pi, -b * 180 / std::numbers::pi);
    path.lineTo(c);
    path.closeSubpath();
    return path;
}

void DividedCirclePainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c(size.width() / 2, size.height() / 2);
    const double r = std::min(size.width() / 2, size.height() / 2) - 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_circle, 1));
    painter.drawEllipse(c, r, r);
    if (m_count > 0) {
        const double b = 2 * std::numbers::pi / m_count;
        // The same start angle as index 0 in sectorPath, so the spokes run along the filled
        // sector's edges; change both together.
        const double e0 = -std::numbers::pi / 2 - b / 2;
        painter.setPen(QPen(m_spoke, 1));
        for (int i = 0; i < m_count; ++i) {
            painter.drawLine(c, onCircle(c, r, i * b + e0));
        }
    }
    const QPainterPath sector = sectorPath(size);
    if (!sector.isEmpty()) {
        painter.fillPath(sector, m_highlight);
    }
    painter.restore();
}

bool DividedCirclePainter::shouldRepaint(const DividedCirclePainter& old) const {
    return old.m_count != m_count || old.m_index != m_index || old.m_spoke != m_spoke ||
           old.m_highlight != m_highlight || old.m_circle != m_circle;
}

// Radius 30 outside and 29 at an inset of 1 share their corner centres, which keeps the ring one
// unit thick round the bends.
QPainterPath BorderGradientPainter::ringPath(const QSizeF& size) {
    QPainterPath outer;
    outer.addRoundedRect(QRectF(QPointF(0, 0), size), 30, 30);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 29, 29);
    return outer.subtracted(inner);
}

void BorderGradientPainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g = m_gradient;
    painter.fillPath(ringPath(size), g);
    painter.restore();
}

// At 200 x 20 the line curves from (0,0) to (20,10), runs to (90,10), dips to (100,20) and mirrors
// back up to (200,0). The straight parts shrink to nothing at width 60.
QPainterPath AmbienceUnionPainter::path(const QSizeF& size) {
    const double w = size.width(), h = size.height();
    QPainterPath p(QPointF(0, 0));
    p.quadTo(QPointF(0, h / 2), QPointF(20, h / 2));
    p.lineTo(w / 2 - 10, h / 2);
    p.quadTo(QPointF(w / 2, h / 2), QPointF(w / 2, h));
    p.quadTo(QPointF(w / 2, h / 2), QPointF(w / 2 + 10, h / 2));
    p.lineTo(w - 20, h / 2);
    p.quadTo(QPointF(w, h / 2), QPointF(w, 0));
    return p;
}

void AmbienceUnionPainter::paint(QPainter& painter, const QSizeF& size) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(MainColors::light1), 1.2));
    painter.drawPath(path(size));
    painter.restore();
}

UnionLine::UnionLine(double width, QWidget* parent) : QWidget(parent), m_width(width) {}

QSize UnionLine::sizeHint() const { return QSize(static_cast<int>(std::ceil(m_width)), 20); }

void UnionLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The hint rounds a fractional width up, so a width of 150.5 in a 151 wide widget starts at
    // 0.25.
    const double left = (width() - m_width) / 2;
    const double top = (height() - 20) / 2.0;
    painter.translate(left, top);
    AmbienceUnionPainter().paint(painter, QSizeF(m_width, 20));
}

}  // namespace lw
