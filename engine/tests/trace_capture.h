#pragma once

// Routes engine trace lines into memory for the duration of a test, through the same
// host-callback path the application uses.

#include <mutex>
#include <string>
#include <vector>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"

namespace Vyx::Cre::testing {

struct TraceLine {
    std::string channel;
    VyxSeverity severity;
    std::string message;
};

class TraceCapture {
public:
    explicit TraceCapture(std::initializer_list<VyxTraceClient*> clients) : m_clients(clients) {
        VyxTracer::clear();
        m_ownsPlatform = VyxPlatform::getCurrent() == nullptr;
        if (m_ownsPlatform) VyxPlatform::startup(VyxPlatformConfig());
        VyxPlatform::getCurrent()->setTraceOutputCallback(
            [this](const std::string& channel, VyxSeverity severity, const std::string& message) {
                std::lock_guard lock(m_mutex);
                m_lines.push_back({channel, severity, message});
            });
        for (VyxTraceClient* client : m_clients) {
            VyxTrace::install(client);
            client->setLevel(VyxSeverity::Function);
        }
    }

    ~TraceCapture() {
        for (VyxTraceClient* client : m_clients) VyxTrace::deinstall(client);
        VyxTracer::clear();
        VyxPlatform::getCurrent()->setTraceOutputCallback({});
        if (m_ownsPlatform) VyxPlatform::shutdown();
    }

    std::vector<TraceLine> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : lines()) result.push_back(line.message);
        return result;
    }

private:
    std::vector<VyxTraceClient*> m_clients;
    bool m_ownsPlatform = false;
    mutable std::mutex m_mutex;
    std::vector<TraceLine> m_lines;
};

}  // namespace Vyx::Cre::testing
