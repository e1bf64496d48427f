/*
 * Turns presses on sound slots and list entries into playbacks and sees to it that each is
 * destroyed once it stops. A handler triggers the sound, reports the usage and passes the playback
 * to watchForDestruction(), whose listener later calls back into the sound's pool. A slot press
 * also publishes the playback in the selection cubit. The listeners use this object, so close()
 * has to cancel them before it goes away.
 */
#include "soundboard/sound_selection_bloc.h"

#include "services/logger.h"
#include "services/stack_trace.h"
#include "services/usage_tracker.h"

namespace lw {

namespace {

void reportSoundSelected(const Sound& sound) {
    UsageTracker::instance().report(UsageEvent::SoundSelected,
                                    std::make_shared<UsageTrackerData>(sound.alias().model().name() +
                                                                       " (APC:" + sound.aliasProductionCode() + ")"));
}

SoundSelectionStatePtr errorState() {
    return std::make_shared<const SoundSelectionState>(SoundSelectionState::Kind::error);
}

}  // namespace

// An index outside the slots gives an unchanged copy. A null playback empties the slot.
SoundPlaybackSelection SoundPlaybackSelection::withPlayback(std::int64_t index,
                                                            std::shared_ptr<VyxPagePlayback> playback) const {
    SoundPlaybackSelection copy = *this;
    if (index >= 0 && static_cast<std::size_t>(index) < kSlots) {
        copy.playbacks[static_cast<std::size_t>(index)] = std::move(playback);
    }
    return copy;
}

// Works on a copy, since the new set has to go out through emit(); adding a code twice leaves one
// entry, so a single removePlaying() clears it.
void CurrentPlayingSoundListCubit::addPlaying(const std::string& aliasProductionCode) {
    std::set<std::string> next = state();
    next.insert(aliasProductionCode);
    emit(std::move(next));
}

void CurrentPlayingSoundListCubit::removePlaying(const std::string& aliasProductionCode) {
    std::set<std::string> next = state();
    next.erase(aliasProductionCode);
    emit(std::move(next));
}

SoundSelectionBloc::SoundSelectionBloc(std::shared_ptr<SoundPlaybackSelectionCubit> selection,
                                       std::shared_ptr<CurrentPlayingSoundListCubit> playingList,
                                       std::shared_ptr<ISoundAssetMetadataRepository> sounds)
    : Bloc(std::make_shared<const SoundSelectionState>(SoundSelectionState::Kind::initial)),
      m_selection(std::move(selection)),
      m_playingList(std::move(playingList)),
      m_sounds(std::move(sounds)) {
    on<SoundSelectionSoundButtonPressed>([this](const auto& e, Emit& emit) -> Task<void> {
        try {
            SoundPtr sound = m_sounds->soundAtButtonLocation(e.buttonIndex);
            if (!sound) {
                co_return;
            }
            std::shared_ptr<VyxPagePlayback> playback = sound->triggerPlayback();
            reportSoundSelected(*sound);
            watchForDestruction(sound, state()->density(), playback, std::nullopt);
            // Also runs with a null playback, so a press that produced no instance clears what the
            // slot showed before.
            m_selection->setPlayback(e.buttonIndex, playback);
        } catch (...) {
            emit(errorState());
        }
    });
    on<SoundSelectionSoundListPressed>([this](const auto& e, Emit& emit) -> Task<void> {
        try {
            SoundPtr sound = e.sound;
            std::shared_ptr<VyxPagePlayback> playback = sound->triggerPlayback();
            // Null usually means the page is not loaded yet, so the slower path loads it and tries
            // again. If that gives null too, the press is still reported, but there is nothing to
            // watch and no error state.
            if (!playback) {
                playback = co_await sound->triggerAsync();
            }
            reportSoundSelected(*sound);
            if (playback) {
                watchForDestruction(sound, SoundDensity::high, playback, sound->aliasProductionCode());
            }
        } catch (const TaskCancelled&) {
            throw;
        } catch (...) {
            const Error error(std::current_exception());
            emit(errorState());
            Logger::instance().error(LogModule::sound, "[S:" + StackTrace::current().toString() + "] " + error.text());
        }
    });
}

// Cancels the listeners while the members they use still exist. After an earlier close() the list
// is empty and this does nothing.
SoundSelectionBloc::~SoundSelectionBloc() { close(); }

void SoundSelectionBloc::close() {
    for (Subscription& subscription : m_destroyPlaybackListeners) {
        subscription.cancel();
    }
    m_destroyPlaybackListeners.clear();
}

// The listener holds the sound strongly, so its pool outlives a repository reload while an
// instance still plays. It holds the playback weakly, as a strong pointer would keep the playback
// alive for as long as the listener exists.
void SoundSelectionBloc::watchForDestruction(const SoundPtr& sound, SoundDensity density,
                                             const std::shared_ptr<VyxPagePlayback>& playback,
                                             std::optional<std::string> listMark) {
    if (!playback) {
        return;
    }
    std::weak_ptr<VyxPagePlayback> watched = playback;
    m_destroyPlaybackListeners.push_back(
        playback->stateStream().listen([this, sound, density, watched, listMark](const VyxPlaybackState& s) {
            // The locked pointer keeps the playback alive through the callback, even after
            // destroyPlayback() has dropped it from the pool.
            std::shared_ptr<VyxPagePlayback> p = watched.lock();
            if (s != VyxPlaybackState::stopped || !p) {
                return;
            }
            if (listMark) {
                m_playingList->removePlaying(*listMark);
            }
            // Read first because the log line still needs it after the playback is destroyed.
            const std::uintptr_t handle = p->handle();
            sound->destroyPlayback(density, handle);
            Logger::instance().at(*this).level(Level::debug).log("destroyPlayback sound " + std::to_string(handle));
        }));
}

}  // namespace lw
