// The host's own parts: the argument a start hands over, one program per session, and
// the plug-in registrations.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <map>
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
