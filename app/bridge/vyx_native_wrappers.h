#pragma once

// One thin wrapper per kind of engine object, with exactly one operation per native
// function. Wrappers convert arguments into the call's scratch memory and results back
// into application values, and answer every engine result as a value: they never raise
// for one. The objects above them decide what a result means.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/vyx_native_api.h"
#include "bridge/vyx_uuid.h"

namespace lw {

// One output device as the engine lists it.
struct VyxAudioDeviceInfo {
    std::string name;
    std::vector<std::uint8_t> idBytes;
    bool isDefault = false;

    bool operator==(const VyxAudioDeviceInfo&) const = default;
    // "VyxAudioDeviceInfo(name: <name>, idBytes: <count>, isDefault: <flag>)"
    std::string toString() const;
};

template <class T>
struct VyxNativeAnswer {
    VyxNativeApiCallResult result = VyxNativeApiCallResult::success;
    T value{};
};

// A project or page as the engine lists it.
struct VyxNativeModelId {
    std::string id;
    std::string path;
    VyxUuid uuid;
};

struct VyxNativePageLocation {
    std::string path;
    VyxUuid uuid;
};

struct VyxNativeParameterDescriptor {
    std::string name;
    std::uintptr_t handle = 0;
};

// Device records as the engine hands them out: at most `count` records from `records`;
// empty for a null array or a count of 0 or less. Names are decoded leniently, id
// lengths clamped into 0 to 512.
std::vector<VyxAudioDeviceInfo> vyxConvertDeviceRecords(const VyxNativeApiAudioDeviceInfo* records, std::int32_t count);

class VyxNativePlatform {
public:
    VyxNativeApiCallResult startup();
};

class VyxNativePlatformAudioDevice {
public:
    VyxNativeApiCallResult init(std::int32_t channels, std::int32_t sampleRate, std::int32_t blockSize);
    VyxNativeApiCallResult initWithDevice(std::int32_t channels, std::int32_t sampleRate, std::int32_t blockSize,
                                          const std::vector<std::uint8_t>& id);
    // The devices, converted and handed back to the engine (exactly once, also when a
    // conversion fails).
    VyxNativeAnswer<std::vector<VyxAudioDeviceInfo>> enumerateDevices();
    VyxNativeApiCallResult releaseDevices(VyxNativeApiAudioDeviceInfo* devices);
    VyxNativeApiCallResult deInit();
    VyxNativeApiCallResult start();
    VyxNativeApiCallResult stop();
    // (sample rate, block size)
    VyxNativeAnswer<std::pair<int, int>> getSampleRateAndBlockSize();
};

class VyxNativePlatformFilesystemHandler {
public:
    VyxNativeApiCallResult setResourcesDirectory(const std::string& path);
};

class VyxNativeEngine {
public:
    VyxNativeEngine(VyxNativeApiHandleRef handle, int channels, int sampleRate, int blockSize)
        : m_handle(std::move(handle)), m_channels(channels), m_sampleRate(sampleRate), m_blockSize(blockSize) {}

    const VyxNativeApiHandleRef& handle() const { return m_handle; }
    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    int blockSize() const { return m_blockSize; }

    // On success the handle object holds the new engine.
    VyxNativeApiCallResult startup();
    // On success the handle object holds 0.
    VyxNativeApiCallResult shutdown();
    VyxNativeApiCallResult setLogLevel(int level);
    // Needs no engine.
    static VyxNativeAnswer<std::string> getVersionString();

private:
    VyxNativeApiHandleRef m_handle;
    int m_channels;
    int m_sampleRate;
    int m_blockSize;
};

class VyxNativeEngineControl {};

class VyxNativePlaybackStackFactory {
public:
    // Shares the engine's handle object, so every call passes the engine current then.
    explicit VyxNativePlaybackStackFactory(VyxNativeApiHandleRef engine) : m_engine(std::move(engine)) {}

    // The new stack handle.
    VyxNativeAnswer<std::uintptr_t> create(bool linked);
    // The cell's value after the call (0 when the engine destroyed the stack).
    VyxNativeAnswer<std::uintptr_t> destroy(std::uintptr_t stack);

private:
    VyxNativeApiHandleRef m_engine;
};

class VyxNativePlaybackStack {
public:
    explicit VyxNativePlaybackStack(VyxNativeApiHandleRef stack) : m_stack(std::move(stack)) {}
    std::uintptr_t handle() const { return m_stack->value; }

    VyxNativeApiCallResult loadProject(const std::string& path);
    VyxNativeApiCallResult removeProjectById(const std::string& projectId);
    VyxNativeAnswer<std::vector<VyxNativeModelId>> getLoadedPagesByProject(const VyxUuid& project);
    VyxNativeApiCallResult loadPages(const std::vector<VyxNativePageLocation>& locations);
    VyxNativeApiCallResult removePages(const std::vector<VyxUuid>& pages);
    // The playback handle; the engine's flag is always passed as true.
    VyxNativeAnswer<std::uintptr_t> createPlayback(const VyxUuid& page);
    // The cell's value after the call (0 when the engine destroyed the playback).
    VyxNativeAnswer<std::uintptr_t> destroyPlayback(std::uintptr_t playback);
    VyxNativeApiCallResult triggerPlayback(std::uintptr_t playback);
    VyxNativeApiCallResult selectPageAdaptive(std::uintptr_t playback, bool fast,
                                              const std::optional<std::vector<double>>& layerVolumes);
    VyxNativeApiCallResult unSelectPageAdaptive(std::uintptr_t playback);
    VyxNativeApiCallResult selectPageInstant(std::uintptr_t playback, std::uint32_t fadeMs,
                                             const std::optional<std::vector<double>>& layerVolumes);
    VyxNativeApiCallResult unSelectPageInstant(std::uintptr_t playback, std::uint32_t fadeMs);
    VyxNativeApiCallResult setVolume(double volume, std::uint32_t fadeMs);
    VyxNativeAnswer<std::uintptr_t> getChannelStripHandle();
    VyxNativeAnswer<std::uintptr_t> getParametersHandle();
    VyxNativeAnswer<std::uintptr_t> getCallbackRegistryHandle();

private:
    VyxNativeApiHandleRef m_stack;
};

class VyxNativeChannelStrip {
public:
    explicit VyxNativeChannelStrip(VyxNativeApiHandleRef strip) : m_strip(std::move(strip)) {}

    VyxNativeApiCallResult setVolume(std::uintptr_t playback, double volume, std::uint32_t fadeMs);
    // Without a fade.
    VyxNativeApiCallResult setLayerVolume(std::uintptr_t playback, std::uint32_t layer, double volume);

private:
    VyxNativeApiHandleRef m_strip;
};

class VyxNativeParameters {
public:
    explicit VyxNativeParameters(VyxNativeApiHandleRef parameters) : m_parameters(std::move(parameters)) {}

    VyxNativeAnswer<std::vector<VyxNativeParameterDescriptor>> getParameters(std::uintptr_t playback);

private:
    VyxNativeApiHandleRef m_parameters;
};

class VyxNativeParameter {
public:
    explicit VyxNativeParameter(VyxNativeApiHandleRef parameter) : m_parameter(std::move(parameter)) {}
    std::uintptr_t handle() const { return m_parameter->value; }

    VyxNativeApiCallResult setValue(double value);

private:
    VyxNativeApiHandleRef m_parameter;
};

// The callback plug-in's functions. Their answers are not looked at.
class VyxNativeRuntimeIntegration {
public:
    static void initRuntimeApiDL(void* data);
    static void setTraceOutputCallback(std::int64_t port);
    static void registerReportingCallbacks(std::uint64_t registry, std::int64_t projectPort, std::int64_t pagesPort,
                                           std::int64_t statePort);
    static void releaseLoadProjectResult(std::uint64_t address);
    static void releaseLoadPagesResult(std::uint64_t address);
    static void releasePlaybackState(std::uint64_t address);
};

}  // namespace lw
