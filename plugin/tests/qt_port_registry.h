#pragma once

// Message ports on a Qt event loop, for the plug-in's tests: post() deep-copies each
// message and queues it to the thread of the registry, where the port's receiver gets
// it; messages to one port arrive in the order they were posted. Posting to a port
// that is not open (or after the registry is gone) answers false.
//
// One registry at a time: the runtime's post function has no context of its own.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vyx_bridge/vyx_message_port.h"

namespace Vyx::Bridge::Testing {

struct PortMessage {
    int32_t type = VyxPortMessage_text;
    std::string text;
    int64_t value = 0;
    std::vector<int64_t> values;
};

class QtPortRegistry : public QObject {
public:
    using Receiver = std::function<void(const PortMessage&)>;

    QtPortRegistry();
    ~QtPortRegistry() override;

    // The interface to hand to VyxBridge_InitRuntimeApiDL.
    static const VyxRuntimeApi* runtimeApi();

    int64_t openPort(Receiver receiver);
    void closePort(int64_t port);

    static bool post(int64_t port, const VyxPortMessage* message);

private:
    void deliver(int64_t port, const PortMessage& message);

    std::mutex m_mutex;  // guards m_receivers and m_nextPort
    std::map<int64_t, Receiver> m_receivers;
    int64_t m_nextPort = 1;
};

// Runs the calling thread's event loop until the condition holds; answers the condition.
// The minute is a guard against a hang only, far beyond what a loaded sanitizer build
// needs, and below the tests' own time-out so that a hang still names its wait.
bool processEventsUntil(const std::function<bool()>& condition);

}  // namespace Vyx::Bridge::Testing
