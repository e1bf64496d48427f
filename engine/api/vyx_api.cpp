// The exported functions of VyxEngine and the interface's process-wide state.
//
// Locks, always taken in this order:
// - s_previewMutex guards the preview player. It is never taken by the device pull,
//   so it may be held while the device is told of a new or removed player (the
//   device holds its own lock around every pull).
// - s_mutex, the interface lock, guards the engines, the pull source and the scratch
//   buffer. Start-up, shutdown, every pull (device and host) and every call on an
//   engine handle take it. The device pull takes it inside the device's own lock,
//   so no function calls into the device while it holds s_mutex.
// - then each engine's own lock.
// s_deviceReady and s_audioDeviceSource are also read without the lock: the device
// pull checks the flag first, so a pull with nothing attached never waits.

#include "api/vyx_engine_api.h"
#include "api/vyx_api_records.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/vyx_audio_device.h"
#include "audio/vyx_preview_player.h"
#include "control/vyx_engine.h"
#include "control/vyx_user_plugin.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"

using namespace Vyx::Cre;

VyxNativeApiCallResult Vyx::Cre::vyxMakeDeviceRecords(const std::vector<VyxAudioDeviceInfo>& infos,
                                                      _VyxApiAudioDevice** devices, int32_t* count) {
    *devices = nullptr;
    *count = 0;
    if (infos.empty()) return VyxNativeApiCallResult_success;
    const size_t n = std::min(infos.size(), static_cast<size_t>(INT32_MAX));
    auto* records = static_cast<_VyxApiAudioDevice*>(std::malloc(n * sizeof(_VyxApiAudioDevice)));
    if (records == nullptr) return VyxNativeApiCallResult_operationFailed;
    std::memset(records, 0, n * sizeof(_VyxApiAudioDevice));
    for (size_t i = 0; i < n; ++i) {
        const VyxAudioDeviceInfo& info = infos[i];
        _VyxApiAudioDevice& record = records[i];
        std::memcpy(record.name, info.name.data(), std::min(info.name.size(), sizeof(record.name) - 1));
        const size_t idLength = std::min(info.id.size(), sizeof(record.idBytes));
        if (idLength > 0) std::memcpy(record.idBytes, info.id.data(), idLength);
        record.idLength = static_cast<int32_t>(idLength);
        record.isDefault = info.isDefault;
    }
    *devices = records;
    *count = static_cast<int32_t>(n);
    return VyxNativeApiCallResult_success;
}

namespace {

constexpr int32_t kVersionMajor = 10;
constexpr int32_t kVersionMinor = 5;
constexpr int32_t kVersionPatch = 1;
constexpr const char* kVersionText = "10.5.1";

VyxCriticalSection s_previewMutex;
VyxCriticalSection s_mutex;
std::atomic<bool> s_deviceReady{false};
std::atomic<VyxEngine*> s_audioDeviceSource{nullptr};
std::unique_ptr<VyxAudioBuffer<float>> s_buffer;
std::unique_ptr<VyxPreviewPlayer> s_previewPlayer;
// Every engine started and not yet shut down, so that a stale or foreign handle is
// answered instead of dereferenced.
std::vector<VyxEngine*> s_engines;

VyxEngine* engineOf(VyxEngineHandle handle) { return reinterpret_cast<VyxEngine*>(handle); }
VyxEngineHandle handleOf(VyxEngine* engine) { return reinterpret_cast<VyxEngineHandle>(engine); }
VyxPluginHandle handleOf(VyxUserPluginImpl* plugin) { return reinterpret_cast<VyxPluginHandle>(plugin); }

// Callers hold s_mutex.
bool isLiveLocked(VyxEngine* engine) { return std::find(s_engines.begin(), s_engines.end(), engine) != s_engines.end(); }

void apiTrace(VyxSeverity severity, const std::string& text) { VYX_APIclient->traces(severity, text); }

void fillSilence(int channels, float** data, int frames) {
    if (data == nullptr || frames <= 0) return;
    for (int c = 0; c < channels; ++c)
        if (data[c] != nullptr) std::memset(data[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

// The device's pull function, on the audio device's thread.
void readEngineAudioBuffer(int channels, float** data, int frames) {
    if (!s_deviceReady.load(std::memory_order_acquire)) {
        fillSilence(channels, data, frames);
        return;
    }
    VyxScopedLock lock(s_mutex);
    VyxEngine* engine = s_audioDeviceSource.load(std::memory_order_relaxed);
    // A refused pull leaves the arrays as they were; the device must not replay them.
    if (engine == nullptr || engine->getAudioBuffer(channels, data, frames) == 0) fillSilence(channels, data, frames);
}

VyxAudioDevice* deviceOf(VyxPlatform* platform) { return platform != nullptr ? platform->getAudioDevice() : nullptr; }

VyxNativeApiCallResult startup(int32_t channels, int32_t sampleRate, int32_t blockSize, bool readerPool,
                               bool setDeviceReady, VyxEngineHandle* out) {
    if (out == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    // A block of no frames or a rate of 0 cannot be rendered.
    if (channels <= 0 || sampleRate <= 0 || blockSize <= 0) return VyxNativeApiCallResult_parameterInvalid;
    VyxAudioDevice* device = deviceOf(platform);

    VyxScopedLock previewLock(s_previewMutex);
    bool hasFactory = false;
    {
        VyxScopedLock lock(s_mutex);
        const VyxEngineConfig config(VyxEngineConfig::High, channels, readerPool);
        apiTrace(VyxSeverity::Info, "Engine create");
        auto* engine = new VyxEngine();
        apiTrace(VyxSeverity::Info, "Engine startup");
        engine->startUp(config);
        if (device != nullptr) apiTrace(VyxSeverity::Info, "VyxAudio: " + device->toString());
        engine->prepareToPlay(blockSize, sampleRate);

        *out = handleOf(engine);
        s_engines.push_back(engine);
        s_audioDeviceSource.store(engine, std::memory_order_release);
        if (setDeviceReady) s_deviceReady.store(true, std::memory_order_release);
        // Replaces (and frees) the scratch block of an engine started before.
        s_buffer = std::make_unique<VyxAudioBuffer<float>>(channels, blockSize);
        s_buffer->clear();
        hasFactory = engine->getUserStackFactory() != nullptr;
    }
    if (!hasFactory) {
        apiTrace(VyxSeverity::Error, "Engine factory not created!");
        return VyxNativeApiCallResult_operationFailed;
    }

    auto player = std::make_unique<VyxPreviewPlayer>();
    if (device != nullptr) device->setPreviewPlayer(player.get());
    std::unique_ptr<VyxPreviewPlayer> previous = std::move(s_previewPlayer);
    s_previewPlayer = std::move(player);
    if (previous) previous->stop();
    return VyxNativeApiCallResult_success;
}

}  // namespace

// Definitions take their C linkage from the declarations in the header.

// ---- platform ----

VyxNativeApiCallResult VyxPlatform_Startup(void) {
    if (VyxPlatform::getCurrent() != nullptr) return VyxNativeApiCallResult_platformAlreadyInitialized;
    const VyxPlatformConfig config;
    VyxPlatform::startup(config);
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_Shutdown(void) {
    if (VyxPlatform::getCurrent() == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxPlatform::shutdown();
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_Init(int32_t channels, int32_t sampleRate, int32_t blockSize) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    return device->init(channels, sampleRate, blockSize) ? VyxNativeApiCallResult_success
                                                         : VyxNativeApiCallResult_audioDeviceInitFailed;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_InitWithDevice(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                                              const uint8_t* deviceId, int32_t idLength) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    // The id bytes are read for idLength bytes.
    if (idLength < 0 || (deviceId == nullptr && idLength > 0)) return VyxNativeApiCallResult_parameterInvalid;
    return device->initWithDevice(channels, sampleRate, blockSize, deviceId, idLength)
               ? VyxNativeApiCallResult_success
               : VyxNativeApiCallResult_audioDeviceInitFailed;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_EnumerateDevices(_VyxApiAudioDevice** devices, int32_t* count) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    if (devices == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    return vyxMakeDeviceRecords(device->enumerateDevices(), devices, count);
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_ReleaseDevices(_VyxApiAudioDevice* devices) {
    std::free(devices);
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_Deinit(void) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    device->deinit();
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_Start(void) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    s_deviceReady.store(true, std::memory_order_release);
    device->start(readEngineAudioBuffer);
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_Stop(void) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    s_deviceReady.store(false, std::memory_order_release);
    device->stop();
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(int32_t* sampleRate, int32_t* blockSize) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    if (sampleRate == nullptr || blockSize == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    *sampleRate = device->getSampleRate();
    *blockSize = device->getBlockSize();
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_FilesystemHandler_SetResourcesDirectory(const char* directory) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxFilesystemHandler* handler = platform->getFilesystemHandler();
    if (handler == nullptr) return VyxNativeApiCallResult_filesystemHandlerNotFound;
    if (directory == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    handler->setResourcesDirectory(std::string(directory));
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxPlatform_Tracer_SetTraceOutputCallback(VyxApiTraceFunction callback) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    if (callback != nullptr) {
        platform->setTraceOutputCallback(
            [callback](const std::string& channel, VyxSeverity severity, const std::string& message) {
                callback(channel.c_str(), static_cast<_VyxApiSeverity>(severity), message.c_str());
            });
    } else {
        platform->setTraceOutputCallback({});
    }
    // The tracer takes its output from the platform when it is made; make it take
    // the new one now.
    VyxTrace::installLogToDisplay();
    return VyxNativeApiCallResult_success;
}

// ---- engine ----

VyxNativeApiCallResult VyxEngine_GetVersion(int32_t* major, int32_t* minor, int32_t* patch) {
    if (major == nullptr || minor == nullptr || patch == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    *major = kVersionMajor;
    *minor = kVersionMinor;
    *patch = kVersionPatch;
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_GetVersionString(char** version) {
    if (version == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    const size_t size = std::strlen(kVersionText) + 1;
    *version = static_cast<char*>(std::malloc(size));
    if (*version == nullptr) return VyxNativeApiCallResult_operationFailed;
    std::memcpy(*version, kVersionText, size);
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_Startup(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                         VyxEngineHandle* engine) {
    return startup(channels, sampleRate, blockSize, false, true, engine);
}

VyxNativeApiCallResult VyxEngine_StartupV2(int32_t channels, int32_t sampleRate, int32_t blockSize, bool readerPool,
                                           VyxEngineHandle* engine) {
    return startup(channels, sampleRate, blockSize, readerPool, false, engine);
}

VyxNativeApiCallResult VyxEngine_Shutdown(VyxEngineHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxEngine* engine = engineOf(*handle);
    // Silences the device before the lock is taken, so that a pull arriving meanwhile
    // no longer waits for it; only the engine the device renders from is silenced.
    if (s_audioDeviceSource.load(std::memory_order_acquire) == engine)
        s_deviceReady.store(false, std::memory_order_release);
    if (VyxAudioDevice* device = deviceOf(VyxPlatform::getCurrent())) device->setLeakOnShutdown(true);

    VyxScopedLock previewLock(s_previewMutex);
    bool wasSource = false;
    {
        VyxScopedLock lock(s_mutex);
        if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
        engine->releaseResources();
        engine->shutDown();
        *handle = nullptr;
        s_engines.erase(std::find(s_engines.begin(), s_engines.end(), engine));
        wasSource = s_audioDeviceSource.load(std::memory_order_relaxed) == engine;
        if (wasSource) {
            s_audioDeviceSource.store(nullptr, std::memory_order_release);
            s_buffer.reset();
        }
        delete engine;
    }
    // The preview player belongs to the engine that the device renders from.
    if (wasSource && s_previewPlayer) {
        if (VyxAudioDevice* device = deviceOf(VyxPlatform::getCurrent())) device->setPreviewPlayer(nullptr);
        s_previewPlayer->stop();
        s_previewPlayer.reset();
    }
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_GetAudioBuffer(VyxEngineHandle handle, int32_t channels, int32_t frames, float* out,
                                                int32_t* rendered) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    if (out == nullptr || rendered == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxEngine* engine = engineOf(handle);
    VyxScopedLock lock(s_mutex);
    if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
    // The scratch block belongs to the engine that was started last.
    if (engine != s_audioDeviceSource.load(std::memory_order_relaxed) || !s_buffer)
        return VyxNativeApiCallResult_operationFailed;
    if (channels <= 0 || frames <= 0 || channels > s_buffer->getNumChannels() || frames > s_buffer->getNumFrames())
        return VyxNativeApiCallResult_parameterInvalid;
    float** scratch = s_buffer->getArrayOfWritePointers();
    for (int32_t c = 0; c < channels; ++c) std::memset(scratch[c], 0, sizeof(float) * static_cast<size_t>(frames));
    *rendered = engine->getAudioBuffer(channels, scratch, frames);
    for (int32_t c = 0; c < channels; ++c)
        std::memcpy(out + static_cast<size_t>(c) * static_cast<size_t>(frames), scratch[c],
                    sizeof(float) * static_cast<size_t>(frames));
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_SetLogLevel(VyxEngineHandle handle, int32_t level) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxEngine* engine = engineOf(handle);
    VyxScopedLock lock(s_mutex);
    if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
    engine->setLogLevel(level);
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_PreviewPlayer_Play(const char* path) {
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxAudioDevice* device = deviceOf(platform);
    if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
    if (path == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    const std::string file(path);
    VyxScopedLock previewLock(s_previewMutex);
    if (!s_previewPlayer) return VyxNativeApiCallResult_engineNotInitialized;
    int channels = 2;
    {
        VyxScopedLock lock(s_mutex);
        if (VyxEngine* engine = s_audioDeviceSource.load(std::memory_order_relaxed)) channels = engine->getNumChannels();
    }
    return s_previewPlayer->load(file, device->getSampleRate(), channels) ? VyxNativeApiCallResult_success
                                                                          : VyxNativeApiCallResult_operationFailed;
}

VyxNativeApiCallResult VyxEngine_PreviewPlayer_Stop(void) {
    if (VyxPlatform::getCurrent() == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    VyxScopedLock previewLock(s_previewMutex);
    if (s_previewPlayer) s_previewPlayer->stop();
    return VyxNativeApiCallResult_success;
}

VyxNativeApiCallResult VyxEngine_PreviewPlayer_IsPlaying(bool* playing) {
    if (playing == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxScopedLock previewLock(s_previewMutex);
    *playing = s_previewPlayer ? s_previewPlayer->isPlaying() : false;
    return VyxNativeApiCallResult_success;
}

// ---- engine control ----

namespace {

template <typename Get>
VyxNativeApiCallResult masterPlugin(VyxEngineHandle handle, VyxPluginHandle* plugin, Get get) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    if (plugin == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxEngine* engine = engineOf(handle);
    VyxScopedLock lock(s_mutex);
    if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
    VyxUserControlEngineI* control = engine->getEngineControl();
    VyxUserPluginImpl* found = control != nullptr ? get(*control) : nullptr;
    if (found == nullptr) return VyxNativeApiCallResult_operationFailed;
    *plugin = handleOf(found);
    return VyxNativeApiCallResult_success;
}

}  // namespace

VyxNativeApiCallResult VyxEngineControl_GetLimiterPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getLimiter(); });
}

VyxNativeApiCallResult VyxEngineControl_GetClipperPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getClipper(); });
}

VyxNativeApiCallResult VyxEngineControl_GetDitherPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getDither(); });
}

VyxNativeApiCallResult VyxEngineControl_Pause(VyxEngineHandle handle, bool pause, uint32_t fadeMs) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxEngine* engine = engineOf(handle);
    VyxScopedLock lock(s_mutex);
    if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
    if (VyxUserControlEngineI* control = engine->getEngineControl())
        control->pause(pause, static_cast<int>(std::min<uint32_t>(fadeMs, INT_MAX)));
    return VyxNativeApiCallResult_success;
}

