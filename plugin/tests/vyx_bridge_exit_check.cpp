// Ends the process with exit() while the engine's threads are busy reporting through
// the plug-in: a playback starting and stopping on the render worker, the device
// pulling, trace lines on every thread and, in the "loading" mode, loads in flight on
// the resource worker. Static state destroyed under a reporting thread shows as a
// crash or a sanitizer report.
//   vyx_bridge_exit_check <scratch folder> [reporting|loading]

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fixtures/vyx_fixture_project.h"
#include "vyx_bridge/vyx_bridge.h"
#include "vyx_engine_api.h"

namespace {

constexpr int64_t kProjectPort = 2;

std::atomic<int64_t> s_posted{0};
std::atomic<int64_t> s_firstProject{0};

// Takes every message and drops it, as the application's registry does at exit; the
// first project report is kept for the main thread.
bool countPost(int64_t port, const VyxPortMessage* message) {
    s_posted.fetch_add(1, std::memory_order_relaxed);
    if (port == kProjectPort) {
        int64_t none = 0;
        if (s_firstProject.compare_exchange_strong(none, message->value.int64Value)) s_firstProject.notify_all();
    }
    return true;
}

const VyxRuntimeApi kApi{VYX_RUNTIME_API_VERSION, &countPost};

int fail(const char* step) {
    std::fprintf(stderr, "failed: %s\n", step);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return fail("usage: vyx_bridge_exit_check <scratch folder> [reporting|loading]");
    const bool loading = argc == 3 && std::strcmp(argv[2], "loading") == 0;
    const std::string resources = std::string(argv[1]) + "/resources";
    std::error_code ignored;
    std::filesystem::remove_all(argv[1], ignored);
    std::filesystem::create_directories(resources);
    Vyx::Fixtures::ProjectSpec spec;
    spec.pages = 2;
    spec.modulesPerPage = 1;
    const std::string path = Vyx::Fixtures::writeProject(resources, spec);
    if (path.empty()) return fail("writing the project");

    if (VyxPlatform_Startup() != 0) return fail("platform start-up");
    VyxPlatform_FilesystemHandler_SetResourcesDirectory(resources.c_str());
    if (!VyxBridge_InitRuntimeApiDL(&kApi)) return fail("runtime interface");
    if (VyxBridge_SetTraceOutputCallback(1) != 0) return fail("trace output");
    if (VyxPlatform_AudioDevice_Init(2, 48000, 256) != 0) return fail("device");
    VyxEngineHandle engine = nullptr;
    if (VyxEngine_Startup(2, 48000, 256, &engine) != 0) return fail("engine start-up");
    VyxEngine_SetLogLevel(engine, 0);
    VyxPlaybackStackHandle stack = nullptr;
    VyxCallbackRegistryHandle registry = nullptr;
    if (VyxPlaybackStackFactory_Create(engine, false, &stack) != 0) return fail("stack");
    if (VyxPlaybackStack_GetCallbackRegistryHandle(stack, &registry) != 0) return fail("registry");
    if (VyxBridge_RegisterReportingCallbacks(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registry)), kProjectPort,
                                             3, 4) != 0)
        return fail("reporting callbacks");
    if (VyxPlatform_AudioDevice_Start() != 0) return fail("device start");

    // One load to completion, so that a playback can be selected and played.
    if (VyxPlaybackStack_LoadProject(stack, path.c_str()) != 0) return fail("load");
    // However long a loaded machine takes: the test's time-out is the guard against a hang.
    s_firstProject.wait(0);
    const auto* project = reinterpret_cast<const _VyxApiLoadProjectResult*>(s_firstProject.load());
    if (project == nullptr || !project->success) return fail("project never loaded");
    VyxPlaybackHandle playback = nullptr;
    if (VyxPlaybackStack_CreatePlayback(stack, project->uuid, false, &playback) != 0) return fail("playback");
    if (VyxPlaybackStack_SelectProject(stack, playback) != 0) return fail("select");

    // Selections change the play state on the render worker while the process ends.
    for (int i = 0; i < 20; ++i) {
        VyxPlaybackStack_UnSelectProject(stack, playback);
        VyxPlaybackStack_SelectProject(stack, playback);
    }
    VyxPlaybackStack_UnSelectProject(stack, playback);
    // Keep the resource worker reporting too.
    if (loading)
        for (int i = 0; i < 20; ++i) VyxPlaybackStack_LoadProject(stack, path.c_str());
    std::printf("exiting with %lld messages posted\n", static_cast<long long>(s_posted.load()));
    std::fflush(stdout);
    std::exit(0);
}
