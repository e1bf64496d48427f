/*
 * Holds the post function, the trace port and three per-handle port maps behind static functions,
 * so that a caller can look a port up with findPort and hand it to post. Both use 0 for no port,
 * so a lookup that finds nothing turns into a post that returns false.
 */
#include "vyx_bridge_runtime.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Vyx::Bridge {
namespace {

std::atomic<VyxPortPostFunction> s_post{nullptr};
std::atomic<int64_t> s_tracePort{0};

struct PortMaps {
    std::mutex mutex;
    std::map<uint64_t, int64_t> loadProject;
    std::map<uint64_t, int64_t> loadPages;
    std::map<uint64_t, int64_t> playbackState;
};

// Deliberately never deleted: an engine thread may look a port up after main returned.
PortMaps& portMaps() {
    static PortMaps* maps = new PortMaps;
    return *maps;
}

}  // namespace

bool VyxBridgeRuntime::initRuntimeApi(const VyxRuntimeApi* api) {
    if (api == nullptr || api->version != VYX_RUNTIME_API_VERSION || api->post == nullptr) return false;
    // This release store pairs with the acquire load in post(), so a thread that sees the pointer
    // also sees what was written before it was stored.
    s_post.store(api->post, std::memory_order_release);
    return true;
}

bool VyxBridgeRuntime::post(int64_t port, const VyxPortMessage& message) {
    const VyxPortPostFunction post = s_post.load(std::memory_order_acquire);
    if (post == nullptr || port == 0) return false;
    return post(port, &message);
}

void VyxBridgeRuntime::setTracePort(int64_t port) { s_tracePort.store(port, std::memory_order_release); }

int64_t VyxBridgeRuntime::getTracePort() { return s_tracePort.load(std::memory_order_acquire); }

void VyxBridgeRuntime::setReportingPorts(uint64_t registryHandle, int64_t loadProjectPort, int64_t loadPagesPort,
                                         int64_t playbackStatePort) {
    PortMaps& maps = portMaps();
    // One lock covers all three maps, so a lookup cannot run between the three updates.
    std::lock_guard lock(maps.mutex);
    maps.loadProject[registryHandle] = loadProjectPort;
    maps.loadPages[registryHandle] = loadPagesPort;
    maps.playbackState[registryHandle] = playbackStatePort;
}

int64_t VyxBridgeRuntime::findPort(uint64_t registryHandle, VyxReportKind kind) {
    PortMaps& maps = portMaps();
    std::lock_guard lock(maps.mutex);
    // Binds a reference, so no map is copied; a kind other than the first two selects
    // playbackState.
    const std::map<uint64_t, int64_t>& map = kind == VyxReportKind::loadProject ? maps.loadProject
                                             : kind == VyxReportKind::loadPages ? maps.loadPages
                                                                                : maps.playbackState;
    const auto found = map.find(registryHandle);
    return found != map.end() ? found->second : 0;
}

}  // namespace Vyx::Bridge
