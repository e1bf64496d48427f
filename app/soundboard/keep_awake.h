#pragma once

// Keeps the machine from going idle or to sleep while the soundboard plays: the desktop
// portal's inhibitor when the session has one, else the ScreenSaver service's. Calls are
// asynchronous: the UI loop never waits on the bus. Without a session bus the switch does
// nothing (logged once). UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lw {

class IKeepAwake {
public:
    virtual ~IKeepAwake() = default;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool isEnabled() const = 0;
};

class DBusKeepAwake : public IKeepAwake {
public:
    // The session bus by default.
    DBusKeepAwake();
    explicit DBusKeepAwake(QDBusConnection connection);
    ~DBusKeepAwake() override;
    DBusKeepAwake(const DBusKeepAwake&) = delete;
    DBusKeepAwake& operator=(const DBusKeepAwake&) = delete;

    void enable() override;
    void disable() override;
    bool isEnabled() const override { return m_wanted; }

    enum class Holder { none, pending, portal, screenSaver };
    Holder holder() const { return m_holder; }

private:
    void request();
    void requestFromScreenSaver();
    void held(Holder holder);
    void release();

    QDBusConnection m_connection;
    bool m_available = false;
    bool m_wanted = false;
    Holder m_holder = Holder::none;
    QString m_portalRequest;
    std::uint32_t m_cookie = 0;
    // Replies that arrive after the switch went are ignored.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lw
