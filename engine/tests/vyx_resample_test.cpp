/*
 * Pins down how 48000 Hz audio is converted to a device rate, from the bare interpolation
 * polynomials up to whole blocks. prepare turns the device rate into a step through the input and
 * a fraction that is its reciprocal; process then moves input samples through a six-place history
 * per channel, which lasts from one block to the next. The tests therefore look at the history as
 * well as at the output. VyxResampleV2 is driven by setting step and fraction directly, and treats
 * the end of the input differently.
 */
#include "render/vyx_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vyx::Cre;

namespace {

// The value comes from a plain function pointer, so only lambdas without captures fit and a sample
// can depend on nothing but its frame index.
void fill(VyxAudioBuffer<float>& buffer, int32_t channel, float (*value)(int32_t frame)) {
    for (int32_t i = 0; i < buffer.getNumFrames(); ++i) buffer.getWritePointer(channel)[i] = value(i);
}

// Copies the places, oldest sample first, so a later process call can't change what a test
// compares.
std::vector<double> history(const VyxResample& resample, int32_t channel) {
    const double* h = resample.getHistory(channel);
    return {h, h + VyxResample::kHistorySize};
}

}  // namespace

TEST(VyxInterpolation, GoldenValues) {
    // Reference values evaluated from the published coefficient tables.
    struct Case {
        double x, interp2x6p4o, interp32x6p5o, interp4p4oOpt;
    };
    // The inputs are powers of two, so a swapped point or coefficient shifts the sum visibly.
    // 0.91875 is 44100/48000, the fraction prepare sets for 44100 Hz; 1.0884 is the matching step
    // and checks the polynomials past 1.
    const Case cases[] = {
        {0.0, 4.8305541912282886, 4.561001831548921, 4.387083861384748},
        {0.3, 5.947804537677894, 5.615250905182401, 5.401919376743277},
        {0.91875, 9.133966551436295, 8.62246277690383, 8.296386577574083},
        {1.0884353741496597, 10.267627227041679, 9.69866496619801, 9.320530414184535},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Interp2x6p4o(1, 2, 4, 8, 16, 32, c.x), c.interp2x6p4o, 1e-12) << c.x;
        EXPECT_NEAR(Interp32x6p5o(1, 2, 4, 8, 16, 32, c.x), c.interp32x6p5o, 1e-12) << c.x;
        EXPECT_NEAR(Interp4p4oOpt(2, 4, 8, 16, c.x), c.interp4p4oOpt, 1e-12) << c.x;
    }
}

TEST(VyxInterpolation, CubicPassesThroughItsInnerPoints) {
    EXPECT_DOUBLE_EQ(InterpCubic(1, 2, 4, 8, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(InterpCubic(1, 2, 4, 8, 1.0), 4.0);
    // For these points 5x³ - 6x² + 3x + 2 gives 0.625 - 1.5 + 1.5 + 2 = 2.625. A Catmull-Rom curve
    // would also meet the inner points but give 2.8125 here, so this line tells the two apart.
    EXPECT_DOUBLE_EQ(InterpCubic(1, 2, 4, 8, 0.5), 2.625);
}

TEST(VyxInterpolation, ConstantSignalKeepsItsLevel) {
    for (double x : {0.0, 0.5, 0.91875, 1.0884}) {
        // The tolerance is far wider than for the golden values because the weights need to add up
        // to one only approximately.
        EXPECT_NEAR(Interp2x6p4o(3, 3, 3, 3, 3, 3, x), 3.0, 1e-4) << x;
        EXPECT_NEAR(Interp32x6p5o(3, 3, 3, 3, 3, 3, x), 3.0, 1e-4) << x;
        EXPECT_NEAR(Interp4p4oOpt(3, 3, 3, 3, x), 3.0, 1e-4) << x;
    }
}

TEST(VyxResample, PrepareSetsStepFromTheTruncatedRate) {
    struct Case {
        double rate, step;
    };
    // The rate loses its decimals first: 44100.9 counts as 44100, and 0.5 becomes 0, which like a
    // negative rate or NaN falls back to a step of 1.
    const Case cases[] = {{44100.0, 48000.0 / 44100.0},
                          {44100.9, 48000.0 / 44100.0},
                          {96000.0, 0.5},
                          {48000.0, 1.0},
                          {0.0, 1.0},
                          {-5.0, 1.0},
                          {0.5, 1.0},
                          {NAN, 1.0}};
    for (const Case& c : cases) {
        VyxResample resample;
        EXPECT_EQ(resample.getStep(), 1.0);
        resample.prepare(2, c.rate);
        EXPECT_DOUBLE_EQ(resample.getStep(), c.step) << c.rate;
        EXPECT_DOUBLE_EQ(resample.getFraction(), 1.0 / c.step) << c.rate;
        EXPECT_EQ(history(resample, 1), std::vector<double>(6, 0.0));
    }
}

TEST(VyxResample, BlockAt44100ReadsUpToIndex556AndRestartsAtZero) {
    VyxResample resample;
    resample.prepare(1, 44100.0);
    // 512 * 1.08844 is 557.28, rounded up to 558. The last output frame stands at 511 * 1.08844 =
    // 556.19 and so reads index 556, which leaves 557 unread.
    const int32_t inFrames = static_cast<int32_t>(std::ceil(512 * resample.getStep()));
    ASSERT_EQ(inFrames, 558);

    VyxAudioBuffer<float> in(1, inFrames);
    fill(in, 0, [](int32_t i) { return static_cast<float>(i); });
    in.getWritePointer(0)[557] = 1.0e6f;  // would show in the output if it were read
    VyxAudioBuffer<float> out(1, 512);
    resample.process(in, out);

    // Index 553 is stepped over; 554 enters twice.
    EXPECT_EQ(history(resample, 0), (std::vector<double>{551, 552, 554, 554, 555, 556}));
    for (int32_t j = 0; j < 512; ++j) ASSERT_LT(out.getReadPointer(0)[j], 600.0f) << j;

    VyxAudioBuffer<float> next(1, inFrames);
    fill(next, 0, [](int32_t i) { return 1000.0f + static_cast<float>(i); });
    VyxAudioBuffer<float> one(1, 1);
    resample.process(next, one);
    // One output frame pushes one sample, and it is index 0 of the new block: the history carries
    // over, the read position does not.
    EXPECT_EQ(history(resample, 0), (std::vector<double>{552, 554, 554, 555, 556, 1000}));
}

TEST(VyxResample, FirstBlockRampsInFromSilence) {
    VyxResample resample;
    resample.prepare(1, 44100.0);
    VyxAudioBuffer<float> in(1, 558);
    fill(in, 0, [](int32_t) { return 1.0f; });
    VyxAudioBuffer<float> out(1, 512);
    resample.process(in, out);
    const float* o = out.getReadPointer(0);
    EXPECT_LT(std::fabs(o[0]), 0.1f);
    EXPECT_LT(o[1], o[3]);
    // The history starts as six zeros and takes in at least one sample per output frame at this
    // step, so by frame 6 no zero is left in it.
    for (int32_t j = 6; j < 512; ++j) ASSERT_NEAR(o[j], 1.0f, 1e-5f) << j;
}

TEST(VyxResample, FasterDeviceRepeatsTheHistoryState) {
    VyxResample resample;
    resample.prepare(1, 96000.0);
    VyxAudioBuffer<float> in(1, 4);
    fill(in, 0, [](int32_t i) { return static_cast<float>(i + 1); });
    VyxAudioBuffer<float> out(1, 8);
    resample.process(in, out);
    const float* o = out.getReadPointer(0);
    // A step of 0.5 reads indices 0, 0, 1, 1 and so on. The history moves only when the index
    // does, so both frames of a pair come out equal.
    for (int32_t j = 0; j < 8; j += 2) EXPECT_EQ(o[j], o[j + 1]) << j;
    EXPECT_NE(o[0], o[2]);
    EXPECT_EQ(history(resample, 0), (std::vector<double>{0, 0, 1, 2, 3, 4}));
}

TEST(VyxResample, ChannelsAreIndependentAndExtraOutputChannelsUntouched) {
    VyxResample resample;
    resample.prepare(2, 44100.0);
    VyxAudioBuffer<float> in(3, 558);
    fill(in, 0, [](int32_t) { return 1.0f; });
    fill(in, 1, [](int32_t) { return -0.5f; });
    fill(in, 2, [](int32_t) { return 9.0f; });
    VyxAudioBuffer<float> out(4, 512);
    for (int32_t c = 0; c < 4; ++c) fill(out, c, [](int32_t) { return 42.0f; });
    resample.process(in, out);
    EXPECT_NEAR(out.getReadPointer(0)[511], 1.0f, 1e-5f);
    EXPECT_NEAR(out.getReadPointer(1)[511], -0.5f, 1e-5f);
    // The third input channel has no prepared history: it is not converted.
    EXPECT_EQ(out.getReadPointer(2)[0], 42.0f);
    EXPECT_EQ(out.getReadPointer(3)[0], 42.0f);
}

TEST(VyxResample, ShortInputHoldsItsLastSample) {
    VyxResample resample;
    resample.prepare(1, 44100.0);
    VyxAudioBuffer<float> in(1, 10);
    fill(in, 0, [](int32_t i) { return static_cast<float>(i); });
    VyxAudioBuffer<float> out(1, 512);
    resample.process(in, out);
    // Indices past 9 are held at 9, so the last sample fills all six places long before frame 511.
    EXPECT_EQ(history(resample, 0), std::vector<double>(6, 9.0));

    VyxAudioBuffer<float> empty(1, 0);
    // With no frames there is no last sample to hold; the nines left in the history must give way
    // to silence.
    resample.process(empty, out);
    EXPECT_NEAR(out.getReadPointer(0)[511], 0.0f, 1e-4f);
}

TEST(VyxResample, SineKeepsFrequencyAndLevel) {
    // Two seconds of a 1 kHz tone at 48000 Hz converted block by block to 44100 Hz.
    VyxResample resample;
    resample.prepare(1, 44100.0);
    const int32_t outFrames = 512;
    // Each block offers 558 frames and uses 557, so the phase goes back by one sample per block to
    // keep the tone continuous.
    const int32_t inFrames = static_cast<int32_t>(std::ceil(outFrames * resample.getStep()));
    VyxAudioBuffer<float> in(1, inFrames);
    VyxAudioBuffer<float> out(1, outFrames);
    std::vector<float> output;
    double phase = 0.0;
    while (output.size() < 88200) {
        for (int32_t i = 0; i < inFrames; ++i) {
            in.getWritePointer(0)[i] = static_cast<float>(std::sin(phase));
            phase += 2.0 * std::numbers::pi * 1000.0 / 48000.0;
        }
        // The block consumes only the input it reads; rewind the unread rest.
        phase -= (inFrames - std::floor((outFrames - 1) * resample.getStep()) - 1) * 2.0 * std::numbers::pi * 1000.0 /
                 48000.0;
        resample.process(in, out);
        output.insert(output.end(), out.getReadPointer(0), out.getReadPointer(0) + outFrames);
    }
    output.resize(88200);

    int rising = 0;
    double power = 0.0;
    for (size_t i = 1000; i < output.size(); ++i) {
        if (output[i - 1] < 0.0f && output[i] >= 0.0f) ++rising;
        power += static_cast<double>(output[i]) * output[i];
    }
    const double seconds = (output.size() - 1000) / 44100.0;
    // 557 input frames per 512 output frames make the tone 999.5 Hz rather than 1000, well inside
    // the tolerance.
    EXPECT_NEAR(rising / seconds, 1000.0, 2.0);
    EXPECT_NEAR(std::sqrt(power / (output.size() - 1000)), std::sqrt(0.5), 0.03);
}

TEST(VyxResampleV2, IndexBeyondInputClearsTheNewestPlaces) {
    VyxResampleV2 resample;
    resample.setStep(1.0);
    resample.setFraction(1.0);
    VyxAudioBuffer<float> in(1, 4);
    fill(in, 0, [](int32_t) { return 1.0f; });
    VyxAudioBuffer<float> out(1, 8);
    resample.process(in, out);
    const float* o = out.getReadPointer(0);
    EXPECT_FLOAT_EQ(o[3], static_cast<float>(Interp2x6p4o(1, 1, 1, 1, 1, 1, 1.0)));
    // Index 4 is the first past the four input frames. The four newest places turn to zero at once
    // while the two oldest still hold ones; by frame 7 those are gone too.
    EXPECT_FLOAT_EQ(o[4], static_cast<float>(Interp2x6p4o(1, 1, 0, 0, 0, 0, 1.0)));
    EXPECT_FLOAT_EQ(o[7], static_cast<float>(Interp2x6p4o(0, 0, 0, 0, 0, 0, 1.0)));
}

TEST(VyxResampleV2, HoldsTwoChannelsAtMost) {
    VyxResampleV2 resample;
    resample.setStep(48000.0 / 44100.0);
    resample.setFraction(44100.0 / 48000.0);
    VyxAudioBuffer<float> in(3, 558);
    for (int32_t c = 0; c < 3; ++c) fill(in, c, [](int32_t) { return 0.25f; });
    VyxAudioBuffer<float> out(3, 512);
    for (int32_t c = 0; c < 3; ++c) fill(out, c, [](int32_t) { return 42.0f; });
    resample.process(in, out);
    EXPECT_NEAR(out.getReadPointer(0)[511], 0.25f, 1e-5f);
    EXPECT_NEAR(out.getReadPointer(1)[511], 0.25f, 1e-5f);
    // The third channel keeps its fill value although both buffers have one.
    EXPECT_EQ(out.getReadPointer(2)[511], 42.0f);
}
