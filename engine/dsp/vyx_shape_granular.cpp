/*
 * Records the input in a ring of 96000 frames per channel, then replaces the block by the sum of
 * the grains that read that ring. The order in process() matters: finished grains go first, which
 * frees slots, and the input is recorded before the buffer is cleared. addGrains() then draws new
 * grains and insertGrain() files them by start position. Grain::process() adds the share of one
 * grain, and the sum is clamped last.
 */
#include "dsp/vyx_shape_granular.h"

#include <cmath>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

namespace {
// The % operator keeps the sign of the dividend, so a negative index needs the length added: -3 in
// a ring of 96000 becomes 95997.
int64_t wrapIndex(int64_t index, int64_t length) {
    const int64_t wrapped = index % length;
    return wrapped < 0 ? wrapped + length : wrapped;
}

float randomUnit(VyxRenderRandom& random) { return static_cast<float>(random.next() % 512) / 512.0f; }
}  // namespace

// Rises until attack, stays at 1 until attackEnd, then falls to 0 at the full length. Past the end
// it would go below 0; the stage's process() avoids that by playing a grain only in blocks that
// finish before it does.
float VyxShapeGranular::Grain::envelope(int64_t x) const {
    if (x < 0) return 0.0f;
    const float p = static_cast<float>(x) * inverseLength;
    // A curve near 0 would make both 1 - exp(...) divisors vanish, so straight ramps are used
    // there. With curve 0.7, halfway up the attack gives about 0.41, not 0.5.
    const bool curved = std::fabs(curve) > 0.001f;
    if (p <= attack) {
        const float q = p * inverseAttack;
        return curved ? (1.0f - std::exp(curve * q)) / (1.0f - std::exp(curve)) : q;
    }
    if (p < attackEnd) return 1.0f;
    const float q = (p - attackEnd) * inverseRelease;
    return curved ? 1.0f - (1.0f - std::exp(-curve * q)) / (1.0f - std::exp(-curve)) : 1.0f - q;
}

void VyxShapeGranular::Grain::process(VyxAudioBuffer<float>& buffer, int32_t n, const VyxAudioBuffer<float>& history,
                                      uint64_t t) const {
    const int32_t channels = std::min(buffer.getNumChannels(), history.getNumChannels());
    const int64_t historyLength = history.getNumFrames();
    if (historyLength <= 0) return;
    for (int32_t frame = 0; frame < n; ++frame) {
        const uint64_t j = t + static_cast<uint64_t>(frame);
        const int64_t x = static_cast<int64_t>(j - start);
        const float env = envelope(x);
        const float s = static_cast<float>(x) * speed;
        // Rounding up leaves f in (-1, 0]. At the speed of 2 set by addGrains(), s is whole, f is
        // 0 and the cubic returns B: offset 1000 and x 100 give k 200 and read index 1198.
        const float k = std::ceil(s);
        const float f = s - k;
        const int64_t g = offset + static_cast<int64_t>(k);
        const int64_t iA = wrapIndex(g - 3, historyLength);
        const int64_t iB = wrapIndex(g - 2, historyLength);
        const int64_t iC = wrapIndex(g - 1, historyLength);
        const int64_t iD = wrapIndex(g, historyLength);
        for (int32_t c = 0; c < channels; ++c) {
            const float* h = history.getReadPointer(c);
            const float A = h[iA];
            const float B = h[iB];
            const float C = h[iC];
            const float D = h[iD];
            const float value = B + f * (0.5f * (C - A) + f * ((A - 2.5f * B + 2.0f * C - 0.5f * D) +
                                                               f * (0.5f * (D - A) + 1.5f * (B - C))));
            // Frame by block offset: the block's first frame is position t.
            buffer.getWritePointer(c)[frame] += value * env * amplitude;
        }
    }
}

VyxShapeGranular::VyxShapeGranular() : m_history(2, 96000), m_parameter(0, 0.9f) {
    m_history.clear();
    m_group.add(&m_parameter);
}

VyxShapeGranular::VyxShapeGranular(uint64_t seed) : VyxShapeGranular() { m_random = VyxRenderRandom(seed); }

// Keeps m_grains sorted by start. An equal start overwrites the older grain, even in a full pool,
// and leaves the count alone; otherwise a full pool drops the new grain.
void VyxShapeGranular::insertGrain(const Grain& grain) {
    int32_t position = 0;
    while (position < m_grainCount && m_grains[position].start < grain.start) ++position;
    if (position < m_grainCount && m_grains[position].start == grain.start) {
        m_grains[position] = grain;
        return;
    }
    if (m_grainCount >= kMaxGrains) return;
    for (int32_t i = m_grainCount; i > position; --i) m_grains[i] = m_grains[i - 1];
    m_grains[position] = grain;
    ++m_grainCount;
}

void VyxShapeGranular::addGrains(uint64_t t, int32_t) {
    // Works out at 2 new grains per call whatever the block length, or fewer when the pool is
    // nearly full.
    const int32_t count = std::min(kMaxGrains - m_grainCount, static_cast<int32_t>(m_rate * 10.0f));
    for (int32_t i = 0; i < count; ++i) {
        const float r1 = randomUnit(m_random);
        const float r2 = randomUnit(m_random);
        const float r3 = randomUnit(m_random);
        Grain grain;
        grain.amplitude = ((r1 * 2.0f - 1.0f) * m_amplitudeSpread + 1.0f) * m_amplitudeBase;
        grain.start =
            t + static_cast<uint64_t>(static_cast<int32_t>(r2 * m_startSpread * static_cast<float>(m_sampleRate)));
        const float lengthSamples = static_cast<float>(m_sampleRate) * m_lengthFactor;
        grain.length = static_cast<int32_t>(lengthSamples);
        // An index into the ring itself, not a distance from the write position.
        grain.offset =
            static_cast<int32_t>((static_cast<float>(m_historyLength) - lengthSamples) * (r3 * m_offsetFactor));
        grain.attack = (1.0f - m_hold) * m_attackShare;
        // With hold 0.6 the attack takes 0.16 of the length, the plateau lasts until 0.76 and 0.24
        // is left for the release. A hold of 1 would make both divisors 0.
        grain.inverseAttack = 1.0f / grain.attack;
        grain.attackEnd = grain.attack + m_hold;
        grain.inverseRelease = 1.0f / (1.0f - grain.attackEnd);
        grain.curve = m_curve;
        grain.inverseLength = 1.0f / static_cast<float>(grain.length);
        grain.speed = 2.0f;
        insertGrain(grain);
    }
}

void VyxShapeGranular::process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) {
    // Grains are kept in start order, so removal preserves the order.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_grainCount; ++i) {
        const Grain& grain = m_grains[i];
        if (grain.start + static_cast<uint64_t>(grain.length) < t) continue;
        m_grains[kept++] = grain;
    }
    m_grainCount = kept;

    const int32_t recorded = std::min(buffer.getNumChannels(), m_history.getNumChannels());
    for (int32_t c = 0; c < recorded; ++c) {
        const float* input = buffer.getReadPointer(c);
        float* history = m_history.getWritePointer(c);
        int32_t index = m_writeIndex;
        for (int32_t i = 0; i < n; ++i) {
            history[index] = input[i];
            if (++index >= m_historyLength) index = 0;
        }
    }
    // Moves on once per block, since every channel wrote from the same index: 95900 plus 512
    // frames gives 412.
    m_writeIndex = static_cast<int32_t>(wrapIndex(static_cast<int64_t>(m_writeIndex) + n, m_historyLength));

    addGrains(t, n);
    buffer.clear();

    const uint64_t blockEnd = t + static_cast<uint64_t>(std::max(n, 0));
    for (int32_t i = 0; i < m_grainCount; ++i) {
        const Grain& grain = m_grains[i];
        // Grains that begin or end inside this block are not heard in it.
        if (grain.start < t && blockEnd < grain.start + static_cast<uint64_t>(grain.length))
            grain.process(buffer, n, m_history, t);
    }

    for (int32_t c = 0; c < buffer.getNumChannels(); ++c) {
        float* samples = buffer.getWritePointer(c);
        for (int32_t i = 0; i < n; ++i) samples[i] = range(samples[i], -1.0f, 1.0f);
    }
}

}  // namespace Vyx::Cre
