#pragma once

// The process-wide tracer: a map of installed channel clients, a global level and
// exactly one output (console, append-only file or the host's callback).
//
// Every accepted line passes through the output under VyxTracer::m_mutex, so an
// output - and the host callback behind it - is never entered by two threads at
// once. A host callback must not trace back into the engine.
//
// A thread marked real-time (VyxTraceRelay) never takes that mutex: its lines reach
// the output through the relay's thread, and it asks isValid() of an atomic copy of
// the global level.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

using VyxTraceCallback =
    std::function<void(const std::string& channel, VyxSeverity severity, const std::string& message)>;

class VyxTraceOutput {
public:
    virtual ~VyxTraceOutput() = default;
    virtual void trace(const std::string& channel, VyxSeverity severity, const std::string& message) = 0;
};

// Coloured lines on standard output.
class VyxTraceOutputDisplay : public VyxTraceOutput {
public:
    void trace(const std::string& channel, VyxSeverity severity, const std::string& message) override;
    static std::string formatLine(const std::string& channel, VyxSeverity severity, const std::string& message);
};

// Append-only log file; silent when the file cannot be opened.
class VyxTraceOutputFile : public VyxTraceOutput {
public:
    explicit VyxTraceOutputFile(const std::string& path);
    void trace(const std::string& channel, VyxSeverity severity, const std::string& message) override;

private:
    std::ofstream m_stream;
};

// Hands the three values unchanged to the embedding host.
class VyxTraceOutputCallback : public VyxTraceOutput {
public:
    explicit VyxTraceOutputCallback(VyxTraceCallback callback = {}) : m_callback(std::move(callback)) {}
    void trace(const std::string& channel, VyxSeverity severity, const std::string& message) override;
    void setCallback(VyxTraceCallback callback);
    VyxTraceCallback getCallback() const;

private:
    VyxCriticalSection m_section;
    VyxTraceCallback m_callback;
};

class VyxTracer {
public:
    // Creates the tracer on first use with the output of createOutputDisplay().
    static VyxTracer* instance();
    // Destroys the tracer with its map and output; the next use creates a fresh one.
    static void clear();

    void installDisplay();
    void installFile(const std::string& path);
    void install(VyxTraceClient* client);
    void deinstall(VyxTraceClient* client);
    void trace(const std::string& channel, VyxSeverity severity, const std::string& message);
    bool isValid(VyxSeverity severity);
    void setGloablSeverity(VyxSeverity severity);

    // The host callback of the current platform when one is set, else the console.
    static std::unique_ptr<VyxTraceOutput> createOutputDisplay();
    static std::unique_ptr<VyxTraceOutput> createOutputFile(const std::string& path);

private:
    friend class VyxTrace;
    VyxTracer() = default;
    static VyxTracer* instanceLocked();

    void installDisplayLocked();
    void installFileLocked(const std::string& path);
    void installLocked(VyxTraceClient* client);
    void deinstallLocked(VyxTraceClient* client);
    void traceLocked(const std::string& channel, VyxSeverity severity, const std::string& message);
    bool isValidLocked(VyxSeverity severity) const;
    void setGloablSeverityLocked(VyxSeverity severity);

    std::map<std::string, VyxTraceClient*> m_clients;
    VyxSeverity m_globalLevel = VyxSeverity::Function;
    std::unique_ptr<VyxTraceOutput> m_output;

    static VyxTracer* m_tracer;
    static std::mutex m_mutex;
    // m_globalLevel of the current tracer, for readers that take no lock.
    static std::atomic<uint8_t> s_globalLevel;
};

// Static facade over the one tracer.
class VyxTrace {
public:
    static void install(VyxTraceClient* client);
    static void installLogToDisplay();
    static void installLogToFile(const std::string& path);
    static void deinstall(VyxTraceClient* client);
    static void setGlobalSeverity(VyxSeverity severity);
    static void trace(const std::string& channel, VyxSeverity severity, const std::string& message);
    static bool isValid(VyxSeverity severity);
    // The same answer without the tracer's lock (and without creating the tracer).
    static bool isValidWithoutLock(VyxSeverity severity);
};

}  // namespace Vyx::Cre
