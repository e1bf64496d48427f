/*
 * Draws raised buttons, a two-half switch and a fading hairline, with helpers that colour painted
 * content by a gradient and draw the switch's icons. The buttons rebuild their decoration from the
 * current palette in each paint. RoundPressedButton only shows a pressed flag and reports taps;
 * RoundRaisedButton wraps one, keeps the press state and pushes look and content back into it,
 * while RoundRaisedButton2 does both jobs itself. TweenButton reads its selected half from the
 * SwitchCubit it is given, repaints when that cubit's stream emits, and writes taps back to it.
 */
#include "uikit/raised_buttons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "uikit/colors.h"
#include "uikit/responsive.h"
#include "uikit/small_painters.h"

namespace lw {

namespace ButtonShadows {
// The palette flag is read on each call, so the result must not be cached across a palette change.
std::vector<BoxShadow> pressedButtonRest() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF232326 : 0xFF0E0E0E, legacy ? 0xFF696872 : 0xFF323232, 2, 5, 4, false);
}
std::vector<BoxShadow> pressedButtonPushed() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF1C1C1F : 0xFF000000, legacy ? 0xFF706E7B : 0xFF6E6E76, 2, 5, 4, true);
}
std::vector<BoxShadow> switchRest() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF151517 : 0xFF090909, legacy ? 0xFF3F3E45 : 0xFF2D2D2D, 1, 3, 2, false);
}
std::vector<BoxShadow> switchActive() {
    const bool legacy = MainColors::useOldColorPalette;
    return reliefShadows(legacy ? 0xFF111112 : 0xFF0E0E0E, legacy ? 0xFF2B2B30 : 0xFF303030, 2, 5, 4, true);
}
}  // namespace ButtonShadows

// The radii run clockwise from the top left corner, so `left` fills the first and last places:
// both corners of the left side.
BorderRadius roundDirectRadius(RoundDirect direction, double r) {
    switch (direction) {
        case RoundDirect::left: return {r, 0, 0, r};
        case RoundDirect::right: return {0, r, r, 0};
        case RoundDirect::all: return BorderRadius::circular(r);
    }
    return {};
}

RoundPressedButton::RoundPressedButton(KitContent content, bool pressed, std::function<void()> onTapDown,
                                       std::function<void()> onTapUp, std::function<void()> onTapCancel,
                                       RoundDirect direction, std::optional<double> height, QWidget* parent)
    : KitButton(parent),
      m_content(std::move(content)),
      m_pressed(pressed),
      m_onTapDown(std::move(onTapDown)),
      m_onTapUp(std::move(onTapUp)),
      m_onTapCancel(std::move(onTapCancel)),
      m_direction(direction),
      m_height(height) {
    castHalo();
}

// Changes the look only; no tap callback runs, so an owner can call it from inside one.
void RoundPressedButton::setPressed(bool pressed) {
    m_pressed = pressed;
    update();
}

void RoundPressedButton::setContent(KitContent content) {
    m_content = std::move(content);
    update();
}

// A height given to the constructor wins over the window's size class.
double RoundPressedButton::faceHeight() const {
    if (m_height) {
        return *m_height;
    }
    return Responsive::isTablet(Responsive::windowSize(this)) ? 56 : 40;
}

QSize RoundPressedButton::sizeHint() const {
    // Rounded up so that a fractional content width is not cut: 83.2 + 40 gives 124.
    return QSize(static_cast<int>(std::ceil(m_content.naturalSize().width() + 40)),
                 static_cast<int>(std::ceil(faceHeight())));
}

// Sets the decoration for the current press state and returns the box it fills, centred
// vertically. A face of 40 in a widget 56 tall starts at y = 8; in a widget only 30 tall it
// shrinks to 30 and starts at 0.
std::optional<QRectF> RoundPressedButton::buildFace() {
    BoxDecoration d;
    d.borderRadius = roundDirectRadius(m_direction, 100);
    d.color = QColor::fromRgba(MainColors::useOldColorPalette ? MainColors::middle2 : MainColors::dark);
    d.boxShadow = m_pressed ? ButtonShadows::pressedButtonPushed() : ButtonShadows::pressedButtonRest();
    face(std::move(d));
    const double h = std::min<double>(faceHeight(), height());
    return QRectF(0, (height() - h) / 2, width(), h);
}

void RoundPressedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // buildFace() has to run before paintFace(), as it sets the decoration for this paint. The
    // dereference relies on it returning a box on every path.
    const QRectF box = *buildFace();
    paintFace(painter, box);
    // Set after the face is painted, so the hover opacity applies to the content and not to the
    // face.
    painter.setOpacity(hoverOpacity());
    m_content.paint(painter, box, true);
}

void RoundPressedButton::onTapDown() {
    // The callbacks are optional, and calling an empty std::function throws.
    if (m_onTapDown) m_onTapDown();
}
void RoundPressedButton::onTapUp() {
    if (m_onTapUp) m_onTapUp();
}
void RoundPressedButton::onTapCancel() {
    if (m_onTapCancel) m_onTapCancel();
}

RoundRaisedButton::RoundRaisedButton(KitContent pressedContent, KitContent releasedContent,
                                     std::function<void()> onPressed, std::optional<double> height,
                                     RoundDirect direction, QWidget* parent)
    : QWidget(parent),
      m_pressedContent(std::move(pressedContent)),
      m_releasedContent(std::move(releasedContent)),
      m_onPressed(std::move(onPressed)) {
    // Reads the member because the parameter was already moved from in the initialiser list. The
    // face gets its own copy, so later changes must go through refresh().
    m_face = new RoundPressedButton(
        m_releasedContent, false,
        [this] {
            m_button.tapDown();
            refresh();
        },
        [this] {
            // tapCancel() also ends a completed tap. The state is reset and shown before
            // m_onPressed runs, so the callback finds the button released.
            m_button.tapCancel();
            refresh();
            if (m_onPressed) m_onPressed();
        },
        [this] {
            m_button.tapCancel();
            refresh();
        },
        direction, height, this);
}

void RoundRaisedButton::resizeEvent(QResizeEvent*) { m_face->setGeometry(rect()); }

// Replaces both contents and shows the one that fits the current state, so it also works in the
// middle of a press.
void RoundRaisedButton::setContent(KitContent pressedContent, KitContent releasedContent) {
    m_pressedContent = std::move(pressedContent);
    m_releasedContent = std::move(releasedContent);
    refresh();
}

void RoundRaisedButton::refresh() {
    m_face->setPressed(m_button.state());
    m_face->setContent(m_button.state() ? m_pressedContent : m_releasedContent);
}

RoundRaisedButton2::RoundRaisedButton2(KitContent pressedImage, KitContent releasedImage,
                                       std::function<void()> onPressed, QWidget* parent)
    : KitButton(parent),
      m_pressedImage(std::move(pressedImage)),
      m_releasedImage(std::move(releasedImage)),
      m_onPressed(std::move(onPressed)) {
    castHalo();
}

QSize RoundRaisedButton2::sizeHint() const {
    return QSize(static_cast<int>(std::ceil(m_releasedImage.naturalSize().width() + 40)), 55);
}

// The shadow is the same pressed or not; a press shows only in the content. The face leaves out 10
// pixels above and below, so the hinted height of 55 gives a face of 35.
std::optional<QRectF> RoundRaisedButton2::buildFace() {
    BoxDecoration d;
    d.borderRadius = BorderRadius{0, 29, 29, 0};
    d.color = QColor::fromRgba(MainColors::useOldColorPalette ? MainColors::middle1 : MainColors::buttonColor);
    d.boxShadow = GradientElevatedButton::unpressedBoxShadow();
    face(std::move(d));
    return QRectF(rect()).adjusted(0, 10, 0, -10);
}

void RoundRaisedButton2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = *buildFace();
    paintFace(painter, box);
    painter.setOpacity(hoverOpacity());
    (m_button.state() ? m_pressedImage : m_releasedImage).paint(painter, box, true);
}

void RoundRaisedButton2::onTapUp() {
    // The state goes back to released before the callback, which may open something over the
    // button.
    m_button.tapCancel();
    update();
    if (m_onPressed) m_onPressed();
}

TweenButton::TweenButton(SwitchCubit& switchCubit, std::function<void()> onUpper, std::function<void()> onLower,
                         QWidget* parent)
    : QWidget(parent), m_switch(switchCubit), m_onUpper(std::move(onUpper)), m_onLower(std::move(onLower)) {
    m_subscription = m_switch.stream().listen(this, [this](const int&) { update(); });
}

// Keeps one decoration and painter per half and rebuilds them only when the decoration differs.
// The painter is given a raw pointer to the stored decoration, so the two must be replaced
// together.
const BoxDecoration& TweenButton::halfFace(int half, BoxDecoration candidate) {
    if (!m_faces[half] || !(*m_faces[half] == candidate)) {
        m_faces[half] = std::make_unique<BoxDecoration>(std::move(candidate));
        m_painters[half] = std::make_unique<InsetBoxDecorationPainter>(m_faces[half].get());
    }
    return *m_faces[half];
}

void TweenButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double left = (width() - 30) / 2.0;
    // From here on x runs from 0 to 30 across the centred switch: a widget 50 wide shifts it by
    // 10. mouseReleaseEvent() must use the same offset.
    painter.translate(left, 0);
    for (int half = 0; half < 2; ++half) {
        const bool active = m_switch.state() == half;
        BoxDecoration d;
        d.borderRadius = half == 0 ? BorderRadius{30, 30, 0, 0} : BorderRadius{0, 0, 30, 30};
        d.color = QColor::fromRgba(active ? MainColors::circleButton : MainColors::middle1);
        d.boxShadow = active ? ButtonShadows::switchActive() : ButtonShadows::switchRest();
        // Called for its effect: it makes sure that m_painters[half] exists and matches this
        // state.
        halfFace(half, std::move(d));
        const QRectF box = half == 0 ? upperRect() : lowerRect();
        m_painters[half]->paint(painter, box.topLeft(), box.size());

        // Icon centred horizontally, halfway between the centre and the outer edge.
        const QImage icon = switchIcon(half == 0, 14);
        const QPointF centre(box.center().x(), box.center().y() + (half == 0 ? 0.5 : -0.5) * (box.height() - 14) / 2);
        // Tinted in an image of its own, because SourceIn works on the alpha of what is already
        // there; on the widget it would colour the whole square instead of the icon's shape.
        QImage tinted(icon.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter tint(&tinted);
            tint.drawImage(0, 0, icon);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(tinted.rect(), QColor::fromRgba(active ? MainColors::ultraLight : MainColors::light2));
        }
        painter.drawImage(QPointF(centre.x() - 7, centre.y() - 7), tinted);

        if (active) {
            // Runs from the outer edge of the half to its centre, where it is fully transparent;
            // past its end a gradient keeps the last colour, so the inner half of the border gets
            // no accent.
            QLinearGradient g(QPointF(box.center().x(), half == 0 ? box.top() : box.bottom()), box.center());
            g.setColorAt(0, QColor::fromRgba(AccentColors::color2));
            g.setColorAt(1, QColor(0, 0, 0, 0));
            painter.save();
            painter.translate(box.topLeft());
            // The border painter gets only a size and draws from the origin, so the gradient's
            // points are moved into the same box-relative coordinates.
            g.setStart(g.start() - box.topLeft());
            g.setFinalStop(g.finalStop() - box.topLeft());
            BorderGradientPainter(g).paint(painter, box.size());
            painter.restore();
        }
    }
    painter.setPen(QPen(QColor::fromRgba(MainColors::light2), 1));
    // Centred on 31.5, a pen 1 wide covers exactly the row from 31 to 32 instead of smearing over
    // two. Drawn last, so it lies over both halves.
    painter.drawLine(QPointF(0, 31.5), QPointF(30, 31.5));
}

// A press that is not accepted travels on to the parent widget.
void TweenButton::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void TweenButton::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF offset((width() - 30) / 2.0, 0);
    const std::optional<QPointF> pressAt = m_tap.pressPosition();
    // A tap selects the half it began on, when it ends there too.
    const QRectF upper = upperRect().translated(offset);
    const QRectF lower = lowerRect().translated(offset);
    const bool onUpper = pressAt && upper.contains(*pressAt);
    const bool onLower = pressAt && lower.contains(*pressAt);
    // release() stands first so that it runs even when the press hit neither half; the lower
    // rectangle is then just a filler, and the second test rejects the tap.
    if (!m_tap.release(event, onUpper ? upper : lower) || !(onUpper || onLower)) return;
    if (onUpper) {
        // The cubit changes before the callback, which therefore sees the new half. A tap on the
        // half already selected still runs the callback.
        m_switch.select(0);
        update();
        if (m_onUpper) m_onUpper();
    } else {
        m_switch.select(1);
        update();
        if (m_onLower) m_onLower();
    }
}

GradientLinear::GradientLinear(QMarginsF margin, QWidget* parent) : QWidget(parent), m_margin(margin) {}

QSize GradientLinear::sizeHint() const {
    // One pixel of line plus the margins, rounded up: margins of 8 and 8.5 give 18.
    return QSize(100, static_cast<int>(std::ceil(1 + m_margin.top() + m_margin.bottom())));
}

QLinearGradient GradientLinear::gradient(const QRectF& line) {
    QLinearGradient g(QPointF(line.left(), line.center().y()), QPointF(line.right(), line.center().y()));
    g.setColorAt(0, withOpacity(MainColors::ultraLight, 0));
    g.setColorAt(0.5, QColor::fromRgba(MainColors::ultraLight));
    g.setColorAt(1, withOpacity(MainColors::ultraLight, 0));
    return g;
}

void GradientLinear::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF line(m_margin.left(), m_margin.top(), width() - m_margin.left() - m_margin.right(), 1);
    painter.fillRect(line, gradient(line));
}

// Paints the content into a transparent layer, then replaces its colours with the gradient while
// keeping its alpha. Content and gradient both use coordinates from (0, 0) to `size`, so the
// caller moves the painter to the target place first.
void paintGradientMask(QPainter& painter, const QSizeF& size, const QLinearGradient& gradient,
                       const std::function<void(QPainter&)>& paintContent) {
    // The layer matches the target's pixel density to stay sharp: 100 by 20 at ratio 2 becomes 200
    // by 40 pixels, still drawn in logical units.
    const double r = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((size * r).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(r);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        paintContent(p);
        // Must follow the content, whose alpha it uses. The gradient's own alpha counts too: where
        // it is transparent, the content vanishes.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), size), gradient);
    }
    painter.drawImage(QRectF(QPointF(0, 0), size), layer);
}

// Draws in white on a 14 by 14 grid scaled to `pixelSize`; only the alpha matters to TweenButton,
// which lays its own colour over it.
QImage switchIcon(bool upper, int pixelSize) {
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixelSize / 14.0, pixelSize / 14.0);
    QPainterPath path;
    if (upper) {
        // A cup: the win side.
        path.moveTo(2, 1);
        path.lineTo(12, 1);
        path.cubicTo(12, 7, 9, 8.5, 7, 8.5);
        path.cubicTo(5, 8.5, 2, 7, 2, 1);
        // Cup, stem and foot meet at 8.5 and 11 without overlapping; under the path's default
        // odd-even fill an overlap would become a hole.
        path.addRect(6.2, 8.5, 1.6, 2.5);
        path.addRoundedRect(QRectF(3.5, 11, 7, 2), 0.8, 0.8);
    } else {
        // A broken shield: the lose side.
        path.moveTo(7, 1);
        path.lineTo(12.5, 3);
        path.cubicTo(12.5, 8.5, 10, 11.5, 7, 13);
        path.cubicTo(4, 11.5, 1.5, 8.5, 1.5, 3);
        path.closeSubpath();
        QPainterPath crack;
        // The crack runs from 0 to 14, past the shield's 1 to 13, so that subtracting it splits
        // the shield right through.
        crack.moveTo(7.8, 0);
        crack.lineTo(5.8, 5.5);
        crack.lineTo(8.4, 7);
        crack.lineTo(6.2, 14);
        crack.lineTo(7.6, 14);
        crack.lineTo(9.8, 7);
        crack.lineTo(7.2, 5.5);
        crack.lineTo(9.2, 0);
        crack.closeSubpath();
        path = path.subtracted(crack);
    }
    p.fillPath(path, Qt::white);
    return image;
}

}  // namespace lw
