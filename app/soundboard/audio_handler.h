#pragma once

// The media session's handler: what the system's media keys and now-playing display talk
// to. It publishes the playback state (playing flag, the controls offered, the processing
// state) and the now-playing item; the platform session mirrors both to the system and
// calls play, pause, stop and the skips. Skips are handed to the media session holder that
// `init` remembered. One handler for the whole process. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/reactive.h"

namespace lw {

class AudioServiceBloc;

enum class AudioProcessingState { idle, loading, buffering, ready, completed, error };

enum class MediaAction { skipToPrevious, play, pause, skipToNext };

struct MediaControl {
    std::string label;
    MediaAction action;
    // The freedesktop icon name of the action.
    std::string icon;
    bool operator==(const MediaControl&) const = default;

    static MediaControl skipToPrevious() { return {"Previous", MediaAction::skipToPrevious, "media-skip-backward"}; }
    static MediaControl play() { return {"Play", MediaAction::play, "media-playback-start"}; }
    static MediaControl pause() { return {"Pause", MediaAction::pause, "media-playback-pause"}; }
    static MediaControl skipToNext() { return {"Next", MediaAction::skipToNext, "media-skip-forward"}; }
};

struct PlaybackState {
    bool playing = false;
    std::vector<MediaControl> controls;
    AudioProcessingState processingState = AudioProcessingState::idle;
    bool operator==(const PlaybackState&) const = default;
};

struct MediaItem {
    std::string id;
    std::string title;
    std::string album;
    std::optional<std::string> artUri;
    bool playable = false;
    bool operator==(const MediaItem&) const = default;
};

class DefaultAudioHandler {
public:
    // Made on first use.
    static std::shared_ptr<DefaultAudioHandler> instance();
    // Tests: the next use makes a fresh handler.
    static void resetInstance();

    // Remembers the holder and publishes the current state with Previous, Play, Next and
    // the processing state idle.
    void init(AudioServiceBloc* holder);
    // Forgets the holder if it is the remembered one (the holder goes).
    void forget(AudioServiceBloc* holder);
    void play();
    void pause();
    void stop();
    void skipToPrevious();
    void skipToNext();
    // Publishes the item on the media item stream; the session then shows it.
    void updateMediaItem(MediaItem item);

    const PlaybackState& playbackState() const { return m_playbackState; }
    const std::optional<MediaItem>& mediaItem() const { return m_mediaItem; }
    // Every published state; a new listener first receives the latest one.
    Subscription listenPlaybackState(std::function<void(const PlaybackState&)> listener);
    Stream<MediaItem>& mediaItemStream() { return m_mediaItemStream; }

private:
    void publish(PlaybackState state);

    AudioServiceBloc* m_holder = nullptr;
    PlaybackState m_playbackState;
    Stream<PlaybackState> m_playbackStateStream;
    std::optional<MediaItem> m_mediaItem;
    Stream<MediaItem> m_mediaItemStream;
};

}  // namespace lw
