/*
 * Checks a linear ramp that moves a value to its target in a fixed number of steps, and the
 * function that applies such a ramp to audio as a gain. A test sets the start value and length
 * with reset, then the target, which fixes the step, and then advances once per sample.
 */
#include "dsp/vyx_glide.h"

#include <gtest/gtest.h>

using namespace Vyx::Cre;

TEST(VyxGlide, RampsLinearlyToTheTargetAndStops) {
    VyxGlide glide;
    glide.reset(1.0f, 4);
    glide.setTarget(0.0f);
    EXPECT_FLOAT_EQ(glide.step, -0.25f);
    // The step is (0 - 1) / 4 = -0.25. The two extra zeros show that the value doesn't run past
    // the target.
    const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f};
    for (float value : expected) {
        glide.advance();
        EXPECT_FLOAT_EQ(glide.current, value);
    }
}

TEST(VyxGlide, SameTargetKeepsTheRampGoing) {
    VyxGlide glide;
    glide.reset(0.0f, 4);
    glide.setTarget(1.0f);
    glide.advance();
    glide.setTarget(1.0f);  // unchanged: the step stays 0.25
    // A restarted ramp would have a step of 0.75 / 4 and reach only 0.4375 here.
    glide.advance();
    EXPECT_FLOAT_EQ(glide.current, 0.5f);
}

TEST(VyxGlide, NewTargetMidRampStartsFromWhereTheValueStands) {
    VyxGlide glide;
    glide.reset(0.0f, 4);
    glide.setTarget(1.0f);
    glide.advance();
    glide.advance();
    // The value stands at 0.5, and the new ramp takes the full four steps again: (0 - 0.5) / 4 =
    // -0.125.
    glide.setTarget(0.0f);
    EXPECT_FLOAT_EQ(glide.step, -0.125f);
}

TEST(VyxGlide, WithoutRampLengthTheValueJumps) {
    VyxGlide glide;
    // No reset came before, so there is no length to spread the change over.
    glide.setTarget(0.7f);
    EXPECT_FLOAT_EQ(glide.current, 0.7f);
    EXPECT_EQ(glide.step, 0.0f);
}

TEST(VyxGlide, GlidingGainUsesThenAdvancesAndAdvancesWithoutChannels) {
    VyxGlide glide;
    glide.reset(1.0f, 2);
    glide.setTarget(0.0f);
    VyxAudioBuffer<float> buffer(1, 3);
    for (int i = 0; i < 3; ++i) buffer.getWritePointer(0)[i] = 1.0f;
    applyGlidingGain(glide, buffer, 3);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[0], 1.0f);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[1], 0.5f);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[2], 0.0f);

    VyxGlide other;
    other.reset(1.0f, 4);
    other.setTarget(0.0f);
    VyxAudioBuffer<float> empty(0, 8);
    // With no channels to scale, the ramp still moves two steps of -0.25, which keeps it in time
    // with the audio.
    applyGlidingGain(other, empty, 2);
    EXPECT_FLOAT_EQ(other.current, 0.5f);
}
