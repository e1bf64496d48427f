/*
 * Turns a percentage into a gain of 0 to 1 and applies it through a glide, for which process()
 * sets only the target.
 */
#include "dsp/vyx_shape_volume.h"

namespace Vyx::Cre {

VyxShapeVolume::VyxShapeVolume() : m_volume("Vol", Vol, 0.0f, 100.0f, 100.0f, "%", valueToString, stringToValue) {
    m_group.add(&m_volume);
}

void VyxShapeVolume::prepareToPlay(double, int32_t) { m_gain.reset(m_volume.getValue() / 100.0f, 96); }

void VyxShapeVolume::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    m_gain.setTarget(m_volume.getValue() / 100.0f);
    applyGlidingGain(m_gain, buffer, n);
}

}  // namespace Vyx::Cre
