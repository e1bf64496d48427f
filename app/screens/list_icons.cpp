/*
 * Draws the list icons as vector shapes, either into a caller's painter or into a fresh
 * transparent image. Sizes are fractions of the box's shorter side and positions are offsets from
 * its centre, so one drawing serves every size and a non-square box does not distort it. The image
 * function only prepares a pixel buffer and hands over to the painting function.
 */
#include "screens/list_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace lw {

namespace {

// Also clears the brush, so shapes are outlines until a case sets a brush or fills a path itself.
void stroke(QPainter& p, const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void cross(QPainter& p, const QRectF& r) {
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// Spreads the rays evenly with both end angles included, so a full circle must stop one step
// short: 8 rays from 0 to 7/8 of a turn lie 45 degrees apart, whereas ending at a full turn would
// put the last on the first. Since y grows downwards, negative angles point up. The max keeps a
// single ray from dividing by zero.
void sunRays(QPainter& p, QPointF c, double inner, double outer, int count, double from, double to) {
    for (int i = 0; i < count; ++i) {
        const double a = from + (to - from) * i / std::max(1, count - 1);
        p.drawLine(QPointF(c.x() + inner * std::cos(a), c.y() + inner * std::sin(a)),
                   QPointF(c.x() + outer * std::cos(a), c.y() + outer * std::sin(a)));
    }
}

}  // namespace

void paintListIcon(QPainter& p, const QRectF& box, ListIcon icon, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QPointF c = box.center();
    // A twelfth of the size, but at least 1: a 24 unit icon gets a line of 2, a 10 unit icon gets
    // 1 instead of 0.83.
    const double w = std::max(1.0, s / 12.0);
    // A centred square whose side is the fraction f of the size; with s = 24, square(0.5) is 12
    // wide and reaches 6 to each side of the centre.
    const auto square = [&](double f) { return QRectF(c.x() - s * f / 2, c.y() - s * f / 2, s * f, s * f); };
    stroke(p, color, w);
    switch (icon) {
        case ListIcon::close: cross(p, square(0.55)); break;
        case ListIcon::plus: {
            const QRectF r = square(0.6);
            p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            break;
        }
        case ListIcon::arrowRight: {
            const QRectF r = square(0.6);
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            p.drawLine(QPointF(r.right(), c.y()), QPointF(c.x() + s * 0.05, r.top()));
            p.drawLine(QPointF(r.right(), c.y()), QPointF(c.x() + s * 0.05, r.bottom()));
            break;
        }
        case ListIcon::editCircle:
        case ListIcon::cancelCircle:
        case ListIcon::errorOutline: {
            p.drawEllipse(square(0.8));
            if (icon == ListIcon::cancelCircle) {
                cross(p, square(0.32));
            } else if (icon == ListIcon::errorOutline) {
                p.drawLine(QPointF(c.x(), c.y() - s * 0.2), QPointF(c.x(), c.y() + s * 0.04));
                // The round pen cap turns this point into a dot as wide as the line.
                p.drawPoint(QPointF(c.x(), c.y() + s * 0.18));
            } else {
                p.drawLine(QPointF(c.x() - s * 0.16, c.y() + s * 0.16), QPointF(c.x() + s * 0.14, c.y() - s * 0.14));
                p.drawLine(QPointF(c.x() - s * 0.18, c.y() + s * 0.18), QPointF(c.x() - s * 0.08, c.y() + s * 0.18));
            }
            break;
        }
        case ListIcon::edit: {
            const QRectF r = square(0.7);
            p.drawLine(r.bottomLeft() + QPointF(s * 0.05, -s * 0.05), r.topRight() + QPointF(-s * 0.1, s * 0.1));
            p.drawLine(r.bottomLeft(), QPointF(r.left() + s * 0.2, r.bottom()));
            break;
        }
        case ListIcon::saveAs: {
            const QRectF r = square(0.7);
            p.drawRoundedRect(r, s * 0.06, s * 0.06);
            p.drawRect(QRectF(r.left() + r.width() * 0.25, r.top(), r.width() * 0.5, r.height() * 0.3));
            p.drawLine(QPointF(r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.25),
                       QPointF(r.right() - r.width() * 0.25, r.bottom() - r.height() * 0.25));
            break;
        }
        case ListIcon::gear: {
            p.drawEllipse(square(0.28));
            p.drawEllipse(square(0.58));
            // The teeth start at 0.29, the radius of the 0.58 circle, so they grow out of its
            // edge.
            sunRays(p, c, s * 0.29, s * 0.42, 8, 0, 2 * std::numbers::pi * 7 / 8);
            break;
        }
        case ListIcon::opacity: {
            QPainterPath drop;
            const QRectF r = square(0.8);
            drop.moveTo(c.x(), r.top());
            drop.cubicTo(r.right(), c.y(), r.right(), r.bottom(), c.x(), r.bottom());
            drop.cubicTo(r.left(), r.bottom(), r.left(), c.y(), c.x(), r.top());
            p.drawPath(drop);
            QPainterPath half = drop;
            QPainterPath right;
            right.addRect(QRectF(c.x(), r.top(), r.width() / 2, r.height()));
            // Cutting the drop with a rectangle over its right side fills that half only; the left
            // half keeps just its outline.
            p.fillPath(half.intersected(right), color);
            break;
        }
        case ListIcon::eye: {
            QPainterPath eye;
            const QRectF r = square(0.84);
            eye.moveTo(r.left(), c.y());
            // A quadratic curve rises only halfway to its control point, so the lids peak 0.21 of
            // the size from the centre, leaving room for the pupil of radius 0.11.
            eye.quadTo(c.x(), r.top(), r.right(), c.y());
            eye.quadTo(c.x(), r.bottom(), r.left(), c.y());
            p.drawPath(eye);
            // Set only after the lids are drawn, or the whole eye would be filled.
            p.setBrush(color);
            p.drawEllipse(square(0.22));
            break;
        }
        case ListIcon::brokenImage: {
            const QRectF r = square(0.76);
            QPainterPath frame;
            // Two separate open pieces, with a gap in the left and right edges. The crack below
            // runs from the lower piece's left end to the upper piece's right end.
            frame.moveTo(r.left(), c.y() - s * 0.05);
            frame.lineTo(r.topLeft());
            frame.lineTo(r.topRight());
            frame.lineTo(r.right(), c.y() - s * 0.1);
            frame.moveTo(r.right(), c.y() + s * 0.1);
            frame.lineTo(r.bottomRight());
            frame.lineTo(r.bottomLeft());
            frame.lineTo(r.left(), c.y() + s * 0.12);
            p.drawPath(frame);
            QPainterPath crack;
            crack.moveTo(r.left(), c.y() + s * 0.12);
            crack.lineTo(c.x() - s * 0.12, c.y() - s * 0.02);
            crack.lineTo(c.x() + s * 0.04, c.y() + s * 0.1);
            crack.lineTo(r.right(), c.y() - s * 0.1);
            p.drawPath(crack);
            break;
        }
        case ListIcon::moon: {
            QPainterPath moon;
            moon.addEllipse(square(0.72));
            QPainterPath bite;
            // The bite is shifted right and up, so the crescent that remains is thickest at the
            // lower left.
            bite.addEllipse(square(0.62).translated(s * 0.2, -s * 0.14));
            p.fillPath(moon.subtracted(bite), color);
            break;
        }
        case ListIcon::twilight: {
            const QRectF r = square(0.8);
            const double horizon = c.y() + s * 0.14;
            QPainterPath half;
            half.moveTo(c.x() - s * 0.2, horizon);
            // Qt counts arc angles counter-clockwise, so a sweep of -180 from the left end passes
            // over the top to the right end. The path already stands at the arc's start, so no
            // joining line is added.
            half.arcTo(QRectF(c.x() - s * 0.2, horizon - s * 0.2, s * 0.4, s * 0.4), 180, -180);
            p.drawPath(half);
            p.drawLine(QPointF(r.left(), horizon), QPointF(r.right(), horizon));
            // Five rays over the upper half turn, 45 degrees apart. The first and last lie on the
            // horizon line, so three stand out above it.
            sunRays(p, QPointF(c.x(), horizon), s * 0.27, s * 0.38, 5, -std::numbers::pi, 0);
            break;
        }
        case ListIcon::sun: {
            p.setBrush(color);
            p.drawEllipse(square(0.34));
            sunRays(p, c, s * 0.26, s * 0.4, 8, 0, 2 * std::numbers::pi * 7 / 8);
            break;
        }
        case ListIcon::triangle: {
            QPainterPath t;
            const QRectF r = square(0.9);
            // Trimming 7% at top and bottom makes the height 0.86 of the width, close to an
            // equilateral triangle's 0.866.
            t.moveTo(c.x(), r.top() + r.height() * 0.07);
            t.lineTo(r.right(), r.bottom() - r.height() * 0.07);
            t.lineTo(r.left(), r.bottom() - r.height() * 0.07);
            t.closeSubpath();
            p.fillPath(t, color);
            break;
        }
    }
    p.restore();
}

QImage listIconImage(ListIcon icon, double logicalSize, const QColor& color, double pixelRatio) {
    // Rounded to whole pixels, so 24 at a ratio of 1.5 gives 36. At least one pixel, since an
    // image of size zero is null and cannot be painted on.
    const int px = std::max(1, static_cast<int>(std::lround(logicalSize * pixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show around the strokes.
    image.fill(Qt::transparent);
    // Must come before the painter is created: the painter then works in logical units, and the
    // box of logicalSize covers the whole pixel buffer.
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    paintListIcon(painter, QRectF(0, 0, logicalSize, logicalSize), icon, color);
    return image;
}

}  // namespace lw
