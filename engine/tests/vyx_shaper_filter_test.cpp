/*
 * Compares a one-pole low-pass, and the high-pass derived from it, with a response computed from
 * the design equations. The helpers set the parameters, prepare the filter, run a sine through it
 * and return the settled gain as output over input amplitude. The filter carries state from one
 * process call to the next, so runs that are compared use separate instances. Other tests cover
 * the frequency curve, the glide and the decay of the tail.
 */
#include "dsp/vyx_shaper_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// |2a / (1 - b z^-1)| in double precision from the filter's design equations.
double lowPassMagnitude(double cutoff, double frequency) {
    // For a 1000 Hz cutoff w is 6228, a about 0.0415 and b about 0.9171. At 0 Hz z1 is 1 and 2a
    // equals 1 - b, so the gain there is exactly 1 for any positive cutoff.
    const double w = 6.228 * cutoff;
    const double k = 1.0 / (w + 144000.0);
    const double a = w * k;
    const double b = (144000.0 - w) * k;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / 48000.0);
    return std::abs(2.0 * a / (1.0 - b * z1));
}

void configureSimpleFilter(VyxShapeSimpleFilter& filter, float cutoff, float type) {
    filter.getParameterLayout()->findById(VyxShapeSimpleFilter::Freq)->setValue(cutoff);
    filter.getParameterLayout()->findById(VyxShapeSimpleFilter::Type)->setValue(type);
    // Comes last so that the filter starts settled on these values; a cutoff set after it would be
    // glided to over 96 samples.
    filter.prepareToPlay(48000.0, 512);
}

double measureSimpleFilter(float cutoff, double frequency) {
    VyxShapeSimpleFilter filter;
    configureSimpleFilter(filter, cutoff, 0.0f);
    VyxAudioBuffer<float> buffer(2, 48000);
    fillSine(buffer, frequency, 0.5f);
    filter.process(buffer, 0, 48000);
    // The first 24000 frames are left out to let the start-up transient die away. Dividing by the
    // input amplitude of 0.5 turns the result into a gain.
    return amplitudeAt(buffer, 1, frequency, 24000, 24000) / 0.5;
}

}  // namespace

TEST(VyxShapeSimpleFilter, Parameters) {
    VyxShapeSimpleFilter filter;
    auto* group = filter.getParameterLayout();
    ASSERT_EQ(group->count(), 2);
    EXPECT_EQ(group->findById(0)->getName(), "Freq");
    EXPECT_EQ(group->findById(0)->getValue(), 20000.0f);
    EXPECT_EQ(group->findById(0)->getSuffix(), "Hz");
    EXPECT_EQ(group->findById(1)->getName(), "Type");
    EXPECT_EQ(group->findById(1)->valueToString(1.0f, 0), "HPF6");
    EXPECT_EQ(filter.getId(), "VyxShapeSimpleFilter");
}

TEST(VyxShapeSimpleFilter, NormalisedFrequencyMapping) {
    // The midpoint fits a fourth-power curve: 20 + 19980 * 0.5^4 = 1268.75. The inverse limits its
    // result, so 30000 Hz maps to 1.
    EXPECT_FLOAT_EQ(VyxShapeSimpleFilter::frequencyFrom01(20.0f, 20000.0f, 0.5f), 1268.75f);
    EXPECT_EQ(VyxShapeSimpleFilter::frequencyFrom01(20.0f, 20000.0f, 0.0f), 20.0f);
    EXPECT_EQ(VyxShapeSimpleFilter::frequencyTo01(20.0f, 20000.0f, 20.0f), 0.0f);
    EXPECT_NEAR(VyxShapeSimpleFilter::frequencyTo01(20.0f, 20000.0f, 1268.75f), 0.5f, 1e-6f);
    EXPECT_EQ(VyxShapeSimpleFilter::frequencyTo01(20.0f, 20000.0f, 30000.0f), 1.0f);
}

TEST(VyxShapeSimpleFilter, LowPassFollowsItsDesignResponse) {
    // Tolerance 0.05 dB; unity gain at DC.
    for (float cutoff : {100.0f, 1000.0f, 8000.0f})
        for (double frequency : {50.0, 1000.0, 5000.0, 15000.0})
            EXPECT_NEAR(toDb(measureSimpleFilter(cutoff, frequency)), toDb(lowPassMagnitude(cutoff, frequency)), 0.05)
                << cutoff << " Hz cutoff, " << frequency << " Hz";
    VyxShapeSimpleFilter filter;
    configureSimpleFilter(filter, 1000.0f, 0.0f);
    VyxAudioBuffer<float> dc(2, 4800);
    fillConstant(dc, 0.25f);
    filter.process(dc, 0, 4800);
    EXPECT_NEAR(dc.getReadPointer(0)[4799], 0.25f, 1e-6f);
}

TEST(VyxShapeSimpleFilter, HighPassIsTheInputMinusTheLowPass) {
    VyxShapeSimpleFilter low, high;
    configureSimpleFilter(low, 2000.0f, 0.0f);
    configureSimpleFilter(high, 2000.0f, 1.0f);
    VyxAudioBuffer<float> input(2, 256), a(2, 256), b(2, 256);
    for (auto* buffer : {&input, &a, &b}) fillSine(*buffer, 3000.0, 0.9f);
    low.process(a, 0, 256);
    high.process(b, 0, 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(b.getReadPointer(0)[i], input.getReadPointer(0)[i] - a.getReadPointer(0)[i], 1e-6f);
}

TEST(VyxShapeSimpleFilter, FrequencyGlidesOverNinetySixSamplesAndIsClamped) {
    VyxShapeSimpleFilter filter;
    configureSimpleFilter(filter, 20000.0f, 0.0f);
    filter.getParameterLayout()->findById(VyxShapeSimpleFilter::Freq)->setValue(20.0f);
    VyxShapeSimpleFilter reference;
    configureSimpleFilter(reference, 20.0f, 0.0f);
    VyxAudioBuffer<float> a(2, 4096), b(2, 4096);
    fillSine(a, 200.0, 0.5f);
    fillSine(b, 200.0, 0.5f);
    // After the 96-sample ramp about 4000 frames remain, and 0.9983 to that power leaves roughly a
    // thousandth of the difference between the two filters.
    filter.process(a, 0, 4096);
    reference.process(b, 0, 4096);
    // Use, then advance: the first sample still runs at 20 kHz.
    EXPECT_GT(std::fabs(a.getReadPointer(0)[1] - b.getReadPointer(0)[1]), 1e-3f);
    // Same recursion after the ramp; the difference left by the ramp decays with
    // the pole (about 0.9983 per sample at 20 Hz).
    EXPECT_NEAR(a.getReadPointer(0)[4095], b.getReadPointer(0)[4095], 0.05f);
}

TEST(VyxShapeSimpleFilter, SilenceDecaysToExactZero) {
    VyxShapeSimpleFilter filter;
    configureSimpleFilter(filter, 20.0f, 0.0f);
    VyxAudioBuffer<float> buffer(2, 48000);
    fillConstant(buffer, 0.0f);
    // With a pole near 0.9983 this impulse needs about 50000 frames to fall from 1.0 to the
    // smallest normal float, so the tail is followed for four blocks of 48000.
    buffer.getWritePointer(0)[0] = 1.0f;
    filter.process(buffer, 0, 48000);
    for (int block = 1; block < 4; ++block) {
        // The buffer holds the last output; without clearing it the tail would be fed back in as
        // new input.
        fillConstant(buffer, 0.0f);
        filter.process(buffer, static_cast<uint64_t>(block) * 48000, 48000);
    }
    // Without flushing, the one-pole recursion would stick at the smallest denormal.
    EXPECT_EQ(buffer.getReadPointer(0)[47999], 0.0f);
    for (int i = 0; i < 48000; i += 100) EXPECT_NE(std::fpclassify(buffer.getReadPointer(0)[i]), FP_SUBNORMAL);
}
