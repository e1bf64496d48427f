/*
 * Wraps a Qt media player and its audio output behind the preview player interface. Control calls
 * go straight to Qt, while playback changes come back through one connected handler that adds them
 * to the state stream. dispose() ends both directions, and the destructor relies on it.
 */
#include "screens/qt_preview_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <stdexcept>

namespace lw {

namespace {
// Registered when the library is loaded: the previews play through Qt Multimedia from then on.
const bool kRegistered = [] {
    previewPlayerFactory() = [] { return std::make_unique<QtPreviewPlayer>(); };
    return true;
}();
}  // namespace

QtPreviewPlayer::QtPreviewPlayer()
    : m_output(std::make_unique<QAudioOutput>()), m_player(std::make_unique<QMediaPlayer>()) {
    m_player->setAudioOutput(m_output.get());
    m_player->setLoops(1);
    m_connection = QObject::connect(
        m_player.get(), &QMediaPlayer::playbackStateChanged, m_player.get(), [this](QMediaPlayer::PlaybackState state) {
            switch (state) {
                case QMediaPlayer::PlayingState: m_states.add(PreviewPlayerState::playing); break;
                case QMediaPlayer::PausedState: m_states.add(PreviewPlayerState::paused); break;
                case QMediaPlayer::StoppedState:
                    // Qt reports StoppedState both for a stop() call and for a clip that ran out;
                    // the media status tells them apart.
                    m_states.add(m_player->mediaStatus() == QMediaPlayer::EndOfMedia ? PreviewPlayerState::completed
                                                                                     : PreviewPlayerState::stopped);
                    break;
            }
        });
}

QtPreviewPlayer::~QtPreviewPlayer() { dispose(); }

void QtPreviewPlayer::setVolume(double volume) {
    if (m_output) m_output->setVolume(static_cast<float>(volume));
}

void QtPreviewPlayer::setSourceFile(const std::filesystem::path& file) {
    if (!m_player) throw std::runtime_error("The preview player was disposed");
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void QtPreviewPlayer::seekToStart() {
    if (m_player) m_player->setPosition(0);
}

void QtPreviewPlayer::resume() {
    if (m_player) m_player->play();
}

void QtPreviewPlayer::stop() {
    if (m_player) m_player->stop();
}

void QtPreviewPlayer::dispose() {
    // A second call, such as the destructor's after an explicit dispose(), must not add `disposed`
    // again.
    if (!m_player) return;
    // Disconnecting first keeps the stop() below from reporting `stopped`. The player then goes
    // before the output it points to.
    QObject::disconnect(m_connection);
    m_player->stop();
    m_player.reset();
    m_output.reset();
    m_states.add(PreviewPlayerState::disposed);
}

}  // namespace lw
