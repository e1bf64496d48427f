#pragma once

// Runs an effect and a reference copy of its plain per-sample algorithm side by side
// over a script of blocks (parameter moves, glides, steady stretches, odd block
// lengths) and compares their output bit for bit. Effects that skip work on settled
// parameters must sound exactly as if they did not.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/vyx_render_base.h"
#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre::testing {

struct ScriptedBlock {
    const char* label;
    int32_t frames;
    std::vector<std::pair<int32_t, float>> changes;  // parameter id, new value, set before the block
};

// White noise in [-0.5, 0.5) from a fixed generator, so both sides get the same input.
inline void fillNoise(VyxAudioBuffer<float>& buffer, int32_t frames, uint32_t& seed) {
    for (int32_t c = 0; c < buffer.getNumChannels(); ++c)
        for (int32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            buffer.getWritePointer(c)[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
}

// Reference: has process(VyxAudioBuffer<float>&, int32_t n) reading the parameter
// values from the effect's own group, as the effect does.
template <typename Reference>
void expectSameBitsAsReference(VyxRenderI& effect, Reference& reference, const std::vector<ScriptedBlock>& script) {
    int32_t longest = 1;
    for (const ScriptedBlock& block : script) longest = std::max(longest, block.frames);
    VyxAudioBuffer<float> actual(2, longest);
    VyxAudioBuffer<float> expected(2, longest);
    uint32_t seed = 12345;
    uint64_t t = 0;
    int64_t frame = 0;
    for (const ScriptedBlock& block : script) {
        for (const auto& [id, value] : block.changes) effect.getParameterLayout()->findById(id)->setValue(value);
        fillNoise(actual, block.frames, seed);
        for (int32_t c = 0; c < 2; ++c)
            std::copy_n(actual.getReadPointer(c), block.frames, expected.getWritePointer(c));
        effect.process(actual, t, block.frames);
        reference.process(expected, block.frames);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < block.frames; ++i) {
                const float a = actual.getReadPointer(c)[i];
                const float e = expected.getReadPointer(c)[i];
                if (std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(e)) {
                    ADD_FAILURE() << block.label << ": channel " << c << " frame " << frame + i << " is " << a
                                  << ", the per-sample algorithm gives " << e;
                    return;
                }
            }
        t += static_cast<uint64_t>(block.frames);
        frame += block.frames;
    }
}

}  // namespace Vyx::Cre::testing
