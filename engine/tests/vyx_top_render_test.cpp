/*
 * Runs a top render block by block and checks the samples it returns and its clock, which counts
 * 48000 Hz samples whatever the device rate is. Applied nodes are summed and pass a master chain;
 * its dither is either switched off for exact comparisons or allowed for with a tolerance. Changes
 * from the control side go through the processor root as commands, which must land between blocks.
 * The last tests put a sequencer stack on such a render and read content positions straight from
 * the output.
 */
#include "render/vyx_top_render.h"

#include <gtest/gtest.h>

#include <thread>

#include "dsp/vyx_render_parameter_group.h"
#include "render/vyx_render_control_proxy.h"
#include "render/vyx_render_processor_root.h"
#include "render/vyx_render_sequence_patterns.h"
#include "render_test_nodes.h"
#include "render_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::LevelNode;
using Vyx::Cre::testing::OnesNode;
using Vyx::Cre::testing::SineNode;
using Vyx::Cre::testing::TraceCapture;

namespace {

// The master dither quantises to 16 bits with shaped noise of a few steps of 1/32768.
constexpr float kTopDitherTolerance = 6.0f / 32768.0f;

// Keeps the arguments of the latest update(), so a test can compare them with the block just
// rendered.
struct CountingTopProcessable : VyxRenderProcessorableI {
    int updates = 0;
    uint64_t lastTime = 0;
    int lastFrames = 0;
    void update(uint64_t sampleTime, int frames) override {
        ++updates;
        lastTime = sampleTime;
        lastFrames = frames;
    }
};

std::unique_ptr<VyxTopRender> preparedTopRender(int channels, int blockSize, double rate) {
    auto top = std::make_unique<VyxTopRender>(channels, VyxThread::Normal);
    top->init();
    top->prepareToPlay(blockSize, rate);
    return top;
}

}  // namespace

TEST(VyxTopRender, BlockSizeAndSampleTimeFollowTheDeviceRate) {
    const struct {
        const char* name;
        double rate;
        int block;
        int internalBlock;
        const char* resampleTrace;
    } cases[] = {
        {"48000 Hz: no resampling", 48000.0, 512, 512, "VyxTopRender resample active:0"},
        {"44100 Hz", 44100.0, 512, 558, "VyxTopRender resample active:1"},
        {"fractional rate uses 44100", 44100.5, 512, 558, "VyxTopRender resample active:1"},
    };
    for (const auto& c : cases) {
        // Has to exist before the top render is made, because the resample message is looked for
        // right after preparation, before the first read().
        TraceCapture capture({VYX_RENDERclient});
        auto top = preparedTopRender(2, c.block, c.rate);
        // 512 * 48000 / 44100 = 557.28, which is rounded up to 558 internal samples.
        EXPECT_EQ(top->getInternalBlockSize(), c.internalBlock) << c.name;
        const auto messages = capture.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.resampleTrace), messages.end()) << c.name;

        VyxAudioBuffer<float> out(2, c.block);
        EXPECT_EQ(top->read(out), c.block);
        top->read(out);
        // The clock advances by internal samples, not by those delivered: two reads of 512 at
        // 44100 Hz move it by 2 * 558 = 1116.
        EXPECT_EQ(top->getSampleTime(), static_cast<uint64_t>(2 * c.internalBlock)) << c.name;
        EXPECT_EQ(top->getProcessorRoot()->getNextSampleTime() - top->getProcessorRoot()->getSampleTime(),
                  static_cast<uint64_t>(top->getProcessorRoot()->getFrameSize()));
    }
}

TEST(VyxTopRender, SumsAppliedRendersOnce) {
    auto top = preparedTopRender(2, 64, 48000.0);
    OnesNode a, b;  // 1.0 each; the dither clips the sum at full scale
    top->apply(&a);
    top->apply(&a);  // listed once
    top->apply(&b);
    OnesNode unknown;
    top->unApply(&unknown);
    // a, b and one entry the top render has of its own. Neither the repeated apply() nor unApply()
    // of an unlisted node changes the count.
    EXPECT_EQ(top->countRenders(), 3);
    VyxAudioBuffer<float> out(2, 64);
    top->read(out);
    // With the dither on, the sum of 2.0 would be clipped, so the exact comparison needs it off.
    // It stays off for the read after unApply() too.
    top->getDither()->getRender()->getParameterLayout()->findById(0)->setNormalized(0.0f);  // dither off
    top->read(out);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.getReadPointer(1)[i], 2.0f);
    top->unApply(&a);
    top->read(out);
    EXPECT_EQ(out.getReadPointer(0)[10], 1.0f);
}

TEST(VyxTopRender, UnpreparedBlockIsSilentAndWarns) {
    TraceCapture capture({VYX_RENDERclient});
    auto top = preparedTopRender(2, 64, 48000.0);
    top->releaseResources();
    VyxAudioBuffer<float> out(2, 64);
    // Puts something into the buffer that must be overwritten, so the 0.0 below cannot be there by
    // chance.
    std::fill_n(out.getWritePointer(0), 64, 0.7f);
    top->read(out);
    EXPECT_EQ(out.getReadPointer(0)[0], 0.0f);
    // The ignored block does not move the clock.
    EXPECT_EQ(top->getSampleTime(), 0u);
    EXPECT_EQ(capture.messages().back(),
              "VyxTopRender buffer called before render was prepared. Call gets Ignored. Return silent!");
}

TEST(VyxTopRender, FirstBlockAlwaysReportsItsRenderTime) {
    TraceCapture capture({VYX_RENDERclient});
    auto top = preparedTopRender(2, 1024, 48000.0);
    VyxAudioBuffer<float> out(2, 1024);
    top->read(out);
    // Within its budget the block sets the first maximum; on a starved machine it is
    // reported as critical. Either way the line carries the same fields.
    const std::string last = capture.messages().back();
    // rfind() with position 0 tests for a prefix. The clock already stands at the end of the block
    // when the line is written, hence sample 1024.
    const bool newMaximum =
        last.rfind("New Render Maximum Current Sample:1024 Render Block Size:1024 Consumed Time:", 0) == 0;
    const bool critical =
        last.rfind("!Critical! Render Current Sample:1024 Render Block Size:1024 Consumed Time:", 0) == 0;
    EXPECT_TRUE(newMaximum || critical) << last;
    // 1024 samples at 48000 Hz last 21.3333 ms, the time allowed for rendering them. One render
    // object is reported although the test applied none.
    EXPECT_NE(last.find("[ms] Allowed Time:21.3333[ms] Render Objects:1"), std::string::npos) << last;
}

TEST(VyxTopRender, PauseRampsTheFirstTwoChannels) {
    const struct {
        const char* name;
        int ms;
        int rampSamples;  // gain reaches 0 at this sample index
        bool timeAdvancesAfter;
    } cases[] = {{"instant", 0, 0, false}, {"10 ms", 10, 480, true}};
    for (const auto& c : cases) {
        auto top = preparedTopRender(4, 1024, 48000.0);
        OnesNode ones;
        top->apply(&ones);
        top->pause(true, c.ms);
        EXPECT_TRUE(top->isPause());
        VyxAudioBuffer<float> out(4, 1024);
        top->read(out);
        for (int i = 0; i < 1024; ++i) {
            // For 10 ms the gain at sample 240 is (480 - 240) / 480 = 0.5. With rampSamples 0 the
            // division is never reached and the block is silent from its first sample.
            const float expected = i < c.rampSamples ? static_cast<float>(c.rampSamples - i) / c.rampSamples : 0.0f;
            ASSERT_NEAR(out.getReadPointer(0)[i], expected, kTopDitherTolerance) << c.name << " sample " << i;
            ASSERT_NEAR(out.getReadPointer(1)[i], expected, kTopDitherTolerance) << c.name << " sample " << i;
            // Channel 3 lies outside the fade and keeps its full level, even in the first block of
            // an instant pause.
            ASSERT_NEAR(out.getReadPointer(3)[i], 1.0f, kTopDitherTolerance) << c.name << " untouched channel";
        }
        const uint64_t afterFirst = top->getSampleTime();
        top->read(out);
        // After an instant pause the clock stands still in the second block. After the ramped one
        // that block still counts, although the gain reached 0 within the first.
        EXPECT_EQ(top->getSampleTime() > afterFirst, c.timeAdvancesAfter) << c.name;

        top->pause(false, 0);
        top->read(out);
        EXPECT_NEAR(out.getReadPointer(0)[0], 1.0f, kTopDitherTolerance) << c.name;
        top->unApply(&ones);
    }
}

TEST(VyxTopRender, LargerRequestGrowsTheInternalBuffers) {
    auto top = preparedTopRender(2, 256, 44100.0);
    SineNode sine(440.0);
    top->apply(&sine);
    VyxAudioBuffer<float> out(2, 1000);
    // A sample that read() left unwritten would keep 9.0 and break the limit of 0.6 below.
    std::fill_n(out.getWritePointer(0), 1000, 9.0f);
    top->read(out);
    // 1000 * 48000 / 44100 = 1088.44, rounded up to 1089 internal samples, although only 256
    // device samples were prepared.
    EXPECT_EQ(top->getSampleTime(), static_cast<uint64_t>(std::ceil(1000 * 48000.0 / 44100.0)));
    for (int i = 0; i < 1000; ++i) ASSERT_LT(std::fabs(out.getReadPointer(0)[i]), 0.6f) << i;
}

TEST(VyxRenderProcessorRoot, UpdatesEachProcessableOncePerBlock) {
    auto top = preparedTopRender(2, 128, 48000.0);
    CountingTopProcessable processable;
    VyxRenderProcessorRootV2* root = top->getProcessorRoot();
    root->apply(&processable);
    root->apply(&processable);
    VyxAudioBuffer<float> out(2, 128);
    top->read(out);
    top->read(out);
    EXPECT_EQ(processable.updates, 2);
    // update() is given the start of the block: the second block of 128 samples starts at 128.
    EXPECT_EQ(processable.lastTime, 128u);
    EXPECT_EQ(processable.lastFrames, 128);
    root->unapply(&processable);
    top->read(out);
    EXPECT_EQ(processable.updates, 2);
}

TEST(VyxRenderProcessorRoot, CommandsLandBetweenBlocks) {
    auto top = preparedTopRender(2, 256, 48000.0);
    top->getClipper();  // master chain: clipper off, limiter off, dither on
    LevelNode node;
    top->apply(&node);
    VyxRenderProcessorRootV2* root = top->getProcessorRoot();

    struct SetLevel : VyxRenderProcessorCommand {
        LevelNode* node;
        float value;
        void execute() override { node->level = value; }
    };
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 1; i <= 2000; ++i) {
            // The command lives for one pass of the loop, so execute() must be done with it when
            // it returns.
            SetLevel command;
            command.node = &node;
            // Cycles through 0.0 to 0.6. Successive commands differ by about 0.1 or more, far
            // above the dither tolerance, so a level that changed inside a block would show.
            command.value = static_cast<float>(i % 7) * 0.1f;
            root->execute(command);
        }
        done = true;
    });
    VyxAudioBuffer<float> out(2, 256);
    int blocks = 0;
    int torn = 0;
    // Keeps rendering while commands may still arrive, and for ten blocks at least.
    while (!done || blocks < 10) {
        top->read(out);
        ++blocks;
        const float first = out.getReadPointer(0)[0];
        for (int i = 1; i < 256; ++i)
            if (std::fabs(out.getReadPointer(0)[i] - first) > kTopDitherTolerance) {
                // Leaves the loop after the first deviating sample, so a block counts once however
                // many of its samples differ.
                ++torn;
                break;
            }
    }
    control.join();
    EXPECT_EQ(torn, 0) << "blocks that saw a command land in their middle, of " << blocks;
}

namespace {

using Vyx::Cre::testing::PatternSpec;
using Vyx::Cre::testing::RenderTree;

constexpr int kSequencingBlock = 480;

// A stack on a real top render whose blocks renderBuffer itself makes: the clips read
// the fake source, whose samples equal their content positions, and the master chain
// passes them unchanged (clipper, limiter and dither off). One page, one module.
class SequencedStack {
public:
    explicit SequencedStack(bool linked) : m_top(preparedTopRender(2, kSequencingBlock, 48000.0)) {
        // Content positions lie far above 1.0 and the dither would clip them at full scale.
        m_top->getDither()->getRender()->getParameterLayout()->findById(0)->setNormalized(0.0f);
        m_proxy = std::make_unique<VyxPlaybackRenderControlProxy>(nullptr, *m_top, linked);
        page = m_tree.page(nullptr, "page");
        module = m_tree.module(page, "module");
    }

    ~SequencedStack() {
        // Takes the page out while the top render and the tree still exist. The members are then
        // destroyed in reverse order, so m_proxy goes before the tree and the top render it works
        // with.
        if (m_installed) m_proxy->install(false, nullptr, page);
    }

    // A main pattern looping 192000 samples from `loopBegin`, entering there (no in-region).
    VyxPlaybackRenderPattern* pattern(const char* id, uint64_t loopBegin, std::vector<VyxRegion> out = {}) {
        PatternSpec spec;
        spec.id = id;
        // 192000 samples are 4 s at 48000 Hz, longer than the few blocks a test renders, so
        // playback does not reach the loop end.
        spec.loop = VyxLoop(true, loopBegin, loopBegin + 192000);
        spec.out = std::move(out);
        return m_tree.pattern(module, spec);
    }

    // Call this after the last pattern(): the tree is initialised as it then stands, before its
    // page is handed to the proxy.
    void install() {
        m_tree.init();
        m_proxy->install(true, nullptr, page);
        m_installed = true;
    }

    VyxPlaybackRenderControlProxy& proxy() { return *m_proxy; }
    uint64_t now() const { return m_top->getSampleTime(); }

    // Runs a change the way the control side does: as a command under the render lock.
    template <typename Change>
    void command(Change change) {
        struct Command : VyxRenderProcessorCommand {
            explicit Command(Change c) : run(std::move(c)) {}
            void execute() override { run(); }
            Change run;
        } command(std::move(change));
        // The command is a local object, so execute() must have run it before returning. A change
        // made between two render() calls is therefore in place for the next block.
        m_top->getProcessorRoot()->execute(command);
    }

    // Renders one block and returns its first channel.
    std::vector<float> render() {
        m_top->renderBuffer(m_out);
        // Returns a copy because m_out is written again by the next block.
        return std::vector<float>(m_out.getReadPointer(0), m_out.getReadPointer(0) + kSequencingBlock);
    }

    VyxPlaybackRenderElement* page = nullptr;
    VyxPlaybackRenderElement* module = nullptr;

private:
    std::unique_ptr<VyxTopRender> m_top;
    RenderTree m_tree;
    std::unique_ptr<VyxPlaybackRenderControlProxy> m_proxy;
    VyxAudioBuffer<float> m_out{2, kSequencingBlock};
    bool m_installed = false;
};

}  // namespace

TEST(VyxTopRenderSequencing, InstantSelectionWithoutFadeIsHeardInTheFirstBlockAfterTheCommand) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked stack" : "unlinked stack");
        SequencedStack stack(linked);
        stack.pattern("main", 1000);
        stack.install();
        for (int i = 0; i < 3; ++i)
            for (float sample : stack.render()) ASSERT_EQ(sample, 0.0f) << "nothing selected yet";

        stack.proxy().select(stack.page, true, VyxTransition::instant(0));
        const std::vector<float> first = stack.render();
        // Entered at its loop begin (content 1000) on the block's first sample, at full gain.
        for (int i = 0; i < kSequencingBlock; ++i) ASSERT_EQ(first[static_cast<size_t>(i)], 1000.0f + i) << i;
        // The first block ended with content 1479, so this one has to begin with 1480.
        EXPECT_EQ(stack.render()[0], 1000.0f + kSequencingBlock) << "and goes on without a gap";
    }
}

TEST(VyxTopRenderSequencing, PatternStartAtASyncPointInsideABlockStartsOnThatSample) {
    // A plays from content 0; B is selected adaptively between two blocks. A leaves at
    // its next out-region, an empty one at `cut`, so A is cut there without a fade and
    // B (no intro, no in-region) puts its sync-in point, its first sample, on it.
    const struct {
        const char* name;
        uint64_t cut;
    } cases[] = {
        {"on the block's first sample", 960},
        {"inside the block", 1200},
        {"on the block's last sample", 1439},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequencedStack stack(true);
        stack.pattern("a", 0, {Vyx::Cre::testing::region(c.cut, c.cut)});
        auto* b = stack.pattern("b", 100000);
        stack.install();
        stack.proxy().select(stack.page, true, VyxTransition::instant(0));
        stack.render();
        stack.render();
        // Two blocks of 480 are done. The next covers samples 960 to 1439, which makes the three
        // cuts its first, a middle and its last sample.
        ASSERT_EQ(stack.now(), 960u);

        auto* patterns = static_cast<VyxRenderSequencePatterns*>(stack.module->getSequencer());
        stack.command([&] { patterns->select(true, b, VyxTransition::adaptive(false)); });
        const std::vector<float> block = stack.render();
        EXPECT_EQ(b->getStartAbs(), c.cut);
        for (uint64_t t = 960; t < 960 + kSequencingBlock; ++t) {
            // A entered content 0 at sample 0, so its content equals the clock. With a cut at
            // 1200, sample 1199 reads 1199, sample 1200 reads 100000 and sample 1439 reads 100239.
            // A float holds whole numbers of this size exactly, so plain equality works.
            const float expected = t < c.cut ? static_cast<float>(t) : 100000.0f + static_cast<float>(t - c.cut);
            ASSERT_EQ(block[static_cast<size_t>(t - 960)], expected) << "sample " << t;
        }
    }
}
