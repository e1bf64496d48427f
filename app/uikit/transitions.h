#pragma once

// Lets a part of a panel appear and disappear: it slides in from three times its own
// width to the left while fading in, over 300 ms through the ease-out exponential curve,
// and takes no space once fully hidden. While it moves, the child is drawn by the window at
// its place there, so it shows outside the transistor's own box. Driven by the injected time source.

#include <QPointer>
#include <QWidget>

#include "runtime/time_source.h"

class QGraphicsOpacityEffect;

namespace lw {

class SlideVisibilityTransistor : public QWidget {
public:
    SlideVisibilityTransistor(QWidget* child, bool visible, QWidget* parent = nullptr);
    ~SlideVisibilityTransistor() override;

    // Runs forward when it becomes true, backwards otherwise, from wherever it stands.
    void setShown(bool visible);

    double controllerValue() const { return m_value; }
    bool isRunning() const { return m_timer.isActive(); }
    bool isShowChild() const { return m_isShowChild; }
    // The child's horizontal offset in units of its width (−3 … 0) and its opacity.
    double offsetFactor() const;
    double opacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kDurationMs = 300;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    void apply();
    QWidget* slideHost() const;

    QPointer<QWidget> m_child;
    QGraphicsOpacityEffect* m_effect;
    bool m_visible;
    bool m_isShowChild;
    double m_value;
    double m_target;
    SteadyTime m_last;
    Timer m_timer;
};

}  // namespace lw
