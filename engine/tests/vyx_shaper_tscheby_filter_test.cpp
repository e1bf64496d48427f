/*
 * Checks a low-pass of two cascaded second-order sections, and the high-pass and band-pass built
 * from it, in two ways. The measured response is compared with a double-precision calculation from
 * the design equations, and the output is compared bit for bit with a reference that recomputes
 * its coefficients on each sample. Tests set parameters through the filter's group and then call
 * prepareToPlay, so that glides start only from later changes. Filter state lasts across process
 * calls, which is why separate measurements use fresh instances.
 */
#include "dsp/vyx_shaper_tscheby_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "dsp/vyx_glide.h"
#include "dsp/vyx_scoped_no_denormals.h"
#include "dsp_test_signals.h"
#include "effect_reference_support.h"
#include "foundation/vyx_math.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// The magnitude response of the two cascaded sections in the frequency domain,
// computed in double precision from the filter's design equations.
double tschebyLowPassMagnitude(double cutoff, double ripples, double frequency) {
    // Ripples of 30 gives a = 0.66, 0 gives 0.93 and 100 gives 0.03. Below 90 Hz the value is
    // fixed, so Ripples has no effect there.
    const double a = cutoff < 90.0 ? 0.5 : ripples / -100.0 * 0.9 + 0.93;
    const double o = std::tan(cutoff * M_PI / 48000.0);
    const double S = std::sinh(a);
    const double C = std::cosh(a);
    const double J = o * o;
    const double c[2] = {std::pow(std::cos(M_PI / 8), 2), std::pow(std::cos(3 * M_PI / 8), 2)};
    const double m[2] = {2 * std::cos(M_PI / 8), 2 * std::cos(3 * M_PI / 8)};
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / 48000.0);
    std::complex<double> h = 1.0;
    for (int k = 0; k < 2; ++k) {
        // The divisor stays positive: C * C is at least 1, while the larger c is about 0.854.
        const double I = 1.0 / (C * C - c[k]);
        const double L = S * o * I * m[k];
        const double D = J + L + I;
        const double a1 = 2 * (I - J) / D, a2 = (L - J - I) / D, b0 = J / D;
        // a1 and a2 are added in the recursion, hence the minus signs here. At 0 Hz the numerator
        // is 4J / D and so is the denominator, which gives each section a gain of 1 there.
        h *= (b0 + 2 * b0 * z1 + b0 * z1 * z1) / (1.0 - a1 * z1 - a2 * z1 * z1);
    }
    return std::abs(h);
}

// Tests fill this by position, as in {1000.0f, 30.0f, 1.0f}, so the order of the fields matters.
// The defaults equal the filter's own parameter defaults.
struct Setup {
    float frequency;
    float ripples = 30.0f;
    float type = 0.0f;
    float gain = 0.0f;
};

void configureTschebyFilter(VyxShapeChebyshevFilter& filter, const Setup& setup) {
    auto* group = filter.getParameterLayout();
    group->findById(VyxShapeChebyshevFilter::Freq)->setValue(setup.frequency);
    group->findById(VyxShapeChebyshevFilter::Ripples)->setValue(setup.ripples);
    group->findById(VyxShapeChebyshevFilter::Type)->setValue(setup.type);
    group->findById(VyxShapeChebyshevFilter::Gain)->setValue(setup.gain);
    // Called after the parameters are set so that both glides start at rest on them.
    filter.prepareToPlay(48000.0, 512);
}

// Runs a sine through the filter and measures the settled output amplitude.
double measureTschebyFilter(VyxShapeChebyshevFilter& filter, double frequency) {
    VyxAudioBuffer<float> buffer(2, 48000);
    fillSine(buffer, frequency, 0.5f);
    for (int32_t offset = 0; offset < 48000; offset += 480) {
        // The view points into the large buffer, so each 480-frame block is filtered in place and
        // the whole output can be measured afterwards.
        float* pointers[2] = {buffer.getWritePointer(0) + offset, buffer.getWritePointer(1) + offset};
        VyxAudioBuffer<float> view(pointers, 2, 480);
        filter.process(view, static_cast<uint64_t>(offset), 480);
    }
    return amplitudeAt(buffer, 0, frequency, 24000, 24000) / 0.5;
}

}  // namespace

TEST(VyxShapeChebyshevFilter, Parameters) {
    VyxShapeChebyshevFilter filter;
    auto* group = filter.getParameterLayout();
    ASSERT_EQ(group->count(), 4);
    struct Case {
        int32_t id;
        const char* name;
        float value;
        const char* suffix;
    };
    const Case cases[] = {
        {0, "Gain", 0.0f, "Db"}, {1, "Freq", 20000.0f, "Hz"}, {2, "Ripples", 30.0f, "%"}, {3, "Type", 0.0f, ""}};
    for (const Case& c : cases) {
        auto* parameter = group->findById(c.id);
        EXPECT_EQ(parameter->getName(), c.name);
        EXPECT_EQ(parameter->getValue(), c.value) << c.name;
        EXPECT_EQ(parameter->getSuffix(), c.suffix) << c.name;
    }
    EXPECT_EQ(group->findById(1)->valueToString(20000.0f, 0), "20000.00");
    EXPECT_EQ(group->findById(3)->valueToString(2.0f, 0), "BPF12");
    EXPECT_EQ(filter.getId(), "VyxShapeTschebyFilterV2");
}

TEST(VyxShapeChebyshevFilter, NormalisedFrequencyMapping) {
    // Both range arguments are 0, yet the results span 20 to 20000 Hz: the mapping uses its own
    // limits and not the ones passed in.
    EXPECT_NEAR(VyxShapeChebyshevFilter::frequencyTo01(0, 0, 20000.0f), 0.9999996f, 1e-6f);
    EXPECT_EQ(VyxShapeChebyshevFilter::frequencyTo01(0, 0, 20.0f), 0.0f);
    EXPECT_EQ(VyxShapeChebyshevFilter::frequencyFrom01(0, 0, 0.5f), 639.0f);
    EXPECT_EQ(VyxShapeChebyshevFilter::frequencyFrom01(0, 0, 0.0f), 20.0f);
    EXPECT_EQ(VyxShapeChebyshevFilter::frequencyFrom01(0, 0, 1.0f), 20000.0f);
    VyxShapeChebyshevFilter filter;
    auto* frequency = filter.getParameterLayout()->findById(VyxShapeChebyshevFilter::Freq);
    // Gives the same 639 Hz as the static function, so the parameter itself is tied to that curve.
    frequency->setNormalized(0.5f);
    EXPECT_EQ(frequency->getValue(), 639.0f);
}

TEST(VyxShapeChebyshevFilter, LowPassFollowsItsDesignResponse) {
    // Tolerance: 0.1 dB between the float filter and the double-precision design.
    for (float cutoff : {200.0f, 1000.0f, 5000.0f}) {
        for (double frequency : {50.0, 500.0, 1000.0, 2000.0, 8000.0}) {
            // A new filter for each frequency, so that no tail of the previous tone reaches the
            // measurement.
            VyxShapeChebyshevFilter filter;
            configureTschebyFilter(filter, {cutoff});
            const double measured = measureTschebyFilter(filter, frequency);
            const double expected = tschebyLowPassMagnitude(cutoff, 30.0, frequency);
            // Below -60 dB a tolerance of 0.1 dB would ask too much of float rounding, so only an
            // upper bound is checked. A 200 Hz cutoff measured at 8 kHz falls in this branch.
            if (expected > 1e-3)
                EXPECT_NEAR(toDb(measured), toDb(expected), 0.1) << cutoff << " Hz cutoff, " << frequency << " Hz";
            else
                EXPECT_LT(measured, 2e-3) << cutoff << " Hz cutoff, " << frequency << " Hz";
        }
    }
}

TEST(VyxShapeChebyshevFilter, CutoffSeparatesPassAndStopBands) {
    VyxShapeChebyshevFilter pass;
    configureTschebyFilter(pass, {1000.0f});
    EXPECT_NEAR(toDb(measureTschebyFilter(pass, 250.0)), 0.0, 3.0);
    VyxShapeChebyshevFilter stop;
    configureTschebyFilter(stop, {1000.0f});
    EXPECT_LT(toDb(measureTschebyFilter(stop, 10000.0)), -60.0);  // four poles: about 80 dB per decade
}

// Holds because Gain is 0 dB here. The gain scales only the low-pass part that is subtracted, so
// with another gain the two outputs would no longer differ from the input in this simple way.
TEST(VyxShapeChebyshevFilter, HighPassIsTheInputMinusTheLowPass) {
    VyxShapeChebyshevFilter low;
    VyxShapeChebyshevFilter high;
    configureTschebyFilter(low, {1000.0f, 30.0f, 0.0f});
    configureTschebyFilter(high, {1000.0f, 30.0f, 1.0f});
    VyxAudioBuffer<float> input(2, 512), a(2, 512), b(2, 512);
    fillSine(input, 700.0, 0.8f);
    fillSine(a, 700.0, 0.8f);
    fillSine(b, 700.0, 0.8f);
    low.process(a, 0, 512);
    high.process(b, 0, 512);
    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR(b.getReadPointer(1)[i], input.getReadPointer(1)[i] - a.getReadPointer(1)[i], 1e-6f) << i;
}

TEST(VyxShapeChebyshevFilter, GainGlidesOverNinetySixSamples) {
    VyxShapeChebyshevFilter filter;
    configureTschebyFilter(filter, {20000.0f});
    VyxAudioBuffer<float> buffer(2, 4800);
    fillConstant(buffer, 1.0f);
    filter.process(buffer, 0, 4800);  // settle on DC: the low-pass passes it with gain 1
    filter.getParameterLayout()->findById(VyxShapeChebyshevFilter::Gain)->setValue(-20.0f);
    VyxAudioBuffer<float> block(2, 200);
    fillConstant(block, 1.0f);
    filter.process(block, 4800, 200);
    // Advance, then use: sample i already carries i+1 steps of the ramp.
    for (int i : {0, 47, 94}) {
        // The ramp is linear in decibels and not in amplitude: i = 47 is at -20 * 48 / 96 = -10
        // dB, a factor of about 0.316.
        const float expected = std::pow(10.0f, (-20.0f * static_cast<float>(i + 1) / 96.0f) / 20.0f);
        EXPECT_NEAR(block.getReadPointer(0)[i], expected, 1e-3f) << i;
    }
    EXPECT_NEAR(block.getReadPointer(0)[95], 0.1f, 1e-4f);
    EXPECT_NEAR(block.getReadPointer(0)[199], 0.1f, 1e-4f);
}

TEST(VyxShapeChebyshevFilter, FrequencyGlidesOverThreeHundredEightyFourSamples) {
    VyxShapeChebyshevFilter filter;
    configureTschebyFilter(filter, {500.0f});
    VyxAudioBuffer<float> settle(2, 9600);
    fillSine(settle, 6000.0, 0.5f);
    filter.process(settle, 0, 9600);
    filter.getParameterLayout()->findById(VyxShapeChebyshevFilter::Freq)->setValue(20000.0f);

    VyxAudioBuffer<float> block(2, 9600);
    // Starting at frame 9600 continues the phase of the settling sine, so no jump in the input
    // disturbs the quiet first frames.
    fillSine(block, 6000.0, 0.5f, 9600);
    filter.process(block, 9600, 9600);
    // Early in the glide the 6 kHz tone is still far down; once the cutoff has
    // arrived and the filter has settled it passes as the design says.
    EXPECT_LT(peak(block, 0, 0, 40), 0.05f);
    // Only the second half is measured, well after the 384-sample glide has ended and its
    // transient has faded.
    const double settled = amplitudeAt(block, 0, 6000.0, 4800, 4800, 9600) / 0.5;
    EXPECT_NEAR(toDb(settled), toDb(tschebyLowPassMagnitude(20000.0, 30.0, 6000.0)), 0.1);
}

TEST(VyxShapeChebyshevFilter, BelowNinetyHertzRipplesAreIgnored) {
    auto run = [](float cutoff, float ripples) {
        VyxShapeChebyshevFilter filter;
        configureTschebyFilter(filter, {cutoff, ripples});
        return measureTschebyFilter(filter, 60.0);
    };
    // Exact equality works because both runs must do the same arithmetic. At 200 Hz the same two
    // settings give a = 0.93 and a = 0.03, and the outputs differ.
    EXPECT_EQ(run(50.0f, 0.0f), run(50.0f, 100.0f));
    EXPECT_NE(run(200.0f, 0.0f), run(200.0f, 100.0f));
}

TEST(VyxShapeChebyshevFilter, SilenceDecaysToExactZero) {
    // Denormals are flushed: the recursion cannot get stuck in the slow range.
    VyxShapeChebyshevFilter filter;
    configureTschebyFilter(filter, {20.0f});
    VyxAudioBuffer<float> buffer(2, 4800);
    fillConstant(buffer, 0.0f);
    buffer.getWritePointer(0)[0] = 1.0f;
    filter.process(buffer, 0, 4800);
    // With the first block this makes 480000 frames, ten seconds at 48 kHz, for the slow tail of a
    // 20 Hz cutoff to die away.
    for (int block = 1; block < 100; ++block) {
        fillConstant(buffer, 0.0f);
        filter.process(buffer, static_cast<uint64_t>(block) * 4800, 4800);
    }
    for (int i = 0; i < 4800; ++i) EXPECT_NE(std::fpclassify(buffer.getReadPointer(0)[i]), FP_SUBNORMAL);
}

namespace {

// The filter's algorithm as it ran before settled coefficients were reused: gain
// factor, tangent and both sections recomputed on every sample.
class PerSampleChebyshev {
public:
    // Borrows the tested filter's own parameter group, so one parameter change reaches both sides;
    // the filter must outlive this object. The glides start at rest on the current values, with 96
    // steps for gain and 384 for frequency.
    explicit PerSampleChebyshev(VyxRenderParameterGroupI* group) : m_group(group) {
        m_gain.reset(value(VyxShapeChebyshevFilter::Gain), 96);
        m_frequency.reset(value(VyxShapeChebyshevFilter::Freq), 384);
    }

    void process(VyxAudioBuffer<float>& buffer, int32_t n) {
        // Type and Ripples are read once per block and have no glide, so a change takes hold at
        // the block's first frame.
        const int mode = static_cast<int>(value(VyxShapeChebyshevFilter::Type));
        const float ripples = value(VyxShapeChebyshevFilter::Ripples);
        // Targets are taken before the early return, so an empty block still passes new values to
        // the glides while coefficients and filter state stay as they were.
        m_gain.setTarget(range(value(VyxShapeChebyshevFilter::Gain), -25.0f, 25.0f));
        m_frequency.setTarget(value(VyxShapeChebyshevFilter::Freq));
        if (n <= 0) return;
        // Flushing changes the bits of very small results, so the reference needs it too for the
        // comparison to hold on quiet tails.
        VyxScopedNoDenormals noDenormals;
        const float a_r = ripples / -100.0f * 0.9f + 0.93f;
        const float blockLength = static_cast<float>(n);
        for (int32_t i = 0; i < n; ++i) {
            // The glide advances before its value is used, so frame 0 already carries the first
            // step, as the gain test above expects.
            m_gain.advance();
            const float h = std::pow(10.0f, m_gain.current / 20.0f);
            m_frequency.advance();
            const float f = m_frequency.current;
            // NaN is not below 90, so it needs its own test to get the fixed 0.5.
            const float a = f < 90.0f || std::isnan(f) ? 0.5f : a_r;
            const float o = std::tan(f * 3.1415927f / 48000.0f);
            // Written as powers of a float literal and not as std::sinh and std::cosh, which could
            // round differently. The order of operations here is part of what the bit comparison
            // checks.
            const float u = std::pow(2.7182817f, a);
            const float v = std::pow(2.7182817f, -a);
            const float S = (u - v) / 2.0f, C = (u + v) / 2.0f, J = o * o;
            // Float forms of the squared cosines and doubled cosines of pi/8 and 3pi/8 used in
            // tschebyLowPassMagnitude.
            const float c[2] = {0.8535534f, 0.14644662f}, m[2] = {1.847759f, 0.76536685f};
            float used[2][5];
            for (int k = 0; k < 2; ++k) {
                const float I = 1.0f / (C * C - c[k]);
                const float L = S * o * I * m[k];
                const float D = J + L + I;
                const float b0 = J / D;
                // Order of the slots: the two feedback coefficients, then the three for the
                // current, previous and second previous input. The recursion below indexes them by
                // number.
                const float fresh[5] = {2.0f * (I - J) / D, (L - J - I) / D, b0, 2.0f * b0, b0};
                for (int j = 0; j < 5; ++j) {
                    // Moves 1/n of the way from the last frame's coefficients to the new ones, so
                    // during a glide the output depends on the block length. With a settled cutoff
                    // both sets are equal and the new ones apply unchanged; with n = 1 the full
                    // step is taken at once, up to rounding.
                    used[k][j] = m_previous[k][j] + (fresh[j] - m_previous[k][j]) / blockLength;
                    m_previous[k][j] = fresh[j];
                }
            }
            // Touches exactly two channels, so the buffer must have at least two.
            for (int32_t ch = 0; ch < 2; ++ch) {
                float* samples = buffer.getWritePointer(ch);
                float* s = m_state[ch];
                const float x = samples[i];
                // The output comes first, then the delays. s[0] has to take the old s[1] before
                // the next line overwrites it.
                const float y1 = used[0][2] * x + s[0];
                s[0] = used[0][3] * x + used[0][0] * y1 + s[1];
                s[1] = used[0][4] * x + used[0][1] * y1;
                // The second section filters the first one's output and keeps its own delays in
                // s[2] and s[3].
                const float y2 = used[1][2] * y1 + s[2];
                s[2] = used[1][3] * y1 + used[1][0] * y2 + s[3];
                s[3] = used[1][4] * y1 + used[1][1] * y2;
                // Type 0 is the low-pass and 1 the input minus it. Otherwise the difference
                // between one section and both is doubled; it vanishes at 0 Hz, where each section
                // has a gain of 1.
                samples[i] = mode == 0 ? h * y2 : mode == 1 ? x - h * y2 : 2.0f * (y1 - y2) * h;
            }
        }
    }

private:
    float value(int32_t id) const { return m_group->findById(id)->getValue(); }

    VyxRenderParameterGroupI* m_group;
    VyxGlide m_gain;
    VyxGlide m_frequency;
    // Last frame's target coefficients for each section, kept across blocks. They start at zero,
    // so the very first frame uses only 1/n of the real coefficients, 1/512 for the first scripted
    // block.
    float m_previous[2][5] = {};
    // Four delays per channel, two for each section.
    float m_state[2][4] = {};
};

}  // namespace

TEST(VyxShapeChebyshevFilter, MatchesThePerSampleAlgorithmBitForBit) {
    using F = VyxShapeChebyshevFilter;
    // Each entry is a label, a frame count and the parameters changed for that block. The lengths
    // place glide ends on purpose: the first cutoff glide uses 100 + 37 frames and ends 247 frames
    // into the 512-frame block. The gain glide is still running after its 64 frames when new
    // targets arrive.
    const std::vector<ScriptedBlock> script = {
        {"steady start", 512, {}},
        {"steady, a second block", 512, {}},
        {"cutoff glide starts", 100, {{F::Freq, 1000.0f}}},
        {"glide crosses a block border", 37, {}},
        {"glide ends inside the block", 512, {}},
        {"steady after the glide", 1024, {}},
        {"gain glide alone", 64, {{F::Gain, -12.0f}}},
        {"gain and cutoff glide together", 256, {{F::Gain, 18.0f}, {F::Freq, 4000.0f}}},
        {"ripples change without a glide", 480, {{F::Ripples, 90.0f}}},
        {"cutoff glides below 90 Hz", 512, {{F::Freq, 40.0f}}},
        {"steady below 90 Hz", 512, {}},
        {"one-frame blocks", 1, {{F::Freq, 12000.0f}}},
        {"one-frame blocks, again", 1, {}},
        {"glide reverses mid-way", 200, {{F::Freq, 300.0f}}},
        {"empty block", 0, {{F::Gain, 0.0f}}},
        {"steady to the end", 2048, {}},
    };
    for (float type : {0.0f, 1.0f, 2.0f}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        F filter;
        configureTschebyFilter(filter, {20000.0f, 30.0f, type});
        // Built after the filter is configured, because the constructor starts its glides from the
        // values then in the group.
        PerSampleChebyshev reference(filter.getParameterLayout());
        expectSameBitsAsReference(filter, reference, script);
    }
}
