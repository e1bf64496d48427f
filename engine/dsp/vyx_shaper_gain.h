#pragma once

// Scales every channel by a percentage of up to 400 % (plug-in id 3), gliding over
// 96 samples to a new setting.
//
// Real-time contract: process() reads its parameter once per block and never
// allocates, locks or does I/O.

#include "dsp/vyx_glide.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShaperGain : public VyxRenderBase {
public:
    enum ParameterId { Gain = 0 };

    VyxShaperGain();

    std::string getId() const override { return "VyxShapeVol"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

private:
    VyxRenderParameterGroupArray<VyxRenderParameter, 1> m_group;
    VyxRenderParameterRanged m_gainParameter;
    VyxGlide m_gain;
};

}  // namespace Vyx::Cre
