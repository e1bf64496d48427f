/*
 * Turns play, pause, skip and now-playing events into calls on the shared audio handler and into
 * emitted states. Play and pause emit no state of their own on success: the handler publishes a
 * playback state, the subscription made at init turns it into an update event, and that event
 * emits playing or paused. System keys that reach the handler come back the same way. Init must
 * come before play, pause, shutdown and now-playing updates, which otherwise end in the error
 * state.
 */
#include "soundboard/audio_service_bloc.h"

#include <fstream>
#include <stdexcept>

#include <QCoreApplication>
#include <QPointer>

#include "services/app_paths.h"
#include "services/asset_loader.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/util.h"
#include "soundboard/mpris_media_session.h"

namespace lw {

namespace {

using AudioKind = AudioServiceState::Kind;

AudioServiceStatePtr stateOf(AudioKind kind) { return std::make_shared<const AudioServiceState>(kind); }

constexpr const char* kTitle = "Lorewell";

}  // namespace

std::string AudioServiceState::toString() const {
    switch (kind) {
        case AudioKind::uninitialized: return "AudioServiceUninitializedState";
        case AudioKind::paused: return "AudioServicePausedState";
        case AudioKind::playing: return "AudioServicePlayingState";
        case AudioKind::previous: return "AudioServicePreviousState";
        case AudioKind::next: return "AudioServiceNextState";
        // An error state with no stored error prints empty parentheses.
        case AudioKind::error: return "AudioServiceErrorState(" + (error() ? error()->text() : std::string()) + ")";
    }
    return "AudioServiceState";
}

AudioServicePlatform AudioServicePlatform::desktop() {
    AudioServicePlatform platform;
    platform.startSession = [] {
        std::shared_ptr<DefaultAudioHandler> handler = DefaultAudioHandler::instance();
        // One session for the process, like the handler; it goes with the application
        // object, while the bus connection still exists.
        static QPointer<MprisMediaSession> session;
        // QPointer turns null when the session object is deleted, so a later call makes a new
        // session instead of using a dangling pointer.
        if (!session) {
            session = new MprisMediaSession(handler);
            session->setParent(QCoreApplication::instance());
        }
        return handler;
    };
    platform.keepAwake = std::make_shared<DBusKeepAwake>();
    platform.prepareArtwork = [] {
        std::optional<std::string> bytes = assetLoader().loadString("assets/images/album_art.png");
        if (!bytes) {
            throw std::runtime_error("the album art asset is missing");
        }
        const std::filesystem::path file = AppPaths::getApplicationCacheDirectory() / "albumArt.tmp";
        // The cache directory may not exist yet; an existing one is no error here.
        std::filesystem::create_directories(file.parent_path());
        if (const std::optional<std::string> error = OwnFiles::replace(file, *bytes)) {
            throw std::runtime_error("cannot write " + file.string() + ": " + *error);
        }
        return "file://" + file.string();
    };
    return platform;
}

AudioServiceBloc::AudioServiceBloc(AudioServicePlatform platform)
    : Bloc(stateOf(AudioKind::uninitialized)), m_platform(std::move(platform)) {
    on<AudioServiceInit>([this](const auto&, Emit& emit) -> Task<void> {
        Logger& log = Logger::instance();
        log.logFunctionEntered(Level::debug);
        try {
            // A second init ends in the error state and leaves the first handler and subscription
            // in place.
            if (m_audioHandler) {
                throw std::logic_error("audioHandler has already been initialized");
            }
            // If this throws, m_audioHandler stays null and init can be sent again. The result
            // must not be null, as it is used unchecked.
            m_audioHandler = m_platform.startSession();
            m_audioHandler->init(this);
            // The handler replays its latest state through the queue, so an update event follows
            // the paused state emitted below even when nothing has changed.
            m_playbackStateSubscription = m_audioHandler->listenPlaybackState(
                [this](const PlaybackState& s) { add(AudioServicePlaybackStateUpdated(s.playing)); });
            emit(stateOf(AudioKind::paused));
        } catch (...) {
            fail(emit, std::current_exception());
        }
        log.logFunctionLeaving(Level::debug);
        co_return;
    });
    on<AudioServicePlay>([this](const auto&, Emit& emit) -> Task<void> {
        Logger::instance().logFunctionEntered(Level::debug);
        try {
            requireHandler().play();
            if (m_platform.keepAwake) {
                // Not reached when the handler is missing. While subscribed, the update event that
                // follows enables it again, so one play calls enable twice.
                m_platform.keepAwake->enable();
            }
        } catch (...) {
            fail(emit, std::current_exception());
        }
        Logger::instance().logFunctionLeaving(Level::debug);
        co_return;
    });
    on<AudioServicePause>([this](const auto&, Emit& emit) -> Task<void> {
        Logger::instance().logFunctionEntered(Level::debug);
        try {
            // Keep-awake is released by the update event with playing false, not here.
            requireHandler().pause();
        } catch (...) {
            fail(emit, std::current_exception());
        }
        Logger::instance().logFunctionLeaving(Level::debug);
        co_return;
    });
    on<AudioServiceShutdown>([this](const auto&, Emit& emit) -> Task<void> {
        Logger::instance().logFunctionEntered(Level::debug);
        try {
            // Cancelled before stop, so the idle state that stop publishes does not come back as
            // an update event and replace the uninitialized state.
            m_playbackStateSubscription.cancel();
            requireHandler().stop();
            if (m_platform.keepAwake) {
                // With the subscription gone, no update event would release it.
                m_platform.keepAwake->disable();
            }
            emit(stateOf(AudioKind::uninitialized));
        } catch (...) {
            fail(emit, std::current_exception());
        }
        Logger::instance().logFunctionLeaving(Level::debug);
        co_return;
    });
    on<AudioServicePlaybackStateUpdated>([this](const AudioServicePlaybackStateUpdated& e, Emit& emit) -> Task<void> {
        // Whatever made the session play (the play button or the system's keys), the
        // machine stays awake only while it plays.
        if (m_platform.keepAwake) {
            if (e.playing) {
                m_platform.keepAwake->enable();
            } else {
                m_platform.keepAwake->disable();
            }
        }
        emit(stateOf(e.playing ? AudioKind::playing : AudioKind::paused));
        co_return;
    });
    on<AudioServicePrevious>([](const auto&, Emit& emit) -> Task<void> {
        emit(stateOf(AudioKind::previous));
        co_return;
    });
    on<AudioServiceNext>([](const auto&, Emit& emit) -> Task<void> {
        emit(stateOf(AudioKind::next));
        co_return;
    });
    on<AudioServiceMvpInfoUpdated>([this](const AudioServiceMvpInfoUpdated& e, Emit& emit) -> Task<void> {
        try {
            DefaultAudioHandler& handler = requireHandler();
            // Comes after the handler check, so no file is written without a handler. If it
            // throws, the old item stays; an unset function gives an empty address.
            const std::string artwork = m_platform.prepareArtwork ? m_platform.prepareArtwork() : std::string();
            MediaItem item;
            if (!handler.mediaItem()) {
                item = MediaItem{e.id, kTitle, e.album, artwork, false};
            } else {
                // Starts from the current item, so a field not set below, such as playable,
                // carries over.
                item = *handler.mediaItem();
                item.id = e.id;
                item.album = e.album;
                item.artUri = artwork;
                item.title = e.music ? e.music->alias().model().name() : kTitle;
            }
            handler.updateMediaItem(std::move(item));
        } catch (...) {
            fail(emit, std::current_exception());
        }
        co_return;
    });
}

AudioServiceBloc::~AudioServiceBloc() { close(); }

void AudioServiceBloc::close() {
    m_playbackStateSubscription.cancel();
    if (m_audioHandler) {
        // The handler is shared and can outlive this object; without this call its raw holder
        // pointer would dangle and a later skip would use freed memory.
        m_audioHandler->forget(this);
    }
}

DefaultAudioHandler& AudioServiceBloc::requireHandler() const {
    if (!m_audioHandler) {
        throw std::logic_error("audioHandler has not been initialized");
    }
    return *m_audioHandler;
}

void AudioServiceBloc::fail(Emit& emit, std::exception_ptr error) {
    auto state = std::make_shared<AudioServiceState>(AudioKind::error);
    // The trace is taken here, so it shows the way to this call, not the place of the throw.
    state->setError(Error(error), StackTrace::current());
    emit(state);
}

}  // namespace lw
