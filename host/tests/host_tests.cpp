// The host's own parts: the argument a start hands over, one program per session, and
// the plug-in registrations.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin_registry.h"
#include "runtime/event_wait.h"
#include "single_instance.h"

namespace lw::host {
namespace {

struct LinkCase {
    const char* name;
    const char* argument;
    const char* expected;  // null: refused
};

TEST(HostLinkArgument, NormalisesLinksAndPresetPaths) {
    const LinkCase cases[] = {
        {"scheme link unchanged", "lorewell://demo_mode?v=1&u=a", "lorewell://demo_mode?v=1&u=a"},
        {"relative preset path", "shared/Night.lwpreset", "file:///work/shared/Night.lwpreset"},
        {"absolute preset path", "/home/gm/Night Watch.lwpreset", "file:///home/gm/Night%20Watch.lwpreset"},
        {"file address", "file:///home/gm/a.lwpreset", "file:///home/gm/a.lwpreset"},
        {"dot segments resolved", "/home/gm/../gm/a.LWPRESET", "file:///home/gm/a.LWPRESET"},
        {"other file type", "/etc/passwd", nullptr},
        {"remote address", "https://example.invalid/a.lwpreset", nullptr},
        {"empty", "  ", nullptr},
    };
    for (const LinkCase& c : cases) {
        const auto result = normaliseLinkArgument(QString::fromUtf8(c.argument), QStringLiteral("/work"));
        if (c.expected == nullptr) {
            EXPECT_FALSE(result.has_value()) << c.name;
        } else {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->toStdString(), c.expected) << c.name;
        }
    }
}

TEST(HostLinkArgument, RefusesOverlongText) {
    const QString longLink =
        QStringLiteral("lorewell://") + QString(SingleInstance::kMaxMessageBytes, QLatin1Char('a'));
    EXPECT_FALSE(normaliseLinkArgument(longLink, QStringLiteral("/")).has_value());
}

class HostSingleInstance : public ::testing::Test {
protected:
    // Runs the forwarding on its own thread (it blocks) while this thread's loop serves.
    bool forwardWhileServing(const QString& message, std::vector<QString>& received, SingleInstance& first) {
        first.setReceiver([&](const QString& link) { received.push_back(link); });
        std::atomic<int> result{-1};
        std::thread sender([&] { result = SingleInstance::forward(folder.path(), message, 5000) ? 1 : 0; });
        QElapsedTimer timer;
        timer.start();
        while (result < 0 && timer.elapsed() < 10000) {
            lw::waitForEvents();
        }
        sender.join();
        // The receiver runs on this loop after the answer went out.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return result == 1;
    }

    QTemporaryDir folder;
};

TEST_F(HostSingleInstance, TheSecondClaimFailsWhileTheFirstHoldsTheLock) {
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
}

TEST_F(HostSingleInstance, ALaterStartHandsItsLinkToTheFirst) {
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    std::vector<QString> received;
    EXPECT_TRUE(forwardWhileServing(QStringLiteral("lorewell://demo_mode?v=1"), received, first));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QStringLiteral("lorewell://demo_mode?v=1"));
}

TEST_F(HostSingleInstance, AnEmptyOrForeignMessageReachesNobody) {
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    std::vector<QString> received;
    EXPECT_TRUE(forwardWhileServing(QString(), received, first));
    EXPECT_TRUE(forwardWhileServing(QStringLiteral("/etc/shadow"), received, first));
    EXPECT_TRUE(received.empty());
}

TEST_F(HostSingleInstance, ForwardingWithoutAFirstProgramGivesUp) {
    EXPECT_FALSE(SingleInstance::forward(folder.path(), QStringLiteral("lorewell://x"), 300));
}

// A first program that takes the message but answers only after the time for reaching it
// has passed, as one does that is still loading or busy on a loaded machine: the link is
// handed over, not reported as lost. The same program ending without an answer ends the
// wait with a refusal.
TEST_F(HostSingleInstance, ALateAnswerCountsAndAFirstProgramThatEndsRefuses) {
    struct Case {
        const char* name;
        bool answers;
    };
    for (const Case c : {Case{"answers late", true}, Case{"ends without answering", false}}) {
        SCOPED_TRACE(c.name);
        QLocalServer first;
        ASSERT_TRUE(first.listen(folder.path() + QStringLiteral("/instance.socket")));
        constexpr int kReachMs = 50;
        std::atomic<int> result{-1};
        std::thread sender([&] {
            result = SingleInstance::forward(folder.path(), QStringLiteral("lorewell://late"), kReachMs) ? 1 : 0;
        });
        ASSERT_TRUE(first.waitForNewConnection(-1));
        QLocalSocket* socket = first.nextPendingConnection();
        ASSERT_NE(socket, nullptr);
        QByteArray message;
        while (!message.contains('\n') && socket->waitForReadyRead(-1)) {
            message += socket->readAll();
        }
        EXPECT_EQ(message, QByteArray("lorewell://late\n"));
        // Past the sender's own limit for reaching the first program, counted from after it
        // sent the message.
        const QDeadlineTimer past(2 * kReachMs);
        while (!past.hasExpired()) {
            QThread::msleep(static_cast<unsigned long>(past.remainingTime()) + 1);
        }
        EXPECT_EQ(result, -1) << "the sender gave up before the first program answered";
        if (c.answers) {
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
        } else {
            socket->abort();
            first.close();
        }
        sender.join();
        EXPECT_EQ(result, c.answers ? 1 : 0);
        delete socket;
    }
}

TEST_F(HostSingleInstance, ALockLeftByAProgramThatDiedIsTakenOver) {
    {
        SingleInstance first(folder.path());
        ASSERT_TRUE(first.claim());
    }
    // A socket file left behind is replaced too.
    SingleInstance next(folder.path());
    EXPECT_TRUE(next.claim());
    std::vector<QString> received;
    EXPECT_TRUE(forwardWhileServing(QStringLiteral("lorewell://again"), received, next));
    EXPECT_EQ(received.size(), 1u);
}

// What a crash, a full disk or another program can leave at the lock's name: none of it holds
// a later start off, none of it is waited on, and what is no lock file is set aside, not
// deleted. The start that claims then serves later starts as any first program does.
// The number of a process that has ended.
qint64 endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(HostSingleInstance, ALockNobodyAnswersForIsTakenOverWhateverLiesThere) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> place;
        bool setAside;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const std::vector<Case> cases = {
        {"empty", [&](const QString& p) { write(p, {}); }, false},
        {"garbage", [&](const QString& p) { write(p, QByteArray(300, '\x7f')); }, false},
        {"another host's lock", [&](const QString& p) { write(p, "4242\nLorewell\nelsewhere.invalid\n"); }, false},
        {"a live process's number",
         [&](const QString& p) { write(p, "1\nLorewell\n" + QSysInfo::machineHostName().toUtf8() + "\n"); }, false},
        // The toolkit takes a lock of its own beside a dead program's lock before it removes
        // it, and reads what lies there: a pipe there would hold the start for good.
        {"a dead program's lock, a named pipe where its removal locks",
         [&](const QString& p) {
             write(p,
                   QByteArray::number(endedProcess()) + "\nLorewell\n" + QSysInfo::machineHostName().toUtf8() + "\n");
             ASSERT_EQ(::mkfifo(QFile::encodeName(p + QStringLiteral(".rmlock")).constData(), 0600), 0);
         },
         false},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/inside"))); }, true},
        {"dangling link", [](const QString& p) { ASSERT_TRUE(QFile::link(p + QStringLiteral(".nowhere"), p)); }, true},
        {"named pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        SingleInstance first(scratch.path());
        c.place(first.lockPath());
        ASSERT_TRUE(first.claim());
        const QString aside = first.lockPath() + QStringLiteral(".set-aside-1");
        EXPECT_EQ(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(), c.setAside);
        std::vector<QString> received;
        first.setReceiver([&](const QString& link) { received.push_back(link); });
        std::atomic<int> result{-1};
        std::thread sender(
            [&] { result = SingleInstance::forward(scratch.path(), QStringLiteral("lorewell://x"), 5000) ? 1 : 0; });
        while (result < 0) lw::waitForEvents();
        sender.join();
        EXPECT_EQ(result, 1);
        // A second claim while the first runs still fails.
        SingleInstance second(scratch.path());
        EXPECT_FALSE(second.claim());
    }
}

TEST_F(HostSingleInstance, AFolderAtTheSocketsNameIsSetAsideAndLaterStartsAreServed) {
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/instance.socket/inside")));
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(QFileInfo(folder.path() + QStringLiteral("/instance.socket.set-aside-1/inside")).isDir());
    std::vector<QString> received;
    EXPECT_TRUE(forwardWhileServing(QStringLiteral("lorewell://again"), received, first));
    EXPECT_EQ(received.size(), 1u);
}

// An entry set aside at an earlier start keeps its name: the next one in the way takes the
// next free number, as every entry the program sets aside does.
TEST_F(HostSingleInstance, WhatIsInTheWayAgainIsSetAsideBesideWhatWasSetAsideBefore) {
    const QString lock = folder.path() + QStringLiteral("/instance.lock");
    {
        QFile earlier(lock + QStringLiteral(".set-aside-1"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("set aside before");
    }
    ASSERT_TRUE(QDir().mkpath(lock + QStringLiteral("/inside")));
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QFile earlier(lock + QStringLiteral(".set-aside-1"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("set aside before"));
    EXPECT_TRUE(QFileInfo(lock + QStringLiteral(".set-aside-2/inside")).isDir());
}

// A first program that answers with bytes and no line end, or far too many: the later start
// reads a short line at most and gives up.
TEST_F(HostSingleInstance, AnAnswerPastAShortLineIsNoAnswer) {
    for (const QByteArray& answer :
         {QByteArray(1 << 20, 'o'), QByteArray("okay, but much longer than an answer\n") + QByteArray(100, 'x')}) {
        QLocalServer first;
        ASSERT_TRUE(first.listen(folder.path() + QStringLiteral("/instance.socket")));
        std::atomic<int> result{-1};
        std::thread sender(
            [&] { result = SingleInstance::forward(folder.path(), QStringLiteral("lorewell://x"), 5000) ? 1 : 0; });
        ASSERT_TRUE(first.waitForNewConnection(5000));
        QLocalSocket* socket = first.nextPendingConnection();
        socket->write(answer);
        // This thread has no loop: the answer goes out while it waits here.
        while (result < 0) {
            socket->waitForBytesWritten(10);
        }
        sender.join();
        EXPECT_EQ(result, 0);
        delete socket;
        first.close();
    }
}

// Peers that connect and say nothing, or say too much: the first program drops them, the
// oldest first once too many wait, and still serves a later start that speaks.
TEST_F(HostSingleInstance, SilentAndTalkativePeersAreDropped) {
    SingleInstance first(folder.path(), 200);
    ASSERT_TRUE(first.claim());
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // The first program takes connections on its loop: it turns while the peers connect.
    for (int i = 0; i < 200; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(first.socketPath());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QLocalSocket talkative;
    talkative.connectToServer(first.socketPath());
    talkative.write(QByteArray(SingleInstance::kMaxMessageBytes + 100, 'a'));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_LE(first.peersBeingServed(), SingleInstance::kMaxPeers);

    std::vector<QString> received;
    EXPECT_TRUE(forwardWhileServing(QStringLiteral("lorewell://spoken"), received, first));
    EXPECT_EQ(received.size(), 1u);
    // Each silent peer goes after its time.
    while (first.peersBeingServed() > 0) lw::waitForEvents();
    EXPECT_TRUE(talkative.state() != QLocalSocket::ConnectedState || !talkative.waitForReadyRead(0));
}

// A registrar that records the channels installed on it.
struct RecordingMessenger {
    std::map<std::string, VyxMethodCallHandler> handlers;
    std::vector<std::pair<void*, VyxHandlerDataRelease>> data;
};

void recordHandler(void* messenger, const char* channel, VyxMethodCallHandler handler, void* handlerData,
                   VyxHandlerDataRelease release) {
    auto* recording = static_cast<RecordingMessenger*>(messenger);
    recording->handlers[channel] = handler;
    recording->data.emplace_back(handlerData, release);
}

TEST(HostPluginRegistry, RegistersTwentyEightPluginsWithTheEngineBridgeLast) {
    RecordingMessenger messenger;
    const VyxPluginRegistrar registrar{VYX_PLUGIN_REGISTRAR_VERSION, &messenger, &recordHandler};
    const std::vector<std::string> names = RegisterGeneratedPlugins(&registrar);
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(names.back(), "VyxBridgePlugin");
    EXPECT_EQ(names.front(), "AppLinksPlugin");
    ASSERT_EQ(messenger.handlers.count("vyx_bridge"), 1u);
    for (auto& [handlerData, release] : messenger.data) {
        if (release != nullptr) {
            release(handlerData);
        }
    }
}

}  // namespace
}  // namespace lw::host
