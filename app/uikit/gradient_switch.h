#pragma once

// The kit's on/off switch: a 44 by 24 pill, the accent gradient when on and middle1 when
// off, with an 18-point ultraLight knob. Fill and knob slide over 180 ms, eased in and out,
// on the injected time source.

#include <QPointF>
#include <QWidget>

#include <functional>

#include "uikit/kit_animation.h"
#include "uikit/tap.h"

namespace lw {

class GradientSwitch : public QWidget {
public:
    explicit GradientSwitch(bool value, std::function<void()> onTap, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return m_value; }
    // 0 at the left, 1 at the right, as painted now.
    double knobPosition() const;
    QSize sizeHint() const override { return QSize(44, 24); }
    // The knob's centre in the switch's own coordinates for a position.
    static QPointF knobCentre(double position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_value;
    std::function<void()> m_onTap;
    TapTracker m_tap;
    // Runs 0 (off) to 1 (on); the knob stands at its eased value.
    KitAnimation m_animation{std::chrono::milliseconds(180)};
};

}  // namespace lw
