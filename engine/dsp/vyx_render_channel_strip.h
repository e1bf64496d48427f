#pragma once

// Applies a playback's volume, gliding to new values, and optionally a second,
// position-based gain supplied by the owner (the page's layer volume of a pattern).
//
// Real-time contract: process() never allocates, locks or does I/O. The owner sets
// the volume glide and attaches the position gain on the render thread or under the
// top render's lock; the strip itself does not lock.

#include <memory>

#include "dsp/vyx_glide.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_smooth_abs_value.h"

namespace Vyx::Cre {

class VyxRenderChannelStrip : public VyxRenderBase {
public:
    std::string getId() const override { return "VyxChannelStripMix"; }
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;

    void setPositionGain(std::shared_ptr<VyxRenderSmoothAbsValueI> gain) { m_positionGain = std::move(gain); }
    const std::shared_ptr<VyxRenderSmoothAbsValueI>& getPositionGain() const { return m_positionGain; }

    // The owner's label for the strip (a pattern names it after itself); the stage
    // id stays the same for every strip.
    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }

    // The owner writes target, current, step and ramp length directly.
    VyxGlide volume{1.0f, 1.0f, 0.0f, 0};

private:
    std::shared_ptr<VyxRenderSmoothAbsValueI> m_positionGain;
    std::string m_name;
};

}  // namespace Vyx::Cre
