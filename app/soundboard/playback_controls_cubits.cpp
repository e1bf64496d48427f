/*
 * Reduces streams of selections and playback states to single values that controls can show. The
 * two switches start false, and their streams only push them back to false, while a playback's
 * state is read once and then followed through a subscription. A null stream or playback leaves
 * the holder without a subscription.
 */
#include "soundboard/playback_controls_cubits.h"

#include "services/logger.h"

namespace lw {

FavoriteCubit::FavoriteCubit(Stream<MusicSelectionPtr>* selections) : Cubit(false) {
    if (selections != nullptr) {
        m_subscription = selections->listen([this](const MusicSelectionPtr&) { emit(false); });
    }
}

IncludeOtherUniversesCubit::IncludeOtherUniversesCubit(Stream<SelectionManagerStatePtr>* selections) : Cubit(false) {
    if (selections != nullptr) {
        m_subscription = selections->listen([this](const SelectionManagerStatePtr& s) {
            if (dynamic_cast<const SelectionManagerSelectedState*>(s.get()) != nullptr) {
                emit(false);
            }
        });
    }
}

PlaybackStateCubit::PlaybackStateCubit(std::shared_ptr<VyxPlayback> playback)
    : Cubit(playback ? playback->state() : VyxPlaybackState::stopped) {
    follow(playback);
}

void PlaybackStateCubit::setPlayback(std::shared_ptr<VyxPlayback> playback) {
    // Cancelled here because follow returns early on null: the old playback's later states would
    // otherwise overwrite the stopped emitted below.
    m_subscription.cancel();
    follow(playback);
    emit(playback ? playback->state() : VyxPlaybackState::stopped);
}

void PlaybackStateCubit::follow(const std::shared_ptr<VyxPlayback>& playback) {
    if (!playback) {
        return;
    }
    const std::uintptr_t handle = playback->handle();
    m_subscription = playback->stateStream().listen([this, handle](const VyxPlaybackState& state) {
        Logger::instance().at(*this).log(std::to_string(handle) + " " + toString(state));
        emit(state);
    });
}

}  // namespace lw
