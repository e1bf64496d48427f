#pragma once

// The time ranges of a pattern's clip: the loop, the in- and out-regions where the
// pattern may fade in and out, and the allow zones in which the engine may cut an
// out-region of a given length. Positions and lengths are sample frames of the clip;
// all 64 bits set means "not given".

#include <cstdint>
#include <limits>
#include <list>
#include <string>

namespace Vyx::Cre {

// Its own inline namespace: the render side's undefined position has the same name
// and another value, and code that sees both must say which one it means.
inline namespace VyxModelPositions {
constexpr uint64_t kVyxUndefinedPosition = std::numeric_limits<uint64_t>::max();
}

class VyxLoop {
public:
    VyxLoop() = default;
    VyxLoop(bool enabled_, uint64_t begin_, uint64_t end_, int32_t xfade_ = 0, int32_t xoffset_ = 0)
        : enabled(enabled_), begin(begin_), end(end_), xfade(xfade_), xoffset(xoffset_) {}
    virtual ~VyxLoop() = default;
    VyxLoop(const VyxLoop&) = default;
    VyxLoop& operator=(const VyxLoop&) = default;

    std::string toString() const;

    bool enabled = true;
    uint64_t begin = 0;
    uint64_t end = 0;
    int32_t xfade = 0;
    int32_t xoffset = 0;
};

// Region lengths are 32-bit differences: a longer span wraps, as the render side
// has always computed them.
inline int64_t vyxRegionLength(uint64_t begin, uint64_t end) {
    return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(end - begin)));
}

void traceRegionCorrected();
void traceAllowZoneCorrected();

template <typename T>
class VyxTRegion {
public:
    // An end before the begin is moved to the begin.
    VyxTRegion(T begin_, T end_, uint8_t group_) : group(group_), begin(begin_), end(end_) {
        if (end < begin) {
            end = begin;
            traceRegionCorrected();
        }
        length = vyxRegionLength(begin, end);
    }

    uint8_t group = 0;
    // Completed loop passes times the loop length, placing the region on the unrolled
    // timeline of a playing pattern.
    T offset = 0;
    T begin = 0;
    T end = 0;
    int64_t length = 0;
    float fadePercentage = 1.0f;
    float fadeShape = 0.5f;
};

template <typename T>
class VyxTAllowZone {
public:
    // A begin after the end is moved to the end.
    VyxTAllowZone(T begin_, T end_) : begin(begin_), end(end_) {
        if (end < begin) {
            begin = end;
            traceAllowZoneCorrected();
        }
    }

    int8_t group = 0;
    T begin = 0;
    T end = 0;
    // Length of the out-region to place within the zone.
    T length = 0;
    float fadeShape = 0.5f;
    float fadePercentage = 1.0f;
};

template <typename T>
class VyxTRegions : public std::list<VyxTRegion<T>> {
public:
    virtual ~VyxTRegions() = default;
};

template <typename T>
class VyxTAllowZones : public std::list<VyxTAllowZone<T>> {
public:
    virtual ~VyxTAllowZones() = default;
};

using VyxRegion = VyxTRegion<unsigned long long>;
using VyxRegions = VyxTRegions<unsigned long long>;
using VyxAllowZone = VyxTAllowZone<unsigned long long>;
using VyxAllowZones = VyxTAllowZones<unsigned long long>;

// Fills a begin or end that was not given from the loop.
void sanitizeRegion(VyxTRegion<unsigned long long>& region, const VyxLoop& loop);

}  // namespace Vyx::Cre
