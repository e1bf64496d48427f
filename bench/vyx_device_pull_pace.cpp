// The device pull as a sound server makes it: a thread at real-time priority
// (SCHED_FIFO where the system permits it) pulls one block every block duration
// through the interface's pull function, while the real render worker renders a
// page of 30 looping, filtered patterns, a control thread makes engine calls as the
// application does, and busy-looping child processes keep every core occupied.
//
// Prints the pull's wall time (median, 99th percentile, maximum, as % of a block),
// its CPU time, the underruns the engine traced, and the render worker's load.
//
// Each underrun is also told apart by what the pulling thread did before it. Like a
// sound server's thread, it pulls every block it missed at once when it wakes late;
// after a stall of three blocks or more it asks for more than the worker's ring of
// three blocks can hold, and no renderer could have served it. Such underruns are
// shown apart from those of a pull that came on time. The pulling thread's lateness
// and the steal time the kernel reports show whether the machine itself stalled.
//
// A host that drives the engine itself pulls through the exported host pull
// (VyxEngine_GetAudioBuffer) instead of the device's pull function; --pull host
// measures that road, which shares the interface lock with the control calls.
// With --windows N the run is cut into N windows of --seconds each, and every
// window prints its own figures, so a window that went wrong is not averaged away.
//
//   vyx_device_pull_pace [--seconds N] [--windows N] [--pull device|host] [--busy N] [--block N]
//                        [--control-ms N]
//
// --busy defaults to the number of cores; --busy 0 measures a quiet machine.

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/vyx_api_records.h"
#include "api/vyx_engine_api.h"
#include "control/vyx_engine.h"
#include "render/vyx_top_render.h"
#include "vyx_looping_page_scene.h"

using namespace Vyx::Cre;

namespace {

constexpr int kVoices = 30;
constexpr double kRate = 48000.0;

struct Options {
    int seconds = 60;
    int busy = static_cast<int>(std::thread::hardware_concurrency());
    int block = 1024;
    int controlMs = 50;
    int windows = 1;
    bool hostPull = false;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--pull") {
            options.hostPull = std::string(argv[i + 1]) == "host";
            continue;
        }
        const int value = std::atoi(argv[i + 1]);
        if (name == "--seconds")
            options.seconds = std::max(1, value);
        else if (name == "--busy")
            options.busy = std::max(0, value);
        else if (name == "--block")
            options.block = std::clamp(value, 64, 8192);
        else if (name == "--control-ms")
            options.controlMs = std::max(1, value);
        else if (name == "--windows")
            options.windows = std::max(1, value);
    }
    return options;
}

std::atomic<int64_t> g_underrunLines{0};
std::atomic<int64_t> g_overrunLines{0};

char g_priorityLine[256];

void countTraceLine(const char*, _VyxApiSeverity, const char* message) {
    if (std::strncmp(message, "VyxRenderWorker priority", 24) == 0)
        std::snprintf(g_priorityLine, sizeof(g_priorityLine), "%s", message);
    if (std::strncmp(message, "!Warning! No samples left!", 26) == 0) ++g_underrunLines;
    if (std::strncmp(message, "!Critical! Render", 17) == 0) ++g_overrunLines;
}

std::vector<pid_t> startBusyProcesses(int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The parent kills us; the alarm bounds our life should it not.
            alarm(3600);
            volatile uint64_t spin = 0;
            for (;;) spin = spin + 1;
        }
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

void stopBusyProcesses(const std::vector<pid_t>& children) {
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

// utime + stime of the engine thread with this name, in seconds; -1 when not found.
double threadCpuSeconds(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1.0;
    double seconds = -1.0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(folder + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream stat(folder + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        uint64_t utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    closedir(tasks);
    return seconds;
}

int64_t nowNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct PullFigures {
    std::vector<int64_t> wallNs;
    std::vector<int64_t> cpuNs;
    // How late each pull began after its deadline.
    std::vector<int64_t> lateNs;
    int64_t silentPulls = 0;
    int64_t silentAfterStall = 0;
    int64_t underrunLines = 0;
    int64_t overrunLines = 0;
    double stealMs = 0.0;
    double workerCpuSeconds = -1.0;
    double wallSeconds = 0.0;
};

// A pull answered with nothing but zeros: the scene and the master dither never
// render a silent block, so only an underrun gives one.
bool isSilent(float* const* channels, int frames) {
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < frames; ++f)
            if (channels[c][f] != 0.0f) return false;
    return true;
}

// Steal time over all cores in milliseconds, as /proc/stat reports it.
double stealMs() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    uint64_t value = 0, steal = 0;
    stat >> cpu;
    for (int field = 1; field <= 8 && stat >> value; ++field)
        if (field == 8) steal = value;
    return 1000.0 * static_cast<double>(steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string takeRealTimePriority() {
    sched_param parameter{};
    parameter.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 50);
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
    return error == 0 ? "SCHED_FIFO priority " + std::to_string(parameter.sched_priority)
                      : std::string("SCHED_OTHER (SCHED_FIFO refused: ") + std::strerror(error) + ")";
}

// The sound server's callback: one pull per block duration on absolute deadlines,
// through the device's pull function or the exported host pull. Each window's
// figures go to their own record.
void pullAtDevicePace(const Options& options, VyxEngineHandle handle, std::vector<PullFigures>& windows) {
    std::vector<float> planar(2 * static_cast<size_t>(options.block));
    std::vector<float> left(static_cast<size_t>(options.block)), right(static_cast<size_t>(options.block));
    float* deviceChannels[2] = {left.data(), right.data()};
    float* hostChannels[2] = {planar.data(), planar.data() + options.block};
    float* const* channels = options.hostPull ? hostChannels : deviceChannels;
    const int64_t pulls = static_cast<int64_t>(options.seconds * kRate / options.block);
    const int64_t periodNs = static_cast<int64_t>(1e9 * options.block / kRate);
    // A pull that begins three blocks late is due together with the three after it:
    // the ring's three blocks serve the first three, and the rest of the burst,
    // asked for at the same moment, finds nothing a renderer could have made.
    const int64_t stallNs = 3 * periodNs;

    int64_t deadline = nowNs(CLOCK_MONOTONIC);
    for (PullFigures& figures : windows) {
        figures.wallNs.reserve(static_cast<size_t>(pulls));
        figures.cpuNs.reserve(static_cast<size_t>(pulls));
        figures.lateNs.reserve(static_cast<size_t>(pulls));
        const int64_t underruns0 = g_underrunLines.load(), overruns0 = g_overrunLines.load();
        const double steal0 = stealMs();
        const double workerCpu0 = threadCpuSeconds("Render Worker");
        const int64_t start = nowNs(CLOCK_MONOTONIC);
        int64_t burstEnd = -1;
        for (int64_t i = 0; i < pulls; ++i) {
            // The CPU clock is read outside the wall-time span: in a virtual machine it is a system call.
            const int64_t cpu0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
            const int64_t wall0 = nowNs(CLOCK_MONOTONIC);
            if (options.hostPull) {
                int32_t rendered = 0;
                VyxEngine_GetAudioBuffer(handle, 2, options.block, planar.data(), &rendered);
            } else {
                readEngineAudioBuffer(2, deviceChannels, options.block);
            }
            const int64_t wall1 = nowNs(CLOCK_MONOTONIC);
            figures.cpuNs.push_back(nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
            figures.wallNs.push_back(wall1 - wall0);
            figures.lateNs.push_back(std::max<int64_t>(0, wall0 - deadline));
            if (wall0 - deadline >= stallNs) burstEnd = std::max(burstEnd, i + (wall0 - deadline) / periodNs);
            if (isSilent(channels, options.block)) {
                ++figures.silentPulls;
                if (i <= burstEnd) ++figures.silentAfterStall;
            }
            deadline += periodNs;
            timespec next{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        figures.wallSeconds = static_cast<double>(nowNs(CLOCK_MONOTONIC) - start) / 1e9;
        figures.workerCpuSeconds = threadCpuSeconds("Render Worker") - workerCpu0;
        figures.stealMs = stealMs() - steal0;
        figures.underrunLines = g_underrunLines.load() - underruns0;
        figures.overrunLines = g_overrunLines.load() - overruns0;
    }
}

double percentile(std::vector<int64_t> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return static_cast<double>(values[index]);
}

void printWindow(const PullFigures& figures, double blockNs) {
    const auto asBlock = [&](double ns) { return 100.0 * ns / blockNs; };
    int64_t cpuTotal = 0;
    for (int64_t ns : figures.cpuNs) cpuTotal += ns;
    std::printf("  pulls:            %zu\n", figures.wallNs.size());
    std::printf("  pull wall time:   median %.3f %%  p99 %.3f %%  max %.3f %% of a block (max %.3f ms)\n",
                asBlock(percentile(figures.wallNs, 0.5)), asBlock(percentile(figures.wallNs, 0.99)),
                asBlock(percentile(figures.wallNs, 1.0)), percentile(figures.wallNs, 1.0) / 1e6);
    std::printf("  pull CPU time:    median %.2f us  p99 %.2f us  max %.2f us  total %.3f ms\n",
                percentile(figures.cpuNs, 0.5) / 1e3, percentile(figures.cpuNs, 0.99) / 1e3,
                percentile(figures.cpuNs, 1.0) / 1e3, static_cast<double>(cpuTotal) / 1e6);
    int64_t lateBlocks = 0;
    for (int64_t ns : figures.lateNs)
        if (static_cast<double>(ns) > blockNs) ++lateBlocks;
    std::printf("  pull lateness:    median %.3f ms  p99 %.3f ms  max %.3f ms; %lld pulls began over a block late\n",
                percentile(figures.lateNs, 0.5) / 1e6, percentile(figures.lateNs, 0.99) / 1e6,
                percentile(figures.lateNs, 1.0) / 1e6, static_cast<long long>(lateBlocks));
    std::printf("  steal time:       %.0f ms reported by /proc/stat\n", figures.stealMs);
    std::printf(
        "  underruns:        %lld traced; %lld silent pulls: %lld outside a burst, %lld in a burst "
        "after the pulling thread itself stalled for three blocks or more\n",
        static_cast<long long>(figures.underrunLines), static_cast<long long>(figures.silentPulls),
        static_cast<long long>(figures.silentPulls - figures.silentAfterStall),
        static_cast<long long>(figures.silentAfterStall));
    std::printf("  late blocks:      %lld (render over its block budget)\n",
                static_cast<long long>(figures.overrunLines));
    std::printf("  render load:      %.1f %% of one core (render worker CPU time / wall time)\n",
                figures.workerCpuSeconds >= 0 ? 100.0 * figures.workerCpuSeconds / figures.wallSeconds : -1.0);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const double blockNs = 1e9 * options.block / kRate;

    // The platform's device stays closed: this program is the device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (VyxPlatform_Startup() != VyxNativeApiCallResult_success) return 1;
    VyxPlatform_Tracer_SetTraceOutputCallback(countTraceLine);
    VyxEngineHandle handle = nullptr;
    if (VyxEngine_Startup(2, static_cast<int32_t>(kRate), options.block, &handle) != VyxNativeApiCallResult_success)
        return 1;
    VyxEngine_SetLogLevel(handle, 4);
    auto* engine = reinterpret_cast<VyxEngine*>(handle);
    auto scene = std::make_unique<VyxLoopingPageScene>(engine->getTopRender(), kVoices);
    // Let the worker fill its ring with the scene before the device starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_underrunLines = 0;
    g_overrunLines = 0;

    const std::vector<pid_t> busy = startBusyProcesses(options.busy);
    std::atomic<bool> running{true};
    int64_t controlCalls = 0;
    // The application's control calls: pause/resume of the output and the log level
    // go through the interface and the engine as any button press does.
    std::thread control([&] {
        while (running.load()) {
            VyxEngineControl_Pause(handle, false, 0);
            VyxEngine_SetLogLevel(handle, 4);
            ++controlCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(options.controlMs));
        }
    });

    std::vector<PullFigures> windows(static_cast<size_t>(options.windows));
    std::string schedule;
    std::thread device([&] {
        // Named, so that a profiler or /proc tells the pulling thread apart.
        pthread_setname_np(pthread_self(), "device pull");
        schedule = takeRealTimePriority();
        pullAtDevicePace(options, handle, windows);
    });
    device.join();
    running = false;
    control.join();
    stopBusyProcesses(busy);

    std::printf("%s pull at %d frames / %.0f Hz, %d window(s) of %d s, %d voices, %d busy processes on %u cores\n",
                options.hostPull ? "host (VyxEngine_GetAudioBuffer)" : "device", options.block, kRate, options.windows,
                options.seconds, kVoices, options.busy, std::thread::hardware_concurrency());
    std::printf("  pulling thread:   %s\n", schedule.c_str());
    std::printf("  render worker:    %s\n", g_priorityLine[0] ? g_priorityLine : "(priority not traced)");
    std::printf("  control calls:    %lld (every %d ms)\n", static_cast<long long>(controlCalls), options.controlMs);
    for (size_t w = 0; w < windows.size(); ++w) {
        if (windows.size() > 1) std::printf(" window %zu\n", w + 1);
        printWindow(windows[w], blockNs);
    }
    if (windows.size() > 1) {
        // The pass mark of a device pull: its 99th percentile within half a percent of a block.
        int passing = 0;
        std::vector<int64_t> allCpu;
        for (const PullFigures& figures : windows) {
            if (100.0 * percentile(figures.wallNs, 0.99) / blockNs <= 0.5) ++passing;
            allCpu.insert(allCpu.end(), figures.cpuNs.begin(), figures.cpuNs.end());
        }
        int64_t cpuTotal = 0;
        for (int64_t ns : allCpu) cpuTotal += ns;
        std::printf(" all windows\n");
        std::printf("  p99 within 0.5 %% of a block in %d of %zu windows\n", passing, windows.size());
        std::printf("  pull CPU time:    median %.2f us  p99 %.2f us  max %.2f us  mean %.2f us\n",
                    percentile(allCpu, 0.5) / 1e3, percentile(allCpu, 0.99) / 1e3, percentile(allCpu, 1.0) / 1e3,
                    allCpu.empty() ? 0.0 : static_cast<double>(cpuTotal) / 1e3 / static_cast<double>(allCpu.size()));
    }

    scene.reset();
    VyxEngine_Shutdown(&handle);
    VyxPlatform_Tracer_SetTraceOutputCallback(nullptr);
    VyxPlatform_Shutdown();
    return 0;
}
