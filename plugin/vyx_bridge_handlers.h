#pragma once

// The functions the plug-in registers with the engine. They run on engine threads
// (the resource worker, the render worker, the callers of the engine's functions),
// possibly several at once, and use only their arguments, VyxBridgeRuntime and the
// runtime's post function. The trace handler runs under the engine tracer's lock and
// must never trace.
//
// Ports are kept under the registry handle's value, as the application passes it.
//
// A copy whose post the runtime refused is freed at once: nobody will hand it back.

#include <cstdint>
#include <string>

#include "vyx_engine_api.h"

namespace Vyx::Bridge {

// The severity in decimal, "§§§§[", the channel, "]: " and the message, no line end.
std::string formatTraceLine(const char* channel, int severity, const char* message);

void handleTraceOutput(const char* channel, _VyxApiSeverity severity, const char* message);
void handleLoadProjectResult(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result);
void handleLoadPagesResult(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results, int32_t count);
void handlePlaybackState(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state);

}  // namespace Vyx::Bridge
