/*
 * Connects the soundboard's state holders: the constructor subscribes to their streams, and the
 * reactions turn a new state into events for other holders, messages on the screen, usage reports
 * or entries in the recovery data. The subscriptions go through listen(), which hands a reaction
 * the state before as well as the new one, so that it can tell a change from a repeat. The preset
 * and snapshot kept here serve both the recording and the usage report, and stay as they are until
 * setSelection() replaces them. A changed location or situation also leads through
 * presetSelectedThenReport() to a fresh now-playing item.
 */
#include "screens/soundboard_listeners.h"

#include <cctype>

#include "services/ascii_text.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {

// Without a text the tracker gets a null data pointer, not an empty data object.
void report(UsageEvent event, std::optional<std::string> text = std::nullopt) {
    UsageTracker::instance().report(event, text ? std::make_shared<UsageTrackerData>(std::move(*text)) : nullptr);
}

// A missing state and a state without an exception both give nullopt, so listener 2 can compare
// two states without looking at either pointer.
std::optional<std::string> exceptionText(const LocalSelectionStatePtr& state) {
    if (!state || !state->exception) {
        return std::nullopt;
    }
    return state->exception->text();
}

}  // namespace

AudioServiceMvpInfoUpdated mvpInfoFor(const std::optional<std::string>& name,
                                      const std::optional<std::string>& productionCode, const std::string& label,
                                      const std::string& situationId) {
    // An empty production code counts as none. Name "Tavern", code "abc", label "Relaxed" and
    // situation "relaxed" give "abc:relaxed" and "Tavern - Relaxed"; without the code they give
    // "0:relaxed" and "Relaxed". The music argument stays null here, while listener 15 fills it.
    if (name && productionCode && !productionCode->empty()) {
        return AudioServiceMvpInfoUpdated(*productionCode + ":" + situationId, *name + " - " + label, nullptr);
    }
    return AudioServiceMvpInfoUpdated("0:" + situationId, label, nullptr);
}

bool hasLocalChanged(const LocalSelectionState& previous, const LocalSelectionState& current) {
    if (previous.kind != current.kind) {
        return true;
    }
    // Both states have the same kind from here on. Only an indecisive state also compares `next`,
    // and two empty states never differ. Any other difference between the states is ignored, so it
    // does not set off listener 10.
    switch (current.kind) {
        case LocalSelectionState::Kind::decisive: return previous.local != current.local;
        case LocalSelectionState::Kind::indecisive:
            return previous.local != current.local || previous.next != current.next;
        case LocalSelectionState::Kind::empty: return false;
    }
    return false;
}

// Each listener keeps the state it saw last, starting with the one it finds, so it can
// compare and never reacts to what was there before it attached.
template <class T, class Holder, class F>
void SoundboardListeners::listen(Holder& holder, F reaction) {
    // The remembered state sits behind a shared pointer, so that copies of the callback go on
    // sharing one memory of what was seen last.
    auto previous = std::make_shared<T>(holder.state());
    m_subscriptions.push_back(holder.stream().listen([previous, reaction](const T& next) mutable {
        // The old state is copied out and the new one stored before the reaction runs. If the
        // reaction leads to another state of the same holder, the nested call then compares with
        // this state and not with an outdated one.
        const T before = *previous;
        *previous = next;
        reaction(before, next);
    }));
}

SoundboardListeners::SoundboardListeners(SoundboardListenerHolders holders, Preset preset, RecoverSnapshot snapshot)
    : m_h(std::move(holders)), m_preset(std::move(preset)), m_snapshot(std::move(snapshot)) {
    // 1: a decisive location goes into the recovery snapshot.
    listen<LocalSelectionStatePtr>(m_h.local, [this](const auto&, const LocalSelectionStatePtr& state) {
        // A decisive state may still carry no location, so both are checked; without one the
        // recorded location stays as it was.
        if (state && state->isDecisive() && state->local) {
            record("location", state->local->buttonIndex());
        }
    });
    // 2: a failed location command, once per change of its text.
    listen<LocalSelectionStatePtr>(m_h.local,
                                   [this](const LocalSelectionStatePtr& before, const LocalSelectionStatePtr& state) {
                                       const auto text = exceptionText(state);
                                       // Going from no error to "A" shows "A", a repeat of "A"
                                       // shows nothing, and so does clearing it. If "A" comes back
                                       // after it was cleared, it is shown again.
                                       if (text != exceptionText(before) && text) {
                                           m_h.messages.showSnackBar(*text);
                                       }
                                   });
    // 3: the situation goes into the recovery snapshot.
    listen<SituationRef>(m_h.situation, [this](const auto&, const SituationRef& situation) {
        if (situation) {
            record("situation", situation->id());
        }
    });
    // 4: the combat holder's win and lose music.
    listen<CombatStatePtr>(m_h.combat, [this](const auto&, const CombatStatePtr& state) {
        if (!state || state->musicAliasProductionCode.empty()) {
            return;
        }
        if (state->kind == CombatState::Kind::playing) {
            m_h.playbackControls.add(PlaybackControlsWinningOrLosingSelected(state->musicAliasProductionCode));
        } else if (state->kind == CombatState::Kind::stop) {
            m_h.playbackControls.add(PlaybackControlsWinningOrLosingUnSelected(state->musicAliasProductionCode));
        }
    });
    // 5: a new selection reaching a body that stays.
    listen<SelectionManagerStatePtr>(m_h.selectionManager, [this](const auto&, const SelectionManagerStatePtr& state) {
        // The cast gives null for a null state as well as for any other kind of state, so both are
        // passed over.
        if (dynamic_cast<const SelectionManagerSelectedState*>(state.get())) {
            m_h.playbackControls.add(PlaybackControlsPresetChanged());
            m_h.includeOtherUniverses.set(false);
        }
    });
    // 6: the edit mode's error, once per change of its text.
    listen<EditModeState>(m_h.editMode, [this](const EditModeState& before, const EditModeState& state) {
        const auto& text = state.errorMsg;
        if (text != before.errorMsg && text) {
            m_h.messages.showEditModeError(*text);
        }
    });
    // 7: editing pauses the soundboard.
    listen<EditModeState>(m_h.editMode, [this](const auto&, const EditModeState& state) {
        // There is no comparison with the state before: every state published during edit mode
        // asks for the pause again, not just the one that starts it.
        if (state.isEditMode) {
            m_h.audioService.add(AudioServicePause());
        }
    });
    // 8: the media session drives the music state holder.
    listen<AudioServiceStatePtr>(m_h.audioService, [this](const auto&, const AudioServiceStatePtr& state) {
        if (!state) {
            return;
        }
        switch (state->kind) {
            case AudioServiceState::Kind::error:
                m_h.messages.showSnackBar(state->error() ? state->error()->text() : std::string());
                break;
            case AudioServiceState::Kind::previous:
                report(UsageEvent::PreviousMusicButton);
                m_h.playbackControls.add(PlaybackControlsSkipPreviousButtonPressed());
                break;
            case AudioServiceState::Kind::next:
                report(UsageEvent::NextMusicButton);
                m_h.playbackControls.add(PlaybackControlsSkipNextButtonPressed());
                break;
            case AudioServiceState::Kind::playing:
                report(UsageEvent::AudioServiceStarted);
                m_h.playbackControls.add(PlaybackControlsAudioServiceStarted());
                break;
            case AudioServiceState::Kind::paused:
                report(UsageEvent::AudioServiceStopped);
                m_h.playbackControls.add(PlaybackControlsAudioServiceStopped());
                break;
            case AudioServiceState::Kind::uninitialized: break;
        }
    });
    // 9: the soundboard's playing state reaches locations, ambiences and the volumes.
    listen<PlaybackControlsStatePtr>(
        m_h.playbackControls, [this](const PlaybackControlsStatePtr& before, const PlaybackControlsStatePtr& state) {
            // Only a change of kind goes on from here, so a new track or repeat mode within the
            // same kind does not reach the other holders. A missing earlier state counts as a
            // change.
            if (!state || (before && before->kind == state->kind)) {
                return;
            }
            const bool playing = state->kind == PlaybackControlsState::Kind::playing;
            if (playing) {
                m_h.local.add(LocalSelectionPlaybackStatePlayed());
            } else {
                m_h.local.add(LocalSelectionPlaybackStateStopped());
            }
            m_h.globalSelection.add(GlobalSelectionPlaybackStateChanged(playing));
            m_h.volumeControls.add(VolumeControlsPlaybackStateChanged(playing));
            // Every kind but playing counts as not playing for the events above, but only the
            // stopped kind clears the music info; the others leave the title on show.
            if (state->kind == PlaybackControlsState::Kind::stopped) {
                m_h.musicInfoDisplay.add(MusicInfoDisplayStopped());
            }
        });
    // 10: a new location for the music and the location button.
    listen<LocalSelectionStatePtr>(m_h.local,
                                   [this](const LocalSelectionStatePtr& before, const LocalSelectionStatePtr& state) {
                                       // Without an earlier state there is nothing to compare
                                       // with, so the first state after a null one is not treated
                                       // as a new location.
                                       if (!state || !before || !hasLocalChanged(*before, *state)) {
                                           return;
                                       }
                                       presetSelectedThenReport();
                                       if (state->isDecisive()) {
                                           m_h.playbackControls.add(PlaybackControlsLocalChanged(state->local));
                                           if (state->local) {
                                               m_h.localButton.select(state->local->buttonIndex());
                                           }
                                       } else if (state->isIndecisive()) {
                                           // While the choice is indecisive the music already gets
                                           // the location, but the location button keeps its
                                           // selection until a decisive state arrives. An empty
                                           // state sends the music nothing.
                                           m_h.playbackControls.add(PlaybackControlsLocalChanged(state->local));
                                       }
                                   });
    // 11: whether any ambience plays.
    listen<GlobalSelectionStatePtr>(m_h.globalSelection, [this](const auto&, const GlobalSelectionStatePtr& state) {
        m_h.volumeControls.add(VolumeControlsGlobalsPlayingChanged(state && !state->playingPlaybacks.empty()));
    });
    // 12: a new situation for the music and the locations.
    listen<SituationRef>(m_h.situation, [this](const auto&, const SituationRef& situation) {
        m_h.playbackControls.add(PlaybackControlsSituationChanged(situation));
        m_h.local.add(LocalSelectionSituationChanged(situation));
        presetSelectedThenReport();
    });
    // 13, 14: repeat mode and the like button.
    listen<MusicRepeatMode>(m_h.repeatMode, [this](const auto&, const MusicRepeatMode& mode) {
        m_h.playbackControls.add(PlaybackControlsRepeatModeChanged(mode));
    });
    listen<bool>(m_h.favorite, [this](const auto&, const bool& favorite) {
        m_h.playbackControls.add(PlaybackControlsFavoriteChanged(favorite));
        if (m_h.refreshExceptions) {
            m_h.refreshExceptions();
        }
    });
    // 15: a new music selection for the info display and the now-playing item.
    listen<MusicSelectionPtr>(m_h.musicSelection, [this](const auto&, const MusicSelectionPtr& selection) {
        const SituationRef situation = m_h.situation.state();
        // The location is looked up from the button's index, not taken from the location holder,
        // so an indecisive choice does not show up in the now-playing item.
        const LocalPtr local = m_h.locals.localAtButtonLocation(m_h.localButton.state());
        const MusicPtr music = selection && situation ? selection->musicForSituation(*situation) : nullptr;
        if (!music) {
            m_h.musicInfoDisplay.add(MusicInfoDisplayStopped());
        } else {
            m_h.musicInfoDisplay.add(MusicInfoDisplayChanged(m_preset, music));
        }
        // The item is refreshed even when no music was found; its music is null then. Without a
        // location or a situation the earlier item stays.
        if (local && situation) {
            m_h.audioService.add(
                AudioServiceMvpInfoUpdated(local->id() + ":" + situation->id(),
                                           local->alias().model().name() + " - " + situation->displayName(), music));
        }
        // A like belongs to the music it was given to, so a new selection takes it back. The
        // toggle is a state change of its own and runs the like listener above.
        if (m_h.favorite.state()) {
            m_h.favorite.toggle();
        }
    });
}

void SoundboardListeners::setSelection(Preset preset, RecoverSnapshot snapshot) {
    m_preset = std::move(preset);
    m_snapshot = std::move(snapshot);
}

void SoundboardListeners::record(std::string key, RecoverSnapshot::Value value) {
    // The value is filed under the id of the current preset, and nobody waits for the write.
    // `m_snapshot` is not touched, so onSelectedPreset() goes on reporting the values of the
    // selection.
    if (m_h.recover) {
        m_h.recover->recordSlider(std::move(key), std::move(value), m_preset.id()).detach();
    }
}

void SoundboardListeners::presetSelectedThenReport() {
    // With the preset holder in any other state, or in none, nothing is reported and the
    // now-playing item stays.
    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(m_h.preset.state().get())) {
        onSelectedPreset(*selected);
    }
}

void SoundboardListeners::onSelectedPreset(const PresetSelectedState& state) {
    std::optional<LocalConfig> slot;
    for (const LocalConfig& config : state.preset.data().locals()) {
        // The snapshot stores a button index, and the first configured location with that index
        // wins. If none has it, `slot` stays empty and the report says "not set".
        if (config.buttonIndex() == m_snapshot.location) {
            slot = config;
            break;
        }
    }
    const std::string location =
        slot ? slot->displayName().value_or("null") + " (APC: " + slot->aliasProductionCode() + ")"
             : std::string("not set");
    UsageTracker::instance().report(UsageEvent::LocSitSelected,
                                    std::make_shared<UsageTrackerLocSitChanged>(location, m_snapshot.situation));
    std::string label = m_snapshot.situation;
    // The check keeps label[0] off an empty string. "relaxed" becomes "Relaxed"; the situation id
    // passed on below keeps its lower case.
    if (!label.empty()) {
        label[0] = static_cast<char>(asciiToUpper(static_cast<unsigned char>(label[0])));
    }
    updateMvpInfo(slot ? slot->displayName() : std::nullopt,
                  slot ? std::optional<std::string>(slot->aliasProductionCode()) : std::nullopt, label,
                  m_snapshot.situation);
}

void SoundboardListeners::updateMvpInfo(const std::optional<std::string>& name,
                                        const std::optional<std::string>& productionCode, const std::string& label,
                                        const std::string& situationId) {
    m_h.audioService.add(mvpInfoFor(name, productionCode, label, situationId));
}

}  // namespace lw
