/*
 * Searches a pattern's out-regions and allow zones for its next exit. locate() turns start offset
 * and elapsed samples into completed passes and a position in the loop; each search looks from
 * that position on and, if nothing is left there, once more from the loop begin for the next pass.
 * A result's begin and end stay in pattern content while its offset carries the passes before it,
 * so their sum is the place in the unrolled loop.
 */
#include "render/vyx_region_finder.h"

#include <algorithm>

#include "model/vyx_model.h"
#include "render/vyx_render_state.h"

namespace Vyx::Cre {

namespace {

struct LoopPosition {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t length = 0;
    // Completed loop passes.
    uint64_t passes = 0;
    // Play position folded into the loop.
    uint64_t position = 0;
};

// A loop of length 0 cannot fold a position; such a pattern is treated as not looping
// and its positions are left as they are.
LoopPosition locate(const VyxLoop& loop, uint64_t startOffset, uint64_t elapsed) {
    LoopPosition result;
    result.begin = loop.begin;
    result.end = loop.end;
    // An end at or before the begin gives length 0 instead of a wrapped unsigned difference.
    result.length = loop.end > loop.begin ? loop.end - loop.begin : 0;
    const bool looping = loop.enabled && result.length > 0;

    // x stays unfolded so that passes can be counted from it. With a loop from 100 to 500, start 0
    // and elapsed 950, x is 950 and passes is 850 / 400 = 2. The position below folds to 100 + 850
    // % 400 = 150, and 150 + 2 * 400 gives 950 again.
    const uint64_t x = (startOffset < result.end ? startOffset : result.begin) + elapsed;
    if (looping && x >= result.end) result.passes = (x - result.begin) / result.length;

    if (startOffset >= result.end && result.length > 0)
        startOffset = result.begin + (startOffset - result.begin) % result.length;

    result.position = startOffset + elapsed;
    if (looping && result.position >= result.end)
        result.position = result.begin + (result.position - result.begin) % result.length;
    return result;
}

const VyxRegion* bestOutRegion(const VyxRegions& regions, uint64_t p) {
    const VyxRegion* best = nullptr;
    for (const VyxRegion& region : regions) {
        // A region must lie wholly at or after p; one already under way is skipped.
        if (region.offset + region.begin < p || region.offset + region.end < p) continue;
        const uint64_t end = region.offset + region.end;
        // The earliest end wins; on equal ends a region of group 0 replaces the one held.
        if (best == nullptr || end < best->offset + best->end || (end == best->offset + best->end && region.group == 0))
            best = &region;
    }
    return best;
}

const VyxAllowZone* bestAllowZone(const VyxAllowZones& zones, uint64_t p) {
    const VyxAllowZone* best = nullptr;
    for (const VyxAllowZone& zone : zones) {
        // A zone that begins after p qualifies as it is. A zone from 1000 to 5000 with length 1000
        // qualifies at p 3500, since 4000 is not before it, but not at p 4200. Testing end against
        // length first keeps the subtraction from wrapping.
        bool qualifies = true;
        // From p on, an out-region of the zone's length must still end inside the zone.
        if (zone.begin <= p) qualifies = zone.end >= zone.length && zone.end - zone.length >= p;
        if (!qualifies) continue;
        if (best == nullptr || zone.begin < best->begin || (zone.group == 0 && zone.begin == best->begin)) best = &zone;
    }
    return best;
}

VyxRegion placeInZone(const VyxAllowZone& zone, uint64_t p, uint64_t offset) {
    // A zone already open is used from p itself, a later one from its begin.
    const uint64_t begin = std::max(p, static_cast<uint64_t>(zone.begin));
    VyxRegion region(begin, begin + zone.length, static_cast<uint8_t>(zone.group));
    region.offset = offset;
    region.fadePercentage = zone.fadePercentage;
    region.fadeShape = std::clamp(zone.fadeShape, 0.0f, 1.0f);
    return region;
}

}  // namespace

VyxRegion VyxRegionFinder::notFound() {
    VyxRegion region(kVyxRenderUndefined, kVyxRenderUndefined, 0);
    region.length = 0;
    return region;
}

bool VyxRegionFinder::isFound(const VyxRegion& region) {
    return region.begin != kVyxRenderUndefined || region.end != kVyxRenderUndefined;
}

VyxRegion VyxRegionFinder::findOutRegionFromOutRegions(const VyxPattern& pattern, uint64_t startOffset,
                                                       uint64_t elapsed) {
    const LoopPosition at = locate(pattern.getLoop(), startOffset, elapsed);
    if (const VyxRegion* best = bestOutRegion(pattern.getOutRegions(), at.position)) {
        VyxRegion result = *best;
        result.offset = at.passes * at.length;
        return result;
    }
    if (const VyxRegion* best = bestOutRegion(pattern.getOutRegions(), at.begin)) {
        VyxRegion result = *best;
        // The match belongs to the next pass: with length 400 and 2 passes done, a region at 100
        // lands at 100 + 3 * 400 = 1300.
        result.offset = (at.passes + 1) * at.length;
        return result;
    }
    return notFound();
}

VyxRegion VyxRegionFinder::findOutRegionFromAllowZones(const VyxPattern& pattern, uint64_t startOffset,
                                                       uint64_t elapsed) {
    const LoopPosition at = locate(pattern.getLoop(), startOffset, elapsed);
    if (const VyxAllowZone* best = bestAllowZone(pattern.getAllowZones(), at.position))
        return placeInZone(*best, at.position, at.passes * at.length);
    if (const VyxAllowZone* best = bestAllowZone(pattern.getAllowZones(), at.begin))
        return placeInZone(*best, at.begin, (at.passes + 1) * at.length);
    return notFound();
}

VyxRegion VyxRegionFinder::findNextPossibleOutRegion(const VyxPattern& pattern, uint64_t startOffset,
                                                     uint64_t elapsed) {
    const auto type = pattern.getPatternType();
    // Intro and outro patterns leave by their out-regions or the loop end, not by allow zones.
    const bool useZones = type != VyxPattern::Intro && type != VyxPattern::Outro;
    const VyxRegion zone = useZones ? findOutRegionFromAllowZones(pattern, startOffset, elapsed) : notFound();
    const VyxRegion out = findOutRegionFromOutRegions(pattern, startOffset, elapsed);
    const bool haveZone = isFound(zone);
    const bool haveOut = isFound(out);
    if (!haveZone && !haveOut) {
        const LoopPosition at = locate(pattern.getLoop(), startOffset, elapsed);
        // An empty region, so begin and end coincide: loop end 500 after two passes of 400 gives
        // 500 + 800 = 1300.
        VyxRegion result(at.end, at.end, 0);
        result.offset = at.passes * at.length;
        return result;
    }
    // Offsets are part of the comparison because one match may lie in the next pass. On a tie the
    // out-region wins.
    if (haveZone && haveOut) return zone.offset + zone.begin < out.offset + out.begin ? zone : out;
    return haveZone ? zone : out;
}

}  // namespace Vyx::Cre
