// The media session and the keep-awake switch on a real, private session bus: the CTest
// entry runs these tests under dbus-run-session. The system side is played by playerctl
// (the media keys) and by small fake ScreenSaver and portal services that the tests put
// on that bus themselves.

#include <gtest/gtest.h>

#include <mutex>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "soundboard/audio_service_bloc.h"
#include "soundboard/mpris_media_session.h"
#include "test_support.h"

namespace lw::test {
namespace {

// Answers Inhibit and UnInhibit (ScreenSaver) or Inhibit and Request.Close (portal) and
// records them; runs wherever the bus delivers, so it guards its record.
class MediaSessionFakeInhibitor : public QDBusVirtualObject {
public:
    explicit MediaSessionFakeInhibitor(bool portal) : m_portal(portal) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusMessage reply;
        {
            std::lock_guard lock(m_mutex);
            if (message.member() == QLatin1String("Inhibit")) {
                ++m_next;
                m_calls.push_back("Inhibit " + std::to_string(m_next));
                reply =
                    m_portal
                        ? message.createReply(QVariant::fromValue(QDBusObjectPath(
                              QStringLiteral("/org/freedesktop/portal/desktop/request/lw/") + QString::number(m_next))))
                        : message.createReply(static_cast<uint>(m_next));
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
    bool m_portal;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    int m_next = 41;
};

class MediaSessionBusIntegration : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        DefaultAudioHandler::resetInstance();
    }
    void TearDown() override {
        bloc.reset();
        session.reset();
        if (m_fakeRegistered) {
            m_fakeBus.unregisterObject(m_fakePath, QDBusConnection::UnregisterTree);
            m_fakeBus.unregisterService(m_fakeService);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("lw-fake-inhibitor"));
        DefaultAudioHandler::resetInstance();
        AppTest::TearDown();
    }

    // A second connection of its own plays the inhibiting service.
    void startFakeInhibitor(bool portal) {
        m_fakeBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("lw-fake-inhibitor"));
        m_fakeService =
            portal ? QStringLiteral("org.freedesktop.portal.Desktop") : QStringLiteral("org.freedesktop.ScreenSaver");
        m_fakePath =
            portal ? QStringLiteral("/org/freedesktop/portal/desktop") : QStringLiteral("/org/freedesktop/ScreenSaver");
        inhibitor = std::make_unique<MediaSessionFakeInhibitor>(portal);
        ASSERT_TRUE(m_fakeBus.registerVirtualObject(m_fakePath, inhibitor.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(m_fakeBus.registerService(m_fakeService));
        m_fakeRegistered = true;
    }

    void startBloc() {
        AudioServicePlatform platform;
        platform.startSession = [this] {
            session = std::make_unique<MprisMediaSession>(DefaultAudioHandler::instance());
            return DefaultAudioHandler::instance();
        };
        platform.keepAwake = keepAwake;
        platform.prepareArtwork = [] { return std::string("file:///art.png"); };
        bloc = std::make_unique<AudioServiceBloc>(platform);
        bloc->add(AudioServiceInit());
        pumpUntil([this] { return bloc->state()->kind == AudioServiceState::Kind::paused; });
        ASSERT_TRUE(session && session->isRegistered());
    }

    // Runs the event loop (bus replies, other processes, queued deliveries) until `done`;
    // the answers come from other processes, so the bound is real time.
    bool pumpUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 15000) {
            QTest::qWait(5);
            Dispatcher::instance().runPending();
        }
        return done();
    }

    // Runs playerctl against our player while the loop answers it; gives its output.
    std::string playerctl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=lorewell")} + arguments);
        EXPECT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }));
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    std::shared_ptr<DBusKeepAwake> keepAwake = std::make_shared<DBusKeepAwake>();
    std::unique_ptr<MediaSessionFakeInhibitor> inhibitor;
    std::unique_ptr<MprisMediaSession> session;
    std::unique_ptr<AudioServiceBloc> bloc;

private:
    QDBusConnection m_fakeBus{QString()};
    QString m_fakeService;
    QString m_fakePath;
    bool m_fakeRegistered = false;
};

TEST_F(MediaSessionBusIntegration, PlayPauseKeyTogglesTheStateAndTheScreenSaverInhibitor) {
    startFakeInhibitor(false);
    startBloc();
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Stopped");

    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"), QStringLiteral("type='signal',member='PropertiesChanged'")});
    ASSERT_TRUE(monitor.waitForStarted());
    pumpUntil([&] { return monitor.bytesAvailable() > 0; });  // its own NameAcquired line

    playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::playing; }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Playing");
    EXPECT_TRUE(pumpUntil([&] { return keepAwake->holder() == DBusKeepAwake::Holder::screenSaver; }));
    EXPECT_EQ(inhibitor->calls(), (std::vector<std::string>{"Inhibit 42"}));

    playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::paused; }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Paused");
    EXPECT_TRUE(pumpUntil([&] { return inhibitor->calls().size() == 2; }));
    EXPECT_EQ(inhibitor->calls(), (std::vector<std::string>{"Inhibit 42", "UnInhibit 42"}));

    monitor.terminate();
    monitor.waitForFinished(5000);
    const std::string signals = monitor.readAllStandardOutput().toStdString();
    EXPECT_NE(signals.find("string \"Playing\""), std::string::npos) << signals;
    EXPECT_NE(signals.find("string \"Paused\""), std::string::npos) << signals;
}

TEST_F(MediaSessionBusIntegration, NextKeyAndNowPlayingTitleReachTheSystem) {
    startBloc();
    playerctl({QStringLiteral("next")});
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::next; }));

    bloc->add(AudioServiceMvpInfoUpdated("tavern:relaxed", "Tavern - Relaxed", nullptr));
    pumpUntil([&] { return DefaultAudioHandler::instance()->mediaItem().has_value(); });
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), "Lorewell");
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:album")}), "Tavern - Relaxed");
}

TEST_F(MediaSessionBusIntegration, PortalInhibitorIsTakenOnPlayAndClosedOnPause) {
    startFakeInhibitor(true);
    startBloc();
    bloc->add(AudioServicePlay());
    EXPECT_TRUE(pumpUntil([&] { return keepAwake->holder() == DBusKeepAwake::Holder::portal; }));
    bloc->add(AudioServicePause());
    EXPECT_TRUE(pumpUntil([&] { return inhibitor->calls().size() == 2; }));
    EXPECT_EQ(inhibitor->calls(),
              (std::vector<std::string>{"Inhibit 42", "Close /org/freedesktop/portal/desktop/request/lw/42"}));
}

TEST_F(MediaSessionBusIntegration, WithoutAnyInhibitorPlaybackStillRuns) {
    startBloc();
    bloc->add(AudioServicePlay());
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::playing; }));
    EXPECT_TRUE(pumpUntil([&] { return keepAwake->holder() == DBusKeepAwake::Holder::none; }));
}

}  // namespace
}  // namespace lw::test
