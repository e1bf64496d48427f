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

void deliver(const std::shared_ptr<VyxReceivePort::Core>& core, const VyxPortValue& value) {
    if (!core->open || !core->listener) {
        return;
    }
    std::shared_ptr<VyxReceivePort::Listener> listener = core->listener;
    try {
        (*listener)(value);
    } catch (...) {
        // Nothing may escape into Qt's event loop.
        reportUncaught(std::current_exception());
    }
}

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
    return QMetaObject::invokeMethod(
        app, [core = it->second, value = std::move(*copy)] { deliver(core, value); }, Qt::QueuedConnection);
}

}  // namespace lw
