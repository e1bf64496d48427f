/*
 * Answers a change with a state holding the music's alias name, or the preset's name when the
 * music is null, and a stop with a state that has no text.
 */
#include "screens/music_info_display_bloc.h"

namespace lw {

std::string MusicInfoDisplayState::toString() const {
    return text ? "MusicInfoDisplayPlayingState(" + *text + ")" : "MusicInfoDisplayEmptyState";
}

MusicInfoDisplayBloc::MusicInfoDisplayBloc() : Bloc(std::make_shared<const MusicInfoDisplayState>()) {
    // Emits without comparing the new line with the state in force.
    on<MusicInfoDisplayChanged>([](const MusicInfoDisplayChanged& event, Emit& emit) -> Task<void> {
        emit(std::make_shared<const MusicInfoDisplayState>(event.music ? event.music->alias().model().name()
                                                                       : event.preset.name()));
        co_return;
    });
    on<MusicInfoDisplayStopped>([](const MusicInfoDisplayStopped&, Emit& emit) -> Task<void> {
        emit(std::make_shared<const MusicInfoDisplayState>());
        co_return;
    });
}

}  // namespace lw
