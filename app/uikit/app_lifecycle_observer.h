#pragma once

// A screen layer that lets its screen react when the application is detached (the
// soundboard stops its output device there). It shows its child unchanged, filling it.

#include <QWidget>

#include <functional>

#include "runtime/task.h"
#include "services/app_lifecycle_service.h"

namespace lw {

class AppLifecycleObserver : public QWidget {
public:
    using Action = std::function<Task<void>()>;

    AppLifecycleObserver(QWidget* child, Action onDetached, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    // What a lifecycle change does; open for tests, which have no real state changes.
    void didChangeAppLifecycleState(AppLifecycleState state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    Action m_onDetached;
    AppLifecycleListener m_listener;
};

}  // namespace lw
