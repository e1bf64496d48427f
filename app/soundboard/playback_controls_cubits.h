#pragma once

// The small single-value holders around the playback controls: the like button, the
// "Include other Universes" switch, and the playback state of one location, situation or
// sound button. Created and closed with the soundboard. UI thread only.

#include <memory>

#include "bridge/vyx_identity_objects.h"
#include "presets/selection_manager_bloc.h"
#include "runtime/reactive.h"
#include "services/bloc.h"
#include "soundboard/music_commands.h"

namespace lw {

// The like button; a new music selection clears it.
class FavoriteCubit : public Cubit<bool> {
public:
    explicit FavoriteCubit(Stream<MusicSelectionPtr>* selections = nullptr);
    void toggle() { emit(!state()); }
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

// Whether the slot editor and the sound list offer aliases of other universes too; every
// selection the selection manager reports switches it off.
class IncludeOtherUniversesCubit : public Cubit<bool> {
public:
    explicit IncludeOtherUniversesCubit(Stream<SelectionManagerStatePtr>* selections = nullptr);
    void set(bool include) { emit(include); }
    void close() { m_subscription.cancel(); }

private:
    Subscription m_subscription;
};

// The state of one button's playback; stopped without a playback.
class PlaybackStateCubit : public Cubit<VyxPlaybackState> {
public:
    explicit PlaybackStateCubit(std::shared_ptr<VyxPlayback> playback = nullptr);
    // Follows another playback (none: stopped) from its last known state on.
    void setPlayback(std::shared_ptr<VyxPlayback> playback);
    void close() { m_subscription.cancel(); }

private:
    void follow(const std::shared_ptr<VyxPlayback>& playback);

    Subscription m_subscription;
};

}  // namespace lw
