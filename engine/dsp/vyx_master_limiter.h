#pragma once

// The master chain's peak limiter: delays the signal by one frame, pulls the gain
// down to the threshold at the attack rate, lets it back up at the release rate after
// the hold time, applies the make-up gain that maps the threshold onto the ceiling
// and clips hard at the ceiling. Works on stereo blocks only.
//
// Real-time contract: the delay line is allocated at construction and cleared in
// prepareToPlay() (control thread); process() reads each parameter once per block
// and never allocates, locks or does I/O.

#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"
#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxMasterLimiter : public VyxRenderBase {
public:
    enum ParameterId { Enable = 0, Threshhold = 1, LookAHead = 2, Attack = 3, Hold = 4, Release = 5, Limit = 6 };

    VyxMasterLimiter();

    std::string getId() const override { return "Main Limiter"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

private:
    VyxRenderParameterGroupArray<VyxRenderParameterI, 7> m_group;
    VyxRenderParameterChoise m_enable;
    VyxRenderParameterRanged m_threshold;
    VyxRenderParameterRanged m_lookAhead;
    VyxRenderParameterRanged m_attack;
    VyxRenderParameterRanged m_hold;
    VyxRenderParameterRanged m_release;
    VyxRenderParameterRanged m_limit;

    float m_sampleRate = 0.0f;
    int32_t m_writeIndex = 0;
    VyxAudioBuffer<float> m_delay;
    float m_holdCounter = 0.0f;
    float m_currentGain = 0.0f;
    // Decibel factor; 0 until prepared.
    float m_k = 0.0f;
    float m_targetGain = 0.0f;
};

}  // namespace Vyx::Cre
