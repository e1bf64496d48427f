#include "dsp/vyx_shape_dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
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
        // Last: its error would carry into a later row.
        {"not a number clamps to negative full scale", std::nanf(""), -1.0f},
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

// The render thread must never wait on the C library's generator lock: drawing the noise
// leaves rand()'s sequence exactly where it was.
TEST(VyxShapeDither, NoiseLeavesTheProcessWideGeneratorAlone) {
    std::srand(42);
    const int expected = std::rand();
    std::srand(42);
    VyxShapeDither dither;
    set(dither, VyxShapeDither::Enable, 1.0f);
    set(dither, VyxShapeDither::NoiseShape, 0.0f);
    VyxAudioBuffer<float> buffer(2, 256);
    fillConstant(buffer, 0.0f);
    dither.process(buffer, 0, 256);
    EXPECT_EQ(std::rand(), expected);
    // The noise is still there: silence becomes -1 or +1 step a quarter of the time.
    int nonZero = 0;
    for (int i = 0; i < 256; ++i) nonZero += buffer.getReadPointer(0)[i] != 0.0f ? 1 : 0;
    EXPECT_GT(nonZero, 20);
    EXPECT_LT(nonZero, 128);
}

// With one step of triangular noise and rounding, a level x steps above a step comes out
// as step k with the probability that r lands in [k - x - 0.5, k - x + 0.5), r being the
// triangular value ((u1 mod 10000) + (u2 mod 10000))/10000 - 1 on [-1, 1). The output's
// mean is the input (less the formula's offset of 1/10000 of a step) and the error's
// variance is 1/4 of a step squared at every level: the signature of triangular dither.
// Rectangular noise or a narrower triangle would show up here.
TEST(VyxShapeDither, OutputLevelsFollowTheTriangularNoiseAtEveryOffset) {
    // P(r < t) for the triangle on [-1, 1].
    const auto below = [](double t) {
        if (t <= -1.0) return 0.0;
        if (t >= 1.0) return 1.0;
        return t < 0.0 ? (t + 1.0) * (t + 1.0) / 2.0 : 1.0 - (1.0 - t) * (1.0 - t) / 2.0;
    };
    struct Case {
        const char* name;
        double offset;  // of the input, in steps
    };
    const Case cases[] = {{"on a step", 0.0}, {"a quarter above", 0.25}, {"half way", 0.5}, {"three quarters", 0.75}};
    constexpr int kFrames = 200000;
    const float step = 1.0f / 32768.0f;
    for (const Case& c : cases) {
        VyxShapeDither dither;
        set(dither, VyxShapeDither::Enable, 1.0f);
        set(dither, VyxShapeDither::NoiseShape, 0.0f);
        VyxAudioBuffer<float> buffer(2, kFrames);
        const float input = static_cast<float>((100.0 + c.offset) * step);
        fillConstant(buffer, input);
        dither.process(buffer, 0, kFrames);
        std::map<int, int> counts;
        double sum = 0.0;
        double squares = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            const double level = static_cast<double>(buffer.getReadPointer(0)[i]) / step - 100.0;
            const int k = static_cast<int>(std::lround(level));
            ASSERT_EQ(level, k) << c.name << ": not on a step";
            ++counts[k];
            sum += level;
            squares += (level - c.offset) * (level - c.offset);
        }
        for (int k = -1; k <= 2; ++k) {
            const double expected = below(k - c.offset + 0.5) - below(k - c.offset - 0.5);
            EXPECT_NEAR(static_cast<double>(counts[k]) / kFrames, expected, 0.005) << c.name << ", step " << k;
        }
        EXPECT_EQ(counts[-1] + counts[0] + counts[1] + counts[2], kFrames) << c.name << ": a level out of reach";
        EXPECT_NEAR(sum / kFrames, c.offset - 0.0001, 0.005) << c.name;
        EXPECT_NEAR(squares / kFrames, 0.25, 0.01) << c.name;
    }
}

// Noise that two stages shared would add up coherently where their outputs meet.
TEST(VyxShapeDither, TwoStagesNeverShareANoiseSequence) {
    auto render = [](VyxShapeDither& dither) {
        VyxAudioBuffer<float> buffer(2, 512);
        fillConstant(buffer, 0.0f);
        dither.process(buffer, 0, 512);
        return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
    };
    VyxShapeDither first;
    VyxShapeDither second;
    set(first, VyxShapeDither::Enable, 1.0f);
    set(second, VyxShapeDither::Enable, 1.0f);
    EXPECT_NE(render(first), render(second));
}

TEST(VyxShapeDither, DisabledLeavesTheBlock) {
    VyxShapeDither dither;
    VyxAudioBuffer<float> buffer(2, 16);
    fillConstant(buffer, 0.123456f);
    dither.process(buffer, 0, 16);
    EXPECT_EQ(buffer.getReadPointer(1)[15], 0.123456f);
}
