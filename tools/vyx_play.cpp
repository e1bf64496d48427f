// Plays a page of a project through VyxEngine's exported C functions only: the
// library is opened with dlopen and every function is looked up by name, as the
// application does. Every stack callback it receives is printed.
//
//   vyx-play --resources DIR --project PATH [options]
//     --library FILE      libVyxEngine.so to open (default: the one built beside it)
//     --device NAME       output device by name (default: the system default; SDL's
//                         dummy driver when no device can be opened)
//     --list-devices      print the output devices and exit
//     --stack NAME        stack to play on: locals, Globals, Music or Sounds (locals)
//     --page UUID         page to select (default: the project's first page)
//     --adaptive          select adaptively instead of at once
//     --fade MS           fade of an instant selection (250)
//     --param PATH=VALUE  set a parameter by its path after the selection (repeatable)
//     --param-at SECONDS PATH=VALUE
//                         set it once SECONDS of the output are pulled (with --wav;
//                         repeatable), to hear a page answer a change while it plays
//     --seconds N         how long to play (5)
//     --wav FILE          pull the output as the host (instead of starting the device)
//                         and write it to FILE as 16-bit PCM
//     --verbose           print every engine trace line, not only warnings and errors
//     --help              print the usage

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vyx_engine_api.h"

#ifndef VYX_PLAY_DEFAULT_LIBRARY
// Used when the build defines no path of its own. The name has no slash, so dlopen looks for it
// along the dynamic linker's search path instead of in the current folder.
#define VYX_PLAY_DEFAULT_LIBRARY "libVyxEngine.so"
#endif

namespace {

// ---- the library's functions ----

struct Api {
    decltype(&VyxPlatform_Startup) platformStartup = nullptr;
    decltype(&VyxPlatform_Shutdown) platformShutdown = nullptr;
    decltype(&VyxPlatform_AudioDevice_Init) deviceInit = nullptr;
    decltype(&VyxPlatform_AudioDevice_InitWithDevice) deviceInitWithDevice = nullptr;
    decltype(&VyxPlatform_AudioDevice_EnumerateDevices) enumerateDevices = nullptr;
    decltype(&VyxPlatform_AudioDevice_ReleaseDevices) releaseDevices = nullptr;
    decltype(&VyxPlatform_AudioDevice_Deinit) deviceDeinit = nullptr;
    decltype(&VyxPlatform_AudioDevice_Start) deviceStart = nullptr;
    decltype(&VyxPlatform_AudioDevice_Stop) deviceStop = nullptr;
    decltype(&VyxPlatform_AudioDevice_GetSampleRateAndBlockSize) rateAndBlock = nullptr;
    decltype(&VyxPlatform_FilesystemHandler_SetResourcesDirectory) setResourcesDirectory = nullptr;
    decltype(&VyxPlatform_Tracer_SetTraceOutputCallback) setTraceOutput = nullptr;
    decltype(&VyxEngine_GetVersionString) versionString = nullptr;
    decltype(&VyxEngine_StartupV2) engineStartup = nullptr;
    decltype(&VyxEngine_Shutdown) engineShutdown = nullptr;
    decltype(&VyxEngine_GetAudioBuffer) getAudioBuffer = nullptr;
    decltype(&VyxEngine_SetLogLevel) setLogLevel = nullptr;
    decltype(&VyxPlaybackStackFactory_Create) createStack = nullptr;
    decltype(&VyxPlaybackStackFactory_Destroy) destroyStack = nullptr;
    decltype(&VyxPlaybackStack_LoadProject) loadProject = nullptr;
    decltype(&VyxPlaybackStack_RemoveProject) removeProject = nullptr;
    decltype(&VyxPlaybackStack_GetLoadedPagesByProject) pagesOfProject = nullptr;
    decltype(&VyxPlaybackStack_CreatePlayback) createPlayback = nullptr;
    decltype(&VyxPlaybackStack_DestroyPlayback) destroyPlayback = nullptr;
    decltype(&VyxPlaybackStack_SelectPageAdaptive) selectAdaptive = nullptr;
    decltype(&VyxPlaybackStack_SelectPageInstant) selectInstant = nullptr;
    decltype(&VyxPlaybackStack_UnSelectPageInstant) unSelectInstant = nullptr;
    decltype(&VyxPlaybackStack_GetParametersHandle) parametersOf = nullptr;
    decltype(&VyxPlaybackStack_GetCallbackRegistryHandle) registryOf = nullptr;
    decltype(&VyxParameters_GetParameterPaths) parameterPaths = nullptr;
    decltype(&VyxParameters_SetParameterValueByPath) setParameter = nullptr;
    decltype(&VyxParameters_GetParameterValueByPath) getParameter = nullptr;
    decltype(&VyxPlaybackStackCallbacks_RegisterLoadProjectCallback) registerProject = nullptr;
    decltype(&VyxPlaybackStackCallbacks_RegisterLoadPagesCallback) registerPages = nullptr;
    decltype(&VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback) registerState = nullptr;
};

// Filled once by bindAll in main before anything calls through it. The library is not closed
// before exit, so the pointers stay valid for engine threads too.
Api api;

template <typename Function>
bool bind(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) std::fprintf(stderr, "vyx-play: %s is not exported: %s\n", name, dlerror());
    return function != nullptr;
}

// Returns true when each name was found. The &= does not short-circuit as && would, so the binding
// goes on after a failure and one run lists every missing export.
bool bindAll(void* library) {
    bool ok = true;
    ok &= bind(library, api.platformStartup, "VyxPlatform_Startup");
    ok &= bind(library, api.platformShutdown, "VyxPlatform_Shutdown");
    ok &= bind(library, api.deviceInit, "VyxPlatform_AudioDevice_Init");
    ok &= bind(library, api.deviceInitWithDevice, "VyxPlatform_AudioDevice_InitWithDevice");
    ok &= bind(library, api.enumerateDevices, "VyxPlatform_AudioDevice_EnumerateDevices");
    ok &= bind(library, api.releaseDevices, "VyxPlatform_AudioDevice_ReleaseDevices");
    ok &= bind(library, api.deviceDeinit, "VyxPlatform_AudioDevice_Deinit");
    ok &= bind(library, api.deviceStart, "VyxPlatform_AudioDevice_Start");
    ok &= bind(library, api.deviceStop, "VyxPlatform_AudioDevice_Stop");
    ok &= bind(library, api.rateAndBlock, "VyxPlatform_AudioDevice_GetSampleRateAndBlockSize");
    ok &= bind(library, api.setResourcesDirectory, "VyxPlatform_FilesystemHandler_SetResourcesDirectory");
    ok &= bind(library, api.setTraceOutput, "VyxPlatform_Tracer_SetTraceOutputCallback");
    ok &= bind(library, api.versionString, "VyxEngine_GetVersionString");
    ok &= bind(library, api.engineStartup, "VyxEngine_StartupV2");
    ok &= bind(library, api.engineShutdown, "VyxEngine_Shutdown");
    ok &= bind(library, api.getAudioBuffer, "VyxEngine_GetAudioBuffer");
    ok &= bind(library, api.setLogLevel, "VyxEngine_SetLogLevel");
    ok &= bind(library, api.createStack, "VyxPlaybackStackFactory_Create");
    ok &= bind(library, api.destroyStack, "VyxPlaybackStackFactory_Destroy");
    ok &= bind(library, api.loadProject, "VyxPlaybackStack_LoadProject");
    ok &= bind(library, api.removeProject, "VyxPlaybackStack_RemoveProject");
    ok &= bind(library, api.pagesOfProject, "VyxPlaybackStack_GetLoadedPagesByProject");
    ok &= bind(library, api.createPlayback, "VyxPlaybackStack_CreatePlayback");
    ok &= bind(library, api.destroyPlayback, "VyxPlaybackStack_DestroyPlayback");
    ok &= bind(library, api.selectAdaptive, "VyxPlaybackStack_SelectPageAdaptive");
    ok &= bind(library, api.selectInstant, "VyxPlaybackStack_SelectPageInstant");
    ok &= bind(library, api.unSelectInstant, "VyxPlaybackStack_UnSelectPageInstant");
    ok &= bind(library, api.parametersOf, "VyxPlaybackStack_GetParametersHandle");
    ok &= bind(library, api.registryOf, "VyxPlaybackStack_GetCallbackRegistryHandle");
    ok &= bind(library, api.parameterPaths, "VyxParameters_GetParameterPaths");
    ok &= bind(library, api.setParameter, "VyxParameters_SetParameterValueByPath");
    ok &= bind(library, api.getParameter, "VyxParameters_GetParameterValueByPath");
    ok &= bind(library, api.registerProject, "VyxPlaybackStackCallbacks_RegisterLoadProjectCallback");
    ok &= bind(library, api.registerPages, "VyxPlaybackStackCallbacks_RegisterLoadPagesCallback");
    ok &= bind(library, api.registerState, "VyxPlaybackStackCallbacks_RegisterPlaybackStateCallback");
    return ok;
}

// ---- options ----

struct Options {
    std::string library = VYX_PLAY_DEFAULT_LIBRARY;
    std::string device;
    bool listDevices = false;
    std::string resources;
    std::string project;
    std::string stack = "locals";
    std::string page;
    bool adaptive = false;
    uint32_t fadeMs = 250;
    std::vector<std::pair<std::string, float>> parameters;
    // A parameter change that waits until the given seconds of output have been pulled. Time is
    // counted in pulled frames, not by the clock.
    struct TimedParameter {
        double seconds;
        std::string path;
        float value;
    };
    std::vector<TimedParameter> timedParameters;
    double seconds = 5.0;
    std::string wav;
    bool verbose = false;
    bool help = false;
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: vyx-play --resources DIR --project PATH [--library FILE] [--device NAME] [--list-devices]\n"
                 "                [--stack locals|Globals|Music|Sounds] [--page UUID] [--adaptive] [--fade MS]\n"
                 "                [--param PATH=VALUE]... [--param-at SECONDS PATH=VALUE]... [--seconds N]\n"
                 "                [--wav FILE] [--verbose]\n");
}

// Reads the arguments from left to right, so a repeated single option keeps its last value while
// --param and --param-at collect. Returns false when the run cannot go on; main then prints the
// usage and exits with 2.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as the value and moves i past it, so the loop does not read
        // it as an option. It is taken even when it starts with dashes. With nothing left it
        // reports the option and returns false.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vyx-play: %s needs a value\n", arg.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--library") {
            if (!value(options.library)) return false;
        } else if (arg == "--device") {
            if (!value(options.device)) return false;
        } else if (arg == "--list-devices") {
            options.listDevices = true;
        } else if (arg == "--resources") {
            if (!value(options.resources)) return false;
        } else if (arg == "--project") {
            if (!value(options.project)) return false;
        } else if (arg == "--stack") {
            if (!value(options.stack)) return false;
        } else if (arg == "--page") {
            if (!value(options.page)) return false;
        } else if (arg == "--adaptive") {
            options.adaptive = true;
        } else if (arg == "--fade") {
            if (!value(text)) return false;
            // Text without leading digits reads as 0, which asks for a fade of 0 ms.
            options.fadeMs = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
        } else if (arg == "--param" || arg == "--param-at") {
            std::string at;
            // --param-at takes two values, the seconds first and then PATH=VALUE. For --param the
            // text in at stays empty, and that decides below which list the parameter joins.
            if (arg == "--param-at" && !value(at)) return false;
            if (!value(text)) return false;
            // Splits at the first equals sign, so a path cannot contain one, and position 0 is
            // refused because the path would be empty. For "a/b=0.5" equals is 3: the path is the
            // first 3 characters and the number is read from offset 4.
            const size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                std::fprintf(stderr, "vyx-play: %s wants PATH=VALUE, got %s\n", arg.c_str(), text.c_str());
                return false;
            }
            const float parameter = std::strtof(text.c_str() + equals + 1, nullptr);
            if (at.empty()) {
                options.parameters.emplace_back(text.substr(0, equals), parameter);
            } else {
                const double when = std::strtod(at.c_str(), nullptr);
                // The negated comparison also refuses NaN, which strtod accepts as text and which
                // would pass a plain when < 0.0 test. Infinity falls to the upper limit.
                if (!(when >= 0.0) || when > 3600.0) {
                    std::fprintf(stderr, "vyx-play: --param-at wants seconds from 0 to 3600, got %s\n", at.c_str());
                    return false;
                }
                options.timedParameters.push_back({when, text.substr(0, equals), parameter});
            }
        } else if (arg == "--seconds") {
            if (!value(text)) return false;
            options.seconds = std::strtod(text.c_str(), nullptr);
        } else if (arg == "--wav") {
            if (!value(options.wav)) return false;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help") {
            // Stops reading at once, so --help works with required options missing and with bad
            // ones after it.
            options.help = true;
            return true;
        } else {
            std::fprintf(stderr, "vyx-play: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    // Listing devices needs neither a project nor a playing time, so the checks below do not apply
    // to it.
    if (options.listDevices || options.help) return true;
    if (options.resources.empty() || options.project.empty()) return false;
    // Written as a negation so that NaN is refused as well. Text that is not a number reads as 0
    // and is refused by the same test.
    if (!(options.seconds > 0.0) || options.seconds > 3600.0) {
        std::fprintf(stderr, "vyx-play: --seconds must be above 0 and at most 3600\n");
        return false;
    }
    // Timed changes are compared with the length of the pulled output in play's WAV branch.
    // Playing through the device has no such count.
    if (!options.timedParameters.empty() && options.wav.empty()) {
        std::fprintf(stderr, "vyx-play: --param-at needs --wav, whose pulled output keeps the time\n");
        return false;
    }
    return true;
}

// ---- printing from engine threads ----

std::mutex g_printMutex;
// Set in main before onTrace is installed and not changed afterwards, so engine threads read it
// without a lock.
bool g_verbose = false;

// Callbacks arrive on engine threads: one line at a time.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Takes g_printMutex, which is not recursive, so it must not be called by code that holds it. The
// flush makes each line appear at once even when stdout is a pipe or a file, where output would
// otherwise wait in the buffer. The format attribute lets the compiler check the arguments against
// the format.
void say(const char* format, ...) {
    std::lock_guard lock(g_printMutex);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// Installed as the engine's trace output. Without --verbose, lines below warning are dropped
// before the lock is taken. It shares the mutex with say, so trace lines on stderr and reports on
// stdout do not cut into each other on a terminal.
void onTrace(const char* channel, _VyxApiSeverity severity, const char* message) {
    if (!g_verbose && severity < VyxApiSeverity_Warning) return;
    static const char* const kNames[] = {"function", "debug", "trace", "info", "warning", "error"};
    // Keeps a severity outside the table from reading past its six names.
    const int index = std::clamp(static_cast<int>(severity), 0, 5);
    std::lock_guard lock(g_printMutex);
    std::fprintf(stderr, "engine %s [%s] %s\n", kNames[index], channel, message);
}

// Needs 16 readable bytes. The text is 32 lower-case hex digits and 4 hyphens, so the buffer holds
// 36 characters and the closing zero. play compares this text with --page, so the letter case
// matters there.
std::string uuidText(const uint8_t* bytes) {
    char text[37];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Turns the 36-character form back into 16 bytes. On failure some bytes may already have been
// written, so the output counts only when true is returned.
bool parseUuid(const std::string& text, uint8_t* bytes) {
    if (text.size() != 36) return false;
    int b = 0;
    for (size_t i = 0; i < text.size();) {
        // The hyphens sit at fixed places and the groups between them have even lengths, so a pair
        // of digits never straddles a hyphen. The last pair starts at 34, which keeps text[i + 1]
        // inside the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        unsigned value = 0;
        // Both characters are checked first because sscanf alone is more lenient: %2x skips
        // leading blanks, takes a sign and is content with a single digit, so " 1" or "+1" would
        // pass as a byte.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return false;
        bytes[b++] = static_cast<uint8_t>(value);
        i += 2;
    }
    return b == 16;
}

// ---- what the stacks report ----

const char* const kStateNames[] = {"stopped", "starting", "playing", "stopping"};

// What the callbacks have told so far, shared between engine threads and the thread in play.
// Fields are written under mutex, and changed is signalled after a project or playback report so
// that play can wait for it.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    // Stack names by registry handle. play fills an entry before it registers that stack's
    // callbacks.
    std::map<VyxCallbackRegistryHandle, std::string> names;
    // Tells an answer from no answer: it becomes true for a failed load too, while projectLoaded
    // says whether the load worked.
    bool projectArrived = false;
    bool projectLoaded = false;
    std::string projectError;
    uint8_t projectUuid[16] = {};
    // The last state reported for each playback. A playback without a report has no entry.
    std::map<VyxPlaybackHandle, int32_t> states;
};

// Global because the callbacks receive a registry handle and a result but no pointer of the
// caller's own. The handle is what tells one stack's report from another's.
Reports g_reports;

// Locks the mutex and returns a copy of the name. A callback must therefore call it before taking
// g_reports.mutex itself, since locking a std::mutex twice on one thread is not allowed.
std::string stackName(VyxCallbackRegistryHandle registry) {
    std::lock_guard lock(g_reports.mutex);
    auto it = g_reports.names.find(registry);
    return it != g_reports.names.end() ? it->second : "?";
}

// Prints the report, then stores it and wakes play. The name lookup and the printing come before
// the lock, so the two mutexes are never held together here. The error text and UUID are copied,
// so nothing refers to the result after the callback returns.
void onLoadProject(VyxCallbackRegistryHandle registry, const _VyxApiLoadProjectResult* result) {
    const std::string name = stackName(registry);
    say("callback %s load project: id=%s path=%s uuid=%s loaded=%d success=%d error=%s\n", name.c_str(),
        result->projectId, result->path, uuidText(result->uuid).c_str(), result->loaded ? 1 : 0,
        result->success ? 1 : 0, result->error != nullptr ? result->error : "(none)");
    std::lock_guard lock(g_reports.mutex);
    g_reports.projectArrived = true;
    // Both flags must be set: a report that succeeded but does not say loaded leaves no project to
    // play or to remove.
    g_reports.projectLoaded = result->loaded && result->success;
    g_reports.projectError = result->error != nullptr ? result->error : "";
    std::memcpy(g_reports.projectUuid, result->uuid, 16);
    g_reports.changed.notify_all();
}

// One call can carry several pages, and each gets its own line counted from 1. Nothing is stored,
// because play waits for the project's report and then asks the stack for its pages. The error is
// an array inside the result, so an empty text, not a null pointer, means none.
void onLoadPages(VyxCallbackRegistryHandle registry, const _VyxApiLoadPagesResult* results, int32_t count) {
    const std::string name = stackName(registry);
    for (int32_t i = 0; i < count; ++i)
        say("callback %s load pages [%d/%d]: uuid=%s loaded=%d success=%d error=%s\n", name.c_str(), i + 1, count,
            uuidText(results[i].uuid).c_str(), results[i].loaded ? 1 : 0, results[i].success ? 1 : 0,
            results[i].error[0] != '\0' ? results[i].error : "(none)");
}

void onPlaybackState(VyxCallbackRegistryHandle registry, const _VyxApiPlaybackState* state) {
    const std::string name = stackName(registry);
    // Keeps the lookup within the four names. The map below stores the state as reported, not this
    // index.
    const int32_t index = state->state >= 0 && state->state <= 3 ? state->state : 0;
    say("callback %s playback state: uuid=%s playback=%p state=%s selected=%d\n", name.c_str(),
        uuidText(state->uuid).c_str(), static_cast<void*>(state->playback), kStateNames[index],
        state->selected ? 1 : 0);
    std::lock_guard lock(g_reports.mutex);
    g_reports.states[state->playback] = state->state;
    g_reports.changed.notify_all();
}

// Returns -1 while the playback has reported nothing, which differs from the stopped state, so the
// loop after the deselection in play goes on pulling until a real report comes.
int32_t stateOf(VyxPlaybackHandle playback) {
    std::lock_guard lock(g_reports.mutex);
    auto it = g_reports.states.find(playback);
    return it != g_reports.states.end() ? it->second : -1;
}

// ---- output ----

bool writeWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate) {
    std::ofstream file(path, std::ios::binary);
    if (!file) return false;
    // The bytes are split off by shifts, lowest first, because WAV is little-endian. The result
    // does not depend on the byte order of the machine.
    const auto put32 = [&file](uint32_t v) {
        const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)};
        file.write(bytes, 4);
    };
    const auto put16 = [&file](uint16_t v) {
        const char bytes[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
        file.write(bytes, 2);
    };
    // Two bytes a sample. For 1024 stereo frames that is 2048 samples and 4096 bytes, and the RIFF
    // size becomes 4132: the 36 are the header bytes that follow the size field.
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * 2);
    file.write("RIFF", 4);
    put32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 192000 and 4 for stereo at 48000 Hz. Both follow
    // from the 16-bit samples and must change with the sample size.
    put32(static_cast<uint32_t>(rate * channels * 2));
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    file.write("data", 4);
    put32(dataBytes);
    for (float sample : interleaved) {
        // Without the clamp a sample of 1.5 would become 49151 and wrap to a negative value in 16
        // bits. The scale is symmetric: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16384
        // because lround rounds halves away from zero.
        const float clamped = std::clamp(sample, -1.0f, 1.0f);
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(clamped * 32767.0f))));
    }
    return static_cast<bool>(file);
}

// Pulls the engine's output as the host, one block per block duration, and keeps it
// interleaved. The render worker renders ahead at the device's pace; pulling faster
// than that would find the ring empty.
class HostPull {
public:
    // The buffer holds two channels of one block, matching the 2 that pull passes to the engine;
    // the two must change together. The first pull is due at once, since m_next starts at the
    // present.
    HostPull(VyxEngineHandle engine, int rate, int block) : m_engine(engine), m_rate(rate), m_block(block) {
        m_planar.resize(static_cast<size_t>(2 * block));
        m_next = std::chrono::steady_clock::now();
    }

    // Waits for the block's turn, fetches it and appends it. Returns false when the engine
    // refuses, and then the samples collected so far stay as they were.
    bool pull() {
        std::this_thread::sleep_until(m_next);
        // The next time is counted from the planned one, not from now, so a late wake-up does not
        // add up over a long run. At 48000 Hz a block of 1024 frames lasts 21333 microseconds,
        // with the fraction dropped.
        m_next += std::chrono::microseconds(static_cast<int64_t>(1e6 * m_block / m_rate));
        int32_t rendered = 0;
        if (api.getAudioBuffer(m_engine, 2, m_block, m_planar.data(), &rendered) != VyxNativeApiCallResult_success)
            return false;
        // The engine delivers planar audio, the whole left channel and then the whole right. With
        // a block of 1024, frame 0 is made of the values at 0 and 1024.
        for (int f = 0; f < m_block; ++f) {
            m_interleaved.push_back(m_planar[static_cast<size_t>(f)]);
            m_interleaved.push_back(m_planar[static_cast<size_t>(m_block + f)]);
        }
        return true;
    }

    // The length of the collected audio, so 48000 frames at 48000 Hz are 1.0 however long the
    // pulling took. The division by 2 turns samples into stereo frames.
    double seconds() const { return static_cast<double>(m_interleaved.size() / 2) / m_rate; }
    const std::vector<float>& samples() const { return m_interleaved; }

private:
    VyxEngineHandle m_engine;
    int m_rate;
    int m_block;
    std::vector<float> m_planar;
    std::vector<float> m_interleaved;
    std::chrono::steady_clock::time_point m_next;
};

// ---- the run ----

constexpr int kChannels = 2;
// What is asked of the device. play afterwards reads back the rate and block in effect and uses
// those for the engine, the pacing and the WAV header.
constexpr int kRate = 48000;
constexpr int kBlock = 1024;

int listDevices() {
    _VyxApiAudioDevice* devices = nullptr;
    int32_t count = 0;
    if (api.enumerateDevices(&devices, &count) != VyxNativeApiCallResult_success) return 1;
    for (int32_t i = 0; i < count; ++i) say("%s%s\n", devices[i].name, devices[i].isDefault ? " (default)" : "");
    if (count == 0) say("no output device\n");
    // The list is released after its names are printed, because they are read straight from it.
    api.releaseDevices(devices);
    return 0;
}

// A device asked for by name is opened or the run fails; there is no fallback to another one.
// Without a name the default is tried first and SDL's dummy driver second.
bool openDevice(const Options& options) {
    if (!options.device.empty()) {
        _VyxApiAudioDevice* devices = nullptr;
        int32_t count = 0;
        api.enumerateDevices(&devices, &count);
        // Starts as not found, so an empty list and a name without a match end in the same message
        // as a device that refuses to open. Among devices of equal name the first is taken.
        VyxNativeApiCallResult result = VyxNativeApiCallResult_audioDeviceNotFound;
        for (int32_t i = 0; i < count; ++i) {
            if (options.device != devices[i].name) continue;
            result = api.deviceInitWithDevice(kChannels, kRate, kBlock, devices[i].idBytes, devices[i].idLength);
            break;
        }
        // Comes after the open attempt, since the identifier passed to it is read from the list.
        api.releaseDevices(devices);
        if (result != VyxNativeApiCallResult_success)
            std::fprintf(stderr, "vyx-play: device \"%s\" cannot be opened (%d); --list-devices shows them\n",
                         options.device.c_str(), result);
        return result == VyxNativeApiCallResult_success;
    }
    if (api.deviceInit(kChannels, kRate, kBlock) == VyxNativeApiCallResult_success) return true;
    // A driver chosen through the environment is respected: if it fails, the run fails instead of
    // silently changing to the dummy.
    if (getenv("SDL_AUDIODRIVER") != nullptr) return false;
    // No sound card here: SDL's dummy driver keeps the real-time pace without one.
    say("no output device could be opened; using SDL's dummy driver\n");
    // The variable must be set before the second attempt, because SDL reads it when its audio
    // starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return api.deviceInit(kChannels, kRate, kBlock) == VyxNativeApiCallResult_success;
}

// Runs one whole session: device, engine and stacks, then load, select and play, then the teardown
// in reverse. Returns 0 after playing, 1 for a failure and 2 for an unknown stack name, which is
// checked before any device is opened. platformStartup must have been called.
int play(const Options& options) {
    const char* const kStacks[] = {"locals", "Globals", "Music", "Sounds"};
    // options.stack is a std::string, so the comparison with the table is by text and not by
    // pointer, and the letter case must match.
    if (std::find(std::begin(kStacks), std::end(kStacks), options.stack) == std::end(kStacks)) {
        std::fprintf(stderr, "vyx-play: no stack named %s\n", options.stack.c_str());
        return 2;
    }
    if (!openDevice(options)) return 1;
    int32_t rate = 0;
    int32_t block = 0;
    // The engine is started with the device's actual rate and block, so both sides agree on the
    // size of a block.
    api.rateAndBlock(&rate, &block);
    if (api.setResourcesDirectory(options.resources.c_str()) != VyxNativeApiCallResult_success) return 1;

    VyxEngineHandle engine = nullptr;
    if (api.engineStartup(kChannels, rate, block, false, &engine) != VyxNativeApiCallResult_success) {
        std::fprintf(stderr, "vyx-play: the engine did not start\n");
        return 1;
    }
    api.setLogLevel(engine, 3);
    char* version = nullptr;
    api.versionString(&version);
    say("engine %s at %d Hz, %d frames a block\n", version != nullptr ? version : "?", rate, block);
    // The caller owns the version string and frees it. A null pointer is harmless here.
    free(version);

    // The stacks the application creates, in its order.
    std::map<std::string, VyxPlaybackStackHandle> stacks;
    for (const char* name : kStacks) {
        VyxPlaybackStackHandle stack = nullptr;
        const bool linked = std::strcmp(name, "Music") == 0;
        if (api.createStack(engine, linked, &stack) != VyxNativeApiCallResult_success) return 1;
        VyxCallbackRegistryHandle registry = nullptr;
        api.registryOf(stack, &registry);
        {
            std::lock_guard lock(g_reports.mutex);
            // Must come before the callbacks are registered, or a report could arrive while
            // stackName still knows the handle only as "?".
            g_reports.names[registry] = name;
        }
        api.registerProject(registry, onLoadProject);
        api.registerPages(registry, onLoadPages);
        api.registerState(registry, onPlaybackState);
        stacks[name] = stack;
        say("stack %s%s\n", name, linked ? " (linked)" : "");
    }
    VyxPlaybackStackHandle stack = stacks[options.stack];

    // Stays 1 until the playing is over. Each failure leaves the do block with break, so the
    // cleanup below it runs on those paths as well.
    int status = 1;
    VyxPlaybackHandle playback = nullptr;
    do {
        if (api.loadProject(stack, options.project.c_str()) != VyxNativeApiCallResult_success) {
            std::fprintf(stderr, "vyx-play: loading %s was refused\n", options.project.c_str());
            break;
        }
        {
            std::unique_lock lock(g_reports.mutex);
            // The answer comes through onLoadProject, possibly before this wait begins. The
            // predicate looks at the stored flag, so an early report is not missed and a spurious
            // wake-up does not end the wait.
            if (!g_reports.changed.wait_for(lock, std::chrono::seconds(30), [] { return g_reports.projectArrived; })) {
                std::fprintf(stderr, "vyx-play: no answer to the project load\n");
                break;
            }
            if (!g_reports.projectLoaded) {
                std::fprintf(stderr, "vyx-play: %s did not load: %s\n", options.project.c_str(),
                             g_reports.projectError.c_str());
                break;
            }
        }

        _VyxApiModelId* pages = nullptr;
        int32_t count = 0;
        api.pagesOfProject(stack, g_reports.projectUuid, &pages, &count);
        uint8_t page[16] = {};
        bool found = false;
        for (int32_t i = 0; i < count; ++i) {
            say("page %s %s\n", uuidText(pages[i].uuid).c_str(), pages[i].path);
            // Without --page the first page is taken, otherwise the one whose lower-case text
            // equals the option.
            const bool wanted = options.page.empty() ? i == 0 : uuidText(pages[i].uuid) == options.page;
            if (wanted && !found) {
                std::memcpy(page, pages[i].uuid, 16);
                found = true;
            }
            // The caller owns the strings of each entry as well as the array. That is why the loop
            // runs to the end after a match, and why the UUID is copied out above.
            free(pages[i].id);
            free(pages[i].path);
        }
        free(pages);
        uint8_t requested[16];
        // The parsed bytes are not used; this separates a malformed UUID from a well-formed one
        // that the project does not have, so that each gets its own message.
        if (!options.page.empty() && !parseUuid(options.page, requested)) {
            std::fprintf(stderr, "vyx-play: %s is not a UUID\n", options.page.c_str());
            break;
        }
        if (!found) {
            std::fprintf(stderr, "vyx-play: the project has no page %s\n", options.page.c_str());
            break;
        }

        if (api.createPlayback(stack, page, false, &playback) != VyxNativeApiCallResult_success) {
            std::fprintf(stderr, "vyx-play: no playback of page %s\n", uuidText(page).c_str());
            break;
        }
        const VyxNativeApiCallResult selected = options.adaptive
                                                    ? api.selectAdaptive(stack, playback, false, nullptr, 0)
                                                    : api.selectInstant(stack, playback, options.fadeMs, nullptr, 0);
        if (selected != VyxNativeApiCallResult_success) {
            std::fprintf(stderr, "vyx-play: the page was not selected (%d)\n", selected);
            break;
        }
        say("selected page %s %s\n", uuidText(page).c_str(),
            options.adaptive ? "adaptively"
                             : ("at once, fading in over " + std::to_string(options.fadeMs) + " ms").c_str());

        VyxParametersHandle parameters = nullptr;
        api.parametersOf(stack, &parameters);
        for (const auto& [path, value] : options.parameters) {
            api.setParameter(parameters, path.c_str(), value);
            float now = 0.0f;
            // Reads the value back, so the printed number is the one the engine reports and not
            // the one requested.
            api.getParameter(parameters, path.c_str(), &now);
            say("parameter %s = %g\n", path.c_str(), static_cast<double>(now));
        }

        if (!options.wav.empty()) {
            // The device is not started in this branch; the loop below takes the output in its
            // place.
            HostPull host(engine, rate, block);
            // A copy, because entries are erased once applied and the options are const.
            std::vector<Options::TimedParameter> pending = options.timedParameters;
            while (host.seconds() < options.seconds) {
                for (auto it = pending.begin(); it != pending.end();) {
                    // Due changes are applied between blocks, before the next pull. At 48000 Hz
                    // and 1024 frames, a change for 0.5 s is set after 24 blocks, at 0.512 s. One
                    // timed at or beyond --seconds is not reached, because the outer loop has
                    // ended by then.
                    if (it->seconds > host.seconds()) {
                        ++it;
                        continue;
                    }
                    api.setParameter(parameters, it->path.c_str(), it->value);
                    say("parameter %s = %g at %.2f s\n", it->path.c_str(), static_cast<double>(it->value),
                        host.seconds());
                    it = pending.erase(it);
                }
                if (!host.pull()) break;
            }
            // The pulling goes on after the deselection so that the 200 ms fade-out ends up in the
            // file. It stops at the report of the stopped state or after about one second: at
            // 48000 Hz and 1024 frames, at most 47 blocks. The file is therefore somewhat longer
            // than --seconds.
            api.unSelectInstant(stack, playback, 200, nullptr, 0);
            for (int i = 0; i < rate && stateOf(playback) != VyxApiPlayState_stopped; i += block)
                if (!host.pull()) break;
            if (!writeWav(options.wav, host.samples(), kChannels, rate)) {
                std::fprintf(stderr, "vyx-play: cannot write %s\n", options.wav.c_str());
                break;
            }
            say("wrote %.2f s to %s\n", host.seconds(), options.wav.c_str());
        } else {
            api.deviceStart();
            std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
            // Called before the lock is taken, because onPlaybackState needs the same mutex to
            // store the state.
            api.unSelectInstant(stack, playback, 200, nullptr, 0);
            std::unique_lock lock(g_reports.mutex);
            // Gives the fade up to two seconds to end before the teardown. The wait releases the
            // mutex while it sleeps, and a timeout is not treated as an error.
            g_reports.changed.wait_for(lock, std::chrono::seconds(2), [playback] {
                auto it = g_reports.states.find(playback);
                return it != g_reports.states.end() && it->second == VyxApiPlayState_stopped;
            });
        }
        status = 0;
    } while (false);

    // The playback goes first, while its stack and project still exist. It is null when the run
    // ended before one was created.
    if (playback != nullptr) api.destroyPlayback(stack, &playback);
    {
        std::unique_lock lock(g_reports.mutex);
        const bool loaded = g_reports.projectLoaded;
        // Must be unlocked before the removal: onLoadProject locks the same mutex, and on this
        // same thread that would deadlock.
        lock.unlock();
        // The removal is reported through the callbacks on this thread.
        if (loaded) api.removeProject(stack, g_reports.projectUuid);
    }
    api.deviceStop();
    // Stacks go before the engine that made them, and the engine before the device. The loop
    // follows kStacks, the order of creation, not the sorted order of the map.
    for (const char* name : kStacks) api.destroyStack(engine, &stacks[name]);
    api.engineShutdown(&engine);
    api.deviceDeinit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    if (options.help) {
        usage(stdout);
        return 0;
    }
    g_verbose = options.verbose;
    // RTLD_NOW resolves the library's own symbols here, so a missing dependency shows up as a
    // failed open and not in the middle of playing. RTLD_LOCAL keeps its symbols out of later
    // lookups by other libraries; dlsym finds them through the handle.
    void* library = dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "vyx-play: cannot open %s: %s\n", options.library.c_str(), dlerror());
        return 1;
    }
    if (!bindAll(library)) return 1;
    if (api.platformStartup() != VyxNativeApiCallResult_success) return 1;
    // The trace callback is installed after the platform starts and removed before it shuts down,
    // so listDevices and play both run with it in place.
    api.setTraceOutput(onTrace);
    const int status = options.listDevices ? listDevices() : play(options);
    api.setTraceOutput(nullptr);
    api.platformShutdown();
    return status;
}
