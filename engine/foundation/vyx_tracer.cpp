/*
 * Filters trace lines by severity and hands them to one process-wide tracer, which writes them to
 * the console, a file or the host's callback. On an ordinary thread a client goes through the
 * VyxTrace facade, which takes the tracer's mutex, creates the tracer if there is none and writes
 * the line before returning. On a real-time thread the client queues the line with VyxTraceRelay,
 * whose own thread enters the same facade later. The global level is kept both under the mutex and
 * in an atomic, so real-time threads can ask for it without locking.
 */
#include "foundation/vyx_tracer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "foundation/vyx_platform.h"
#include "foundation/vyx_time_util.h"
#include "foundation/vyx_trace_relay.h"

// Constant-initialised, so they are usable from any other static initialiser.
#define VYX_DEFINE_TRACE_CLIENT(channel)                      \
    constinit channel##_CLIENT_TYPE channel##client_instance; \
    Vyx::Cre::VyxTraceClient* const channel##client = &channel##client_instance;

VYX_DEFINE_TRACE_CLIENT(VYX_PARAMETER)
VYX_DEFINE_TRACE_CLIENT(VYX_DEVICE)
VYX_DEFINE_TRACE_CLIENT(VYX_RENDER)
VYX_DEFINE_TRACE_CLIENT(VYX_RENDER_CTRL)
VYX_DEFINE_TRACE_CLIENT(VYX_PLAY)
VYX_DEFINE_TRACE_CLIENT(VYX_PLAY_PATTERN)
VYX_DEFINE_TRACE_CLIENT(VYX_SEQUENCER)
VYX_DEFINE_TRACE_CLIENT(VYX_LOGIC)
VYX_DEFINE_TRACE_CLIENT(VYX_PLAYBACK_WATCHDOG)
VYX_DEFINE_TRACE_CLIENT(VYX_LUA)
VYX_DEFINE_TRACE_CLIENT(VYX_MODEL)
VYX_DEFINE_TRACE_CLIENT(VYX_NETWORK)
VYX_DEFINE_TRACE_CLIENT(VYX_PLATFORM)
VYX_DEFINE_TRACE_CLIENT(VYX_RESOURCE)
VYX_DEFINE_TRACE_CLIENT(VYX_SERIALIZATION_IFF)
VYX_DEFINE_TRACE_CLIENT(VYX_SERIALIZATION_JSON)
VYX_DEFINE_TRACE_CLIENT(VYX_TEST)
VYX_DEFINE_TRACE_CLIENT(VYX_MEASSURE)
VYX_DEFINE_TRACE_CLIENT(VYX_USER)
VYX_DEFINE_TRACE_CLIENT(VYX_TIME)
VYX_DEFINE_TRACE_CLIENT(VYX_API)
VYX_DEFINE_TRACE_CLIENT(VYX_STORAGE)
VYX_DEFINE_TRACE_CLIENT(VYX_PREVIEW_PLAYER)

namespace Vyx::Cre {

// The size is written out, so a surplus entry fails to compile, while a missing one leaves a null
// pointer at the end.
VyxTraceClient* const kAllTraceClients[23] = {
    VYX_PARAMETERclient,
    VYX_DEVICEclient,
    VYX_RENDERclient,
    VYX_RENDER_CTRLclient,
    VYX_PLAYclient,
    VYX_PLAY_PATTERNclient,
    VYX_SEQUENCERclient,
    VYX_LOGICclient,
    VYX_PLAYBACK_WATCHDOGclient,
    VYX_LUAclient,
    VYX_MODELclient,
    VYX_NETWORKclient,
    VYX_PLATFORMclient,
    VYX_RESOURCEclient,
    VYX_SERIALIZATION_IFFclient,
    VYX_SERIALIZATION_JSONclient,
    VYX_TESTclient,
    VYX_MEASSUREclient,
    VYX_USERclient,
    VYX_TIMEclient,
    VYX_APIclient,
    VYX_STORAGEclient,
    VYX_PREVIEW_PLAYERclient,
};

const char* toString(VyxSeverity severity) {
    switch (severity) {
        case VyxSeverity::Function: return "Function";
        case VyxSeverity::Debug: return "Debug";
        case VyxSeverity::Trace: return "Trace";
        case VyxSeverity::Info: return "Info";
        case VyxSeverity::Warning: return "Warning";
        case VyxSeverity::Error: return "Error";
    }
    // Reached only by a value cast from outside the enumerators. Without a default case the
    // compiler can warn about an enumerator that has no name here.
    return "UNKOWN";
}

// ---- client ---------------------------------------------------------------

void VyxTraceClient::trace(VyxSeverity severity, const char* format, ...) const {
    if (!accepts(severity)) return;
    // Holds 1383 characters and the terminator; longer formatted lines are cut. Use traces() for
    // text that must arrive whole.
    char text[1384];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Negative means a formatting error and zero an empty line; neither is traced.
    if (length <= 0) return;
    if (VyxTraceRelay::isRealTimeThread()) {
        // vsnprintf returns the length the full text would have had, so it is clamped to what the
        // buffer holds: 2000 becomes 1383, which the relay splits into records of 480, 480 and 423
        // characters.
        VyxTraceRelay::post(m_name, severity, text, std::min(static_cast<size_t>(length), sizeof(text) - 1));
        return;
    }
    VyxTrace::trace(m_name, severity, text);
}

void VyxTraceClient::traces(VyxSeverity severity, const std::ostringstream& stream) const {
    // Checked before str(), so a rejected line costs no string copy.
    if (!accepts(severity)) return;
    traces(severity, stream.str());
}

void VyxTraceClient::traces(VyxSeverity severity, const std::string& text) const {
    if (!accepts(severity)) return;
    if (VyxTraceRelay::isRealTimeThread()) {
        // The relay copies the characters into its records, so the text need not live beyond this
        // call.
        VyxTraceRelay::post(m_name, severity, text.data(), text.size());
        return;
    }
    VyxTrace::trace(m_name, severity, text);
}

bool VyxTraceClient::isValid(VyxSeverity severity) const {
    if (!accepts(severity)) return false;
    // A real-time thread must not wait for the tracer's lock to ask.
    if (VyxTraceRelay::isRealTimeThread()) return VyxTrace::isValidWithoutLock(severity);
    // Takes the tracer's mutex and creates the tracer if none exists yet.
    return VyxTrace::isValid(severity);
}

// ---- outputs --------------------------------------------------------------

std::string VyxTraceOutputDisplay::formatLine(const std::string& channel, VyxSeverity severity,
                                              const std::string& message) {
    // ANSI colour codes: 49 and 39 are the terminal's default background and foreground. Warnings
    // get yellow text (33), errors yellow on red (41).
    int background = 49;
    int foreground = 39;
    if (severity == VyxSeverity::Warning) {
        foreground = 33;
    } else if (severity == VyxSeverity::Error) {
        background = 41;
        foreground = 33;
    }
    std::string line;
    line += "\x1b[" + std::to_string(background) + "m";
    line += "\x1b[" + std::to_string(foreground) + "m";
    line += "[" + channel + ", " + toString(severity) + "]:" + message;
    // Back to the default colours, so that later console output is not tinted.
    line += "\x1b[49m\x1b[39m";
    return line;
}

void VyxTraceOutputDisplay::trace(const std::string& channel, VyxSeverity severity, const std::string& message) {
    std::cout << formatLine(channel, severity, message) << std::endl;
}

// Append mode keeps the lines of earlier runs. If the file cannot be opened, trace() drops its
// lines silently.
VyxTraceOutputFile::VyxTraceOutputFile(const std::string& path) : m_stream(path, std::ios::app) {}

void VyxTraceOutputFile::trace(const std::string& channel, VyxSeverity severity, const std::string& message) {
    if (!m_stream.is_open()) return;
    m_stream << VyxTimeUtil::getTimeStrForLogEntries() << " [" << channel << ", " << toString(severity)
             << "]:" << message << "\n";
    // Flushed after each line, so the last lines before a crash are not left in the stream's
    // buffer.
    m_stream.flush();
}

void VyxTraceOutputCallback::trace(const std::string& channel, VyxSeverity severity, const std::string& message) {
    // Works on a copy, so m_section is free during the call and the callback may itself call
    // setCallback(). Lines from the tracer still arrive with its mutex held, so the callback must
    // not trace on the same thread.
    VyxTraceCallback callback = getCallback();
    if (callback) callback(channel, severity, message);
}

void VyxTraceOutputCallback::setCallback(VyxTraceCallback callback) {
    VyxScopedLock lock(m_section);
    m_callback = std::move(callback);
}

VyxTraceCallback VyxTraceOutputCallback::getCallback() const {
    VyxScopedLock lock(m_section);
    return m_callback;
}

// ---- tracer ---------------------------------------------------------------
//
// Every public operation holds m_mutex for its whole duration, so clear() can never
// pull the tracer away from under a line that is being written.

VyxTracer* VyxTracer::m_tracer = nullptr;
// Not recursive: methods ending in Locked expect the caller to hold it and must not call the
// public ones.
std::mutex VyxTracer::m_mutex;
// The global level as the next line would meet it; a tracer created later starts at Function.
std::atomic<uint8_t> VyxTracer::s_globalLevel{0};

VyxTracer* VyxTracer::instanceLocked() {
    if (!m_tracer) {
        m_tracer = new VyxTracer();
        m_tracer->m_output = createOutputDisplay();
    }
    return m_tracer;
}

// The returned pointer is valid only until the next clear(), since the lock is released on return.
VyxTracer* VyxTracer::instance() {
    std::lock_guard lock(m_mutex);
    return instanceLocked();
}

void VyxTracer::clear() {
    std::lock_guard lock(m_mutex);
    delete m_tracer;
    m_tracer = nullptr;
    s_globalLevel.store(static_cast<uint8_t>(VyxSeverity::Function), std::memory_order_relaxed);
}

// The host's callback wins when a current platform supplies one; otherwise lines go to the
// console.
std::unique_ptr<VyxTraceOutput> VyxTracer::createOutputDisplay() {
    if (VyxPlatform* platform = VyxPlatform::getCurrent()) {
        if (VyxTraceCallback callback = platform->getTraceOutputCallback())
            return std::make_unique<VyxTraceOutputCallback>(std::move(callback));
    }
    return std::make_unique<VyxTraceOutputDisplay>();
}

std::unique_ptr<VyxTraceOutput> VyxTracer::createOutputFile(const std::string& path) {
    return std::make_unique<VyxTraceOutputFile>(path);
}

// Replaces the current output, so display and file are alternatives and the last one installed
// receives the lines.
void VyxTracer::installDisplayLocked() { m_output = createOutputDisplay(); }

void VyxTracer::installFileLocked(const std::string& path) { m_output = createOutputFile(path); }

void VyxTracer::installLocked(VyxTraceClient* client) {
    // Clients are keyed by name: a second one with a registered name is ignored and its installed
    // flag stays untouched.
    if (!client || m_clients.count(client->getName())) return;
    client->setInstalled(true);
    m_clients.emplace(client->getName(), client);
}

void VyxTracer::deinstallLocked(VyxTraceClient* client) {
    if (!client) return;
    auto found = m_clients.find(client->getName());
    if (found == m_clients.end()) return;
    // Switches off the client registered under this name, which is the one install() marked.
    found->second->setInstalled(false);
    m_clients.erase(found);
}

void VyxTracer::traceLocked(const std::string& channel, VyxSeverity severity, const std::string& message) {
    // A severity equal to the global level passes: at Warning, warnings are still written.
    if (severity >= m_globalLevel && m_output) m_output->trace(channel, severity, message);
}

bool VyxTracer::isValidLocked(VyxSeverity severity) const { return severity >= m_globalLevel && m_output != nullptr; }

void VyxTracer::setGloablSeverityLocked(VyxSeverity severity) {
    m_globalLevel = severity;
    // Mirror for isValidWithoutLock(). Relaxed order is enough because no other data is published
    // through it; a real-time thread may briefly see the old level.
    s_globalLevel.store(static_cast<uint8_t>(severity), std::memory_order_relaxed);
    // Reaches only clients installed now; one installed later keeps its own level, though
    // traceLocked() still applies the global one.
    for (auto& [name, client] : m_clients) client->setLevel(severity);
}

// The guard lives to the end of the function, so the call and its result are complete before the
// mutex is released. Pass only Locked methods, as a public one would lock the mutex twice.
#define VYX_TRACER_LOCKED(call)    \
    std::lock_guard lock(m_mutex); \
    return call;

void VyxTracer::installDisplay() { VYX_TRACER_LOCKED(installDisplayLocked()) }
void VyxTracer::installFile(const std::string& path) { VYX_TRACER_LOCKED(installFileLocked(path)) }
void VyxTracer::install(VyxTraceClient* client) { VYX_TRACER_LOCKED(installLocked(client)) }
void VyxTracer::deinstall(VyxTraceClient* client) { VYX_TRACER_LOCKED(deinstallLocked(client)) }
void VyxTracer::trace(const std::string& channel, VyxSeverity severity, const std::string& message) {
    VYX_TRACER_LOCKED(traceLocked(channel, severity, message))
}
bool VyxTracer::isValid(VyxSeverity severity) { VYX_TRACER_LOCKED(isValidLocked(severity)) }
void VyxTracer::setGloablSeverity(VyxSeverity severity) { VYX_TRACER_LOCKED(setGloablSeverityLocked(severity)) }

// ---- facade ---------------------------------------------------------------
//
// The facade holds the mutex from creating or finding the tracer to the end of the
// operation, so a concurrent clear() cannot delete the tracer in between.

#define VYX_TRACE_FACADE(call)                \
    std::lock_guard lock(VyxTracer::m_mutex); \
    return VyxTracer::instanceLocked()->call;

void VyxTrace::install(VyxTraceClient* client) { VYX_TRACE_FACADE(installLocked(client)) }
void VyxTrace::installLogToDisplay() { VYX_TRACE_FACADE(installDisplayLocked()) }
void VyxTrace::installLogToFile(const std::string& path) { VYX_TRACE_FACADE(installFileLocked(path)) }
void VyxTrace::deinstall(VyxTraceClient* client) { VYX_TRACE_FACADE(deinstallLocked(client)) }
void VyxTrace::setGlobalSeverity(VyxSeverity severity) { VYX_TRACE_FACADE(setGloablSeverityLocked(severity)) }
// Ordinary threads and the relay's thread meet here, so the mutex keeps their lines from mixing in
// the output.
void VyxTrace::trace(const std::string& channel, VyxSeverity severity, const std::string& message) {
    VYX_TRACE_FACADE(traceLocked(channel, severity, message))
}
bool VyxTrace::isValid(VyxSeverity severity) { VYX_TRACE_FACADE(isValidLocked(severity)) }
// Every tracer has an output, so only the level decides.
bool VyxTrace::isValidWithoutLock(VyxSeverity severity) {
    // Needs no tracer: before any level is set the mirror is 0, and every severity passes.
    return static_cast<uint8_t>(severity) >= VyxTracer::s_globalLevel.load(std::memory_order_relaxed);
}

}  // namespace Vyx::Cre
