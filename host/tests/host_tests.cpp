// The host's own parts: the argument a start hands over, one program per session, and
// the plug-in registrations.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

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
