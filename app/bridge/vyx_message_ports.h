#pragma once

// The application's message ports: how native code on any thread reaches the UI thread.
//
// The App hands the plug-in a VyxRuntimeApi whose post function deep-copies a message
// (texts and arrays included) and queues it onto the Qt event loop; the port's listener
// gets it there, and messages to one port arrive in the order they were posted. Posting
// to a port that is not open answers false, and so does a malformed message: the
// poster then still owns whatever the message's integers stand for.
//
// Threads: post() may run on any thread, also while the process exits, so the registry
// is never destroyed and its port table sits behind a mutex held only for a lookup or
// an update. Ports are opened, listened to and closed on the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "runtime/reactive.h"
#include "vyx_bridge/vyx_message_port.h"

namespace lw {

// A received message: a text, an integer or a list of integers.
using VyxPortValue = std::variant<std::string, std::int64_t, std::vector<std::int64_t>>;

class VyxReceivePort {
public:
    using Listener = std::function<void(const VyxPortValue&)>;

    // Opens a port under a new native id (never 0).
    explicit VyxReceivePort(std::string debugName);
    ~VyxReceivePort();  // closes the port
    VyxReceivePort(const VyxReceivePort&) = delete;
    VyxReceivePort& operator=(const VyxReceivePort&) = delete;

    std::int64_t nativePort() const;
    const std::string& debugName() const { return m_debugName; }

    // The port's one listener; messages that arrive while there is none are dropped.
    [[nodiscard]] Subscription listen(Listener listener);
    // Later posts answer false; queued messages are no longer delivered.
    void close();
    // Gets each accepted message that reaches no listener: dropped for want of one, queued
    // when the port closed, or discarded with the event loop. A message whose integers
    // stand for memory the poster handed over is freed here. Runs on the UI thread, or on
    // the posting thread when the loop refuses the message; it outlives the port.
    void onUndelivered(Listener handler);

    struct Core;

private:
    std::string m_debugName;
    std::shared_ptr<Core> m_core;
};

class VyxMessagePorts {
public:
    // What the plug-in's VyxBridge_InitRuntimeApiDL receives.
    static const VyxRuntimeApi* runtimeApi();
    static bool post(std::int64_t port, const VyxPortMessage* message);
};

}  // namespace lw
