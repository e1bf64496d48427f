#pragma once

// How a selection changes what plays: adaptively at the next allowed place, or at
// once with a fade. Every select call of the sequencers carries one.

#include <cstdint>
#include <ostream>

namespace Vyx::Cre {

struct VyxTransition {
    enum Type : int32_t { Adaptive = 0, Instant = 2 };

    static VyxTransition adaptive(bool fast) { return {Adaptive, 0, 0.5f, fast, false}; }
    static VyxTransition instant(int32_t fadeMs) { return {Instant, fadeMs, 0.5f, true, false}; }

    // Fade time in samples at the engine's 48000 Hz; a negative fade time fades over none.
    uint64_t fadeSamples() const { return fadeMs > 0 ? static_cast<uint64_t>(fadeMs) * 48u : 0u; }
    bool sameChange(const VyxTransition& other) const {
        return type == other.type && fadeMs == other.fadeMs && shape == other.shape;
    }

    int32_t type = Instant;
    // Signed: a caller's negative fade time is passed on as given (and fades over none).
    int32_t fadeMs = 0;
    float shape = 0.5f;
    // Adaptive only: leave out the intro and take the shortest way.
    bool fast = true;
    // A selection of a node that is already selected starts it again (one-shots).
    bool retrigger = false;
};

// "{Transition: Adaptive}", "{Transition: AdaptiveFast}" or "{Transition: Instant:fade:<fadeMs × 48>}".
std::ostream& operator<<(std::ostream& stream, const VyxTransition& transition);

}  // namespace Vyx::Cre
