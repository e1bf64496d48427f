#pragma once

// The soundboard's wiring: fifteen listeners that turn a state change of one holder into
// events for others. The holders stay unaware of each other; only the body that owns them
// connects them, so a preset change that rebuilds the body rebuilds the wiring with it.
// A listener reacts to later states only, never to the state it finds when it attaches.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presets/preset.h"
#include "presets/preset_bloc.h"
#include "presets/recover_snapshot.h"
#include "presets/selection_manager_bloc.h"
#include "runtime/reactive.h"
#include "screens/edit_mode_bloc.h"
#include "screens/music_info_display.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/global_selection_bloc.h"
#include "soundboard/local_selection_bloc.h"
#include "soundboard/music_commands.h"
#include "soundboard/playback_controls_bloc.h"
#include "soundboard/playback_controls_cubits.h"
#include "soundboard/playlist.h"
#include "soundboard/volume_controls_bloc.h"

namespace lw {

// What the listeners show on the screen.
class ISoundboardMessages {
public:
    virtual ~ISoundboardMessages() = default;
    virtual void showSnackBar(const std::string& text) = 0;
    // The "Edit mode error" dialog, without buttons.
    virtual void showEditModeError(const std::string& text) = 0;
};

// The holders the listeners read and feed, by their state types so that a test can stand
// in for any of them. `recover` may be null: nothing is recorded then.
struct SoundboardListenerHolders {
    Bloc<LocalSelectionStatePtr>& local;
    Cubit<SituationRef>& situation;
    Bloc<CombatStatePtr>& combat;
    Bloc<SelectionManagerStatePtr>& selectionManager;
    Bloc<EditModeState>& editMode;
    Bloc<AudioServiceStatePtr>& audioService;
    Bloc<PlaybackControlsStatePtr>& playbackControls;
    Bloc<GlobalSelectionStatePtr>& globalSelection;
    Bloc<VolumeControlsStatePtr>& volumeControls;
    Bloc<MusicInfoDisplayStatePtr>& musicInfoDisplay;
    Bloc<PresetStatePtr>& preset;
    Cubit<MusicRepeatMode>& repeatMode;
    FavoriteCubit& favorite;
    Cubit<MusicSelectionPtr>& musicSelection;
    LocalButtonCubit& localButton;
    IncludeOtherUniversesCubit& includeOtherUniverses;
    const ILocationAssetMetadataRepository& locals;
    std::shared_ptr<RecoverService> recover;
    ISoundboardMessages& messages;
    // Asks the home screen to look at the queue of errors waiting to be shown.
    std::function<void()> refreshExceptions;
};

// The now-playing item: "<code>:<situation id>" and "<name> - <label>" for a named
// location with a production code, else "0:<situation id>" and the label alone.
AudioServiceMvpInfoUpdated mvpInfoFor(const std::optional<std::string>& name,
                                      const std::optional<std::string>& productionCode, const std::string& label,
                                      const std::string& situationId);

// Whether a new location state concerns the location rather than playback or parameters.
bool hasLocalChanged(const LocalSelectionState& previous, const LocalSelectionState& current);

class SoundboardListeners {
public:
    // Attaches all fifteen, in the order of the table; `preset` and `snapshot` are those of
    // the body's selection.
    SoundboardListeners(SoundboardListenerHolders holders, Preset preset, RecoverSnapshot snapshot);

    // Reports the snapshot's location and situation for usage and refreshes the now-playing
    // item. Both come from the snapshot of the last selection, not from the holders' current
    // states: the report names what the selection set up.
    void onSelectedPreset(const PresetSelectedState& state);
    void updateMvpInfo(const std::optional<std::string>& name, const std::optional<std::string>& productionCode,
                       const std::string& label, const std::string& situationId);

    // A rebuild that keeps the body refreshes these.
    void setSelection(Preset preset, RecoverSnapshot snapshot);

private:
    template <class T, class Holder, class F>
    void listen(Holder& holder, F reaction);
    void record(std::string key, RecoverSnapshot::Value value);
    void presetSelectedThenReport();

    SoundboardListenerHolders m_h;
    Preset m_preset;
    RecoverSnapshot m_snapshot;
    std::vector<Subscription> m_subscriptions;
};

}  // namespace lw
