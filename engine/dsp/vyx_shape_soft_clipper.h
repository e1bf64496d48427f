#pragma once

// A soft clipper (plug-in id 30, and the first stage of the master chain): boosts
// the signal and bends levels above a threshold with a quadratic knee so that they
// never pass the brick wall. Stateless.
//
// Real-time contract: process() reads each parameter once per block and never
// allocates, locks or does I/O.

#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"

namespace Vyx::Cre {

class VyxShapeSoftClipper : public VyxRenderBase {
public:
    enum ParameterId { Enable = 0, BrickWall = 1, Boost = 2 };

    VyxShapeSoftClipper();

    std::string getId() const override { return "Soft Clipper"; }
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

private:
    const float m_a1 = 1.017f;
    const float m_a2 = -0.025f;
    // Close to, but not exactly, 20 / ln 10: the knee constants were tuned with it.
    const float m_k = 8.6562004f;
    const float m_thresholdOffset = -9.0f;

    VyxRenderParameterGroupArray<VyxRenderParameterI, 3> m_group;
    VyxRenderParameterChoise m_enable;
    VyxRenderParameterRanged m_brickWall;
    VyxRenderParameterRanged m_boost;
};

}  // namespace Vyx::Cre
