#pragma once

// Sums the outputs of several render stages (the children of a project, page or
// module node) into one block. The mix does not own its inputs.
//
// Real-time contract: process() never allocates, locks or does I/O. The scratch
// buffer is sized in the constructor and grown by prepareToPlay() (control side);
// a block longer than the scratch buffer is rendered in scratch-sized pieces.
// add(), remove() and clear() are called by the owner only between blocks or on the
// render thread outside process(); they may allocate.

#include <vector>

#include "dsp/vyx_render_base.h"
#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxRenderMixI {
public:
    virtual void add(VyxRenderI* stage) = 0;
    virtual void remove(VyxRenderI* stage) = 0;
    virtual bool empty() const = 0;
    virtual void clear() = 0;

protected:
    ~VyxRenderMixI() = default;
};

class VyxRenderMixBase : public VyxRenderMixI {
protected:
    ~VyxRenderMixBase() = default;
    std::vector<VyxRenderI*> m_inputs;
};

class VyxRenderMix : public VyxRenderBase, public VyxRenderMixBase {
public:
    VyxRenderMix();

    void add(VyxRenderI* stage) override;
    void remove(VyxRenderI* stage) override;
    void clear() override { m_inputs.clear(); }
    bool empty() const override { return m_inputs.empty(); }

    std::string getId() const override { return "VyxRenderMix"; }
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    int32_t count() const override;

    int32_t getScratchFrames() const { return m_scratch.getNumFrames(); }

private:
    void mixInto(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t offset, int32_t n);

    VyxAudioBuffer<float> m_scratch;
};

}  // namespace Vyx::Cre
