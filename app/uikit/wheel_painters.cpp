/*
 * Draws wheel sectors in three looks, plain, pressed and bordered, as layers of filled wedges with
 * edge lines and glows on top. Each paint takes the centre from the canvas size and the wedge from
 * its own radius and angles, which are radians growing clockwise. Lines and glows pass through
 * strokeBlurred, which strokes directly when no blur is asked and otherwise hands the stroke's
 * outline to fillBlurredPathWithBrush. That function blurs the shape's coverage in an off-screen
 * mask and leaves the brush itself sharp. The painters hold no cached images, so shouldRepaint is
 * what spares the work.
 */
#include "uikit/wheel_painters.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "uikit/colors.h"
#include "uikit/gaussian_blur.h"

namespace lw {

namespace {

// Small angles in radians that shift edge lines and wedge borders. Their width on screen grows
// with the radius: two degrees at radius 100 are about 3.5 units.
constexpr double kDeg0_3 = 0.005235987755982988;
constexpr double kDeg1 = 0.017453292519943295;
constexpr double kDeg1_2 = 0.020943951023931952;
constexpr double kDeg2 = 0.03490658503988659;

// Each value is the blur radius × 0.57735 + 0.5, so radius 2 gives 1.6547. They are sigmas in
// logical units and are scaled to pixels only when the blur runs.
constexpr double kSigma2 = 1.6547;   // blur radius 2
constexpr double kSigma3 = 2.23205;  // blur radius 3
constexpr double kSigma4 = 2.8094;   // blur radius 4
constexpr double kSigma5 = 3.38675;  // blur radius 5

constexpr double toDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

QPointF centreOf(const QSizeF& size) { return QPointF(size.width() / 2, size.height() / 2); }

// A paint's colour modulates its shader by its alpha only, as a canvas paint does.
QRadialGradient radialShader(const QPointF& c, double radius, const std::vector<std::pair<double, QColor>>& stops,
                             double paintAlpha) {
    QRadialGradient g(c, radius);
    // Beyond the radius the colour of the last stop continues.
    g.setSpread(QGradient::PadSpread);
    for (const auto& [stop, colour] : stops) {
        QColor modulated = colour;
        // Alphas multiply: a stop of 0.8 under a paint alpha of 0.5 ends at 0.4.
        modulated.setAlphaF(static_cast<float>(colour.alphaF() * paintAlpha));
        // setColorAt ignores positions outside 0 to 1, so a stop at 1.2 is moved to 1 to keep its
        // colour. Of two stops at one position the later wins.
        g.setColorAt(std::clamp(stop, 0.0, 1.0), modulated);
    }
    return g;
}

// The soft arc line of a sunken or glowing face: transparent, then the colour just
// inside the rim, then transparent again.
QRadialGradient arcGlow(const QPointF& c, double radius, const QColor& colour) {
    // At radius 100 the glow starts at 90, peaks at 99 and is gone at 100. The colour's alpha
    // counts twice, once in the stop and once as paint alpha, so a colour at 0.5 peaks at 0.25.
    return radialShader(c, radius, {{0.9, QColor(0, 0, 0, 0)}, {0.99, colour}, {1.0, QColor(0, 0, 0, 0)}},
                        colour.alphaF());
}

void strokeBlurred(QPainter& painter, const QPainterPath& path, double width, const QBrush& brush, double sigma) {
    // No blur wanted: the line is stroked straight onto the painter, without an off-screen image.
    if (sigma <= 0) {
        painter.strokePath(path, QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        return;
    }
    // The blur works on filled shapes, so the stroke is turned into its outline first. Width, caps
    // and joins match the direct branch, and flat caps keep a line from growing past its ends.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    fillBlurredPathWithBrush(painter, stroker.createStroke(path), brush, sigma, transformScale(painter));
}

void strokeBlurred(QPainter& painter, const QPainterPath& path, double width, const QColor& colour, double sigma) {
    strokeBlurred(painter, path, width, QBrush(colour), sigma);
}

}  // namespace

// There is no default case, so a compiler can warn when an enumerator is added without a name. A
// value outside the enum gives a null string.
QString toString(BorderSideShadow side) {
    switch (side) {
        case BorderSideShadow::topLightShadow: return QStringLiteral("BorderSideShadow.topLightShadow");
        case BorderSideShadow::topDarkShadow: return QStringLiteral("BorderSideShadow.topDarkShadow");
        case BorderSideShadow::leftLightShadow: return QStringLiteral("BorderSideShadow.leftLightShadow");
        case BorderSideShadow::leftDarkShadow: return QStringLiteral("BorderSideShadow.leftDarkShadow");
        case BorderSideShadow::rightLightShadow: return QStringLiteral("BorderSideShadow.rightLightShadow");
        case BorderSideShadow::rightDarkShadow: return QStringLiteral("BorderSideShadow.rightDarkShadow");
    }
    return {};
}

// An unset list contains no side, just like an empty one.
bool contains(const BorderSideShadowList& list, BorderSideShadow side) {
    return list && std::find(list->begin(), list->end(), side) != list->end();
}

// NaN counts as different even from NaN, so an undefined angle or radius leads to a repaint, not
// to a kept picture.
bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// The determinant is the change in area, so its root is the mean scale: 2 by 2 gives 2, and so
// does 4 by 1. Rotation has no effect, mirroring is removed by abs, and a collapsed transform
// falls back to 1 so that the blur keeps a usable size.
double transformScale(const QPainter& painter) {
    const double scale = std::sqrt(std::abs(painter.transform().determinant()));
    return scale > 0 ? scale : 1.0;
}

QPainterPath wheel_paths::sector(const QPointF& c, double r, double a, double s) {
    // The path begins at the centre, so arcTo adds the start edge by itself. It is left open: a
    // fill closes it, but a stroke follows the start edge and the arc and not the end edge.
    QPainterPath path(c);
    // Qt's arcs run counter-clockwise in degrees; wheel angles grow clockwise on screen.
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -toDegrees(a), -toDegrees(s));
    return path;
}

QPainterPath wheel_paths::radialLine(const QPointF& c, double r, double a) {
    QPainterPath path(c);
    // The y axis points down, so a growing angle turns clockwise as in sector(): π/2 points to the
    // bottom.
    path.lineTo(c + QPointF(r * std::cos(a), r * std::sin(a)));
    return path;
}

void fillBlurredPathWithBrush(QPainter& painter, const QPainterPath& path, const QBrush& brush, double sigma,
                              double pixelRatio) {
    // A single colour needs no brush layer and takes the simpler route.
    if (brush.style() == Qt::SolidPattern) {
        fillBlurredPath(painter, path, brush.color(), sigma, pixelRatio);
        return;
    }
    if (sigma <= 0) {
        painter.fillPath(path, brush);
        return;
    }
    const QTransform toDevice = painter.transform();
    // Three sigmas hold nearly all of a Gaussian, and one more pixel covers rounding: sigma 2.8094
    // at ratio 1 gives 9 + 1 = 10. A smaller margin would cut the soft edge off visibly.
    const int margin = static_cast<int>(std::ceil(sigma * pixelRatio * 3)) + 1;
    QRect area = toDevice.map(path).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // Only the visible part is worth blurring. The clip is widened by the margin because a shape
    // just outside it still spreads into it.
    if (painter.hasClipping()) {
        const QRect clip = toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect();
        area = area.intersected(clip.adjusted(-margin, -margin, margin, margin));
    }
    if (area.isEmpty()) {
        return;
    }
    // Qt applies the left matrix first: the path goes through the painter's transform and is then
    // shifted so that the area's corner lands on pixel (0, 0).
    const QTransform local = toDevice * QTransform::fromTranslate(-area.left(), -area.top());
    QImage mask(area.size(), QImage::Format_Alpha8);
    // New images hold undefined pixels, so the mask and the layer are both cleared before use.
    mask.fill(0);
    {
        // The inner scope ends this painter before the mask's pixels are blurred.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(local);
        p.fillPath(path, Qt::black);
    }
    gaussianBlurAlpha(mask, sigma * pixelRatio);
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setTransform(local);
        // The brush is laid over the whole layer in the path's own coordinates, which keeps a
        // gradient where the caller placed it. The inverse transform finds the rectangle that
        // covers the image, also when the painter is rotated.
        p.fillRect(local.inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(area.size()))), brush);
        p.resetTransform();
        // Keeps the brush only as far as the mask covers it: a mask value of one half halves the
        // layer's alpha. The transform is reset first because the mask already matches the layer
        // pixel for pixel.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    painter.save();
    // The layer already contains the transform, so drawing it under the same transform would apply
    // it twice. The clip still holds, and restore() brings the transform back.
    painter.resetTransform();
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

// --- WheelSectorPainter ---------------------------------------------------------------

WheelSectorPainter::WheelSectorPainter(double radius, double startAngle, double sweepAngle, QColor fillColor,
                                       GradientStops edgeGradient)
    : m_radius(radius),
      m_startAngle(startAngle),
      m_sweepAngle(sweepAngle),
      m_fillColor(fillColor),
      m_edgeGradient(std::move(edgeGradient)) {}

void WheelSectorPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c = centreOf(size);
    const double R = m_radius, a = m_startAngle, s = m_sweepAngle;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill goes first and the edge line over it. The line is moved 0.3 degrees into the
    // sector, which at radius 200 is about 1.05 units at the rim, just over half its width of 2.
    painter.fillPath(wheel_paths::sector(c, R, a, s), m_fillColor);
    // The start edge: a line whose colour runs from the centre to the rim.
    strokeBlurred(painter, wheel_paths::radialLine(c, R, a + kDeg0_3), 2,
                  QBrush(radialShader(c, R, m_edgeGradient.stops, 1.0)), 0);
    painter.restore();
}

// Compares all that the painter was built with. The canvas size is no part of it, as it only
// arrives with paint().
bool WheelSectorPainter::shouldRepaint(const WheelSectorPainter& old) const {
    return differs(old.m_radius, m_radius) || differs(old.m_startAngle, m_startAngle) ||
           differs(old.m_sweepAngle, m_sweepAngle) || old.m_fillColor != m_fillColor ||
           !(old.m_edgeGradient == m_edgeGradient);
}

// --- WheelPressedSectorPainter --------------------------------------------------------

WheelPressedSectorPainter::WheelPressedSectorPainter(QColor rimColor, BorderSideShadowList borderShadows,
                                                     QColor darkShadowColor, QColor lightShadowColor, QColor fillColor,
                                                     double radius, double startAngle, double sweepAngle)
    : m_rimColor(rimColor),
      m_borderShadows(std::move(borderShadows)),
      m_darkShadowColor(darkShadowColor),
      m_lightShadowColor(lightShadowColor),
      m_fillColor(fillColor),
      m_radius(radius),
      m_startAngle(startAngle),
      m_sweepAngle(sweepAngle) {}

void WheelPressedSectorPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c = centreOf(size);
    const double R = m_radius, a = m_startAngle, s = m_sweepAngle;
    const QColor& L = m_lightShadowColor;
    const QColor& D = m_darkShadowColor;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim wedge is larger than the face drawn over it, so it stays visible as a band from R −
    // 4 to R and as a strip of two degrees past the end edge.
    painter.fillPath(wheel_paths::sector(c, R, a, s + kDeg2), m_rimColor);
    painter.fillPath(wheel_paths::sector(c, R - 4, a, s), m_fillColor);
    // With R = 100 the stroke runs at 92 while the glow's gradient ends at 96 and is clear below
    // 86.4. The part of the stroke along the start edge is therefore invisible except near the
    // rim.
    if (contains(m_borderShadows, BorderSideShadow::topLightShadow)) {
        strokeBlurred(painter, wheel_paths::sector(c, R - 8, a, s), 3, QBrush(arcGlow(c, R - 4, L)), kSigma5);
    }
    // Same path as the light glow, so with both sides set the dark one lies on top.
    if (contains(m_borderShadows, BorderSideShadow::topDarkShadow)) {
        strokeBlurred(painter, wheel_paths::sector(c, R - 8, a, s), 3, QBrush(arcGlow(c, R - 4, D)), kSigma5);
    }
    // The dark lines sit one degree inside the face at either edge.
    if (contains(m_borderShadows, BorderSideShadow::leftDarkShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 4, a + kDeg1), 2, D, kSigma4);
    }
    if (contains(m_borderShadows, BorderSideShadow::rightDarkShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 4, a + s - kDeg1), 2, D, kSigma4);
    }
    // Drawn after the dark line at the same angle but half as wide, so with both set it forms a
    // light core on a dark line.
    if (contains(m_borderShadows, BorderSideShadow::leftLightShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 4, a + kDeg1), 1, L, kSigma4);
    }
    // One degree past the end edge, which is the middle of the two-degree rim strip and not on the
    // face.
    if (contains(m_borderShadows, BorderSideShadow::rightLightShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 4, a + s + kDeg1), 1, withOpacity(L.rgba(), 0.8),
                      kSigma5);
    }
    painter.restore();
}

// All eight values take part, shadow colours included, since each of them can change the pressed
// picture.
bool WheelPressedSectorPainter::shouldRepaint(const WheelPressedSectorPainter& old) const {
    return differs(old.m_radius, m_radius) || differs(old.m_startAngle, m_startAngle) ||
           differs(old.m_sweepAngle, m_sweepAngle) || old.m_rimColor != m_rimColor || old.m_fillColor != m_fillColor ||
           old.m_lightShadowColor != m_lightShadowColor || old.m_darkShadowColor != m_darkShadowColor ||
           old.m_borderShadows != m_borderShadows;
}

// --- WheelBoarderSectorPainter --------------------------------------------------------

WheelBoarderSectorPainter::WheelBoarderSectorPainter(QColor fillColor, QColor glowColor,
                                                     BorderSideShadowList borderShadows, QColor rimColor, double radius,
                                                     double startAngle, double sweepAngle, QColor lightShadowColor,
                                                     QColor darkShadowColor)
    : m_fillColor(fillColor),
      m_glowColor(glowColor),
      m_borderShadows(std::move(borderShadows)),
      m_rimColor(rimColor),
      m_radius(radius),
      m_startAngle(startAngle),
      m_sweepAngle(sweepAngle),
      m_lightShadowColor(lightShadowColor),
      m_darkShadowColor(darkShadowColor) {}

void WheelBoarderSectorPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QPointF c = centreOf(size);
    const double R = m_radius, a = m_startAngle, s = m_sweepAngle;
    // Read at every paint, not stored. The old palette leaves out both arc glows and the right
    // light line and lets the face reach one degree further.
    const bool legacy = MainColors::useOldColorPalette;
    // These three colours are fixed and do not follow the shadow colours given to the painter. The
    // alpha is scaled because integer QColor channels run from 0 to 255.
    const QColor faceOutline(22, 22, 24, qRound(0.7 * 255));
    const QColor darkLine(18, 18, 20, qRound(0.9 * 255));
    const QColor lightLine(60, 60, 64, qRound(0.9 * 255));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(wheel_paths::sector(c, R, a, s + kDeg2), m_rimColor);
    // What the face leaves of this is the 4-unit glowing band between R − 8 and R − 4.
    painter.fillPath(wheel_paths::sector(c, R - 4, a + kDeg1_2, s - kDeg1_2), m_glowColor);
    // The face starts one degree late, leaving a strip of rim at the start edge. Shortening the
    // sweep by the same degree keeps its end at a + s; with the full sweep it ends at a + s + 1°.
    const QPainterPath face = wheel_paths::sector(c, R - 8, a + kDeg1, legacy ? s : s - kDeg1);
    // Stroked before the face is filled, so the fill hides the inner half of the blur and only a
    // soft line outside the face remains.
    strokeBlurred(painter, face, 1, faceOutline, kSigma3);
    painter.fillPath(face, m_fillColor);
    // The same glow as on the pressed sector, but with sigma 0, so the gradient alone softens it.
    if (!legacy && contains(m_borderShadows, BorderSideShadow::topLightShadow)) {
        strokeBlurred(painter, wheel_paths::sector(c, R - 8, a, s), 3, QBrush(arcGlow(c, R - 4, m_lightShadowColor)),
                      0);
    }
    if (!legacy && contains(m_borderShadows, BorderSideShadow::topDarkShadow)) {
        strokeBlurred(painter, wheel_paths::sector(c, R - 8, a, s), 3, QBrush(arcGlow(c, R - 4, m_darkShadowColor)), 0);
    }
    if (contains(m_borderShadows, BorderSideShadow::leftDarkShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 8, a + kDeg1), 2, darkLine, kSigma2);
    }
    // Runs exactly along the end edge, unlike the start line, which is shifted together with the
    // face.
    if (contains(m_borderShadows, BorderSideShadow::rightDarkShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 8, a + s), 2, darkLine, kSigma2);
    }
    // Over the dark line at the same angle and equally wide, but blurred more.
    if (contains(m_borderShadows, BorderSideShadow::leftLightShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 8, a + kDeg1), 2, lightLine, kSigma4);
    }
    // Reaches R − 4, past the face at R − 8, and lies on the rim strip beyond the end edge.
    if (!legacy && contains(m_borderShadows, BorderSideShadow::rightLightShadow)) {
        strokeBlurred(painter, wheel_paths::radialLine(c, R - 4, a + s + kDeg1), 1,
                      withOpacity(m_lightShadowColor.rgba(), 0.8), 0);
    }
    painter.restore();
}

// The palette flag and the canvas size are read only by paint() and are not compared here, so a
// change of either has to trigger the repaint by another way.
bool WheelBoarderSectorPainter::shouldRepaint(const WheelBoarderSectorPainter& old) const {
    // The two shadow colours take no part: a look that differs only in them keeps its face.
    return differs(old.m_radius, m_radius) || differs(old.m_startAngle, m_startAngle) ||
           differs(old.m_sweepAngle, m_sweepAngle) || old.m_glowColor != m_glowColor || old.m_rimColor != m_rimColor ||
           old.m_fillColor != m_fillColor || old.m_borderShadows != m_borderShadows;
}

}  // namespace lw
