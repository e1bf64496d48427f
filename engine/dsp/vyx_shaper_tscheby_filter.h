#pragma once

// A 4-pole Chebyshev filter (plug-in id 63) with low-pass, high-pass and band-pass
// outputs, output gain and ripple control. Cutoff and gain glide towards new
// settings so that changes do not click; coefficients are computed for 48000 Hz.
//
// Real-time contract: process() reads each parameter once per block, never
// allocates, locks or does I/O, and runs with denormals flushed to zero. Only
// channels 0 and 1 are filtered.
//
// Cost: the gain factor and the coefficients are functions of the gliding gain, the
// gliding cutoff and the pole radius only. They are recomputed on the samples where
// one of those moves and reused, bit for bit, while all of them stand still, so a
// settled filter costs its two biquads per sample and nothing more.

#include "dsp/vyx_glide.h"
#include "dsp/vyx_last_result.h"
#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShapeChebyshevFilter : public VyxRenderBase {
public:
    enum ParameterId { Gain = 0, Freq = 1, Ripples = 2, Type = 3 };
    static const VyxStringArray TypeStr;

    VyxShapeChebyshevFilter();

    std::string getId() const override { return "VyxShapeTschebyFilterV2"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

    // Normalised 0..1 to cutoff in Hz and back; minimum and maximum are ignored.
    static float frequencyFrom01(float minimum, float maximum, float value);
    static float frequencyTo01(float minimum, float maximum, float value);

    // The coefficients of one 2-pole section and one channel's filter state.
    struct Section {
        float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    };
    struct ChannelState {
        float y1 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

private:
    // Recomputes both sections for cutoff f and pole-radius powers u, v, blends them
    // with the preceding sample's over the block length into used, and keeps them as
    // the preceding ones.
    void computeSections(float f, float u, float v, float blockLength, Section used[2]);
    // Frames [from, to) with coefficients and gain factor that no longer move.
    void filterSettled(VyxAudioBuffer<float>& buffer, int32_t channels, int32_t from, int32_t to, const Section used[2],
                       int mode, float h);

    Section m_previous[2];
    ChannelState m_channel[2];
    VyxGlide m_gain;
    VyxGlide m_frequency;

    // The inputs m_previous was computed from, bit for bit.
    uint32_t m_sectionInputs[3] = {0, 0, 0};
    bool m_sectionsValid = false;
    VyxLastResult m_gainFactor;

    VyxRenderParameterGroupArray<VyxRenderParameter, 4> m_group;
    VyxRenderParameterRanged m_gainParameter;
    VyxRenderParameterRanged m_freqParameter;
    VyxRenderParameterRanged m_ripplesParameter;
    VyxRenderParameterChoise m_typeParameter;
};

}  // namespace Vyx::Cre
