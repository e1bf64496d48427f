/*
 * Paints a sliding pill and reports taps without changing its own value: a tap only calls onTap,
 * and the look changes through setValue. That starts the animation, with a repaint as its
 * callback. Painting takes one eased position for both the gradient's opacity and the knob, so the
 * two stay in step.
 */
#include "uikit/gradient_switch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "uikit/colors.h"
#include "uikit/easing.h"

namespace lw {

GradientSwitch::GradientSwitch(bool value, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_value(value), m_onTap(std::move(onTap)) {
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
    m_animation.setValue(value ? 1.0 : 0.0);
}

void GradientSwitch::setValue(bool value) {
    if (value == m_value) return;
    m_value = value;
    m_animation.animateTo(value ? 1.0 : 0.0, [this] { update(); });
}

double GradientSwitch::knobPosition() const { return Curves::easeInOut.transform(m_animation.value()); }

// The 9-point radius plus a 3-point gap puts the centre at 12 when off and 12 + 20 = 32 when on,
// leaving the same gap at the right.
QPointF GradientSwitch::knobCentre(double position) { return QPointF(3 + 9 + position * (44 - 24), 12); }

void GradientSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double position = knobPosition();
    const QRectF pill(0, 0, 44, 24);
    QPainterPath path;
    path.addRoundedRect(pill, 12, 12);
    // The fill fades between the two looks as the knob travels.
    p.fillPath(path, QColor::fromRgba(MainColors::middle1));
    p.save();
    p.setOpacity(position);
    p.fillPath(path, GradientColors::gradientAccent(pill));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(MainColors::ultraLight));
    p.drawEllipse(knobCentre(position), 9, 9);
}

void GradientSwitch::mousePressEvent(QMouseEvent* event) { event->setAccepted(m_tap.press(event)); }

void GradientSwitch::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tap.release(event, this) && m_onTap) m_onTap();
}

}  // namespace lw
