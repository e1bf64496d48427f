/*
 * Turns engine callbacks into messages for the application's ports. A report handler looks up the
 * port for its registry handle and report kind, copies the record and posts the copy's address; an
 * accepted post passes ownership to the receiver, a refused one leaves it here. Trace lines take a
 * shorter path, as they are formatted and posted as text with no copy to hand back. Port 0 means
 * that nobody listens, and it is checked before any copying.
 */
#include "vyx_bridge_handlers.h"

#include "vyx_bridge_copies.h"
#include "vyx_bridge_runtime.h"

namespace Vyx::Bridge {
namespace {

// Four section signs (two bytes each in UTF-8) and the opening bracket.
constexpr const char kTraceMarker[] = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[";

uint64_t handleValue(VyxCallbackRegistryHandle registry) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry));
}

// Carries only the number, so the receiver needs a matching cast and later a matching release.
VyxPortMessage addressMessage(const void* address) {
    VyxPortMessage message{};
    message.type = VyxPortMessage_int64;
    message.value.int64Value = static_cast<int64_t>(reinterpret_cast<uintptr_t>(address));
    return message;
}

}  // namespace

std::string formatTraceLine(const char* channel, int severity, const char* message) {
    std::string line = std::to_string(severity);
    line += kTraceMarker;
    // A null channel or message adds nothing, so severity 3 with both null gives the marker
    // directly followed by "]: ".
    if (channel != nullptr) line += channel;
    line += "]: ";
    if (message != nullptr) line += message;
    return line;
}

void handleTraceOutput(const char* channel, _VyxApiSeverity severity, const char* message) {
    const int64_t port = VyxBridgeRuntime::getTracePort();
    if (port == 0) return;
    const std::string line = formatTraceLine(channel, static_cast<int>(severity), message);
    VyxPortMessage text{};
    text.type = VyxPortMessage_text;
    // Borrowed from line, which lives until post has returned.
    text.value.text = line.c_str();
    VyxBridgeRuntime::post(port, text);
}

void handleLoadProjectResult(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result) {
    if (result == nullptr) return;
    const int64_t port = VyxBridgeRuntime::findPort(handleValue(registry), VyxReportKind::loadProject);
    if (port == 0) return;
    _VyxApiLoadProjectResult* copy = copyLoadProjectResult(*result);
    if (copy == nullptr) return;
    // After an accepted post the copy must not be touched, since the receiver may already have
    // released it.
    if (!VyxBridgeRuntime::post(port, addressMessage(copy))) releaseLoadProjectResult(copy);
}

// There is no null check on results here, because null with count 0 is a valid empty report;
// copyLoadPagesResults turns down the other cases.
void handleLoadPagesResult(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results, int32_t count) {
    const int64_t port = VyxBridgeRuntime::findPort(handleValue(registry), VyxReportKind::loadPages);
    if (port == 0) return;
    _VyxApiLoadPagesResult* copy = copyLoadPagesResults(results, count);
    if (copy == nullptr) return;
    // The array is local, so it is valid only during the post call. Three pages are sent as the
    // address and 3.
    const int64_t values[2] = {static_cast<int64_t>(reinterpret_cast<uintptr_t>(copy)), count};
    VyxPortMessage message{};
    message.type = VyxPortMessage_int64Array;
    message.value.int64Array.values = values;
    message.value.int64Array.count = 2;
    if (!VyxBridgeRuntime::post(port, message)) releaseLoadPagesResults(copy);
}

void handlePlaybackState(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state) {
    if (state == nullptr) return;
    const int64_t port = VyxBridgeRuntime::findPort(handleValue(registry), VyxReportKind::playbackState);
    if (port == 0) return;
    _VyxApiPlaybackState* copy = copyPlaybackState(*state);
    if (copy == nullptr) return;
    if (!VyxBridgeRuntime::post(port, addressMessage(copy))) releasePlaybackState(copy);
}

}  // namespace Vyx::Bridge
