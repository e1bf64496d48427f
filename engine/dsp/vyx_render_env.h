#pragma once

// The envelope stage: a pattern's start fade and stop fade applied to channels 0
// and 1 of its audio. Render-thread contract as for every stage (vyx_render_base.h);
// the pattern render node rewrites both faders on the same thread.

#include "dsp/vyx_fader.h"
#include "dsp/vyx_render_base.h"

namespace Vyx::Cre {

class VyxRenderEnv : public VyxRenderBase {
public:
    std::string getId() const override { return "VyxShapeEnv"; }
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    int32_t count() const override { return 1; }

    VyxFaderStd startFade;
    VyxFaderStd stopFade;
};

}  // namespace Vyx::Cre
