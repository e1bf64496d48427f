/*
 * Drives each sample, bends what rises above a ceiling and blends the result with the dry input.
 * At the start of a block the parameter values become the targets of four glides; each frame
 * advances the glides once, and all channels then use the same drive, hardness, ceiling and mix.
 * prepareToPlay() sets the glides from the current parameter values.
 */
#include "dsp/vyx_shape_distortion.h"

#include <cmath>

namespace Vyx::Cre {

VyxShapeDistortion::VyxShapeDistortion()
    : m_gainParameter("Gain", Gain, 0.0f, 50.0f, 0.0f, "Db", valueToString, stringToValue),
      m_hardnessParameter("Hardness", Hardness, 1.0f, 10.0f, 6.0f, {}, valueToString, stringToValue),
      m_maxParameter("Max", Max, -40.0f, 0.0f, 0.0f, "%", valueToString, stringToValue),
      m_mixParameter("Mix", Mix, 0.0f, 100.0f, 50.0f, "%", valueToString, stringToValue) {
    m_group.add(&m_gainParameter);
    m_group.add(&m_hardnessParameter);
    m_group.add(&m_maxParameter);
    m_group.add(&m_mixParameter);
}

void VyxShapeDistortion::prepareToPlay(double, int32_t) {
    m_gain.reset(m_gainParameter.getValue(), 96);
    m_hardness.reset(m_hardnessParameter.getValue(), 96);
    m_max.reset(m_maxParameter.getValue(), 96);
    m_mix.reset(m_mixParameter.getValue(), 96);
}

void VyxShapeDistortion::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    m_gain.setTarget(m_gainParameter.getValue());
    m_hardness.setTarget(m_hardnessParameter.getValue());
    m_max.setTarget(m_maxParameter.getValue());
    m_mix.setTarget(m_mixParameter.getValue());

    const int32_t channels = buffer.getNumChannels();
    // Frames are the outer loop so that the glides move once per frame; with channels outside,
    // they would advance once for each channel.
    for (int32_t i = 0; i < n; ++i) {
        m_gain.advance();
        m_hardness.advance();
        m_max.advance();
        m_mix.advance();
        // Six units per doubling of the drive and per halving of the ceiling.
        const float drive = m_drive.get(m_gain.current, [](float gain) { return std::exp2(gain / 6.0f); });
        const float hardness = m_hardnessFactor.get(m_hardness.current, [](float value) { return std::exp2(value); });
        const float ceiling = m_ceiling.get(m_max.current, [](float max) { return std::exp2(max / 6.0f); });
        const float wet = m_mix.current / 100.0f;

        for (int32_t c = 0; c < channels; ++c) {
            float* samples = buffer.getWritePointer(c);
            const float x = samples[i];
            const float e = drive * x;
            const float magnitude = std::fabs(e);
            float y = e;
            if (magnitude > ceiling) {
                // The excess over the ceiling is squeezed into a fraction below 1, so the result
                // stays under ceiling + 1. With ceiling 1, hardness factor 64 and magnitude 3 it
                // is 1 + 2/66, about 1.03. At the ceiling the fraction is 0, so the curve joins
                // the straight part without a jump.
                y = ceiling + (magnitude - ceiling) / (hardness + magnitude - ceiling);
                // The curve was computed on the magnitude; the drive is positive, so x carries the
                // sign to restore.
                if (x < 0.0f) y = -y;
            }
            samples[i] = x * (1.0f - wet) + y * wet;
        }
    }
}

}  // namespace Vyx::Cre
