/*
 * Paints the middle of the wheel, the shadowed disc under its rings and the tint of an edited
 * sector, keeping the costly part of each for later paints. The centre picture sits in a
 * process-wide map and in each painter that has drawn it, the disc goes through the decoration
 * cache, and the tint's path and brush live in a SectorTintCache owned by someone else. A paint
 * first looks up or refreshes the stored result and then only draws it. The shared maps have no
 * lock, so painting has to stay on one thread.
 */
#include "uikit/wheel_center.h"

#include <QPainter>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>

#include "uikit/box_decoration.h"
#include "uikit/colors.h"
#include "uikit/gaussian_blur.h"

namespace lw {

namespace {

// Logical units, not pixels: at a pixel ratio of 2 the image is 150 pixels wide.
constexpr double kPictureSide = 75;

std::map<double, QImage>& centreImages() {
    static std::map<double, QImage> images;
    return images;
}

std::uint64_t s_centreBuilds = 0;

// The side is a full diameter while addEllipse takes radii, hence the halves: 43 becomes 21.5.
QPainterPath ovalAt(const QPointF& centre, double side) {
    QPainterPath path;
    path.addEllipse(centre, side / 2, side / 2);
    return path;
}

// A full turn of arc joined to its centre: a disc.
QPainterPath discAt(const QPointF& centre, double side) {
    QPainterPath path(centre);
    path.arcTo(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), 0, -360);
    path.closeSubpath();
    return path;
}

// One blurred shape of the ring. The inset flag only flips the offset: {-1, -1} with inset set is
// drawn at (1, 1).
struct ShadowShape {
    double opacity;
    bool dark;  // colour A, else B
    QPointF offset;
    bool inset;  // drawn at the negated offset
    double blurRadius;
};

// Drawn in table order, so later shapes lie over earlier ones.
constexpr ShadowShape kOuterShapes[] = {
    {0.9, true, {2, 2}, false, 5},  {0.9, false, {-2, -2}, false, 4}, {0.2, true, {2, -2}, false, 4},
    {0.2, true, {-2, 2}, false, 4}, {0.5, true, {-1, -1}, true, 2},   {0.3, false, {1, 1}, true, 2},
};
// The same shapes as the outer table with each inset flag reversed, so light and dark change sides
// and the middle looks sunken where the outside looks raised.
constexpr ShadowShape kInnerShapes[] = {
    {0.9, true, {2, 2}, true, 5},  {0.9, false, {-2, -2}, true, 4}, {0.2, true, {2, -2}, true, 4},
    {0.2, true, {-2, 2}, true, 4}, {0.5, true, {-1, -1}, false, 2}, {0.3, false, {1, 1}, false, 2},
};

}  // namespace

// --- WheelCenterPainter ---------------------------------------------------------------

QImage WheelCenterPainter::buildImage(double ringRadius, double pixelRatio) {
    // Rounded up so that a fractional ratio does not cut the picture: 1.25 × 75 = 93.75 gives 94
    // pixels.
    const int side = static_cast<int>(std::ceil(pixelRatio * kPictureSide));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the shapes below blend with what is there.
    image.fill(Qt::transparent);
    const bool legacy = MainColors::useOldColorPalette;
    const QRgb A = legacy ? 0xFF111012 : 0xFF090909;
    const QRgb B = legacy ? 0xFF43424A : 0xFF2D2D2D;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling comes before the shift, so the shift is in logical units. Afterwards (0, 0) is the
    // middle of the picture and a shape's offset alone places it.
    p.scale(pixelRatio, pixelRatio);
    p.translate(kPictureSide / 2, kPictureSide / 2);
    auto draw = [&](const ShadowShape& shape, const QPainterPath& path) {
        fillBlurredPath(p, path, withOpacity(shape.dark ? A : B, shape.opacity), blurSigma(shape.blurRadius),
                        pixelRatio);
    };
    for (const ShadowShape& shape : kOuterShapes) {
        draw(shape, ovalAt(shape.inset ? -shape.offset : shape.offset, 43));
    }
    // The inner discs go over the outer ovals. For a ring radius of 19 their diameter is 20.9.
    for (const ShadowShape& shape : kInnerShapes) {
        draw(shape, discAt(shape.inset ? -shape.offset : shape.offset, 1.1 * ringRadius));
    }
    // The ring comes last, over all the shadows, and without a brush so that its inside stays
    // visible. The pen is centred on the radius: for 19 it covers 17.1 to 20.9.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgba(MainColors::middle1), 3.8));
    p.drawEllipse(QPointF(0, 0), ringRadius, ringRadius);
    return image;
}

std::uint64_t WheelCenterPainter::buildCount() { return s_centreBuilds; }

bool WheelCenterPainter::isCached(double ringRadius) { return centreImages().count(ringRadius) > 0; }

// Looks in the painter's own copy first, then in the shared map, and builds only when both are
// empty. The first painter to get that far fixes the ring radius and pixel ratio of the picture
// the others reuse.
void WheelCenterPainter::paint(QPainter& painter, const QSizeF& size) {
    if (m_image.isNull()) {
        auto& images = centreImages();
        // Every centre on screen asks for radius 19; the picture does not depend on it
        // beyond the ring, so it is keyed by it and drawn once.
        const auto found = images.find(19.0);
        if (found != images.end()) {
            m_image = found->second;
        } else {
            m_image = buildImage(m_ringRadius, DecorationRasterCache::pixelRatio());
            // Counted here and not in buildImage, so direct calls of buildImage leave the count
            // alone.
            ++s_centreBuilds;
            // QImage shares its pixels between copies, so the map and the painters hold one
            // picture.
            images.emplace(19.0, m_image);
        }
    }
    // A canvas smaller than the picture gets a negative origin: at width 50 it starts at 25 − 37.5
    // = −12.5 and overhangs equally on both sides.
    const QRectF target(size.width() / 2 - kPictureSide / 2, size.height() / 2 - kPictureSide / 2, kPictureSide,
                        kPictureSide);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, m_image);
    painter.restore();
}

WheelCenter::WheelCenter(double radius, QWidget* parent) : QWidget(parent), m_radius(radius), m_painter(19) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void WheelCenter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}

// --- WheelShadow ----------------------------------------------------------------------

namespace {

// One decoration per set of colours: the decoration cache keys by object, so a palette
// change gets its own images and the old ones stay valid for the old colours.
using WheelShadowKey = std::tuple<QRgb, QRgb, QRgb>;

// The decorations are held by pointer so that their addresses, which the decoration cache uses as
// keys, stay the same while the map grows.
std::map<WheelShadowKey, std::unique_ptr<BoxDecoration>>& wheelShadowDecorations() {
    static std::map<WheelShadowKey, std::unique_ptr<BoxDecoration>> decorations;
    return decorations;
}

// Finds or creates the decoration for the current palette. The map keeps ownership, and callers
// must not delete the result.
const BoxDecoration* wheelShadowDecoration() {
    using Key = WheelShadowKey;
    auto& decorations = wheelShadowDecorations();
    const Key key{MainColors::middle1, MainColors::middle2, MainColors::dark};
    auto& slot = decorations[key];
    if (!slot) {
        slot = std::make_unique<BoxDecoration>();
        slot->shape = BoxShape::circle;
        slot->color = QColor::fromRgba(MainColors::middle1);
        // The two shadows are shifted in opposite directions, middle2 to the top left and dark to
        // the bottom right.
        slot->boxShadow = std::vector<BoxShadow>{
            {QColor::fromRgba(MainColors::middle2), QPointF(-3, -3), 2, 0, false},
            {QColor::fromRgba(MainColors::dark), QPointF(3, 3), 2, 0, false},
        };
    }
    return slot.get();
}

}  // namespace

// Covers every palette used so far. The decorations themselves remain, so the next paint resolves
// the same object again.
void forgetWheelShadowImages() {
    for (const auto& [key, decoration] : wheelShadowDecorations()) {
        DecorationRasterCache::forget(decoration.get());
    }
}

void paintWheelShadow(QPainter& painter, const QRectF& box) {
    if (box.width() <= 0 || box.height() <= 0) {
        return;
    }
    const DecorationRasterCache::Entry& entry = DecorationRasterCache::resolve(wheelShadowDecoration(), box.size());
    // The image reaches past the box by the margin on each side to hold the shadow: a box 100 wide
    // with a margin of 8 is drawn 116 wide.
    const double m = entry.margin;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(box.adjusted(-m, -m, m, m), entry.image);
    painter.restore();
}

WheelShadow::WheelShadow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void WheelShadow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintWheelShadow(painter, QRectF(rect()));
}

// --- Sector tint ----------------------------------------------------------------------

QLinearGradient SectorTintPainter::mirroredGradient(const QLinearGradient& gradient, const QRectF& square) {
    // The middle part takes 0.5644 of the span and each mirrored side d = 0.2178, so the middle
    // runs from 0.2178 to 0.7822.
    constexpr double kMiddle = 0.5644444444444444;
    constexpr double d = (1 - kMiddle) / 2;
    const QGradientStops in = gradient.stops();
    std::vector<QColor> colours;
    std::vector<double> stops;
    for (const QGradientStop& stop : in) {
        colours.push_back(withOpacity(stop.second.rgba(), 0.85));
        stops.push_back(stop.first);
    }
    const int k = static_cast<int>(colours.size());
    // The alignments of the input (−1..1 across the box) carry over to the new square.
    auto at = [&square](const QPointF& alignment) {
        // Alignment (0, 0) is the centre of the square and (−1, −1) its top left corner.
        return QPointF(square.center().x() + alignment.x() * square.width() / 2,
                       square.center().y() + alignment.y() * square.height() / 2);
    };
    QLinearGradient out(at(gradient.start()), at(gradient.finalStop()));
    if (k == 0) {
        return out;
    }
    const int m = k - 1;
    // A single colour has nothing to mirror and fills the whole span.
    if (m == 0) {
        out.setColorAt(0, colours[0]);
        return out;
    }
    // setStops needs ascending positions, which the order of the three loops provides. Stops A at
    // 0 and B at 1 become B at 0, A at 0.2178, B at 0.7822 and A at 1. The outer loops leave out
    // the colour that the middle part already places at the seam.
    QGradientStops mirrored;
    for (int i = m; i >= 1; --i) {
        mirrored.push_back({(1 - stops[i]) * d, colours[i]});
    }
    for (int i = 0; i <= m; ++i) {
        mirrored.push_back({stops[i] * kMiddle + d, colours[i]});
    }
    for (int i = m - 1; i >= 0; --i) {
        mirrored.push_back({1 - stops[i] * d, colours[i]});
    }
    out.setStops(mirrored);
    return out;
}

// The optionals are empty before the first call, so that one always builds. A new input of the
// tint must join both this comparison and the assignments below, or a stale shape would be kept.
bool SectorTintCache::update(const SectorTintPainter& painter, const QSizeF& size) {
    if (m_size && *m_size == size && m_startAngle && *m_startAngle == painter.startAngle() && m_sweepAngle &&
        *m_sweepAngle == painter.sweepAngle() && m_isCenter && *m_isCenter == painter.isCenter() && m_gradient &&
        *m_gradient == painter.gradient()) {
        return false;
    }
    m_size = size;
    m_startAngle = painter.startAngle();
    m_sweepAngle = painter.sweepAngle();
    m_isCenter = painter.isCenter();
    m_gradient = painter.gradient();
    const QPointF c(size.width() / 2, size.height() / 2);
    const double w = size.width();
    // The radius follows the width alone; the height only moves the centre.
    const double r = w / 2;
    QPainterPath path(c);
    // Qt measures arcs counter-clockwise, hence the minus signs: start 0 and sweep π/2 give 0 and
    // −90 degrees, the quarter from right to bottom on screen.
    path.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -painter.startAngle() * 180 / std::numbers::pi,
               -painter.sweepAngle() * 180 / std::numbers::pi);
    path.closeSubpath();
    m_path = path;
    const double q = painter.isCenter() ? 0.5 : 0.9;
    // Half the side of the gradient's square. For a width of 100 it is 50 for an outer sector and
    // 90 for the inner circle, whose gradient is thus spread wider than the box.
    const double half = w / 2 * 0.9 / q;
    m_brush = QBrush(SectorTintPainter::mirroredGradient(painter.gradient(),
                                                         QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half)));
    ++m_builds;
    return true;
}

void SectorTintPainter::paint(QPainter& painter, const QSizeF& size) const {
    // The painter has no shapes of its own, so without a cache nothing is drawn. The cache is not
    // owned and must outlive the painter.
    if (!m_cache) {
        return;
    }
    // Has to run before path() and brush() are read, as they return whatever the last update left.
    m_cache->update(*this, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_cache->path(), m_cache->brush());
    painter.restore();
}

bool SectorTintPainter::shouldRepaint(const SectorTintPainter& old) const {
    // NaN compares unequal to itself; here it counts as a change explicitly. The cache pointer is
    // not compared, so a swap of the cache alone asks for no repaint.
    auto differs = [](double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; };
    return differs(old.m_startAngle, m_startAngle) || differs(old.m_sweepAngle, m_sweepAngle) ||
           old.m_isCenter != m_isCenter || !(old.m_gradient == m_gradient);
}

}  // namespace lw
