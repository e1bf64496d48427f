#pragma once

// Finds, for a pattern that plays, the next place where it may leave: the earliest
// out-region or allow-zone placement at or after the current play position, counting
// the loop passes the pattern has made. Plain arithmetic over the model's lists; the
// pattern node calls it on the render thread for every adaptive stop.

#include <cstdint>

#include "model/vyx_loop.h"

namespace Vyx::Cre {

class VyxPattern;

class VyxRegionFinder {
public:
    // startOffset: content sample at which the pattern began to play; elapsed: samples
    // played since (plus any lead). Never fails: with nothing found the pattern leaves
    // at the loop end of the current pass.
    static VyxRegion findNextPossibleOutRegion(const VyxPattern& pattern, uint64_t startOffset, uint64_t elapsed);
    static VyxRegion findOutRegionFromOutRegions(const VyxPattern& pattern, uint64_t startOffset, uint64_t elapsed);
    static VyxRegion findOutRegionFromAllowZones(const VyxPattern& pattern, uint64_t startOffset, uint64_t elapsed);

    // The region a search gives when it finds nothing: begin and end undefined.
    static VyxRegion notFound();
    static bool isFound(const VyxRegion& region);
};

}  // namespace Vyx::Cre
