// The plug-in's exported C functions. They never throw.

#include "vyx_bridge/vyx_bridge.h"

#include "vyx_bridge_copies.h"
#include "vyx_bridge_handlers.h"
#include "vyx_bridge_plugin.h"
#include "vyx_bridge_runtime.h"
#include "vyx_engine_api.h"

using namespace Vyx::Bridge;

namespace {

template <typename T>
T* copyAt(uint64_t address) {
    // Address 0 becomes null, which the release functions take as nothing to free.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace

bool VyxBridge_InitRuntimeApiDL(const VyxRuntimeApi* api) { return VyxBridgeRuntime::initRuntimeApi(api); }

int32_t VyxBridge_SetTraceOutputCallback(int64_t tracePort) {
    const VyxNativeApiCallResult result = VyxPlatform_Tracer_SetTraceOutputCallback(&handleTraceOutput);
    // A line traced before this point goes to the port set earlier, or is dropped when there is
    // none.
    VyxBridgeRuntime::setTracePort(tracePort);
    return result;
}

int32_t VyxBridge_RegisterReportingCallbacks(uint64_t registryHandle, int64_t loadProjectPort, int64_t loadPagesPort,
                                             int64_t playbackStatePort) {
    // The ports are stored before the callbacks are registered. An event that arrives during
    // registration then finds its port; in the other order it could be dropped.
    VyxBridgeRuntime::setReportingPorts(registryHandle, loadProjectPort, loadPagesPort, playbackStatePort);
    const auto registry = reinterpret_cast<VyxCallbackRegistryHandle>(static_cast<uintptr_t>(registryHandle));
    VyxPlaybackStackCallbacks_RegisterLoadProjectCallback(registry, &handleLoadProjectResult);
    VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(registry, &handleLoadPagesResult);
    return VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback(registry, &handlePlaybackState);
}

void VyxBridge_ReleaseLoadProjectResult(uint64_t address) {
    releaseLoadProjectResult(copyAt<_VyxApiLoadProjectResult>(address));
}

// Takes the first of the two posted numbers, the address of the first record. The count is not
// needed, as it is kept in front of the records.
void VyxBridge_ReleaseLoadPagesResult(uint64_t address) {
    releaseLoadPagesResults(copyAt<_VyxApiLoadPagesResult>(address));
}

// Frees only the copied struct; the playback node it points at is not touched.
void VyxBridge_ReleasePlaybackState(uint64_t address) { releasePlaybackState(copyAt<_VyxApiPlaybackState>(address)); }

void VyxBridgePlugin_RegisterWithRegistrar(const VyxPluginRegistrar* registrar) {
    VyxBridgePlugin::registerWithRegistrar(registrar);
}
