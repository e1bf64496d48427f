#pragma once

// The last stage of the master chain: quantises to a chosen number of bits with
// triangular noise of a few least significant bits plus a DC offset, and feeds the
// quantisation error back through a second-order noise-shaping filter.
//
// Real-time contract: process() reads each parameter once per block and never
// allocates or does I/O. Its noise comes from a generator of its own, never from the C
// library's rand(), whose lock is shared with every other thread that draws from it.
// Only channels 0 and 1 are quantised.

#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_render_random.h"

namespace Vyx::Cre {

class VyxShapeDither : public VyxRenderBase {
public:
    enum ParameterId {
        Enable = 0,
        Resolushion = 1,
        InputGain = 2,
        HighpassDither = 3,
        NoiseShape = 4,
        DcShift = 5,
        DitherAmp = 6
    };

    VyxShapeDither();

    std::string getId() const override { return "Dither"; }
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

    // Bit depths are whole numbers.
    static std::string bitToString(float value, int32_t maximumLength);
    static float bitToValue(const std::string& text);

private:
    VyxRenderParameterGroupArray<VyxRenderParameterI, 7> m_group;
    VyxRenderParameterChoise m_enable;
    VyxRenderParameterRanged m_resolution;
    VyxRenderParameterRanged m_inputGain;
    VyxRenderParameterChoise m_highpass;
    VyxRenderParameterChoise m_noiseShape;
    VyxRenderParameterRanged m_dcShift;
    VyxRenderParameterRanged m_ditherAmp;

    float m_error1[2] = {0.0f, 0.0f};
    float m_error2[2] = {0.0f, 0.0f};
    float m_previousNoise = 0.0f;
    VyxRenderRandom m_random;
};

}  // namespace Vyx::Cre
