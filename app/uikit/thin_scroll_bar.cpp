/*
 * Draws a scroll bar as a bare thumb and turns mouse drags into slider positions, leaving value
 * and range to `QScrollBar`. Painting and hit testing share `thumbRect`, and dragging applies the
 * same mapping backwards. `m_grabOffset` links press, move and release, and marks a drag as under
 * way.
 */
#include "uikit/thin_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lw {

ThinScrollBar::ThinScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    // Nothing is painted behind the thumb, so what lies beneath the bar has to show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::NoContextMenu);
}

QSize ThinScrollBar::sizeHint() const {
    return orientation() == Qt::Vertical ? QSize(kThickness, 4 * kThickness) : QSize(4 * kThickness, kThickness);
}

double ThinScrollBar::trackLength() const {
    const int length = orientation() == Qt::Vertical ? height() : width();
    return std::max(0.0, length - 2 * kMargin);
}

// The thumb's share of the track is the page's share of the content: track 196, range 300 and page
// 100 give 49. The minimum keeps it easy to grab, but a shorter track caps it. Raising the page to
// 1 avoids a division by zero.
double ThinScrollBar::thumbLength() const {
    const double range = maximum() - minimum();
    const double track = trackLength();
    const double page = std::max(1, pageStep());
    return std::min(track, std::max(kMinThumbLength, track * page / (range + page)));
}

QRectF ThinScrollBar::thumbRect() const {
    const double range = maximum() - minimum();
    if (range <= 0 || trackLength() <= 0) return {};
    const double length = thumbLength();
    // Uses the slider position, not the value, so the thumb follows a drag even with tracking off.
    // In the example above, position 150 gives 2 + 147 * 0.5 = 75.5.
    const double start = kMargin + (trackLength() - length) * (sliderPosition() - minimum()) / range;
    const double cross = ((orientation() == Qt::Vertical ? width() : height()) - kThumbWidth) / 2.0;
    return orientation() == Qt::Vertical ? QRectF(cross, start, kThumbWidth, length)
                                         : QRectF(start, cross, length, kThumbWidth);
}

double ThinScrollBar::along(const QPointF& point) const {
    return orientation() == Qt::Vertical ? point.y() : point.x();
}

void ThinScrollBar::paintEvent(QPaintEvent*) {
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The thumb stays bright when the pointer leaves the bar during a drag.
    const bool active = m_hovered || m_grabOffset >= 0;
    painter.setBrush(QColor(255, 255, 255, active ? 115 : 70));
    painter.drawRoundedRect(thumb, kThumbWidth / 2, kThumbWidth / 2);
}

void ThinScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) return;
    const double at = along(event->position());
    const double thumbStart = orientation() == Qt::Vertical ? thumb.top() : thumb.left();
    if (at >= thumbStart && at <= thumbStart + thumbLength()) {
        // Remembering where the thumb was gripped keeps it from jumping under the pointer on the
        // first move.
        m_grabOffset = at - thumbStart;
        setSliderDown(true);
        update();
    } else {
        // A press on the bare track pages towards it, as desktop scroll bars do.
        triggerAction(at < thumbStart ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void ThinScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_grabOffset < 0) {
        event->ignore();
        return;
    }
    const double free = trackLength() - thumbLength();
    if (free <= 0) return;
    // Reverses `thumbRect`: gripped 10 into the thumb, a pointer at 85.5 gives (85.5 - 10 - 2) /
    // 147 = 0.5, so position 150. Clamping holds the thumb at the ends.
    const double fraction = std::clamp((along(event->position()) - m_grabOffset - kMargin) / free, 0.0, 1.0);
    setSliderPosition(minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum()))));
    event->accept();
}

void ThinScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (m_grabOffset < 0) {
        event->ignore();
        return;
    }
    m_grabOffset = -1.0;
    setSliderDown(false);
    update();
    event->accept();
}

void ThinScrollBar::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void ThinScrollBar::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

// The area takes ownership and deletes its former bars, so connections to those are lost; call
// this before connecting to them.
void useThinScrollBars(QAbstractScrollArea* area) {
    area->setVerticalScrollBar(new ThinScrollBar(Qt::Vertical));
    area->setHorizontalScrollBar(new ThinScrollBar(Qt::Horizontal));
}

}  // namespace lw
