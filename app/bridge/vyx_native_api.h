#pragma once

// The bottom of the engine bridge: binding the engine's and the plug-in's C functions by
// name in the running process, the result code, the records that cross the interface,
// and per-call scratch memory.
//
// The App links neither library. The host links both, so every function is looked up
// among the symbols already loaded (dlsym(RTLD_DEFAULT, ...)); tests install their own
// resolver and answer with fakes. A function is looked up on its first call and kept;
// a name the process does not export fails that call with an error naming it, and the
// next call looks again.
//
// Everything here runs on the UI thread, except the message-port post function
// (vyx_message_ports.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/lw_exceptions.h"

namespace lw {

// ---- result code --------------------------------------------------------------------

enum class VyxNativeApiCallResult : std::int32_t {
    success = 0,
    parameterInvalid = 1,
    operationFailed = 2,
    platformNotInitialized = 3,
    platformAlreadyInitialized = 4,
    audioDeviceNotFound = 5,
    audioDeviceInitFailed = 6,
    filesystemHandlerNotFound = 7,
    engineNotInitialized = 8,
    engineAlreadyInitialized = 9,
};

// "VyxNativeApiCallResult." and the value's name.
std::string toString(VyxNativeApiCallResult result);

// The value of an engine code; a code outside 0 to 9 throws std::out_of_range.
VyxNativeApiCallResult vyxResultFromCode(std::int32_t code);

// ---- handles and records --------------------------------------------------------------

// An engine object handle; 0 means no object. Shared by reference where two wrappers
// address the same object (the engine and its stack factory).
struct VyxNativeApiHandle {
    std::uintptr_t value = 0;
};
using VyxNativeApiHandleRef = std::shared_ptr<VyxNativeApiHandle>;

inline VyxNativeApiHandleRef makeHandle(std::uintptr_t value = 0) {
    return std::make_shared<VyxNativeApiHandle>(VyxNativeApiHandle{value});
}

// The records, laid out as the engine lays them out. Byte flags are read as bytes: a
// value other than 0 or 1 in a C++ bool would be undefined.
struct VyxNativeApiPageLocation {
    const char* path;
    std::uint8_t uuid[16];
};
static_assert(sizeof(VyxNativeApiPageLocation) == 24 && offsetof(VyxNativeApiPageLocation, uuid) == 8);

struct VyxNativeApiModelId {
    char* id;
    char* path;
    std::uint8_t uuid[16];
};
static_assert(sizeof(VyxNativeApiModelId) == 32 && offsetof(VyxNativeApiModelId, uuid) == 16);

struct VyxNativeApiParameterDescriptor {
    char* name;
    void* parameter;
};
static_assert(sizeof(VyxNativeApiParameterDescriptor) == 16);

struct VyxNativeApiAudioDeviceInfo {
    char name[256];
    std::uint8_t idBytes[512];
    std::int32_t idLength;
    std::uint8_t isDefault;
    std::uint8_t padding[3];
};
static_assert(sizeof(VyxNativeApiAudioDeviceInfo) == 776 && offsetof(VyxNativeApiAudioDeviceInfo, idBytes) == 256 &&
              offsetof(VyxNativeApiAudioDeviceInfo, idLength) == 768 &&
              offsetof(VyxNativeApiAudioDeviceInfo, isDefault) == 772);

struct VyxNativeApiLoadProjectResult {
    std::uint8_t uuid[16];
    const char* projectId;
    const char* path;
    std::uint8_t loaded;
    std::uint8_t success;
    const char* error;
};
static_assert(sizeof(VyxNativeApiLoadProjectResult) == 48 && offsetof(VyxNativeApiLoadProjectResult, projectId) == 16 &&
              offsetof(VyxNativeApiLoadProjectResult, path) == 24 &&
              offsetof(VyxNativeApiLoadProjectResult, loaded) == 32 &&
              offsetof(VyxNativeApiLoadProjectResult, success) == 33 &&
              offsetof(VyxNativeApiLoadProjectResult, error) == 40);

struct VyxNativeApiLoadPagesResult {
    std::uint8_t uuid[16];
    std::uint8_t loaded;
    std::uint8_t success;
    const char* error;
};
static_assert(sizeof(VyxNativeApiLoadPagesResult) == 32 && offsetof(VyxNativeApiLoadPagesResult, loaded) == 16 &&
              offsetof(VyxNativeApiLoadPagesResult, success) == 17 &&
              offsetof(VyxNativeApiLoadPagesResult, error) == 24);

struct VyxNativeApiPlaybackState {
    std::uint8_t uuid[16];
    std::uint8_t selected;
    std::int32_t state;
    void* playback;
};
static_assert(sizeof(VyxNativeApiPlaybackState) == 32 && offsetof(VyxNativeApiPlaybackState, selected) == 16 &&
              offsetof(VyxNativeApiPlaybackState, state) == 20 && offsetof(VyxNativeApiPlaybackState, playback) == 24);

// ---- native signatures ------------------------------------------------------------------

// Every engine function answers an int32 result code. Handles cross as pointers.
namespace VyxNativeSignatures {
using Result = std::int32_t;

using PlatformStartup = Result();
using AudioDeviceInit = Result(std::int32_t channels, std::int32_t sampleRate, std::int32_t blockSize);
using AudioDeviceInitWithDevice = Result(std::int32_t channels, std::int32_t sampleRate, std::int32_t blockSize,
                                         const std::uint8_t* id, std::int32_t idLength);
using AudioDeviceEnumerate = Result(VyxNativeApiAudioDeviceInfo** devices, std::int32_t* count);
using AudioDeviceRelease = Result(VyxNativeApiAudioDeviceInfo* devices);
using AudioDeviceNoArguments = Result();
using AudioDeviceRateAndBlock = Result(std::int32_t* sampleRate, std::int32_t* blockSize);
using SetResourcesDirectory = Result(const char* directory);

using EngineGetVersionString = Result(char** version);
using EngineStartup = Result(std::int32_t channels, std::int32_t sampleRate, std::int32_t blockSize, void** engine);
using EngineShutdown = Result(void** engine);
using EngineSetLogLevel = Result(void* engine, std::int32_t level);

using FactoryCreate = Result(void* engine, bool linked, void** stack);
using FactoryDestroy = Result(void* engine, void** stack);

using StackText = Result(void* stack, const char* text);
using StackGetLoadedPagesByProject = Result(void* stack, const std::uint8_t* uuid, VyxNativeApiModelId** ids,
                                            std::int32_t* count);
using StackLoadPages = Result(void* stack, const VyxNativeApiPageLocation* locations, std::int32_t count);
using StackRemovePages = Result(void* stack, const std::uint8_t* uuids, std::int32_t count);
using StackCreatePlayback = Result(void* stack, const std::uint8_t* uuid, bool flag, void** playback);
using StackDestroyPlayback = Result(void* stack, void** playback);
using StackTriggerPlayback = Result(void* stack, void* playback);
using StackSelectAdaptive = Result(void* stack, void* playback, bool fast, const float* volumes, std::int32_t count);
using StackSelectInstant = Result(void* stack, void* playback, std::uint32_t fadeMs, const float* volumes,
                                  std::int32_t count);
using StackSetVolume = Result(void* stack, float volume, std::uint32_t fadeMs);
using StackGetHandle = Result(void* stack, void** handle);

using ChannelStripSetVolume = Result(void* strip, void* playback, float volume, std::uint32_t fadeMs);
using ChannelStripSetLayerVolume = Result(void* strip, void* playback, std::uint32_t layer, float volume,
                                          std::uint32_t fadeMs);
using ParametersGetParameters = Result(void* parameters, void* playback, VyxNativeApiParameterDescriptor** descriptors,
                                       std::int32_t* count);
using ParameterSetValue = Result(void* parameter, float value);

// The plug-in's functions, bound with the results they really have (which the bridge
// does not look at): calling through a pointer of another type would be undefined.
using BridgeInitRuntimeApiDL = bool(void* data);
using BridgeSetTraceOutputCallback = Result(std::int64_t port);
using BridgeRegisterReportingCallbacks = Result(std::uint64_t registry, std::int64_t projectPort,
                                                std::int64_t pagesPort, std::int64_t statePort);
using BridgeRelease = void(std::uint64_t address);
}  // namespace VyxNativeSignatures

// ---- binding -----------------------------------------------------------------------------

// A name the process does not export.
class VyxNativeSymbolException : public VyxException {
public:
    VyxNativeSymbolException(const std::string& name, const std::string& reason)
        : VyxException("Failed to lookup symbol '" + name + "': " + reason), m_name(name) {}
    const std::string& symbol() const { return m_name; }

private:
    std::string m_name;
};

// Looks a name up; answers null and sets `error` when it is missing.
using VyxSymbolResolver = std::function<void*(const char* name, std::string& error)>;

// The two libraries the bridge binds against; both are the running process itself.
class VyxNativeAPI {
public:
    static VyxNativeAPI& instance();

    // The address of `name`; throws VyxNativeSymbolException when it is missing.
    void* lookup(const char* name);
    // Bound functions drop their cached addresses when the resolver changes.
    std::uint64_t generation() const { return m_generation; }

    // The process's own symbols (dlsym(RTLD_DEFAULT, ...)).
    static VyxSymbolResolver processResolver();
    void setResolver(VyxSymbolResolver resolver);

private:
    VyxNativeAPI();
    VyxSymbolResolver m_resolver;
    std::uint64_t m_generation = 1;
};

// Installs a resolver for the lifetime of this object (tests).
class ScopedVyxSymbolResolver {
public:
    explicit ScopedVyxSymbolResolver(VyxSymbolResolver resolver);
    ~ScopedVyxSymbolResolver();
    ScopedVyxSymbolResolver(const ScopedVyxSymbolResolver&) = delete;
    ScopedVyxSymbolResolver& operator=(const ScopedVyxSymbolResolver&) = delete;
};

// One native function: its exported name and, once called, its address.
template <class Signature>
class VyxBoundFunction {
public:
    explicit constexpr VyxBoundFunction(const char* name) : m_name(name) {}

    const char* name() const { return m_name; }

    Signature* address() {
        VyxNativeAPI& api = VyxNativeAPI::instance();
        if (m_address == nullptr || m_generation != api.generation()) {
            m_address = reinterpret_cast<Signature*>(api.lookup(m_name));
            m_generation = api.generation();
        }
        return m_address;
    }

    template <class... Args>
    auto operator()(Args&&... args) {
        return address()(std::forward<Args>(args)...);
    }

private:
    const char* m_name;
    Signature* m_address = nullptr;
    std::uint64_t m_generation = 0;
};

// ---- scratch memory ----------------------------------------------------------------------

// Memory that belongs to one call: every block is zeroed, and all of them are released
// together when the call returns, whether it succeeded or not.
class VyxScratch {
public:
    VyxScratch() = default;
    VyxScratch(const VyxScratch&) = delete;
    VyxScratch& operator=(const VyxScratch&) = delete;

    template <class T>
    T* cell(T initial = T{}) {
        T* slot = static_cast<T*>(allocate(sizeof(T), alignof(T)));
        *slot = initial;
        return slot;
    }
    template <class T>
    T* array(std::size_t count) {
        return count == 0 ? nullptr : static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    }
    // A NUL-terminated copy.
    const char* text(std::string_view text);
    const std::uint8_t* bytes(const std::uint8_t* data, std::size_t count);

private:
    void* allocate(std::size_t size, std::size_t alignment);
    std::vector<std::unique_ptr<std::max_align_t[]>> m_blocks;
};

// ---- text conversions ----------------------------------------------------------------------

// A text handed out by the engine, decoded strictly: malformed UTF-8 throws
// FormatException. A null pointer gives an empty text.
std::string vyxDecodeUtf8(const char* text);
// Bytes decoded with every malformed sequence replaced by U+FFFD.
std::string vyxDecodeUtf8Lenient(const char* bytes, std::size_t length);

}  // namespace lw
