/*
 * Plays one preview at a time through a player the bloc owns and publishes the requested url and
 * title along with whether that player is playing. A play event updates the state, looks for the
 * url's file under each supported extension and hands the first hit to the player. The player's
 * state stream then comes back as an event of the bloc, which updates isPlaying. The play handler
 * can be suspended while the bloc is closed, so it checks m_closed after its waits before it
 * touches the player.
 */
#include "screens/audio_preview_bloc.h"

#include <algorithm>

#include "services/logger.h"
#include "services/lw_error.h"
#include "services/stack_trace.h"
#include "soundboard/page_parameters.h"

namespace lw {

std::string name(AudioPlaySupportType type) {
    switch (type) {
        case AudioPlaySupportType::mp3: return "mp3";
        case AudioPlaySupportType::wav: return "wav";
        case AudioPlaySupportType::ogg: return "ogg";
        case AudioPlaySupportType::aac: return "aac";
        case AudioPlaySupportType::opus: return "opus";
        case AudioPlaySupportType::flac: return "flac";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "";
}

std::string toString(AudioPlaySupportType type) { return "AudioPlaySupportType." + name(type); }

std::string toString(AudioPreviewKind kind) {
    return std::string("AudioPreviewKind.") + (kind == AudioPreviewKind::sound ? "sound" : "location");
}

// A dot counts only after the first character of the last segment. In "packs/x.y/rain" that
// segment starts at 10 and the last dot is at 7, so mp3 gives "packs/x.y/rain.mp3";
// "packs/rain.ogg" gives "packs/rain.mp3".
std::string previewCandidate(const std::string& path, AudioPlaySupportType type) {
    const std::size_t segmentStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > segmentStart;
    return (hasExtension ? path.substr(0, dot) : path) + "." + name(type);
}

namespace {

// Nothing is ever put into its stream, so a bloc using it sees no player change and isPlaying
// keeps its initial value.
class SilentPreviewPlayer : public IPreviewPlayer {
public:
    void setVolume(double) override {}
    void setSourceFile(const std::filesystem::path&) override {}
    void seekToStart() override {}
    void resume() override {}
    void stop() override {}
    void dispose() override {}
    Stream<PreviewPlayerState>& stateStream() override { return m_states; }

private:
    Stream<PreviewPlayerState> m_states;
};

}  // namespace

// The local static is built on first use, so a factory can be registered even during the static
// initialisation of another source file.
PreviewPlayerFactory& previewPlayerFactory() {
    static PreviewPlayerFactory factory;
    return factory;
}

std::unique_ptr<IPreviewPlayer> createPreviewPlayer() {
    if (const PreviewPlayerFactory& factory = previewPlayerFactory()) return factory();
    return std::make_unique<SilentPreviewPlayer>();
}

// nullopt keeps the current value; an empty string is a value and replaces it.
AudioPreviewStatePtr AudioPreviewState::copyWith(std::optional<std::string> newUrl, std::optional<std::string> newTitle,
                                                 std::optional<bool> playing) const {
    return std::make_shared<const AudioPreviewState>(newUrl ? *newUrl : url, newTitle ? *newTitle : title,
                                                     playing ? *playing : isPlaying);
}

std::string AudioPreviewState::toString() const {
    return "AudioPreviewState(url: " + url + ", title: " + title + ", isPlaying: " + (isPlaying ? "true" : "false") +
           ")";
}

AudioPreviewBloc::AudioPreviewBloc(AudioPreviewStatePtr initial, std::shared_ptr<IAssetFileManager> files,
                                   AudioPreviewKind kind, std::shared_ptr<VolumeControlsBloc> volumes,
                                   std::unique_ptr<IPreviewPlayer> player)
    : Bloc(std::move(initial)),
      m_files(std::move(files)),
      m_kind(kind),
      m_volumes(std::move(volumes)),
      m_player(std::move(player)) {
    on<AudioPreviewPlayed>([this](const AudioPreviewPlayed& e, Emit& emit) -> Task<void> {
        emitIfChanged(state()->copyWith(e.url, e.title, std::nullopt), emit);
        try {
            // Fixed before the waits, so a volume change during the file search does not reach
            // this preview. A requested 0.7 with a factor of 0.5 plays at 0.35.
            const double volume = std::clamp(e.volume * volumeFactor(), 0.0, 1.0);
            std::optional<std::string> found;
            // The array's order decides when several formats exist: mp3 is tried first, whatever
            // extension the url has.
            for (AudioPlaySupportType type : kAudioPlaySupportTypes) {
                const std::string candidate = previewCandidate(e.url, type);
                if (co_await m_files->existsFile(candidate)) {
                    found = candidate;
                    break;
                }
            }
            if (!found || m_closed) {
                co_return;
            }
            const std::filesystem::path file = co_await m_files->getFile(*found);
            if (m_closed) {
                co_return;
            }
            m_player->setVolume(volume);
            m_player->setSourceFile(file);
            m_player->seekToStart();
            m_player->resume();
        } catch (const TaskCancelled&) {
            // A cancelled handler is no playback error, so it is passed on without being logged.
            throw;
        } catch (...) {
            const Error error(std::current_exception());
            Logger::instance().error(LogModule::general, "[F:" + StackTrace::current().toString() +
                                                             "] _handleAudioPreviewPlayed error: " + error.text());
            if (!m_closed) {
                stopQuietly();
            }
        }
    });
    on<AudioPreviewStopped>([this](const AudioPreviewStopped&, Emit&) -> Task<void> {
        if (!m_closed) {
            m_player->stop();
        }
        co_return;
    });
    on<AudioPreviewPlayerStateChanged>([this](const AudioPreviewPlayerStateChanged& e, Emit& emit) -> Task<void> {
        emitIfChanged(state()->copyWith(std::nullopt, std::nullopt, e.isPlaying), emit);
        co_return;
    });
    m_playerStates = m_player->stateStream().listen([this](const PreviewPlayerState& s) {
        const bool playing = s == PreviewPlayerState::playing;
        // Every state but playing counts as not playing, so a change from paused to stopped adds
        // no event.
        if (!m_closed && playing != state()->isPlaying) {
            add(AudioPreviewPlayerStateChanged(playing));
        }
    });
}

AudioPreviewBloc::~AudioPreviewBloc() { close(); }

void AudioPreviewBloc::close() {
    if (m_closed) {
        return;
    }
    // Set first, so that a second call, such as the destructor's, returns at once and a resumed
    // play handler leaves the disposed player alone.
    m_closed = true;
    // Cancelled before the stop, whose own state change would otherwise come back as an event.
    m_playerStates.cancel();
    stopQuietly();
    m_player->dispose();
}

double AudioPreviewBloc::volumeFactor() const {
    if (!m_volumes) {
        return 1.0;
    }
    const VolumeControlsState& volumes = *m_volumes->state();
    double factor = mainVolumeFactor(volumes.mainVolume);
    if (m_kind == AudioPreviewKind::sound) {
        factor *= soundVolumeFactor(volumes.soundVolume);
    }
    return factor;
}

void AudioPreviewBloc::emitIfChanged(AudioPreviewStatePtr next, Emit& emit) {
    // Compares the values, not the pointers: copyWith makes a new object each time, so the
    // pointers would always differ.
    if (!(*next == *state())) {
        emit(std::move(next));
    }
}

void AudioPreviewBloc::stopQuietly() {
    try {
        m_player->stop();
    } catch (...) {
    }
}

}  // namespace lw
