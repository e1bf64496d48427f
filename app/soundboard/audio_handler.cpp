/*
 * Keeps the process-wide playback state and now-playing item and sends each change out on a
 * stream. Play, pause, stop and init build a new state and pass it through one publishing step,
 * which stores it before streaming it, so a new listener can be given the latest one. Skips change
 * no state; they become events for the holder set by init, and are dropped before init or once
 * that holder is forgotten.
 */
#include "soundboard/audio_handler.h"

#include "runtime/dispatcher.h"
#include "soundboard/audio_service_bloc.h"

namespace lw {

namespace {

std::shared_ptr<DefaultAudioHandler>& handlerSlot() {
    // Handed out by reference so that resetInstance can empty it; shared pointers given out
    // earlier keep the old handler alive.
    static std::shared_ptr<DefaultAudioHandler> handler;
    return handler;
}

}  // namespace

std::shared_ptr<DefaultAudioHandler> DefaultAudioHandler::instance() {
    if (!handlerSlot()) {
        handlerSlot() = std::make_shared<DefaultAudioHandler>();
    }
    return handlerSlot();
}

void DefaultAudioHandler::resetInstance() { handlerSlot().reset(); }

void DefaultAudioHandler::init(AudioServiceBloc* holder) {
    m_holder = holder;
    // Works on a copy, so the playing flag carries over from the state before.
    PlaybackState state = m_playbackState;
    state.controls = {MediaControl::skipToPrevious(), MediaControl::play(), MediaControl::skipToNext()};
    state.processingState = AudioProcessingState::idle;
    publish(std::move(state));
}

void DefaultAudioHandler::forget(AudioServiceBloc* holder) {
    // If holder A calls init and then B does, a late forget from A leaves B in place.
    if (m_holder == holder) {
        m_holder = nullptr;
    }
}

void DefaultAudioHandler::play() {
    publish(PlaybackState{true,
                          {MediaControl::skipToPrevious(), MediaControl::pause(), MediaControl::skipToNext()},
                          AudioProcessingState::ready});
}

void DefaultAudioHandler::pause() {
    publish(PlaybackState{false,
                          {MediaControl::skipToPrevious(), MediaControl::play(), MediaControl::skipToNext()},
                          AudioProcessingState::ready});
}

void DefaultAudioHandler::stop() {
    PlaybackState state = m_playbackState;
    state.processingState = AudioProcessingState::idle;
    publish(std::move(state));
}

void DefaultAudioHandler::skipToPrevious() {
    if (m_holder != nullptr) {
        m_holder->add(AudioServicePrevious());
    }
}

void DefaultAudioHandler::skipToNext() {
    if (m_holder != nullptr) {
        m_holder->add(AudioServiceNext());
    }
}

void DefaultAudioHandler::updateMediaItem(MediaItem item) {
    // Copied, because the item is moved into the stream afterwards.
    m_mediaItem = item;
    m_mediaItemStream.add(std::move(item));
}

void DefaultAudioHandler::publish(PlaybackState state) {
    m_playbackState = state;
    m_playbackStateStream.add(std::move(state));
}

Subscription DefaultAudioHandler::listenPlaybackState(std::function<void(const PlaybackState&)> listener) {
    auto shared = std::make_shared<std::function<void(const PlaybackState&)>>(std::move(listener));
    // Shared by the stream listener, the posted replay and the cancel action, so a cancel before
    // the queue runs also silences the replay.
    auto active = std::make_shared<bool>(true);
    Subscription inner = m_playbackStateStream.listen([shared, active](const PlaybackState& s) {
        if (*active) {
            (*shared)(s);
        }
    });
    // Replayed through the queue like every delivery, so it arrives before later states.
    Dispatcher::instance().post([shared, active, latest = m_playbackState] {
        if (*active) {
            (*shared)(latest);
        }
    });
    auto innerHolder = std::make_shared<Subscription>(std::move(inner));
    return Subscription([active, innerHolder] {
        *active = false;
        innerHolder->cancel();
    });
}

}  // namespace lw
