/*
 * Checks a fader that turns an absolute sample position into a gain, from its start, length, two
 * end gains and shape. The helpers fill the public fields directly and call setShape, which
 * derives the curve constants that getGain works with. The tests go from defaults and straight
 * fades to edge cases and curved shapes, and end with process, which multiplies a buffer by the
 * same gains sample by sample.
 */
#include "dsp/vyx_fader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vyx::Cre;

namespace {

constexpr float kTolerance = 1e-6f;

// The fields are set by hand, so delta has to be kept equal to endGain minus startGain here.
// setShape must be called instead of writing shape, since it also updates curvature, k1 and k2.
VyxFaderStd fadeIn(uint64_t start, uint64_t length, float shape) {
    VyxFaderStd fader;
    fader.startGain = 0.0f;
    fader.endGain = 1.0f;
    fader.delta = 1.0f;
    fader.length = length;
    fader.start = start;
    fader.setShape(shape);
    return fader;
}

// Reuses the curve constants computed for the fade-in and turns only the gains and the sign of
// delta, so it relies on setShape not depending on the direction.
VyxFaderStd fadeOut(uint64_t start, uint64_t length, float shape) {
    VyxFaderStd fader = fadeIn(start, length, shape);
    fader.startGain = 1.0f;
    fader.endGain = 0.0f;
    fader.delta = -1.0f;
    return fader;
}

}  // namespace

// A fader that was never set up has length 0 and an undefined start position. The constants are
// compared exactly because they are plain initial values, not results of setShape.
TEST(VyxFaderStd, DefaultsAreTheOwnersConstructionValues) {
    VyxFaderStd fader;
    EXPECT_EQ(fader.getStartGain(), 0.0f);
    EXPECT_EQ(fader.getEndGain(), 1.0f);
    EXPECT_EQ(fader.delta, 1.0f);
    EXPECT_EQ(fader.length, 0u);
    EXPECT_EQ(fader.shape, 0.5f);
    EXPECT_EQ(fader.k1, 4.0f);
    EXPECT_EQ(fader.k2, 4.0f);
    EXPECT_EQ(fader.getStart(), VyxRenderPositions::kVyxUndefinedPosition);
}

TEST(VyxFaderStd, LinearFadeInOverOneSecond) {
    const VyxFaderStd fader = fadeIn(1000, 48000, 0.5f);
    struct Case {
        uint64_t t;
        float gain;
    };
    // Position 25000 is (25000 - 1000) / 48000 = 0.5 of the way. Before the start the start gain
    // holds, and from the end at 1000 + 48000 = 49000 on the end gain holds.
    const Case cases[] = {{0, 0.0f}, {999, 0.0f}, {1000, 0.0f}, {25000, 0.5f}, {49000, 1.0f}, {100000, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(fader.getGain(c.t), c.gain, kTolerance) << "t=" << c.t;
    EXPECT_EQ(fader.getEnd(), 49000u);
}

TEST(VyxFaderStd, EqualGainsGiveThatGainEverywhere) {
    // delta keeps the 1.0 from the helper although both gains are 0.3. The exact comparison
    // therefore requires that equal gains are returned as they are, without passing through delta
    // or the curve.
    VyxFaderStd fader = fadeIn(1000, 48000, 0.25f);
    fader.startGain = 0.3f;
    fader.endGain = 0.3f;
    for (uint64_t t : {0ull, 1000ull, 20000ull, 49000ull, 90000ull}) EXPECT_EQ(fader.getGain(t), 0.3f);
}

// With length 0 there is no fraction to compute: the gain jumps to its end value at the start
// position itself, with no sample in between.
TEST(VyxFaderStd, ZeroLengthSwitchesAtStart) {
    const VyxFaderStd fader = fadeIn(500, 0, 0.5f);
    EXPECT_EQ(fader.getGain(499), 0.0f);
    EXPECT_EQ(fader.getGain(500), 1.0f);
}

// Shapes 0.25 and 0.75 lie equally far from the straight 0.5 and share the curvature 0.5; the
// lower one is checked through k1, the upper one through k2. A shape above 1 is stored as 1.
TEST(VyxFaderStd, ShapeSetsTheCurveConstants) {
    VyxFaderStd fader;
    fader.setShape(0.25f);
    EXPECT_FLOAT_EQ(fader.curvature, 0.5f);
    EXPECT_FLOAT_EQ(fader.k1, 4.0f);
    fader.setShape(0.75f);
    EXPECT_FLOAT_EQ(fader.curvature, 0.5f);
    EXPECT_FLOAT_EQ(fader.k2, 4.0f);
    fader.setShape(0.0f);  // g clamps to 0.0001 instead of dividing by zero
    EXPECT_FLOAT_EQ(fader.curvature, 0.0001f);
    EXPECT_TRUE(std::isfinite(fader.k2));
    fader.setShape(3.0f);
    EXPECT_EQ(fader.shape, 1.0f);
}

TEST(VyxFaderStd, CurvedFadesAtHalfway) {
    // p = 0.5 of a 1000-sample fade.
    struct Case {
        const char* name;
        float shape;
        bool in;
        float gain;
    };
    // The shape fixes the halfway gain regardless of direction: 0.25 gives 0.25 and 0.75 gives
    // 0.75 for fade-in and fade-out alike. What is late for one direction is therefore early for
    // the other.
    const Case cases[] = {
        {"late fade-in", 0.25f, true, 0.25f},   // 0.5 * 2^-1
        {"early fade-in", 0.75f, true, 0.75f},  // 1 - 0.5 * 2^-1
        {"early fade-out", 0.25f, false, 0.25f},
        {"late fade-out", 0.75f, false, 0.75f},
    };
    for (const Case& c : cases) {
        const VyxFaderStd fader = c.in ? fadeIn(0, 1000, c.shape) : fadeOut(0, 1000, c.shape);
        EXPECT_NEAR(fader.getGain(500), c.gain, kTolerance) << c.name;
    }
}

TEST(VyxFaderStd, EveryCurveMeetsBothGains) {
    for (float shape : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        for (bool in : {true, false}) {
            const VyxFaderStd fader = in ? fadeIn(100, 48000, shape) : fadeOut(100, 48000, shape);
            EXPECT_NEAR(fader.getGain(100), fader.startGain, kTolerance) << shape << " " << in;
            // Position 47999 of 48000 is the last one inside the fade, one step short of the end
            // gain, hence the wider tolerance.
            EXPECT_NEAR(fader.getGain(100 + 47999), fader.endGain, 1e-3f) << shape << " " << in;
            // Monotonic between the two.
            float previous = fader.getGain(100);
            // Steps of 97 samples give 495 points over the fade, enough to catch a jump where a
            // curve might change its formula. The tolerance in the comparisons lets rounding pass.
            for (uint64_t t = 100; t < 48100; t += 97) {
                const float g = fader.getGain(t);
                if (in)
                    EXPECT_GE(g, previous - kTolerance);
                else
                    EXPECT_LE(g, previous + kTolerance);
                previous = g;
            }
        }
    }
}

TEST(VyxFaderStd, ProcessScalesTheGivenChannelsOnly) {
    const VyxFaderStd fader = fadeIn(0, 4, 0.5f);
    VyxAudioBuffer<float> buffer(3, 4);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i) buffer.getWritePointer(c)[i] = 1.0f;
    fader.process(buffer, 2, 0, 4);
    // The buffer was filled with 1.0, so each sample now equals its gain: i / 4 for a fade of 4
    // samples. The last one is 0.75, as the end gain belongs to position 4, just behind the block.
    const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(buffer.getReadPointer(0)[i], expected[i], kTolerance);
        EXPECT_NEAR(buffer.getReadPointer(1)[i], expected[i], kTolerance);
        EXPECT_EQ(buffer.getReadPointer(2)[i], 1.0f);
    }
    fader.process(buffer, 0, 0, 4);  // no channels: nothing changes
    EXPECT_EQ(buffer.getReadPointer(2)[0], 1.0f);
    // More channels than the buffer holds: only the buffer's own are touched.
    VyxAudioBuffer<float> mono(1, 4);
    for (int i = 0; i < 4; ++i) mono.getWritePointer(0)[i] = 1.0f;
    fader.process(mono, 2, 0, 4);
    EXPECT_NEAR(mono.getReadPointer(0)[2], 0.5f, kTolerance);
}

TEST(VyxFaderStd, TraceChannelExistsUninstalled) {
    // Compares the characters, not the pointers. The name can be read although the channel is not
    // installed.
    EXPECT_STREQ(FADER_TESTclient->getName(), "FADER_TEST");
    EXPECT_FALSE(FADER_TESTclient->isInstalled());
}
