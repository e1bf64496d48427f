/*
 * Presents an audio handler to the desktop as a media player on the D-Bus session bus. Calls from
 * the bus arrive at the two adaptors, and the player adaptor passes them to the handler. In the
 * other direction, two subscriptions turn handler changes into PropertiesChanged signals. Property
 * reads and signals take their values from the same two functions, so they follow the same rules.
 * If the bus, the object path or the name cannot be had, the constructor returns before
 * subscribing and no signal is sent.
 */
#include "soundboard/mpris_media_session.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "services/logger.h"

namespace lw {

namespace {

// Sent as the first argument of PropertiesChanged, so it must match the interface name declared on
// MprisPlayerAdaptor.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

void mprisMediaSessionLog(const std::string& text) { Logger::instance().atClass("MprisMediaSession").log(text); }

// Object path elements allow letters, digits and underscores only.
QString trackPathOf(const std::string& id) {
    QString element;
    for (char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Works byte by byte: "rain-7" becomes "rain_7", and a letter that takes two bytes in
        // UTF-8 becomes two underscores.
        element += plain ? QChar(c) : QChar('_');
    }
    // An empty id would leave a trailing slash, which D-Bus does not accept in an object path.
    return QStringLiteral("/org/lorewell/Lorewell/track/") + (element.isEmpty() ? QStringLiteral("_") : element);
}

}  // namespace

MprisMediaSession::MprisMediaSession(std::shared_ptr<DefaultAudioHandler> handler)
    : MprisMediaSession(std::move(handler), QDBusConnection::sessionBus()) {}

MprisMediaSession::MprisMediaSession(std::shared_ptr<DefaultAudioHandler> handler, QDBusConnection connection)
    : m_handler(std::move(handler)), m_connection(std::move(connection)) {
    // The adaptors are children of this object, so Qt deletes them with it. They are attached
    // before registerObject, which exports the interfaces of the adaptors.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!m_connection.isConnected()) {
        mprisMediaSessionLog("No D-Bus session bus: the system media session is not available");
        return;
    }
    if (!m_connection.registerObject(QString::fromUtf8(kMprisObjectPath), this, QDBusConnection::ExportAdaptors)) {
        mprisMediaSessionLog("Cannot register the media player object: " +
                             m_connection.lastError().message().toStdString());
        return;
    }
    // The name comes after the object, so a client that sees the name appear can query the player
    // at once. If the name is refused, the object is withdrawn again.
    if (!m_connection.registerService(QString::fromUtf8(kMprisServiceName))) {
        mprisMediaSessionLog("Cannot take the media player name: " + m_connection.lastError().message().toStdString());
        m_connection.unregisterObject(QString::fromUtf8(kMprisObjectPath));
        return;
    }
    m_registered = true;
    m_stateSubscription = m_handler->listenPlaybackState([this](const PlaybackState&) {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
    });
    m_itemSubscription = m_handler->mediaItemStream().listen([this](const MediaItem&) {
        propertiesChanged(kPlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
    });
}

MprisMediaSession::~MprisMediaSession() {
    // Both callbacks capture this, so they end before the rest is torn down.
    m_stateSubscription.cancel();
    m_itemSubscription.cancel();
    if (m_registered) {
        m_connection.unregisterService(QString::fromUtf8(kMprisServiceName));
        m_connection.unregisterObject(QString::fromUtf8(kMprisObjectPath));
    }
}

QString MprisMediaSession::playbackStatus() const {
    const PlaybackState& state = m_handler->playbackState();
    // Playing wins even over an idle processing state.
    if (state.playing) {
        return QStringLiteral("Playing");
    }
    return state.processingState == AudioProcessingState::idle ? QStringLiteral("Stopped") : QStringLiteral("Paused");
}

QVariantMap MprisMediaSession::metadata() const {
    QVariantMap map;
    const std::optional<MediaItem>& item = m_handler->mediaItem();
    if (!item) {
        // MPRIS reserves this path for "no current track". The QDBusObjectPath wrapper makes it
        // travel as an object path, not as a string.
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPathOf(item->id))));
    map.insert(QStringLiteral("xesam:title"), QString::fromStdString(item->title));
    map.insert(QStringLiteral("xesam:album"), QString::fromStdString(item->album));
    if (item->artUri) {
        map.insert(QStringLiteral("mpris:artUrl"), QString::fromStdString(*item->artUri));
    }
    return map;
}

void MprisMediaSession::propertiesChanged(const QString& interface, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromUtf8(kMprisObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties whose new value is not included; it is empty because the
    // values are in the map.
    signal << interface << changed << QStringList();
    m_connection.send(signal);
}

void MprisPlayerAdaptor::PlayPause() {
    if (m_session->handler().playbackState().playing) {
        m_session->handler().pause();
    } else {
        m_session->handler().play();
    }
}

}  // namespace lw
