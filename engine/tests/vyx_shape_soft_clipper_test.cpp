/*
 * Checks the clipper's transfer curve, boost and on/off switch by sending known values through
 * process and reading the same buffer back. The stage starts disabled, so the tests of its curve
 * first set Enable to 1. Blocks of one sample are enough because the expected output depends on
 * that sample alone, and one clipper can serve a whole table of cases.
 */
#include "dsp/vyx_shape_soft_clipper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

float clip(VyxShapeSoftClipper& clipper, float x) {
    VyxAudioBuffer<float> buffer(1, 1);
    buffer.getWritePointer(0)[0] = x;
    clipper.process(buffer, 0, 1);
    return buffer.getReadPointer(0)[0];
}

}  // namespace

TEST(VyxShapeSoftClipper, Parameters) {
    VyxShapeSoftClipper clipper;
    EXPECT_EQ(clipper.getId(), "Soft Clipper");
    auto* group = clipper.getParameterLayout();
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->findById(0)->getName(), "Enable");
    EXPECT_EQ(group->findById(0)->getValue(), 0.0f);
    EXPECT_EQ(group->findById(1)->getName(), "BrickWall");
    EXPECT_EQ(group->findById(1)->getValue(), -0.5f);
    EXPECT_EQ(group->findById(1)->valueToString(-0.5f, 0), "-0.500000");
    EXPECT_EQ(group->findById(2)->getName(), "Boost");
    EXPECT_EQ(group->findById(2)->getSuffix(), "dB");
}

TEST(VyxShapeSoftClipper, KneeValuesWithDefaults) {
    VyxShapeSoftClipper clipper;
    clipper.getParameterLayout()->findById(VyxShapeSoftClipper::Enable)->setValue(1.0f);
    // Divisor that turns decibels into a natural exponent, linear = exp(dB / k): the default
    // BrickWall of -0.5 gives exp(-0.0578), about 0.944.
    const float k = 8.6562004f;
    // Tolerance 1e-3 on the rounded figures; the exact forms are checked to 1e-5.
    struct Case {
        float in;
        float out;
        float tolerance;
    };
    // The curve is not a plain clamp: 0.1 passes, 2.0 lands on the BrickWall level, and 10.0 comes
    // out lower again. Zero has no tolerance, so it must stay exactly zero.
    const Case cases[] = {
        {0.1f, 0.1f, 1e-5f},
        {0.5f, 0.486f, 1e-3f},
        {1.0f, std::exp(-2.09475f / k), 1e-5f},
        {1.0f, 0.785f, 1e-3f},
        {2.0f, std::exp(-0.5f / k), 1e-5f},
        {2.0f, 0.944f, 1e-3f},
        {10.0f, 0.868f, 1e-3f},
        {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(clip(clipper, c.in), c.out, c.tolerance) << c.in;
        EXPECT_NEAR(clip(clipper, -c.in), -c.out, c.tolerance) << -c.in;
    }
}

TEST(VyxShapeSoftClipper, BoostRaisesQuietSignals) {
    VyxShapeSoftClipper clipper;
    auto* group = clipper.getParameterLayout();
    group->findById(VyxShapeSoftClipper::Enable)->setValue(1.0f);
    group->findById(VyxShapeSoftClipper::Boost)->setValue(6.0f);
    // 6 dB is exp(6 / 8.6562), about 2, so 0.01 leaves as about 0.02, still below the knee.
    EXPECT_NEAR(clip(clipper, 0.01f), 0.01f * std::exp(6.0f / 8.6562004f), 1e-6f);
}

TEST(VyxShapeSoftClipper, DisabledLeavesTheBlockAndEnabledTreatsEveryChannel) {
    VyxShapeSoftClipper clipper;
    VyxAudioBuffer<float> buffer(3, 4);
    fillConstant(buffer, 2.0f);
    clipper.process(buffer, 0, 4);
    EXPECT_EQ(buffer.getReadPointer(2)[3], 2.0f);
    clipper.getParameterLayout()->findById(VyxShapeSoftClipper::Enable)->setValue(1.0f);
    // Processing is in place, so this pass takes the 2.0 that the disabled pass left behind as its
    // input.
    clipper.process(buffer, 0, 4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(buffer.getReadPointer(c)[3], 0.944f, 1e-3f) << c;
}
