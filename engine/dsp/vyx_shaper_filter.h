#pragma once

// A one-pole low-pass or high-pass (plug-in id 62) whose cutoff glides towards new
// settings; coefficients are computed for 48000 Hz.
//
// Real-time contract: process() reads each parameter once per block, never
// allocates, locks or does I/O, and runs with denormals flushed to zero. Only
// channels 0 and 1 are filtered.

#include "dsp/vyx_glide.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShapeSimpleFilter : public VyxRenderBase {
public:
    enum ParameterId { Freq = 0, Type = 1 };
    static const VyxStringArray TypeStr;

    VyxShapeSimpleFilter();

    std::string getId() const override { return "VyxShapeSimpleFilter"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

    // A fourth-power mapping, so that the lower half of the control covers the
    // musically busy low frequencies.
    static float frequencyFrom01(float minimum, float maximum, float value);
    static float frequencyTo01(float minimum, float maximum, float value);

private:
    float m_previous[2] = {0.0f, 0.0f};
    VyxGlide m_frequency;

    VyxRenderParameterGroupArray<VyxRenderParameter, 2> m_group;
    VyxRenderParameterRanged m_freqParameter;
    VyxRenderParameterChoise m_typeParameter;
};

}  // namespace Vyx::Cre
