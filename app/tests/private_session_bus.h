#pragma once

// A session bus of the tests' own: a dbus-daemon started on first use, its address handed to
// this process before anything opens the session bus, and the system's inhibiting services
// (the ScreenSaver or the desktop portal) played on it by a second connection. A process
// opens its session bus only once, so the daemon lives as long as the process: CTest runs
// each suite that uses it in a process of its own, and the suite starts it in
// SetUpTestSuite, before a fixture member can open the session bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lw::test {

// Answers Inhibit and UnInhibit (ScreenSaver) or Inhibit and Request.Close (portal) with
// cookies and requests numbered from 42 on, and records them; the ScreenSaver's Inhibit
// names the application that asked. It answers on the bus's thread, so it guards its record.
class FakeBusInhibitor : public QDBusVirtualObject {
public:
    enum class Kind { screenSaver, portal };
    explicit FakeBusInhibitor(Kind kind) : m_kind(kind) {}

    QString service() const {
        return m_kind == Kind::portal ? QStringLiteral("org.freedesktop.portal.Desktop")
                                      : QStringLiteral("org.freedesktop.ScreenSaver");
    }
    QString path() const {
        return m_kind == Kind::portal ? QStringLiteral("/org/freedesktop/portal/desktop")
                                      : QStringLiteral("/org/freedesktop/ScreenSaver");
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusMessage reply;
        {
            std::lock_guard lock(m_mutex);
            if (message.member() == QLatin1String("Inhibit")) {
                const unsigned cookie = m_next++;
                if (m_kind == Kind::portal) {
                    m_calls.push_back("Inhibit " + std::to_string(cookie));
                    reply = message.createReply(QVariant::fromValue(QDBusObjectPath(
                        QStringLiteral("/org/freedesktop/portal/desktop/request/lw/") + QString::number(cookie))));
                } else {
                    m_calls.push_back("Inhibit " + std::to_string(cookie) + " for " +
                                      message.arguments().value(0).toString().toStdString());
                    reply = message.createReply(cookie);
                }
            } else if (message.member() == QLatin1String("UnInhibit")) {
                m_calls.push_back("UnInhibit " + std::to_string(message.arguments().value(0).toUInt()));
                reply = message.createReply();
            } else if (message.member() == QLatin1String("Close")) {
                m_calls.push_back("Close " + message.path().toStdString());
                reply = message.createReply();
            } else {
                return false;
            }
        }
        connection.send(reply);
        return true;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    Kind m_kind;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    unsigned m_next = 42;
};

class PrivateSessionBus {
public:
    // The process's bus, started on the first call (before anything opens the session bus);
    // an empty address when the daemon would not start, the reason in `failure`.
    static PrivateSessionBus& instance() {
        static PrivateSessionBus bus;
        return bus;
    }
    ~PrivateSessionBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    const QString& address() const { return m_address; }
    const std::string& failure() const { return m_failure; }

    // A process started with this bus as its session bus.
    void startOnBus(QProcess& process, const QString& program, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }

private:
    PrivateSessionBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(10000)) {
            m_failure = "dbus-daemon does not start";
            return;
        }
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty()) {
            m_failure = "dbus-daemon printed no address";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    QProcess m_daemon;
    QString m_address;
    std::string m_failure;
};

// One fake inhibiting service on the private bus, on a connection of its own, for as long
// as it lives.
class FakeBusInhibitorService {
public:
    FakeBusInhibitorService(FakeBusInhibitor::Kind kind, QString connectionName)
        : inhibitor(kind), m_name(std::move(connectionName)) {}
    ~FakeBusInhibitorService() {
        if (m_registered) {
            m_bus.unregisterService(inhibitor.service());
            m_bus.unregisterObject(inhibitor.path(), QDBusConnection::UnregisterTree);
        }
        QDBusConnection::disconnectFromBus(m_name);
    }

    testing::AssertionResult start() {
        m_bus = QDBusConnection::connectToBus(PrivateSessionBus::instance().address(), m_name);
        if (!m_bus.isConnected()) return testing::AssertionFailure() << "no connection to the private bus";
        if (!m_bus.registerVirtualObject(inhibitor.path(), &inhibitor, QDBusConnection::SubPath)) {
            return testing::AssertionFailure() << "the fake's object was not registered";
        }
        if (!m_bus.registerService(inhibitor.service())) {
            m_bus.unregisterObject(inhibitor.path(), QDBusConnection::UnregisterTree);
            return testing::AssertionFailure() << "the fake's service name was not taken";
        }
        m_registered = true;
        return testing::AssertionSuccess();
    }

    FakeBusInhibitor inhibitor;

private:
    QString m_name;
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
};

}  // namespace lw::test
