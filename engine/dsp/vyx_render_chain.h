#pragma once

// A sequence of render stages run on one block, from the last appended to the first:
// owners append their stages in the reverse of the order in which they must run.
//
// The chain does not own its stages. Render-thread contract as for every stage
// (vyx_render_base.h); add() and remove() may allocate and are called only while the
// owner is not being rendered, or on the render thread outside process().

#include <vector>

#include "dsp/vyx_render_base.h"

namespace Vyx::Cre {

class VyxRenderChain : public VyxRenderBase {
public:
    std::string getId() const override { return "VyxRenderChain"; }
    int32_t getChannels() const override;
    void setStart(int64_t position) override;
    void setEnd(int64_t position) override;
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void reset() override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    int32_t count() const override;

    virtual void add(VyxRenderI* stage);
    virtual void remove(VyxRenderI* stage);
    virtual bool empty() const { return m_stages.empty(); }

private:
    std::vector<VyxRenderI*> m_stages;
};

}  // namespace Vyx::Cre
