#pragma once

// The previews' file player on Qt Multimedia (GStreamer on Linux): one media player with its
// own audio output, playing once. Its state changes arrive on the UI thread.

#include <QMetaObject>

#include <memory>

#include "screens/audio_preview_bloc.h"

class QMediaPlayer;
class QAudioOutput;

namespace lw {

class QtPreviewPlayer : public IPreviewPlayer {
public:
    QtPreviewPlayer();
    ~QtPreviewPlayer() override;

    void setVolume(double volume) override;
    void setSourceFile(const std::filesystem::path& file) override;
    void seekToStart() override;
    void resume() override;
    void stop() override;
    void dispose() override;
    Stream<PreviewPlayerState>& stateStream() override { return m_states; }

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    Stream<PreviewPlayerState> m_states;
    QMetaObject::Connection m_connection;
};

}  // namespace lw
