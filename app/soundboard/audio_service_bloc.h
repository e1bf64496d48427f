#pragma once

// The media session holder: the soundboard's play state as the system sees it. Its
// playing state starts the soundboard's playback, its paused state stops it, its previous
// and next states skip. The play button asks this holder to play; the music starts when
// the session reports playing. It keeps the machine awake while the session plays and
// keeps the now-playing item up to date. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"
#include "services/lw_invocation_location.h"
#include "soundboard/audio_handler.h"
#include "soundboard/keep_awake.h"
#include "soundboard/music.h"

namespace lw {

inline constexpr const char* kAudioServiceBlocLabel = "Bloc:AudioServiceBloc";

struct AudioServiceState : LWBaseState, LWErrorStateMixin {
    enum class Kind { uninitialized, paused, playing, previous, next, error };
    explicit AudioServiceState(Kind kind, std::source_location where = std::source_location::current())
        : LWBaseState(kAudioServiceBlocLabel, where), kind(kind) {}
    Kind kind;
    std::string toString() const override;
};

using AudioServiceStatePtr = std::shared_ptr<const AudioServiceState>;

struct AudioServiceEvent : LWBaseEvent {
    explicit AudioServiceEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kAudioServiceBlocLabel, where) {}
};

#define LW_AUDIO_SERVICE_EVENT(Name)                \
    struct Name : AudioServiceEvent {               \
        using AudioServiceEvent::AudioServiceEvent; \
    };
LW_AUDIO_SERVICE_EVENT(AudioServiceInit)
LW_AUDIO_SERVICE_EVENT(AudioServicePlay)
LW_AUDIO_SERVICE_EVENT(AudioServicePause)
LW_AUDIO_SERVICE_EVENT(AudioServiceShutdown)
LW_AUDIO_SERVICE_EVENT(AudioServicePrevious)
LW_AUDIO_SERVICE_EVENT(AudioServiceNext)
#undef LW_AUDIO_SERVICE_EVENT

struct AudioServicePlaybackStateUpdated : AudioServiceEvent {
    explicit AudioServicePlaybackStateUpdated(bool p, std::source_location w = std::source_location::current())
        : AudioServiceEvent(w), playing(p) {}
    bool playing;
};

struct AudioServiceMvpInfoUpdated : AudioServiceEvent {
    AudioServiceMvpInfoUpdated(std::string id, std::string album, MusicPtr music,
                               std::source_location w = std::source_location::current())
        : AudioServiceEvent(w), id(std::move(id)), album(std::move(album)), music(std::move(music)) {}
    std::string id;
    std::string album;
    MusicPtr music;
};

// How the holder reaches its platform: the session start (which gives the process-wide
// handler), the keep-awake switch and the artwork file of the now-playing item.
struct AudioServicePlatform {
    std::function<std::shared_ptr<DefaultAudioHandler>()> startSession;
    std::shared_ptr<IKeepAwake> keepAwake;
    // The address of the artwork file, written afresh; raises on failure.
    std::function<std::string()> prepareArtwork;

    // The MPRIS session on the session bus, the D-Bus keep-awake switch and the package's
    // album art copied to "albumArt.tmp" in the documents folder.
    static AudioServicePlatform desktop();
};

class AudioServiceBloc : public Bloc<AudioServiceStatePtr> {
public:
    explicit AudioServiceBloc(AudioServicePlatform platform = AudioServicePlatform::desktop());
    ~AudioServiceBloc() override;

    void close();
    const std::shared_ptr<DefaultAudioHandler>& audioHandler() const { return m_audioHandler; }

private:
    DefaultAudioHandler& requireHandler() const;
    void fail(Emit& emit, std::exception_ptr error);

    AudioServicePlatform m_platform;
    std::shared_ptr<DefaultAudioHandler> m_audioHandler;
    Subscription m_playbackStateSubscription;
};

}  // namespace lw
