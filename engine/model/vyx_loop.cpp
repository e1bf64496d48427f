/*
 * Formats loop bounds, logs corrections of reversed bounds, and fills undefined region bounds from
 * a loop.
 */
#include "model/vyx_loop.h"

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

std::string VyxLoop::toString() const {
    return "VyxLoop {b: " + std::to_string(begin) + ", e:" + std::to_string(end) + "}";
}

void traceRegionCorrected() {
    VYX_MODELclient->traces(VyxSeverity::Warning,
                            std::string("Region end < begin detected. corrected to begin = end!"));
}

void traceAllowZoneCorrected() {
    VYX_MODELclient->traces(VyxSeverity::Warning,
                            std::string("Allow Zone end < begin detected. corrected to begin = end!"));
}

// Length is recomputed after each replacement. With offset 0, both bounds undefined and a loop of
// 100 to 900, it is briefly -101 and ends as 800.
void sanitizeRegion(VyxTRegion<unsigned long long>& region, const VyxLoop& loop) {
    if (region.offset + region.begin == kVyxUndefinedPosition) {
        region.begin = loop.begin;
        region.length = vyxRegionLength(region.begin, region.end);
    }
    if (region.offset + region.end == kVyxUndefinedPosition) {
        region.end = loop.end;
        region.length = vyxRegionLength(region.begin, region.end);
    }
}

}  // namespace Vyx::Cre
