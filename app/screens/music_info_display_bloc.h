/*
 * Declares the events that go into the bloc and the one state type that comes out, whose optional
 * text alone tells playing from stopped.
 */
#pragma once

// The line of the app bar's music information: what plays for the selected preset, or
// nothing while the soundboard is stopped.

#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "presets/preset.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/music.h"

namespace lw {

inline constexpr const char* kMusicInfoDisplayBlocLabel = "Bloc:MusicInfoDisplayBloc";

struct MusicInfoDisplayState : LWBaseState {
    explicit MusicInfoDisplayState(std::optional<std::string> text = std::nullopt,
                                   std::source_location where = std::source_location::current())
        : LWBaseState(kMusicInfoDisplayBlocLabel, where), text(std::move(text)) {}
    // None: MusicInfoDisplayEmptyState; a line: MusicInfoDisplayPlayingState.
    std::optional<std::string> text;
    // An empty string still counts as playing; only a missing one means stopped.
    bool isPlaying() const { return text.has_value(); }
    std::string toString() const override;
};

using MusicInfoDisplayStatePtr = std::shared_ptr<const MusicInfoDisplayState>;

struct MusicInfoDisplayEvent : LWBaseEvent {
    explicit MusicInfoDisplayEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kMusicInfoDisplayBlocLabel, where) {}
};
struct MusicInfoDisplayChanged : MusicInfoDisplayEvent {
    // `w` is handed on to the base because the base's own default argument would record this
    // constructor as the place instead of its caller.
    MusicInfoDisplayChanged(Preset p, MusicPtr m, std::source_location w = std::source_location::current())
        : MusicInfoDisplayEvent(w), preset(std::move(p)), music(std::move(m)) {}
    Preset preset;
    // May be null; the bloc's handler then shows the preset's name.
    MusicPtr music;
};
struct MusicInfoDisplayStopped : MusicInfoDisplayEvent {
    using MusicInfoDisplayEvent::MusicInfoDisplayEvent;
};

class MusicInfoDisplayBloc : public Bloc<MusicInfoDisplayStatePtr> {
public:
    MusicInfoDisplayBloc();
};

}  // namespace lw
