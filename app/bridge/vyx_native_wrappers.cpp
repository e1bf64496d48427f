/*
 * Forwards typed C++ calls to the audio engine's exported C functions and turns what comes back
 * into application values. Calls go through one table of bound functions, reached by fn();
 * arguments and out cells sit in a VyxScratch that is local to the call, and the returned code
 * becomes a VyxNativeApiCallResult. Handles are plain integers in the application and become
 * pointers just for the call. Where the engine hands out memory, its contents are copied into
 * strings and vectors before that memory is given back. Starting and shutting down the engine
 * update a handle object that other wrappers may share, so the next call passes the current
 * engine.
 */
#include "bridge/vyx_native_wrappers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lw {

namespace {

namespace sig = VyxNativeSignatures;

// Every function the App binds, by its exported name.
struct Functions {
    // Each entry pairs an exported name with the C signature it is called through. The compiler
    // cannot check one against the other, so a changed export needs both edited together.
    VyxBoundFunction<sig::PlatformStartup> platformStartup{"VyxPlatform_Startup"};
    VyxBoundFunction<sig::AudioDeviceInit> deviceInit{"VyxPlatform_AudioDevice_Init"};
    VyxBoundFunction<sig::AudioDeviceInitWithDevice> deviceInitWithDevice{"VyxPlatform_AudioDevice_InitWithDevice"};
    VyxBoundFunction<sig::AudioDeviceEnumerate> deviceEnumerate{"VyxPlatform_AudioDevice_EnumerateDevices"};
    VyxBoundFunction<sig::AudioDeviceRelease> deviceRelease{"VyxPlatform_AudioDevice_ReleaseDevices"};
    // Deinit, start and stop share one signature, as none of them takes an argument.
    VyxBoundFunction<sig::AudioDeviceNoArguments> deviceDeinit{"VyxPlatform_AudioDevice_Deinit"};
    VyxBoundFunction<sig::AudioDeviceNoArguments> deviceStart{"VyxPlatform_AudioDevice_Start"};
    VyxBoundFunction<sig::AudioDeviceNoArguments> deviceStop{"VyxPlatform_AudioDevice_Stop"};
    VyxBoundFunction<sig::AudioDeviceRateAndBlock> deviceRateAndBlock{
        "VyxPlatform_AudioDevice_GetSampleRateAndBlockSize"};
    VyxBoundFunction<sig::SetResourcesDirectory> setResourcesDirectory{
        "VyxPlatform_FilesystemHandler_SetResourcesDirectory"};

    VyxBoundFunction<sig::EngineGetVersionString> engineVersion{"VyxEngine_GetVersionString"};
    VyxBoundFunction<sig::EngineStartup> engineStartup{"VyxEngine_Startup"};
    VyxBoundFunction<sig::EngineShutdown> engineShutdown{"VyxEngine_Shutdown"};
    VyxBoundFunction<sig::EngineSetLogLevel> engineSetLogLevel{"VyxEngine_SetLogLevel"};

    VyxBoundFunction<sig::FactoryCreate> factoryCreate{"VyxPlaybackStackFactory_Create"};
    VyxBoundFunction<sig::FactoryDestroy> factoryDestroy{"VyxPlaybackStackFactory_Destroy"};

    // Loading takes a path and removing takes a project id, but both are a stack and one text, so
    // they share a signature.
    VyxBoundFunction<sig::StackText> loadProject{"VyxPlaybackStack_LoadProject"};
    VyxBoundFunction<sig::StackText> removeProjectById{"VyxPlaybackStack_RemoveProjectById"};
    VyxBoundFunction<sig::StackGetLoadedPagesByProject> getLoadedPagesByProject{
        "VyxPlaybackStack_GetLoadedPagesByProject"};
    VyxBoundFunction<sig::StackLoadPages> loadPages{"VyxPlaybackStack_LoadPages"};
    VyxBoundFunction<sig::StackRemovePages> removePages{"VyxPlaybackStack_RemovePages"};
    VyxBoundFunction<sig::StackCreatePlayback> createPlayback{"VyxPlaybackStack_CreatePlayback"};
    VyxBoundFunction<sig::StackDestroyPlayback> destroyPlayback{"VyxPlaybackStack_DestroyPlayback"};
    VyxBoundFunction<sig::StackTriggerPlayback> triggerPlayback{"VyxPlaybackStack_TriggerPlayback"};
    // Selecting and unselecting share a signature, which is why the unselect wrappers below still
    // have to pass a layer array and a count.
    VyxBoundFunction<sig::StackSelectAdaptive> selectPageAdaptive{"VyxPlaybackStack_SelectPageAdaptive"};
    VyxBoundFunction<sig::StackSelectAdaptive> unSelectPageAdaptive{"VyxPlaybackStack_UnSelectPageAdaptive"};
    VyxBoundFunction<sig::StackSelectInstant> selectPageInstant{"VyxPlaybackStack_SelectPageInstant"};
    VyxBoundFunction<sig::StackSelectInstant> unSelectPageInstant{"VyxPlaybackStack_UnSelectPageInstant"};
    VyxBoundFunction<sig::StackSetVolume> stackSetVolume{"VyxPlaybackStack_SetVolume"};
    VyxBoundFunction<sig::StackGetHandle> getChannelStripHandle{"VyxPlaybackStack_GetChannelStripHandle"};
    VyxBoundFunction<sig::StackGetHandle> getParametersHandle{"VyxPlaybackStack_GetParametersHandle"};
    VyxBoundFunction<sig::StackGetHandle> getCallbackRegistryHandle{"VyxPlaybackStack_GetCallbackRegistryHandle"};

    VyxBoundFunction<sig::ChannelStripSetVolume> stripSetVolume{"VyxChannelStrip_SetVolume"};
    VyxBoundFunction<sig::ChannelStripSetLayerVolume> stripSetLayerVolume{"VyxChannelStrip_SetLayerVolume"};
    VyxBoundFunction<sig::ParametersGetParameters> getParameters{"VyxParameters_GetParameters"};
    VyxBoundFunction<sig::ParameterSetValue> parameterSetValue{"VyxParameter_SetValue"};

    VyxBoundFunction<sig::BridgeInitRuntimeApiDL> initRuntimeApiDL{"VyxBridge_InitRuntimeApiDL"};
    VyxBoundFunction<sig::BridgeSetTraceOutputCallback> setTraceOutputCallback{"VyxBridge_SetTraceOutputCallback"};
    VyxBoundFunction<sig::BridgeRegisterReportingCallbacks> registerReportingCallbacks{
        "VyxBridge_RegisterReportingCallbacks"};
    // The three release functions have the same signature, so swapping two of their names would
    // still compile.
    VyxBoundFunction<sig::BridgeRelease> releaseLoadProjectResult{"VyxBridge_ReleaseLoadProjectResult"};
    VyxBoundFunction<sig::BridgeRelease> releaseLoadPagesResult{"VyxBridge_ReleaseLoadPagesResult"};
    VyxBoundFunction<sig::BridgeRelease> releasePlaybackState{"VyxBridge_ReleasePlaybackState"};
};

// The table is built on the first call and then shared by the wrappers. C++ makes the
// initialisation of a local static thread-safe, and it does not depend on the order in which other
// globals are built.
Functions& fn() {
    static Functions functions;
    return functions;
}

// pointer() and value() are inverses: a handle that came out of the engine through value() goes
// back in unchanged through pointer(). A null pointer and the handle 0 stand for each other.
void* pointer(std::uintptr_t handle) { return reinterpret_cast<void*>(handle); }
std::uintptr_t value(void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

VyxNativeApiCallResult result(std::int32_t code) { return vyxResultFromCode(code); }

// The layer volumes as floats, or null for an absent or empty list.
const float* layerVolumes(VyxScratch& scratch, const std::optional<std::vector<double>>& volumes) {
    // An empty list is treated like an absent one, so that a null array goes together with the 0
    // from layerCount().
    if (!volumes || volumes->empty()) {
        return nullptr;
    }
    // The array belongs to the caller's scratch, not to this function, so it is still there when
    // the caller makes the engine call. The scratch must therefore be declared before the call and
    // outlive it.
    float* array = scratch.array<float>(volumes->size());
    for (std::size_t i = 0; i < volumes->size(); ++i) {
        array[i] = static_cast<float>((*volumes)[i]);
    }
    return array;
}

// Must be given the same list as layerVolumes(), since the engine receives the two results as a
// pair. A list of {0.5, 1.0} gives two floats and 2; an absent or empty list gives null and 0.
std::int32_t layerCount(const std::optional<std::vector<double>>& volumes) {
    return volumes ? static_cast<std::int32_t>(volumes->size()) : 0;
}

// Frees texts and arrays the engine handed out, whatever happens while they are read.
class EngineMemory {
public:
    EngineMemory() = default;
    // A copy would hold the same pointers, and both destructors would free them, so copying is
    // ruled out.
    EngineMemory(const EngineMemory&) = delete;
    EngineMemory& operator=(const EngineMemory&) = delete;
    // Runs when the scope is left, by return or by exception, so the readers below need no
    // clean-up code of their own.
    ~EngineMemory() {
        // The blocks come from the C allocator, so they need std::free; delete would not match it.
        for (void* block : m_blocks) {
            std::free(block);
        }
    }
    // Texts first, then their array: added in that order.
    void add(void* block) {
        // Texts the engine left null are dropped here, so callers can add a field without testing
        // it first.
        if (block != nullptr) {
            m_blocks.push_back(block);
        }
    }

private:
    // The blocks owned by this object, in the order they were added. A block may be added just
    // once, or it would be freed twice.
    std::vector<void*> m_blocks;
};

}  // namespace

// Shows how many id bytes there are, not the bytes themselves. A default device "Speakers" with 4
// id bytes gives "VyxAudioDeviceInfo(name: Speakers, idBytes: 4, isDefault: true)".
std::string VyxAudioDeviceInfo::toString() const {
    return "VyxAudioDeviceInfo(name: " + name + ", idBytes: " + std::to_string(idBytes.size()) +
           ", isDefault: " + (isDefault ? "true" : "false") + ")";
}

// Copies names and ids out of the records, so the result stays valid after the engine's array is
// released. enumerateDevices() relies on this.
std::vector<VyxAudioDeviceInfo> vyxConvertDeviceRecords(const VyxNativeApiAudioDeviceInfo* records,
                                                        std::int32_t count) {
    std::vector<VyxAudioDeviceInfo> devices;
    // Has to come before the reserve below: a negative count cast to std::size_t would turn into a
    // huge size.
    if (records == nullptr || count <= 0) {
        return devices;
    }
    devices.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const VyxNativeApiAudioDeviceInfo& record = records[i];
        VyxAudioDeviceInfo device;
        // The name is a fixed array that may be filled to its last byte without a terminating
        // zero. The search therefore stops at the array's size, where strlen could read past it.
        // "Mic" followed by a zero gives 3; with no zero the whole array is the name.
        const void* zero = std::memchr(record.name, 0, sizeof(record.name));
        const std::size_t nameLength = zero != nullptr
                                           ? static_cast<std::size_t>(static_cast<const char*>(zero) - record.name)
                                           : sizeof(record.name);
        device.name = vyxDecodeUtf8Lenient(record.name, nameLength);
        // The reported length is bounded by the real array before it is used for the copy. With
        // the 512-byte array, -1 becomes 0, 20 stays 20 and 600 becomes 512.
        const std::int32_t idLength = std::clamp<std::int32_t>(record.idLength, 0, sizeof(record.idBytes));
        device.idBytes.assign(record.idBytes, record.idBytes + idLength);
        device.isDefault = record.isDefault != 0;
        devices.push_back(std::move(device));
    }
    return devices;
}

// ---- platform ------------------------------------------------------------------------------

VyxNativeApiCallResult VyxNativePlatform::startup() { return result(fn().platformStartup()); }

VyxNativeApiCallResult VyxNativePlatformAudioDevice::init(std::int32_t channels, std::int32_t sampleRate,
                                                          std::int32_t blockSize) {
    return result(fn().deviceInit(channels, sampleRate, blockSize));
}

VyxNativeApiCallResult VyxNativePlatformAudioDevice::initWithDevice(std::int32_t channels, std::int32_t sampleRate,
                                                                    std::int32_t blockSize,
                                                                    const std::vector<std::uint8_t>& id) {
    VyxScratch scratch;
    // The id is raw bytes with nothing to mark its end, so its length is passed beside it.
    const std::uint8_t* bytes = scratch.bytes(id.data(), id.size());
    return result(
        fn().deviceInitWithDevice(channels, sampleRate, blockSize, bytes, static_cast<std::int32_t>(id.size())));
}

// The engine answers through two cells, one for the address of its own array and one for the
// number of records. The records are converted first and the array is released afterwards.
VyxNativeAnswer<std::vector<VyxAudioDeviceInfo>> VyxNativePlatformAudioDevice::enumerateDevices() {
    VyxScratch scratch;
    auto** array = scratch.cell<VyxNativeApiAudioDeviceInfo*>(nullptr);
    auto* count = scratch.cell<std::int32_t>(0);
    const std::int32_t code = fn().deviceEnumerate(array, count);
    VyxNativeAnswer<std::vector<VyxAudioDeviceInfo>> answer;
    if (*array == nullptr || *count <= 0) {
        answer.result = result(code);
        return answer;
    }
    try {
        // Must be finished before the release below, because the records are read straight from
        // the engine's array.
        answer.value = vyxConvertDeviceRecords(*array, *count);
        // Stays inside the try, so that an exception from the mapping would also release the
        // array.
        answer.result = result(code);
    } catch (...) {
        // Building strings and vectors can throw, for example when memory runs out. The array goes
        // back first, then the same exception carries on to the caller.
        releaseDevices(*array);
        throw;
    }
    // The outcome of the release is dropped, so the answer keeps the code of the enumeration
    // itself.
    releaseDevices(*array);
    return answer;
}

// The raw code is cast directly instead of going through result(), so the mapping of codes plays
// no part in the clean-up, which also runs inside a catch block.
VyxNativeApiCallResult VyxNativePlatformAudioDevice::releaseDevices(VyxNativeApiAudioDeviceInfo* devices) {
    // The answer is not looked at: the engine frees the array whatever it says.
    return static_cast<VyxNativeApiCallResult>(fn().deviceRelease(devices));
}

VyxNativeApiCallResult VyxNativePlatformAudioDevice::deInit() { return result(fn().deviceDeinit()); }
VyxNativeApiCallResult VyxNativePlatformAudioDevice::start() { return result(fn().deviceStart()); }
VyxNativeApiCallResult VyxNativePlatformAudioDevice::stop() { return result(fn().deviceStop()); }

VyxNativeAnswer<std::pair<int, int>> VyxNativePlatformAudioDevice::getSampleRateAndBlockSize() {
    VyxScratch scratch;
    // Both cells start at 0, so values the engine does not write come back as 0. Callers should
    // look at the result before using the pair.
    auto* rate = scratch.cell<std::int32_t>(0);
    auto* block = scratch.cell<std::int32_t>(0);
    VyxNativeAnswer<std::pair<int, int>> answer;
    answer.result = result(fn().deviceRateAndBlock(rate, block));
    answer.value = {*rate, *block};
    return answer;
}

VyxNativeApiCallResult VyxNativePlatformFilesystemHandler::setResourcesDirectory(const std::string& path) {
    VyxScratch scratch;
    return result(fn().setResourcesDirectory(scratch.text(path)));
}

// ---- engine ----------------------------------------------------------------------------------

VyxNativeApiCallResult VyxNativeEngine::startup() {
    VyxScratch scratch;
    void** cell = scratch.cell<void*>(nullptr);
    // The channel count, sample rate and block size are those given at construction; changing them
    // takes a new wrapper.
    const VyxNativeApiCallResult answer = result(fn().engineStartup(m_channels, m_sampleRate, m_blockSize, cell));
    if (answer == VyxNativeApiCallResult::success) {
        // Written into the shared handle object, so a stack factory holding the same object uses
        // the new engine from its next call. After a failed start the old value stays.
        m_handle->value = value(*cell);
    }
    return answer;
}

VyxNativeApiCallResult VyxNativeEngine::shutdown() {
    VyxScratch scratch;
    // The engine takes the address of a cell holding its handle, not the handle itself. The cell
    // is a temporary copy, so whatever the engine writes there does not reach m_handle.
    void** cell = scratch.cell<void*>(pointer(m_handle->value));
    const VyxNativeApiCallResult answer = result(fn().engineShutdown(cell));
    if (answer == VyxNativeApiCallResult::success) {
        // Cleared on success alone. After a failure the handle still holds its earlier value, for
        // this object and for those sharing it.
        m_handle->value = 0;
    }
    return answer;
}

VyxNativeApiCallResult VyxNativeEngine::setLogLevel(int level) {
    return result(fn().engineSetLogLevel(pointer(m_handle->value), level));
}

VyxNativeAnswer<std::string> VyxNativeEngine::getVersionString() {
    VyxScratch scratch;
    char** cell = scratch.cell<char*>(nullptr);
    const std::int32_t code = fn().engineVersion(cell);
    EngineMemory memory;
    // Registered before the decoding below, so the engine's text is freed even if decoding throws.
    // The answer holds its own copy by then.
    memory.add(*cell);
    VyxNativeAnswer<std::string> answer;
    answer.result = result(code);
    answer.value = vyxDecodeUtf8(*cell);
    return answer;
}

// ---- stack factory ------------------------------------------------------------------------------

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStackFactory::create(bool linked) {
    VyxScratch scratch;
    // Starts as null, so the answer's value is 0 if the engine writes no stack. The result is
    // reported separately and does not change the value.
    void** cell = scratch.cell<void*>(nullptr);
    VyxNativeAnswer<std::uintptr_t> answer;
    answer.result = result(fn().factoryCreate(pointer(m_engine->value), linked, cell));
    answer.value = value(*cell);
    return answer;
}

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStackFactory::destroy(std::uintptr_t stack) {
    VyxScratch scratch;
    // The stack goes in through a cell that the engine can overwrite. Passing 0x5000 gives 0 if
    // the engine clears the cell, and 0x5000 again if it leaves it alone. No handle object is
    // updated here: a VyxNativePlaybackStack for this stack keeps its old value until its owner
    // changes it.
    void** cell = scratch.cell<void*>(pointer(stack));
    VyxNativeAnswer<std::uintptr_t> answer;
    answer.result = result(fn().factoryDestroy(pointer(m_engine->value), cell));
    answer.value = value(*cell);
    return answer;
}

// ---- stack ---------------------------------------------------------------------------------------

VyxNativeApiCallResult VyxNativePlaybackStack::loadProject(const std::string& path) {
    VyxScratch scratch;
    return result(fn().loadProject(pointer(handle()), scratch.text(path)));
}

VyxNativeApiCallResult VyxNativePlaybackStack::removeProjectById(const std::string& projectId) {
    VyxScratch scratch;
    return result(fn().removeProjectById(pointer(handle()), scratch.text(projectId)));
}

// Works in two passes over the engine's array: the first takes charge of the memory, the second
// decodes. Doing both in one loop would lose the texts of later records if an early one failed to
// decode.
VyxNativeAnswer<std::vector<VyxNativeModelId>> VyxNativePlaybackStack::getLoadedPagesByProject(const VyxUuid& project) {
    VyxScratch scratch;
    // A uuid crosses the boundary as its 16 raw bytes, not as text, so no terminator or length
    // goes with it.
    const std::uint8_t* uuid = scratch.bytes(project.bytes().data(), 16);
    auto** array = scratch.cell<VyxNativeApiModelId*>(nullptr);
    auto* count = scratch.cell<std::int32_t>(0);
    const std::int32_t code = fn().getLoadedPagesByProject(pointer(handle()), uuid, array, count);

    // Every text and then the array go back to the C allocator, also when a text fails.
    EngineMemory memory;
    // A null array or a negative count gives 0, so neither loop touches a record. An array that
    // came with a count of 0 or less is still freed, since it is added after the first loop.
    const std::int32_t records = *array != nullptr ? std::max(*count, 0) : 0;
    for (std::int32_t i = 0; i < records; ++i) {
        // Each record owns two separate texts. The uuid lies inside the record and goes with the
        // array.
        memory.add((*array)[i].id);
        memory.add((*array)[i].path);
    }
    memory.add(*array);

    VyxNativeAnswer<std::vector<VyxNativeModelId>> answer;
    answer.result = result(code);
    for (std::int32_t i = 0; i < records; ++i) {
        const VyxNativeApiModelId& record = (*array)[i];
        // Makes copies of both texts and the uuid, because the originals are freed when the
        // function returns.
        answer.value.push_back(
            VyxNativeModelId{vyxDecodeUtf8(record.id), vyxDecodeUtf8(record.path), VyxUuid::fromBytes(record.uuid)});
    }
    return answer;
}

// Builds the C records and their path texts in the same scratch. The records merely point at the
// texts, so both have to last until the engine call is over.
VyxNativeApiCallResult VyxNativePlaybackStack::loadPages(const std::vector<VyxNativePageLocation>& locations) {
    VyxScratch scratch;
    auto* array = scratch.array<VyxNativeApiPageLocation>(locations.size());
    for (std::size_t i = 0; i < locations.size(); ++i) {
        array[i].path = scratch.text(locations[i].path);
        // The uuid is stored in the record itself, unlike the path, which is a pointer.
        std::memcpy(array[i].uuid, locations[i].uuid.bytes().data(), 16);
    }
    return result(fn().loadPages(pointer(handle()), array, static_cast<std::int32_t>(locations.size())));
}

VyxNativeApiCallResult VyxNativePlaybackStack::removePages(const std::vector<VyxUuid>& pages) {
    VyxScratch scratch;
    // The uuids lie end to end in one block without separators. Three pages take 48 bytes, and the
    // third begins at offset 32.
    auto* bytes = scratch.array<std::uint8_t>(pages.size() * 16);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::memcpy(bytes + i * 16, pages[i].bytes().data(), 16);
    }
    // The count is in pages, not bytes: for those three pages it is 3.
    return result(fn().removePages(pointer(handle()), bytes, static_cast<std::int32_t>(pages.size())));
}

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStack::createPlayback(const VyxUuid& page) {
    VyxScratch scratch;
    const std::uint8_t* uuid = scratch.bytes(page.bytes().data(), 16);
    // Starts as null, so the value is 0 if the engine writes no playback handle.
    void** cell = scratch.cell<void*>(nullptr);
    VyxNativeAnswer<std::uintptr_t> answer;
    answer.result = result(fn().createPlayback(pointer(handle()), uuid, true, cell));
    answer.value = value(*cell);
    return answer;
}

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStack::destroyPlayback(std::uintptr_t playback) {
    VyxScratch scratch;
    // Works like the factory's destroy(): the handle goes in through a cell, and what the cell
    // holds afterwards is the answer. The caller has to replace its own copy of the handle.
    void** cell = scratch.cell<void*>(pointer(playback));
    VyxNativeAnswer<std::uintptr_t> answer;
    answer.result = result(fn().destroyPlayback(pointer(handle()), cell));
    answer.value = value(*cell);
    return answer;
}

VyxNativeApiCallResult VyxNativePlaybackStack::triggerPlayback(std::uintptr_t playback) {
    return result(fn().triggerPlayback(pointer(handle()), pointer(playback)));
}

VyxNativeApiCallResult VyxNativePlaybackStack::selectPageAdaptive(std::uintptr_t playback, bool fast,
                                                                  const std::optional<std::vector<double>>& volumes) {
    VyxScratch scratch;
    // The array and its count come from the same list in separate calls, and the scratch keeps the
    // array alive through the engine call.
    const float* array = layerVolumes(scratch, volumes);
    return result(fn().selectPageAdaptive(pointer(handle()), pointer(playback), fast, array, layerCount(volumes)));
}

VyxNativeApiCallResult VyxNativePlaybackStack::unSelectPageAdaptive(std::uintptr_t playback) {
    // Unselecting offers callers no speed or volumes: the flag is fixed to false, and null with 0
    // is the same pair an absent list gives.
    return result(fn().unSelectPageAdaptive(pointer(handle()), pointer(playback), false, nullptr, 0));
}

VyxNativeApiCallResult VyxNativePlaybackStack::selectPageInstant(std::uintptr_t playback, std::uint32_t fadeMs,
                                                                 const std::optional<std::vector<double>>& volumes) {
    VyxScratch scratch;
    // Volumes are prepared as in selectPageAdaptive(); the difference is that a fade time takes
    // the place of the fast flag.
    const float* array = layerVolumes(scratch, volumes);
    return result(fn().selectPageInstant(pointer(handle()), pointer(playback), fadeMs, array, layerCount(volumes)));
}

VyxNativeApiCallResult VyxNativePlaybackStack::unSelectPageInstant(std::uintptr_t playback, std::uint32_t fadeMs) {
    // The fade time is the caller's, while the layer volumes are left out as null and 0.
    return result(fn().unSelectPageInstant(pointer(handle()), pointer(playback), fadeMs, nullptr, 0));
}

VyxNativeApiCallResult VyxNativePlaybackStack::setVolume(double volume, std::uint32_t fadeMs) {
    // The volume is narrowed from double to float and passed on without a range check, so keeping
    // it in range is up to the caller.
    return result(fn().stackSetVolume(pointer(handle()), static_cast<float>(volume), fadeMs));
}

namespace {
// Shared body of the three getters below, whose engine functions all take a stack and a cell for
// the handle. The bound function comes in by reference, so the table's own entry is called. If the
// engine writes nothing, the value is 0.
template <class Bound>
VyxNativeAnswer<std::uintptr_t> askHandle(Bound& function, std::uintptr_t stack) {
    VyxScratch scratch;
    void** cell = scratch.cell<void*>(nullptr);
    VyxNativeAnswer<std::uintptr_t> answer;
    answer.result = result(function(pointer(stack), cell));
    answer.value = value(*cell);
    return answer;
}
}  // namespace

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStack::getChannelStripHandle() {
    // The engine is asked on every call and nothing is cached here, so a caller that needs the
    // handle often should keep it.
    return askHandle(fn().getChannelStripHandle, handle());
}

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStack::getParametersHandle() {
    return askHandle(fn().getParametersHandle, handle());
}

VyxNativeAnswer<std::uintptr_t> VyxNativePlaybackStack::getCallbackRegistryHandle() {
    return askHandle(fn().getCallbackRegistryHandle, handle());
}

// ---- channel strip, parameters -----------------------------------------------------------------

VyxNativeApiCallResult VyxNativeChannelStrip::setVolume(std::uintptr_t playback, double volume, std::uint32_t fadeMs) {
    // Two handles are needed: the strip from this wrapper and the playback from the caller, in
    // that order. Both become untyped pointers, so the compiler would not notice a swap.
    return result(fn().stripSetVolume(pointer(m_strip->value), pointer(playback), static_cast<float>(volume), fadeMs));
}

VyxNativeApiCallResult VyxNativeChannelStrip::setLayerVolume(std::uintptr_t playback, std::uint32_t layer,
                                                             double volume) {
    return result(
        fn().stripSetLayerVolume(pointer(m_strip->value), pointer(playback), layer, static_cast<float>(volume), 0));
}

// Takes charge of the engine's memory first and decodes second, as getLoadedPagesByProject() does,
// so a name that fails to decode leaves none of the others behind.
VyxNativeAnswer<std::vector<VyxNativeParameterDescriptor>> VyxNativeParameters::getParameters(std::uintptr_t playback) {
    VyxScratch scratch;
    auto** array = scratch.cell<VyxNativeApiParameterDescriptor*>(nullptr);
    auto* count = scratch.cell<std::int32_t>(0);
    const std::int32_t code = fn().getParameters(pointer(m_parameters->value), pointer(playback), array, count);

    EngineMemory memory;
    // Guards both loops: a null array or a count below 0 means no records are read.
    const std::int32_t records = *array != nullptr ? std::max(*count, 0) : 0;
    for (std::int32_t i = 0; i < records; ++i) {
        // Just the name is freed per record. The parameter pointer must not be added, because it
        // is returned to the caller as a live handle.
        memory.add((*array)[i].name);
    }
    memory.add(*array);

    VyxNativeAnswer<std::vector<VyxNativeParameterDescriptor>> answer;
    answer.result = result(code);
    for (std::int32_t i = 0; i < records; ++i) {
        const VyxNativeApiParameterDescriptor& record = (*array)[i];
        // The name is copied, while the parameter pointer is passed on as an integer that a
        // VyxNativeParameter can later be built around.
        answer.value.push_back(VyxNativeParameterDescriptor{vyxDecodeUtf8(record.name), value(record.parameter)});
    }
    return answer;
}

VyxNativeApiCallResult VyxNativeParameter::setValue(double newValue) {
    // Narrowed to float, so a double such as 0.1 reaches the engine as the nearest float value.
    return result(fn().parameterSetValue(pointer(m_parameter->value), static_cast<float>(newValue)));
}

// ---- plug-in ---------------------------------------------------------------------------------------

void VyxNativeRuntimeIntegration::initRuntimeApiDL(void* data) { (void)fn().initRuntimeApiDL(data); }

// The cast to void marks the dropped answer as intended; a caller gets no sign of whether the
// callback was set.
void VyxNativeRuntimeIntegration::setTraceOutputCallback(std::int64_t port) { (void)fn().setTraceOutputCallback(port); }

// The registry comes as a 64-bit integer and is passed on without pointer(). The three ports have
// the same type, so their order (project, pages, state) has to be kept by hand.
void VyxNativeRuntimeIntegration::registerReportingCallbacks(std::uint64_t registry, std::int64_t projectPort,
                                                             std::int64_t pagesPort, std::int64_t statePort) {
    (void)fn().registerReportingCallbacks(registry, projectPort, pagesPort, statePort);
}

// Takes the address of a result as an integer. This and the two functions below accept the same
// type, so the caller must match each address to the release function for its kind; the compiler
// cannot tell them apart.
void VyxNativeRuntimeIntegration::releaseLoadProjectResult(std::uint64_t address) {
    fn().releaseLoadProjectResult(address);
}
void VyxNativeRuntimeIntegration::releaseLoadPagesResult(std::uint64_t address) {
    fn().releaseLoadPagesResult(address);
}
void VyxNativeRuntimeIntegration::releasePlaybackState(std::uint64_t address) { fn().releasePlaybackState(address); }

}  // namespace lw
