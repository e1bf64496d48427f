/*
 * Passes positions, preparation and reset on to a list of stages and runs them in turn on the same
 * buffer, each working on the previous one's output. The chain also keeps its own start and end,
 * which process() checks before running any stage.
 */
#include "dsp/vyx_render_chain.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

int32_t VyxRenderChain::getChannels() const {
    int32_t channels = 2;
    for (const VyxRenderI* stage : m_stages) channels = std::max(channels, stage->getChannels());
    return channels;
}

void VyxRenderChain::setStart(int64_t position) {
    VyxRenderBase::setStart(position);
    for (VyxRenderI* stage : m_stages) stage->setStart(position);
}

void VyxRenderChain::setEnd(int64_t position) {
    VyxRenderBase::setEnd(position);
    for (VyxRenderI* stage : m_stages) stage->setEnd(position);
}

void VyxRenderChain::prepareToPlay(double sampleRate, int32_t blockSize) {
    for (VyxRenderI* stage : m_stages) stage->prepareToPlay(sampleRate, blockSize);
}

void VyxRenderChain::reset() {
    VyxRenderBase::reset();
    for (VyxRenderI* stage : m_stages) stage->reset();
}

int32_t VyxRenderChain::count() const {
    int32_t total = 0;
    // Summing the stages' own counts makes a nested chain contribute its contents instead of one.
    for (const VyxRenderI* stage : m_stages) total += stage->count();
    return total;
}

void VyxRenderChain::add(VyxRenderI* stage) { m_stages.push_back(stage); }

void VyxRenderChain::remove(VyxRenderI* stage) {
    // Only the first match is erased, so a stage added twice stays in the chain once.
    const auto it = std::find(m_stages.begin(), m_stages.end(), stage);
    if (it == m_stages.end()) {
        VYX_RENDERclient->trace(VyxSeverity::Error, "Child render remove not existing in chain render !!!");
        return;
    }
    m_stages.erase(it);
}

void VyxRenderChain::process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    if (m_stages.empty()) return;
    const uint64_t blockEnd = static_cast<uint64_t>(static_cast<int64_t>(t) + n);
    if (m_start > blockEnd && m_end < t) return;

    // The first stage to run produces the audio; once a stage has ended, the stages
    // appended before it have nothing left to work on in this block.
    for (auto it = m_stages.rbegin(); it != m_stages.rend(); ++it) {
        // The end is exclusive: a stage ending exactly at t is over. With A, B and C appended and
        // B ended, only C runs, even if A has not ended.
        if ((*it)->getEnd() <= t) break;
        (*it)->process(buffer, t, n);
    }
}

}  // namespace Vyx::Cre
