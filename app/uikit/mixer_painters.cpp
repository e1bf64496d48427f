/*
 * Draws a rounded triangle with dashed medians, and the glow around a round button. The glow's
 * radii and opacities come from glows() and reach the screen in one of two ways: paint() fills
 * radial gradients, while PlayButtonGlowRaster::render() looks up each pixel's colour by its
 * distance from the centre. The raster keeps its distance table, its last key and its frame
 * between calls, so an unchanged glow costs one comparison. Both ways must use the same fade stops
 * to give the same picture.
 */
#include "uikit/mixer_painters.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

#include "uikit/colors.h"

namespace lw {

namespace {
constexpr double kRoot3 = 1.7320508075688772;
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

// Each curve starts and ends 10 from its corner along the edges, with the corner itself as control
// point: (5, 5√3) has length √(25 + 75) = 10. This lies on the slanted edges only when the height
// is √3 / 2 of the width, as triangleSize() makes it.
QPainterPath TrianglePainter::outline(const QSizeF& size) {
    const double w = size.width(), h = size.height();
    QPainterPath path(QPointF(w / 2 - 5, 5 * kRoot3));
    path.quadTo(QPointF(w / 2, 0), QPointF(w / 2 + 5, 5 * kRoot3));
    path.lineTo(w - 5, h - 5 * kRoot3);
    path.quadTo(QPointF(w, h), QPointF(w - 10, h));
    path.lineTo(10, h);
    path.quadTo(QPointF(0, h), QPointF(5, h - 5 * kRoot3));
    path.closeSubpath();
    return path;
}

std::vector<QLineF> TrianglePainter::dashes(const QSizeF& size) {
    const double w = size.width(), h = size.height();
    std::vector<double> starts;
    // Dashes of 7 with gaps of 5, kept only if they end before h. For h = 86.6 the starts are 5,
    // 17 and so on to 77, whose dash ends at 84. One list serves all three lines because an
    // equilateral triangle's medians are equally long.
    for (double u = 5; u < h - 7; u += 12) {
        starts.push_back(u);
    }
    std::vector<QLineF> lines;
    for (double u : starts) {
        lines.emplace_back(w / 2, u, w / 2, u + 7);
    }
    for (double u : starts) {
        // A point u along a line rising at 30° from the corner: u = 10 lies 8.66 across and 5 up.
        // The next loop mirrors it.
        lines.emplace_back(kRoot3 * u / 2, h - u / 2, kRoot3 * (u + 7) / 2, h - (u + 7) / 2);
    }
    for (double u : starts) {
        lines.emplace_back(w - kRoot3 * u / 2, h - u / 2, w - kRoot3 * (u + 7) / 2, h - (u + 7) / 2);
    }
    return lines;
}

void TrianglePainter::paint(QPainter& painter, const QSizeF& size) const {
    const double w = size.width(), h = size.height();
    const QPainterPath path = outline(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor::fromRgba(MainColors::dark));
    // The gradient spans the whole triangle, not each dash, so a dash takes its colour from its
    // height in the picture.
    QLinearGradient dash(QPointF(w / 2, 0), QPointF(w / 2, h));
    dash.setColorAt(0.05, QColor::fromRgba(MainColors::middle1));
    dash.setColorAt(0.5, QColor::fromRgba(MainColors::middle2));
    dash.setColorAt(0.95, QColor::fromRgba(MainColors::middle1));
    painter.setPen(QPen(QBrush(dash), 1, Qt::SolidLine, Qt::FlatCap));
    for (const QLineF& line : dashes(size)) {
        painter.drawLine(line);
    }
    // Width 0: one device pixel, whatever the scale.
    painter.setPen(QPen(QColor::fromRgba(MainColors::ultraLight), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

RoundedTriangle::RoundedTriangle(double sideLength, QWidget* parent) : QWidget(parent), m_side(sideLength) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSizeF RoundedTriangle::triangleSize() const { return QSizeF(m_side, m_side * kRoot3 / 2); }

QSize RoundedTriangle::sizeHint() const { return triangleSize().toSize(); }

void RoundedTriangle::paintEvent(QPaintEvent*) {
    // Its picture only changes with its size: Qt keeps the backing store, nothing to cache.
    QPainter painter(this);
    const QSizeF t = triangleSize();
    painter.translate((width() - t.width()) / 2, (height() - t.height()) / 2);
    TrianglePainter().paint(painter, t);
}

std::vector<PlayButtonGlowPainter::Glow> PlayButtonGlowPainter::glows() const {
    if (!m_playing) {
        return {};
    }
    const double t = m_intensity, p = m_pulse;
    // The button's visible radius. With size 60 and inset 5 it is 25; at intensity 0 and pulse 0
    // the outer glow is then flat to 31 and gone at 43, the inner one flat to 29 and gone at 36.
    // Each outer radius is built on its inner one, so a growing pulse moves the rim by both
    // amounts.
    const double r0 = (m_buttonSize - 2 * m_inset) / 2;
    const double r1 = lerp(6, 12, t) + r0 + 3 * p;
    const double R1 = lerp(12, 26, t) + r1 + 7 * p;
    const double A1 = std::clamp(lerp(0.55, 0.8, t) + 0.2 * p, 0.0, 1.0);
    const double r2 = r0 + lerp(4, 10, t) + 2.5 * p;
    const double R2 = lerp(7, 16, t) + r2 + 5 * p;
    const double A2 = std::clamp(lerp(0.7, 0.95, t) + 0.2 * p, 0.0, 1.0);
    return {{r1, R1, A1}, {r2, R2, A2}};
}

void PlayButtonGlowPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c(size.width() / 2, size.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Glow& glow : glows()) {
        const double R = glow.outerRadius;
        // The flat share of the radius, with the fade stops spread over the rest. The clamp keeps
        // the stops within the 0 to 1 that QGradient accepts.
        const double f = std::clamp(R > 0 ? glow.innerRadius / R : 1.0, 0.0, 1.0);
        const double A = glow.opacity;
        QRadialGradient g(c, R);
        const QRgb rgb = m_color.rgba();
        g.setColorAt(0, withOpacity(rgb, A));
        g.setColorAt(f, withOpacity(rgb, A));
        // These positions and shares are repeated in glowOpacity(); change both together or the
        // raster will no longer match.
        g.setColorAt(f + 0.25 * (1 - f), withOpacity(rgb, 0.72 * A));
        g.setColorAt(f + 0.5 * (1 - f), withOpacity(rgb, 0.42 * A));
        g.setColorAt(f + 0.7 * (1 - f), withOpacity(rgb, 0.18 * A));
        g.setColorAt(f + 0.88 * (1 - f), withOpacity(rgb, 0.05 * A));
        g.setColorAt(1, withOpacity(rgb, 0));
        painter.setBrush(g);
        painter.drawEllipse(c, R, R);
    }
    painter.restore();
}

namespace {

// The opacity of one glow at t = distance / outer radius, as its gradient's stops give it.
double glowOpacity(const PlayButtonGlowPainter::Glow& glow, double t) {
    if (t >= 1) {
        return 0;
    }
    const double R = glow.outerRadius;
    const double f = std::clamp(R > 0 ? glow.innerRadius / R : 1.0, 0.0, 1.0);
    if (t <= f) {
        return glow.opacity;
    }
    // Linear between neighbouring stops, as the gradient is. With f = 0.6 the stops are 0.6, 0.7,
    // 0.8, 0.88, 0.952 and 1, so t = 0.75 lies halfway from 0.72 to 0.42 and gives 0.57 of the
    // glow's opacity.
    const double stops[] = {f, f + 0.25 * (1 - f), f + 0.5 * (1 - f), f + 0.7 * (1 - f), f + 0.88 * (1 - f), 1};
    const double shares[] = {1, 0.72, 0.42, 0.18, 0.05, 0};
    for (int i = 1; i < 6; ++i) {
        if (t <= stops[i]) {
            const double span = stops[i] - stops[i - 1];
            const double along = span > 0 ? (t - stops[i - 1]) / span : 1;
            return glow.opacity * lerp(shares[i - 1], shares[i], along);
        }
    }
    return 0;
}

// Steps per device pixel, shared by the entries of m_distance and the index into m_profile. A
// 16-bit entry reaches about 4095 device pixels at this scale.
constexpr double kDistanceSteps = 16;

}  // namespace

double PlayButtonGlowRaster::quantisedPulse(double pulse, double ratio) {
    // The outer glow's rim moves fastest with the pulse: 3 px of its flat inside and 7 px
    // of its fade (see glows()).
    constexpr double kFastestRadiusPerPulse = 10;
    // At ratio 1 this gives 160 steps, so a pulse of 0.503 becomes 80 / 160 = 0.5; at ratio 2 it
    // gives 320.
    const double steps = std::max(1.0, std::ceil(kFastestRadiusPerPulse * kDistanceSteps * std::max(ratio, 1.0)));
    return std::clamp(std::round(pulse * steps) / steps, 0.0, 1.0);
}

// Radii and opacities are compared exactly, so even a tiny change of pulse draws a new frame
// unless the caller rounds it with quantisedPulse() first.
bool PlayButtonGlowRaster::Key::operator==(const Key& other) const {
    if (glows.size() != other.glows.size() || color != other.color || canvas != other.canvas || ratio != other.ratio) {
        return false;
    }
    for (std::size_t i = 0; i < glows.size(); ++i) {
        if (glows[i].innerRadius != other.glows[i].innerRadius || glows[i].outerRadius != other.glows[i].outerRadius ||
            glows[i].opacity != other.glows[i].opacity) {
            return false;
        }
    }
    return true;
}

void PlayButtonGlowRaster::measure(const QSizeF& canvas, double ratio) {
    // Distances depend on neither pulse nor colour, so the costly hypot pass runs again only for a
    // new canvas or ratio.
    if (canvas == m_fieldCanvas && ratio == m_fieldRatio) {
        return;
    }
    m_fieldCanvas = canvas;
    m_fieldRatio = ratio;
    const QSize field((canvas * ratio).toSize());
    m_field = field;
    m_distance.assign(static_cast<std::size_t>(field.width()) * static_cast<std::size_t>(field.height()), 0);
    // The gradients are centred on the canvas and read at pixel centres.
    const double cx = canvas.width() * ratio / 2, cy = canvas.height() * ratio / 2;
    for (int y = 0; y < field.height(); ++y) {
        const double dy = y + 0.5 - cy;
        for (int x = 0; x < field.width(); ++x) {
            const double dx = x + 0.5 - cx;
            // A pixel 3 across and 4 down from the centre is 5 away and stores 80. The cap keeps
            // the number within a quint16.
            const double steps = std::min(65535.0, std::round(std::hypot(dx, dy) * kDistanceSteps));
            m_distance[static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width()) +
                       static_cast<std::size_t>(x)] = static_cast<quint16>(steps);
        }
    }
}

void PlayButtonGlowRaster::render(const PlayButtonGlowPainter& glow, const QSizeF& canvas, double ratio) {
    Key key{glow.glows(), glow.color().rgba(), canvas, ratio};
    if (m_rendered && key == m_key) {
        return;
    }
    m_rendered = true;
    m_key = std::move(key);
    ++m_renders;
    double reach = 0;
    for (const PlayButtonGlowPainter::Glow& g : m_key.glows) {
        reach = std::max(reach, g.outerRadius);
    }
    const QSize field((canvas * ratio).toSize());
    // A stopped glow has no radii, so reach stays 0 and the frame becomes null. The key is already
    // stored, so further calls in that state return early.
    if (reach <= 0 || field.isEmpty()) {
        m_frame = QImage();
        m_origin = {};
        return;
    }
    measure(canvas, ratio);
    // The opacity by distance, both glows in one: the inner one drawn over the outer one.
    const double reachPx = reach * ratio;
    // One entry more than is filled below: the final one stays transparent and serves every pixel
    // past the rim. A reach of 43 device pixels fills entries 0 to 688 and leaves 689 clear.
    const auto last = static_cast<std::size_t>(std::ceil(reachPx * kDistanceSteps)) + 1;
    m_profile.assign(last + 1, 0);
    const QRgb rgb = m_key.color;
    for (std::size_t k = 0; k < last; ++k) {
        // Back to logical pixels, the unit of the glow's radii: k = 80 at ratio 2 is 2.5.
        const double d = static_cast<double>(k) / kDistanceSteps / ratio;
        double opacity = 0;
        for (const PlayButtonGlowPainter::Glow& g : m_key.glows) {
            const double a = g.outerRadius > 0 ? glowOpacity(g, d / g.outerRadius) : 0;
            // Source-over for a single colour: 0.4 drawn over 0.5 gives 0.4 + 0.5 × 0.6 = 0.7.
            opacity = a + opacity * (1 - a);
        }
        const int alpha = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
        // Premultiplied to match the frame's format, since entries are copied into it unchanged.
        m_profile[k] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha));
    }
    // The square the outer circle fills, a pixel more for rounding.
    const double cx = canvas.width() * ratio / 2, cy = canvas.height() * ratio / 2;
    // Clipped to the canvas, with x1 and y1 exclusive. For a canvas of 100 at ratio 1 and a reach
    // of 43, x runs from 6 to 93.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - reachPx)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - reachPx)) - 1);
    const int x1 = std::min(field.width(), static_cast<int>(std::ceil(cx + reachPx)) + 1);
    const int y1 = std::min(field.height(), static_cast<int>(std::ceil(cy + reachPx)) + 1);
    // An image of the right size is reused without clearing, because the loop below writes every
    // pixel of it.
    if (m_frame.size() != QSize(x1 - x0, y1 - y0)) {
        m_frame = QImage(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    }
    m_frame.setDevicePixelRatio(ratio);
    const std::size_t beyond = m_profile.size() - 1;
    for (int y = y0; y < y1; ++y) {
        auto* out = reinterpret_cast<QRgb*>(m_frame.scanLine(y - y0));
        const quint16* distance =
            m_distance.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width());
        for (int x = x0; x < x1; ++x) {
            // Pixels in the square's corners lie past the rim, where the table has no entry of
            // their own; min() sends them to the transparent last one.
            out[x - x0] = m_profile[std::min<std::size_t>(distance[x], beyond)];
        }
    }
    m_origin = QPointF(x0 / ratio, y0 / ratio);
}

bool PlayButtonGlowPainter::shouldRepaint(const PlayButtonGlowPainter& old) const {
    // NaN counts as a change even against NaN, so it leads to a repaint.
    auto differs = [](double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; };
    return differs(old.m_pulse, m_pulse) || differs(old.m_intensity, m_intensity) ||
           differs(old.m_buttonSize, m_buttonSize) || differs(old.m_inset, m_inset) || old.m_playing != m_playing ||
           old.m_color != m_color;
}

}  // namespace lw
