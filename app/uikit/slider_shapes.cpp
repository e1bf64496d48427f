/*
 * Draws the kit's slider: a gradient track, grooved tick marks, a thumb with soft shadows and a
 * value label shown while dragging. The blurred shadows of track and thumb are rendered once into
 * images held in process-wide maps, and the shape classes lay those images under and over their
 * plain fills. KitSlider owns the value and turns it into a thumb position and a pointer position
 * back into a value, both through one track rectangle, so painting and dragging agree. A pointer
 * event runs through drag() to setValue(), which repaints and moves the label, and then to the
 * callbacks.
 */
#include "uikit/slider_shapes.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "uikit/box_decoration.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/gaussian_blur.h"
#include "uikit/kinetic_scroll.h"

namespace lw {

namespace {

// The shadow colours are written without alpha, so full alpha is put in before the opacity is
// applied.
QColor rgbAt(QRgb rgb, double opacity) { return withOpacity(0xFF000000 | rgb, opacity); }

QPainterPath disc(const QPointF& centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// A sector of sweep π closed through its centre, starting at `start` radians clockwise
// from the positive x axis (Qt's arcs run counter-clockwise in degrees).
QPainterPath halfDisc(const QPointF& centre, double radius, double start) {
    // Both angles are negated because Qt counts counter-clockwise. A start of π/2 becomes -90
    // degrees, the lowest point, and the sweep of -180 runs on clockwise over the left to the top,
    // which gives the left half.
    QPainterPath path;
    path.moveTo(centre);
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
               -start * 180 / std::numbers::pi, -180);
    path.closeSubpath();
    return path;
}

// Draws into an image of `logical` size at `ratio` device pixels per logical pixel.
template <class Draw>
QImage drawImage(const QSizeF& logical, double ratio, Draw&& draw) {
    // Rounded up so that a fractional size loses no edge pixels: 33 logical pixels at a ratio of
    // 1.25 are 41.25, which takes 42.
    QImage image(static_cast<int>(std::ceil(logical.width() * ratio)),
                 static_cast<int>(std::ceil(logical.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        draw(painter);
    }
    // Set only after painting: a painter on an image that already carries the ratio scales by it
    // on its own, and together with the scale() above the drawing would come out scaled twice.
    image.setDevicePixelRatio(ratio);
    return image;
}

struct ShadowEntry {
    QRgb rgb;
    double opacity;
    double blur;
    QPointF offset;
    bool inset;
    // An inset shadow falls on the side opposite its offset, so {-1, -1} moves the shape by (1,
    // 1).
    QPointF applied() const { return inset ? -offset : offset; }
};

SliderShadowCache::Stats& cacheStats() {
    static SliderShadowCache::Stats stats;
    return stats;
}

// Keyed by thumb radius and tint. Without a tint the second part is -1, which no 32-bit colour
// widened to qint64 can equal.
std::map<std::pair<double, qint64>, SliderShadowCache::Images>& thumbCache() {
    static std::map<std::pair<double, qint64>, SliderShadowCache::Images> cache;
    return cache;
}

// Keyed by the track's width and height in whole pixels.
std::map<std::pair<long, long>, SliderShadowCache::Images>& trackCache() {
    static std::map<std::pair<long, long>, SliderShadowCache::Images> cache;
    return cache;
}

RRect rightRounded(const QRectF& rect, double r) { return RRect{rect, BorderRadius{0, r, r, 0}}; }
RRect leftRounded(const QRectF& rect, double r) { return RRect{rect, BorderRadius{r, 0, 0, r}}; }

}  // namespace

// Built anew at each call, so a slider that asks for it while painting gets the palette's present
// colours.
KitSliderTheme KitSliderTheme::kit() {
    KitSliderTheme theme;
    theme.trackHeight = 6;
    theme.activeTrackColor = QColor::fromRgba(AccentColors::color1);
    theme.inactiveTrackColor = QColor::fromRgba(MainColors::dark);
    theme.disabledActiveTrackColor = withOpacity(AccentColors::color1, 0.32);
    theme.disabledInactiveTrackColor = withOpacity(MainColors::dark, 0.5);
    theme.thumbColor = Qt::white;
    return theme;
}

// Returns the shadow images for a thumb, building them on the first request for this radius and
// tint. The reference stays good while other entries are added, since a std::map does not move its
// elements.
const SliderShadowCache::Images& SliderShadowCache::thumb(double radius, std::optional<QRgb> tint) {
    const std::pair<double, qint64> key{radius, tint ? static_cast<qint64>(*tint) : -1};
    auto& cache = thumbCache();
    if (auto it = cache.find(key); it != cache.end()) {
        ++cacheStats().thumbHits;
        return it->second;
    }
    ++cacheStats().thumbBuilds;
    const double ratio = DecorationRasterCache::pixelRatio();
    // The thumb's centre in the 60 by 60 images. Painters place them at the thumb's centre less
    // (30, 30), so the two numbers must change together.
    const QPointF c(30, 30);
    const ShadowEntry outer[] = {
        {0x111012, 0.9, 5, {2, 2}, false},  {0x43424A, 0.9, 3, {-2, -2}, false}, {0x111012, 0.2, 4, {2, -2}, false},
        {0x111012, 0.2, 4, {-2, 2}, false}, {0x111012, 0.5, 2, {-1, -1}, true},  {0x43424A, 0.3, 2, {1, 1}, true},
    };
    Images images;
    images.margin = 20;
    // Each disc is widened by its own blur before it is blurred. With a radius of 10 the first
    // entry is a disc of radius 15 around (32, 32), and the inset {-1, -1} entry one of radius 12
    // around (31, 31).
    images.outer = drawImage(QSizeF(60, 60), ratio, [&](QPainter& p) {
        for (const ShadowEntry& e : outer) {
            fillBlurredPath(p, disc(c + e.applied(), radius + e.blur), rgbAt(e.rgb, e.opacity), blurSigma(e.blur),
                            ratio);
        }
    });
    // The first inner shadow keeps the palette of this moment.
    const QColor lit = QColor::fromRgba(MainColors::middle2);
    const QColor tinted = rgbAt(tint ? (*tint & 0xFFFFFF) : 0x322351, 0.2);
    struct Inner {
        QColor color;
        double blur;
        QPointF offset;
        int direction;
    };
    // The last number is the half disc's start in steps of π/4. In the first entry -1 starts at
    // the upper right and sweeps clockwise to the lower left, so it shades the lower right half,
    // centred on (31, 31).
    const Inner inner[] = {
        {lit, 2, {-1, -1}, -1}, {tinted, 3, {1, 1}, 2}, {tinted, 2, {1, -1}, 1}, {tinted, 2, {-1, 1}, 3}};
    images.inner = drawImage(QSizeF(60, 60), ratio, [&](QPainter& p) {
        for (const Inner& e : inner) {
            // Every inner entry is inset: its offset is negated.
            fillBlurredPath(p, halfDisc(c - e.offset, 8, e.direction * std::numbers::pi / 4), e.color,
                            blurSigma(e.blur), ratio);
        }
    });
    return cache.emplace(key, std::move(images)).first->second;
}

// Returns the shadow images for a track of this size. The position of `rect` plays no part: the
// images keep a margin of 6 around the track, and the caller draws them 6 left of and above it.
const SliderShadowCache::Images& SliderShadowCache::track(const QRectF& rect) {
    // Rounding lets nearly equal tracks share one entry: widths of 199.8 and 200.3 both give 200,
    // and the images keep the size of whichever was asked for first.
    const std::pair<long, long> key{std::lround(rect.width()), std::lround(rect.height())};
    auto& cache = trackCache();
    if (auto it = cache.find(key); it != cache.end()) {
        ++cacheStats().trackHits;
        return it->second;
    }
    ++cacheStats().trackBuilds;
    const double ratio = DecorationRasterCache::pixelRatio();
    const double w = rect.width();
    const double h = rect.height();
    const RRect base = rightRounded(QRectF(6, 6, w, h), h / 2 + 1);
    const QSizeF canvas(std::round(w + 12), std::round(h + 12));
    const double sigma = blurSigma(1.5);
    const ShadowEntry outer[] = {{0x09090A, 0.5, 1.5, {-1, -1}, false}, {0x252528, 0.3, 1.5, {1, 1}, false}};
    const ShadowEntry inner[] = {{0x09090A, 0.9, 1.5, {1, 1}, true},
                                 {0x252528, 0.9, 1.5, {-1, -1}, true},
                                 {0x09090A, 0.2, 1.5, {1, -1}, true},
                                 {0x09090A, 0.2, 1.5, {-1, 1}, true}};
    Images images;
    images.margin = 6;
    // Generic because the two arrays differ in length, 2 and 4 entries, and so in type.
    auto draw = [&](const auto& entries) {
        return drawImage(canvas, ratio, [&](QPainter& p) {
            for (const ShadowEntry& e : entries) {
                fillBlurredPath(p, base.shift(e.applied()).path(), rgbAt(e.rgb, e.opacity), sigma, ratio);
            }
        });
    };
    images.outer = draw(outer);
    images.inner = draw(inner);
    return cache.emplace(key, std::move(images)).first->second;
}

// Returns a copy, so the caller holds a snapshot that later hits and builds leave alone.
SliderShadowCache::Stats SliderShadowCache::stats() { return cacheStats(); }

std::size_t SliderShadowCache::trackEntries() { return trackCache().size(); }

// Paints from the bottom up: outer shadows, gradient disc, inner shadows, a smaller gradient disc,
// then the ring. The order matters, as each layer covers part of the one before.
void RoundSliderThumpShape::paint(QPainter& painter, const QPointF& center, const QColor& thumbColor) const {
    const SliderShadowCache::Images& images = SliderShadowCache::thumb(m_thumbRadius, m_tintColor);
    const QPointF corner = center - QPointF(30, 30);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(corner, images.outer);
    // The accent gradient supplies the colour; the thumb colour's opacity still applies.
    const QLinearGradient gradient =
        GradientColors::gradientAccent(QRectF(center.x() - m_thumbRadius, center.y() - m_thumbRadius, 24, 20));
    painter.setPen(Qt::NoPen);
    painter.setOpacity(thumbColor.alphaF());
    painter.setBrush(gradient);
    painter.drawPath(disc(center, m_thumbRadius));
    // The shadow images carry their own alpha, so the thumb colour's opacity is lifted while they
    // are drawn.
    painter.setOpacity(1);
    painter.drawImage(corner, images.inner);
    painter.setOpacity(thumbColor.alphaF());
    // The brush is still the gradient set above, so this disc continues the colours of the larger
    // one and hides the inner shadows in the middle.
    painter.drawPath(disc(center, 0.53 * m_thumbRadius));
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(MainColors::middle1), 5));
    // A pen 5 wide on a radius of 9.4 covers 6.9 to 11.9 from the centre, which hides the rim of a
    // disc of radius 10.
    painter.drawEllipse(center, 9.4, 9.4);
    painter.restore();
}

// The track's place in the slider's box, centred vertically. `a` is the left inset and `b` the sum
// of both, so wide ends leave 5 on the left and 3 on the right, otherwise 2 on each side. A box
// from 0 to 200 gives a track from 5 to 197 or from 2 to 198.
QRectF GradientSliderTrackShape::getPreferredRect(const QRectF& box, const KitSliderTheme& theme) const {
    const double a = m_wideEnds ? 5 : 2;
    const double b = m_wideEnds ? 8 : 4;
    const double h = theme.trackHeight;
    const double top = box.top() + (box.height() - h) / 2;
    return QRectF(QPointF(box.left() + a, top), QPointF(box.left() + a + box.width() - b, top + h));
}

// The thumb's x splits the track into a left and a right piece. Left to right the left one is
// active, otherwise the right one.
void GradientSliderTrackShape::paint(QPainter& painter, const QRectF& box, const KitSliderTheme& theme,
                                     double enableAnimation, const QPointF& thumbCenter, bool leftToRight) const {
    const QRectF r = getPreferredRect(box, theme);
    const double h = r.height();
    const double radius = h / 2 + 1;
    const double t = thumbCenter.x();
    // These set how far the pieces stand out above and below the track. At a height of 6, left to
    // right makes both 8 high; the other direction makes the left one 6 and the right one 10.
    const double e = leftToRight ? 1 : 0;
    const double e2 = 1 - e;
    // Blends from the disabled colour at 0 to the enabled one at 1.
    auto lerp = [enableAnimation](const QColor& from, const QColor& to) {
        return lerpColor(from.rgba(), to.rgba(), enableAnimation);
    };
    const QColor activeColor = lerp(theme.disabledActiveTrackColor, theme.activeTrackColor);
    const QColor inactiveColor = lerp(theme.disabledInactiveTrackColor, theme.inactiveTrackColor);
    const QRectF activeArea(QPointF(r.left(), r.top() - e), QPointF(t, r.bottom() + e));
    // The gradient brings its own colours, so just the alpha of the active colour is taken over,
    // as painter opacity. That is how a disabled track fades while it keeps its gradient.
    auto fill = [&](const QPainterPath& path, bool active) {
        if (active && m_useGradient) {
            painter.setOpacity(activeColor.alphaF());
            painter.fillPath(path, GradientColors::gradientAccent(activeArea));
            painter.setOpacity(1);
        } else {
            painter.fillPath(path, active ? activeColor : inactiveColor);
        }
    };
    const SliderShadowCache::Images& images = SliderShadowCache::track(r);
    const QPointF corner(r.left() - 6, r.top() - 6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(corner, images.outer);
    // The right piece stops 1 short of the track's end, so it is left out once the thumb is within
    // that last pixel. It goes down before the inner shadows, which therefore shade it, while the
    // left piece is drawn over them.
    if (r.right() - 1 > t) {
        fill(rightRounded(QRectF(QPointF(t, r.top() - 1 - e2), QPointF(r.right() - 1, r.bottom() + 1 + e2)), radius)
                 .path(),
             !leftToRight);
    }
    painter.drawImage(corner, images.inner);
    // With the thumb at the very start the left piece would have no width.
    if (t > r.left()) {
        fill(leftRounded(activeArea, radius).path(), leftToRight);
    }
    painter.restore();
}

// Paints a round groove around `m` in layers: blurred discs for the rim, a plain disc for the
// floor, then blurred half discs that shade the floor. The array order is the paint order.
void GrooveSliderTickMarkShape::paint(QPainter& painter, const QPointF& m) const {
    const double rho = m_tickMarkRadius;
    if (rho <= 0) {
        return;
    }
    // `direction` counts for the inner kind alone, in steps of π/4. The filled kind takes its
    // colour from the palette and ignores the other fields.
    struct Step {
        enum Kind { circle, filled, inner } kind;
        QRgb rgb;
        double opacity;
        QPointF offset;
        double blur;
        bool inset;
        int direction;
    };
    const Step steps[] = {
        {Step::circle, 0x111111, 0.2, {2, -2}, 4, false, 0}, {Step::circle, 0x111111, 0.2, {-2, 2}, 4, false, 0},
        {Step::circle, 0x111111, 0.5, {-1, -1}, 2, true, 0}, {Step::circle, 0x111111, 0.9, {2, 2}, 2, false, 0},
        {Step::circle, 0x434343, 0.3, {1, 1}, 2, true, 0},   {Step::circle, 0x434343, 0.9, {-0.5, -0.5}, 2, false, 0},
        {Step::filled, 0, 1, {0, 0}, 0, false, 0},           {Step::inner, 0x434343, 0.9, {2, -2}, 2, true, -2},
        {Step::inner, 0x111111, 0.2, {2, -2}, 4, true, 2},   {Step::inner, 0x111111, 0.2, {-2, 2}, 4, true, 2},
        {Step::inner, 0x000000, 1.0, {2, 2}, 2, true, 3},
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double ratio = 1;
    for (const Step& s : steps) {
        const QPointF at = s.inset ? m - s.offset : m + s.offset;
        switch (s.kind) {
            case Step::circle:
                // These blurs take the value itself as sigma.
                fillBlurredPath(painter, disc(at, rho + s.blur), rgbAt(s.rgb, s.opacity), s.blur, ratio);
                break;
            case Step::filled: painter.fillPath(disc(m, 0.85 * rho), QColor::fromRgba(MainColors::middle1)); break;
            case Step::inner:
                fillBlurredPath(painter, halfDisc(at, rho - 2, s.direction * std::numbers::pi / 4),
                                rgbAt(s.rgb, s.opacity), s.blur, ratio);
                break;
        }
    }
    painter.restore();
}

RoundSliderThumpRederBox::RoundSliderThumpRederBox(RoundSliderThumpShape shape, QColor thumbColor, QWidget* parent)
    : QWidget(parent), m_shape(shape), m_thumbColor(thumbColor) {
    setFixedSize(20, 20);
}

void RoundSliderThumpRederBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The middle of the fixed 20 by 20 box; what the shape draws beyond the box is clipped by the
    // widget.
    m_shape.paint(painter, QPointF(10, 10), m_thumbColor);
}

// The starting value is clamped into the range without calling `onChanged`. std::clamp needs `min`
// to be no greater than `max`.
KitSlider::KitSlider(double value, Options options, std::function<void(double)> onChanged,
                     std::function<void(double)> onChangeEnd, QWidget* parent)
    : QWidget(parent),
      m_value(std::clamp(value, options.min, options.max)),
      m_options(options),
      m_onChanged(std::move(onChanged)),
      m_onChangeEnd(std::move(onChangeEnd)) {
    // A slider in a list or a sheet keeps its own drag.
    KineticScroll::keepOwnDrag(this);
}

// The label is a child of the window, not of the slider, so Qt would not delete it along with the
// slider.
KitSlider::~KitSlider() { delete m_labelAbove; }

// Clamps but does not snap to the divisions, and does not call `onChanged`: that is left to
// drag(), so a value set from outside is not reported back.
void KitSlider::setValue(double value) {
    m_value = std::clamp(value, m_options.min, m_options.max);
    update();
    placeValueLabelAbove();
}

// The area for track and thumb: the widget less the side padding, and less a strip at the top when
// room is kept for the label.
QRectF KitSlider::sliderBox() const {
    const double top = keepsValueLabelRoom() ? kValueLabelRoom : 0;
    return QRectF(rect()).adjusted(m_options.sidePadding, top, -m_options.sidePadding, 0);
}

// The label's bubble in the slider's coordinates. An empty rectangle means that no label is due,
// and both paintEvent() and placeValueLabelAbove() test for that.
QRectF KitSlider::valueLabelRect() const {
    if (!m_dragging || !m_options.valueLabel) return {};
    const QFontMetricsF metrics(kitFont(12, 700));
    const double w = metrics.horizontalAdvance(m_options.valueLabel(m_value)) + 16;
    const double h = kValueLabelRoom - 6;
    // Keeps the bubble inside the widget. At a width of 200, a bubble 40 wide over a thumb at 195
    // would start at 175 and is held at 160. The inner max keeps the bounds in order when the
    // bubble is wider than the slider, which then puts it at 0.
    const double x = std::clamp(thumbCenter().x() - w / 2, 0.0, std::max(0.0, width() - w));
    if (m_options.valueLabelAbove) {
        // Just clear of the thumb's top.
        const double thumbRadius = RoundSliderThumpShape().getPreferredSize().height() / 2;
        return QRectF(x, thumbCenter().y() - thumbRadius - 4 - h, w, h);
    }
    return QRectF(x, 2, w, h);
}

namespace {

void paintValueLabel(QPainter& painter, const QRectF& bubble, const QString& text, const QColor& face) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(face);
    painter.drawRoundedRect(bubble, bubble.height() / 2, bubble.height() / 2);
    painter.setFont(kitFont(12, 700));
    painter.setPen(QColor::fromRgba(MainColors::dark));
    painter.drawText(bubble, Qt::AlignCenter, text);
    painter.restore();
}

// The label as a widget of its own on the window, since a slider cannot paint outside its bounds.
// It lets mouse events through to what lies below and has no background, so the corners around the
// bubble stay clear.
class ValueLabelAbove : public QLabel {
public:
    explicit ValueLabelAbove(QColor face, QWidget* parent) : QLabel(parent), m_face(face) {
        setObjectName(QStringLiteral("slider_value_label"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintValueLabel(painter, QRectF(rect()), text(), m_face);
    }

private:
    QColor m_face;
};

}  // namespace

// Creates, moves or removes the floating label to match the present state, so it can be called
// after any change.
void KitSlider::placeValueLabelAbove() {
    const QRectF rect = valueLabelRect();
    if (!m_options.valueLabelAbove || rect.isEmpty() || !isVisible()) {
        // The member is not reset after this, so it has to be a pointer that turns null when its
        // object dies, as QPointer does; the test for a missing label below depends on it.
        delete m_labelAbove;
        return;
    }
    QWidget* top = window();
    if (!m_labelAbove) {
        m_labelAbove = new ValueLabelAbove(
            m_options.activeColor ? *m_options.activeColor : KitSliderTheme::kit().activeTrackColor, top);
    }
    m_labelAbove->setText(m_options.valueLabel(m_value));
    // Grown outwards to whole pixels so that the bubble is not cut, then mapped to the window,
    // whose child the label is.
    const QRect local = rect.toAlignedRect();
    m_labelAbove->setGeometry(QRect(mapTo(top, local.topLeft()), local.size()));
    m_labelAbove->show();
    m_labelAbove->raise();
}

// The window's label would stay on screen when the slider is hidden, so it is removed here.
void KitSlider::hideEvent(QHideEvent* event) {
    delete m_labelAbove;
    QWidget::hideEvent(event);
}

QRectF KitSlider::trackRect() const {
    return GradientSliderTrackShape(m_options.useGradient, m_options.wideEnds).getPreferredRect(sliderBox(), m_theme);
}

// The inverse of valueAt(). On a track from 2 to 198 with a range of 0 to 10, a value of 2.5 lies
// at 2 + 0.25 * 196 = 51. An empty range puts the thumb at the left end.
QPointF KitSlider::thumbCenter() const {
    const QRectF track = trackRect();
    const double span = m_options.max - m_options.min;
    const double fraction = span > 0 ? (m_value - m_options.min) / span : 0;
    return QPointF(track.left() + fraction * track.width(), track.center().y());
}

// Positions beyond the track give the end values, so a drag may leave the slider. On a track from
// 2 to 198 with a range of 0 to 10 and 4 divisions, x = 70 is a fraction of about 0.35, which
// snaps to 0.25 and gives 2.5.
double KitSlider::valueAt(double x) const {
    const QRectF track = trackRect();
    double fraction = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0;
    if (m_options.divisions > 0) {
        fraction = std::round(fraction * m_options.divisions) / m_options.divisions;
    }
    return m_options.min + fraction * (m_options.max - m_options.min);
}

void KitSlider::changeEvent(QEvent* event) {
    // The colours depend on the enabled state, which is read while painting.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void KitSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Starts from the kit's theme at each paint and then lays the slider's own colours over it,
    // with their disabled forms at the same opacities as the kit's.
    m_theme = KitSliderTheme::kit();
    if (m_options.activeColor) {
        m_theme.activeTrackColor = *m_options.activeColor;
        m_theme.disabledActiveTrackColor = withOpacity(m_options.activeColor->rgba(), 0.32);
    }
    if (m_options.inactiveColor) {
        m_theme.inactiveTrackColor = *m_options.inactiveColor;
        m_theme.disabledInactiveTrackColor = withOpacity(m_options.inactiveColor->rgba(), 0.5);
    }
    const GradientSliderTrackShape track(m_options.useGradient, m_options.wideEnds);
    track.paint(painter, sliderBox(), m_theme, isEnabled() ? 1.0 : 0.0, thumbCenter());
    if (m_options.tickMarks && m_options.divisions > 0) {
        const QRectF r = trackRect();
        const GrooveSliderTickMarkShape tick;
        // One more mark than divisions, as both ends get one: 4 divisions give 5 marks. They go
        // down before the thumb, which covers the mark it stands on.
        for (int i = 0; i <= m_options.divisions; ++i) {
            tick.paint(painter, QPointF(r.left() + r.width() * i / m_options.divisions, r.center().y()));
        }
    }
    // A colour of the slider's own gives a flat disc that shares the kit thumb's outer shadow but
    // has no gradient, inner shadows or ring.
    if (m_options.thumbColor) {
        const RoundSliderThumpShape kitThumb;
        const double radius = kitThumb.getPreferredSize().width() / 2;
        const QPointF center = thumbCenter();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(center - QPointF(30, 30), SliderShadowCache::thumb(radius, std::nullopt).outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? *m_options.thumbColor : m_theme.disabledActiveTrackColor);
        painter.drawEllipse(center, radius, radius);
        painter.restore();
    } else {
        RoundSliderThumpShape().paint(painter, thumbCenter(), m_theme.thumbColor);
    }
    const QRectF bubble = valueLabelRect();
    if (!bubble.isEmpty() && !m_options.valueLabelAbove) {
        paintValueLabel(painter, bubble, m_options.valueLabel(m_value), m_theme.activeTrackColor);
    }
}

// Reports a change only when the value differs, so with divisions, moves within one step stay
// silent. The value is stored first, so the callback finds the slider up to date.
void KitSlider::drag(double x) {
    const double v = valueAt(x);
    if (v != m_value) {
        setValue(v);
        if (m_onChanged) m_onChanged(m_value);
    }
}

void KitSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Set before drag() because the label's rectangle is empty unless a drag is on. The two calls
    // after drag() are needed for a press that leaves the value as it was, where setValue() does
    // not run.
    m_dragging = true;
    drag(event->position().x());
    update();
    placeValueLabelAbove();
}

void KitSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        drag(event->position().x());
        placeValueLabelAbove();
    }
}

void KitSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // Cleared first, so the label goes away even if this last position changes the value.
    // `onChanged` may thus still fire here, before `onChangeEnd`, which gets the final value
    // whether or not it changed.
    m_dragging = false;
    drag(event->position().x());
    update();
    placeValueLabelAbove();
    if (m_onChangeEnd) m_onChangeEnd(m_value);
}

}  // namespace lw
