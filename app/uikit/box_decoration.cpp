/*
 * Draws rounded or circular boxes with soft outer and inner shadows, and blends one such look into
 * another. InsetBoxDecorationPainter asks DecorationRasterCache for an image, which
 * rasteriseDecoration draws on a miss; later paints at the same size only blit it. The cache is
 * one process-wide map without a lock, keyed by the decoration's address, so a decoration drops
 * its entries when it is assigned to or destroyed. Code that changes a public field of a
 * decoration already drawn has to call forget itself, or the old image stays.
 */
#include "uikit/box_decoration.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "uikit/colors.h"
#include "uikit/gaussian_blur.h"

namespace lw {

namespace {

QColor scaleOpacity(const QColor& c, double f) {
    QColor out = c;
    out.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * f, 0.0, 1.0)));
    return out;
}

QColor lerpQColor(const QColor& a, const QColor& b, double t) { return lerpColor(a.rgba(), b.rgba(), t); }

double lerpD(double a, double b, double t) { return a + (b - a) * t; }

BorderRadius lerpRadius(const BorderRadius& a, const BorderRadius& b, double t) {
    return {lerpD(a.topLeft, b.topLeft, t), lerpD(a.topRight, b.topRight, t), lerpD(a.bottomRight, b.bottomRight, t),
            lerpD(a.bottomLeft, b.bottomLeft, t)};
}

std::optional<GradientSpec> lerpGradient(const std::optional<GradientSpec>& a, const std::optional<GradientSpec>& b,
                                         double t) {
    if (!a && !b) {
        return std::nullopt;
    }
    if (!a) {
        return b->scale(t);
    }
    if (!b) {
        return a->scale(1 - t);
    }
    if (a->stops.size() != b->stops.size()) {
        // Stops are paired by index, so lists of unequal length cannot be blended; the result
        // jumps from a to b at the middle.
        return t < 0.5 ? a : b;
    }
    GradientSpec out;
    out.begin = a->begin + (b->begin - a->begin) * t;
    out.end = a->end + (b->end - a->end) * t;
    for (size_t i = 0; i < a->stops.size(); ++i) {
        out.stops.emplace_back(lerpD(a->stops[i].first, b->stops[i].first, t),
                               lerpQColor(a->stops[i].second, b->stops[i].second, t));
    }
    return out;
}

struct SizeKeyHash {
    size_t operator()(const std::pair<int, int>& k) const {
        // The width fills the upper 32 bits and the height the lower ones. The unsigned cast keeps
        // a negative height from spreading its sign over the width.
        return std::hash<long long>()((static_cast<long long>(k.first) << 32) ^ static_cast<unsigned>(k.second));
    }
};

using SizeMap = std::unordered_map<std::pair<int, int>, DecorationRasterCache::Entry, SizeKeyHash>;
std::unordered_map<const BoxDecoration*, SizeMap>& cacheMap() {
    static std::unordered_map<const BoxDecoration*, SizeMap> map;
    return map;
}
DecorationRasterCache::Stats s_stats;
std::optional<double> s_ratioOverride;

}  // namespace

BoxShadow BoxShadow::scale(double f) const {
    return {scaleOpacity(color, f), offset * f, blurRadius * f, spreadRadius * f, inset};
}

std::vector<BoxShadow> lerpShadows(const std::vector<BoxShadow>& a, const std::vector<BoxShadow>& b, double t) {
    std::vector<BoxShadow> out;
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        out.push_back({lerpQColor(a[i].color, b[i].color, t), a[i].offset + (b[i].offset - a[i].offset) * t,
                       lerpD(a[i].blurRadius, b[i].blurRadius, t), lerpD(a[i].spreadRadius, b[i].spreadRadius, t),
                       t < 0.5 ? a[i].inset : b[i].inset});
    }
    // At most one of the two loops below runs, as common is the shorter length. Surplus shadows of
    // a shrink to nothing, those of b grow from nothing.
    for (size_t i = common; i < a.size(); ++i) {
        out.push_back(a[i].scale(1 - t));
    }
    for (size_t i = common; i < b.size(); ++i) {
        out.push_back(b[i].scale(t));
    }
    return out;
}

QLinearGradient GradientSpec::resolve(const QRectF& rect) const {
    // Alignment -1 is the left or top edge, 0 the middle and 1 the right or bottom edge: between
    // 10 and 110, x = -1 gives 60 - 50 = 10.
    auto at = [&rect](const QPointF& alignment) {
        return QPointF(rect.center().x() + alignment.x() * rect.width() / 2,
                       rect.center().y() + alignment.y() * rect.height() / 2);
    };
    QLinearGradient g(at(begin), at(end));
    for (const auto& [stop, color] : stops) {
        // QGradient refuses positions outside 0..1, so a stray stop is moved to the nearer end
        // instead of being lost.
        g.setColorAt(std::clamp(stop, 0.0, 1.0), color);
    }
    return g;
}

GradientSpec GradientSpec::scale(double f) const {
    GradientSpec out = *this;
    for (auto& stop : out.stops) {
        stop.second = scaleOpacity(stop.second, f);
    }
    return out;
}

RRect RRect::inflate(double delta) const {
    // Growing also rounds a square corner: radius 0 inflated by 4 becomes 4. Shrinking radius 3 by
    // 5 stops at 0.
    auto r = [delta](double v) { return std::max(0.0, v + delta); };
    return {rect.adjusted(-delta, -delta, delta, delta),
            {r(radius.topLeft), r(radius.topRight), r(radius.bottomRight), r(radius.bottomLeft)}};
}

QPainterPath RRect::path() const {
    // Radii larger than half a side are scaled down together, as the toolkit does.
    const QRectF& b = rect;
    double s = 1.0;
    auto fit = [&s](double sum, double side) {
        if (sum > side && sum > 0) {
            // The smallest factor of the four sides wins and applies to all corners, which keeps
            // their proportions. Two radii of 30 on a side of 40 give 40 / 60, so both become 20.
            s = std::min(s, side / sum);
        }
    };
    fit(radius.topLeft + radius.topRight, b.width());
    fit(radius.bottomLeft + radius.bottomRight, b.width());
    fit(radius.topLeft + radius.bottomLeft, b.height());
    fit(radius.topRight + radius.bottomRight, b.height());
    const double tl = radius.topLeft * s, tr = radius.topRight * s, br = radius.bottomRight * s,
                 bl = radius.bottomLeft * s;
    QPainterPath p;
    // The outline runs clockwise from the end of the top left corner. arcTo counts angles
    // counter-clockwise from 3 o'clock, hence the sweeps of -90. A zero radius skips its arc and
    // the two lines meet in a sharp corner.
    p.moveTo(b.left() + tl, b.top());
    p.lineTo(b.right() - tr, b.top());
    if (tr > 0) p.arcTo(QRectF(b.right() - 2 * tr, b.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(b.right(), b.bottom() - br);
    if (br > 0) p.arcTo(QRectF(b.right() - 2 * br, b.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(b.left() + bl, b.bottom());
    if (bl > 0) p.arcTo(QRectF(b.left(), b.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(b.left(), b.top() + tl);
    if (tl > 0) p.arcTo(QRectF(b.left(), b.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

// The fields are listed by hand, so a new one must be added here and in operator=, operator==,
// scale and lerp, or it gets lost without a warning. As copying is user-declared, there is no
// implicit move either: std::move on a decoration still copies.
BoxDecoration::BoxDecoration(const BoxDecoration& other)
    : color(other.color),
      borderRadius(other.borderRadius),
      boxShadow(other.boxShadow),
      gradient(other.gradient),
      shape(other.shape) {}

BoxDecoration& BoxDecoration::operator=(const BoxDecoration& other) {
    // Assigning an object to itself changes nothing, so its images are kept.
    if (this != &other) {
        // The object's look changes: what was drawn for it no longer applies.
        DecorationRasterCache::forget(this);
        color = other.color;
        borderRadius = other.borderRadius;
        boxShadow = other.boxShadow;
        gradient = other.gradient;
        shape = other.shape;
    }
    return *this;
}

BoxDecoration::~BoxDecoration() { DecorationRasterCache::forget(this); }

bool BoxDecoration::operator==(const BoxDecoration& other) const {
    if (this == &other) {
        return true;
    }
    auto colorEq = [](const std::optional<QColor>& a, const std::optional<QColor>& b) {
        // The face colour is compared at 8 bits per channel, so values that differ only below that
        // count as equal. Shadows and gradient stops use QColor's own comparison, which is
        // stricter.
        return a.has_value() == b.has_value() && (!a || a->rgba() == b->rgba());
    };
    return colorEq(color, other.color) && borderRadius == other.borderRadius && gradient == other.gradient &&
           shape == other.shape && boxShadow == other.boxShadow;
}

RRect BoxDecoration::clipShape(const QRectF& box) const {
    if (shape == BoxShape::circle) {
        const double side = std::min(box.width(), box.height());
        // A circle is the largest square centred in the box, rounded by half its side: a box of 60
        // by 40 gives a square of 40 that starts 10 from the left.
        const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        return {square, BorderRadius::circular(side / 2)};
    }
    if (!borderRadius) {
        return {box, {}};
    }
    return {box, *borderRadius};
}

QPainterPath BoxDecoration::getClipPath(const QRectF& rect) const {
    if (shape == BoxShape::circle) {
        const double side = std::min(rect.width(), rect.height());
        QPainterPath p;
        p.addEllipse(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
        return p;
    }
    if (!borderRadius) {
        QPainterPath p;
        p.addRect(rect);
        return p;
    }
    return RRect{rect, *borderRadius}.path();
}

// Opacity and geometry shrink together. At f = 0 the result is a transparent box with square
// corners that still has its shape, and fields that are not set stay unset.
BoxDecoration BoxDecoration::scale(double f) const {
    BoxDecoration out;
    if (color) {
        out.color = scaleOpacity(*color, f);
    }
    if (borderRadius) {
        out.borderRadius = borderRadius->scale(f);
    }
    if (boxShadow) {
        std::vector<BoxShadow> shadows;
        for (const BoxShadow& s : *boxShadow) {
            shadows.push_back(s.scale(f));
        }
        out.boxShadow = std::move(shadows);
    }
    if (gradient) {
        out.gradient = gradient->scale(f);
    }
    out.shape = shape;
    return out;
}

BoxDecoration BoxDecoration::lerp(const BoxDecoration* a, const BoxDecoration* b, double t) {
    // Either pointer may be null and then means no decoration, but not both, since the branches
    // dereference the one that remains. The ends return plain copies, so no rounding from the
    // interpolation is left in the final look.
    if (a == b || t == 0) {
        return a ? *a : b->scale(0);
    }
    if (t == 1) {
        return b ? *b : a->scale(0);
    }
    if (!a) {
        return b->scale(t);
    }
    if (!b) {
        return a->scale(1 - t);
    }
    BoxDecoration out;
    if (a->color || b->color) {
        const QColor ca = a->color.value_or(QColor(0, 0, 0, 0));
        const QColor cb = b->color.value_or(QColor(0, 0, 0, 0));
        // A colour on one side only changes its alpha and keeps its hue; it is not mixed with the
        // transparent black default.
        out.color = a->color && b->color ? lerpQColor(ca, cb, t)
                    : a->color           ? scaleOpacity(ca, 1 - t)
                                         : scaleOpacity(cb, t);
    }
    if (a->borderRadius || b->borderRadius) {
        out.borderRadius =
            lerpRadius(a->borderRadius.value_or(BorderRadius{}), b->borderRadius.value_or(BorderRadius{}), t);
    }
    if (a->boxShadow || b->boxShadow) {
        out.boxShadow = lerpShadows(a->boxShadow.value_or(std::vector<BoxShadow>{}),
                                    b->boxShadow.value_or(std::vector<BoxShadow>{}), t);
    }
    out.gradient = lerpGradient(a->gradient, b->gradient, t);
    out.shape = t < 0.5 ? a->shape : b->shape;
    return out;
}

double BoxDecoration::shadowMargin() const {
    if (!boxShadow) {
        return 0;
    }
    double margin = 0;
    for (const BoxShadow& s : *boxShadow) {
        if (!s.inset) {
            // Adding both axes of the offset gives an upper bound for every direction. Blur 5,
            // spread 0 and offset (2, 2) make 9, and with the 2 spare units below the margin is
            // 11. The spare units also apply when all shadows are inset; only an absent list gives
            // 0.
            margin = std::max(margin, s.blurRadius + s.spreadRadius + std::abs(s.offset.x()) + std::abs(s.offset.y()));
        }
    }
    return margin + 2;
}

QImage rasteriseDecoration(const BoxDecoration& d, const QSizeF& size, double r, double p) {
    // Rounded up so that the last partly covered pixel is kept. A box of 100 by 40 with margin 11
    // at ratio 1.5 needs 183 by 93 pixels.
    QImage image(static_cast<int>(std::ceil((size.width() + 2 * p) * r)),
                 static_cast<int>(std::ceil((size.height() + 2 * p) * r)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in logical units, with the box starting at (p, p); the blur
    // helper gets the ratio as an argument of its own.
    painter.scale(r, r);
    const QRectF box(QPointF(p, p), size);
    const RRect clip = d.clipShape(box);
    const std::vector<BoxShadow> none;
    const std::vector<BoxShadow>& shadows = d.boxShadow ? *d.boxShadow : none;

    // Outer shadows come first, so that the face covers the part of them beneath it. A translucent
    // face lets that part show through.
    for (const BoxShadow& s : shadows) {
        if (!s.inset) {
            fillBlurredPath(painter, clip.shift(s.offset).inflate(s.spreadRadius).path(), s.color,
                            blurSigma(s.blurRadius), r);
        }
    }
    if (d.color || d.gradient) {
        // There is a single brush: when a gradient is set, color is not painted at all, not even
        // beneath it.
        QBrush brush = d.gradient ? QBrush(d.gradient->resolve(box)) : QBrush(*d.color);
        painter.fillPath(clip.path(), brush);
    }
    if (std::any_of(shadows.begin(), shadows.end(), [](const BoxShadow& s) { return s.inset; })) {
        painter.save();
        painter.setClipPath(clip.path());
        for (const BoxShadow& s : shadows) {
            if (!s.inset) {
                continue;
            }
            // An inner shadow is the blurred shadow of everything around the shape: a larger
            // rectangle with the shape cut out by the odd-even rule, clipped to the face.
            QPainterPath around;
            around.setFillRule(Qt::OddEvenFill);
            // Keeps the rectangle's own blurred outer edge well outside the clip: blur 4 moves it
            // 18 units out.
            const double grow = 2 * s.blurRadius + 10;
            around.addRect(clip.rect.adjusted(-grow, -grow, grow, grow));
            // The spread is negated because it narrows the hole here, which lets the shadow reach
            // further into the face.
            around.addPath(clip.shift(s.offset).inflate(-s.spreadRadius).path());
            fillBlurredPath(painter, around, s.color, blurSigma(s.blurRadius), r);
        }
        painter.restore();
    }
    return image;
}

std::pair<int, int> DecorationRasterCache::sizeKey(const QSizeF& size) {
    // Rounding to hundredths lets sizes that differ only by tiny fractions share an image: widths
    // 10.001 and 10.004 both become 1000.
    return {static_cast<int>(std::lround(size.width() * 100)), static_cast<int>(std::lround(size.height() * 100))};
}

// Draws on a miss, and the entry then stays until forget drops it, so each new size adds an image.
// The reference survives the insertion of other sizes, but not forget; copy the image to keep it
// longer, as the painter below does.
const DecorationRasterCache::Entry& DecorationRasterCache::resolve(const BoxDecoration* decoration,
                                                                   const QSizeF& size) {
    SizeMap& sizes = cacheMap()[decoration];
    const auto key = sizeKey(size);
    if (auto it = sizes.find(key); it != sizes.end()) {
        ++s_stats.hits;
        return it->second;
    }
    ++s_stats.rasterisations;
    const double margin = decoration->shadowMargin();
    return sizes[key] = Entry{rasteriseDecoration(*decoration, size, pixelRatio(), margin), margin};
}

std::size_t DecorationRasterCache::entryCount(const BoxDecoration* decoration) {
    // find, unlike operator[], adds no empty map for a decoration that has none.
    auto it = cacheMap().find(decoration);
    return it == cacheMap().end() ? 0 : it->second.size();
}

DecorationRasterCache::Stats DecorationRasterCache::stats() { return s_stats; }
void DecorationRasterCache::resetStats() { s_stats = {}; }

double DecorationRasterCache::pixelRatio() {
    if (s_ratioOverride) {
        return *s_ratioOverride;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

void DecorationRasterCache::setPixelRatioOverride(std::optional<double> ratio) { s_ratioOverride = ratio; }

void DecorationRasterCache::forget(const BoxDecoration* decoration) { cacheMap().erase(decoration); }

void InsetBoxDecorationPainter::paint(QPainter& painter, const QPointF& offset, const QSizeF& size) {
    if (size.width() <= 0 || size.height() <= 0) {
        return;
    }
    // While the size stays the same, the painter's own copy is used and the shared cache is not
    // asked, so its hit count does not rise. That copy also survives forget: after assigning to
    // the decoration, call dispose to see the new look.
    if (m_image.isNull() || size != m_size) {
        const DecorationRasterCache::Entry& entry = DecorationRasterCache::resolve(m_decoration, size);
        m_image = entry.image;
        m_margin = entry.margin;
        m_size = size;
    }
    const double p = m_margin;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The image is larger than the box by the margin on each side, so it starts that far above and
    // to the left of the offset.
    painter.drawImage(QRectF(offset.x() - p, offset.y() - p, size.width() + 2 * p, size.height() + 2 * p), m_image);
    painter.restore();
}

std::vector<BoxShadow> reliefShadows(QRgb dark, QRgb light, double step, double blur1, double blur2, bool sunken) {
    const double d = step;
    // Dark falls to the lower right and light to the upper left, as if lit from the upper left;
    // two faint dark shadows fill the other corners. The last two carry the opposite flag and draw
    // a thin edge on the other side of the outline.
    return {
        {withOpacity(dark, 0.9), QPointF(d, d), blur1, 0, sunken},
        {withOpacity(light, 0.9), QPointF(-d, -d), blur2, 0, sunken},
        {withOpacity(dark, 0.2), QPointF(d, -d), blur2, 0, sunken},
        {withOpacity(dark, 0.2), QPointF(-d, d), blur2, 0, sunken},
        {withOpacity(dark, 0.5), QPointF(-1, -1), 2, 0, !sunken},
        {withOpacity(light, 0.3), QPointF(1, 1), 2, 0, !sunken},
    };
}

namespace SubscribeButtonShadows {
std::vector<BoxShadow> getUnpressedBoxShadow() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF232326 : 0xFF0E0E0E, legacy ? 0xFF696872 : 0xFF323232, 2, 5, 4, false);
}
// Has the same number and order of shadows as the unpressed set, so lerpShadows pairs them one to
// one; the flags flip at the middle.
std::vector<BoxShadow> getPressedBoxShadow() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF1C1C1F : 0xFF0E0E0E, legacy ? 0xFF706E7B : 0xFF323232, 2, 5, 4, true);
}
}  // namespace SubscribeButtonShadows

}  // namespace lw
