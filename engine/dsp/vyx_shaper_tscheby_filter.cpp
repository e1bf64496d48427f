/*
 * Sends each sample through two 2-pole sections in series and forms the chosen output from their
 * results. process() sets the glide targets, then goes frame by frame: it advances gain and
 * cutoff, has computeSections() rebuild the coefficients if their inputs changed, and calls
 * filterSample(). Once coefficients and glides stand still, filterSettled() runs the remaining
 * frames. Both paths use the state in m_channel, so the filter carries on across that switch and
 * from block to block.
 */
#include "dsp/vyx_shaper_tscheby_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/vyx_scoped_no_denormals.h"
#include "foundation/vyx_math.h"

namespace Vyx::Cre {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kE = 2.7182817f;
// cos²(π/8), cos²(3π/8), 2·cos(π/8), 2·cos(3π/8): the two pole pairs of the 4-pole
// prototype.
constexpr float kC[2] = {0.8535534f, 0.14644662f};
constexpr float kM[2] = {1.847759f, 0.76536685f};
}  // namespace

const VyxStringArray VyxShapeChebyshevFilter::TypeStr{"LPF12", "HPF12", "BPF12"};

VyxShapeChebyshevFilter::VyxShapeChebyshevFilter()
    : m_gainParameter("Gain", Gain, -25.0f, 25.0f, 0.0f, "Db", valueToString, stringToValue),
      m_freqParameter("Freq", Freq, VyxNormalisableRange<float>(16.0f, 20000.0f, frequencyFrom01, frequencyTo01),
                      20000.0f, "Hz", valueToString, stringToValue),
      m_ripplesParameter("Ripples", Ripples, 0.0f, 100.0f, 30.0f, "%", valueToString, stringToValue),
      m_typeParameter("Type", Type, TypeStr, 0) {
    m_group.add(&m_gainParameter);
    m_group.add(&m_freqParameter);
    m_group.add(&m_ripplesParameter);
    m_group.add(&m_typeParameter);
}

// Exponential, so equal steps of the control multiply the cutoff by about the same factor: 0 gives
// 20 Hz, 0.5 gives 639 and 1 gives 20000. Because of the floor to whole hertz, a round trip
// through frequencyTo01() can come back slightly lower.
float VyxShapeChebyshevFilter::frequencyFrom01(float, float, float value) {
    const double q = range(value, 0.0f, 1.0f);
    const double f = std::floor(std::exp((q * 100.0 * 1.20103 + 16.0) * 0.05732506661926935) * 8.17742);
    return range(static_cast<float>(f), 16.0f, 20000.0f);
}

float VyxShapeChebyshevFilter::frequencyTo01(float, float, float value) {
    // The constant subtracted is ln 8.17742, the factor in frequencyFrom01(), so the two must
    // change together. Cutoffs below about 20.5 Hz come out negative and clamp to 0.
    const double lnF = std::log(value);
    const double q = ((lnF - 2.1013766974415518) / 0.05732506661926935 - 16.0) / 120.103;
    return range(static_cast<float>(q), 0.0f, 1.0f);
}

void VyxShapeChebyshevFilter::prepareToPlay(double, int32_t) {
    m_gain.reset(m_gainParameter.getValue(), 96);
    m_frequency.reset(m_freqParameter.getValue(), 384);
}

namespace {
using Section = VyxShapeChebyshevFilter::Section;
using ChannelState = VyxShapeChebyshevFilter::ChannelState;

// One sample through both sections and the output shape of the mode.
inline float filterSample(const Section used[2], int mode, float h, ChannelState& s, float x) {
    const Section& A = used[0];
    const Section& B = used[1];
    // Each section keeps two delayed sums: s1 and s2 here, s3 and s4 below. s1 must be updated
    // before s2, because it needs the old s2.
    const float y1 = A.b0 * x + s.s1;
    s.s1 = A.b1 * x + A.a1 * y1 + s.s2;
    s.s2 = A.b2 * x + A.a2 * y1;
    const float y2 = B.b0 * y1 + s.s3;
    s.s3 = B.b1 * y1 + B.a1 * y2 + s.s4;
    s.s4 = B.b2 * y1 + B.a2 * y2;
    s.y1 = y1;
    if (mode == 0) return h * y2;
    // Both sections settle to a constant input at gain 1, so with h at 1 the high-pass cancels it;
    // the band-pass difference y1 - y2 does so at any gain.
    if (mode == 1) return x - h * y2;
    return 2.0f * (y1 - y2) * h;
}
}  // namespace

void VyxShapeChebyshevFilter::filterSettled(VyxAudioBuffer<float>& buffer, int32_t channels, int32_t from, int32_t to,
                                            const Section used[2], int mode, float h) {
    // Local copies: the compiler cannot keep members in registers across the writes
    // to the buffer, which might alias them.
    const Section sections[2] = {used[0], used[1]};
    // Taking one whole channel after another gives the same result as going frame by frame, since
    // the coefficients are fixed and the channels share no state.
    for (int32_t c = 0; c < channels; ++c) {
        float* samples = buffer.getWritePointer(c);
        ChannelState s = m_channel[c];
        for (int32_t i = from; i < to; ++i) samples[i] = filterSample(sections, mode, h, s, samples[i]);
        m_channel[c] = s;
    }
}

void VyxShapeChebyshevFilter::computeSections(float f, float u, float v, float blockLength, Section used[2]) {
    const float o = std::tan(f * kPi / 48000.0f);
    const float S = (u - v) / 2.0f;
    const float C = (u + v) / 2.0f;
    const float J = o * o;
    for (int k = 0; k < 2; ++k) {
        // u and v are reciprocal powers, which makes C a hyperbolic cosine: C * C is at least 1,
        // the larger kC is about 0.85, and the divisor stays positive.
        const float I = 1.0f / (C * C - kC[k]);
        const float L = S * o * I * kM[k];
        const float D = J + L + I;
        Section fresh;
        fresh.a1 = 2.0f * (I - J) / D;
        fresh.a2 = (L - J - I) / D;
        fresh.b0 = J / D;
        fresh.b1 = 2.0f * fresh.b0;
        fresh.b2 = fresh.b0;

        Section& previous = m_previous[k];
        // The sample that triggers a change gets only 1 / blockLength of it: from 0.2 to 0.6 in a
        // block of 4 gives 0.3. previous then takes the full fresh value, so the next sample uses
        // 0.6 if no input moves.
        used[k].a1 = previous.a1 + (fresh.a1 - previous.a1) / blockLength;
        used[k].a2 = previous.a2 + (fresh.a2 - previous.a2) / blockLength;
        used[k].b0 = previous.b0 + (fresh.b0 - previous.b0) / blockLength;
        used[k].b1 = previous.b1 + (fresh.b1 - previous.b1) / blockLength;
        used[k].b2 = previous.b2 + (fresh.b2 - previous.b2) / blockLength;
        previous = fresh;
    }
}

void VyxShapeChebyshevFilter::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    const int mode = static_cast<int>(m_typeParameter.getValue());
    const float ripples = m_ripplesParameter.getValue();
    m_gain.setTarget(range(m_gainParameter.getValue(), -25.0f, 25.0f));
    m_frequency.setTarget(m_freqParameter.getValue());
    if (n <= 0) return;

    VyxScopedNoDenormals noDenormals;
    // 0 % gives a radius of 0.93, the default 30 % gives 0.66 and 100 % gives 0.03.
    const float rippleRadius = ripples / -100.0f * 0.9f + 0.93f;
    // The pole radius takes one of two values per block; the powers depend on nothing
    // else, so they are computed once per radius rather than per sample.
    const float uRipple = std::pow(kE, rippleRadius);
    const float vRipple = std::pow(kE, -rippleRadius);
    const float uLow = std::pow(kE, 0.5f);
    const float vLow = std::pow(kE, -0.5f);
    const float blockLength = static_cast<float>(n);
    const int32_t channels = std::min(buffer.getNumChannels(), 2);

    // Once a sample's fresh coefficients equal the preceding sample's, the blend
    // previous + (fresh - previous) / n gives the same value on every following
    // sample until an input moves; it is computed once, here, by that same formula.
    Section used[2];
    bool settled = false;
    for (int32_t i = 0; i < n; ++i) {
        m_gain.advance();
        const float h = m_gainFactor.get(m_gain.current, [](float gain) { return std::pow(10.0f, gain / 20.0f); });
        m_frequency.advance();
        const float f = m_frequency.current;

        // Below 90 Hz the radius is fixed at 0.5, so the ripple control has no effect there. NaN
        // compares false with 90 and needs its own test to land in this case.
        const bool low = f < 90.0f || std::isnan(f);
        const float u = low ? uLow : uRipple;
        const float v = low ? vLow : vRipple;
        const uint32_t inputs[3] = {std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(u), std::bit_cast<uint32_t>(v)};
        // Comparing bits lets a NaN cutoff match itself; compared as floats it would force a
        // recomputation on every frame.
        if (!m_sectionsValid || !std::equal(inputs, inputs + 3, m_sectionInputs)) {
            computeSections(f, u, v, blockLength, used);
            std::copy(inputs, inputs + 3, m_sectionInputs);
            m_sectionsValid = true;
            settled = false;
        } else if (!settled) {
            // This also fills used on the first frame of a block whose inputs have not changed.
            // used starts each block zeroed, which is why settled must start out false.
            for (int k = 0; k < 2; ++k) {
                const Section& previous = m_previous[k];
                used[k].a1 = previous.a1 + (previous.a1 - previous.a1) / blockLength;
                used[k].a2 = previous.a2 + (previous.a2 - previous.a2) / blockLength;
                used[k].b0 = previous.b0 + (previous.b0 - previous.b0) / blockLength;
                used[k].b1 = previous.b1 + (previous.b1 - previous.b1) / blockLength;
                used[k].b2 = previous.b2 + (previous.b2 - previous.b2) / blockLength;
            }
            settled = true;
        }

        for (int32_t c = 0; c < channels; ++c) {
            float* samples = buffer.getWritePointer(c);
            samples[i] = filterSample(used, mode, h, m_channel[c], samples[i]);
        }
        // Nothing moves for the rest of the block: run it with the state in registers.
        if (settled && !m_gain.isMoving() && !m_frequency.isMoving()) {
            // Frame i is already filtered, hence i + 1; the call covers the rest of the block, so
            // the loop must end here.
            filterSettled(buffer, channels, i + 1, n, used, mode, h);
            break;
        }
    }
}

}  // namespace Vyx::Cre
