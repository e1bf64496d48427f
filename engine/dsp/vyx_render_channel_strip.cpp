#include "dsp/vyx_render_channel_strip.h"

#include <algorithm>

namespace Vyx::Cre {

void VyxRenderChannelStrip::process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    if (n <= 0) return;
    const int32_t channels = std::min(buffer.getNumChannels(), 2);
    const VyxRenderSmoothAbsValueI* positionGain = m_positionGain.get();
    // Neither gain moves in this block: the same product on every frame, without the
    // per-frame calls.
    if (!volume.isMoving() && (positionGain == nullptr || positionGain->holdsOver(t, n))) {
        float g = volume.current;
        if (positionGain) g *= positionGain->getValueAt(t);
        applySteadyGain(g, buffer, channels, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        float g = volume.current;
        volume.advance();
        if (positionGain) g *= positionGain->getValueAt(t + static_cast<uint64_t>(i));
        for (int32_t c = 0; c < channels; ++c) buffer.getWritePointer(c)[i] *= g;
    }
}

}  // namespace Vyx::Cre
