#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "api/vyx_api_records.h"
#include "api/vyx_engine_api.h"
#include "control/vyx_engine.h"
#include "foundation/vyx_platform.h"
#include "foundation/vyx_tracer.h"
#include "render/vyx_top_render.h"
#include "render_test_nodes.h"

namespace Vyx::Cre {
namespace {

struct RecordCase {
    const char* name;
    size_t nameBytes;
    size_t idBytes;
    bool isDefault;
    size_t expectedName;
    int32_t expectedId;
};

TEST(ApiDeviceRecordsTest, NamesAndIdsAreCutToTheirFields) {
    const RecordCase cases[] = {
        {"Short", 12, 12, true, 12, 12},
        {"NameOf300Bytes", 300, 4, false, 255, 4},
        {"IdOf600Bytes", 8, 600, false, 8, 512},
        {"ExactlyFull", 255, 512, true, 255, 512},
        {"Empty", 0, 0, false, 0, 0},
    };
    std::vector<VyxAudioDeviceInfo> infos;
    for (const RecordCase& c : cases) {
        VyxAudioDeviceInfo info;
        info.name.assign(c.nameBytes, 'n');
        for (size_t i = 0; i < c.idBytes; ++i) info.id.push_back(static_cast<uint8_t>(i % 251 + 1));
        info.isDefault = c.isDefault;
        infos.push_back(info);
    }
    _VyxApiAudioDevice* records = nullptr;
    int32_t count = -1;
    ASSERT_EQ(vyxMakeDeviceRecords(infos, &records, &count), VyxNativeApiCallResult_success);
    ASSERT_EQ(count, static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RecordCase& c = cases[i];
        const _VyxApiAudioDevice& record = records[i];
        EXPECT_EQ(std::strlen(record.name), c.expectedName) << c.name;
        EXPECT_EQ(record.idLength, c.expectedId) << c.name;
        EXPECT_EQ(record.isDefault, c.isDefault) << c.name;
        if (c.expectedId > 0) {
            EXPECT_EQ(std::memcmp(record.idBytes, infos[i].id.data(), static_cast<size_t>(c.expectedId)), 0) << c.name;
        }
        // Zeroed past what was filled, padding included.
        for (size_t b = c.expectedName; b < sizeof(record.name); ++b) ASSERT_EQ(record.name[b], 0) << c.name;
        for (size_t b = static_cast<size_t>(c.expectedId); b < sizeof(record.idBytes); ++b)
            ASSERT_EQ(record.idBytes[b], 0) << c.name;
        const auto* raw = reinterpret_cast<const uint8_t*>(&record);
        EXPECT_EQ(raw[773] | raw[774] | raw[775], 0) << c.name;
    }
    EXPECT_EQ(VyxPlatform_AudioDevice_ReleaseDevices(records), VyxNativeApiCallResult_success);

    records = reinterpret_cast<_VyxApiAudioDevice*>(&count);
    EXPECT_EQ(vyxMakeDeviceRecords({}, &records, &count), VyxNativeApiCallResult_success);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);
}

// The exported functions in this process, on SDL's dummy driver (real-time pace,
// no hardware).
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_ownsPlatform = VyxPlatform_Startup() == VyxNativeApiCallResult_success;
        ASSERT_NE(VyxPlatform::getCurrent(), nullptr);
    }

    void TearDown() override {
        VyxPlatform_Tracer_SetTraceOutputCallback(nullptr);
        VyxPlatform_AudioDevice_Deinit();
        if (m_ownsPlatform) VyxPlatform_Shutdown();
        VyxTracer::clear();
        unsetenv("SDL_AUDIODRIVER");
    }

    bool m_ownsPlatform = false;
};

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
std::set<std::thread::id> g_threads;

void recordLine(const char* channel, _VyxApiSeverity severity, const char* message) {
    std::lock_guard lock(g_linesMutex);
    g_lines.push_back(std::string(channel) + "|" + std::to_string(severity) + "|" + message);
    g_threads.insert(std::this_thread::get_id());
}

TEST_F(ApiTest, TraceFunctionReceivesChannelSeverityAndMessage) {
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(recordLine), VyxNativeApiCallResult_success);
    VyxEngineHandle engine = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 480, &engine), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    std::lock_guard lock(g_linesMutex);
    const auto has = [](const std::string& line) {
        return std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end();
    };
    EXPECT_TRUE(has("VYX_USER|3|Engine Startup Release Product Version:10.5.1.0"));
    EXPECT_TRUE(has("VYX_USER|3|Engine Prepare To Play:buffer size:480sample rate:48000"));
    EXPECT_TRUE(has("VYX_USER|3|Engine ShutDown"));
    // Lines come from the engine's own threads too (the render worker).
    EXPECT_GT(g_threads.size(), 1u);
}

// Arguments past the supported ranges once overflowed the top render's block arithmetic or
// asked for gigabytes of buffers; they are refused before any engine is made.
TEST_F(ApiTest, StartupRefusesArgumentsOutsideTheSupportedRanges) {
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(recordLine), VyxNativeApiCallResult_success);
    struct Case {
        int32_t channels, sampleRate, blockSize;
    };
    for (const Case c : {Case{2, 48000, 2147483647}, Case{2, 1, 1000000}, Case{1000000, 48000, 1024},
                         Case{33, 48000, 1024}, Case{2, 7999, 1024}, Case{2, 384001, 1024}, Case{2, 48000, 16385},
                         Case{0, 48000, 1024}, Case{2, -48000, 1024}, Case{2, 48000, 0}}) {
        {
            std::lock_guard lock(g_linesMutex);
            g_lines.clear();
        }
        const std::string given = std::to_string(c.channels) + " ,sample rate:" + std::to_string(c.sampleRate) +
                                  " ,block size:" + std::to_string(c.blockSize);
        VyxEngineHandle engine = nullptr;
        EXPECT_EQ(VyxEngine_Startup(c.channels, c.sampleRate, c.blockSize, &engine),
                  VyxNativeApiCallResult_parameterInvalid)
            << given;
        EXPECT_EQ(VyxEngine_StartupV2(c.channels, c.sampleRate, c.blockSize, true, &engine),
                  VyxNativeApiCallResult_parameterInvalid)
            << given;
        EXPECT_EQ(engine, nullptr) << given;
        std::lock_guard lock(g_linesMutex);
        const std::string refusal = "VYX_API|5|Engine startup refused: channels:" + given +
                                    " (supported: channels 1 to 32, sample rate 8000 to 384000, block size 1 to "
                                    "16384)";
        EXPECT_EQ(g_lines, (std::vector<std::string>{refusal, refusal})) << given;
    }
    // The ends of each range start an engine.
    for (const Case c : {Case{1, 8000, 16384}, Case{32, 384000, 1}, Case{2, 44100, 512}}) {
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_StartupV2(c.channels, c.sampleRate, c.blockSize, false, &engine),
                  VyxNativeApiCallResult_success)
            << c.channels << " " << c.sampleRate << " " << c.blockSize;
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    }
}

// A device opened at a rate or block no engine starts with was never fed, and at 2 Hz
// and 100 frames the dummy driver's thread slept 50 s a block, which closing the device
// waited for. Device and engine take one set of ranges; the device refuses the rest
// before it opens anything, and closing it returns.
TEST_F(ApiTest, DeviceTakesTheEnginesRangesAndClosesAgain) {
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(recordLine), VyxNativeApiCallResult_success);
    struct Case {
        int32_t channels, sampleRate, blockSize;
    };
    const std::string name = "System audio output device";
    const auto* id = reinterpret_cast<const uint8_t*>(name.data());
    for (const Case c : {Case{2, 2, 100}, Case{2, 48000, 2147483647}, Case{33, 48000, 1024}, Case{2, 7999, 1024},
                         Case{2, 384001, 1024}, Case{2, 48000, 16385}, Case{0, 48000, 1024}, Case{2, -48000, 1024},
                         Case{2, 48000, 0}}) {
        {
            std::lock_guard lock(g_linesMutex);
            g_lines.clear();
        }
        const std::string given = std::to_string(c.channels) + " sampleRate:" + std::to_string(c.sampleRate) +
                                  " blockSize:" + std::to_string(c.blockSize);
        EXPECT_EQ(VyxPlatform_AudioDevice_Init(c.channels, c.sampleRate, c.blockSize),
                  VyxNativeApiCallResult_audioDeviceInitFailed)
            << given;
        EXPECT_EQ(VyxPlatform_AudioDevice_InitWithDevice(c.channels, c.sampleRate, c.blockSize, id,
                                                         static_cast<int32_t>(name.size())),
                  VyxNativeApiCallResult_audioDeviceInitFailed)
            << given;
        int32_t rate = 0;
        int32_t block = 0;
        ASSERT_EQ(VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(&rate, &block), VyxNativeApiCallResult_success);
        EXPECT_EQ(rate, -1) << given;
        EXPECT_EQ(block, -1) << given;
        EXPECT_EQ(VyxPlatform_AudioDevice_Deinit(), VyxNativeApiCallResult_success) << given;
        std::lock_guard lock(g_linesMutex);
        const std::string refusal = "VYX_DEVICE|5|VyxAudioDeviceSdl unsupported format channels:" + given +
                                    " (supported: channels 1 to 32, sample rate 8000 to 384000, block size 1 to "
                                    "16384)";
        EXPECT_EQ(g_lines, (std::vector<std::string>{refusal, refusal})) << given;
    }
    // At the ends of the ranges the device opens, an engine starts with what it runs at,
    // and the device closes, the longest block of the dummy driver's pace included.
    for (const Case c : {Case{1, 8000, 16384}, Case{2, 384000, 1}, Case{2, 48000, 1024}}) {
        const std::string given =
            std::to_string(c.channels) + " " + std::to_string(c.sampleRate) + " " + std::to_string(c.blockSize);
        ASSERT_EQ(VyxPlatform_AudioDevice_Init(c.channels, c.sampleRate, c.blockSize), VyxNativeApiCallResult_success)
            << given;
        ASSERT_EQ(VyxPlatform_AudioDevice_Start(), VyxNativeApiCallResult_success) << given;
        int32_t rate = 0;
        int32_t block = 0;
        ASSERT_EQ(VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(&rate, &block), VyxNativeApiCallResult_success);
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_StartupV2(c.channels, rate, block, false, &engine), VyxNativeApiCallResult_success)
            << given;
        // Closed while the engine lives: an engine's shutdown leaves the device open on purpose.
        EXPECT_EQ(VyxPlatform_AudioDevice_Stop(), VyxNativeApiCallResult_success) << given;
        EXPECT_EQ(VyxPlatform_AudioDevice_Deinit(), VyxNativeApiCallResult_success) << given;
        ASSERT_EQ(VyxPlatform_AudioDevice_GetSampleRateAndBlockSize(&rate, &block), VyxNativeApiCallResult_success);
        EXPECT_EQ(rate, -1) << given;
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    }
}

// The host's trace function throws at one line, standing in for anything an engine call
// may raise (memory running out, most likely): unwinding through the C boundary would end
// the calling process.
void throwAtAMissingStack(const char* channel, _VyxApiSeverity severity, const char* message) {
    if (std::string(message) == "Stack destroy no handle given!") throw std::bad_alloc();
    recordLine(channel, severity, message);
}

TEST_F(ApiTest, WhatACallRaisesIsTracedAndAnsweredAsAFailedOperation) {
    VyxEngineHandle engine = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 480, &engine), VyxNativeApiCallResult_success);
    {
        std::lock_guard lock(g_linesMutex);
        g_lines.clear();
    }
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(throwAtAMissingStack), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxPlaybackStackFactory_Destroy(engine, nullptr), VyxNativeApiCallResult_operationFailed);
    {
        std::lock_guard lock(g_linesMutex);
        const auto traced = std::find_if(g_lines.begin(), g_lines.end(), [](const std::string& line) {
            return line.find("VyxPlaybackStackFactory_Destroy failed: std::bad_alloc") != std::string::npos;
        });
        EXPECT_NE(traced, g_lines.end());
    }
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(nullptr), VyxNativeApiCallResult_success);
    // Nothing was left locked: the interface answers as before.
    EXPECT_EQ(VyxPlaybackStackFactory_Destroy(engine, nullptr), VyxNativeApiCallResult_parameterInvalid);
    ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
}

// Raised once the engine's resources are released: a retried shutdown once released them a
// second time on an engine still counted as live.
void throwAtTheEnginesShutDown(const char* channel, _VyxApiSeverity severity, const char* message) {
    if (std::string(message) == "Engine ShutDown") throw std::bad_alloc();
    recordLine(channel, severity, message);
}

TEST_F(ApiTest, AShutdownThatRaisesHasForgottenTheEngineAndIsNotRepeated) {
    VyxEngineHandle engine = nullptr;
    {
        // The engine whose shutdown fails half-way is given up, not deleted: finishing it
        // could raise again where nothing may.
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler givenUp;
#endif
        ASSERT_EQ(VyxEngine_Startup(2, 48000, 480, &engine), VyxNativeApiCallResult_success);
    }
    const VyxEngineHandle failed = engine;
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(throwAtTheEnginesShutDown), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_operationFailed);
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(recordLine), VyxNativeApiCallResult_success);
    EXPECT_EQ(engine, nullptr);
    engine = failed;
    EXPECT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_engineNotInitialized);
    {
        std::lock_guard lock(g_linesMutex);
        EXPECT_EQ(std::count_if(g_lines.begin(), g_lines.end(),
                                [](const std::string& line) {
                                    return line.find("releaseResources called before") != std::string::npos;
                                }),
                  0);
    }
}

TEST_F(ApiTest, HostPullDuringShutdownIsAnsweredWithACode) {
    for (int round = 0; round < 5; ++round) {
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &engine), VyxNativeApiCallResult_success);
        const VyxEngineHandle handle = engine;
        std::atomic<bool> started{false};
        std::atomic<int> unexpected{0};
        std::thread puller([&] {
            std::vector<float> out(512);
            int32_t rendered = 0;
            for (int i = 0; i < 2000; ++i) {
                const VyxNativeApiCallResult code = VyxEngine_GetAudioBuffer(handle, 2, 256, out.data(), &rendered);
                started = true;
                if (code == VyxNativeApiCallResult_engineNotInitialized) break;
                if (code != VyxNativeApiCallResult_success || rendered != 256) ++unexpected;
            }
        });
        while (!started) std::this_thread::yield();
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
        puller.join();
        EXPECT_EQ(unexpected.load(), 0) << round;
        EXPECT_EQ(engine, nullptr);
    }
}

TEST_F(ApiTest, DevicePullsDuringStartUpAndShutdownAreServed) {
    ASSERT_EQ(VyxPlatform_AudioDevice_Init(2, 48000, 256), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxPlatform_AudioDevice_Start(), VyxNativeApiCallResult_success);
    // The device keeps pulling on its own thread while engines come and go, and
    // while a preview player is handed over.
    for (int round = 0; round < 3; ++round) {
        VyxEngineHandle engine = nullptr;
        ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &engine), VyxNativeApiCallResult_success);
        bool playing = true;
        EXPECT_EQ(VyxEngine_PreviewPlayer_IsPlaying(&playing), VyxNativeApiCallResult_success);
        EXPECT_FALSE(playing);
        ASSERT_EQ(VyxEngine_Shutdown(&engine), VyxNativeApiCallResult_success);
    }
    EXPECT_EQ(VyxPlatform_AudioDevice_Stop(), VyxNativeApiCallResult_success);
}

TEST_F(ApiTest, ShutdownOfTheOlderEngineLeavesTheNewerOneServing) {
    VyxEngineHandle first = nullptr;
    VyxEngineHandle second = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &first), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 128, &second), VyxNativeApiCallResult_success);
    std::vector<float> out(512);
    int32_t rendered = 0;
    // The scratch block now has the second engine's size.
    EXPECT_EQ(VyxEngine_GetAudioBuffer(second, 2, 256, out.data(), &rendered), VyxNativeApiCallResult_parameterInvalid);
    ASSERT_EQ(VyxEngine_Shutdown(&first), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_GetAudioBuffer(second, 2, 128, out.data(), &rendered), VyxNativeApiCallResult_success);
    EXPECT_EQ(rendered, 128);
    bool playing = true;
    EXPECT_EQ(VyxEngine_PreviewPlayer_IsPlaying(&playing), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_PreviewPlayer_Play("/nonexistent/file.wav"), VyxNativeApiCallResult_operationFailed);
    ASSERT_EQ(VyxEngine_Shutdown(&second), VyxNativeApiCallResult_success);
    EXPECT_EQ(VyxEngine_PreviewPlayer_Play("/nonexistent/file.wav"), VyxNativeApiCallResult_engineNotInitialized);
}

// ---- the host pull at a device's pace ----

// Futex calls of one thread, the system calls behind every wake-up it gives and every
// wait it enters. Each becomes a signal instead: it is counted and skipped, and
// answers 0 (a wake-up that found nobody).
std::atomic<int> g_pullThreadFutexCalls{0};

void countPullThreadFutexCall(int, siginfo_t*, void* context) {
    g_pullThreadFutexCalls.fetch_add(1);
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = 0;
}

// Installs the trap on the calling thread alone; false where the system refuses it.
bool trapFutexCallsOfThisThread() {
#if defined(__x86_64__)
    struct sigaction action {};
    action.sa_sigaction = countPullThreadFutexCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_futex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}

// A sine that counts the blocks rendered on one chosen thread.
class PullThreadWatchNode : public testing::SineNode {
public:
    PullThreadWatchNode() : SineNode(375.0) {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override {
        SineNode::process(buffer, t, n);
        if (std::this_thread::get_id() == watched.load()) ++blocksOnWatched;
    }
    std::atomic<std::thread::id> watched{};
    std::atomic<int> blocksOnWatched{0};
};

TEST_F(ApiTest, HostPullsAtDevicePaceLeaveRenderingAndWakingToTheWorker) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's runtime makes futex calls of its own on the pulling thread";
#endif
    // Long blocks: the worker checks the ring every half block and only sleeps for
    // good after four blocks without a pull, which a busy machine's pauses of the
    // pulling thread stay far below.
    constexpr int kBlock = 8192;
    constexpr auto kBlockDuration = std::chrono::microseconds(1000000LL * kBlock / 48000);
    VyxEngineHandle handle = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, kBlock, &handle), VyxNativeApiCallResult_success);
    PullThreadWatchNode node;
    VyxTopRender* top = reinterpret_cast<VyxEngine*>(handle)->getTopRender();
    top->apply(&node);

    bool trapped = false;
    int silentPulls = 0;
    int futexCalls = 0;
    std::thread device([&] {
        node.watched = std::this_thread::get_id();
        std::vector<float> out(2 * kBlock);
        int32_t rendered = 0;
        // The first pull may find the worker asleep after start-up and wake it.
        VyxEngine_GetAudioBuffer(handle, 2, kBlock, out.data(), &rendered);
        std::this_thread::sleep_for(kBlockDuration);
        trapped = trapFutexCallsOfThisThread();
        if (!trapped) return;
        for (int pull = 0; pull < 8; ++pull) {
            std::fill(out.begin(), out.end(), 0.0f);
            VyxEngine_GetAudioBuffer(handle, 2, kBlock, out.data(), &rendered);
            if (std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; })) ++silentPulls;
            std::this_thread::sleep_for(kBlockDuration);
        }
        // Read here: the thread's own way out is none of the pulls' business.
        futexCalls = g_pullThreadFutexCalls.load();
    });
    device.join();
    top->unApply(&node);
    ASSERT_EQ(VyxEngine_Shutdown(&handle), VyxNativeApiCallResult_success);
    if (!trapped) GTEST_SKIP() << "this system refuses a seccomp filter";

    EXPECT_EQ(futexCalls, 0) << "a pull woke the worker or waited for a lock";
    EXPECT_EQ(node.blocksOnWatched.load(), 0) << "the pulling thread rendered";
    // A block for each of the nine pulls, besides those of the first fill.
    EXPECT_GE(node.blocks.load(), 1 + 8) << "the worker did not refill the ring on its own";
    EXPECT_EQ(silentPulls, 0);
}

// Holds the interface lock: a trace line written by start-up, under the lock, waits
// in the host's trace function until the test lets it go.
std::promise<void>* g_interfaceLockHeld = nullptr;
std::shared_future<void> g_interfaceLockRelease;

void holdTheInterfaceLockOnEngineCreate(const char*, _VyxApiSeverity, const char* message) {
    if (std::strcmp(message, "Engine create") != 0 || g_interfaceLockHeld == nullptr) return;
    std::exchange(g_interfaceLockHeld, nullptr)->set_value();
    g_interfaceLockRelease.wait_for(std::chrono::seconds(10));
}

TEST_F(ApiTest, HostPullDoesNotWaitForACallHoldingTheInterfaceLock) {
    VyxEngineHandle first = nullptr;
    ASSERT_EQ(VyxEngine_Startup(2, 48000, 256, &first), VyxNativeApiCallResult_success);
    std::promise<void> held;
    std::promise<void> release;
    g_interfaceLockHeld = &held;
    g_interfaceLockRelease = release.get_future().share();
    ASSERT_EQ(VyxPlatform_Tracer_SetTraceOutputCallback(holdTheInterfaceLockOnEngineCreate),
              VyxNativeApiCallResult_success);

    // A control call holds the lock, as one does while it waits for the render lock.
    VyxEngineHandle second = nullptr;
    std::thread control([&] { VyxEngine_Startup(2, 48000, 256, &second); });
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::promise<VyxNativeApiCallResult> pulled;
    std::future<VyxNativeApiCallResult> result = pulled.get_future();
    std::thread device([&] {
        std::vector<float> out(512);
        int32_t rendered = 0;
        pulled.set_value(VyxEngine_GetAudioBuffer(first, 2, 256, out.data(), &rendered));
    });
    // Bounded, so that a pull stuck behind the lock fails the test instead of hanging it.
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    device.join();
    control.join();
    EXPECT_TRUE(returned) << "the host pull waited for the interface lock";
    EXPECT_EQ(result.get(), VyxNativeApiCallResult_success);
    VyxPlatform_Tracer_SetTraceOutputCallback(nullptr);
    ASSERT_EQ(VyxEngine_Shutdown(&second), VyxNativeApiCallResult_success);
    ASSERT_EQ(VyxEngine_Shutdown(&first), VyxNativeApiCallResult_success);
}

}  // namespace
}  // namespace Vyx::Cre
