#pragma once

// A random generator owned by one render stage, for noise and grain choices made on the
// render thread. The C library's rand() serialises its callers on one process-wide lock,
// so a render block that drew from it could wait on any other thread (a script, a decoder,
// a test harness) that happened to draw at the same moment. This one keeps its state in the
// stage: draws never lock, allocate or do I/O, and two stages never share a sequence.
//
// Draws are uniform over 0..kMax, the range rand() has on this platform, so formulas
// written for rand()'s draws (such as "u mod 10000") keep their distribution.
//
// Not thread-safe: the owning stage draws from its render call only.

#include <cstdint>

namespace Vyx::Cre {

class VyxRenderRandom {
public:
    static constexpr int32_t kMax = 2147483647;

    // Each generator made this way starts from a seed of its own.
    VyxRenderRandom();
    explicit VyxRenderRandom(uint64_t seed) : m_state(seed) {}

    // A value in 0..kMax.
    int32_t next() {
        // SplitMix64: a 64-bit counter through a mixing function; period 2^64, and every
        // output bit passes the usual statistical batteries. The top 31 bits are kept.
        m_state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<int32_t>(z >> 33);
    }

private:
    uint64_t m_state;
};

}  // namespace Vyx::Cre
