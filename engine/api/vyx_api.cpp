// The exported functions of VyxEngine and the interface's process-wide state.
//
// Locks, always taken in this order:
// - s_previewMutex guards the preview player. It is never taken by the device pull,
//   so it may be held while the device is told of a new or removed player (the
//   device holds its own lock around every pull).
// - s_mutex, the interface lock, guards the engines and the pull source. Start-up,
//   shutdown and every call on an engine handle take it. Neither pull does: a
//   real-time thread must not wait for a control call, and a control call may hold
//   the lock while it waits for the block the render worker is rendering (see
//   readEngineAudioBuffer and VyxEngine_GetAudioBuffer).
// - s_stackMutex guards the list of live stacks, which lets a stale or foreign stack,
//   channel-strip, parameters or registry handle be answered instead of dereferenced.
//   It is held only for a look-up, never across a stack operation, since those may
//   call back into the client.
// - then each engine's own lock.
// s_deviceReady, s_audioDeviceSource and s_scratch are read by the pulls without a
// lock; start-up publishes an engine only once it is prepared, and shutdown
// unpublishes it and waits for the pulls in progress (s_pullGate) before taking it
// down, as start-up does before it frees the scratch block of an earlier engine.

#include "api/vyx_api_records.h"
#include "api/vyx_engine_api.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/vyx_audio_device.h"
#include "audio/vyx_preview_player.h"
#include "control/vyx_callback_manager.h"
#include "control/vyx_engine.h"
#include "control/vyx_user_playback_stack_control.h"
#include "control/vyx_user_playback_stack_factory.h"
#include "control/vyx_user_plugin.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_entry_gate.h"
#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"
#include "render/vyx_playback.h"
#include "render/vyx_playback_render_element.h"

using namespace Vyx::Cre;

// Gives the C caller a malloc'ed copy that the caller owns. The terminator is copied along, so
// "ab" takes 3 bytes. Null means that memory ran out; an empty text still gives a one-byte block,
// so the two can be told apart.
char* Vyx::Cre::vyxCopyText(const std::string& text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Converts the ids into one allocated array whose records own their id and path copies. The
// outputs start as null and 0 and are set only once every record is complete, so a failure never
// hands out a half-filled array.
VyxNativeApiCallResult Vyx::Cre::modelIdVectorToPointer(const std::vector<VyxUserModelId>& ids, _VyxApiModelId** out,
                                                        int32_t* count) {
    *out = nullptr;
    *count = 0;
    // An empty list is a success with a null array, so callers must go by the count and not take
    // null for an error.
    if (ids.empty()) return VyxNativeApiCallResult_success;
    // The count leaves as int32_t; a longer list is cut here, as narrowing its size could turn it
    // negative.
    const size_t n = std::min(ids.size(), static_cast<size_t>(INT32_MAX));
    auto* records = static_cast<_VyxApiModelId*>(std::calloc(n, sizeof(_VyxApiModelId)));
    if (records == nullptr) return VyxNativeApiCallResult_operationFailed;
    for (size_t i = 0; i < n; ++i) {
        records[i].id = vyxCopyText(ids[i].id);
        records[i].path = vyxCopyText(ids[i].path);
        ids[i].identifier.copyTo(records[i].uuid);
        if (records[i].id == nullptr || records[i].path == nullptr) {
            // The loop includes record i itself: one of its two texts may have been copied before
            // the other failed, and free accepts the null one.
            for (size_t j = 0; j <= i; ++j) {
                std::free(records[j].id);
                std::free(records[j].path);
            }
            std::free(records);
            return VyxNativeApiCallResult_operationFailed;
        }
    }
    *out = records;
    *count = static_cast<int32_t>(n);
    return VyxNativeApiCallResult_success;
}

// Keeps the same contract as modelIdVectorToPointer: null and 0 for an empty list or a failure,
// otherwise an array and texts that all belong to the caller.
VyxNativeApiCallResult Vyx::Cre::vyxMakeTextList(const std::vector<std::string>& texts, char*** out, int32_t* count) {
    *out = nullptr;
    *count = 0;
    if (texts.empty()) return VyxNativeApiCallResult_success;
    const size_t n = std::min(texts.size(), static_cast<size_t>(INT32_MAX));
    // The size is that of one pointer per text; the characters live in separate blocks, so
    // releasing the list means freeing each text and then the array.
    auto* list = static_cast<char**>(std::calloc(n, sizeof(char*)));
    if (list == nullptr) return VyxNativeApiCallResult_operationFailed;
    for (size_t i = 0; i < n; ++i) {
        list[i] = vyxCopyText(texts[i]);
        if (list[i] == nullptr) {
            // Stops before i, unlike the clean-up in modelIdVectorToPointer: an entry here is a
            // single pointer, and the one that failed is null.
            for (size_t j = 0; j < i; ++j) std::free(list[j]);
            std::free(list);
            return VyxNativeApiCallResult_operationFailed;
        }
    }
    *out = list;
    *count = static_cast<int32_t>(n);
    return VyxNativeApiCallResult_success;
}

// Fills a record that borrows its texts from the result. Nothing is allocated, so nothing has to
// be freed, but the record must not outlive the result, and a client that wants to keep a text has
// to copy it during the callback.
void Vyx::Cre::vyxFillLoadProjectResult(const VyxUserCallbacksI::VyxUserLoadProjectResult& result,
                                        _VyxApiLoadProjectResult& record) {
    std::memset(&record, 0, sizeof(record));
    result.identifier.copyTo(record.uuid);
    record.projectId = result.projectId.c_str();
    record.path = result.path.c_str();
    record.loaded = result.loaded;
    record.success = result.success;
    // No error is reported as null, so a client can test the pointer alone.
    record.error = result.error.empty() ? nullptr : result.error.c_str();
}

// Allocates the array only; the error texts still belong to the results. The caller frees the
// array with a single free while the results are alive or after, but may read the texts only while
// they are.
_VyxApiLoadPagesResult* Vyx::Cre::vyxMakeLoadPagesResults(
    const std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult>& results) {
    // Null stands for both an empty list and failed memory. The load-pages wrapper treats the two
    // alike and makes no call.
    if (results.empty()) return nullptr;
    auto* records = static_cast<_VyxApiLoadPagesResult*>(std::calloc(results.size(), sizeof(_VyxApiLoadPagesResult)));
    if (records == nullptr) return nullptr;
    for (size_t i = 0; i < results.size(); ++i) {
        results[i].identifier.copyTo(records[i].uuid);
        records[i].loaded = results[i].loaded;
        records[i].success = results[i].success;
        // Without an error this is an empty text, not null as in vyxFillLoadProjectResult.
        records[i].error = results[i].error.c_str();
    }
    return records;
}

// Works without allocating, which matters because play states arrive on the render worker.
void Vyx::Cre::vyxFillPlaybackState(const VyxUserCallbacksI::VyxUserPlaybackState& state,
                                    _VyxApiPlaybackState& record) {
    std::memset(&record, 0, sizeof(record));
    state.identifier.copyTo(record.uuid);
    record.selected = state.selected;
    record.state = state.state;
    // The handle is the playback's own address. Handles carry no constness, so it is cast away
    // here; playbackOf puts it back when the client returns the handle.
    record.playback = reinterpret_cast<VyxPlaybackHandle>(const_cast<VyxPlaybackI*>(state.playback));
}

// Builds one flat array: name and id are stored inside each record, so a single free releases
// everything, which is what VyxPlatform_AudioDevice_ReleaseDevices does.
VyxNativeApiCallResult Vyx::Cre::vyxMakeDeviceRecords(const std::vector<VyxAudioDeviceInfo>& infos,
                                                      _VyxApiAudioDevice** devices, int32_t* count) {
    *devices = nullptr;
    *count = 0;
    if (infos.empty()) return VyxNativeApiCallResult_success;
    const size_t n = std::min(infos.size(), static_cast<size_t>(INT32_MAX));
    auto* records = static_cast<_VyxApiAudioDevice*>(std::malloc(n * sizeof(_VyxApiAudioDevice)));
    if (records == nullptr) return VyxNativeApiCallResult_operationFailed;
    // Clearing the records supplies the terminator of each name and zeroes the unused tail of each
    // id.
    std::memset(records, 0, n * sizeof(_VyxApiAudioDevice));
    for (size_t i = 0; i < n; ++i) {
        const VyxAudioDeviceInfo& info = infos[i];
        _VyxApiAudioDevice& record = records[i];
        // At most one byte less than the field is copied, so the last byte stays zero and a name
        // that is too long is cut but still terminated.
        std::memcpy(record.name, info.name.data(), std::min(info.name.size(), sizeof(record.name) - 1));
        // The id is raw bytes without a terminator, so it may fill the whole field; idLength tells
        // how many bytes count. A longer id is cut to the field size.
        const size_t idLength = std::min(info.id.size(), sizeof(record.idBytes));
        // An empty container may give a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (idLength > 0) std::memcpy(record.idBytes, info.id.data(), idLength);
        record.idLength = static_cast<int32_t>(idLength);
        record.isDefault = info.isDefault;
    }
    *devices = records;
    *count = static_cast<int32_t>(n);
    return VyxNativeApiCallResult_success;
}

namespace {

// These numbers answer VyxEngine_GetVersion, while the text for VyxEngine_GetVersionString comes
// from a macro. Nothing here ties the two together, so a version change has to touch both.
constexpr int32_t kVersionMajor = 10;
constexpr int32_t kVersionMinor = 5;
constexpr int32_t kVersionPatch = 1;
constexpr const char* kVersionText = VYX_ENGINE_VERSION;

// The interface's state is never destroyed: at exit() the device callback, the render
// worker and the resource worker may still be running and reach it; the process takes
// the memory with it.
VyxCriticalSection& s_previewMutex = *new VyxCriticalSection;
// Taken after s_previewMutex by the calls that need both, such as start-up and shutdown; taking
// them the other way round could deadlock.
VyxCriticalSection& s_mutex = *new VyxCriticalSection;
// Read by the device pull only; the host pull ignores it. VyxEngine_Startup and the device's start
// set it, the device's stop and the shutdown of the source engine clear it.
std::atomic<bool> s_deviceReady{false};
// The engine started last. When that one is shut down this becomes null; an older engine that is
// still alive does not take its place.
std::atomic<VyxEngine*> s_audioDeviceSource{nullptr};
// Always open; shutdown waits on it for the pulls that may still hold an engine.
VyxEntryGate& s_pullGate = *[] {
    // Opened before the gate is handed out, because the pulls enter it without ever opening it
    // themselves.
    auto* gate = new VyxEntryGate;
    gate->open();
    return gate;
}();
// The host pull's scratch block, sized by the engine started last; owned here.
std::atomic<VyxAudioBuffer<float>*> s_scratch{nullptr};
// There is a single player, replaced at each start-up and guarded by s_previewMutex. It is empty
// before the first start-up and after the source engine's shutdown.
std::unique_ptr<VyxPreviewPlayer>& s_previewPlayer = *new std::unique_ptr<VyxPreviewPlayer>;
// Every engine started and not yet shut down, so that a stale or foreign handle is
// answered instead of dereferenced.
std::vector<VyxEngine*>& s_engines = *new std::vector<VyxEngine*>;

// Every stack created through the interface and not yet destroyed, with its engine.
struct StackRecord {
    // Names the owner, so that shutdown can forget all stacks of one engine in a single pass.
    VyxEngine* engine;
    // Compared as an address when a handle arrives; a record must therefore be gone before its
    // stack is deleted.
    VyxUserPlaybackStackControl* stack;
};
// The innermost of the interface's own locks: shutdown takes it while holding s_mutex, so no code
// that holds it may ask for s_mutex.
VyxCriticalSection& s_stackMutex = *new VyxCriticalSection;
// Searched linearly by each stack, strip, parameters and registry call.
std::vector<StackRecord>& s_stacks = *new std::vector<StackRecord>;

// The engine's stacks go with it at shutdown.
void forgetStacksOf(VyxEngine* engine) {
    // Only the records are dropped; no stack is deleted here. After this, handles of these stacks
    // are answered as unknown.
    VyxScopedLock lock(s_stackMutex);
    s_stacks.erase(std::remove_if(s_stacks.begin(), s_stacks.end(),
                                  [engine](const StackRecord& record) { return record.engine == engine; }),
                   s_stacks.end());
}

// A handle is just the object's address. The cast checks nothing, so the result may only be
// compared until isLiveLocked has accepted it.
VyxEngine* engineOf(VyxEngineHandle handle) { return reinterpret_cast<VyxEngine*>(handle); }
VyxEngineHandle handleOf(VyxEngine* engine) { return reinterpret_cast<VyxEngineHandle>(engine); }
VyxPluginHandle handleOf(VyxUserPluginImpl* plugin) { return reinterpret_cast<VyxPluginHandle>(plugin); }

// Callers hold s_mutex.
bool isLiveLocked(VyxEngine* engine) {
    // Compares addresses and never looks into the engine, so it can be asked about a handle whose
    // engine was deleted.
    return std::find(s_engines.begin(), s_engines.end(), engine) != s_engines.end();
}

// Traces through the client of the API channel, which exists only once an engine has been started;
// the refusal in startup goes to VyxTrace directly for that reason.
void apiTrace(VyxSeverity severity, const std::string& text) { VYX_APIclient->traces(severity, text); }

// Accepts what a device may pass: no array at all, a frame count of zero or less, or single
// channels that are null.
void fillSilence(int channels, float** data, int frames) {
    if (data == nullptr || frames <= 0) return;
    for (int c = 0; c < channels; ++c)
        if (data[c] != nullptr) std::memset(data[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

// Takes a null platform, so VyxEngine_Shutdown can still ask for the device after the platform has
// gone.
VyxAudioDevice* deviceOf(VyxPlatform* platform) { return platform != nullptr ? platform->getAudioDevice() : nullptr; }

// Serves both start-up calls. It checks the arguments, then builds, prepares and publishes the
// engine under both locks, and finally replaces the preview player with the interface lock
// released. The handle is written before the factory check, so a failure there still leaves the
// caller a handle to shut the engine down with.
VyxNativeApiCallResult startup(int32_t channels, int32_t sampleRate, int32_t blockSize, bool readerPool,
                               bool setDeviceReady, VyxEngineHandle* out) {
    // Checked before anything is built: without a place for the handle, nobody could shut the new
    // engine down.
    if (out == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxPlatform* platform = VyxPlatform::getCurrent();
    if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
    // A bad format is refused before the engine and the scratch block are allocated from these
    // numbers.
    if (!VyxAudioFormatRange::supports(channels, sampleRate, blockSize)) {
        std::ostringstream text;
        text << "Engine startup refused: channels:" << channels << " ,sample rate:" << sampleRate
             << " ,block size:" << blockSize << " (supported: " << VyxAudioFormatRange::describe() << ")";
        // Past the channel's client: the clients are installed by an engine's start-up, which
        // a refused first start-up never reaches.
        VyxTrace::trace(VYX_APIclient->getName(), VyxSeverity::Error, text.str());
        return VyxNativeApiCallResult_parameterInvalid;
    }
    // May be null. The engine then starts without a device, and the host fetches audio with
    // VyxEngine_GetAudioBuffer.
    VyxAudioDevice* device = deviceOf(platform);

    // Held until the function returns, so that no preview call sees the new engine together with
    // the old player.
    VyxScopedLock previewLock(s_previewMutex);
    // Carries the factory check out of the locked block; the engine is not touched again once
    // s_mutex is released.
    bool hasFactory = false;
    {
        VyxScopedLock lock(s_mutex);
        // The configuration takes the channel count and the reader pool; the rate and block size
        // follow through prepareToPlay.
        const VyxEngineConfig config(VyxEngineConfig::High, channels, readerPool);
        apiTrace(VyxSeverity::Info, "Engine create");
        auto* engine = new VyxEngine();
        apiTrace(VyxSeverity::Info, "Engine startup");
        engine->startUp(config);
        if (device != nullptr) apiTrace(VyxSeverity::Info, "VyxAudio: " + device->toString());
        // Must come before the engine is published: the pulls take no lock and may render from it
        // the moment they can see it.
        engine->prepareToPlay(blockSize, sampleRate);

        // The new scratch block is in place before the engine is published, so that a
        // host pull never meets the new engine with the old block.
        auto* scratch = new VyxAudioBuffer<float>(channels, blockSize);
        // Starts the host pull's block as silence instead of leftover memory.
        scratch->clear();
        // The old block cannot be freed yet, as a host pull inside the gate may have loaded it a
        // moment ago.
        VyxAudioBuffer<float>* previous = s_scratch.exchange(scratch);
        *out = handleOf(engine);
        // From here the handle is accepted by isLiveLocked; other control calls wait for s_mutex
        // until the start-up is through.
        s_engines.push_back(engine);
        // The release order makes the prepared engine visible to a pull before its address is.
        s_audioDeviceSource.store(engine, std::memory_order_release);
        // Only VyxEngine_Startup asks for this. For VyxEngine_StartupV2 the flag stays as it was,
        // so a device that was not started yet keeps playing silence.
        if (setDeviceReady) s_deviceReady.store(true, std::memory_order_release);
        // The scratch block of an engine started before goes once no host pull still
        // writes into it.
        s_pullGate.waitUntilEmpty();
        // Null at the first start-up, where delete does nothing.
        delete previous;
        // Read while s_mutex still keeps the engine from being shut down.
        hasFactory = engine->getUserStackFactory() != nullptr;
    }
    // The engine stays published and registered at this point; only the preview player is left
    // out.
    if (!hasFactory) {
        apiTrace(VyxSeverity::Error, "Engine factory not created!");
        return VyxNativeApiCallResult_operationFailed;
    }

    // Made before any shared state changes, so a failed allocation leaves the current player in
    // place.
    auto player = std::make_unique<VyxPreviewPlayer>();
    // The device switches to the new player first; stopping the old one before that would leave
    // the device pointing at a player that is about to go.
    if (device != nullptr) device->setPreviewPlayer(player.get());
    // Moved into a local, so the old player is destroyed at the end of the function, after its
    // stop and still under s_previewMutex.
    std::unique_ptr<VyxPreviewPlayer> previous = std::move(s_previewPlayer);
    s_previewPlayer = std::move(player);
    if (previous) previous->stop();
    return VyxNativeApiCallResult_success;
}

}  // namespace

// The device's pull function, on the audio device's thread. It takes no lock: the
// engine it renders from is published in s_audioDeviceSource, and s_pullGate counts
// the pulls that may still use an engine once it is unpublished.
void Vyx::Cre::readEngineAudioBuffer(int channels, float** data, int frames) {
    // Tested before the gate is entered, so a stopped device gets its silence without touching any
    // engine.
    if (!s_deviceReady.load(std::memory_order_acquire)) {
        fillSilence(channels, data, frames);
        return;
    }
    // Entered before the engine is read. A pull that still sees the engine is then already counted
    // when shutdown waits on the gate; the other way round, the engine could be deleted between
    // the read and the entry.
    VyxScopedEntry entry(s_pullGate);
    // Uses the default sequentially consistent order, as does the store of null in
    // VyxEngine_Shutdown.
    VyxEngine* engine = s_audioDeviceSource.load();
    // A refused pull leaves the arrays as they were; the device must not replay them.
    if (engine == nullptr || engine->getAudioBuffer(channels, data, frames) == 0) fillSilence(channels, data, frames);
}

namespace {

// Called from the catch blocks of guarded. Building the message allocates and may itself throw
// when memory has run out, and an exception leaving a noexcept function would end the process, so
// everything is swallowed here.
void traceFailure(const char* function, const char* what) noexcept {
    try {
        apiTrace(VyxSeverity::Error, std::string(function) + " failed: " + what);
    } catch (...) {
        // Not even the trace could be made; the answer still goes back.
    }
}

// The interface never throws: whatever the engine raises inside a call (memory running
// out, most likely) is traced and answered as a failed operation, instead of ending the
// calling process at the C boundary.
template <typename Body>
VyxNativeApiCallResult guarded(const char* function, Body&& body) noexcept {
    // Each exported function passes its work in as a lambda, so a return inside that lambda, also
    // one from a macro, becomes the answer of the call.
    try {
        return body();
    } catch (const std::exception& e) {
        // The text of a standard exception is traced; anything else gets the fixed words below.
        traceFailure(function, e.what());
    } catch (...) {
        traceFailure(function, "an unknown exception");
    }
    // Reached only after a catch, since a body that finishes returns from inside the try.
    return VyxNativeApiCallResult_operationFailed;
}

}  // namespace

// Definitions take their C linkage from the declarations in the header.

// ---- platform ----

VyxNativeApiCallResult VyxPlatform_Startup(void) {
    // __func__ is evaluated here, outside the lambda, so the trace names the exported function;
    // inside the lambda it would be the call operator's name.
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        // A second start-up is refused and leaves the running platform as it is.
        if (VyxPlatform::getCurrent() != nullptr) return VyxNativeApiCallResult_platformAlreadyInitialized;
        const VyxPlatformConfig config;
        VyxPlatform::startup(config);
        return VyxNativeApiCallResult_success;
    });
}

// Takes down the platform only: the list of engines is not looked at, so engines have to be shut
// down with their own call.
VyxNativeApiCallResult VyxPlatform_Shutdown(void) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (VyxPlatform::getCurrent() == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxPlatform::shutdown();
        return VyxNativeApiCallResult_success;
    });
}

// Separates three failures for the caller: no platform, a platform without a device, and a device
// that refuses the format.
VyxNativeApiCallResult VyxPlatform_AudioDevice_Init(int32_t channels, int32_t sampleRate, int32_t blockSize) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        // The numbers go to the device unchecked by this layer; its bool answer decides the
        // result.
        return device->init(channels, sampleRate, blockSize) ? VyxNativeApiCallResult_success
                                                             : VyxNativeApiCallResult_audioDeviceInitFailed;
    });
}

// Takes the id as bytes and length, the form in which VyxPlatform_AudioDevice_EnumerateDevices
// hands it out in idBytes and idLength. A null id with length 0 is let through to the device.
VyxNativeApiCallResult VyxPlatform_AudioDevice_InitWithDevice(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                                              const uint8_t* deviceId, int32_t idLength) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        // The id bytes are read for idLength bytes.
        if (idLength < 0 || (deviceId == nullptr && idLength > 0)) return VyxNativeApiCallResult_parameterInvalid;
        return device->initWithDevice(channels, sampleRate, blockSize, deviceId, idLength)
                   ? VyxNativeApiCallResult_success
                   : VyxNativeApiCallResult_audioDeviceInitFailed;
    });
}

// The array belongs to the caller, who gives it back through
// VyxPlatform_AudioDevice_ReleaseDevices. A system without devices is a success with a count of 0.
VyxNativeApiCallResult VyxPlatform_AudioDevice_EnumerateDevices(_VyxApiAudioDevice** devices, int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        // Tested before the devices are listed, as vyxMakeDeviceRecords writes both outputs at
        // once without checking them.
        if (devices == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return vyxMakeDeviceRecords(device->enumerateDevices(), devices, count);
    });
}

// Needs no platform, so a list can be released after the platform's shutdown. Null, which an empty
// enumeration gives, is accepted.
VyxNativeApiCallResult VyxPlatform_AudioDevice_ReleaseDevices(_VyxApiAudioDevice* devices) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        std::free(devices);
        return VyxNativeApiCallResult_success;
    });
}

// Leaves s_deviceReady alone; VyxPlatform_AudioDevice_Stop is the call that clears it.
VyxNativeApiCallResult VyxPlatform_AudioDevice_Deinit(void) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        device->deinit();
        return VyxNativeApiCallResult_success;
    });
}

// Can be called before any engine is started: readEngineAudioBuffer then finds no source and
// answers with silence.
VyxNativeApiCallResult VyxPlatform_AudioDevice_Start(void) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        // Set before the device starts, so that its first pull can already render; set afterwards,
        // the first blocks could come out silent.
        s_deviceReady.store(true, std::memory_order_release);
        device->start(readEngineAudioBuffer);
        return VyxNativeApiCallResult_success;
    });
}

// Silences the device without touching the engine, so a later start goes on pulling from the same
// source.
VyxNativeApiCallResult VyxPlatform_AudioDevice_Stop(void) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        // Cleared first, so pulls that arrive while the device is stopping get silence.
        s_deviceReady.store(false, std::memory_order_release);
        device->stop();
        return VyxNativeApiCallResult_success;
    });
}

// Both outputs are checked before either is written, so a refused call changes nothing.
VyxNativeApiCallResult VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(int32_t* sampleRate, int32_t* blockSize) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        if (sampleRate == nullptr || blockSize == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        *sampleRate = device->getSampleRate();
        *blockSize = device->getBlockSize();
        return VyxNativeApiCallResult_success;
    });
}

// The directory is copied into a string for the handler, so the caller may release its text after
// the call.
VyxNativeApiCallResult VyxPlatform_FilesystemHandler_SetResourcesDirectory(const char* directory) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxFilesystemHandler* handler = platform->getFilesystemHandler();
        if (handler == nullptr) return VyxNativeApiCallResult_filesystemHandlerNotFound;
        if (directory == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        handler->setResourcesDirectory(std::string(directory));
        return VyxNativeApiCallResult_success;
    });
}

// Replaces the sink of all traces; null removes it by installing an empty function.
VyxNativeApiCallResult VyxPlatform_Tracer_SetTraceOutputCallback(VyxApiTraceFunction callback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        if (callback != nullptr) {
            // The wrapper holds only the function pointer. The channel and message texts it passes
            // on are valid during the call, so a client has to copy what it keeps.
            platform->setTraceOutputCallback(
                [callback](const std::string& channel, VyxSeverity severity, const std::string& message) {
                    // The severity is converted by number, so _VyxApiSeverity and VyxSeverity must
                    // keep the same values.
                    callback(channel.c_str(), static_cast<_VyxApiSeverity>(severity), message.c_str());
                });
        } else {
            platform->setTraceOutputCallback({});
        }
        // The tracer takes its output from the platform when it is made; make it take
        // the new one now.
        VyxTrace::installLogToDisplay();
        return VyxNativeApiCallResult_success;
    });
}

// ---- engine ----

VyxNativeApiCallResult VyxEngine_GetVersion(int32_t* major, int32_t* minor, int32_t* patch) {
    // Needs neither a platform nor an engine, so a client can check the version before starting
    // anything.
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (major == nullptr || minor == nullptr || patch == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        *major = kVersionMajor;
        *minor = kVersionMinor;
        *patch = kVersionPatch;
        return VyxNativeApiCallResult_success;
    });
}

// Gives the caller its own malloc'ed copy, which stays valid whatever happens to the engine.
VyxNativeApiCallResult VyxEngine_GetVersionString(char** version) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (version == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        // Includes the terminator: a text of 6 characters takes 7 bytes.
        const size_t size = std::strlen(kVersionText) + 1;
        *version = static_cast<char*>(std::malloc(size));
        // The output already holds null here, so the caller sees no stale pointer after a failure.
        if (*version == nullptr) return VyxNativeApiCallResult_operationFailed;
        std::memcpy(*version, kVersionText, size);
        return VyxNativeApiCallResult_success;
    });
}

// Starts without a reader pool and lets the device pull at once.
VyxNativeApiCallResult VyxEngine_Startup(int32_t channels, int32_t sampleRate, int32_t blockSize,
                                         VyxEngineHandle* engine) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return startup(channels, sampleRate, blockSize, false, true, engine);
    });
}

// Leaves the choice of the reader pool to the caller and does not switch the device pull on;
// VyxPlatform_AudioDevice_Start does that, while a host that pulls for itself needs no switch.
VyxNativeApiCallResult VyxEngine_StartupV2(int32_t channels, int32_t sampleRate, int32_t blockSize, bool readerPool,
                                           VyxEngineHandle* engine) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return startup(channels, sampleRate, blockSize, readerPool, false, engine);
    });
}

// Takes the engine down in a fixed order: silence the device, unpublish the engine, wait for the
// pulls, forget its handles, release, delete, and last remove the preview player. Each step relies
// on the one before, because the pulls hold no lock that would keep them away.
VyxNativeApiCallResult VyxEngine_Shutdown(VyxEngineHandle* handle) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        // Also answers a second shutdown through the same variable, since the first one sets it to
        // null.
        if (handle == nullptr || *handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        VyxEngine* engine = engineOf(*handle);
        // Silences the device before the lock is taken, so that a pull arriving meanwhile
        // no longer waits for it; only the engine the device renders from is silenced.
        if (s_audioDeviceSource.load(std::memory_order_acquire) == engine)
            s_deviceReady.store(false, std::memory_order_release);
        if (VyxAudioDevice* device = deviceOf(VyxPlatform::getCurrent())) device->setLeakOnShutdown(true);

        // Taken before s_mutex as the lock order demands, and kept beyond it, because the preview
        // player is removed after the interface lock has been released.
        VyxScopedLock previewLock(s_previewMutex);
        // Remembered outside the locked block: by the time the preview player is handled, the
        // engine is deleted and no longer published.
        bool wasSource = false;
        {
            VyxScopedLock lock(s_mutex);
            // Catches a copy of a handle whose engine is already gone, before anything is read
            // through it.
            if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
            // Unpublished first, then every pull that may have picked it up has left:
            // from here on no pull reaches this engine.
            wasSource = s_audioDeviceSource.load() == engine;
            // Shutting down an older engine leaves the source alone, so the pulls go on with the
            // newest one.
            if (wasSource) s_audioDeviceSource.store(nullptr);
            // Waited for even when this engine is not the source, as a pull may have picked it up
            // before a later start-up replaced it.
            s_pullGate.waitUntilEmpty();
            // Forgotten before anything that may throw: a failed shutdown is not retried
            // on an engine whose resources are already released.
            *handle = nullptr;
            // The search cannot fail: isLiveLocked found the engine above and s_mutex has been
            // held since.
            s_engines.erase(std::find(s_engines.begin(), s_engines.end(), engine));
            // Done before the engine is torn down, so a stack call arriving now is answered as
            // unknown instead of reaching into a dying engine.
            forgetStacksOf(engine);
            // The resources go first, then the engine is shut down, then deleted; no pull can be
            // inside it any more.
            engine->releaseResources();
            engine->shutDown();
            // The scratch block is sized for the source engine, so it goes only with that one. The
            // wait on the gate above has let every host pull finish with it.
            if (wasSource) delete s_scratch.exchange(nullptr);
            delete engine;
        }
        // The preview player belongs to the engine that the device renders from.
        if (wasSource && s_previewPlayer) {
            // The device lets go of the player before it is stopped and destroyed, so its callback
            // is never left with a dangling pointer.
            if (VyxAudioDevice* device = deviceOf(VyxPlatform::getCurrent())) device->setPreviewPlayer(nullptr);
            s_previewPlayer->stop();
            s_previewPlayer.reset();
        }
        return VyxNativeApiCallResult_success;
    });
}

// Lets a host fetch audio without a device. The samples come out planar: channel c starts at out +
// c × frames, so with 2 channels of 512 frames the second one starts at out[512]. The caller's
// array must hold channels × frames floats.
VyxNativeApiCallResult VyxEngine_GetAudioBuffer(VyxEngineHandle handle, int32_t channels, int32_t frames, float* out,
                                                int32_t* rendered) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        // A null handle is reported before the other arguments are looked at.
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        if (out == nullptr || rendered == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        VyxEngine* engine = engineOf(handle);
        {
            // Like the device pull, without the interface lock: a control call may hold it
            // while it waits for the render worker's block, and the pull would wait with it.
            // The engine and its scratch block stay while the pull is inside the gate.
            VyxScopedEntry entry(s_pullGate);
            // Loaded inside the gate; a pointer taken earlier could be freed by a start-up in
            // between.
            VyxAudioBuffer<float>* scratchBlock = s_scratch.load();
            // The scratch block belongs to the engine that was started last.
            if (engine == s_audioDeviceSource.load() && scratchBlock != nullptr) {
                // The request must fit the block allocated at start-up. After a start with 1024
                // frames a pull of 512 is served, while one of 2048 is refused whole rather than
                // rendered in parts.
                if (channels <= 0 || frames <= 0 || channels > scratchBlock->getNumChannels() ||
                    frames > scratchBlock->getNumFrames())
                    return VyxNativeApiCallResult_parameterInvalid;
                // The engine writes to one pointer per channel, while the caller has one flat
                // array; the scratch block stands between the two layouts.
                float** scratch = scratchBlock->getArrayOfWritePointers();
                // Cleared first, so whatever the engine does not write goes out as silence and not
                // as the previous block.
                for (int32_t c = 0; c < channels; ++c)
                    std::memset(scratch[c], 0, sizeof(float) * static_cast<size_t>(frames));
                *rendered = engine->getAudioBuffer(channels, scratch, frames);
                // Copies the full frame count, however many were rendered; the caller learns the
                // rendered number from its own output.
                for (int32_t c = 0; c < channels; ++c)
                    std::memcpy(out + static_cast<size_t>(c) * static_cast<size_t>(frames), scratch[c],
                                sizeof(float) * static_cast<size_t>(frames));
                // Also returned when the engine rendered 0 frames; the array is then silent.
                return VyxNativeApiCallResult_success;
            }
        }
        // Not the engine the pulls reach: an engine started before the last one, or a handle
        // already shut down.
        VyxScopedLock lock(s_mutex);
        // Only the address is compared, so a stale handle can be asked about; a live engine that
        // is not the source gets operationFailed.
        return isLiveLocked(engine) ? VyxNativeApiCallResult_operationFailed
                                    : VyxNativeApiCallResult_engineNotInitialized;
    });
}

// Shows the pattern of the control calls: cast the handle, take s_mutex, confirm that the engine
// is live, and only then use it under the same lock.
VyxNativeApiCallResult VyxEngine_SetLogLevel(VyxEngineHandle handle, int32_t level) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        VyxEngine* engine = engineOf(handle);
        VyxScopedLock lock(s_mutex);
        if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
        engine->setLogLevel(level);
        return VyxNativeApiCallResult_success;
    });
}

// Plays a file through the device beside the engine. It needs a platform, a device and the player
// that a start-up creates; each one missing has its own answer.
VyxNativeApiCallResult VyxEngine_PreviewPlayer_Play(const char* path) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VyxPlatform* platform = VyxPlatform::getCurrent();
        if (platform == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxAudioDevice* device = deviceOf(platform);
        if (device == nullptr) return VyxNativeApiCallResult_audioDeviceNotFound;
        if (path == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        const std::string file(path);
        VyxScopedLock previewLock(s_previewMutex);
        // There is no player before the first start-up and none after the source engine's
        // shutdown.
        if (!s_previewPlayer) return VyxNativeApiCallResult_engineNotInitialized;
        // Stays at 2 when no engine is published.
        int channels = 2;
        {
            // Keeps the engine alive while its channel count is read. It is taken inside
            // s_previewMutex, as the lock order asks, and released before the file is loaded, so
            // loading does not hold up engine calls.
            VyxScopedLock lock(s_mutex);
            // Relaxed is enough, as start-up and shutdown change the pointer under the s_mutex
            // held here.
            if (VyxEngine* engine = s_audioDeviceSource.load(std::memory_order_relaxed))
                channels = engine->getNumChannels();
        }
        // Loaded for the device's rate and the engine's channel count.
        return s_previewPlayer->load(file, device->getSampleRate(), channels) ? VyxNativeApiCallResult_success
                                                                              : VyxNativeApiCallResult_operationFailed;
    });
}

// Stopping when there is no player is a success, so a client may call this at any time after the
// platform's start-up.
VyxNativeApiCallResult VyxEngine_PreviewPlayer_Stop(void) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (VyxPlatform::getCurrent() == nullptr) return VyxNativeApiCallResult_platformNotInitialized;
        VyxScopedLock previewLock(s_previewMutex);
        if (s_previewPlayer) s_previewPlayer->stop();
        return VyxNativeApiCallResult_success;
    });
}

// Needs no platform; without a player the answer is false.
VyxNativeApiCallResult VyxEngine_PreviewPlayer_IsPlaying(bool* playing) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (playing == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        VyxScopedLock previewLock(s_previewMutex);
        *playing = s_previewPlayer ? s_previewPlayer->isPlaying() : false;
        return VyxNativeApiCallResult_success;
    });
}

// ---- engine control ----

namespace {

// Common part of the three getters below; get picks the plug-in from the engine's control. The
// handle is the address of an object the engine keeps, so it is not released by the caller and
// stops being accepted once the engine is shut down.
template <typename Get>
VyxNativeApiCallResult masterPlugin(VyxEngineHandle handle, VyxPluginHandle* plugin, Get get) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    if (plugin == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    VyxEngine* engine = engineOf(handle);
    VyxScopedLock lock(s_mutex);
    if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
    VyxUserControlEngineI* control = engine->getEngineControl();
    // A missing control and a missing plug-in are both answered as operationFailed.
    VyxUserPluginImpl* found = control != nullptr ? get(*control) : nullptr;
    if (found == nullptr) return VyxNativeApiCallResult_operationFailed;
    *plugin = handleOf(found);
    return VyxNativeApiCallResult_success;
}

}  // namespace

// The handle is later checked by findPluginLocked, which looks through the same three plug-ins. A
// further master plug-in must be added there and in findPluginParameterLocked too, or its handle
// would be refused.
VyxNativeApiCallResult VyxEngineControl_GetLimiterPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getLimiter(); });
    });
}

// Differs from the limiter's call only in the plug-in picked; masterPlugin does the checks.
VyxNativeApiCallResult VyxEngineControl_GetClipperPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getClipper(); });
    });
}

// A successful call gives the same handle each time as long as the engine keeps the same dither
// object, since it is that object's address.
VyxNativeApiCallResult VyxEngineControl_GetDitherPlugin(VyxEngineHandle engine, VyxPluginHandle* plugin) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return masterPlugin(engine, plugin, [](VyxUserControlEngineI& control) { return control.getDither(); });
    });
}

// Pauses or resumes one engine, with the fade passed on to its control.
VyxNativeApiCallResult VyxEngineControl_Pause(VyxEngineHandle handle, bool pause, uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        VyxEngine* engine = engineOf(handle);
        VyxScopedLock lock(s_mutex);
        if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
        // The control takes a signed int, so the fade is capped at INT_MAX. Without the cap
        // 4294967295 ms would become -1. An engine without a control is answered with success.
        if (VyxUserControlEngineI* control = engine->getEngineControl())
            control->pause(pause, static_cast<int>(std::min<uint32_t>(fadeMs, INT_MAX)));
        return VyxNativeApiCallResult_success;
    });
}

// ---- stacks: handles ----

namespace {

// Turns a handle into a stack only when the list holds that address. The lock ends with the
// look-up and does not keep the stack alive, so a client must not destroy a stack while another of
// its threads is still calling into it.
VyxUserPlaybackStackControl* stackOf(VyxPlaybackStackHandle handle) {
    auto* stack = reinterpret_cast<VyxUserPlaybackStackControl*>(handle);
    VyxScopedLock lock(s_stackMutex);
    for (const StackRecord& record : s_stacks)
        if (record.stack == stack) return stack;
    return nullptr;
}

// The live stack whose part `matches` names.
template <typename Matches>
VyxUserPlaybackStackControl* stackWith(Matches matches) {
    // The predicate runs under the list lock for each record, so it should do no more than fetch a
    // part and compare it.
    VyxScopedLock lock(s_stackMutex);
    for (const StackRecord& record : s_stacks)
        if (matches(*record.stack)) return record.stack;
    return nullptr;
}

// The strip handle is the address of the strip interface, which need not equal the stack's
// address. So each live stack is asked for its strip, and the handle is compared without being
// dereferenced.
VyxUserPlaybackStackControl* stackOfChannelStrip(VyxChannelStripHandle handle) {
    return stackWith([handle](VyxUserPlaybackStackControl& stack) {
        return reinterpret_cast<VyxChannelStripHandle>(stack.getChannelStrip()) == handle;
    });
}

// Works like stackOfChannelStrip, with the parameters interface as the part compared.
VyxUserPlaybackStackControl* stackOfParameters(VyxParametersHandle handle) {
    return stackWith([handle](VyxUserPlaybackStackControl& stack) {
        return reinterpret_cast<VyxParametersHandle>(stack.getParameters()) == handle;
    });
}

// Finds the stack whose registry the handle names and then returns the registry from that stack,
// so the pointer used comes from a live object and not from the client's handle.
VyxUserCallbacksI* callbacksOf(VyxCallbackRegistryHandle handle) {
    VyxUserPlaybackStackControl* stack = stackWith([handle](VyxUserPlaybackStackControl& candidate) {
        return reinterpret_cast<VyxCallbackRegistryHandle>(candidate.getCallbackRegister()) == handle;
    });
    return stack != nullptr ? stack->getCallbackRegister() : nullptr;
}

// Together with playbackOf this only changes the type; neither says whether the playback still
// exists.
VyxPlaybackHandle handleOf(VyxPlaybackI* playback) { return reinterpret_cast<VyxPlaybackHandle>(playback); }
// Gives a pointer for comparing. Before it is used, the stack has to recognise it, for example
// through findPlayback.
const VyxPlaybackI* playbackOf(VyxPlaybackHandle handle) { return reinterpret_cast<const VyxPlaybackI*>(handle); }

// The pointer must not be null: the callers that take a separate uuid argument check it first.
VyxUuid uuidOf(const uint8_t* bytes) { return VyxUuid::create(bytes); }

// A stack's bool answer carries no reason, so each refusal by the stack becomes the same
// operationFailed.
VyxNativeApiCallResult resultOf(bool answer) {
    return answer ? VyxNativeApiCallResult_success : VyxNativeApiCallResult_operationFailed;
}

// count floats, all zero, then copied from the array when there is one. Entries past a
// page's layers set nothing, so only those the page has are copied.
std::vector<float> layerVolumesOf(const float* volumes, int32_t count) {
    // The count is clamped before the list is sized, so a large count cannot make a large
    // allocation. A null array with a positive count gives that many zeros, up to a page's layer
    // count.
    std::vector<float> list(static_cast<size_t>(std::clamp(count, 0, VyxPlaybackRenderElement::kPageLayerCount)), 0.0f);
    // Copies list.size() entries, the clamped number, and not count, so the list is never overrun.
    if (volumes != nullptr && !list.empty()) std::copy(volumes, volumes + list.size(), list.begin());
    return list;
}

// A list a little longer than a page's layers is ordinary (content numbers its layer slots,
// and the stack skips those it does not have). A count far past any slot number is a
// caller's fault, refused before its array is touched.
constexpr int32_t kLayerVolumeCountLimit = 1024;

// Accepts 0 to 1024; -1 and 1025 are refused and traced. The name is passed as a literal because
// the callers run inside a lambda, where __func__ would not name the exported function.
bool layerCountSupported(const char* function, int32_t count) {
    if (count >= 0 && count <= kLayerVolumeCountLimit) return true;
    apiTrace(VyxSeverity::Error, std::string(function) + " refused: layer volumes:" + std::to_string(count) +
                                     " (at most " + std::to_string(kLayerVolumeCountLimit) + ")");
    return false;
}

// Used only for traces. Streaming a void pointer prints the address, so the object behind it need
// not exist.
std::string addressText(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

}  // namespace

// ---- stack factory ----

VyxNativeApiCallResult VyxPlaybackStackFactory_Create(VyxEngineHandle handle, bool linked,
                                                      VyxPlaybackStackHandle* out) {
    // Creates a stack in three steps: look up the factory under s_mutex, create without a lock,
    // then record the stack under s_stackMutex. Both the record and the handle use the concrete
    // stack type, which is what stackOf compares.
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        if (out == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        VyxEngine* engine = engineOf(handle);
        VyxUserPlaybackStackFactory* factory = nullptr;
        {
            // Held just long enough to confirm the engine and fetch its factory.
            VyxScopedLock lock(s_mutex);
            if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
            factory = engine->getUserStackFactory();
        }
        // The factory answers with the interface type; the cast to the control class gives the
        // type that the list stores.
        auto* stack = factory != nullptr ? static_cast<VyxUserPlaybackStackControl*>(factory->create(linked)) : nullptr;
        if (stack == nullptr) {
            apiTrace(VyxSeverity::Error, std::string("Stack linked:") + (linked ? "1" : "0") +
                                             "not created. (UserStackFactory returned null)");
            return VyxNativeApiCallResult_operationFailed;
        }
        {
            // Recorded before the handle is handed out, as each stack call refuses a handle that
            // is not in the list.
            VyxScopedLock lock(s_stackMutex);
            s_stacks.push_back({engine, stack});
        }
        *out = reinterpret_cast<VyxPlaybackStackHandle>(stack);
        apiTrace(VyxSeverity::Info,
                 std::string("Created stack linked:") + (linked ? "1" : "0") + " at:" + addressText(stack));
        return VyxNativeApiCallResult_success;
    });
}

// Removes a stack of this engine and clears the client's handle. Success does not mean that
// something was destroyed: a stack this engine does not hold is left alone and the handle keeps
// its value.
VyxNativeApiCallResult VyxPlaybackStackFactory_Destroy(VyxEngineHandle handle, VyxPlaybackStackHandle* stack) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        if (stack == nullptr) {
            apiTrace(VyxSeverity::Error, "Stack destroy no handle given!");
            return VyxNativeApiCallResult_parameterInvalid;
        }
        VyxEngine* engine = engineOf(handle);
        VyxUserPlaybackStackFactory* factory = nullptr;
        {
            VyxScopedLock lock(s_mutex);
            if (!isLiveLocked(engine)) return VyxNativeApiCallResult_engineNotInitialized;
            factory = engine->getUserStackFactory();
        }
        apiTrace(VyxSeverity::Info, "Destroy stack at:" + addressText(*stack));
        // Without a factory there is nothing to destroy, and the handle is left as it is.
        if (factory == nullptr) return VyxNativeApiCallResult_success;
        // The handle may name a stack that is gone: it is only compared, never converted
        // through the class hierarchy.
        auto* pointer = reinterpret_cast<VyxUserPlaybackStackControlI*>(*stack);
        // Only a stack this engine holds is forgotten; the factory leaves any other alone.
        if (pointer != nullptr && factory->contains(pointer)) {
            // The list stores the concrete type, so the handle is compared as that type; the
            // contains check has confirmed that the stack exists.
            const auto* control = reinterpret_cast<const VyxUserPlaybackStackControl*>(*stack);
            VyxScopedLock lock(s_stackMutex);
            // Forgotten before the factory destroys it, so that a look-up on another thread cannot
            // return a stack that is going away.
            s_stacks.erase(std::remove_if(s_stacks.begin(), s_stacks.end(),
                                          [control](const StackRecord& record) { return record.stack == control; }),
                           s_stacks.end());
        }
        // The factory is given the address of the pointer and reports through it: null means that
        // the stack is gone.
        factory->destroy(&pointer);
        // The client's handle is cleared only in that case.
        if (pointer == nullptr) *stack = nullptr;
        return VyxNativeApiCallResult_success;
    });
}

// ---- stack ----

#define VYX_STACK_OR_RETURN(stack, handle)                                       \
    if ((handle) == nullptr) return VyxNativeApiCallResult_engineNotInitialized; \
    VyxUserPlaybackStackControl* stack = stackOf(handle);                        \
    if (stack == nullptr) return VyxNativeApiCallResult_engineNotInitialized

// On success the records and their texts belong to the caller.
VyxNativeApiCallResult VyxPlaybackStack_GetInstalledProjects(VyxPlaybackStackHandle handle, _VyxApiModelId** projects,
                                                             int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        // Declares stack and returns from the lambda when the handle is null or not in the list. A
        // function could not do both, hence the macro. The handle is therefore judged before the
        // other arguments in all stack calls.
        VYX_STACK_OR_RETURN(stack, handle);
        if (projects == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return modelIdVectorToPointer(stack->getInstalledProjects(std::string()), projects, count);
    });
}

// Same form of answer as the installed projects: no loaded project is a success with a null array
// and a count of 0.
VyxNativeApiCallResult VyxPlaybackStack_GetLoadedProjects(VyxPlaybackStackHandle handle, _VyxApiModelId** projects,
                                                          int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (projects == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return modelIdVectorToPointer(stack->getLoadedProjects(), projects, count);
    });
}

// Tells only whether the stack agreed. An error text has no place in this answer; it is a field of
// the record that a load-project callback receives.
VyxNativeApiCallResult VyxPlaybackStack_LoadProject(VyxPlaybackStackHandle handle, const char* path) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (path == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(stack->loadProjectByPath(std::string(path)));
    });
}

// Names the project by its id instead of a path; only a null id is refused here.
VyxNativeApiCallResult VyxPlaybackStack_LoadProjectById(VyxPlaybackStackHandle handle, const char* projectId) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (projectId == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(stack->loadProject(std::string(projectId), std::string()));
    });
}

// The uuid is raw bytes, converted by uuidOf, in the form that the project records carry.
VyxNativeApiCallResult VyxPlaybackStack_RemoveProject(VyxPlaybackStackHandle handle, const uint8_t* uuid) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (uuid == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(stack->removeProject(uuidOf(uuid)));
    });
}

// The string argument selects the overload that removes by project id.
VyxNativeApiCallResult VyxPlaybackStack_RemoveProjectById(VyxPlaybackStackHandle handle, const char* projectId) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (projectId == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(stack->removeProject(std::string(projectId)));
    });
}

VyxNativeApiCallResult VyxPlaybackStack_GetAllPages(VyxPlaybackStackHandle handle) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        (void)stack;
        return VyxNativeApiCallResult_success;
    });
}

// Lists the loaded pages without asking for a project; VyxPlaybackStack_GetLoadedPagesByProject
// narrows the list.
VyxNativeApiCallResult VyxPlaybackStack_GetLoadedPages(VyxPlaybackStackHandle handle, _VyxApiModelId** pages,
                                                       int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (pages == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return modelIdVectorToPointer(stack->getLoadedPages(), pages, count);
    });
}

// The uuid argument selects the overload that looks at one project.
VyxNativeApiCallResult VyxPlaybackStack_GetLoadedPagesByProject(VyxPlaybackStackHandle handle,
                                                                const uint8_t* projectUuid, _VyxApiModelId** pages,
                                                                int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (projectUuid == nullptr || pages == nullptr || count == nullptr)
            return VyxNativeApiCallResult_parameterInvalid;
        return modelIdVectorToPointer(stack->getLoadedPages(uuidOf(projectUuid)), pages, count);
    });
}

// Copies the client's array into page locations and passes them on in a single call, so the client
// may release its array afterwards. The order of the array is kept.
VyxNativeApiCallResult VyxPlaybackStack_LoadPages(VyxPlaybackStackHandle handle, const _VyxApiPageLocation* pages,
                                                  int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        // A negative count is an error, while 0 is passed on as an empty list.
        if (count < 0) return VyxNativeApiCallResult_parameterInvalid;
        std::vector<VyxUserPlaybackStackControlI::VyxUserPageLocation> locations;
        // A null array gives an empty list whatever the count says.
        if (pages != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                // One missing path refuses the whole call; as nothing has reached the stack yet,
                // no page is loaded halfway.
                if (pages[i].path == nullptr) return VyxNativeApiCallResult_parameterInvalid;
                locations.push_back({std::string(pages[i].path), uuidOf(pages[i].uuid)});
            }
        }
        return resultOf(stack->loadPages(locations));
    });
}

// Takes the uuids packed one after another, 16 bytes each, without pointers in between.
VyxNativeApiCallResult VyxPlaybackStack_RemovePages(VyxPlaybackStackHandle handle, const uint8_t* uuids,
                                                    int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (count < 0) return VyxNativeApiCallResult_parameterInvalid;
        std::vector<VyxUuid> list;
        // Entry i starts at byte i × 16, so the third one is at byte 32. The index is widened
        // before the multiplication, as in 32 bits the product would overflow from i = 134217728.
        if (uuids != nullptr)
            for (int32_t i = 0; i < count; ++i) list.push_back(uuidOf(uuids + static_cast<size_t>(i) * 16));
        return resultOf(stack->removePages(list));
    });
}

// The playback stays with the stack; the handle is its address and is given back through
// VyxPlaybackStack_DestroyPlayback. The output is written only on success.
VyxNativeApiCallResult VyxPlaybackStack_CreatePlaybackV2(VyxPlaybackStackHandle handle, const uint8_t* uuid, bool store,
                                                         bool hash, VyxPlaybackHandle* playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (uuid == nullptr || playback == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        // store and hash go to the stack unchanged.
        VyxPlaybackI* created = stack->createPlayback(uuidOf(uuid), store, hash);
        if (created == nullptr) return VyxNativeApiCallResult_operationFailed;
        *playback = handleOf(created);
        return VyxNativeApiCallResult_success;
    });
}

// The older form: its bool is ignored and both options of the newer call are off. Errors are
// already turned into answers by the inner call, so the outer guard has nothing left to catch.
VyxNativeApiCallResult VyxPlaybackStack_CreatePlayback(VyxPlaybackStackHandle handle, const uint8_t* uuid, bool,
                                                       VyxPlaybackHandle* playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return VyxPlaybackStack_CreatePlaybackV2(handle, uuid, false, false, playback);
    });
}

// The playback handle is not checked here; the stack decides whether it holds it. A refusal leaves
// the client's handle as it was, so it is cleared only when the playback is really gone.
VyxNativeApiCallResult VyxPlaybackStack_DestroyPlayback(VyxPlaybackStackHandle handle, VyxPlaybackHandle* playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (playback == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        // The stack takes a pointer to a non-const pointer, so the const added by playbackOf is
        // cast away again.
        auto* pointer = const_cast<VyxPlaybackI*>(playbackOf(*playback));
        if (!stack->destroyPlayback(&pointer)) return VyxNativeApiCallResult_operationFailed;
        *playback = nullptr;
        return VyxNativeApiCallResult_success;
    });
}

// The handle first goes through findPlayback, so what is selected is a pointer the stack itself
// supplied.
VyxNativeApiCallResult VyxPlaybackStack_TriggerPlayback(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        // The stack answers true for a missing playback; a trigger of nothing is the
        // caller's mistake, not a success.
        VyxPlaybackI* found = stack->findPlayback(playbackOf(playback));
        if (found == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(stack->selectPlayback(found));
    });
}

// Selects through the same stack method that the unselecting call uses; the last argument, true
// here, is the only difference.
VyxNativeApiCallResult VyxPlaybackStack_SelectProject(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        return resultOf(stack->selectProject(playbackOf(playback), true));
    });
}

// The reverse of VyxPlaybackStack_SelectProject. The playback is passed on without a findPlayback,
// so judging it is left to the stack.
VyxNativeApiCallResult VyxPlaybackStack_UnSelectProject(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        return resultOf(stack->selectProject(playbackOf(playback), false));
    });
}

// The layer count is checked before the array is read. layerVolumesOf then makes a list that the
// stack can use after the client's array is gone; a null array means volume 0 for the counted
// layers.
VyxNativeApiCallResult VyxPlaybackStack_SelectPageAdaptive(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback,
                                                           bool fast, const float* layerVolumes, int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (!layerCountSupported("VyxPlaybackStack_SelectPageAdaptive", count))
            return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(
            stack->selectPageAdaptive(playbackOf(playback), true, fast, layerVolumesOf(layerVolumes, count)));
    });
}

// Passes false where the selecting call passes true, and takes layer volumes in the same way.
VyxNativeApiCallResult VyxPlaybackStack_UnSelectPageAdaptive(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback,
                                                             bool fast, const float* layerVolumes, int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (!layerCountSupported("VyxPlaybackStack_UnSelectPageAdaptive", count))
            return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(
            stack->selectPageAdaptive(playbackOf(playback), false, fast, layerVolumesOf(layerVolumes, count)));
    });
}

// Differs from the adaptive call by taking a fade time in milliseconds instead of the fast flag;
// the volumes follow the same rules.
VyxNativeApiCallResult VyxPlaybackStack_SelectPageInstant(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback,
                                                          uint32_t fadeMs, const float* layerVolumes, int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (!layerCountSupported("VyxPlaybackStack_SelectPageInstant", count))
            return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(
            stack->selectPageInstant(playbackOf(playback), true, fadeMs, layerVolumesOf(layerVolumes, count)));
    });
}

// The unselecting partner of VyxPlaybackStack_SelectPageInstant, with the same limits on the layer
// count.
VyxNativeApiCallResult VyxPlaybackStack_UnSelectPageInstant(VyxPlaybackStackHandle handle, VyxPlaybackHandle playback,
                                                            uint32_t fadeMs, const float* layerVolumes, int32_t count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (!layerCountSupported("VyxPlaybackStack_UnSelectPageInstant", count))
            return VyxNativeApiCallResult_parameterInvalid;
        return resultOf(
            stack->selectPageInstant(playbackOf(playback), false, fadeMs, layerVolumesOf(layerVolumes, count)));
    });
}

// The volume is passed on without a range check at this level, and the stack gives no answer, so a
// live handle always ends in success.
VyxNativeApiCallResult VyxPlaybackStack_SetVolume(VyxPlaybackStackHandle handle, float volume, uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        stack->setStackVolume(volume, fadeMs);
        return VyxNativeApiCallResult_success;
    });
}

// The strip is part of the stack: there is nothing to release, and its handle is refused once the
// stack is forgotten.
VyxNativeApiCallResult VyxPlaybackStack_GetChannelStripHandle(VyxPlaybackStackHandle handle,
                                                              VyxChannelStripHandle* channelStrip) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (channelStrip == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        // The pointer must be the one getChannelStrip gives, as stackOfChannelStrip compares later
        // handles with exactly that.
        VyxUserChannelStripI* strip = stack->getChannelStrip();
        if (strip == nullptr) return VyxNativeApiCallResult_operationFailed;
        *channelStrip = reinterpret_cast<VyxChannelStripHandle>(strip);
        return VyxNativeApiCallResult_success;
    });
}

// Like the strip, the parameters object belongs to the stack, and its handle is valid as long as
// the stack is listed.
VyxNativeApiCallResult VyxPlaybackStack_GetParametersHandle(VyxPlaybackStackHandle handle,
                                                            VyxParametersHandle* parameters) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (parameters == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        VyxUserParametersI* control = stack->getParameters();
        if (control == nullptr) return VyxNativeApiCallResult_operationFailed;
        *parameters = reinterpret_cast<VyxParametersHandle>(control);
        return VyxNativeApiCallResult_success;
    });
}

// The handle is needed for the VyxPlaybackStackCallbacks functions and comes back to the client as
// the first argument of each callback, so a client with several stacks can tell them apart.
VyxNativeApiCallResult VyxPlaybackStack_GetCallbackRegistryHandle(VyxPlaybackStackHandle handle,
                                                                  VyxCallbackRegistryHandle* registry) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_STACK_OR_RETURN(stack, handle);
        if (registry == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        VyxUserCallbacksI* callbacks = stack->getCallbackRegister();
        if (callbacks == nullptr) return VyxNativeApiCallResult_operationFailed;
        *registry = reinterpret_cast<VyxCallbackRegistryHandle>(callbacks);
        return VyxNativeApiCallResult_success;
    });
}

#undef VYX_STACK_OR_RETURN

// ---- channel strip ----

namespace {

// The strip's stack and the playback of that stack, none for a playback it does not
// hold. Null strip or a strip of no live stack: engineNotInitialized.
template <typename Apply>
VyxNativeApiCallResult onStripPlayback(VyxChannelStripHandle handle, VyxPlaybackHandle playback, Apply apply) {
    // The strip handle must belong to a live stack, while an unknown playback is not an error
    // here.
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxUserPlaybackStackControl* stack = stackOfChannelStrip(handle);
    if (stack == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    // The playback is looked up in the strip's own stack, so one from another stack arrives as
    // null. The strip has no answer to pass on, and the call reports success.
    apply(*stack->getChannelStrip(), stack->findPlayback(playbackOf(playback)));
    return VyxNativeApiCallResult_success;
}

}  // namespace

// The volume and fade go straight to the strip; no range is applied at this level.
VyxNativeApiCallResult VyxChannelStrip_SetVolume(VyxChannelStripHandle channelStrip, VyxPlaybackHandle playback,
                                                 float volume, uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return onStripPlayback(channelStrip, playback, [&](VyxUserChannelStripI& strip, VyxPlaybackI* node) {
            strip.setVolume(node, volume, fadeMs);
        });
    });
}

// Takes the same path as the volume call, so the checks in onStripPlayback cover both.
VyxNativeApiCallResult VyxChannelStrip_SetPan(VyxChannelStripHandle channelStrip, VyxPlaybackHandle playback, float pan,
                                              uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return onStripPlayback(channelStrip, playback, [&](VyxUserChannelStripI& strip, VyxPlaybackI* node) {
            strip.setPan(node, pan, fadeMs);
        });
    });
}

// Sets the width of one playback, with the fade time in milliseconds.
VyxNativeApiCallResult VyxChannelStrip_SetWidth(VyxChannelStripHandle channelStrip, VyxPlaybackHandle playback,
                                                float width, uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return onStripPlayback(channelStrip, playback, [&](VyxUserChannelStripI& strip, VyxPlaybackI* node) {
            strip.setWidth(node, width, fadeMs);
        });
    });
}

// The extra layer argument selects the overload for a single layer. The number is not checked
// against the page's layers here.
VyxNativeApiCallResult VyxChannelStrip_SetLayerVolume(VyxChannelStripHandle channelStrip, VyxPlaybackHandle playback,
                                                      uint32_t layer, float volume, uint32_t fadeMs) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return onStripPlayback(channelStrip, playback, [&](VyxUserChannelStripI& strip, VyxPlaybackI* node) {
            strip.setVolume(node, layer, volume, fadeMs);
        });
    });
}

// ---- parameters ----

#define VYX_PARAMETERS_OR_RETURN(stack, control, handle)                         \
    if ((handle) == nullptr) return VyxNativeApiCallResult_engineNotInitialized; \
    VyxUserPlaybackStackControl* stack = stackOfParameters(handle);              \
    if (stack == nullptr) return VyxNativeApiCallResult_engineNotInitialized;    \
    VyxUserParametersI* control = stack->getParameters()

// Lists the parameters of one playback. Each descriptor owns its name, but the parameter handle
// only points at an object the engine keeps: the caller frees names and array, never the
// parameters.
VyxNativeApiCallResult VyxParameters_GetParameters(VyxParametersHandle handle, VyxPlaybackHandle playback,
                                                   _VyxApiParameterDescriptor** descriptors, int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        // Declares both stack and control, or returns when the handle names no live stack. Only
        // then are the outputs looked at.
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (descriptors == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        *descriptors = nullptr;
        *count = 0;
        // An unknown playback gives an empty list and so a success with a count of 0.
        VyxPlaybackI* node = stack->findPlayback(playbackOf(playback));
        // Keeps the list in a local, so the parameter objects stay alive while their names are
        // copied.
        const VyxUserParameterList parameters =
            node != nullptr ? control->getParameters(node, false) : VyxUserParameterList{};
        if (parameters.empty()) return VyxNativeApiCallResult_success;
        const size_t n = std::min(parameters.size(), static_cast<size_t>(INT32_MAX));
        auto* records = static_cast<_VyxApiParameterDescriptor*>(std::calloc(n, sizeof(_VyxApiParameterDescriptor)));
        if (records == nullptr) return VyxNativeApiCallResult_operationFailed;
        for (size_t i = 0; i < n; ++i) {
            records[i].name = vyxCopyText(parameters[i]->getId());
            // The registry entry keeps the parameter object alive until its playback goes.
            records[i].parameter = reinterpret_cast<VyxParameterHandle>(parameters[i].get());
            if (records[i].name == nullptr) {
                // Record i failed on its name, which is its only allocation, so freeing the names
                // before it is enough.
                for (size_t j = 0; j < i; ++j) std::free(records[j].name);
                std::free(records);
                return VyxNativeApiCallResult_operationFailed;
            }
        }
        *descriptors = records;
        *count = static_cast<int32_t>(n);
        return VyxNativeApiCallResult_success;
    });
}

// The paths are the texts that VyxParameters_GetParameterValueByPath and
// VyxParameters_SetParameterValueByPath take. List and texts belong to the caller.
VyxNativeApiCallResult VyxParameters_GetParameterPaths(VyxParametersHandle handle, char*** paths, int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (paths == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return vyxMakeTextList(control->getParameters(), paths, count);
    });
}

// The control answers with a plain float, so success says that the handle and pointers were good,
// not that the path was known.
VyxNativeApiCallResult VyxParameters_GetParameterValueByPath(VyxParametersHandle handle, const char* path,
                                                             float* value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (path == nullptr || value == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        *value = control->getParameter(std::string(path));
        return VyxNativeApiCallResult_success;
    });
}

// The control gives no answer, so as with reading, success does not confirm that the path named a
// parameter.
VyxNativeApiCallResult VyxParameters_SetParameterValueByPath(VyxParametersHandle handle, const char* path,
                                                             float value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (path == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        control->setParameter(std::string(path), value);
        return VyxNativeApiCallResult_success;
    });
}

// Lists the exposed names, which VyxParameters_SetExposedParameter takes, and not the parameter
// paths.
VyxNativeApiCallResult VyxParameters_GetExposedParameters(VyxParametersHandle handle, char*** names, int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (names == nullptr || count == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return vyxMakeTextList(control->getExposedParameters(), names, count);
    });
}

// Sets by exposed name, so the client need not know the path behind it.
VyxNativeApiCallResult VyxParameters_SetExposedParameter(VyxParametersHandle handle, const char* name, float value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (name == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        control->setExposedParameter(std::string(name), value);
        return VyxNativeApiCallResult_success;
    });
}

// Ties a path to a name; afterwards the value can be set through that name.
VyxNativeApiCallResult VyxParameters_ExposeParameter(VyxParametersHandle handle, const char* path, const char* name) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (path == nullptr || name == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        control->exposeParameter(std::string(path), std::string(name));
        return VyxNativeApiCallResult_success;
    });
}

// Takes the path as well as the name, so it names one tie and not all uses of the name.
VyxNativeApiCallResult VyxParameters_UnExposeParameter(VyxParametersHandle handle, const char* path, const char* name) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        VYX_PARAMETERS_OR_RETURN(stack, control, handle);
        if (path == nullptr || name == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        control->unExposeParameter(std::string(path), std::string(name));
        return VyxNativeApiCallResult_success;
    });
}

#undef VYX_PARAMETERS_OR_RETURN

// A parameter handle does not say which stack it belongs to, so all live stacks are searched, and
// the cost grows with their number and that of their parameters.
VyxNativeApiCallResult VyxParameter_SetValue(VyxParameterHandle handle, float value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
        // The parameter is looked up among those of the live stacks and held while it is
        // set, so a handle whose playback is gone is answered instead of written through.
        std::shared_ptr<VyxUserParameterI> found;
        {
            VyxScopedLock lock(s_stackMutex);
            for (const StackRecord& record : s_stacks) {
                // Only addresses are compared; the handle itself is never dereferenced.
                for (const auto& parameter : record.stack->getParameters()->getAllParameters()) {
                    if (reinterpret_cast<VyxParameterHandle>(parameter.get()) == handle) {
                        // Copying the shared pointer keeps the parameter alive after the lock is
                        // released.
                        found = parameter;
                        break;
                    }
                }
                // The inner break leaves only one stack's list; this one ends the search.
                if (found) break;
            }
        }
        if (!found) return VyxNativeApiCallResult_engineNotInitialized;
        // Runs outside s_stackMutex, so setting a value cannot block look-ups or deadlock by
        // coming back into the interface.
        found->setValue(value);
        return VyxNativeApiCallResult_success;
    });
}

// ---- plug-ins ----
//
// A plug-in handle must be one of the master plug-ins of a live engine, and a plug-in
// parameter handle one of their parameters. Each call runs under the interface lock,
// which keeps the engine, and with it the plug-in, alive; the calls are short.

namespace {

// Callers hold s_mutex.
VyxUserPluginImpl* findPluginLocked(VyxPluginHandle handle) {
    // Goes through the three master plug-ins of each engine and compares addresses. The plug-in is
    // valid only while the caller keeps holding s_mutex.
    for (VyxEngine* engine : s_engines) {
        VyxUserControlEngineI* control = engine->getEngineControl();
        if (control == nullptr) continue;
        for (VyxUserPluginImpl* plugin : {control->getLimiter(), control->getClipper(), control->getDither()})
            if (plugin != nullptr && reinterpret_cast<VyxPluginHandle>(plugin) == handle) return plugin;
    }
    return nullptr;
}

// Callers hold s_mutex.
VyxUserPluginParameterImpl* findPluginParameterLocked(VyxPluginParameterHandle handle) {
    // Searches one level deeper than findPluginLocked, through the parameters of each plug-in,
    // because a parameter handle does not name its plug-in.
    for (VyxEngine* engine : s_engines) {
        VyxUserControlEngineI* control = engine->getEngineControl();
        if (control == nullptr) continue;
        for (VyxUserPluginImpl* plugin : {control->getLimiter(), control->getClipper(), control->getDither()}) {
            if (plugin == nullptr) continue;
            for (int32_t i = 0; i < plugin->countParameters(); ++i) {
                // The raw pointer outlives the temporary it is taken from; it relies on the
                // plug-in holding the parameter while s_mutex is held.
                VyxUserPluginParameterImpl* parameter = plugin->getParameter(i).get();
                if (reinterpret_cast<VyxPluginParameterHandle>(parameter) == handle) return parameter;
            }
        }
    }
    return nullptr;
}

// Looks up and uses the plug-in under one hold of s_mutex, so a shutdown cannot come between the
// two. Whatever apply does keeps other engine calls waiting.
template <typename Apply>
VyxNativeApiCallResult onPlugin(VyxPluginHandle handle, Apply apply) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxScopedLock lock(s_mutex);
    VyxUserPluginImpl* plugin = findPluginLocked(handle);
    if (plugin == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    return apply(*plugin);
}

// The counterpart of onPlugin for parameters: the same lock, and the same answer for a null or
// unknown handle.
template <typename Apply>
VyxNativeApiCallResult onPluginParameter(VyxPluginParameterHandle handle, Apply apply) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    VyxScopedLock lock(s_mutex);
    VyxUserPluginParameterImpl* parameter = findPluginParameterLocked(handle);
    if (parameter == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    return apply(*parameter);
}

// Leaves null in the output when memory runs out, so the caller may test either the pointer or the
// result.
VyxNativeApiCallResult copyTextOut(const std::string& text, char** out) {
    *out = vyxCopyText(text);
    return *out != nullptr ? VyxNativeApiCallResult_success : VyxNativeApiCallResult_operationFailed;
}

// Common part of the four getters that return a float; read names the value to fetch.
template <typename Read>
VyxNativeApiCallResult readPluginParameter(VyxPluginParameterHandle handle, float* value, Read read) {
    // With a null handle this test is passed over, so onPluginParameter can report the missing
    // handle. That puts the handle's error before the argument's, as in the other calls.
    if (handle != nullptr && value == nullptr) return VyxNativeApiCallResult_parameterInvalid;
    return onPluginParameter(handle, [&](VyxUserPluginParameterImpl& parameter) {
        *value = read(parameter);
        return VyxNativeApiCallResult_success;
    });
}

}  // namespace

// The name is a copy owned by the caller, made under the lock and valid after the engine is gone.
VyxNativeApiCallResult VyxPlugin_GetName(VyxPluginHandle handle, char** name) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle != nullptr && name == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return onPlugin(handle, [name](VyxUserPluginImpl& plugin) { return copyTextOut(plugin.getName(), name); });
    });
}

// Fills an array of parameter handles. The caller owns the array but not the parameters in it,
// which go with the engine.
VyxNativeApiCallResult VyxPlugin_GetParameters(VyxPluginHandle handle, VyxPluginParameterHandle** parameters,
                                               int32_t* count) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle != nullptr && (parameters == nullptr || count == nullptr))
            return VyxNativeApiCallResult_parameterInvalid;
        return onPlugin(handle, [parameters, count](VyxUserPluginImpl& plugin) {
            // A plug-in without parameters gives a count of 0 with an array that still has to be
            // freed.
            const int32_t n = plugin.countParameters();
            // malloc(0) may answer null; an array of one keeps "null means failure" true.
            auto* list = static_cast<VyxPluginParameterHandle*>(
                std::malloc(sizeof(VyxPluginParameterHandle) * static_cast<size_t>(std::max(n, 1))));
            *parameters = list;
            if (list == nullptr) return VyxNativeApiCallResult_operationFailed;
            // The position in the array is the index given to getParameter.
            for (int32_t i = 0; i < n; ++i)
                list[i] = reinterpret_cast<VyxPluginParameterHandle>(plugin.getParameter(i).get());
            *count = n;
            return VyxNativeApiCallResult_success;
        });
    });
}

// Returns an owned copy, as VyxPlugin_GetName does for the plug-in.
VyxNativeApiCallResult VyxPluginParameter_GetName(VyxPluginParameterHandle handle, char** name) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle != nullptr && name == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return onPluginParameter(
            handle, [name](VyxUserPluginParameterImpl& parameter) { return copyTextOut(parameter.getName(), name); });
    });
}

// Reports the parameter's own index, so a client can place a handle it holds without listing the
// parameters again.
VyxNativeApiCallResult VyxPluginParameter_GetIndex(VyxPluginParameterHandle handle, int32_t* index) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        if (handle != nullptr && index == nullptr) return VyxNativeApiCallResult_parameterInvalid;
        return onPluginParameter(handle, [index](VyxUserPluginParameterImpl& parameter) {
            *index = parameter.getIndex();
            return VyxNativeApiCallResult_success;
        });
    });
}

// The value is not limited here; VyxPluginParameter_GetMin and VyxPluginParameter_GetMax tell a
// client the range.
VyxNativeApiCallResult VyxPluginParameter_SetValue(VyxPluginParameterHandle handle, float value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return onPluginParameter(handle, [value](VyxUserPluginParameterImpl& parameter) {
            parameter.setValue(value);
            return VyxNativeApiCallResult_success;
        });
    });
}

// Reads under s_mutex like the setter, so a value set by an earlier call through this interface
// cannot be read halfway.
VyxNativeApiCallResult VyxPluginParameter_GetValue(VyxPluginParameterHandle handle, float* value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return readPluginParameter(handle, value, [](VyxUserPluginParameterImpl& p) { return p.getValue(); });
    });
}

// The default is read from the parameter itself, so setting a value back to it needs no table in
// the client.
VyxNativeApiCallResult VyxPluginParameter_GetDefaultValue(VyxPluginParameterHandle handle, float* value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return readPluginParameter(handle, value, [](VyxUserPluginParameterImpl& p) { return p.getDefaultValue(); });
    });
}

// The lower end of the range; VyxPluginParameter_SetValue does not apply it.
VyxNativeApiCallResult VyxPluginParameter_GetMin(VyxPluginParameterHandle handle, float* value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return readPluginParameter(handle, value, [](VyxUserPluginParameterImpl& p) { return p.getMin(); });
    });
}

// The upper end, fetched by readPluginParameter in the same way.
VyxNativeApiCallResult VyxPluginParameter_GetMax(VyxPluginParameterHandle handle, float* value) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return readPluginParameter(handle, value, [](VyxUserPluginParameterImpl& p) { return p.getMax(); });
    });
}

// ---- stack callbacks ----
//
// A registration wraps the client's function and its registry handle into a callable
// of the registry; the callable converts each engine record on the calling engine
// thread. The wrappers capture two pointers only, so the registry copies them for a
// delivery without allocating (play states arrive on the render worker).

namespace {

// Checks in the order handle, function, live registry, then lets apply make the change.
// hasFunction is a flag because the three callback types differ and the unregistering calls need
// no function at all.
template <typename Register>
VyxNativeApiCallResult registerWith(VyxCallbackRegistryHandle handle, bool hasFunction, Register apply) {
    if (handle == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    if (!hasFunction) return VyxNativeApiCallResult_parameterInvalid;
    VyxUserCallbacksI* callbacks = callbacksOf(handle);
    if (callbacks == nullptr) return VyxNativeApiCallResult_engineNotInitialized;
    apply(*callbacks);
    return VyxNativeApiCallResult_success;
}

}  // namespace

// Captures the registry handle beside the function, so the client gets back the very handle it
// registered with.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterLoadProjectCallback(VyxCallbackRegistryHandle registry,
                                                                             VyxApiLoadProjectCallback callback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, callback != nullptr, [registry, callback](VyxUserCallbacksI& callbacks) {
            callbacks.registerLoadProject(true,
                                          [registry, callback](const VyxUserCallbacksI::VyxUserLoadProjectResult& r) {
                                              // Lives on the stack of the calling thread for one
                                              // delivery; the client must copy what it wants to
                                              // keep before it returns.
                                              _VyxApiLoadProjectResult record;
                                              vyxFillLoadProjectResult(r, record);
                                              callback(registry, &record);
                                          });
        });
    });
}

// One delivery reports a batch of pages: the client gets an array and its count in a single call.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterLoadPagesCallback(VyxCallbackRegistryHandle registry,
                                                                           VyxApiLoadPagesCallback callback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, callback != nullptr, [registry, callback](VyxUserCallbacksI& callbacks) {
            callbacks.registerLoadPages(
                true, [registry, callback](const std::vector<VyxUserCallbacksI::VyxUserLoadPagesResult>& results) {
                    // Allocated for this delivery only, unlike the other two callbacks, whose
                    // single record needs no memory.
                    _VyxApiLoadPagesResult* records = vyxMakeLoadPagesResults(results);
                    // Without the array the event cannot be told; it is dropped.
                    if (records == nullptr) return;
                    callback(registry, records, static_cast<int32_t>(std::min(results.size(), size_t{INT32_MAX})));
                    // Frees the array alone, as its error texts belong to the results. The client
                    // must therefore neither free nor keep the array.
                    std::free(records);
                });
        });
    });
}

// Neither the record nor its filling allocates, so a delivery on the render worker adds only the
// client's own function, which should be short.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback(VyxCallbackRegistryHandle registry,
                                                                               VyxApiPlaybackStateCallback callback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, callback != nullptr, [registry, callback](VyxUserCallbacksI& callbacks) {
            callbacks.registerPlaybackState(true,
                                            [registry, callback](const VyxUserCallbacksI::VyxUserPlaybackState& state) {
                                                _VyxApiPlaybackState record;
                                                vyxFillPlaybackState(state, record);
                                                callback(registry, &record);
                                            });
        });
    });
}

// The function argument is ignored, so null is fine, and the registration is removed whatever
// function it held. Passing true for hasFunction skips the check for a missing one.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterLoadProjectCallback(VyxCallbackRegistryHandle registry,
                                                                               VyxApiLoadProjectCallback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, true,
                            [](VyxUserCallbacksI& callbacks) { callbacks.registerLoadProject(false, {}); });
    });
}

// Hands the registry false and an empty function, undoing
// VyxPlaybackStackCallbacks_RegisterLoadPagesCallback; the other two kinds stay registered.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterLoadPagesCallback(VyxCallbackRegistryHandle registry,
                                                                             VyxApiLoadPagesCallback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, true,
                            [](VyxUserCallbacksI& callbacks) { callbacks.registerLoadPages(false, {}); });
    });
}

// Removes only the play-state registration. As with registering, a handle of a stack that is gone
// is answered with engineNotInitialized.
VyxNativeApiCallResult VyxPlaybackStackCallbacks_UnRegisterPlaybackStateCallback(VyxCallbackRegistryHandle registry,
                                                                                 VyxApiPlaybackStateCallback) {
    return guarded(__func__, [&]() -> VyxNativeApiCallResult {
        return registerWith(registry, true,
                            [](VyxUserCallbacksI& callbacks) { callbacks.registerPlaybackState(false, {}); });
    });
}
