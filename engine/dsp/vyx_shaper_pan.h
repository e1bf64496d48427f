#pragma once

// Places a stereo signal between left and right (plug-in id 2) with one of four pan
// laws, each normalised so that the centre leaves the signal unchanged. Gains glide
// over 96 samples to a new setting.
//
// Real-time contract: process() reads its parameters once per block and never
// allocates, locks or does I/O. Blocks that are not stereo pass untouched.

#include "dsp/vyx_glide.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShapePan : public VyxRenderBase {
public:
    enum ParameterId { Pan = 0, Type = 1 };
    static const VyxStringArray TypeStr;

    VyxShapePan();

    std::string getId() const override { return "VyxShapePan"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

    // Computes both gains from "Pan" and "Type" and sets them as the glides' targets.
    void update();

    static std::string panToString(float value, int32_t maximumLength);
    static float stringToPan(const std::string& text);

private:
    VyxRenderParameterGroupArray<VyxRenderParameter, 2> m_group;
    VyxRenderParameterRanged m_pan;
    VyxRenderParameterChoise m_type;
    VyxGlide m_left{1.0f, 1.0f, 0.0f, 0};
    VyxGlide m_right{1.0f, 1.0f, 0.0f, 0};
};

}  // namespace Vyx::Cre
