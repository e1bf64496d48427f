#pragma once

// Drives the signal and bends it softly above a ceiling, mixed with the dry signal
// (plug-in id 61). All four settings glide over 96 samples.
//
// Real-time contract: process() reads each parameter once per block and never
// allocates, locks or does I/O. The powers of two behind drive, hardness and ceiling
// are recomputed only on samples where their glide moves.

#include "dsp/vyx_glide.h"
#include "dsp/vyx_last_result.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShapeDistortion : public VyxRenderBase {
public:
    enum ParameterId { Gain = 0, Hardness = 1, Max = 2, Mix = 3 };

    VyxShapeDistortion();

    std::string getId() const override { return "VyxShapeDistortion"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

private:
    VyxRenderParameterGroupArray<VyxRenderParameter, 4> m_group;
    VyxRenderParameterRanged m_gainParameter;
    VyxRenderParameterRanged m_hardnessParameter;
    VyxRenderParameterRanged m_maxParameter;
    VyxRenderParameterRanged m_mixParameter;
    VyxGlide m_gain;
    VyxGlide m_hardness;
    VyxGlide m_max;
    VyxGlide m_mix;
    VyxLastResult m_drive;
    VyxLastResult m_hardnessFactor;
    VyxLastResult m_ceiling;
};

}  // namespace Vyx::Cre
