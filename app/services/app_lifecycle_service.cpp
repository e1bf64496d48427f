/*
 * Translates Qt's application state changes and the end of the event loop into lifecycle states
 * and logs each one. The listener hands every translated state to the service's _onStateChange,
 * which emits a signal for resumed and detached and only logs the other three. Listening begins
 * during construction, so the Qt application object must exist before the service, or nothing from
 * Qt is delivered.
 */
#include "services/app_lifecycle_service.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "services/logger.h"

namespace lw {

std::string toString(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::detached: return "detached";
        case AppLifecycleState::resumed: return "resumed";
        case AppLifecycleState::inactive: return "inactive";
        case AppLifecycleState::hidden: return "hidden";
        case AppLifecycleState::paused: return "paused";
    }
    return "unknown";
}

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return AppLifecycleState::resumed;
        case Qt::ApplicationInactive: return AppLifecycleState::inactive;
        case Qt::ApplicationHidden: return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    }
    return AppLifecycleState::inactive;
}

AppLifecycleListener::AppLifecycleListener(Callback onStateChange) : m_onStateChange(std::move(onStateChange)) {
    // A plain QCoreApplication fails this cast; such a program still gets detached from the
    // connection below. Passing this as the context object ends both connections with the
    // listener.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, this,
                         [this](Qt::ApplicationState state) { m_onStateChange(lifecycleStateOf(state)); });
    }
    if (auto* app = QCoreApplication::instance()) {
        // The end of the event loop is the last state the program passes through.
        QObject::connect(app, &QCoreApplication::aboutToQuit, this,
                         [this] { m_onStateChange(AppLifecycleState::detached); });
    }
}

// m_listener is declared after both streams, so they exist before it can call back and outlive it
// on destruction.
AppLifecycleService::AppLifecycleService() : m_listener([this](AppLifecycleState state) { _onStateChange(state); }) {}

void AppLifecycleService::_onStateChange(AppLifecycleState state) {
    // A desktop window counts as being in the foreground whatever its focus.
    Logger::instance().info(LogModule::general, "App lifecycle state: " + toString(state) + " (foreground: true)");
    if (state == AppLifecycleState::resumed) {
        m_resumed.add(LifecycleSignal{});
    } else if (state == AppLifecycleState::detached) {
        m_detached.add(LifecycleSignal{});
    }
}

}  // namespace lw
