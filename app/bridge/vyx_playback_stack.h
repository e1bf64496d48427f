#pragma once

// The App's four playback stacks ("locals", "Globals", "Music" linked, "Sounds"), their
// factory, channel strips and the engine's reports about them.
//
// The engine answers loads later: the plug-in copies each report, posts its address to
// one of the stack's three ports, and the stack's callbacks read the copy, hand it back
// to the plug-in and publish it on a stream. Waiting operations listen there. Every wait
// has a time limit, so no request waits forever for a report the engine never sends
// (the engine reports a failed page load with no record at all).
//
// Everything runs on the UI thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/vyx_identity_objects.h"
#include "bridge/vyx_message_ports.h"
#include "bridge/vyx_native_wrappers.h"
#include "runtime/reactive.h"
#include "runtime/task.h"

namespace lw {

struct VyxPlaybackStackLoadProjectResult {
    VyxPlaybackStackPtr stack;
    std::string projectId;
    VyxUuid uuid;
    std::string path;
    bool loaded = false;
    bool success = false;
    std::optional<std::string> error;  // only when success is false
};

struct VyxPlaybackStackLoadPageResult {
    VyxPlaybackStackPtr stack;
    VyxUuid uuid;
    bool loaded = false;
    bool success = false;
    std::optional<std::string> error;
};

struct VyxPlaybackStackPlaybackState {
    VyxUuid uuid;
    std::uintptr_t playback = 0;
    bool selected = false;
    VyxPlaybackState state = VyxPlaybackState::undefined;
    VyxPlaybackStackPtr stack;  // the stack whose port delivered the report

    std::string toString() const;
};

// The callback registry handle and the three ports of one stack.
class VyxNativePlaybackStackCallbacks {
public:
    static constexpr const char* kProjectPortName = "VYX Load Project Event Port";
    static constexpr const char* kPagesPortName = "VYX Load Pages Event Port";

    // Reports the ports never deliver (closed with the stack, or discarded at exit) are
    // still the App's copies to free.
    explicit VyxNativePlaybackStackCallbacks(std::uintptr_t registry);

    std::uintptr_t registry() const { return m_registry; }
    VyxReceivePort& projectPort() { return m_projectPort; }
    VyxReceivePort& pagesPort() { return m_pagesPort; }
    VyxReceivePort& playbackStatePort() { return m_statePort; }

private:
    std::uintptr_t m_registry;
    VyxReceivePort m_projectPort{kProjectPortName};
    VyxReceivePort m_pagesPort{kPagesPortName};
    VyxReceivePort m_statePort{kPagesPortName};
};

class VyxPlaybackStackCallbacks {
public:
    VyxPlaybackStackCallbacks(std::weak_ptr<VyxPlaybackStack> stack, std::uintptr_t registry);

    Stream<VyxPlaybackStackLoadProjectResult> onProjectLoaded;
    Stream<VyxPlaybackStackLoadPageResult> onPageLoaded;
    Stream<VyxPlaybackStackPlaybackState> onPlaybackState;

    // Connects the three ports to the plug-in and starts listening on them.
    void registerCallbacks();
    // Later reports are neither read nor handed back; nothing more is published.
    void dispose();
    bool disposed() const { return m_disposed; }
    std::uintptr_t registry() const { return m_native.registry(); }

private:
    void onProjectMessage(const VyxPortValue& message);
    void onPagesMessage(const VyxPortValue& message);
    void onPlaybackStateMessage(const VyxPortValue& message);

    std::weak_ptr<VyxPlaybackStack> m_stack;
    VyxNativePlaybackStackCallbacks m_native;
    Subscription m_projectListening;
    Subscription m_pagesListening;
    Subscription m_stateListening;
    bool m_disposed = false;
};

class VyxChannelStrip {
public:
    explicit VyxChannelStrip(std::uintptr_t handle) : m_nativeChannelStrip(makeHandle(handle)) {}

    // The engine's answers; neither raises nor logs.
    VyxNativeApiCallResult setVolume(const VyxPlayback& playback, std::uint32_t fadeMs, double volume);
    VyxNativeApiCallResult setLayerVolume(const VyxPlayback& playback, std::uint32_t layer, double volume);

private:
    VyxNativeChannelStrip m_nativeChannelStrip;
};

class VyxPlaybackStack : public std::enable_shared_from_this<VyxPlaybackStack> {
public:
    // How long a waiting load or removal waits for the engine's report.
    static constexpr std::chrono::seconds kReportTimeLimit{120};

    // Builds the stack and registers its callbacks with the plug-in.
    static VyxPlaybackStackPtr create(std::string name, std::uintptr_t handle);

    const std::string name;
    std::uintptr_t handle() const { return m_nativeStack.handle(); }

    VyxPlaybackStackCallbacks& callbacks() { return *m_callbacks; }
    VyxChannelStrip& channelStrip();
    VyxParameters& parameters();

    Task<std::shared_ptr<VyxProject>> loadProject(std::string path);
    Task<bool> removeProjectById(std::string projectId);
    std::vector<std::shared_ptr<VyxPage>> getLoadedPagesByProject(const VyxUuid& project);
    Task<std::vector<std::shared_ptr<VyxPage>>> loadPages(std::vector<VyxPageLocation> locations);
    Task<bool> removePages(std::vector<VyxUuid> pages);
    std::uintptr_t createPlayback(const VyxUuid& page);
    bool destroyPlayback(const VyxPlayback& playback);
    void triggerPlayback(const VyxPlayback& playback);
    void selectPageAdaptive(const VyxPagePlayback& playback, bool fast,
                            const std::optional<std::vector<double>>& layerVolumes);
    void unSelectPageAdaptive(const VyxPagePlayback& playback);
    void selectPageInstant(const VyxPagePlayback& playback, std::uint32_t fadeMs,
                           const std::vector<double>& layerVolumes);
    void unSelectPageInstant(const VyxPagePlayback& playback, std::uint32_t fadeMs);
    VyxNativeApiCallResult setVolume(double volume, std::uint32_t fadeMs = 0);

private:
    VyxPlaybackStack(std::string name, std::uintptr_t handle);
    void trace(const std::string& message) const;
    void error(const std::string& message) const;

    VyxNativePlaybackStack m_nativeStack;
    std::unique_ptr<VyxPlaybackStackCallbacks> m_callbacks;
    std::unique_ptr<VyxChannelStrip> m_channelStrip;
    std::unique_ptr<VyxParameters> m_parameters;
};

class VyxPlaybackStackFactory {
public:
    explicit VyxPlaybackStackFactory(VyxNativeApiHandleRef engine) : m_nativeFactory(std::move(engine)) {}

    VyxPlaybackStackPtr create(const std::string& name, bool linked);
    // None for a name that was never created.
    VyxPlaybackStackPtr get(const std::string& name) const;
    // Does nothing for a name without a stack.
    void destroy(const std::string& name);

private:
    VyxNativePlaybackStackFactory m_nativeFactory;
    std::map<std::string, std::pair<VyxPlaybackStackPtr, std::uintptr_t>> m_stacks;
};

}  // namespace lw
