#pragma once

// The plug-in's process-wide state: the runtime's post function, the trace port and
// the ports of every registered playback stack.
//
// Engine threads read this state while the application's thread writes it, so the
// post function and the trace port are atomics and the port maps sit behind a mutex
// that is held only for a lookup or an update, never during a post. None of it is
// ever destroyed: engine threads may still report while the process exits.

#include <cstdint>

#include "vyx_bridge/vyx_message_port.h"

namespace Vyx::Bridge {

enum class VyxReportKind { loadProject, loadPages, playbackState };

class VyxBridgeRuntime {
public:
    // Keeps api->post; false (and the earlier function kept) when api is null, of
    // another version or has no post function.
    static bool initRuntimeApi(const VyxRuntimeApi* api);
    // Posts through the runtime; false without a runtime, for port 0 or when the
    // runtime refused the message.
    static bool post(int64_t port, const VyxPortMessage& message);

    static void setTracePort(int64_t port);
    static int64_t getTracePort();

    // Replaces the ports of the handle.
    static void setReportingPorts(uint64_t registryHandle, int64_t loadProjectPort, int64_t loadPagesPort,
                                  int64_t playbackStatePort);
    // The port of that kind registered for the handle; 0 when there is none.
    static int64_t findPort(uint64_t registryHandle, VyxReportKind kind);
};

}  // namespace Vyx::Bridge
