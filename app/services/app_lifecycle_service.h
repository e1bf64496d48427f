#pragma once

// The application's lifecycle as the rest of the program sees it: Qt's application states
// and the end of the event loop become the five lifecycle states, and the two transitions
// that the content update machinery cares about (back to the foreground, and detached)
// become broadcast streams.

#include <QObject>

#include <functional>
#include <string>

#include "runtime/reactive.h"

namespace lw {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

std::string toString(AppLifecycleState state);

// Qt's application state in lifecycle terms.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

struct LifecycleSignal {
    bool operator==(const LifecycleSignal&) const = default;
};

class IAppLifecycleService {
public:
    virtual ~IAppLifecycleService() = default;
    virtual Stream<LifecycleSignal>& onResumed() = 0;
    virtual Stream<LifecycleSignal>& onDetached() = 0;
};

// Every change of the application's lifecycle, from Qt: the application state changes
// and, as the detached state, the end of the event loop. Listeners are called in the
// order they subscribed and may unsubscribe at any time.
class AppLifecycleListener : public QObject {
public:
    using Callback = std::function<void(AppLifecycleState)>;
    explicit AppLifecycleListener(Callback onStateChange);

private:
    Callback m_onStateChange;
};

class AppLifecycleService : public IAppLifecycleService {
public:
    // Starts listening at once.
    AppLifecycleService();

    Stream<LifecycleSignal>& onResumed() override { return m_resumed; }
    Stream<LifecycleSignal>& onDetached() override { return m_detached; }

    // What each change does; open for tests, which have no real state changes.
    void _onStateChange(AppLifecycleState state);

private:
    Stream<LifecycleSignal> m_resumed;
    Stream<LifecycleSignal> m_detached;
    AppLifecycleListener m_listener;
};

}  // namespace lw
