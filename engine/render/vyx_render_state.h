#pragma once

// The render state of a playback render node and the start and stop requests that
// travel down the render tree. Positions are absolute samples at 48000 Hz counted
// from the first block of the top render.

#include <cstdint>
#include <limits>

#include "dsp/vyx_render_base.h"

namespace Vyx::Cre {

// "Not set" for a render-side position (the 48 low bits set).
inline constexpr uint64_t kVyxRenderUndefined = VyxRenderPositions::kVyxUndefinedPosition;
// A fade length with all bits set asks the pattern for the fade of its in-region.
inline constexpr uint64_t kVyxDefaultLength = std::numeric_limits<uint64_t>::max();

enum class VyxRenderState : int32_t { Stopped = 0, Starting = 1, Playing = 2, Stopping = 3 };

struct VyxStartData {
    uint64_t startAbs = kVyxRenderUndefined;
    // Where the node's sync-in point (the end of its in-region) is to sound.
    uint64_t syncInAbs = kVyxRenderUndefined;
    uint64_t fadeInLength = kVyxDefaultLength;
    float fadeInShape = 0.5f;
    // Content sample at which playback begins; undefined takes the in-region's begin.
    uint64_t contentOffset = kVyxRenderUndefined;
    bool fast = false;
    bool instant = false;
};

struct VyxStopData {
    // Undefined: leave at the next possible out-region.
    uint64_t stopAbs = kVyxRenderUndefined;
    // How far ahead of now the out-region search begins.
    uint64_t leadLength = kVyxRenderUndefined;
    uint64_t syncOutAbs = kVyxRenderUndefined;
    uint64_t fadeOutLength = 0;
    float fadeOutShape = 0.5f;
    bool fast = false;
    bool instant = false;
};

}  // namespace Vyx::Cre
