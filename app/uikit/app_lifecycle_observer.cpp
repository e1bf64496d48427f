/*
 * Hands lifecycle states from a listener to one method, which logs them and starts the supplied
 * action on detached, while the widget keeps its child stretched over its whole area.
 */
#include "uikit/app_lifecycle_observer.h"

#include <QResizeEvent>

#include "services/logger.h"

namespace lw {

AppLifecycleObserver::AppLifecycleObserver(QWidget* child, Action onDetached, QWidget* parent)
    : QWidget(parent),
      m_child(child),
      m_onDetached(std::move(onDetached)),
      m_listener([this](AppLifecycleState state) { didChangeAppLifecycleState(state); }) {
    if (m_child != nullptr) {
        // Reparenting makes this widget the owner in Qt's sense: the child is deleted along with
        // it.
        m_child->setParent(this);
        m_child->setGeometry(rect());
    }
}

void AppLifecycleObserver::didChangeAppLifecycleState(AppLifecycleState state) {
    Logger::instance().info(LogModule::general, "App lifecycle changed: " + toString(state));
    if (state == AppLifecycleState::detached && m_onDetached) {
        // Not awaited: the program is on its way out and waits for nobody.
        m_onDetached().detach();
    }
}

void AppLifecycleObserver::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_child != nullptr) {
        m_child->setGeometry(rect());
    }
}

}  // namespace lw
