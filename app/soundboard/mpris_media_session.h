#pragma once

// The system media session on Linux: an MPRIS 2 player on the session bus, under the name
// "org.mpris.MediaPlayer2.lorewell" and the object "/org/mpris/MediaPlayer2". It mirrors
// the handler's playback state and now-playing item (PlaybackStatus and Metadata, with
// PropertiesChanged on every change) and passes the system's Play, Pause, PlayPause, Next
// and Previous to the handler. Without a session bus it does nothing (logged once). UI
// thread only.

#include <memory>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "runtime/reactive.h"
#include "soundboard/audio_handler.h"

namespace lw {

inline constexpr const char* kMprisServiceName = "org.mpris.MediaPlayer2.lorewell";
inline constexpr const char* kMprisObjectPath = "/org/mpris/MediaPlayer2";

class MprisMediaSession : public QObject {
    Q_OBJECT

public:
    // The session bus by default.
    explicit MprisMediaSession(std::shared_ptr<DefaultAudioHandler> handler);
    MprisMediaSession(std::shared_ptr<DefaultAudioHandler> handler, QDBusConnection connection);
    ~MprisMediaSession() override;

    bool isRegistered() const { return m_registered; }
    DefaultAudioHandler& handler() { return *m_handler; }

    // "Playing", "Paused" or "Stopped" (not playing and idle).
    QString playbackStatus() const;
    QVariantMap metadata() const;

private:
    void propertiesChanged(const QString& interface, const QVariantMap& changed);

    std::shared_ptr<DefaultAudioHandler> m_handler;
    QDBusConnection m_connection;
    bool m_registered = false;
    Subscription m_stateSubscription;
    Subscription m_itemSubscription;
};

// org.mpris.MediaPlayer2: who the player is; it can neither quit nor raise a window.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisMediaSession* session) : QDBusAbstractAdaptor(session) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Lorewell"); }
    QString desktopEntry() const { return QStringLiteral("lorewell"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the transport keys and what plays.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisMediaSession* session) : QDBusAbstractAdaptor(session), m_session(session) {}
    QString playbackStatus() const { return m_session->playbackStatus(); }
    QVariantMap metadata() const { return m_session->metadata(); }
    double rate() const { return 1.0; }
    double volume() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Play() { m_session->handler().play(); }
    void Pause() { m_session->handler().pause(); }
    void PlayPause();
    void Stop() { m_session->handler().stop(); }
    void Next() { m_session->handler().skipToNext(); }
    void Previous() { m_session->handler().skipToPrevious(); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisMediaSession* m_session;
};

}  // namespace lw
