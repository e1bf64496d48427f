/*
 * Tests an envelope made of a start fade and a stop fade, each placed by absolute sample position
 * and applied in place to the first two channels. Blocks that lie wholly before the start fade, or
 * after a stop fade that has ended on 0, are left as they are, so the envelope does not silence
 * them.
 */
#include "dsp/vyx_render_env.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Delta has to be kept in step with the two gains by hand; shape 0.5 puts the middle gain at the
// halfway point, on which the midpoint checks rely.
void configure(VyxFaderStd& fader, float from, float to, uint64_t start, uint64_t length) {
    fader.startGain = from;
    fader.endGain = to;
    fader.delta = to - from;
    fader.start = start;
    fader.length = length;
    fader.setShape(0.5f);
}

}  // namespace

TEST(VyxRenderEnv, Identity) {
    VyxRenderEnv env;
    EXPECT_EQ(env.getId(), "VyxShapeEnv");
    EXPECT_EQ(env.count(), 1);
}

TEST(VyxRenderEnv, StartFadeAfterTheBlockLeavesItUntouched) {
    VyxRenderEnv env;
    configure(env.startFade, 0.0f, 1.0f, 10000, 100);
    VyxAudioBuffer<float> buffer(2, 256);
    fillConstant(buffer, 0.5f);
    env.process(buffer, 0, 256);
    EXPECT_EQ(peak(buffer, 0, 0, 256), 0.5f);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.5f);
}

TEST(VyxRenderEnv, FreshEnvelopeLeavesAudioUntouched) {
    VyxRenderEnv env;
    VyxAudioBuffer<float> buffer(2, 64);
    fillConstant(buffer, 0.5f);
    env.process(buffer, 1000, 64);
    EXPECT_EQ(buffer.getReadPointer(1)[63], 0.5f);
}

TEST(VyxRenderEnv, StartFadeRampsChannelsZeroAndOne) {
    VyxRenderEnv env;
    // The fade begins inside the block, so frame 50 before it already gets the start gain 0,
    // unlike a block that ends before the fade. Frame 150 is halfway, and 220 is past the end at
    // 200 and holds gain 1.
    configure(env.startFade, 0.0f, 1.0f, 100, 100);
    VyxAudioBuffer<float> buffer(3, 256);
    fillConstant(buffer, 1.0f);
    env.process(buffer, 0, 256);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(buffer.getReadPointer(c)[50], 0.0f);
        EXPECT_NEAR(buffer.getReadPointer(c)[150], 0.5f, 1e-6f);
        EXPECT_EQ(buffer.getReadPointer(c)[220], 1.0f);
    }
    EXPECT_EQ(buffer.getReadPointer(2)[50], 1.0f);  // only channels 0 and 1
}

TEST(VyxRenderEnv, StopFadeRampsDownAndFinishedStopSkipsTheBlock) {
    VyxRenderEnv env;
    // A start fade of length 0 counts as finished, leaving gain 1 for the stop fade to act on
    // alone.
    configure(env.startFade, 0.0f, 1.0f, 0, 0);
    configure(env.stopFade, 1.0f, 0.0f, 100, 100);
    VyxAudioBuffer<float> buffer(2, 256);
    fillConstant(buffer, 1.0f);
    env.process(buffer, 0, 256);
    EXPECT_EQ(buffer.getReadPointer(0)[50], 1.0f);
    EXPECT_NEAR(buffer.getReadPointer(0)[150], 0.5f, 1e-6f);
    EXPECT_EQ(buffer.getReadPointer(1)[220], 0.0f);

    // After the stop fade has ended on gain 0 the envelope returns at once; the
    // owner no longer renders the pattern.
    fillConstant(buffer, 1.0f);
    env.process(buffer, 1000, 256);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);
}

TEST(VyxRenderEnv, MonoAndEmptyBuffers) {
    VyxRenderEnv env;
    configure(env.startFade, 0.0f, 1.0f, 0, 100);
    VyxAudioBuffer<float> mono(1, 100);
    fillConstant(mono, 1.0f);
    // With one channel, the second must not be asked for.
    env.process(mono, 0, 100);
    EXPECT_NEAR(mono.getReadPointer(0)[50], 0.5f, 1e-6f);
    VyxAudioBuffer<float> none(0, 100);
    env.process(none, 0, 100);  // must not touch anything
}
