/*
 * Keeps the machine awake during playback by holding an inhibitor over D-Bus. enable() asks the
 * desktop portal first and the ScreenSaver service if that fails; the answers arrive
 * asynchronously. m_wanted is the caller's latest wish and m_holder what is actually held, or
 * pending while a request is under way. held() brings the two together when an answer arrives, and
 * release() hands the inhibitor back to whichever service granted it.
 */
#include "soundboard/keep_awake.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "services/logger.h"

namespace lw {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kReason = QStringLiteral("Lorewell is playing");
// Inhibit both suspending and going idle.
constexpr std::uint32_t kPortalFlags = 4 | 8;

void keepAwakeLog(const std::string& text) { Logger::instance().atClass("KeepAwake").log(text); }

// Runs onReply when the call finishes, unless the owner of `alive` is gone by then; onReply
// captures a raw `this`, so it must not run after that. The watcher has no parent and deletes
// itself, and since deleteLater() waits for the event loop, it is still valid when onReply reads
// it.
template <class OnReply>
void whenAnswered(const QDBusPendingCall& call, const std::shared_ptr<bool>& alive, OnReply onReply) {
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [watcher, alive = std::weak_ptr<bool>(alive), onReply](QDBusPendingCallWatcher*) {
                         watcher->deleteLater();
                         if (alive.lock()) {
                             onReply(*watcher);
                         }
                     });
}

}  // namespace

DBusKeepAwake::DBusKeepAwake() : DBusKeepAwake(QDBusConnection::sessionBus()) {}

DBusKeepAwake::DBusKeepAwake(QDBusConnection connection) : m_connection(std::move(connection)) {
    // Checked once: without a bus at this point, enable() only records the wish for the life of
    // the object.
    m_available = m_connection.isConnected();
    if (!m_available) {
        keepAwakeLog("No D-Bus session bus: keeping the machine awake is not available");
    }
}

DBusKeepAwake::~DBusKeepAwake() {
    m_wanted = false;
    release();
}

// Requests only from Holder::none, so enable, disable, enable during a pending request still makes
// one request. After a failure the holder is none again, and the next enable() starts over with
// the portal.
void DBusKeepAwake::enable() {
    m_wanted = true;
    if (m_available && m_holder == Holder::none) {
        request();
    }
}

// While a request is pending there is nothing to hand back yet; held() sees the cleared wish when
// the answer comes.
void DBusKeepAwake::disable() {
    m_wanted = false;
    if (m_holder == Holder::portal || m_holder == Holder::screenSaver) {
        release();
    }
}

void DBusKeepAwake::request() {
    m_holder = Holder::pending;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), kReason);
    // QtDBus marshals by C++ type, so the arguments must match the portal's signature: window
    // identifier string, unsigned flags, options map.
    call << QString() << static_cast<uint>(kPortalFlags) << options;
    whenAnswered(m_connection.asyncCall(call), m_alive, [this](QDBusPendingCallWatcher& watcher) {
        QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            keepAwakeLog("Inhibit portal not available (" + reply.error().name().toStdString() +
                         "), trying ScreenSaver");
            // Any error leads here, not just a missing portal. The holder stays pending, so
            // enable() cannot start a second request meanwhile.
            requestFromScreenSaver();
            return;
        }
        // Stored before held(), which may release at once and then needs the path; the cookie
        // below follows the same rule.
        m_portalRequest = reply.value().path();
        held(Holder::portal);
    });
}

void DBusKeepAwake::requestFromScreenSaver() {
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("Lorewell") << kReason;
    whenAnswered(m_connection.asyncCall(call), m_alive, [this](QDBusPendingCallWatcher& watcher) {
        QDBusPendingReply<uint> reply = watcher;
        if (reply.isError()) {
            keepAwakeLog("Cannot keep the machine awake: " + reply.error().message().toStdString());
            m_holder = Holder::none;
            return;
        }
        m_cookie = reply.value();
        held(Holder::screenSaver);
    });
}

void DBusKeepAwake::held(Holder holder) {
    m_holder = holder;
    keepAwakeLog(holder == Holder::portal ? "Inhibited through the portal: " + m_portalRequest.toStdString()
                                          : "Inhibited through ScreenSaver, cookie " + std::to_string(m_cookie));
    // Playback paused while the request was on its way.
    if (!m_wanted) {
        release();
    }
}

// The portal's inhibitor ends by closing the request object it returned, the ScreenSaver's by
// giving back its cookie. The calls are sent without waiting for an answer and the state is reset
// at once, so a following enable() can request again.
void DBusKeepAwake::release() {
    if (m_holder == Holder::portal) {
        m_connection.asyncCall(QDBusMessage::createMethodCall(kPortalService, m_portalRequest, kRequestInterface,
                                                              QStringLiteral("Close")));
        keepAwakeLog("Released the portal inhibitor " + m_portalRequest.toStdString());
    } else if (m_holder == Holder::screenSaver) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << static_cast<uint>(m_cookie);
        m_connection.asyncCall(call);
        keepAwakeLog("Released the ScreenSaver inhibitor, cookie " + std::to_string(m_cookie));
    } else {
        return;
    }
    m_holder = Holder::none;
    m_portalRequest.clear();
    m_cookie = 0;
}

}  // namespace lw
