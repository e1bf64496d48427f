#include "bridge/vyx_message_ports.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <map>
#include <mutex>
#include <optional>

#include "runtime/task.h"

namespace lw {

struct VyxReceivePort::Core {
    std::int64_t id = 0;
    bool open = true;  // UI thread only
    std::shared_ptr<Listener> listener;
    std::shared_ptr<const Listener> undelivered;  // set on the UI thread before posts begin
};

namespace {

// Never destroyed: engine threads may post while the process exits.
struct Registry {
    std::mutex mutex;  // guards ports and nextId
    std::map<std::int64_t, std::shared_ptr<VyxReceivePort::Core>> ports;
    std::int64_t nextId = 1;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

std::optional<VyxPortValue> copyMessage(const VyxPortMessage* message) {
    if (message == nullptr) {
        return std::nullopt;
    }
    switch (message->type) {
        case VyxPortMessage_text:
            if (message->value.text == nullptr) {
                return std::nullopt;
            }
            return VyxPortValue(std::string(message->value.text));
        case VyxPortMessage_int64: return VyxPortValue(message->value.int64Value);
        case VyxPortMessage_int64Array: {
            const VyxPortInt64Array& array = message->value.int64Array;
            if (array.count < 0 || (array.count > 0 && array.values == nullptr)) {
                return std::nullopt;
            }
            return VyxPortValue(std::vector<std::int64_t>(array.values, array.values + array.count));
        }
        default: return std::nullopt;
    }
}

void callGuarded(const VyxReceivePort::Listener& listener, const VyxPortValue& value) {
    try {
        listener(value);
    } catch (...) {
        // Nothing may escape into Qt's event loop.
        reportUncaught(std::current_exception());
    }
}

// A queued message: unless a listener took it, it goes to the port's undelivered handler
// when it is destroyed, whether it ran or was discarded with the event loop.
class Envelope {
public:
    Envelope(std::shared_ptr<VyxReceivePort::Core> core, VyxPortValue value)
        : m_core(std::move(core)), m_value(std::move(value)) {}
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;
    ~Envelope() {
        if (!m_taken && m_core && m_core->undelivered) {
            callGuarded(*m_core->undelivered, m_value);
        }
    }

    void deliver() {
        if (!m_core->open || !m_core->listener) {
            return;
        }
        m_taken = true;
        std::shared_ptr<VyxReceivePort::Listener> listener = m_core->listener;
        callGuarded(*listener, m_value);
    }

private:
    std::shared_ptr<VyxReceivePort::Core> m_core;
    VyxPortValue m_value;
    bool m_taken = false;
};

const VyxRuntimeApi kRuntimeApi{VYX_RUNTIME_API_VERSION, &VyxMessagePorts::post};

}  // namespace

VyxReceivePort::VyxReceivePort(std::string debugName)
    : m_debugName(std::move(debugName)), m_core(std::make_shared<Core>()) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    m_core->id = r.nextId++;
    r.ports.emplace(m_core->id, m_core);
}

VyxReceivePort::~VyxReceivePort() { close(); }

std::int64_t VyxReceivePort::nativePort() const { return m_core->id; }

Subscription VyxReceivePort::listen(Listener listener) {
    auto shared = std::make_shared<Listener>(std::move(listener));
    m_core->listener = shared;
    std::weak_ptr<Core> weak = m_core;
    return Subscription([weak, shared] {
        if (auto core = weak.lock(); core && core->listener == shared) {
            core->listener.reset();
        }
    });
}

void VyxReceivePort::onUndelivered(Listener handler) {
    m_core->undelivered = std::make_shared<const Listener>(std::move(handler));
}

void VyxReceivePort::close() {
    if (!m_core->open) {
        return;
    }
    m_core->open = false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.ports.erase(m_core->id);
}

const VyxRuntimeApi* VyxMessagePorts::runtimeApi() { return &kRuntimeApi; }

bool VyxMessagePorts::post(std::int64_t port, const VyxPortMessage* message) {
    std::optional<VyxPortValue> copy = copyMessage(message);
    if (!copy) {
        return false;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.ports.find(port);
    QCoreApplication* app = QCoreApplication::instance();
    if (it == r.ports.end() || app == nullptr) {
        return false;
    }
    // Queued under the lock: posts to one port reach Qt's queue in the order they won
    // the lock, and Qt delivers one receiver's queued calls in that order.
    auto envelope = std::make_shared<Envelope>(it->second, std::move(*copy));
    return QMetaObject::invokeMethod(
        app, [envelope] { envelope->deliver(); }, Qt::QueuedConnection);
}

}  // namespace lw
