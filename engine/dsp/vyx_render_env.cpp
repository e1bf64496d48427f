#include "dsp/vyx_render_env.h"

#include <algorithm>

namespace Vyx::Cre {

namespace {

// Multiplies channels 0 and 1 (as far as the buffer has them) frame by frame.
void applyFade(const VyxFaderStd& fade, VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    fade.process(buffer, std::min(buffer.getNumChannels(), 2), t, n);
}

}  // namespace

void VyxRenderEnv::process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(t) + n);

    // A start fade that has not begun yet and starts from silence must not silence
    // the block: the pattern is not playing yet and the owner decides what we hear.
    if (startFade.start > e && startFade.startGain == 0.0f) return;
    if (stopFade.getEnd() <= t && stopFade.endGain == 0.0f) return;
    if (buffer.getNumChannels() <= 0) return;

    if (startFade.start != kVyxUndefinedPosition && startFade.start <= e) {
        const float a = startFade.getGain(t);
        const float b = startFade.getGain(e);
        if (!(a == b && startFade.endGain == 1.0f)) applyFade(startFade, buffer, t, n);
    }

    if (stopFade.start != kVyxUndefinedPosition && stopFade.start <= e) {
        const float a = stopFade.getGain(t);
        const float b = stopFade.getGain(e);
        if (a == b && stopFade.endGain == 0.0f) return;
        applyFade(stopFade, buffer, t, n);
    }
}

}  // namespace Vyx::Cre
