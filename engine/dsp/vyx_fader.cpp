/*
 * Computes the gain of a fade at a sample position and multiplies it into a block. setShape()
 * reduces one number to curvature, k1 and k2; getGain() reads these for curved fades, and
 * process() calls getGain() once per frame.
 */
#include "dsp/vyx_fader.h"

#include <cmath>

#include "foundation/vyx_math.h"

constinit FADER_TEST_CLIENT_TYPE FADER_TESTclient_instance;
Vyx::Cre::VyxTraceClient* const FADER_TESTclient = &FADER_TESTclient_instance;

namespace Vyx::Cre {

float VyxFaderStd::getGain(uint64_t t) const {
    if (startGain == endGain) return startGain;
    if (t < start) return startGain;
    // A fade of length 0 always returns by this point, so the divisions by L below never see zero.
    if (t >= start + length) return endGain;

    const float x = static_cast<float>(t - start);
    const float L = static_cast<float>(length);
    if (shape == 0.5f) return range(startGain + (delta / L) * x, 0.0f, 1.0f);

    const float p = x / L;
    const float g = curvature;
    float h;
    // h runs from 0 to 1 when rising and from 1 to 0 when falling, and is laid over the lower
    // gain. With shape 0.75, a rise from 0 to 1 has g = 0.5 and k2 = 4, so halfway h = 1 - 0.5 *
    // 2^-1 = 0.75.
    if (shape > 0.5f) {
        if (delta >= 0.0f)
            h = 1.0f - (1.0f - p) * std::exp2(-g * k2 * p);
        else
            h = 1.0f - p * std::exp2(g * k2 * (p - 1.0f));
    } else {
        if (delta >= 0.0f)
            h = p * std::exp2((1.0f - g) * k1 * (p - 1.0f));
        else
            h = (1.0f - p) * std::exp2(-(1.0f - g) * k1 * p);
    }
    const float base = delta > 0.0f ? startGain : endGain;
    return range(std::fabs(delta) * h + base, 0.0f, 1.0f);
}

void VyxFaderStd::process(VyxAudioBuffer<float>& buffer, int32_t channels, uint64_t t, int32_t n) const {
    const int32_t usable = std::min(channels, buffer.getNumChannels());
    for (int32_t j = 0; j < n; ++j) {
        const float g = getGain(t + static_cast<uint64_t>(j));
        for (int32_t c = 0; c < usable; ++c) buffer.getWritePointer(c)[j] *= g;
    }
}

void VyxFaderStd::setShape(float value) {
    shape = range(value, 0.0f, 1.0f);
    float g = shape <= 0.5f ? 2.0f * shape : 2.0f * (shape - 0.5f);
    g = range(g, 0.0001f, 0.9999f);
    curvature = g;
    k1 = std::exp2(1.0f / g);
    k2 = std::exp2(1.0f / (1.0f - g));
}

}  // namespace Vyx::Cre
