/*
 * Covers a mix that lets several inputs render and sums them into one output buffer. Constant or
 * ramp sources stand in for real inputs, so a sample shows which inputs reached it and a call
 * counter shows how a block was divided. With two or more inputs the sum goes through a scratch
 * buffer that limits the piece length and the channels, while one input writes into the output
 * directly and none leaves it alone.
 */
#include "dsp/vyx_render_mix.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Writes a constant into every frame of every channel it is given, plus the
// position of the frame times `slope`, and counts its calls.
class Source : public VyxRenderBase {
public:
    // With the default slope of 0 the output is constant; a slope of 1 makes a sample value + t +
    // i, which reveals the position the source was given.
    explicit Source(float value, float slope = 0.0f) : m_value(value), m_slope(slope) {}
    void prepareToPlay(double, int32_t blockSize) override { preparedBlock = blockSize; }
    // Overwrites the buffer rather than adding to it, so summing is left entirely to the mix.
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override {
        ++calls;
        for (int32_t c = 0; c < buffer.getNumChannels(); ++c)
            for (int32_t i = 0; i < n; ++i)
                buffer.getWritePointer(c)[i] = m_value + m_slope * static_cast<float>(t + static_cast<uint64_t>(i));
    }
    // Any number above 1 would do: two sources giving 6 show that the mix adds up its inputs'
    // counts and does not count itself.
    int32_t count() const override { return 3; }
    int calls = 0;
    int32_t preparedBlock = 0;

private:
    float m_value;
    float m_slope;
};

}  // namespace

TEST(VyxRenderMix, SumsItsInputs) {
    Source a(0.25f), b(0.5f);
    VyxRenderMix mix;
    EXPECT_EQ(mix.getId(), "VyxRenderMix");
    mix.add(&a);
    mix.add(&b);
    EXPECT_EQ(mix.count(), 6);
    VyxAudioBuffer<float> buffer(2, 256);
    fillConstant(buffer, 9.0f);  // overwritten, not added to
    mix.process(buffer, 0, 256);
    // 0.25, 0.5 and their sum are exact in binary, so equality can be tested without a tolerance.
    for (int c = 0; c < 2; ++c) EXPECT_EQ(buffer.getReadPointer(c)[100], 0.75f);

    mix.remove(&a);
    mix.remove(&a);  // absent: silent
    fillConstant(buffer, 9.0f);
    mix.process(buffer, 0, 256);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.5f);
}

TEST(VyxRenderMix, EmptyMixLeavesTheBuffer) {
    VyxRenderMix mix;
    EXPECT_TRUE(mix.empty());
    VyxAudioBuffer<float> buffer(2, 8);
    fillConstant(buffer, 0.3f);
    mix.process(buffer, 0, 8);
    EXPECT_EQ(buffer.getReadPointer(1)[7], 0.3f);
}

TEST(VyxRenderMix, AddingTwiceKeepsOneEntryAndTraces) {
    TraceCapture capture({VYX_RENDERclient});
    Source a(0.25f);
    VyxRenderMix mix;
    mix.add(&a);
    mix.add(&a);
    // The second add changes nothing but the trace: the count stays at the 3 of one source.
    EXPECT_EQ(mix.count(), 3);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Child render add twice to mix render !!!");
    EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
    mix.clear();
    EXPECT_TRUE(mix.empty());
}

TEST(VyxRenderMix, PreparationGrowsTheScratchBufferAndForwards) {
    Source a(0.25f), b(0.5f);
    VyxRenderMix mix;
    mix.add(&a);
    mix.add(&b);
    // The scratch buffer has 1024 frames before any preparation.
    EXPECT_EQ(mix.getScratchFrames(), 1024);
    mix.prepareToPlay(48000.0, 2048);
    EXPECT_EQ(mix.getScratchFrames(), 2048);
    EXPECT_EQ(a.preparedBlock, 2048);
    mix.prepareToPlay(48000.0, 512);
    EXPECT_EQ(mix.getScratchFrames(), 2048);  // only grows

    VyxAudioBuffer<float> buffer(2, 2048);
    mix.process(buffer, 0, 2048);
    // A block of 2048 now fits the scratch buffer, so it is rendered in one call instead of two.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(buffer.getReadPointer(1)[2047], 0.75f);
}

TEST(VyxRenderMix, LongerBlockThanPreparedIsMixedInPieces) {
    // Positions continue across the pieces, so every frame sees its own position.
    Source a(0.0f, 1.0f), b(0.5f);
    VyxRenderMix mix;
    mix.add(&a);
    mix.add(&b);
    VyxAudioBuffer<float> buffer(2, 2500);
    mix.process(buffer, 1000, 2500);
    // The mix was never prepared, so 2500 frames are split into 1024, 1024 and 452. The indices
    // checked below sit on both sides of the two joins; frame 1024 must read 1000 + 1024 + 0.5,
    // which fails if a piece restarts at the block's time.
    EXPECT_EQ(a.calls, 3);
    EXPECT_EQ(mix.getScratchFrames(), 1024);
    for (int i : {0, 1023, 1024, 2047, 2048, 2499}) EXPECT_EQ(buffer.getReadPointer(0)[i], 1000.5f + i) << i;
}

TEST(VyxRenderMix, SingleInputRendersStraightIntoTheOutput) {
    Source a(0.25f);
    VyxRenderMix mix;
    mix.add(&a);
    VyxAudioBuffer<float> buffer(6, 4096);  // wider and longer than the scratch buffer
    mix.process(buffer, 0, 4096);
    EXPECT_EQ(buffer.getReadPointer(5)[4095], 0.25f);
}

TEST(VyxRenderMix, WideOutputGetsOnlyTheScratchChannels) {
    Source a(0.25f), b(0.5f);
    VyxRenderMix mix;
    mix.add(&a);
    mix.add(&b);
    VyxAudioBuffer<float> buffer(3, 16);
    fillConstant(buffer, 0.0f);
    mix.process(buffer, 0, 16);
    EXPECT_EQ(buffer.getReadPointer(1)[0], 0.75f);
    // Source fills the channels it is given, so rendering straight into the output would leave
    // 0.25 or more here. The 0 shows that both inputs went through the two-channel scratch buffer.
    EXPECT_EQ(buffer.getReadPointer(2)[0], 0.0f);
}
