#include "uikit/transitions.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "uikit/easing.h"

namespace lw {

SlideVisibilityTransistor::SlideVisibilityTransistor(QWidget* child, bool visible, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_effect(nullptr),
      m_visible(visible),
      m_isShowChild(visible),
      m_value(visible ? 1.0 : 0.0),
      m_target(m_value) {
    if (m_child) {
        m_child->setParent(this);
        m_effect = new QGraphicsOpacityEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
    }
    apply();
}

void SlideVisibilityTransistor::setShown(bool visible) {
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    m_target = visible ? 1.0 : 0.0;
    m_last = timeSource().now();
    // A frame's worth of steps; the value follows the clock, not the tick count.
    m_timer.startPeriodic(std::chrono::milliseconds(16), [this] { tick(); });
    apply();
}

void SlideVisibilityTransistor::tick() {
    const SteadyTime now = timeSource().now();
    const double step = std::chrono::duration<double, std::milli>(now - m_last).count() / kDurationMs;
    m_last = now;
    m_value = m_target > m_value ? std::min(m_target, m_value + step) : std::max(m_target, m_value - step);
    if (m_value == m_target) {
        m_timer.cancel();
        m_isShowChild = m_value != 0;
        updateGeometry();
    }
    apply();
}

double SlideVisibilityTransistor::offsetFactor() const { return -3.0 * (1.0 - Curves::easeOutExpo.transform(m_value)); }

double SlideVisibilityTransistor::opacity() const { return Curves::easeOutExpo.transform(m_value); }

QSize SlideVisibilityTransistor::sizeHint() const {
    if (!m_child || (!m_isShowChild && !isRunning())) {
        return QSize(0, 0);
    }
    return m_child->sizeHint();
}

SlideVisibilityTransistor::~SlideVisibilityTransistor() {
    // While it slides the child lives in the window; it goes with its transistor all the same.
    if (m_child && m_child->parentWidget() != this) {
        delete m_child.data();
    }
}

void SlideVisibilityTransistor::resizeEvent(QResizeEvent*) { apply(); }

void SlideVisibilityTransistor::moveEvent(QMoveEvent*) { apply(); }

void SlideVisibilityTransistor::showEvent(QShowEvent*) { apply(); }

void SlideVisibilityTransistor::hideEvent(QHideEvent*) { apply(); }

QWidget* SlideVisibilityTransistor::slideHost() const {
    // Three widths to the left lies outside this box and usually outside the panel that
    // holds it: the moving child is drawn by the window, over its neighbours, as an
    // unclipped translation would be.
    if (!isVisible() || !isRunning() || window() == this) {
        return const_cast<SlideVisibilityTransistor*>(this);
    }
    return window();
}

void SlideVisibilityTransistor::apply() {
    if (!m_child) {
        return;
    }
    const bool hidden = !m_isShowChild && !isRunning();
    QWidget* host = hidden ? this : slideHost();
    if (m_child->parentWidget() != host) {
        m_child->setParent(host);
    }
    m_child->setVisible(!hidden && (host == this || isVisible()));
    if (hidden) {
        return;
    }
    const QSize size = rect().size();
    const QPoint origin = host == this ? QPoint(0, 0) : mapTo(host, QPoint(0, 0));
    m_child->setGeometry(origin.x() + static_cast<int>(std::lround(offsetFactor() * size.width())), origin.y(),
                         size.width(), size.height());
    if (host != this) {
        m_child->raise();
    }
    m_effect->setOpacity(std::clamp(opacity(), 0.0, 1.0));
    // Fully in place and at rest: no filter at all.
    m_effect->setEnabled(isRunning() || m_value < 1.0);
}

}  // namespace lw
