#include "render/vyx_render_processor_root.h"

#include <algorithm>

#include "render/vyx_top_render.h"

namespace Vyx::Cre {

VyxRenderProcessorRootV2::~VyxRenderProcessorRootV2() {
    VyxScopedLock lock(m_lock);
    m_processables.clear();
}

void VyxRenderProcessorRootV2::apply(VyxRenderProcessorableI* processable) {
    VyxScopedLock lock(m_lock);
    if (std::find(m_processables.begin(), m_processables.end(), processable) == m_processables.end())
        m_processables.push_back(processable);
}

void VyxRenderProcessorRootV2::unapply(VyxRenderProcessorableI* processable) {
    VyxScopedLock lock(m_lock);
    auto found = std::find(m_processables.begin(), m_processables.end(), processable);
    if (found != m_processables.end()) m_processables.erase(found);
}

namespace {

// A command runs between two blocks as the top render's synchronisation hook, which holds
// the render lock and opens the scripts' share: the scripts a command prepares (a selection
// on any stack, linked or not) are waited for no longer than a block waits for its own.
class CommandSync : public VyxWorkerSyncI {
public:
    explicit CommandSync(VyxRenderProcessorCommand& command) : m_command(command) {}
    void sync() override { m_command.execute(); }

private:
    VyxRenderProcessorCommand& m_command;
};

}  // namespace

void VyxRenderProcessorRootV2::execute(VyxRenderProcessorCommand& command) {
    CommandSync sync(command);
    m_topRender->sync(sync);
}

uint64_t VyxRenderProcessorRootV2::getSampleTime() { return m_topRender->getSampleTime(); }

uint64_t VyxRenderProcessorRootV2::getNextSampleTime() {
    return m_topRender->getSampleTime() + static_cast<uint64_t>(m_topRender->getInternalBlockSize());
}

int VyxRenderProcessorRootV2::getFrameSize() { return m_topRender->getInternalBlockSize(); }

void VyxRenderProcessorRootV2::process(VyxAudioBuffer<float>& buffer, uint64_t sampleTime) {
    VyxScopedLock lock(m_lock);
    for (VyxRenderProcessorableI* processable : m_processables) processable->update(sampleTime, buffer.getNumFrames());
}

}  // namespace Vyx::Cre
