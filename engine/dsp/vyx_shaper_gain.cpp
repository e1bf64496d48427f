/*
 * Scales a block by a gliding gain, with 100 % as a factor of 1.
 */
#include "dsp/vyx_shaper_gain.h"

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

VyxShaperGain::VyxShaperGain()
    : m_gainParameter("Gain", Gain, 0.0f, 400.0f, 100.0f, "%", valueToString, stringToValue) {
    m_group.add(&m_gainParameter);
}

void VyxShaperGain::prepareToPlay(double, int32_t) { m_gain.reset(m_gainParameter.getValue() / 100.0f, 96); }

void VyxShaperGain::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    // The clamp matches the parameter's range: 400 % is a factor of 4.
    m_gain.setTarget(range(m_gainParameter.getValue() / 100.0f, 0.0f, 4.0f));
    applyGlidingGain(m_gain, buffer, n);
}

}  // namespace Vyx::Cre
