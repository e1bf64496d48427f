#pragma once

// Runs render commands under the top render's lock and, once per block and before
// that block is rendered, updates every registered processable (render controls and
// priority processors) with the block's sample time. Its own lock guards only the processable list and is always
// taken after the render lock.

#include <vector>

#include "foundation/vyx_critical_section.h"
#include "render/vyx_render_processor.h"

namespace Vyx::Cre {

class VyxRenderProcessorRootV2 : public VyxRenderProcessorI, public VyxProcessorI {
public:
    explicit VyxRenderProcessorRootV2(VyxTopRender* topRender) : m_topRender(topRender) {}
    ~VyxRenderProcessorRootV2() override;

    void apply(VyxRenderProcessorableI* processable) override;
    void unapply(VyxRenderProcessorableI* processable) override;
    void execute(VyxRenderProcessorCommand& command) override;
    uint64_t getSampleTime() override;
    uint64_t getNextSampleTime() override;
    int getFrameSize() override;
    VyxTopRender* getRenderWorker() override { return m_topRender; }

    void prepareToPlay(double, int) override {}
    // Writes no audio: updates the processables in registration order.
    void process(VyxAudioBuffer<float>& buffer, uint64_t sampleTime) override;
    void releaseResource() override {}

private:
    VyxCriticalSection m_lock;
    std::vector<VyxRenderProcessorableI*> m_processables;
    VyxTopRender* m_topRender;
};

}  // namespace Vyx::Cre
