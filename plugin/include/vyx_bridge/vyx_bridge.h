/*
 * vyx_bridge: carries VyxEngine's callbacks and trace lines to the application.
 *
 * The engine reports on its own threads; the application listens on message ports
 * (vyx_message_port.h). The plug-in copies every engine record, posts the copy's
 * address to the application's port for that stack and kind, and frees the copy when
 * the application hands it back through the matching release function, exactly once.
 *
 * Messages posted:
 *   trace port           text: severity, "§§§§[" (four U+00A7, 9 bytes), channel, "]: ", message
 *   load-project port    int64: address of a _VyxApiLoadProjectResult copy
 *   load-pages port      int64 array [address of the first _VyxApiLoadPagesResult copy, count]
 *   playback-state port  int64: address of a _VyxApiPlaybackState copy
 * The records' layouts are those of VyxEngine's interface (vyx_engine_api.h).
 *
 * Threads: VyxBridge_InitRuntimeApiDL, the trace and registration functions and the
 * release functions are called on the application's thread. Registration may happen
 * while engine threads deliver events of other stacks.
 */
#ifndef VYX_BRIDGE_H
#define VYX_BRIDGE_H

#include "vyx_bridge/vyx_message_port.h"
#include "vyx_bridge/vyx_plugin_registrar.h"

#define VYX_BRIDGE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the runtime's messaging interface; must precede every other call. False (and
 * the interface taken before kept) for a null pointer, another version or a null post. */
VYX_BRIDGE_EXPORT bool VyxBridge_InitRuntimeApiDL(const VyxRuntimeApi* api);

/* Makes the plug-in the engine's trace output and posts every trace line to the port
 * from then on (0: lines are dropped). Answers the engine's result code of
 * VyxPlatform_Tracer_SetTraceOutputCallback (3 before the engine platform started). */
VYX_BRIDGE_EXPORT int32_t VyxBridge_SetTraceOutputCallback(int64_t tracePort);

/* Sends the events of the stack with this callback registry handle to the three
 * ports, replacing ports registered before for the handle. Answers the engine's result
 * code of the playback-state registration. */
VYX_BRIDGE_EXPORT int32_t VyxBridge_RegisterReportingCallbacks(uint64_t registryHandle, int64_t loadProjectPort,
                                                               int64_t loadPagesPort, int64_t playbackStatePort);

/* Hand back a copy received on a port, once. Address 0 does nothing. */
VYX_BRIDGE_EXPORT void VyxBridge_ReleaseLoadProjectResult(uint64_t address);
VYX_BRIDGE_EXPORT void VyxBridge_ReleaseLoadPagesResult(uint64_t address);
VYX_BRIDGE_EXPORT void VyxBridge_ReleasePlaybackState(uint64_t address);

/* The host's registration of VyxBridgePlugin: installs the method channel "vyx_bridge". */
VYX_BRIDGE_EXPORT void VyxBridgePlugin_RegisterWithRegistrar(const VyxPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* VYX_BRIDGE_H */
