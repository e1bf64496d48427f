#pragma once

// The soundboard's edit mode: whether the game master is changing the selected preset's
// slots, and the text of the last failure. The screen pauses playback when the mode turns
// on, dims the menu button and the playback controls while it is on, and shows its error.

#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "presets/preset.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/local.h"
#include "soundboard/sound.h"

namespace lw {

inline constexpr const char* kEditModeBlocLabel = "Bloc:EditModeBloc";

struct EditModeState : LWBaseState {
    explicit EditModeState(bool isEditMode = false, std::optional<std::string> errorMsg = std::nullopt,
                           std::source_location where = std::source_location::current())
        : LWBaseState(kEditModeBlocLabel, where), isEditMode(isEditMode), errorMsg(std::move(errorMsg)) {}
    bool isEditMode;
    std::optional<std::string> errorMsg;
    std::optional<Preset> oldPreset;
    std::optional<Preset> newPreset;
    std::string toString() const override;
};

using EditModeStatePtr = std::shared_ptr<const EditModeState>;

struct EditModeEvent : LWBaseEvent {
    explicit EditModeEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kEditModeBlocLabel, where) {}
};
// Toggles the mode.
struct EditModeSet : EditModeEvent {
    using EditModeEvent::EditModeEvent;
};

class EditModeBloc : public Bloc<EditModeStatePtr> {
public:
    EditModeBloc();

    // The edited preset's location and sound at a slot; none while nothing is edited.
    LocalPtr getLocalAtPositionIndex(std::int64_t index) const;
    SoundPtr getSoundAtPositionIndex(std::int64_t index) const;
};

}  // namespace lw
