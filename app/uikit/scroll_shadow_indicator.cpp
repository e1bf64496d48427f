/*
 * Fades the top and bottom edges of a scroll area through an overlay that lies above it. Movement
 * of the vertical scroll bar starts the settle timer, and when that fires the resting position
 * decides which edges have been reached. The overlay reads those two flags from its owner and is
 * repainted only when one of them changes.
 */
#include "uikit/scroll_shadow_indicator.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>

#include <chrono>

#include "uikit/colors.h"

namespace lw {

// Drawn above the child, transparent for the mouse so the list still scrolls.
class ScrollShadowIndicator::Overlay : public QWidget {
public:
    explicit Overlay(ScrollShadowIndicator* owner) : QWidget(owner), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor solid = QColor::fromRgba(MainColors::dark);
        QColor clear = solid;
        clear.setAlpha(0);
        if (!m_owner->m_atTop) {
            QLinearGradient g(0, 0, 0, 20);
            g.setColorAt(0, solid);
            g.setColorAt(1, clear);
            p.fillRect(QRectF(0, 0, width(), 20), g);
        }
        if (!m_owner->m_atBottom) {
            // This gradient runs upwards from the edge: in a widget 300 high it is solid at 300
            // and clear at 280.
            QLinearGradient g(0, height(), 0, height() - 20);
            g.setColorAt(0, solid);
            g.setColorAt(1, clear);
            p.fillRect(QRectF(0, height() - 20, width(), 20), g);
        }
    }

private:
    ScrollShadowIndicator* m_owner;
};

ScrollShadowIndicator::ScrollShadowIndicator(QAbstractScrollArea* child, QWidget* parent)
    : QWidget(parent), m_child(child), m_overlay(new Overlay(this)) {
    if (m_child) {
        m_child->setParent(this);
        QScrollBar* bar = m_child->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this] {
            m_settle.start(std::chrono::milliseconds(kScrollEndMs), [this] {
                // Position and range are read when the timer fires, so a range that changed
                // meanwhile counts; the child may also be gone by then.
                if (m_child) {
                    scrollEnded(m_child->verticalScrollBar()->value(), m_child->verticalScrollBar()->maximum());
                }
            });
        });
    }
    // The child was reparented after the overlay was created and so landed above it in the
    // stacking order.
    m_overlay->raise();
}

void ScrollShadowIndicator::scrollEnded(int position, int maxExtent) {
    const bool top = position == 0;
    // When everything fits, both values are 0 and both shadows disappear.
    const bool bottom = position == maxExtent;
    if (top == m_atTop && bottom == m_atBottom) {
        return;
    }
    m_atTop = top;
    m_atBottom = bottom;
    m_overlay->update();
}

void ScrollShadowIndicator::resizeEvent(QResizeEvent*) {
    if (m_child) {
        m_child->setGeometry(rect());
    }
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void ScrollShadowIndicator::paintEvent(QPaintEvent*) {}

}  // namespace lw
