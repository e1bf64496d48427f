#pragma once

// A wheel slot as the slot editor names it: location slots live on the main panel, sound
// slots on the sound panel.

namespace lw {

enum class PanelType { main, sound };

struct WheelSlot {
    PanelType panel;
    int index;
    bool operator==(const WheelSlot&) const = default;
};

}  // namespace lw
