/*
 * Exercises a loop that plays a clip from a chosen offset, wraps from its loop end to its loop
 * begin and mixes the content behind the end, the tail, into the start of the next pass. The clips
 * come from fakeClip, whose samples equal their content position, so a rendered value names the
 * frame it was read from. The tests that render set the absolute start and the content offset
 * first, then call process with absolute times. Expected fades come from a formula kept here, and
 * one helper recovers the gains from rendered audio alone.
 */
#include "render/vyx_render_loop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::fakeClip;
using testing::TraceCapture;

// Renders [from, from + frames) in blocks of `block` and returns channel 0.
std::vector<float> render(VyxRenderLoopV2& loop, uint64_t from, uint64_t frames, int block = 512) {
    // Whole blocks are rendered, so the result can be longer than asked for: 150000 frames in
    // blocks of 512 take 293 blocks and give 150016 samples. With from at 0, out[t] is absolute
    // sample t.
    std::vector<float> out;
    VyxAudioBuffer<float> buffer(2, block);
    for (uint64_t t = from; t < from + frames; t += static_cast<uint64_t>(block)) {
        // A loop leaves frames it does not play as they were, so without the clear the previous
        // block would show through.
        buffer.clear();
        loop.process(buffer, t, block);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    return out;
}

// Expected sample at step t of a fade of xfade steps. At t = 0 the loop gain is 0 and the tail
// gain 1. In the middle v = 0.5, w = 0.25 and c is about 0.3387, so both gains are 0.8387 squared,
// about 0.703. The tail gain is the loop gain with v and 1 - v exchanged. A zero xfade would
// divide by zero.
float crossFaded(float loopContent, float tailContent, int t, int xfade) {
    const float v = static_cast<float>(t) / static_cast<float>(xfade);
    const float w = v * (1.0f - v);
    const float c = (1.4186f * w + 1.0f) * w;
    return (v + c) * (v + c) * loopContent + (1.0f - v + c) * (1.0f - v + c) * tailContent;
}

TEST(VyxRenderLoopTest, CorrectsOutOfRangeValuesWithWarnings) {
    // Has to exist before the loops are built: nothing but the constructor and getLoop runs on
    // them, so the corrections and their messages come from construction.
    TraceCapture capture({VYX_RENDERclient});
    struct Case {
        const char* name;
        VyxLoop loop;
        int32_t xfade;
        int32_t xoffset;
    };
    // The loop is begin, end, xfade, xoffset. An xfade of 300000 is cut to 240000 and one of -5
    // raised to 0. An xoffset may not reach back further than xfade, so -5000 becomes -1000, nor
    // before content 0, so with begin 200 the value -500 becomes -200.
    const Case cases[] = {
        {"xfade above five seconds", VyxLoop(true, 48000, 96000, 300000, 0), 240000, 0},
        {"xoffset below -xfade", VyxLoop(true, 48000, 96000, 1000, -5000), 1000, -1000},
        {"xoffset before content", VyxLoop(true, 200, 96000, 1000, -500), 1000, -200},
        {"negative xfade", VyxLoop(true, 48000, 96000, -5, 0), 0, 0},
    };
    for (const auto& c : cases) {
        VyxRenderLoopV2 loop(c.loop, fakeClip(400000));
        EXPECT_EQ(loop.getLoop().xfade, c.xfade) << c.name;
        EXPECT_EQ(loop.getLoop().xoffset, c.xoffset) << c.name;
    }
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "prepareToPlay out of range! xfade corrected to:240000 id:"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "prepareToPlay out of range! xoffset corrected to:-1000 id:"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "prepareToPlay out of range! xoffset corrected to:-200 id:"),
              messages.end());
}

TEST(VyxRenderLoopTest, WrapsAndCrossFadesTheTailIntoTheLoopBegin) {
    VyxRenderLoopV2 loop(VyxLoop(true, 48000, 96000, 4800, 0), fakeClip(200000));
    loop.setStart(0);
    loop.setLoopStartRel(0);
    // The wraps fall at 96000 and, one loop length of 48000 later, at 144000; the 6000 extra
    // frames reach past the second fade.
    const auto out = render(loop, 0, 96000 + 48000 + 6000);

    // First pass: plain content up to the loop end, never cross-faded.
    for (uint64_t t : {0ull, 1000ull, 48000ull, 50000ull, 95999ull}) EXPECT_EQ(out[t], static_cast<float>(t)) << t;
    // After the wrap the loop-begin content is mixed with the tail (content 96000...).
    for (int k : {0, 1, 2400, 4799}) {
        const float expected = crossFaded(48000.0f + k, 96000.0f + k, k, 4800);
        EXPECT_NEAR(out[96000 + k], expected, std::fabs(expected) * 1e-5f) << k;
    }
    // The fade is over after 4800 steps, so the content 48000 + 4800 stands alone again. Floats
    // hold these integers exactly, which is why an exact comparison works.
    EXPECT_EQ(out[96000 + 4800], 52800.0f);
    // Second wrap cross-fades again.
    EXPECT_NEAR(out[144000 + 10], crossFaded(48010.0f, 96010.0f, 10, 4800), 1.0f);
    EXPECT_TRUE(loop.hasWrapped());
}

// The gains the loop gives the loop-begin content and the tail at step k of its cross-fade,
// read from what it renders: every sample is its content position, so two loops that differ
// only in where they begin tell the two gains apart.
std::pair<double, double> crossFadeGainsAt(int k) {
    // Both loops share this end and thus the same tail, which then cancels when their outputs are
    // subtracted.
    constexpr uint64_t end = 96000;
    const auto renderedAt = [k](int32_t begin) {
        VyxRenderLoopV2 loop(VyxLoop(true, begin, end, 4800, 0), fakeClip(200000));
        loop.setStart(0);
        loop.setLoopStartRel(0);
        return static_cast<double>(render(loop, 0, end + 4800 + 512)[end + static_cast<uint64_t>(k)]);
    };
    const double near = renderedAt(48000);
    const double far = renderedAt(10000);
    // A sample is loopGain * (begin + k) + tailGain * (end + k). Subtracting the two renderings
    // leaves loopGain * 38000, and putting that gain back into the first one gives the tail gain.
    const double loopGain = (near - far) / (48000.0 - 10000.0);
    const double tailGain = (near - loopGain * (48000.0 + k)) / (static_cast<double>(end) + k);
    return {loopGain, tailGain};
}

TEST(VyxRenderLoopTest, CrossFadeGainsMeetNearPointSevenAtTheMiddle) {
    const auto [loopMiddle, tailMiddle] = crossFadeGainsAt(2400);
    EXPECT_NEAR(loopMiddle, 0.703, 0.001);
    EXPECT_NEAR(tailMiddle, loopMiddle, 1e-4) << "equal at the middle";
    // From the tail alone to the loop alone.
    const auto [loopStart, tailStart] = crossFadeGainsAt(0);
    EXPECT_NEAR(loopStart, 0.0, 1e-4);
    EXPECT_NEAR(tailStart, 1.0, 1e-4);
    const auto [loopLate, tailLate] = crossFadeGainsAt(4700);
    EXPECT_GT(loopLate, 0.99);
    EXPECT_LT(tailLate, 0.05);
}

TEST(VyxRenderLoopTest, DisabledLoopPlaysOnceThenWritesNothing) {
    // A loop that is switched off and one whose begin equals its end must behave alike: play up to
    // content 5000, then stop.
    for (VyxLoop loopModel : {VyxLoop(false, 1000, 5000, 100, 0), VyxLoop(true, 5000, 5000, 100, 0)}) {
        VyxRenderLoopV2 loop(loopModel, fakeClip(20000));
        loop.setStart(0);
        loop.setLoopStartRel(4000);
        VyxAudioBuffer<float> buffer(2, 2048);
        // Content positions are never negative, so -1 marks frames that were not written.
        for (int i = 0; i < 2048; ++i) buffer.getWritePointer(0)[i] = -1.0f;
        loop.process(buffer, 0, 2048);
        EXPECT_EQ(buffer.getReadPointer(0)[0], 4000.0f);
        // Entering at content 4000 leaves 1000 frames before the loop end, although the clip goes
        // on to 20000.
        EXPECT_EQ(buffer.getReadPointer(0)[999], 4999.0f);
        EXPECT_EQ(buffer.getReadPointer(0)[1000], -1.0f) << "the rest of the block is left as it was";
        for (int i = 0; i < 2048; ++i) buffer.getWritePointer(0)[i] = -1.0f;
        loop.process(buffer, 2048, 2048);
        EXPECT_EQ(buffer.getReadPointer(0)[0], -1.0f);
    }
}

TEST(VyxRenderLoopTest, TailBeyondTheContentIsPaddedWithSilence) {
    TraceCapture capture({VYX_RENDERclient});
    VyxRenderLoopV2 loop(VyxLoop(true, 48000, 96000, 4800, 0), fakeClip(98000));
    // The tail covers content 96000 to 100800, but the clip ends at 98000: 2000 frames are real
    // and the other 2800 are zeros, the number given in the trace.
    const auto* tail = loop.getTail();
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->getNumFrames(), 4800);
    EXPECT_EQ(tail->getReadPointer(0)[0], 96000.0f);
    EXPECT_EQ(tail->getReadPointer(0)[1999], 97999.0f);
    EXPECT_EQ(tail->getReadPointer(0)[2000], 0.0f);
    EXPECT_EQ(tail->getReadPointer(1)[4799], 0.0f);
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "xfade reads silent after content end!2800 id:"),
              messages.end());
}

TEST(VyxRenderLoopTest, LeavesFramesBeforeTheStartUntouched) {
    VyxRenderLoopV2 loop(VyxLoop(true, 0, 96000, 0, 0), fakeClip(100000));
    // The start lies 100 frames into the block at 10000. Frame 100 therefore plays content 500 and
    // frame 511 plays 500 + 411 = 911.
    loop.setStart(10100);
    loop.setLoopStartRel(500);
    VyxAudioBuffer<float> buffer(2, 512);
    for (int i = 0; i < 512; ++i) buffer.getWritePointer(0)[i] = -1.0f;
    loop.process(buffer, 10000, 512);
    EXPECT_EQ(buffer.getReadPointer(0)[99], -1.0f);
    EXPECT_EQ(buffer.getReadPointer(0)[100], 500.0f);
    EXPECT_EQ(buffer.getReadPointer(0)[511], 911.0f);
}

TEST(VyxRenderLoopTest, ShiftedLoopPointsMoveTheSeam) {
    // An xoffset of 50 moves both ends, so the loop runs from 1050 to 3050 and keeps its length of
    // 2000.
    VyxRenderLoopV2 loop(VyxLoop(true, 1000, 3000, 100, 50), fakeClip(10000));
    loop.setStart(0);
    loop.setLoopStartRel(0);
    const auto out = render(loop, 0, 4096);
    EXPECT_EQ(out[3049], 3049.0f);  // plays to end + xoffset
    EXPECT_NEAR(out[3050], crossFaded(1050.0f, 3050.0f, 0, 100), 1e-2f);
}

TEST(VyxRenderLoopTest, WideClipFillsOnlyTheBufferChannels) {
    // The clip is wider than the two-channel buffer, and 3000 frames stay short of the loop end,
    // so no wrap is involved.
    VyxRenderLoopV2 loop(VyxLoop(true, 0, 5000, 0, 0), fakeClip(10000, 6));
    loop.setStart(0);
    loop.setLoopStartRel(0);
    VyxAudioBuffer<float> buffer(2, 3000);
    buffer.clear();
    loop.process(buffer, 0, 3000);
    EXPECT_EQ(buffer.getReadPointer(1)[2999], 2999.0f);
}

}  // namespace
}  // namespace Vyx::Cre
