// The media session and the keep-awake switch on a real, private session bus that the suite
// starts itself (its CTest entry runs it in a process of its own). The system side is played
// by playerctl (the media keys) and by small fake ScreenSaver and portal services that the
// tests put on that bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "private_session_bus.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/mpris_media_session.h"
#include "test_support.h"

namespace lw::test {
namespace {

class MediaSessionBusIntegration : public AppTest {
protected:
    // Before the fixture is made: its keep-awake switch would open the session bus.
    static void SetUpTestSuite() { PrivateSessionBus::instance(); }
    void SetUp() override {
        ASSERT_FALSE(PrivateSessionBus::instance().address().isEmpty()) << PrivateSessionBus::instance().failure();
        AppTest::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        DefaultAudioHandler::resetInstance();
    }
    void TearDown() override {
        bloc.reset();
        session.reset();
        fake.reset();
        DefaultAudioHandler::resetInstance();
        AppTest::TearDown();
    }

    // A second connection of its own plays the inhibiting service.
    void startFakeInhibitor(FakeBusInhibitor::Kind kind) {
        fake = std::make_unique<FakeBusInhibitorService>(kind, QStringLiteral("lw-fake-inhibitor"));
        ASSERT_TRUE(fake->start());
    }
    std::vector<std::string> inhibitorCalls() const { return fake->inhibitor.calls(); }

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
            waitForEvents();
            Dispatcher::instance().runPending();
        }
        return done();
    }

    // Runs playerctl against our player while the loop answers it; gives its output.
    std::string playerctl(const QStringList& arguments) {
        QProcess process;
        PrivateSessionBus::instance().startOnBus(process, QStringLiteral("playerctl"),
                                                 QStringList{QStringLiteral("--player=lorewell")} + arguments);
        EXPECT_TRUE(pumpUntil([&] { return process.state() == QProcess::NotRunning; }));
        return process.readAllStandardOutput().trimmed().toStdString();
    }

    std::shared_ptr<DBusKeepAwake> keepAwake = std::make_shared<DBusKeepAwake>();
    std::unique_ptr<FakeBusInhibitorService> fake;
    std::unique_ptr<MprisMediaSession> session;
    std::unique_ptr<AudioServiceBloc> bloc;
};

TEST_F(MediaSessionBusIntegration, PlayPauseKeyTogglesTheStateAndTheScreenSaverInhibitor) {
    startFakeInhibitor(FakeBusInhibitor::Kind::screenSaver);
    startBloc();
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Stopped");

    QProcess monitor;
    PrivateSessionBus::instance().startOnBus(
        monitor, QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("type='signal',member='PropertiesChanged'")});
    ASSERT_TRUE(monitor.waitForStarted());
    pumpUntil([&] { return monitor.bytesAvailable() > 0; });  // its own NameAcquired line

    playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::playing; }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Playing");
    EXPECT_TRUE(pumpUntil([&] { return keepAwake->holder() == DBusKeepAwake::Holder::screenSaver; }));
    EXPECT_EQ(inhibitorCalls(), (std::vector<std::string>{"Inhibit 42 for Lorewell"}));

    playerctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(pumpUntil([&] { return bloc->state()->kind == AudioServiceState::Kind::paused; }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), "Paused");
    EXPECT_TRUE(pumpUntil([&] { return inhibitorCalls().size() == 2; }));
    EXPECT_EQ(inhibitorCalls(), (std::vector<std::string>{"Inhibit 42 for Lorewell", "UnInhibit 42"}));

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
    startFakeInhibitor(FakeBusInhibitor::Kind::portal);
    startBloc();
    bloc->add(AudioServicePlay());
    EXPECT_TRUE(pumpUntil([&] { return keepAwake->holder() == DBusKeepAwake::Holder::portal; }));
    bloc->add(AudioServicePause());
    EXPECT_TRUE(pumpUntil([&] { return inhibitorCalls().size() == 2; }));
    EXPECT_EQ(inhibitorCalls(),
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
