#include "render/vyx_render_worker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/vyx_audio_device_null.h"
#include "audio/vyx_audio_device_sdl.h"
#include "foundation/vyx_scope_guard.h"
#include "foundation/vyx_trace_relay.h"
#include "render/vyx_top_render.h"
#include "render_test_nodes.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::SineNode;
using Vyx::Cre::testing::TraceCapture;
using Vyx::Cre::testing::TraceLine;

namespace {

// The master dither quantises to 16 bits with shaped noise of a few steps.
constexpr float kDitherTolerance = 6.0f / 32768.0f;

// The engine side of a running output: top render, worker and one sine node.
struct Engine {
    explicit Engine(int blockSize, double rate = 48000.0)
        : top(2, VyxThread::Normal), worker(VyxThread::RealTime, &top, "Render Worker") {
        top.init();
        top.apply(&sine);
        worker.start();
        top.prepareToPlay(blockSize, rate);
        worker.prepareToPlay(blockSize, rate);
        worker.trigger();
    }
    ~Engine() { worker.stop(); }

    // Waits (bounded) until the worker has rendered this many blocks.
    bool waitForBlocks(int blocks) {
        for (int i = 0; i < 5000 && sine.blocks < blocks; ++i) VyxThread::sleep(1);
        return sine.blocks >= blocks;
    }

    VyxAudioDevice::Callback callback() {
        return [this](int channels, float** data, int frames) {
            VyxAudioBuffer<float> out(data, channels, frames);
            worker.read(out);
        };
    }

    SineNode sine{375.0};  // 128 samples a period at 48 kHz
    VyxTopRender top;
    VyxRenderWorker worker;
};

// Largest deviation from the sine expected at consecutive positions.
float maxDeviationFromSine(const std::vector<float>& samples, double frequency) {
    float worst = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float expected =
            0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / 48000.0));
        const float deviation = std::fabs(samples[i] - expected);
        if (deviation > worst && deviation > kDitherTolerance)
            ADD_FAILURE() << "sample " << i << ": " << samples[i] << " instead of " << expected;
        worst = std::max(worst, deviation);
        if (worst > 0.1f) break;
    }
    return worst;
}

}  // namespace

TEST(VyxRenderWorker, FillsThreeBlocksAheadAfterTrigger) {
    Engine engine(1024);
    ASSERT_TRUE(engine.waitForBlocks(3));
    VyxThread::sleep(20);  // a fourth block would need room in the ring
    EXPECT_EQ(engine.sine.blocks, 3);

    // A half-block pull frees no whole block: the worker stays asleep.
    VyxAudioBuffer<float> half(2, 512);
    EXPECT_EQ(engine.worker.read(half), 512);
    VyxThread::sleep(20);
    EXPECT_EQ(engine.sine.blocks, 3);
    engine.worker.read(half);
    EXPECT_TRUE(engine.waitForBlocks(4));
}

TEST(VyxRenderWorker, APullAfterTheDeviceWasIdleWakesTheSleepingWorker) {
    Engine engine(256);
    ASSERT_TRUE(engine.waitForBlocks(3));
    // Far beyond the four blocks (21 ms) after which the worker stops looking at the
    // ring on its own and waits for a pull to wake it.
    VyxThread::sleep(200);
    VyxAudioBuffer<float> pull(2, 256);
    for (int block = 4; block <= 6; ++block) {
        EXPECT_EQ(engine.worker.read(pull), 256);
        ASSERT_TRUE(engine.waitForBlocks(block)) << "the pull left the worker asleep";
        VyxThread::sleep(100);
    }
    EXPECT_EQ(engine.worker.getUnderruns(), 0);
}

TEST(VyxRenderWorker, UnderrunGivesSilenceAndKeepsBufferedFrames) {
    TraceCapture capture({VYX_RENDERclient});
    Engine engine(1024);
    ASSERT_TRUE(engine.waitForBlocks(3));
    engine.worker.releaseResources();  // no more rendering; pulls drain what is there

    VyxAudioBuffer<float> pull(2, 1024);
    engine.worker.read(pull);
    VyxAudioBuffer<float> odd(2, 1048);
    engine.worker.read(odd);  // 1000 frames left
    std::fill_n(pull.getWritePointer(0), 1024, 0.9f);
    EXPECT_EQ(engine.worker.read(pull), 1024);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(pull.getReadPointer(0)[i], 0.0f);
    EXPECT_EQ(engine.worker.getUnderruns(), 1);

    VyxAudioBuffer<float> rest(2, 1000);
    engine.worker.read(rest);
    // The 1000 frames still there are the end of the third block: positions 2072..3071.
    const float expected = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 375.0 * 2072.0 / 48000.0));
    EXPECT_NEAR(rest.getReadPointer(0)[0], expected, kDitherTolerance);

    // The device thread only counted; the worker traces the line, at the latest on its way out.
    engine.worker.stop();
    const std::vector<std::string> messages = capture.messages();
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "!Warning! No samples left!.  Available:1000 ,required:1024"), 1);
}

TEST(VyxRenderWorker, PullReturnsWhileARenderWaitsForTheRenderLock) {
    Engine engine(256);
    ASSERT_TRUE(engine.waitForBlocks(3));
    std::promise<int> pulled;
    std::future<int> result = pulled.get_future();
    // A control call holds the render lock: the worker, woken by the first pull below,
    // waits for it in the middle of its fill.
    engine.top.getRenderLock().enter();
    std::thread device([&] {
        VyxAudioBuffer<float> out(2, 256);
        engine.worker.read(out);
        pulled.set_value(engine.worker.read(out));
    });
    // Bounded, so that a pull stuck behind the renderer fails the test instead of hanging it.
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    engine.top.getRenderLock().exit();
    device.join();
    EXPECT_TRUE(returned) << "the pull waited for the renderer";
    EXPECT_EQ(result.get(), 256);
    EXPECT_EQ(engine.worker.getUnderruns(), 0);
}

TEST(VyxRenderWorker, KeepsRenderingWhileTheTraceOutputStalls) {
    TraceCapture capture({VYX_RENDERclient});
    capture.holdLinesStartingWith("!Warning! No samples left!");
    Engine engine(256);
    // Released before the worker stops: its way out waits for its lines to be written.
    VyxScopeGuard release([&capture] { capture.release(); });
    ASSERT_TRUE(engine.waitForBlocks(3));

    // A pull wider than the three buffered blocks underruns; the worker hands its
    // line on, and the output stalls on it.
    VyxAudioBuffer<float> wide(2, 1024);
    engine.worker.read(wide);
    ASSERT_TRUE(capture.waitUntilHolding(std::chrono::seconds(10)));

    // The device goes on pulling; the worker must go on rendering.
    VyxAudioBuffer<float> pull(2, 256);
    for (int block = 4; block <= 6; ++block) {
        engine.worker.read(pull);
        ASSERT_TRUE(engine.waitForBlocks(block)) << "the worker waited for the trace output";
    }
    EXPECT_EQ(engine.worker.getUnderruns(), 1);

    capture.release();
    engine.worker.stop();
    // The third block may still be on its way into the ring when the wide pull looks.
    const std::vector<std::string> messages = capture.messages();
    const auto underrunLine = [](const std::string& message) {
        return message == "!Warning! No samples left!.  Available:768 ,required:1024" ||
               message == "!Warning! No samples left!.  Available:512 ,required:1024";
    };
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(), underrunLine), 1);
}

namespace {

// Once armed, the next block it renders stalls until release(): a worker starved by a
// render that takes far longer than a block.
class StallingNode : public VyxRenderBase {
public:
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>&, uint64_t, int32_t) override {
        if (!armed.load()) return;
        std::unique_lock lock(m_mutex);
        m_stalled = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool waitUntilStalled() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_stalled; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::atomic<bool> armed{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stalled = false;
    bool m_released = false;
};

}  // namespace

TEST(VyxRenderWorker, AStarvedWorkerIsReportedByTheRelayOnceAndThenCounted) {
    TraceCapture capture({VYX_RENDERclient});
    const auto underrunLines = [&capture] {
        std::vector<TraceLine> found;
        for (const TraceLine& line : capture.lines())
            if (line.message.rfind("BUFFER UNDERUN ERROR!!! return silent!", 0) == 0) found.push_back(line);
        return found;
    };
    int64_t underruns = 0;
    StallingNode stall;
    {
        Engine engine(256);
        engine.top.apply(&stall);
        ASSERT_TRUE(engine.waitForBlocks(3));
        VyxAudioDeviceNull device;
        ASSERT_TRUE(device.init(2, 48000, 256));
        device.start(engine.callback());
        std::vector<float> interleaved(2 * 256);

        // The worker stalls in the block after the three it has buffered.
        stall.armed = true;
        VyxScopeGuard release([&stall] { stall.release(); });
        for (int pull = 0; pull < 3; ++pull) ASSERT_TRUE(device.pump(interleaved.data(), 256));
        ASSERT_TRUE(stall.waitUntilStalled());
        ASSERT_TRUE(device.pump(interleaved.data(), 256));
        EXPECT_EQ(engine.worker.getUnderruns(), 1);

        // Out while the worker is still stalled: the relay traces it, not the worker.
        VyxTraceRelay::flush();
        std::vector<TraceLine> lines = underrunLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "BUFFER UNDERUN ERROR!!! return silent!");
        EXPECT_EQ(lines[0].channel, "VYX_RENDER");
        EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
        const std::vector<std::string> messages = capture.messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) { return m.rfind("!Warning! No samples left!", 0) == 0; }),
                  0)
            << "the worker's own line waits for the worker";

        // The stall goes on: every pull underruns, and the log does not hear of each.
        for (int pull = 0; pull < 100; ++pull) ASSERT_TRUE(device.pump(interleaved.data(), 256));
        for (const float sample : interleaved) ASSERT_EQ(sample, 0.0f);
        VyxTraceRelay::flush();
        EXPECT_EQ(underrunLines().size(), 1u) << "one line a second at most";
        underruns = engine.worker.getUnderruns();
        EXPECT_EQ(underruns, 101);
        device.stop();
    }
    // What the interval held back is told, with its count, when the worker goes.
    const std::vector<TraceLine> lines = underrunLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "BUFFER UNDERUN ERROR!!! return silent! (100 times since the last report)");
}

TEST(VyxRenderWorker, RefusesPullsWiderThanItsRing) {
    TraceCapture capture({VYX_RENDERclient});
    Engine engine(256);
    ASSERT_TRUE(engine.waitForBlocks(3));
    VyxAudioBuffer<float> wide(4, 256);
    std::fill_n(wide.getWritePointer(3), 256, 0.9f);
    EXPECT_EQ(engine.worker.read(wide), 0);
    EXPECT_EQ(wide.getReadPointer(3)[0], 0.0f);
    engine.worker.stop();
    const std::vector<std::string> messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "VyxRenderWorker read refused: device asks for 4 channels, ring holds 2"),
              messages.end());
}

TEST(VyxRenderWorker, NullDeviceReceivesAContinuousSine) {
    Engine engine(256);
    VyxAudioDeviceNull device;
    ASSERT_TRUE(device.init(2, 48000, 256));
    device.start(engine.callback());
    ASSERT_TRUE(engine.waitForBlocks(3));

    std::vector<float> left;
    std::vector<float> interleaved(2 * 100);
    // Pulls of a size unrelated to the block size cross block boundaries everywhere.
    for (int pull = 0; pull < 300; ++pull) {
        // The pump is manual, so make sure the worker has caught up with this pull. A
        // block is in the ring once the worker has started rendering the next one,
        // and the ring always has room for that next one here.
        ASSERT_TRUE(engine.waitForBlocks(((pull + 1) * 100 + 255) / 256 + 1));
        ASSERT_TRUE(device.pump(interleaved.data(), 100));
        for (int i = 0; i < 100; ++i) left.push_back(interleaved[2 * i]);
    }
    device.stop();
    EXPECT_LT(maxDeviationFromSine(left, 375.0), kDitherTolerance);
}

TEST(VyxRenderWorkerSlow, SdlDummyDriverReceivesAContinuousSine) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine(512);
    VyxAudioDeviceSdl device;
    ASSERT_TRUE(device.init(2, 48000, 512));
    ASSERT_TRUE(engine.waitForBlocks(3));

    // Real-time pacing on a busy machine may starve the worker now and then: such a
    // pull is all silence and the ring keeps its place, so the pulls that did carry
    // sound must join up into one unbroken sine.
    std::vector<float> left;
    left.reserve(48000);
    int silentPulls = 0;
    VyxCriticalSection section;
    VyxAudioDevice::Callback inner = engine.callback();
    device.start([&](int channels, float** data, int frames) {
        inner(channels, data, frames);
        VyxScopedLock lock(section);
        if (std::all_of(data[0], data[0] + frames, [](float v) { return v == 0.0f; })) {
            ++silentPulls;
            return;
        }
        if (left.size() + static_cast<size_t>(frames) <= left.capacity())
            left.insert(left.end(), data[0], data[0] + frames);
    });
    for (int i = 0; i < 3000; ++i) {
        {
            VyxScopedLock lock(section);
            if (left.size() >= 24000) break;
        }
        VyxThread::sleep(1);
    }
    device.stop();
    unsetenv("SDL_AUDIODRIVER");
    VyxScopedLock lock(section);
    ASSERT_GE(left.size(), 24000u);
    EXPECT_LT(maxDeviationFromSine(left, 375.0), kDitherTolerance) << silentPulls << " starved pulls";
}

namespace {

// One render node on a top render, rendered ahead by a real-time worker in 512-frame blocks.
struct RealTimeOutput {
    explicit RealTimeOutput(VyxRenderI& node)
        : top(2, VyxThread::Normal), worker(VyxThread::RealTime, &top, "Render Worker") {
        top.init();
        top.apply(&node);
        worker.start();
        top.prepareToPlay(512, 48000.0);
        worker.prepareToPlay(512, 48000.0);
        worker.trigger();
    }
    ~RealTimeOutput() { worker.stop(); }

    VyxTopRender top;
    VyxRenderWorker worker;
};

constexpr size_t kHalfASecond = 48 * 512;  // whole pulls of the device

// What SDL's dummy device got from the worker at device pace: the first half second of
// sound, and the pulls below the sine's level (starved, or the master dither's noise on
// silence).
struct DevicePulls {
    std::vector<float> left;
    int starved = 0;
    int longestStarvation = 0;
};

// Pulls until half a second of sound is kept or three seconds have passed. Pulls before
// `counted` holds are passed over; with `fromFirstSound`, so are the quiet ones before the
// first sound (the ring held silence when the sound started). `meanwhile` runs once the
// device pulls. With `until`, the device goes on pulling, and every pull is judged, until it
// holds as well, for at most thirty seconds: what a test waits for may take a loaded
// machine's cores far longer than half a second of sound.
DevicePulls pullHalfASecond(VyxRenderWorker& worker, const std::function<bool()>& counted, bool fromFirstSound,
                            const std::function<void()>& meanwhile = {}, const std::function<bool()>& until = {}) {
    DevicePulls pulls;
    pulls.left.reserve(kHalfASecond);
    int starvedInARow = 0;
    VyxCriticalSection section;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    VyxScopeGuard driver([] { unsetenv("SDL_AUDIODRIVER"); });
    VyxAudioDeviceSdl device;
    if (!device.init(2, 48000, 512)) {
        ADD_FAILURE() << "SDL's dummy device did not open";
        return pulls;
    }
    device.start([&](int channels, float** data, int frames) {
        VyxAudioBuffer<float> out(data, channels, frames);
        worker.read(out);
        VyxScopedLock lock(section);
        if (!counted()) return;
        if (std::all_of(data[0], data[0] + frames, [](float v) { return std::fabs(v) < 0.01f; })) {
            if (fromFirstSound && pulls.left.empty()) return;
            ++pulls.starved;
            pulls.longestStarvation = std::max(pulls.longestStarvation, ++starvedInARow);
            return;
        }
        starvedInARow = 0;
        if (pulls.left.size() + static_cast<size_t>(frames) <= kHalfASecond) {
            pulls.left.insert(pulls.left.end(), data[0], data[0] + frames);
        }
    });
    if (meanwhile) meanwhile();
    const int limit = until ? 30000 : 3000;
    for (int i = 0; i < limit; ++i) {
        {
            VyxScopedLock lock(section);
            if (pulls.left.size() >= kHalfASecond && (!until || until())) break;
        }
        VyxThread::sleep(1);
    }
    device.stop();
    VyxScopedLock lock(section);
    return pulls;
}

}  // namespace

namespace {

// Silence until `on` is set, then a sine at the engine's positions, as a voice that
// starts after the engine has idled.
class SineAfterSilenceNode : public VyxRenderBase {
public:
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override {
        if (!on.load()) return;
        if (!started.load()) {
            firstSoundFrame.store(t);
            started.store(true);
        }
        for (int32_t i = 0; i < n; ++i) {
            const float value =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 375.0 * static_cast<double>(t + i) / 48000.0));
            for (int c = 0; c < buffer.getNumChannels(); ++c) buffer.getWritePointer(c)[i] = value;
        }
    }
    std::atomic<bool> on{false};
    std::atomic<bool> started{false};
    std::atomic<uint64_t> firstSoundFrame{0};
};

}  // namespace

// At rest the worker looks at the ring only once a block; the device must still get every
// block of a sound that starts then, without a gap, as it does from a worker that renders
// sound all along.
TEST(VyxRenderWorkerSlow, SoundStartingAfterSilenceReachesTheDeviceUnbroken) {
    SineAfterSilenceNode node;
    RealTimeOutput output(node);
    const DevicePulls pulls = pullHalfASecond(
        output.worker, [&] { return node.started.load(); }, true,
        [&] {
            VyxThread::sleep(300);  // a while of silence: the worker looks once a block
            node.on.store(true);
        });
    const std::vector<float>& left = pulls.left;
    ASSERT_EQ(left.size(), kHalfASecond);
    // A starved pull is a gap in the sound.
    EXPECT_LE(pulls.starved, 2);
    const double first = static_cast<double>(node.firstSoundFrame.load());
    float worst = 0.0f;
    for (size_t i = 0; i < left.size(); ++i) {
        const float expected =
            0.5f * static_cast<float>(std::sin(2.0 * M_PI * 375.0 * (first + static_cast<double>(i)) / 48000.0));
        worst = std::max(worst, std::fabs(left[i] - expected));
    }
    EXPECT_LT(worst, kDitherTolerance);
}

namespace {

// A sine whose block first runs its scripts' updates, as the render tree's nodes run theirs
// before they render.
class ScriptedSineNode : public SineNode {
public:
    ScriptedSineNode() : SineNode(375.0) {}
    void add(const std::string& name, const std::string& source) {
        scripts.emplace_back(source, name);
        scripts.back().context->init();
        scripts.back().context->prepare();
    }
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override {
        for (auto& script : scripts) script.context->update();
        SineNode::process(buffer, t, n);
    }
    std::vector<Vyx::Cre::testing::ProbedContext> scripts;
};

}  // namespace

// Each script call may run for a quarter of a second before it is failed, far longer than
// the worker renders ahead; inside a block, scripts that run away must leave the device its sound.
TEST(VyxRenderWorkerSlow, ScriptsThatRunAwayLeaveTheDeviceAnUnbrokenSound) {
    TraceCapture capture({VYX_LUAclient});
    ScriptedSineNode node;
    node.add("loop", "function update() while true do end end");
    node.add("compare",
             "local a, b = string.rep('a', 4e6), string.rep('a', 4e6)\n"
             "function update() while true do local _ = a == b end end");
    node.add("format",
             "local t = {} for i = 1, 20000 do t[i] = 'x' end\n"
             "local f = string.rep('%s', 20000)\n"
             "function update() while true do string.format(f, table.unpack(t)) end end");
    node.add("counter", "n = 0 function update() n = n + 1 setPluginParameterValue('probe', 0, n) end");
    RealTimeOutput output(node);
    const char* const runaways[] = {"loop", "compare", "format"};
    const auto failedMessage = [](const char* name) {
        return std::string("lua call update script '") + name + "' fails!";
    };
    // Each runaway takes its budget of its own thread's time, which a machine with fewer cores
    // than runaways gives it over a longer while.
    const auto allFailed = [&] {
        const auto messages = capture.messages();
        return std::all_of(std::begin(runaways), std::end(runaways), [&](const char* name) {
            return std::find(messages.begin(), messages.end(), failedMessage(name)) != messages.end();
        });
    };
    const DevicePulls pulls = pullHalfASecond(
        output.worker, [] { return true; }, false, {}, allFailed);
    output.worker.stop();
    ASSERT_EQ(pulls.left.size(), kHalfASecond);
    // A script holding one block for its call's whole time starves a run of a dozen pulls or
    // more; a busy machine may still starve a pull now and then.
    EXPECT_LE(pulls.longestStarvation, 1) << pulls.starved << " starved pulls";
    EXPECT_LE(pulls.starved, 2);

    const auto messages = capture.messages();
    for (const char* name : runaways) {
        SCOPED_TRACE(name);
        const auto failed = std::find(messages.begin(), messages.end(), failedMessage(name));
        ASSERT_NE(failed, messages.end());
        ASSERT_GE(std::distance(failed, messages.end()), 3);
        // Failed for what it did itself, on its own thread's clock or its instruction count.
        EXPECT_TRUE(Vyx::Cre::testing::isBudgetError(*(failed + 2))) << *(failed + 2);
    }
    EXPECT_FALSE(node.scripts[0].context->hasUpdate() || node.scripts[1].context->hasUpdate() ||
                 node.scripts[2].context->hasUpdate());
    // The ordinary script went on updating: at most the blocks in which the others were failed
    // left its update to the next block.
    const std::vector<float> counts = node.scripts[3].adapter->probes();
    ASSERT_FALSE(counts.empty());
    EXPECT_GE(static_cast<int>(counts.size()), node.blocks.load() - 3);
}

namespace {

// A standard output that blocks every write, as a pipe whose reader never reads does, for as
// long as it lives.
class BlockedStandardOutput {
public:
    BlockedStandardOutput() {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (m_saved < 0 || pipe(m_pipe) != 0) return;
        // Filled to the brim without blocking, then blocking again.
        const int flags = fcntl(m_pipe[1], F_GETFL);
        fcntl(m_pipe[1], F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (write(m_pipe[1], chunk.data(), chunk.size()) > 0) {
        }
        fcntl(m_pipe[1], F_SETFL, flags);
        dup2(m_pipe[1], STDOUT_FILENO);
    }
    ~BlockedStandardOutput() {
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        for (int end : m_pipe)
            if (end >= 0) close(end);
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

struct Runaway {
    const char* kind;
    const char* source;
    // Prepared again from a control thread through a render command, as a selection does.
    bool preparedByCommands = false;
    // The trace's output stalls on lines that start with this, as a pipe nobody reads does.
    const char* stalledLine = nullptr;
};

// Each of these spends its time inside one piece of the interpreter's own C code, where no
// instruction count or check before a call can stop it; each holds its call far longer than
// a block (a tenth of a second to seconds), in every update.
const Runaway kRunaways[] = {
    {"one long C call (gsub with a long replacement)",
     "local s, r = string.rep('a', 1000), string.rep('%0', 500000)\n"
     "function update() s:gsub('', r) end"},
    {"a collector pass over a chain of weak keys",
     "local chain, head\n"
     "function update()\n"
     "  if not chain then\n"
     "    chain = setmetatable({}, {__mode = 'k'})\n"
     // Linked against the order the tables were made in, so that each round of the collector
     // over the weak table marks only one more link, and kept alive from its head.
     "    local keys = {}\n"
     "    for i = 1, 20000 do keys[i] = {} end\n"
     "    head = keys[#keys]\n"
     "    for i = #keys, 2, -1 do chain[keys[i]] = keys[i - 1] end\n"
     "  end\n"
     "  collectgarbage()\n"
     "end"},
    {"a big parse",
     "local source = 'return a' .. string.rep(' and a', 30000)\n"
     "function update() load(source) end"},
    {"a print of a megabyte while the output nobody reads holds every write",
     "local s = string.rep('x', 1000000)\n"
     "function update() print(s) end",
     false, "xxxxxxxx"},
    {"a prepare that runs away, run by a render command",
     "local s, r = string.rep('a', 1000), string.rep('%0', 500000)\n"
     "function prepare() s:gsub('', r) end\n"
     "function update() end",
     true},
    {"a coroutine comparing long strings",
     // Built in long pieces, and small enough for both to fit the memory ceiling, so that the
     // chunk itself is not failed before the first update.
     "local zeros = string.rep('\\0', 1000)\n"
     "local a, b = zeros:rep(12000), zeros:rep(12000)\n"
     "local compare = coroutine.wrap(function() while true do local _ = a < b coroutine.yield() end end)\n"
     "function update() compare() end"},
};

// What a selection's render command does to a node of the tree: prepare it again.
class PrepareCommand : public VyxRenderProcessorCommand {
public:
    explicit PrepareCommand(VyxLuaContext& context) : m_context(context) {}
    void execute() override { m_context.prepare(); }

private:
    VyxLuaContext& m_context;
};

}  // namespace

// Scripts run beside the render worker: a block waits for them at most its share, so a call
// that the interpreter cannot interrupt holds its own thread and never the device's sound,
// and the ordinary script in the same block keeps its update.
TEST(VyxRenderWorkerSlow, ScriptsStuckInTheInterpretersOwnCodeLeaveTheDeviceItsSound) {
    // One kind at a time, each judged on its own: a kind that fails does not hide the others.
    const auto check = [](const Runaway& runaway) {
        SCOPED_TRACE(runaway.kind);
        TraceCapture capture({VYX_LUAclient});
        ScriptedSineNode node;
        node.add("runaway", runaway.source);
        node.add("counter", "n = 0 function update() n = n + 1 setPluginParameterValue('probe', 0, n) end");
        RealTimeOutput output(node);
        if (runaway.stalledLine != nullptr) capture.holdLinesStartingWith(runaway.stalledLine);
        DevicePulls pulls;
        {
            // Only while the device pulls: the test's own report of a failure must not block.
            BlockedStandardOutput blocked;
            pulls = pullHalfASecond(
                output.worker, [] { return true; }, true,
                [&] {
                    if (!runaway.preparedByCommands) return;
                    PrepareCommand command(*node.scripts[0].context);
                    for (int tap = 0; tap < 3; ++tap) {
                        output.top.getProcessorRoot()->execute(command);
                        VyxThread::sleep(50);
                    }
                });
            output.worker.stop();
        }
        // The runaway's last call is let finish (a stalled write goes on), so that it neither
        // outlives the capture nor holds a script thread into the next kind.
        capture.release();
        VyxLuaContext& runawayContext = *node.scripts[0].context;
        runawayContext.close();
        while (runawayContext.isCallPending()) VyxThread::sleep(1);
        ASSERT_EQ(pulls.left.size(), kHalfASecond);
        EXPECT_LE(pulls.longestStarvation, 1) << pulls.starved << " starved pulls";
        EXPECT_LE(pulls.starved, 2);
        // The ordinary script's update ran in every block; at most the block in which the
        // other was handed over left its effect to the next block.
        const std::vector<float> counts = node.scripts[1].adapter->probes();
        ASSERT_FALSE(counts.empty());
        EXPECT_GE(static_cast<int>(counts.size()), node.blocks.load() - 2);
        for (size_t i = 1; i < counts.size(); ++i) ASSERT_EQ(counts[i], counts[i - 1] + 1.0f);
    };
    for (const Runaway& runaway : kRunaways) check(runaway);
}
