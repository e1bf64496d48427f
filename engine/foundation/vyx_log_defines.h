#pragma once

// Trace channels. Every engine component writes its diagnostics through one of the
// channel clients below. A client first filters by its own level (two byte reads, no
// lock, safe on the render and device threads), then hands the line to the tracer.
//
// Messages that carry names, paths, scripts or interpreter texts are composed first
// and passed as text (traces); they are never used as a printf format.

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace Vyx::Cre {

enum class VyxSeverity : uint8_t { Function = 0, Debug = 1, Trace = 2, Info = 3, Warning = 4, Error = 5 };

const char* toString(VyxSeverity severity);

inline const char* DBG_BOOL_AS_STR(bool flag) { return flag ? "true" : "false"; }

class VyxTraceClient {
public:
    constexpr explicit VyxTraceClient(const char* name) : m_name(name) {}
    VyxTraceClient(const VyxTraceClient&) = delete;
    VyxTraceClient& operator=(const VyxTraceClient&) = delete;

    const char* getName() const { return m_name; }

    VyxSeverity getLevel() const { return static_cast<VyxSeverity>(m_level.load(std::memory_order_relaxed)); }
    void setLevel(VyxSeverity level) { m_level.store(static_cast<uint8_t>(level), std::memory_order_relaxed); }
    bool isInstalled() const { return m_installed.load(std::memory_order_relaxed); }
    void setInstalled(bool installed) { m_installed.store(installed, std::memory_order_relaxed); }

    // printf-style; the result is cut to 1383 characters and an empty result is dropped.
    void trace(VyxSeverity severity, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // A finished text, passed unchanged and without length limit.
    void traces(VyxSeverity severity, const std::ostringstream& stream) const;
    void traces(VyxSeverity severity, const std::string& text) const;

    bool isValid(VyxSeverity severity) const;

private:
    bool accepts(VyxSeverity severity) const {
        return isInstalled() && static_cast<uint8_t>(severity) >= m_level.load(std::memory_order_relaxed);
    }

    const char* m_name;
    std::atomic<uint8_t> m_level{0};
    std::atomic<bool> m_installed{false};
};

}  // namespace Vyx::Cre

#define VYX_DECLARE_TRACE_CLIENT(channel)                                         \
    class channel##_CLIENT_TYPE : public Vyx::Cre::VyxTraceClient {               \
    public:                                                                       \
        constexpr channel##_CLIENT_TYPE() : Vyx::Cre::VyxTraceClient(#channel) {} \
    };                                                                            \
    extern channel##_CLIENT_TYPE channel##client_instance;                        \
    extern Vyx::Cre::VyxTraceClient* const channel##client;

// In creation order.
VYX_DECLARE_TRACE_CLIENT(VYX_PARAMETER)
VYX_DECLARE_TRACE_CLIENT(VYX_DEVICE)
VYX_DECLARE_TRACE_CLIENT(VYX_RENDER)
VYX_DECLARE_TRACE_CLIENT(VYX_RENDER_CTRL)
VYX_DECLARE_TRACE_CLIENT(VYX_PLAY)
VYX_DECLARE_TRACE_CLIENT(VYX_PLAY_PATTERN)
VYX_DECLARE_TRACE_CLIENT(VYX_SEQUENCER)
VYX_DECLARE_TRACE_CLIENT(VYX_LOGIC)
VYX_DECLARE_TRACE_CLIENT(VYX_PLAYBACK_WATCHDOG)
VYX_DECLARE_TRACE_CLIENT(VYX_LUA)
VYX_DECLARE_TRACE_CLIENT(VYX_MODEL)
VYX_DECLARE_TRACE_CLIENT(VYX_NETWORK)
VYX_DECLARE_TRACE_CLIENT(VYX_PLATFORM)
VYX_DECLARE_TRACE_CLIENT(VYX_RESOURCE)
VYX_DECLARE_TRACE_CLIENT(VYX_SERIALIZATION_IFF)
VYX_DECLARE_TRACE_CLIENT(VYX_SERIALIZATION_JSON)
VYX_DECLARE_TRACE_CLIENT(VYX_TEST)
VYX_DECLARE_TRACE_CLIENT(VYX_MEASSURE)
VYX_DECLARE_TRACE_CLIENT(VYX_USER)
VYX_DECLARE_TRACE_CLIENT(VYX_TIME)
VYX_DECLARE_TRACE_CLIENT(VYX_API)
VYX_DECLARE_TRACE_CLIENT(VYX_STORAGE)
VYX_DECLARE_TRACE_CLIENT(VYX_PREVIEW_PLAYER)

namespace Vyx::Cre {
// All 23 clients in creation order, for code that walks every channel.
extern VyxTraceClient* const kAllTraceClients[23];
}  // namespace Vyx::Cre
