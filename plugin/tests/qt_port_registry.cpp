/*
 * Queues each posted message to the one current registry and runs the port's receiver on that
 * registry's event loop. post copies the message first, finds the registry through a process-wide
 * pointer, checks the port and queues the copy. deliver then looks the port up again, since it may
 * have been closed meanwhile. The pointer and the port table have a mutex each, and post takes the
 * pointer's first.
 */
#include "qt_port_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include "runtime/event_wait.h"

namespace Vyx::Bridge::Testing {
namespace {

// Never destroyed: engine threads may post while the process exits.
struct Current {
    std::mutex mutex;
    QtPortRegistry* registry = nullptr;
};

Current& current() {
    static Current* value = new Current;
    return *value;
}

bool copyMessage(const VyxPortMessage& message, PortMessage& out) {
    out.type = message.type;
    switch (message.type) {
        case VyxPortMessage_text:
            if (message.value.text == nullptr) return false;
            out.text = message.value.text;
            return true;
        case VyxPortMessage_int64: out.value = message.value.int64Value; return true;
        case VyxPortMessage_int64Array: {
            const VyxPortInt64Array& array = message.value.int64Array;
            if (array.count < 0 || (array.values == nullptr && array.count > 0)) return false;
            out.values.assign(array.values, array.values + array.count);
            return true;
        }
        default: return false;
    }
}

}  // namespace

QtPortRegistry::QtPortRegistry() {
    std::lock_guard lock(current().mutex);
    current().registry = this;
}

QtPortRegistry::~QtPortRegistry() {
    // Waits for a post that is still queueing, because post holds this mutex until it has queued.
    // Later posts find null, and a newer registry's entry stays.
    std::lock_guard lock(current().mutex);
    if (current().registry == this) current().registry = nullptr;
}

const VyxRuntimeApi* QtPortRegistry::runtimeApi() {
    static const VyxRuntimeApi api{VYX_RUNTIME_API_VERSION, &QtPortRegistry::post};
    return &api;
}

int64_t QtPortRegistry::openPort(Receiver receiver) {
    std::lock_guard lock(m_mutex);
    // Numbers only go up from 1, so a closed port's number is not given out again and 0 stays
    // invalid.
    const int64_t port = m_nextPort++;
    m_receivers.emplace(port, std::move(receiver));
    return port;
}

void QtPortRegistry::closePort(int64_t port) {
    std::lock_guard lock(m_mutex);
    m_receivers.erase(port);
}

bool QtPortRegistry::post(int64_t port, const VyxPortMessage* message) {
    if (message == nullptr) return false;
    PortMessage copy;
    if (!copyMessage(*message, copy)) return false;
    // Held to the end, so the registry can't be destroyed between the look-up and the queueing.
    std::lock_guard currentLock(current().mutex);
    QtPortRegistry* registry = current().registry;
    if (registry == nullptr) return false;
    {
        std::lock_guard lock(registry->m_mutex);
        if (registry->m_receivers.count(port) == 0) return false;
    }
    // Queued events to one object are delivered in the order they were posted.
    QMetaObject::invokeMethod(
        registry, [registry, port, copy = std::move(copy)] { registry->deliver(port, copy); }, Qt::QueuedConnection);
    return true;
}

void QtPortRegistry::deliver(int64_t port, const PortMessage& message) {
    Receiver receiver;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_receivers.find(port);
        if (found == m_receivers.end()) return;
        // The receiver is copied and then called without the lock, so it may open or close ports
        // itself.
        receiver = found->second;
    }
    receiver(message);
}

bool processEventsUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired()) lw::waitForEvents();
    return condition();
}

}  // namespace Vyx::Bridge::Testing
