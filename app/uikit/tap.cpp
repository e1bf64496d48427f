#include "uikit/tap.h"

#include <QMouseEvent>
#include <QWidget>

#include <utility>

#include "uikit/kinetic_scroll.h"

namespace lw {

bool TapTracker::isPrimaryPress(const QMouseEvent* event) {
    return event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton;
}

bool TapTracker::press(const QMouseEvent* event) {
    if (!isPrimaryPress(event)) {
        m_pressAt.reset();
        return false;
    }
    m_pressAt = event->position();
    return true;
}

bool TapTracker::release(const QMouseEvent* event, const QRectF& area) {
    if (event->button() != Qt::LeftButton) {
        // Another button let go while the primary one is held leaves the tap under way; let go
        // on its own, it never was one.
        if (!(event->buttons() & Qt::LeftButton)) {
            m_pressAt.reset();
        }
        return false;
    }
    const std::optional<QPointF> pressAt = std::exchange(m_pressAt, std::nullopt);
    if (!pressAt || event->buttons() != Qt::NoButton) {
        return false;
    }
    if ((event->position() - *pressAt).manhattanLength() >= KineticScroll::dragThreshold()) {
        return false;
    }
    return area.contains(event->position());
}

bool TapTracker::release(const QMouseEvent* event, const QWidget* control) {
    return release(event, QRectF(control->rect()));
}

}  // namespace lw
