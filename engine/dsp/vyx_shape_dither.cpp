/*
 * Requantises the first two channels to a chosen number of bits, adding noise before rounding and
 * feeding earlier rounding errors back into the signal. Settings are read once per block, while
 * the last noise value and two past errors per channel carry over from one block to the next.
 * Those errors belong to one continuous signal, so blocks have to arrive in order.
 */
#include "dsp/vyx_shape_dither.h"

#include <cmath>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

namespace {
VyxNormalisableRange<float> bitRange() {
    VyxNormalisableRange<float> bits(1.0f, 32.0f);
    bits.interval = 1.0f;
    return bits;
}

// range(v, -1, 1) without the two library calls per sample it compiles to: the same
// result for every input, a NaN included (it becomes -1).
inline float clampToFullScale(float v) {
    // The comparison is written so that a NaN fails it and takes the -1 branch.
    const float atLeast = v >= -1.0f ? v : -1.0f;
    return atLeast <= 1.0f ? atLeast : 1.0f;
}

}  // namespace

VyxShapeDither::VyxShapeDither()
    : m_enable("Enable", Enable, VyxStringArray("OFF", "ON"), 0),
      m_resolution("Resolushion", Resolushion, bitRange(), 16.0f, {}, bitToString, bitToValue),
      m_inputGain("Input Gain", InputGain, -48.0f, 48.0f, 0.0f, "dB"),
      m_highpass("Highpass Dither", HighpassDither, VyxStringArray("OFF", "ON"), 0),
      m_noiseShape("NoiseShape", NoiseShape, VyxStringArray("OFF", "ON"), 1),
      m_dcShift("DC Shift (LSB)", DcShift, -2.0f, 2.0f, 0.0f),
      m_ditherAmp("Dither Amp (LSB)", DitherAmp, 0.0f, 4.0f, 1.0f) {
    m_group.add(&m_enable);
    m_group.add(&m_resolution);
    m_group.add(&m_inputGain);
    m_group.add(&m_highpass);
    m_group.add(&m_noiseShape);
    m_group.add(&m_dcShift);
    m_group.add(&m_ditherAmp);
}

// Floors just as process() does, so the text shows the depth in use: 15.9 reads "15".
std::string VyxShapeDither::bitToString(float value, int32_t) {
    return std::to_string(static_cast<long long>(std::floor(value)));
}

float VyxShapeDither::bitToValue(const std::string& text) { return std::floor(stringToValue(text)); }

void VyxShapeDither::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    // Leaving here keeps the noise and error history as it was, and it is picked up again when the
    // stage is enabled.
    if (m_enable.getValue() < 0.5f) return;
    const float bits = m_resolution.getValue();
    const float gainDb = m_inputGain.getValue();
    const float noiseShape = m_noiseShape.getValue();
    // Half a step rounds to the nearest step instead of down.
    const float dc = m_dcShift.getValue() + 0.5f;
    const float amplitude = m_ditherAmp.getValue();
    const float highpass = m_highpass.getValue();
    if (n <= 0) return;

    const float shaping = noiseShape >= 0.5f ? 0.5f : 0.0f;
    const float gain = std::exp2(gainDb / 6.0f);
    // One bit is spent on the sign: 16 bits give 2^15 = 32768 steps per unit of amplitude, and 1
    // bit gives a single step.
    const float steps = std::exp2(std::floor(bits) - 1.0f);
    const float stepSize = 1.0f / steps;
    const int32_t channels = std::min(buffer.getNumChannels(), 2);

    for (int32_t i = 0; i < n; ++i) {
        const float previous = highpass > 0.5f ? m_previousNoise : 0.0f;
        const int32_t u1 = m_random.next();
        const int32_t u2 = m_random.next();
        // The sum of two even draws has a triangular distribution centred near 0, from -1 to
        // 0.9998. Remainders of 2500 and 5000 give 0.75 - 1 = -0.25. It is drawn once per frame,
        // so both channels get the same noise.
        const float r = static_cast<float>((u1 % 10000) + (u2 % 10000)) / 10000.0f - 1.0f;
        m_previousNoise = r;
        const float noise = (r + previous) * amplitude + dc;

        for (int32_t c = 0; c < channels; ++c) {
            float* samples = buffer.getWritePointer(c);
            const float v = samples[i] * gain + shaping * (2.0f * m_error1[c] - m_error2[c]);
            // At 16 bits with a noise term of 0.5, v = 0.1 is 3276.8 steps; adding 0.5 gives
            // 3277.3, which floors to 3277 and is scaled back to about 0.10001.
            const float y = clampToFullScale(std::floor(v * steps + noise) * stepSize);
            samples[i] = y;
            // The older error has to be saved before the next line overwrites it.
            m_error2[c] = m_error1[c];
            m_error1[c] = v - y;
        }
    }
}

}  // namespace Vyx::Cre
