/*
 * Lets code that binds native functions by name run against static C++ functions. The resolver
 * hands out their addresses, and each function finds the live fake through one process-wide
 * pointer, logs its call and returns the scripted code. Reports travel the other way: a post
 * method allocates a C record, sends its address to a registered port and tracks it until a
 * release function frees it. The fake must exist before a bound function runs and outlive the last
 * call. Posting also requires that the runtime API and the ports have been handed over first.
 */
#pragma once

// A scripted stand-in for the engine's and the plug-in's C functions, bound through the
// bridge's resolver. Each function records its call as one line, answers the result
// scripted for its name (0 unless set) and fills its result cells from the script. The
// plug-in part keeps the runtime's post function and the ports the App registers, and
// lets a test post reports and trace lines the way the real plug-in does: as malloc'ed
// copies that the App hands back through the release functions.
//
// One fake at a time: plain C functions have no context of their own.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/vyx_native_api.h"
#include "bridge/vyx_uuid.h"
#include "vyx_bridge/vyx_message_port.h"

namespace lw::test {

class FakeVyxEngine {
public:
    // Zero means not registered. Posting to an unknown registry creates such an entry through
    // ports[registry], and the message then goes to port 0.
    struct Ports {
        std::int64_t project = 0;
        std::int64_t pages = 0;
        std::int64_t state = 0;
    };
    // The error is a plain string, so a page without one is posted with an empty C string, not
    // with null as postProject does.
    struct PageRecord {
        VyxUuid uuid;
        bool loaded = true;
        bool success = true;
        std::string error;
    };
    // One record for all four select and unselect calls. The adaptive ones set `fast` and leave
    // `fadeMs` at 0; the instant ones do the reverse. `nullArray` tells a null pointer from an
    // array with a count of 0.
    struct SelectCall {
        std::uintptr_t playback = 0;
        bool fast = false;
        std::uint32_t fadeMs = 0;
        bool nullArray = true;
        std::int32_t count = 0;
        std::vector<float> volumes;
    };

    // The resolver captures `this`, so it must not be called once the fake is gone. Creating a
    // second fake redirects the C functions to it, and destroying either one leaves them without a
    // fake.
    FakeVyxEngine() : m_resolver([this](const char* name, std::string& error) { return resolve(name, error); }) {
        current() = this;
    }
    ~FakeVyxEngine() {
        current() = nullptr;
        // Copies the App never handed back (a disposed stack ignores its reports).
        for (void* copy : std::set<void*>(m_liveCopies)) {
            if (m_pageCounts.count(copy) != 0) {
                releasePages(static_cast<VyxNativeApiLoadPagesResult*>(copy));
            } else if (m_projectCopies.count(copy) != 0) {
                freeCopy(static_cast<VyxNativeApiLoadProjectResult*>(copy));
            } else {
                freeCopy(static_cast<VyxNativeApiPlaybackState*>(copy));
            }
        }
    }
    // A copy's resolver would still point at the original fake, and the destructor of each would
    // free the same records.
    FakeVyxEngine(const FakeVyxEngine&) = delete;
    FakeVyxEngine& operator=(const FakeVyxEngine&) = delete;

    // ---- script --------------------------------------------------------------------------
    std::map<std::string, std::int32_t> results;                      // function name -> result code
    std::map<std::string, std::vector<std::int32_t>> resultSequence;  // consumed first
    std::set<std::string> missing;                                    // names the process "does not export"
    std::vector<VyxNativeApiAudioDeviceInfo> devices;
    std::pair<std::int32_t, std::int32_t> granted{48000, 1024};
    std::string version = "10.5.1";
    std::vector<std::pair<std::string, std::string>> loadedPages;  // (id, path) with uuids below
    // Runs parallel to `loadedPages` and is read at the same index, so it needs at least as many
    // entries.
    std::vector<VyxUuid> loadedPageUuids;
    std::vector<std::string> parameterNames;
    // The handle for the next successful CreatePlayback; each success adds 0x10, giving 0x7000,
    // 0x7010 and so on. Call lines show the first as 28672.
    std::uintptr_t nextPlayback = 0x7000;
    // When false, a successful destroy leaves the caller's handle as it was, so a test can see
    // whether the caller relies on it being cleared.
    bool destroyClearsHandle = true;
    std::optional<std::uintptr_t> callbackRegistry;  // none: derived from the stack handle

    // ---- record ---------------------------------------------------------------------------
    std::vector<std::string> calls;
    std::vector<std::vector<std::pair<std::string, VyxUuid>>> pageLoads;
    std::vector<std::vector<VyxUuid>> pageRemovals;
    std::vector<SelectCall> selects;
    std::vector<std::pair<std::uintptr_t, bool>> factoryCreates;  // (engine handle, linked)
    std::vector<std::uintptr_t> factoryDestroyEngines;
    std::vector<std::vector<std::uint8_t>> deviceIds;
    std::map<std::uint64_t, Ports> ports;  // by registry handle
    std::int64_t tracePort = 0;
    // Borrowed from the code under test and null until InitRuntimeApiDL has been called. The post
    // methods dereference it without a check.
    const VyxRuntimeApi* runtime = nullptr;
    int deviceReleases = 0;
    // Counts calls to the three release functions, even those with address 0. Records freed after
    // a refused post or by the destructor are not counted.
    int copiesReleased = 0;

    // Requires a living fake, since the pointer is dereferenced as it is.
    static FakeVyxEngine& the() { return *current(); }
    const VyxSymbolResolver& resolver() const { return m_resolver; }

    // Calls whose line starts with `prefix`.
    std::vector<std::string> callsOf(const std::string& prefix) const {
        // The prefix is plain text, so "VyxPlatform_AudioDevice_Init" also finds the
        // InitWithDevice calls. Adding the opening bracket, "VyxPlatform_AudioDevice_Init(",
        // limits it to the one function.
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
    // The names of the calls, in order.
    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const std::string& call : calls) {
            // Cuts at the first bracket: "VyxEngine_SetLogLevel(4096, 2)" becomes
            // "VyxEngine_SetLogLevel".
            names.push_back(call.substr(0, call.find('(')));
        }
        return names;
    }

    static VyxNativeApiAudioDeviceInfo device(const std::string& name, std::vector<std::uint8_t> id,
                                              bool isDefault = false) {
        // Zeroed first, so a name shorter than its field ends in a zero byte and the unused id
        // bytes are 0. Longer input is cut at the size of the field.
        VyxNativeApiAudioDeviceInfo record{};
        std::memcpy(record.name, name.data(), std::min<std::size_t>(name.size(), sizeof(record.name)));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!id.empty()) {
            std::memcpy(record.idBytes, id.data(), std::min<std::size_t>(id.size(), sizeof(record.idBytes)));
        }
        record.idLength = static_cast<std::int32_t>(id.size());
        record.isDefault = isDefault ? 1 : 0;
        return record;
    }

    // ---- reports, posted as the plug-in posts them ------------------------------------------
    bool postProject(std::uint64_t registry, const VyxUuid& uuid, const std::string& projectId, const std::string& path,
                     bool loaded, bool success, std::optional<std::string> error = std::nullopt) {
        // The record and its strings come from calloc and strdup because freeCopy releases them
        // with free. The strings are duplicates, so the arguments need not outlive this call.
        auto* copy = static_cast<VyxNativeApiLoadProjectResult*>(std::calloc(1, sizeof(VyxNativeApiLoadProjectResult)));
        std::memcpy(copy->uuid, uuid.bytes().data(), 16);
        copy->projectId = ::strdup(projectId.c_str());
        copy->path = ::strdup(path.c_str());
        copy->loaded = loaded;
        copy->success = success;
        copy->error = error ? ::strdup(error->c_str()) : nullptr;
        // Must happen before the post: the receiver may release the record while the post is still
        // running, and an entry added afterwards would point to freed memory.
        m_projectCopies.insert(copy);
        return postAddress(ports[registry].project, copy);
    }
    bool postPages(std::uint64_t registry, const std::vector<PageRecord>& records) {
        // One element more than needed, so an empty list still gets an allocation of its own and a
        // real address to send.
        auto* copy = static_cast<VyxNativeApiLoadPagesResult*>(
            std::calloc(records.size() + 1, sizeof(VyxNativeApiLoadPagesResult)));
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::memcpy(copy[i].uuid, records[i].uuid.bytes().data(), 16);
            copy[i].loaded = records[i].loaded;
            copy[i].success = records[i].success;
            copy[i].error = ::strdup(records[i].error.c_str());
        }
        // The count has to be stored before the post, since releasePages uses it to know how many
        // error strings to free.
        m_pageCounts[copy] = records.size();
        m_liveCopies.insert(copy);
        // The message is a pair of address and count: three records at 0x5000 are sent as {20480,
        // 3}. The pair is on the stack, so the receiver has to take both numbers during the post.
        const std::int64_t values[2] = {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(copy)),
                                        static_cast<std::int64_t>(records.size())};
        VyxPortMessage message{};
        message.type = VyxPortMessage_int64Array;
        message.value.int64Array = {values, 2};
        const bool posted = runtime->post(ports[registry].pages, &message);
        // A refused message never reached a receiver that could release the array, so it is freed
        // here.
        if (!posted) {
            releasePages(copy);
        }
        return posted;
    }
    bool postState(std::uint64_t registry, const VyxUuid& uuid, std::uintptr_t playback, bool selected,
                   std::int32_t state) {
        // A single block without strings. The playback handle is only a number stored as a pointer
        // and is never dereferenced here.
        auto* copy = static_cast<VyxNativeApiPlaybackState*>(std::calloc(1, sizeof(VyxNativeApiPlaybackState)));
        std::memcpy(copy->uuid, uuid.bytes().data(), 16);
        copy->selected = selected;
        copy->state = state;
        copy->playback = reinterpret_cast<void*>(playback);
        return postAddress(ports[registry].state, copy);
    }
    bool postTrace(const std::string& line) {
        VyxPortMessage message{};
        message.type = VyxPortMessage_text;
        // Points into the caller's string and is valid only during the post. No copy is tracked,
        // so a trace line needs no release call.
        message.value.text = line.c_str();
        return runtime->post(tracePort, &message);
    }
    // Back to 0 when all posted records have been released, which lets a test check that none was
    // forgotten.
    std::size_t liveCopies() const { return m_liveCopies.size(); }

    // The callback registry handle the fake gives a stack.
    static std::uint64_t registryOf(std::uintptr_t stack) { return stack + 0x10; }

private:
    // A static inside an inline function is shared by all source files that include this header.
    // Returning a reference to the pointer lets the constructor and destructor set it.
    static FakeVyxEngine*& current() {
        static FakeVyxEngine* fake = nullptr;
        return fake;
    }

    // Takes from the sequence first and falls back to the fixed result. With a sequence of {5, 0}
    // and a fixed result of 7, the calls get 5, 0, 7, 7. An empty sequence counts as none.
    std::int32_t answer(const std::string& name) {
        if (auto it = resultSequence.find(name); it != resultSequence.end() && !it->second.empty()) {
            const std::int32_t code = it->second.front();
            it->second.erase(it->second.begin());
            return code;
        }
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
    // Makes a null string loggable, as building a std::string from null is not allowed.
    static std::string text(const char* value) { return value == nullptr ? "null" : value; }
    static std::string hex(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

    // For records sent as a single address. The overload of freeCopy follows from the record type,
    // so the strings of a refused project are freed too.
    template <class Record>
    bool postAddress(std::int64_t port, Record* copy) {
        // Registered before the post for the same reason as in postProject: the release may come
        // before post returns.
        m_liveCopies.insert(copy);
        VyxPortMessage message{};
        message.type = VyxPortMessage_int64;
        message.value.int64Value = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(copy));
        const bool posted = runtime->post(port, &message);
        if (!posted) {
            freeCopy(copy);
        }
        return posted;
    }
    void freeCopy(VyxNativeApiLoadProjectResult* copy) {
        // The strings go first, as their pointers are stored inside the block. An absent error is
        // null, which free ignores. The const_cast is needed because the record declares its
        // strings const.
        std::free(const_cast<char*>(copy->projectId));
        std::free(const_cast<char*>(copy->path));
        std::free(const_cast<char*>(copy->error));
        m_projectCopies.erase(copy);
        m_liveCopies.erase(copy);
        std::free(copy);
    }
    void freeCopy(VyxNativeApiPlaybackState* copy) {
        m_liveCopies.erase(copy);
        std::free(copy);
    }
    void releasePages(VyxNativeApiLoadPagesResult* copy) {
        // Reads the count from the map, so the entry may only be erased after this loop.
        for (std::size_t i = 0; i < m_pageCounts[copy]; ++i) {
            std::free(const_cast<char*>(copy[i].error));
        }
        m_pageCounts.erase(copy);
        m_liveCopies.erase(copy);
        std::free(copy);
    }

    // Only declared here; the body needs the complete FakeVyxFunctions, which in turn uses this
    // class.
    void* resolve(const char* name, std::string& error);

    VyxSymbolResolver m_resolver;
    // Holds the posted records that nobody has freed yet. The two containers below only tell their
    // kind, so an address has to be removed from both places when it is freed.
    std::set<void*> m_liveCopies;
    std::set<void*> m_projectCopies;
    std::map<void*, std::size_t> m_pageCounts;
    // Raised by 0x100 before use, so the first stack is 0x4100 and the next 0x4200. The step
    // leaves room for the handles derived from a stack at offsets 0x10 to 0x30.
    std::uintptr_t m_nextStack = 0x4000;

    // The C functions need the private answer, text, release methods and stack counter.
    friend struct FakeVyxFunctions;
};

// The plain functions behind the fake.
struct FakeVyxFunctions {
    using Result = std::int32_t;
    static FakeVyxEngine& f() { return FakeVyxEngine::the(); }
    // Logs first, so failing calls are recorded as well. Each call takes one entry from a scripted
    // sequence, so a function should come through here exactly once per invocation.
    static Result call(const std::string& name, const std::string& arguments) {
        f().calls.push_back(name + "(" + arguments + ")");
        return f().answer(name);
    }
    static std::string n(std::intptr_t v) { return std::to_string(v); }
    // Handles are logged as decimal numbers: stack 0x4100 appears as 16640 in a call line.
    static std::string h(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

    static Result platformStartup() { return call("VyxPlatform_Startup", ""); }
    static Result deviceInit(std::int32_t c, std::int32_t r, std::int32_t b) {
        return call("VyxPlatform_AudioDevice_Init", n(c) + ", " + n(r) + ", " + n(b));
    }
    static Result deviceInitWithDevice(std::int32_t c, std::int32_t r, std::int32_t b, const std::uint8_t* id,
                                       std::int32_t length) {
        // The id bytes are copied here because the call line shows only their length. The pointer
        // must be good for `length` bytes.
        f().deviceIds.emplace_back(id, id + length);
        return call("VyxPlatform_AudioDevice_InitWithDevice", n(c) + ", " + n(r) + ", " + n(b) + ", " + n(length));
    }
    static Result deviceEnumerate(VyxNativeApiAudioDeviceInfo** array, std::int32_t* count) {
        // The result code and the output are independent: a scripted failure still fills in the
        // devices, so a test can check that the caller looks at the code.
        const Result result = call("VyxPlatform_AudioDevice_EnumerateDevices", "");
        *array = nullptr;
        *count = 0;
        if (!f().devices.empty()) {
            *array = static_cast<VyxNativeApiAudioDeviceInfo*>(
                std::malloc(f().devices.size() * sizeof(VyxNativeApiAudioDeviceInfo)));
            // A byte copy into a malloc'ed block, matching the free in deviceRelease. With no
            // devices the caller gets null and 0 instead.
            std::memcpy(*array, f().devices.data(), f().devices.size() * sizeof(VyxNativeApiAudioDeviceInfo));
            *count = static_cast<std::int32_t>(f().devices.size());
        }
        return result;
    }
    static Result deviceRelease(VyxNativeApiAudioDeviceInfo* array) {
        // Counts releases of a null array too; free does nothing for it.
        ++f().deviceReleases;
        std::free(array);
        return call("VyxPlatform_AudioDevice_ReleaseDevices", "");
    }
    static Result deviceDeinit() { return call("VyxPlatform_AudioDevice_Deinit", ""); }
    static Result deviceStart() { return call("VyxPlatform_AudioDevice_Start", ""); }
    static Result deviceStop() { return call("VyxPlatform_AudioDevice_Stop", ""); }
    static Result deviceRateAndBlock(std::int32_t* rate, std::int32_t* block) {
        *rate = f().granted.first;
        *block = f().granted.second;
        return call("VyxPlatform_AudioDevice_GetSampleRateAndBlockSize", "");
    }
    static Result setResourcesDirectory(const char* path) {
        return call("VyxPlatform_FilesystemHandler_SetResourcesDirectory", FakeVyxEngine::text(path));
    }
    static Result engineVersion(char** version) {
        // On success the caller receives a malloc'ed copy and owns it; the fake keeps no pointer.
        // On failure the output is null.
        const Result result = call("VyxEngine_GetVersionString", "");
        *version = result == 0 ? ::strdup(f().version.c_str()) : nullptr;
        return result;
    }
    static Result engineStartup(std::int32_t c, std::int32_t r, std::int32_t b, void** engine) {
        // The engine handle is the same 0x1000 on each success, logged as 4096. On failure the
        // caller's variable is not touched.
        const Result result = call("VyxEngine_Startup", n(c) + ", " + n(r) + ", " + n(b));
        if (result == 0) {
            *engine = reinterpret_cast<void*>(0x1000);
        }
        return result;
    }
    static Result engineShutdown(void** engine) {
        // The handle is logged before it is cleared, otherwise the line would show 0. A failed
        // shutdown leaves it in place.
        const Result result = call("VyxEngine_Shutdown", h(*engine));
        if (result == 0) {
            *engine = nullptr;
        }
        return result;
    }
    static Result engineSetLogLevel(void* engine, std::int32_t level) {
        return call("VyxEngine_SetLogLevel", h(engine) + ", " + n(level));
    }
    static Result factoryCreate(void* engine, bool linked, void** stack) {
        f().factoryCreates.emplace_back(reinterpret_cast<std::uintptr_t>(engine), linked);
        const Result result = call("VyxPlaybackStackFactory_Create", h(engine) + ", " + (linked ? "true" : "false"));
        if (result == 0) {
            // Advances only on success, so failed attempts leave no gap in the stack handles.
            f().m_nextStack += 0x100;
            *stack = reinterpret_cast<void*>(f().m_nextStack);
        }
        return result;
    }
    static Result factoryDestroy(void* engine, void** stack) {
        // Recorded before the result is known, so a failed destroy also shows which engine handle
        // it was given.
        f().factoryDestroyEngines.push_back(reinterpret_cast<std::uintptr_t>(engine));
        const Result result = call("VyxPlaybackStackFactory_Destroy", h(engine) + ", " + h(*stack));
        if (result == 0) {
            *stack = nullptr;
        }
        return result;
    }
    static Result loadProject(void* stack, const char* path) {
        return call("VyxPlaybackStack_LoadProject", h(stack) + ", " + FakeVyxEngine::text(path));
    }
    static Result removeProjectById(void* stack, const char* id) {
        return call("VyxPlaybackStack_RemoveProjectById", h(stack) + ", " + FakeVyxEngine::text(id));
    }
    static Result getLoadedPagesByProject(void* stack, const std::uint8_t* uuid, VyxNativeApiModelId** array,
                                          std::int32_t* count) {
        // The project's uuid is only logged. Each project gets the same scripted pages.
        const Result result =
            call("VyxPlaybackStack_GetLoadedPagesByProject", h(stack) + ", " + VyxUuid::fromBytes(uuid).toString());
        const auto& pages = f().loadedPages;
        *count = static_cast<std::int32_t>(pages.size());
        *array = pages.empty()
                     ? nullptr
                     : static_cast<VyxNativeApiModelId*>(std::malloc(pages.size() * sizeof(VyxNativeApiModelId)));
        // The array and its strings are separate allocations. The fake keeps no pointer to them,
        // so they belong to the caller from here on.
        for (std::size_t i = 0; i < pages.size(); ++i) {
            (*array)[i].id = ::strdup(pages[i].first.c_str());
            (*array)[i].path = ::strdup(pages[i].second.c_str());
            std::memcpy((*array)[i].uuid, f().loadedPageUuids[i].bytes().data(), 16);
        }
        return result;
    }
    static Result loadPages(void* stack, const VyxNativeApiPageLocation* locations, std::int32_t count) {
        // The locations are copied during the call, so the test can inspect them after the caller
        // has freed its array.
        std::vector<std::pair<std::string, VyxUuid>> load;
        for (std::int32_t i = 0; i < count; ++i) {
            load.emplace_back(locations[i].path, VyxUuid::fromBytes(locations[i].uuid));
        }
        f().pageLoads.push_back(load);
        // This line contains the address of the caller's array, which can differ between runs.
        // Compare `pageLoads` or a prefix rather than the full line.
        return call("VyxPlaybackStack_LoadPages", h(stack) + ", " + h(locations) + ", " + n(count));
    }
    static Result removePages(void* stack, const std::uint8_t* uuids, std::int32_t count) {
        std::vector<VyxUuid> removal;
        for (std::int32_t i = 0; i < count; ++i) {
            // The uuids are packed back to back, 16 bytes each, so the one at index 2 starts at
            // byte 32.
            removal.push_back(VyxUuid::fromBytes(uuids + i * 16));
        }
        f().pageRemovals.push_back(removal);
        return call("VyxPlaybackStack_RemovePages", h(stack) + ", " + n(count));
    }
    static Result createPlayback(void* stack, const std::uint8_t* uuid, bool flag, void** playback) {
        const Result result =
            call("VyxPlaybackStack_CreatePlayback",
                 h(stack) + ", " + VyxUuid::fromBytes(uuid).toString() + ", " + (flag ? "true" : "false"));
        // A failure neither writes a handle nor uses one up.
        if (result == 0) {
            *playback = reinterpret_cast<void*>(f().nextPlayback);
            f().nextPlayback += 0x10;
        }
        return result;
    }
    static Result destroyPlayback(void* stack, void** playback) {
        const Result result = call("VyxPlaybackStack_DestroyPlayback", h(stack) + ", " + h(*playback));
        if (result == 0 && f().destroyClearsHandle) {
            *playback = nullptr;
        }
        return result;
    }
    static Result triggerPlayback(void* stack, void* playback) {
        return call("VyxPlaybackStack_TriggerPlayback", h(stack) + ", " + h(playback));
    }
    // The shared part of the four select calls. The count is kept as passed even when the array is
    // null, and the volumes are read only from a real array.
    static FakeVyxEngine::SelectCall select(void* playback, const float* volumes, std::int32_t count) {
        FakeVyxEngine::SelectCall s;
        s.playback = reinterpret_cast<std::uintptr_t>(playback);
        s.nullArray = volumes == nullptr;
        s.count = count;
        if (volumes != nullptr) {
            s.volumes.assign(volumes, volumes + count);
        }
        return s;
    }
    static Result selectAdaptive(void* stack, void* playback, bool fast, const float* volumes, std::int32_t count) {
        auto s = select(playback, volumes, count);
        s.fast = fast;
        // Stored before the result code is taken, so refused selections are part of the record
        // too.
        f().selects.push_back(s);
        return call("VyxPlaybackStack_SelectPageAdaptive",
                    h(stack) + ", " + h(playback) + ", " + (fast ? "true" : "false"));
    }
    static Result unSelectAdaptive(void* stack, void* playback, bool fast, const float* volumes, std::int32_t count) {
        auto s = select(playback, volumes, count);
        s.fast = fast;
        f().selects.push_back(s);
        return call("VyxPlaybackStack_UnSelectPageAdaptive",
                    h(stack) + ", " + h(playback) + ", " + (fast ? "true" : "false"));
    }
    static Result selectInstant(void* stack, void* playback, std::uint32_t fade, const float* volumes,
                                std::int32_t count) {
        auto s = select(playback, volumes, count);
        s.fadeMs = fade;
        f().selects.push_back(s);
        return call("VyxPlaybackStack_SelectPageInstant", h(stack) + ", " + h(playback) + ", " + n(fade));
    }
    static Result unSelectInstant(void* stack, void* playback, std::uint32_t fade, const float* volumes,
                                  std::int32_t count) {
        auto s = select(playback, volumes, count);
        s.fadeMs = fade;
        f().selects.push_back(s);
        return call("VyxPlaybackStack_UnSelectPageInstant", h(stack) + ", " + h(playback) + ", " + n(fade));
    }
    static Result stackSetVolume(void* stack, float volume, std::uint32_t fade) {
        // std::to_string writes a float with six decimals, so an expected line for volume 0.5 has
        // to contain "0.500000".
        return call("VyxPlaybackStack_SetVolume", h(stack) + ", " + std::to_string(volume) + ", " + n(fade));
    }
    // Derives a handle from its stack: 0x4100 gives 0x4120 for the channel strip and 0x4130 for
    // the parameters. A logged handle thus shows which stack it came from.
    static Result handleOf(const char* name, void* stack, void** out, std::uintptr_t offset) {
        const Result result = call(name, h(stack));
        if (result == 0) {
            *out = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(stack) + offset);
        }
        return result;
    }
    static Result getChannelStrip(void* stack, void** out) {
        return handleOf("VyxPlaybackStack_GetChannelStripHandle", stack, out, 0x20);
    }
    static Result getParameters(void* stack, void** out) {
        return handleOf("VyxPlaybackStack_GetParametersHandle", stack, out, 0x30);
    }
    static Result getRegistry(void* stack, void** out) {
        const Result result = call("VyxPlaybackStack_GetCallbackRegistryHandle", h(stack));
        // By default stack 0x4100 gets registry 0x4110, which registryOf lets a test compute. A
        // scripted registry replaces this for all stacks alike.
        if (result == 0) {
            *out = reinterpret_cast<void*>(f().callbackRegistry
                                               ? *f().callbackRegistry
                                               : FakeVyxEngine::registryOf(reinterpret_cast<std::uintptr_t>(stack)));
        }
        return result;
    }
    static Result stripSetVolume(void* strip, void* playback, float volume, std::uint32_t fade) {
        return call("VyxChannelStrip_SetVolume",
                    h(strip) + ", " + h(playback) + ", " + std::to_string(volume) + ", " + n(fade));
    }
    static Result stripSetLayerVolume(void* strip, void* playback, std::uint32_t layer, float volume,
                                      std::uint32_t fade) {
        return call("VyxChannelStrip_SetLayerVolume",
                    h(strip) + ", " + h(playback) + ", " + n(layer) + ", " + std::to_string(volume) + ", " + n(fade));
    }
    static Result parametersGet(void* parameters, void* playback, VyxNativeApiParameterDescriptor** array,
                                std::int32_t* count) {
        const Result result = call("VyxParameters_GetParameters", h(parameters) + ", " + h(playback));
        const auto& names = f().parameterNames;
        *count = static_cast<std::int32_t>(names.size());
        *array = names.empty() ? nullptr
                               : static_cast<VyxNativeApiParameterDescriptor*>(
                                     std::malloc(names.size() * sizeof(VyxNativeApiParameterDescriptor)));
        // Each handle encodes the index: the third parameter gets 0x9002, seen as 36866 in a
        // SetValue line. The names are duplicated and pass to the caller together with the array.
        for (std::size_t i = 0; i < names.size(); ++i) {
            (*array)[i].name = ::strdup(names[i].c_str());
            (*array)[i].parameter = reinterpret_cast<void*>(0x9000 + i);
        }
        return result;
    }
    static Result parameterSetValue(void* parameter, float value) {
        return call("VyxParameter_SetValue", h(parameter) + ", " + std::to_string(value));
    }

    static bool initRuntime(void* data) {
        // Only the pointer is kept, so the table must stay valid as long as the fake posts. The
        // function reports success whatever result is scripted for its name.
        f().runtime = static_cast<const VyxRuntimeApi*>(data);
        call("VyxBridge_InitRuntimeApiDL", "");
        return true;
    }
    static Result setTraceOutput(std::int64_t port) {
        // Kept even if the scripted result is a failure, and replaced by a later call.
        f().tracePort = port;
        return call("VyxBridge_SetTraceOutputCallback", "");
    }
    static Result registerReporting(std::uint64_t registry, std::int64_t project, std::int64_t pages,
                                    std::int64_t state) {
        // Registering the same registry again replaces all three ports. They are stored before the
        // scripted result is returned, so a refused registration leaves them set as well.
        f().ports[registry] = FakeVyxEngine::Ports{project, pages, state};
        return call("VyxBridge_RegisterReportingCallbacks", n(static_cast<std::intptr_t>(registry)));
    }
    // The address comes back as the integer that was posted. freeCopy also takes it off the live
    // set, so the destructor does not free it again. Address 0 is logged and counted, but there is
    // nothing to free.
    static void releaseProject(std::uint64_t address) {
        ++f().copiesReleased;
        call("VyxBridge_ReleaseLoadProjectResult", "");
        if (address != 0) {
            f().freeCopy(reinterpret_cast<VyxNativeApiLoadProjectResult*>(static_cast<std::uintptr_t>(address)));
        }
    }
    static void releasePages(std::uint64_t address) {
        ++f().copiesReleased;
        call("VyxBridge_ReleaseLoadPagesResult", "");
        if (address != 0) {
            // The number of pages is not passed back; it comes from the count stored when the
            // array was posted.
            f().releasePages(reinterpret_cast<VyxNativeApiLoadPagesResult*>(static_cast<std::uintptr_t>(address)));
        }
    }
    static void releaseState(std::uint64_t address) {
        ++f().copiesReleased;
        call("VyxBridge_ReleasePlaybackState", "");
        if (address != 0) {
            // The cast selects the overload that frees a single block, so this must be given an
            // address sent by postState.
            f().freeCopy(reinterpret_cast<VyxNativeApiPlaybackState*>(static_cast<std::uintptr_t>(address)));
        }
    }
};

inline void* FakeVyxEngine::resolve(const char* name, std::string& error) {
    using F = FakeVyxFunctions;
    // Built once and shared by all fakes, since the function addresses never change. The casts
    // drop the signatures, so a caller has to cast each address back to the exact type of its
    // function.
    static const std::map<std::string, void*> table = {
        {"VyxPlatform_Startup", reinterpret_cast<void*>(&F::platformStartup)},
        {"VyxPlatform_AudioDevice_Init", reinterpret_cast<void*>(&F::deviceInit)},
        {"VyxPlatform_AudioDevice_InitWithDevice", reinterpret_cast<void*>(&F::deviceInitWithDevice)},
        {"VyxPlatform_AudioDevice_EnumerateDevices", reinterpret_cast<void*>(&F::deviceEnumerate)},
        {"VyxPlatform_AudioDevice_ReleaseDevices", reinterpret_cast<void*>(&F::deviceRelease)},
        {"VyxPlatform_AudioDevice_Deinit", reinterpret_cast<void*>(&F::deviceDeinit)},
        {"VyxPlatform_AudioDevice_Start", reinterpret_cast<void*>(&F::deviceStart)},
        {"VyxPlatform_AudioDevice_Stop", reinterpret_cast<void*>(&F::deviceStop)},
        {"VyxPlatform_AudioDevice_GetSampleRateAndBlockSize", reinterpret_cast<void*>(&F::deviceRateAndBlock)},
        {"VyxPlatform_FilesystemHandler_SetResourcesDirectory", reinterpret_cast<void*>(&F::setResourcesDirectory)},
        {"VyxEngine_GetVersionString", reinterpret_cast<void*>(&F::engineVersion)},
        {"VyxEngine_Startup", reinterpret_cast<void*>(&F::engineStartup)},
        {"VyxEngine_Shutdown", reinterpret_cast<void*>(&F::engineShutdown)},
        {"VyxEngine_SetLogLevel", reinterpret_cast<void*>(&F::engineSetLogLevel)},
        {"VyxPlaybackStackFactory_Create", reinterpret_cast<void*>(&F::factoryCreate)},
        {"VyxPlaybackStackFactory_Destroy", reinterpret_cast<void*>(&F::factoryDestroy)},
        {"VyxPlaybackStack_LoadProject", reinterpret_cast<void*>(&F::loadProject)},
        {"VyxPlaybackStack_RemoveProjectById", reinterpret_cast<void*>(&F::removeProjectById)},
        {"VyxPlaybackStack_GetLoadedPagesByProject", reinterpret_cast<void*>(&F::getLoadedPagesByProject)},
        {"VyxPlaybackStack_LoadPages", reinterpret_cast<void*>(&F::loadPages)},
        {"VyxPlaybackStack_RemovePages", reinterpret_cast<void*>(&F::removePages)},
        {"VyxPlaybackStack_CreatePlayback", reinterpret_cast<void*>(&F::createPlayback)},
        {"VyxPlaybackStack_DestroyPlayback", reinterpret_cast<void*>(&F::destroyPlayback)},
        {"VyxPlaybackStack_TriggerPlayback", reinterpret_cast<void*>(&F::triggerPlayback)},
        {"VyxPlaybackStack_SelectPageAdaptive", reinterpret_cast<void*>(&F::selectAdaptive)},
        {"VyxPlaybackStack_UnSelectPageAdaptive", reinterpret_cast<void*>(&F::unSelectAdaptive)},
        {"VyxPlaybackStack_SelectPageInstant", reinterpret_cast<void*>(&F::selectInstant)},
        {"VyxPlaybackStack_UnSelectPageInstant", reinterpret_cast<void*>(&F::unSelectInstant)},
        {"VyxPlaybackStack_SetVolume", reinterpret_cast<void*>(&F::stackSetVolume)},
        {"VyxPlaybackStack_GetChannelStripHandle", reinterpret_cast<void*>(&F::getChannelStrip)},
        {"VyxPlaybackStack_GetParametersHandle", reinterpret_cast<void*>(&F::getParameters)},
        {"VyxPlaybackStack_GetCallbackRegistryHandle", reinterpret_cast<void*>(&F::getRegistry)},
        {"VyxChannelStrip_SetVolume", reinterpret_cast<void*>(&F::stripSetVolume)},
        {"VyxChannelStrip_SetLayerVolume", reinterpret_cast<void*>(&F::stripSetLayerVolume)},
        {"VyxParameters_GetParameters", reinterpret_cast<void*>(&F::parametersGet)},
        {"VyxParameter_SetValue", reinterpret_cast<void*>(&F::parameterSetValue)},
        {"VyxBridge_InitRuntimeApiDL", reinterpret_cast<void*>(&F::initRuntime)},
        {"VyxBridge_SetTraceOutputCallback", reinterpret_cast<void*>(&F::setTraceOutput)},
        {"VyxBridge_RegisterReportingCallbacks", reinterpret_cast<void*>(&F::registerReporting)},
        {"VyxBridge_ReleaseLoadProjectResult", reinterpret_cast<void*>(&F::releaseProject)},
        {"VyxBridge_ReleaseLoadPagesResult", reinterpret_cast<void*>(&F::releasePages)},
        {"VyxBridge_ReleasePlaybackState", reinterpret_cast<void*>(&F::releaseState)},
    };
    // Looked up before the table, so a function that exists here can be made to seem absent. The
    // error text is the same as for a name the table does not know.
    if (missing.count(name) != 0) {
        error = std::string("undefined symbol: ") + name;
        return nullptr;
    }
    auto it = table.find(name);
    if (it == table.end()) {
        error = std::string("undefined symbol: ") + name;
        return nullptr;
    }
    return it->second;
}

}  // namespace lw::test
