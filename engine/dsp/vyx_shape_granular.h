#pragma once

// Replaces the signal by overlapping grains (plug-in id 91): random excerpts of the
// last two seconds of input, played at double speed under a smooth envelope. The
// dry signal is not passed through.
//
// Real-time contract: the history is allocated at construction, and the live grains
// sit in a fixed pool of kMaxGrains kept in start order, so process() never
// allocates, locks or does I/O. Grain parameters come from a generator of the stage's
// own, never from the C library's rand(), whose lock every drawing thread shares.

#include <array>
#include <cstdint>

#include "dsp/vyx_render_base.h"
#include "dsp/vyx_render_parameter.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_render_random.h"
#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxShapeGranular : public VyxRenderBase {
public:
    static constexpr int32_t kMaxGrains = 20;

    struct Grain {
        uint64_t start = 0;
        int32_t length = 0;
        int32_t offset = 0;
        float attack = 0.0f;
        float inverseAttack = 0.0f;
        float attackEnd = 0.0f;
        float inverseRelease = 0.0f;
        float curve = 0.0f;
        float inverseLength = 0.0f;
        float speed = 0.0f;
        float amplitude = 0.0f;

        float envelope(int64_t x) const;
        // Adds this grain to frames 0..n-1 of the output, which start at position t.
        void process(VyxAudioBuffer<float>& buffer, int32_t n, const VyxAudioBuffer<float>& history, uint64_t t) const;
    };

    VyxShapeGranular();
    // Grain choices drawn from a generator started at `seed`: the same input then gives the
    // same grains.
    explicit VyxShapeGranular(uint64_t seed);

    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override;
    VyxRenderParameterGroupI* getParameterLayout() override { return &m_group; }

    void addGrains(uint64_t t, int32_t n);
    int32_t liveGrains() const { return m_grainCount; }

private:
    void insertGrain(const Grain& grain);

    VyxAudioBuffer<float> m_history;
    int32_t m_writeIndex = 0;
    std::array<Grain, kMaxGrains> m_grains{};
    int32_t m_grainCount = 0;
    const int32_t m_historyLength = 96000;
    const int32_t m_sampleRate = 48000;
    const float m_lengthFactor = 0.59f;
    const float m_amplitudeBase = 0.8f;
    const float m_amplitudeSpread = 0.5f;
    const float m_offsetFactor = 0.5f;
    const float m_startSpread = 0.5f;
    const float m_rate = 0.2f;
    const float m_curve = 0.7f;
    const float m_attackShare = 0.4f;
    const float m_hold = 0.6f;
    VyxRenderRandom m_random;

    VyxRenderParameterGroupArray<VyxRenderParameterSimple, 1> m_group;
    // Exposed for hosts; the processing does not read it.
    VyxRenderParameterSimple m_parameter;
};

}  // namespace Vyx::Cre
