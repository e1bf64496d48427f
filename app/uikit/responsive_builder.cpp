/*
 * Keeps up to three alternative children in a stack and shows the one that suits the top-level
 * window. Showing the widget attaches an event filter to that window and picks at once; later
 * resizes of the window pick again. The force flag is shared by all instances, and setting it
 * triggers no new pick by itself.
 */
#include "uikit/responsive_builder.h"

#include <QEvent>
#include <QStackedLayout>

namespace lw {

namespace {
bool& forceStandard() {
    static bool force = false;
    return force;
}
}  // namespace

ResponsiveBuilder::ResponsiveBuilder(QWidget* standard, QWidget* small, QWidget* large, QWidget* parent)
    : QWidget(parent), m_standard(standard), m_small(small), m_large(large), m_stack(new QStackedLayout(this)) {
    for (QWidget* child : {standard, small, large}) {
        if (child != nullptr) {
            m_stack->addWidget(child);
        }
    }
    m_stack->setCurrentWidget(standard);
}

void ResponsiveBuilder::setForceStandardLayout(bool force) { forceStandard() = force; }

bool ResponsiveBuilder::forceStandardLayout() { return forceStandard(); }

ResponsiveBuilder::Choice ResponsiveBuilder::choose(const QSize& window, bool hasSmall, bool hasLarge) {
    // Large needs both bounds: 800 by 1000 qualifies, 768 by 1000 does not. Small needs only one,
    // so 1000 by 650 is small by its height alone.
    if (window.width() > 768 && window.height() >= 1000) {
        return hasLarge ? Choice::large : Choice::standard;
    }
    if (!forceStandard() && wouldUseSmall(window)) {
        return hasSmall ? Choice::small : Choice::standard;
    }
    return Choice::standard;
}

QWidget* ResponsiveBuilder::currentChild() const { return m_stack->currentWidget(); }

void ResponsiveBuilder::update() {
    const QSize size = window()->size();
    switch (choose(size, !m_small.isNull(), !m_large.isNull())) {
        case Choice::large: m_stack->setCurrentWidget(m_large); break;
        case Choice::small: m_stack->setCurrentWidget(m_small); break;
        case Choice::standard: m_stack->setCurrentWidget(m_standard); break;
    }
}

void ResponsiveBuilder::showEvent(QShowEvent* event) {
    QWidget* top = window();
    // Reparenting can put this widget under another window, so the filter moves to the present one
    // before the pick.
    if (top != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    update();
    QWidget::showEvent(event);
}

bool ResponsiveBuilder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        update();
    }
    // The resize is only observed; it must still reach the window itself.
    return QWidget::eventFilter(watched, event);
}

}  // namespace lw
