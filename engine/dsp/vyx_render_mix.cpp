/*
 * Lets several borrowed stages play as one. A lone input renders straight into the caller's
 * buffer; two or more render in the order they were added, one after another, into a shared
 * scratch buffer. Because the scratch is shared, an input's output has to be summed into the block
 * before the next input renders.
 */
#include "dsp/vyx_render_mix.h"

#include <algorithm>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

VyxRenderMix::VyxRenderMix() : m_scratch(2, 1024) {}

void VyxRenderMix::add(VyxRenderI* stage) {
    if (std::find(m_inputs.begin(), m_inputs.end(), stage) != m_inputs.end()) {
        VYX_RENDERclient->trace(VyxSeverity::Error, "Child render add twice to mix render !!!");
        return;
    }
    m_inputs.push_back(stage);
}

void VyxRenderMix::remove(VyxRenderI* stage) {
    const auto it = std::find(m_inputs.begin(), m_inputs.end(), stage);
    if (it != m_inputs.end()) m_inputs.erase(it);
}

void VyxRenderMix::prepareToPlay(double sampleRate, int32_t blockSize) {
    // The scratch buffer only grows, and only here: the render thread never allocates.
    if (blockSize > m_scratch.getNumFrames()) m_scratch.init(m_scratch.getNumChannels(), blockSize);
    for (VyxRenderI* input : m_inputs) input->prepareToPlay(sampleRate, blockSize);
}

int32_t VyxRenderMix::count() const {
    int32_t total = 0;
    for (const VyxRenderI* input : m_inputs) total += input->count();
    return total;
}

void VyxRenderMix::process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    if (m_inputs.empty()) return;
    // Here the stage works in place and sees whatever the buffer already holds, while with two or
    // more inputs each one starts from silence.
    if (m_inputs.size() == 1) {
        m_inputs.front()->process(buffer, t, n);
        return;
    }
    const int32_t piece = m_scratch.getNumFrames();
    if (piece <= 0) return;
    // With 1024 scratch frames, a block of 2500 is rendered as 1024, 1024 and 452 frames, with t
    // moved on by 0, 1024 and 2048.
    for (int32_t offset = 0; offset < n; offset += piece)
        mixInto(buffer, t + static_cast<uint64_t>(offset), offset, std::min(piece, n - offset));
}

// Renders every input into the scratch buffer and sums it into frames
// offset .. offset+n-1 of the output: the first input is copied, the others added.
void VyxRenderMix::mixInto(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t offset, int32_t n) {
    const int32_t channels = std::min(buffer.getNumChannels(), m_scratch.getNumChannels());
    // The inputs still render all n frames; only those that fit in the output are written.
    const int32_t frames = std::max(0, std::min(n, buffer.getNumFrames() - offset));
    bool first = true;
    for (VyxRenderI* input : m_inputs) {
        // Without this, an input that processes in place would work on the previous input's
        // output.
        for (int32_t c = 0; c < m_scratch.getNumChannels(); ++c) m_scratch.clear(c, 0, n);
        input->process(m_scratch, t, n);
        for (int32_t c = 0; c < channels; ++c) {
            const float* source = m_scratch.getReadPointer(c);
            float* target = buffer.getWritePointer(c) + offset;
            if (first)
                std::copy_n(source, frames, target);
            else
                for (int32_t i = 0; i < frames; ++i) target[i] += source[i];
        }
        first = false;
    }
}

}  // namespace Vyx::Cre
