#pragma once

// What the slot editor and its catalogue lists need of the edit mode holder: the content of
// a slot of the preset being edited, the choice of a catalogue entry for a slot, the removal
// of a slot's content, and a call on every change of the holder's state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/reactive.h"
#include "screens/panel_type.h"
#include "soundboard/local.h"
#include "soundboard/sound.h"

class QObject;

namespace lw {

class ISlotEditTarget {
public:
    virtual ~ISlotEditTarget() = default;
    virtual LocalPtr getLocalAtPositionIndex(std::int64_t buttonIndex) const = 0;
    virtual SoundPtr getSoundAtPositionIndex(std::int64_t buttonIndex) const = 0;
    // The entry at `catalogIndex` of the name-sorted catalogue, known by its production
    // code: the holder puts the alias of that code into the slot, so a catalogue reloaded
    // in between cannot put another entry there.
    virtual void slotSelected(PanelType panel, std::int64_t buttonIndex, int catalogIndex,
                              const std::string& aliasProductionCode) = 0;
    virtual void slotRemoved(PanelType panel, std::int64_t buttonIndex) = 0;
    [[nodiscard]] virtual Subscription listen(QObject* context, std::function<void()> onChange) = 0;
};

}  // namespace lw
