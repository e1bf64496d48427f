#pragma once

// The fifteen sector geometries of the control wheel, shared by the wheel view, its
// buttons, the slot mappers and the painters, and the pie-slice clip of a sector.

#include <QPainterPath>
#include <QSizeF>

#include "uikit/arc_text.h"
#include "uikit/wheel_painters.h"

namespace lw {

// How a sector's label runs along its arc.
using WheelTextDirection = ArcDirection;

struct SectorDirectionInfo {
    // Direction of the sector's middle, radians clockwise from 12 o'clock; the label is
    // centred on it.
    double midAngle;
    // Radians from 3 o'clock, clockwise on screen: the convention of the clip and painters.
    double startAngle;
    double sweepAngle;
    WheelTextDirection textDirection;
    BorderSideShadowList borderShadows;
};

// One shared instance per geometry, made on first use. The ring's eight geometries all lie
// on the same ring: "outer" and "inner" in their names say nothing about their radius.
namespace WheelSectorDirection {
const SectorDirectionInfo& outerNorth();
const SectorDirectionInfo& innerNorthEast();
const SectorDirectionInfo& outerEast();
const SectorDirectionInfo& innerSouthEast();
const SectorDirectionInfo& outerSouth();
const SectorDirectionInfo& innerSouthWest();
const SectorDirectionInfo& outerWest();
const SectorDirectionInfo& innerNorthWest();
const SectorDirectionInfo& centerSoundNorth();
const SectorDirectionInfo& centerSoundEast();
const SectorDirectionInfo& centerSoundSouth();
const SectorDirectionInfo& centerSoundWest();
const SectorDirectionInfo& centerNorth();
const SectorDirectionInfo& centerWest();
const SectorDirectionInfo& centerSouth();
}  // namespace WheelSectorDirection

// The pie slice of one geometry in a box: from the box centre out to the circle inscribed
// in the square of side `width`, over the sector's sweep. It limits both drawing and taps.
class WheelSectorClipper {
public:
    explicit WheelSectorClipper(const SectorDirectionInfo& info) : m_info(&info) {}
    QPainterPath getClip(const QSizeF& size) const;
    const SectorDirectionInfo& info() const { return *m_info; }

private:
    const SectorDirectionInfo* m_info;
};

}  // namespace lw
