/*
 * Works on each sample's level in decibels: the log of its magnitude plus the boost is bent above
 * the threshold, capped at the wall and turned back into a sample with the original sign.
 */
#include "dsp/vyx_shape_soft_clipper.h"

#include <algorithm>
#include <cmath>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

VyxShapeSoftClipper::VyxShapeSoftClipper()
    : m_enable("Enable", Enable, VyxStringArray("OFF", "On"), 0),
      m_brickWall("BrickWall", BrickWall, -3.0f, 0.0f, -0.5f, "dB"),
      m_boost("Boost", Boost, 0.0f, 10.0f, 0.0f, "dB") {
    m_group.add(&m_enable);
    m_group.add(&m_brickWall);
    m_group.add(&m_boost);
}

void VyxShapeSoftClipper::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    if (m_enable.getValue() < 0.5f) return;
    const float boost = m_boost.getValue();
    const float wall = m_brickWall.getValue();
    const float threshold = m_thresholdOffset + wall;

    for (int32_t c = 0; c < buffer.getNumChannels(); ++c) {
        float* samples = buffer.getWritePointer(c);
        for (int32_t i = 0; i < n; ++i) {
            const float x = samples[i];
            // Zero has no finite logarithm, so silence is left as it is.
            if (x == 0.0f) continue;
            float level = m_k * std::log(std::fabs(x)) + boost;
            if (level > threshold) {
                const float e = level - threshold;
                // With the wall at -0.5 the threshold is -9.5; a level of 0 then gives e = 9.5 and
                // comes out at about -2.1.
                level = std::min(wall, e * m_a1 + m_a2 * e * e + threshold);
            }
            samples[i] = sign(x) * std::exp(level / m_k);
        }
    }
}

}  // namespace Vyx::Cre
