#pragma once

// Listening to a catalogue entry before it goes into a slot: the holder plays the entry's
// preview file from the content folder through its own player, outside the engine, and
// publishes which entry was last asked to play and whether the player plays. One player per
// holder, so a new preview replaces the one playing; closing the holder ends its preview.
// UI thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "runtime/reactive.h"
#include "services/bloc.h"
#include "services/lw_invocation_location.h"
#include "soundboard/volume_controls_bloc.h"
#include "storage/asset_file_manager.h"

namespace lw {

inline constexpr const char* kAudioPreviewBlocLabel = "Bloc:AudioPreviewBloc";

enum class AudioPreviewKind { sound, location };
enum class AudioPlaySupportType { mp3, wav, ogg, aac, opus, flac };
inline constexpr AudioPlaySupportType kAudioPlaySupportTypes[] = {
    AudioPlaySupportType::mp3, AudioPlaySupportType::wav,  AudioPlaySupportType::ogg,
    AudioPlaySupportType::aac, AudioPlaySupportType::opus, AudioPlaySupportType::flac};
std::string name(AudioPlaySupportType type);
std::string toString(AudioPlaySupportType type);
std::string toString(AudioPreviewKind kind);

// `path` with its extension replaced by "." + the type's name; a path without extension
// gets it appended. A leading dot of the last segment is no extension.
std::string previewCandidate(const std::string& path, AudioPlaySupportType type);

// What the platform's file player does for the previews. Only "playing" versus every other
// state matters to the holder.
enum class PreviewPlayerState { stopped, playing, paused, completed, disposed };

class IPreviewPlayer {
public:
    virtual ~IPreviewPlayer() = default;
    virtual void setVolume(double volume) = 0;
    // Fails when the file cannot be opened.
    virtual void setSourceFile(const std::filesystem::path& file) = 0;
    virtual void seekToStart() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void dispose() = 0;
    virtual Stream<PreviewPlayerState>& stateStream() = 0;
};

// The platform's preview player. The library that links the platform's media module
// registers its maker; without one the previews are silent (a player that never plays).
using PreviewPlayerFactory = std::function<std::unique_ptr<IPreviewPlayer>()>;
PreviewPlayerFactory& previewPlayerFactory();
std::unique_ptr<IPreviewPlayer> createPreviewPlayer();

struct AudioPreviewState : LWBaseState {
    AudioPreviewState(std::string url, std::string title, bool isPlaying,
                      std::source_location where = std::source_location::current())
        : LWBaseState(kAudioPreviewBlocLabel, where),
          url(std::move(url)),
          title(std::move(title)),
          isPlaying(isPlaying) {}
    static std::shared_ptr<const AudioPreviewState> init() {
        return std::make_shared<const AudioPreviewState>("", "", false);
    }
    std::shared_ptr<const AudioPreviewState> copyWith(std::optional<std::string> url, std::optional<std::string> title,
                                                      std::optional<bool> isPlaying) const;
    bool operator==(const AudioPreviewState& other) const {
        return url == other.url && title == other.title && isPlaying == other.isPlaying;
    }
    std::string toString() const override;

    std::string url;  // relative to the content folder
    std::string title;
    bool isPlaying;
};
using AudioPreviewStatePtr = std::shared_ptr<const AudioPreviewState>;

struct AudioPreviewEvent : LWBaseEvent {
    explicit AudioPreviewEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kAudioPreviewBlocLabel, where) {}
};
struct AudioPreviewPlayed : AudioPreviewEvent {
    AudioPreviewPlayed(std::string url, std::string title, double volume,
                       std::source_location where = std::source_location::current())
        : AudioPreviewEvent(where), url(std::move(url)), title(std::move(title)), volume(volume) {}
    std::string url;
    std::string title;
    double volume;
};
struct AudioPreviewStopped : AudioPreviewEvent {
    using AudioPreviewEvent::AudioPreviewEvent;
};
struct AudioPreviewPlayerStateChanged : AudioPreviewEvent {
    explicit AudioPreviewPlayerStateChanged(bool isPlaying,
                                            std::source_location where = std::source_location::current())
        : AudioPreviewEvent(where), isPlaying(isPlaying) {}
    bool isPlaying;
};

class AudioPreviewBloc : public Bloc<AudioPreviewStatePtr> {
public:
    AudioPreviewBloc(AudioPreviewStatePtr initial, std::shared_ptr<IAssetFileManager> files, AudioPreviewKind kind,
                     std::shared_ptr<VolumeControlsBloc> volumes, std::unique_ptr<IPreviewPlayer> player);
    ~AudioPreviewBloc() override;

    // Ends the preview and releases the player; later events change nothing.
    void close();
    bool isClosed() const { return m_closed; }
    AudioPreviewKind kind() const { return m_kind; }
    // Main volume factor, times the sound volume factor for sound previews.
    double volumeFactor() const;

private:
    void emitIfChanged(AudioPreviewStatePtr next, Emit& emit);
    void stopQuietly();

    std::shared_ptr<IAssetFileManager> m_files;
    AudioPreviewKind m_kind;
    std::shared_ptr<VolumeControlsBloc> m_volumes;
    std::unique_ptr<IPreviewPlayer> m_player;
    Subscription m_playerStates;
    bool m_closed = false;
};

}  // namespace lw
