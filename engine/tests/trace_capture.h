#pragma once

// Routes engine trace lines into memory for the duration of a test, through the same
// host-callback path the application uses.

#include <chrono>
#include <condition_variable>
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
                std::unique_lock lock(m_mutex);
                m_lines.push_back({channel, severity, message});
                if (m_holdPrefix.empty() || message.rfind(m_holdPrefix, 0) != 0) return;
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            });
        for (VyxTraceClient* client : m_clients) {
            VyxTrace::install(client);
            client->setLevel(VyxSeverity::Function);
        }
    }

    ~TraceCapture() {
        release();
        for (VyxTraceClient* client : m_clients) VyxTrace::deinstall(client);
        VyxTracer::clear();
        VyxPlatform::getCurrent()->setTraceOutputCallback({});
        if (m_ownsPlatform) VyxPlatform::shutdown();
    }

    std::vector<TraceLine> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    // From now on the output stalls on a line that starts with `prefix` until
    // release(), as a host callback or a log file on a stalled disk would.
    void holdLinesStartingWith(const std::string& prefix) {
        std::lock_guard lock(m_mutex);
        m_holdPrefix = prefix;
        m_released = false;
    }
    // True once a writer is stalled on such a line; waits at most `timeout`.
    bool waitUntilHolding(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_holding; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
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
    std::condition_variable m_changed;
    std::vector<TraceLine> m_lines;
    std::string m_holdPrefix;
    bool m_holding = false;
    bool m_released = true;
};

}  // namespace Vyx::Cre::testing
