/*
 * Implements the kit's buttons on one base widget. KitButton turns mouse events into onTapDown,
 * onTapUp, onTapCancel and onHover. To paint, a button with a face builds a candidate
 * BoxDecoration, face() keeps the present one if it looks the same, paintFace() blits it from the
 * raster cache, and text, icon or image goes on top. Buttons that call castHalo also get a
 * SpillLayer, which paints the same face again so that its shadow shows beyond the widget's edge.
 */
#include "uikit/buttons.h"

#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "runtime/task.h"
#include "uikit/app_theme.h"
#include "uikit/colors.h"
#include "uikit/responsive.h"
#include "uikit/shrink_to_fit.h"
#include "uikit/spill_layer.h"

namespace lw {

KitContent KitContent::text(QString text, QFont font, QColor color) {
    KitContent c;
    c.m_kind = Kind::text;
    c.m_text = std::move(text);
    c.m_font = std::move(font);
    c.m_color = color;
    return c;
}

KitContent KitContent::icon(QString name, double size, QColor color) {
    KitContent c;
    c.m_kind = Kind::icon;
    c.m_text = std::move(name);
    // An icon is drawn as text: the font's ligatures turn the name into a symbol. Its natural size
    // is therefore stored as a square, not measured from the letters of the name.
    c.m_font = QFont(QStringLiteral("Material Icons"));
    c.m_font.setPixelSize(static_cast<int>(std::lround(size)));
    c.m_color = color;
    c.m_imageSize = QSizeF(size, size);
    return c;
}

KitContent KitContent::image(QImage image, QSizeF size) {
    KitContent c;
    c.m_kind = Kind::image;
    c.m_image = std::move(image);
    c.m_imageSize = size;
    return c;
}

QSizeF KitContent::naturalSize() const {
    switch (m_kind) {
        case Kind::none: return {};
        case Kind::text: {
            const QFontMetricsF metrics(m_font);
            return QSizeF(metrics.horizontalAdvance(m_text), metrics.height());
        }
        case Kind::icon:
        case Kind::image: return m_imageSize;
    }
    return {};
}

void KitContent::paint(QPainter& painter, const QRectF& rect, bool fit) const {
    if (m_kind == Kind::none) {
        return;
    }
    const QSizeF natural = naturalSize();
    double s = 1.0;
    if (fit && natural.width() > 0 && natural.height() > 0) {
        // Fitting only ever shrinks, by one factor for both axes: content of 40 by 20 in a rect of
        // 20 by 20 gets s = 0.5 and is centred at 20 by 10. Without fit the content keeps its
        // natural size and may stick out of the rect.
        s = std::min({1.0, rect.width() / natural.width(), rect.height() / natural.height()});
    }
    const QSizeF size = natural * s;
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_kind == Kind::image) {
        painter.drawImage(target, m_image);
    } else {
        // Text is laid out at its natural size and scaled by the painter. A smaller font would
        // have to be a whole number of pixels and could miss the wanted size.
        painter.translate(target.topLeft());
        painter.scale(s, s);
        painter.setFont(m_font);
        painter.setPen(m_color);
        painter.drawText(QRectF(QPointF(0, 0), natural), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }
    painter.restore();
}

// The family is read from the theme on each call, so fonts should be asked for when painting or
// measuring rather than stored. Pixel sizes are whole: 12.5 becomes 13.
QFont kitFont(double pixelSize, int weight) {
    QFont font(appTheme().fontFamily);
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Only family, pixel size and weight count; italics or letter spacing make no difference here.
bool isKitFont(const QFont& font, const QFont& kit) {
    return font.family() == kit.family() && font.pixelSize() == kit.pixelSize() && font.weight() == kit.weight();
}

KitButton::KitButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

// The halo's callbacks capture this button, so the halo must not outlive it.
KitButton::~KitButton() { delete m_halo.data(); }

QWidget* KitButton::halo() const { return m_halo.data(); }

void KitButton::castHalo() {
    // The wish is remembered because a button built without a parent cannot have a layer yet;
    // event() makes it when a parent arrives.
    m_castsHalo = true;
    makeHalo();
}

void KitButton::makeHalo() {
    if (m_halo || !parentWidget()) return;
    auto reach = [this] {
        // Enough for the widest raised set of the kit until the face has been built.
        return m_face ? m_face->shadowMargin() : 12.0;
    };
    m_halo = new SpillLayer(this, reach, [this](QPainter& painter, const QRectF& owner) {
        // The layer may be painted before the button, so it builds the face itself instead of
        // relying on an earlier paintEvent.
        const std::optional<QRectF> box = buildFace();
        if (!box || !m_face) return;
        painter.setOpacity(painter.opacity() * faceOpacity());
        // A painter for this one call costs little, because the image comes from the shared cache
        // under the same decoration and size as the button's own.
        InsetBoxDecorationPainter(m_face.get()).paint(painter, box->topLeft() + owner.topLeft(), box->size());
    });
}

bool KitButton::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && m_castsHalo && !m_halo) {
        makeHalo();
    }
    return QWidget::event(event);
}

// Keeps the present decoration when the candidate looks the same. Its address is the cache key, so
// a new object on each paint would mean a new rasterisation each time. The returned reference
// holds until a call with a different look, which destroys the old decoration and its images.
const BoxDecoration& KitButton::face(BoxDecoration candidate) {
    if (!m_face || !(*m_face == candidate)) {
        m_face = std::make_unique<BoxDecoration>(std::move(candidate));
        // Renewed together with the face, as the painter points at the decoration that has just
        // been replaced.
        m_painter = std::make_unique<InsetBoxDecorationPainter>(m_face.get());
    }
    return *m_face;
}

// face() has to run first; until then there is no painter and nothing is drawn.
void KitButton::paintFace(QPainter& painter, const QRectF& box) {
    if (m_painter) {
        m_painter->paint(painter, box.topLeft(), box.size());
    }
    // Without this comparison each paint of the button would ask for another paint of the halo,
    // even when nothing has changed.
    if (m_halo && (m_haloFace != m_face.get() || m_haloBox != box)) {
        // A new look or place of the face: the part beyond the edge follows. (The face seen
        // last may be gone: only its address and reach are kept.)
        const double reach = m_face ? m_face->shadowMargin() : 0.0;
        const bool reachChanged = reach != m_haloReach;
        m_haloFace = m_face.get();
        m_haloReach = reach;
        m_haloBox = box;
        // The layer's reach callback reads the face's margin, so a new margin calls for follow();
        // otherwise a repaint is enough.
        if (reachChanged) {
            m_halo->follow();
        } else {
            m_halo->update();
        }
    }
}

void KitButton::mousePressEvent(QMouseEvent* event) {
    if (!acceptsInput()) {
        // A disabled button absorbs the press: nothing behind it reacts either.
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        // An ignored press travels on to the parent widget, so other mouse buttons still work
        // there.
        event->ignore();
        return;
    }
    // Set while a tap is held. Drag-off and release act only while it is set and clear it, so one
    // press ends in onTapUp or in onTapCancel, not in both.
    m_tracking = true;
    onTapDown();
    update();
}

void KitButton::mouseMoveEvent(QMouseEvent* event) {
    // Coming back onto the button does not revive the tap, as the release then finds m_tracking
    // cleared.
    if (m_tracking && !rect().contains(event->position().toPoint())) {
        // Dragged off while held: the tap is cancelled, no callback.
        m_tracking = false;
        onTapCancel();
        update();
    }
    if (!acceptsInput()) {
        event->ignore();
    }
}

void KitButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_tracking = false;
    if (rect().contains(event->position().toPoint())) {
        // The callback may delete this button, for instance by closing its screen. The guarded
        // pointer is null then, and update() is not called on a dead object.
        QPointer<KitButton> self(this);
        onTapUp();
        if (!self) {
            return;
        }
    } else {
        // Reached when the release lies outside although no move event has cancelled the tap
        // before.
        onTapCancel();
    }
    update();
}

void KitButton::enterEvent(QEnterEvent*) {
    if (acceptsInput()) {
        onHover(true);
        update();
    }
}

void KitButton::leaveEvent(QEvent*) {
    if (acceptsInput()) {
        onHover(false);
        update();
    }
}

namespace ButtonShadows {
// With step 1 and blurs 3 and 2, the widest outer shadow reaches 3 + 1 + 1 = 5, which gives a
// margin of 7.
std::vector<BoxShadow> textFace() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF19191C : MainColors::dark, legacy ? 0xFF3B3940 : MainColors::circleButton, 1, 3,
                         2, false);
}
std::vector<BoxShadow> gradientFace() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF19191C : 0xFF090909, legacy ? 0xFF3B3940 : 0xFF2D2D2D, 1, 3, 2, false);
}
std::vector<BoxShadow> circle() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF151517 : MainColors::dark, legacy ? 0xFF3F3E45 : MainColors::circleButton, 1, 5,
                         4, false);
}
// The margin depends on the sense: raised it is 5 + 2 + 2 + 2 = 11, while sunken only the two thin
// edge shadows lie outside and it is 2 + 1 + 1 + 2 = 6.
std::vector<BoxShadow> popup(bool sunken) {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF111012 : 0xFF090909, legacy ? 0xFF43424A : 0xFF2D2D2D, 2, 5, 4, sunken);
}
}  // namespace ButtonShadows

// The colours are read on each call. After a palette change the next paint offers a different
// candidate, and face() replaces the decoration.
GradientSpec accentGradient() {
    return {QPointF(-1, 0),
            QPointF(1, 0),
            {{0.0, QColor::fromRgba(GradientColors::gradientAccentStart())},
             {1.0, QColor::fromRgba(GradientColors::gradientAccentEnd())}}};
}

namespace {

// How strongly a disabled button still shows its content.
constexpr double kDisabledContentOpacity = 0.35;

GradientSpec darkGradient() {
    return {QPointF(-1, 0),
            QPointF(1, 0),
            {{0.0, QColor::fromRgba(MainColors::middle1)}, {1.0, QColor::fromRgba(MainColors::dark)}}};
}

BoxDecoration roundedFace(double radius, std::optional<QColor> color, std::optional<GradientSpec> gradient,
                          std::vector<BoxShadow> shadows) {
    BoxDecoration d;
    d.borderRadius = BorderRadius::circular(radius);
    d.color = color;
    d.gradient = std::move(gradient);
    d.boxShadow = std::move(shadows);
    return d;
}

QSize ceilSize(const QSizeF& s) {
    // Rounded up, so that a fraction of a pixel does not cut off the text.
    return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

}  // namespace

RoundTextButton::RoundTextButton(QString label, std::function<void()> onPressed, std::optional<GradientSpec> gradient,
                                 std::optional<QColor> textColor, std::optional<QFont> textStyle, QMarginsF padding,
                                 QWidget* parent)
    : KitButton(parent),
      m_label(std::move(label)),
      m_onPressed(std::move(onPressed)),
      m_gradient(std::move(gradient)),
      m_textColor(textColor),
      m_textStyle(std::move(textStyle)),
      m_padding(padding) {
    // Screen readers (and scripts that drive the program) know the button by its label.
    setAccessibleName(m_label);
    castHalo();
}

void RoundTextButton::setText(QString label) {
    if (label == m_label) return;
    m_label = std::move(label);
    setAccessibleName(m_label);
    // The size hint depends on the label, so the layout has to be told; update() alone would
    // repaint at the old size.
    updateGeometry();
    update();
}

KitContent RoundTextButton::label() const {
    // The defaults are looked up on each call, so a label without its own style follows the theme
    // and palette.
    return KitContent::text(m_label, m_textStyle.value_or(kitFont(18)),
                            m_textColor.value_or(QColor::fromRgba(MainColors::ultraLight)));
}

QSize RoundTextButton::sizeHint() const {
    const QSizeF s = label().naturalSize();
    return ceilSize(
        QSizeF(s.width() + m_padding.left() + m_padding.right(), s.height() + m_padding.top() + m_padding.bottom()));
}

std::optional<QRectF> RoundTextButton::buildFace() {
    face(roundedFace(20, m_gradient ? std::nullopt : std::optional<QColor>(QColor::fromRgba(MainColors::buttonColor)),
                     m_gradient, ButtonShadows::textFace()));
    // The face fills the widget to its edge, so its outer shadows fall outside the widget's clip
    // and need the halo to be seen.
    return QRectF(rect());
}

void RoundTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter, *buildFace());
    // Set after the face is drawn, so hovering dims only the label.
    painter.setOpacity(hoverOpacity());
    label().paint(painter, QRectF(rect()).marginsRemoved(m_padding));
}

void RoundTextButton::onTapUp() {
    // The pressed state is reset before the callback, because the callback may destroy the button
    // and no member may be touched afterwards.
    m_button.tapCancel();
    if (m_onPressed) m_onPressed();
}

RoundTextButtonV2::RoundTextButtonV2(QString label, std::function<void()> onPressed, bool disabled,
                                     std::optional<QString> value, QWidget* parent)
    : KitButton(parent),
      m_label(std::move(label)),
      m_onPressed(std::move(onPressed)),
      m_disabled(disabled),
      m_value(std::move(value)) {
    setAccessibleName(m_label);
    castHalo();
}

QSize RoundTextButtonV2::sizeHint() const {
    const QFontMetricsF label(kitFont(18));
    double w = label.horizontalAdvance(m_label);
    if (m_value) {
        // 16 is the gap between label and value; paintEvent leaves the same one.
        w += 16 + QFontMetricsF(kitFont(16)).horizontalAdvance(*m_value + QStringLiteral(" \u203A"));
    }
    // 62 and 13 are twice the margins of 31 and 6.5 that paintEvent takes off. A label 80 wide
    // with a value 40 wide asks for 80 + 16 + 40 + 62 = 198.
    return ceilSize(QSizeF(w + 62, label.height() + 13));
}

void RoundTextButtonV2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A disabled button is drawn whole through an alpha filter of 0.6.
    painter.setOpacity(faceOpacity());
    paintFace(painter, *buildFace());
    // Multiplied, not set, so that the opacity of the whole button goes on applying to the text.
    painter.setOpacity(painter.opacity() * hoverOpacity());
    const QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(31, 6.5, 31, 6.5));
    const QColor labelColor = withOpacity(MainColors::ultraLight, m_disabled ? 0.5 : 1.0);
    if (!m_value) {
        KitContent::text(m_label, kitFont(18), labelColor).paint(painter, inner);
        return;
    }
    const QFont labelFont = kitFont(18);
    const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(m_label);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(labelFont);
    painter.setPen(labelColor);
    painter.drawText(QRectF(inner.left(), inner.top(), labelWidth, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_label);
    const QFont valueFont = kitFont(16);
    // The label gets its full width and the value what is left. A label longer than the button
    // would make that negative, hence the lower bound of 0.
    const QRectF valueRect(inner.left() + labelWidth + 16, inner.top(), std::max(0.0, inner.width() - labelWidth - 16),
                           inner.height());
    // The arrow is part of the shortened text, so it is the first thing to give way when the value
    // does not fit.
    const QString value =
        QFontMetricsF(valueFont).elidedText(*m_value + QStringLiteral(" \u203A"), Qt::ElideRight, valueRect.width());
    painter.setFont(valueFont);
    painter.setPen(withOpacity(MainColors::light2, m_disabled ? 0.5 : 1.0));
    painter.drawText(valueRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, value);
}

std::optional<QRectF> RoundTextButtonV2::buildFace() {
    face(roundedFace(20, m_disabled ? withOpacity(MainColors::dark, 0.5) : QColor::fromRgba(MainColors::buttonColor),
                     std::nullopt, ButtonShadows::textFace()));
    return QRectF(rect());
}

void RoundTextButtonV2::onTapUp() {
    m_button.tapCancel();
    if (m_onPressed) m_onPressed();
}

HoverFade::HoverFade(QWidget* owner) {
    m_animation.setDuration(100);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    // Each animation step stores the opacity and repaints the owner. The owner is also the
    // connection's context, so the connection ends with it.
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, owner, [this, owner](const QVariant& v) {
        m_opacity = v.toDouble();
        owner->update();
    });
}

void HoverFade::setHovered(bool hovered) {
    const double target = hovered ? 0.8 : 1.0;
    // A repeated call for the same state must not restart a running fade.
    if (target == m_target) {
        return;
    }
    m_target = target;
    m_animation.stop();
    // Starts from the opacity reached so far: a pointer that leaves at 0.9 fades from 0.9 back to
    // 1.0 without a jump.
    m_animation.setStartValue(m_opacity);
    m_animation.setEndValue(target);
    m_animation.start();
}

// The gradient button's label as a widget of its own, so that ShrinkToFit can scale it.
class GradientButtonLabel : public QWidget {
public:
    // The fade is borrowed, not owned. The constructor may only store the pointer, as the button's
    // fade is not yet constructed at this moment.
    GradientButtonLabel(QString text, const HoverFade* fade) : m_text(std::move(text)), m_fade(fade) {}
    KitContent content() const {
        return KitContent::text(m_text, kitFont(18), QColor::fromRgba(AccentColors::fontColor));
    }
    QSize sizeHint() const override { return ceilSize(content().naturalSize()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_fade ? m_fade->opacity() : 1.0);
        content().paint(painter, rect());
    }

private:
    QString m_text;
    const HoverFade* m_fade;
};

// The members depend on each other: m_fade repaints the label and so needs it first, while the
// label receives the address of m_fade before that member is constructed. This works because the
// label reads the fade only when it paints.
GradientElevatedButton::GradientElevatedButton(QString label, std::function<void()> onPressed, bool disabled,
                                               QWidget* parent)
    : KitButton(parent),
      m_label(std::move(label)),
      m_onPressed(std::move(onPressed)),
      m_disabled(disabled),
      m_labelView(new GradientButtonLabel(m_label, &m_fade)),
      m_shrink(new ShrinkToFit(3, m_labelView, this)),
      // The fade repaints the label, whose rendering is cached by the scaling effect.
      m_fade(m_labelView) {
    // Taps belong to the button, not to its label.
    m_shrink->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(m_label);
    castHalo();
}

double GradientElevatedButton::labelScale() const { return m_shrink->scale(); }

void GradientElevatedButton::resizeEvent(QResizeEvent*) {
    // The label box spans the face less its side padding; at the button's natural height
    // it leaves the label its height plus the 3 it takes when filling the width.
    const double innerWidth = std::max(0, width() - 62);
    // 31 on each side makes the 62 taken off above: a button 200 wide gives the label 138,
    // starting at x = 31.
    m_shrink->setGeometry(31, 0, static_cast<int>(innerWidth), height());
    // Equal minimum and maximum make the width fixed. With a font height of 21 the button is
    // naturally 31 high, so the label may use up to 24.
    m_shrink->setConstraints(BoxConstraints{innerWidth, innerWidth, 0, std::max(0.0, height() - 7.0)});
}

// The repaint offers a face with the other gradient, which face() takes as a new look; onTapUp
// reads the same flag before it runs the callback.
void GradientElevatedButton::setDisabled(bool disabled) {
    m_disabled = disabled;
    update();
}

std::vector<BoxShadow> GradientElevatedButton::unpressedBoxShadow() { return ButtonShadows::gradientFace(); }

QSize GradientElevatedButton::sizeHint() const {
    const QFontMetricsF m(kitFont(18));
    return ceilSize(QSizeF(m.horizontalAdvance(m_label) + 62, m.height() + 10));
}

int GradientElevatedButton::heightForWidth(int width) const {
    // Given a width, the face fills it, takes its label's height plus 3 and shrinks
    // uniformly when the label is too long.
    const QSizeF natural = sizeHint();
    const BoxConstraints tight{static_cast<double>(width), static_cast<double>(width), 0,
                               std::numeric_limits<double>::infinity()};
    // Runs the scaling rule that the label uses, but on the whole face at a fixed width and
    // without a height limit. The lambda stands for the child: it takes its natural size, or the
    // minimum if that is larger.
    const auto layout = RenderShrinkToFit(3).layout(tight, natural.height(), [&natural](const BoxConstraints& child) {
        return QSizeF(std::max(child.minWidth, natural.width()), std::max(child.minHeight, natural.height()));
    });
    return static_cast<int>(std::ceil(layout.size.height()));
}

std::optional<QRectF> GradientElevatedButton::buildFace() {
    // The accent gradient lies over a base colour, so a translucent skin still reads as a face.
    face(roundedFace(20, QColor::fromRgba(MainColors::middle1), m_disabled ? darkGradient() : accentGradient(),
                     unpressedBoxShadow()));
    return QRectF(rect());
}

void GradientElevatedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the face is painted here. The label is a child widget and Qt paints children after
    // their parent, so it ends up on top.
    paintFace(painter, *buildFace());
}

void GradientElevatedButton::onTapUp() {
    m_button.tapCancel();
    // The pressed state is reset even for a disabled button; only the callback is held back.
    if (!m_disabled && m_onPressed) m_onPressed();
}

void GradientElevatedButton::onHover(bool hovered) {
    m_hover.set(hovered);
    m_fade.setHovered(hovered);
}

CustomRoundButton::CustomRoundButton(KitContent content, std::function<void()> onPressed, QWidget* parent)
    : KitButton(parent), m_content(std::move(content)), m_onPressed(std::move(onPressed)) {
    castHalo();
}

std::optional<QRectF> CustomRoundButton::buildFace() {
    // Radius 20 is more than half of the 32 unit side, so RRect::path cuts it to 16 and the face
    // becomes a full circle.
    face(roundedFace(20,
                     QColor::fromRgba(MainColors::useOldColorPalette ? MainColors::middle1 : MainColors::buttonColor),
                     std::nullopt, ButtonShadows::gradientFace()));
    // The face keeps this size at the top left corner, whatever size the widget gets.
    return QRectF(0, 0, 32, 32);
}

void CustomRoundButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = *buildFace();
    paintFace(painter, box);
    painter.setOpacity(hoverOpacity());
    m_content.paint(painter, box, true);
}

void CustomRoundButton::onTapUp() {
    m_button.tapCancel();
    if (m_onPressed) m_onPressed();
}

CircleButton::CircleButton(KitContent content, std::function<void()> onTap, double diameter, double tapAreaSize,
                           std::optional<QColor> fill, QWidget* parent)
    : KitButton(parent),
      m_content(std::move(content)),
      m_onTap(std::move(onTap)),
      m_diameter(diameter),
      m_tapAreaSize(tapAreaSize),
      m_fill(fill) {}

QSize CircleButton::sizeHint() const { return ceilSize(QSizeF(m_tapAreaSize, m_tapAreaSize)); }

QRectF CircleButton::circleRect() const {
    // A diameter larger than the tap area is cut to it. The strip around the circle has to hold
    // the shadow, as this button casts no halo: a diameter of 32 in an area of 50 leaves 9 on each
    // side, the margin of its shadow set.
    const double side = std::min(m_diameter, m_tapAreaSize);
    return QRectF((m_tapAreaSize - side) / 2, (m_tapAreaSize - side) / 2, side, side);
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    BoxDecoration d;
    d.shape = BoxShape::circle;
    d.color = m_fill.value_or(
        QColor::fromRgba(MainColors::useOldColorPalette ? MainColors::middle1 : MainColors::buttonColor));
    d.boxShadow = ButtonShadows::circle();
    // Has to come before paintFace, which draws whatever decoration face() accepted last.
    face(std::move(d));
    const QRectF circle = circleRect();
    paintFace(painter, circle);
    // A disabled button's content is faded, so that it reads as not to be pressed.
    painter.setOpacity(isEnabled() ? hoverOpacity() : kDisabledContentOpacity);
    m_content.paint(painter, circle.adjusted(5, 5, -5, -5), true);
}

void CircleButton::onTapUp() {
    if (m_onTap) m_onTap();
}

GradientCircleButton::GradientCircleButton(KitContent content, std::function<void()> onTap, QWidget* parent)
    : KitButton(parent), m_content(std::move(content)), m_onTap(std::move(onTap)), m_fade(this) {}

// 10 is twice the inset of 5 in paintEvent, so at this size the content is shown unscaled.
QSize GradientCircleButton::sizeHint() const { return ceilSize(m_content.naturalSize() + QSizeF(10, 10)); }

void GradientCircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Up to a shorter side of 100 the radius is cut to half that side, so a square button becomes
    // a circle. The shadow list is empty but present, which still gives the image a margin of 2.
    face(roundedFace(50, QColor::fromRgba(MainColors::middle1), accentGradient(), {}));
    paintFace(painter, rect());
    painter.setOpacity(m_fade.opacity());
    m_content.paint(painter, QRectF(rect()).adjusted(5, 5, -5, -5), true);
}

void GradientCircleButton::onTapUp() {
    if (m_onTap) m_onTap();
}

void GradientCircleButton::onHover(bool hovered) {
    m_hover.set(hovered);
    m_fade.setHovered(hovered);
}

MyIconButton::MyIconButton(KitContent content, std::function<void()> onTap, QWidget* parent)
    : KitButton(parent), m_content(std::move(content)), m_onTap(std::move(onTap)) {}

QSize MyIconButton::sizeHint() const { return ceilSize(m_content.naturalSize() + QSizeF(10, 10)); }

void MyIconButton::setContent(KitContent content) {
    m_content = std::move(content);
    // Only a repaint follows, so the button keeps its size and larger content is shrunk into it.
    update();
}

void MyIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(hoverOpacity());
    m_content.paint(painter, QRectF(rect()).adjusted(5, 5, -5, -5), true);
}

void MyIconButton::onTapUp() {
    if (m_onTap) m_onTap();
}

PopupButton::PopupButton(KitContent content, std::function<QFuture<void>()> open, QWidget* parent)
    : KitButton(parent), m_content(std::move(content)), m_open(std::move(open)) {}

// Of the 32, 16 is the free strip above and below the face and 16 the padding inside it. Content
// of 24 by 24 asks for 40 by 56, which gives a face of 40 by 40.
QSize PopupButton::sizeHint() const { return ceilSize(m_content.naturalSize() + QSizeF(16, 32)); }

void PopupButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(0, 8, 0, -8);
    // The state picks raised or sunken shadows. The inset flags take part in the comparison, so a
    // change of state produces a new face.
    face(roundedFace(25, QColor::fromRgba(MainColors::middle1), std::nullopt, ButtonShadows::popup(m_button.state())));
    paintFace(painter, box);
    painter.setOpacity(hoverOpacity());
    m_content.paint(painter, box.adjusted(8, 8, -8, -8), true);
}

void PopupButton::onTapUp() {
    // Unlike the other buttons, this one enters the pressed state on release and stays in it until
    // the popup's future has finished.
    m_button.tapDown();
    update();
    if (!m_open) {
        return;
    }
    QFuture<void> future = m_open();
    // The watcher is the button's child: a button removed before the popup closes never
    // hears of it.
    auto* watcher = new QFutureWatcher<void>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Copied out of the watcher before that is scheduled for deletion, as the future is still
        // needed below.
        QFuture<void> done = watcher->future();
        watcher->deleteLater();
        // Released on failure too: a popup that failed to open or close must not leave the
        // button sunk for good. The failure still goes to the uncaught-error handler.
        m_button.tapCancel();
        update();
        try {
            // Does not block, because the future has already finished; it is called to rethrow an
            // exception stored in it. That must be caught here, since Qt does not support
            // exceptions that leave a slot.
            done.waitForFinished();
        } catch (...) {
            reportUncaught(std::current_exception());
        }
    });
    // Set after connecting, so that the finished signal is not missed even if the future is
    // already done.
    watcher->setFuture(future);
}

}  // namespace lw
