#include "dsp/vyx_shape_dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

void set(VyxShapeDither& dither, int32_t id, float value) {
    dither.getParameterLayout()->findById(id)->setValue(value);
}

}  // namespace

TEST(VyxShapeDither, Parameters) {
    VyxShapeDither dither;
    EXPECT_EQ(dither.getId(), "Dither");
    auto* group = dither.getParameterLayout();
    ASSERT_EQ(group->count(), 7);
    struct Case {
        int32_t id;
        const char* name;
        float value;
    };
    const Case cases[] = {{0, "Enable", 0},          {1, "Resolushion", 16}, {2, "Input Gain", 0},
                          {3, "Highpass Dither", 0}, {4, "NoiseShape", 1},   {5, "DC Shift (LSB)", 0},
                          {6, "Dither Amp (LSB)", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(group->findById(c.id)->getName(), c.name);
        EXPECT_EQ(group->findById(c.id)->getValue(), c.value) << c.name;
    }
    EXPECT_EQ(group->findById(0)->valueToString(1.0f, 0), "ON");
    EXPECT_EQ(group->findById(1)->valueToString(15.9f, 0), "15");
    EXPECT_EQ(group->findById(1)->stringToValue("24.7"), 24.0f);
    EXPECT_EQ(group->findById(1)->getNormalisableRange().interval, 1.0f);
    EXPECT_EQ(VyxShapeDither::bitToString(15.9f, 1), "15");
}

TEST(VyxShapeDither, SixteenBitsWithoutNoiseRoundToStepsOf1Over32768) {
    VyxShapeDither dither;
    set(dither, VyxShapeDither::Enable, 1.0f);
    set(dither, VyxShapeDither::DitherAmp, 0.0f);
    set(dither, VyxShapeDither::NoiseShape, 0.0f);
    const float step = 1.0f / 32768.0f;
    struct Case {
        const char* name;
        float in;
        float out;
    };
    const Case cases[] = {
        {"already on a step", 3 * step, 3 * step},
        {"just below half", 0.49f * step, 0.0f},
        {"half rounds up", 0.5f * step, step},
        {"just above half", 0.51f * step, step},
        {"negative half rounds up", -2.5f * step, -2.0f * step},
        {"negative", -0.7f * step, -step},
        {"full scale", 1.0f, 1.0f},
        {"beyond full scale", 1.5f, 1.0f},
        {"below negative full scale", -1.5f, -1.0f},
    };
    VyxAudioBuffer<float> buffer(2, 1);
    for (const Case& c : cases) {
        buffer.getWritePointer(0)[0] = c.in;
        buffer.getWritePointer(1)[0] = c.in;
        dither.process(buffer, 0, 1);
        EXPECT_EQ(buffer.getReadPointer(0)[0], c.out) << c.name;
        EXPECT_EQ(buffer.getReadPointer(1)[0], c.out) << c.name;
    }
}

TEST(VyxShapeDither, EveryOutputIsAMultipleOfTheStep) {
    std::srand(7);
    VyxShapeDither dither;
    set(dither, VyxShapeDither::Enable, 1.0f);
    VyxAudioBuffer<float> buffer(2, 2048);
    fillSine(buffer, 997.0, 0.8f);
    dither.process(buffer, 0, 2048);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i) {
            const float scaled = buffer.getReadPointer(c)[i] * 32768.0f;
            EXPECT_EQ(scaled, std::floor(scaled)) << i;
        }
    // Triangular noise of one step plus shaped error stays within a few steps.
    VyxAudioBuffer<float> reference(2, 2048);
    fillSine(reference, 997.0, 0.8f);
    for (int i = 0; i < 2048; ++i)
        EXPECT_NEAR(buffer.getReadPointer(0)[i], reference.getReadPointer(0)[i], 8.0f / 32768.0f);
}

TEST(VyxShapeDither, OneBitGivesMinusOneZeroOrOne) {
    VyxShapeDither dither;
    set(dither, VyxShapeDither::Enable, 1.0f);
    set(dither, VyxShapeDither::Resolushion, 1.0f);
    VyxAudioBuffer<float> buffer(2, 1024);
    fillSine(buffer, 440.0, 1.0f);
    dither.process(buffer, 0, 1024);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i) {
            const float y = buffer.getReadPointer(c)[i];
            EXPECT_TRUE(y == -1.0f || y == 0.0f || y == 1.0f) << y;
        }
}

TEST(VyxShapeDither, NoiseComesFromTheProcessWideGenerator) {
    auto run = [](unsigned seed) {
        std::srand(seed);
        VyxShapeDither dither;
        dither.getParameterLayout()->findById(VyxShapeDither::Enable)->setValue(1.0f);
        VyxAudioBuffer<float> buffer(2, 256);
        fillConstant(buffer, 0.0f);
        dither.process(buffer, 0, 256);
        std::vector<float> out(buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
        return out;
    };
    EXPECT_EQ(run(42), run(42));
    EXPECT_NE(run(42), run(43));
}

TEST(VyxShapeDither, DisabledLeavesTheBlock) {
    VyxShapeDither dither;
    VyxAudioBuffer<float> buffer(2, 16);
    fillConstant(buffer, 0.123456f);
    dither.process(buffer, 0, 16);
    EXPECT_EQ(buffer.getReadPointer(1)[15], 0.123456f);
}
