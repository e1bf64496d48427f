/*
 * Checks how incoming deep links turn into app routes, both links forwarded while the app runs and
 * the one it was started with. The service is a single shared instance, so the fixture resets it
 * before and after the test body. Routes handed to the listener's callback collect in went, and
 * the log shows what was accepted or ignored. Delivery is asynchronous: a test creates the
 * listener with listen(), sends links and calls settle() before it reads went.
 */
#include "shell/desktop_deep_link.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw {
namespace {

class DeepLinkTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        service.reset();
    }
    void TearDown() override {
        listener.reset();
        service.reset();
        AppTest::TearDown();
    }
    void settle() {
        // The condition never holds, so this pumps for the full 50 ms.
        test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    void listen() {
        listener = std::make_unique<DesktopDeepLinkListener>(
            service, [this](std::string location) { went.push_back(location); });
    }
    bool logged(const std::string& ending) const {
        const auto all = logLines();
        // Comparing the ending keeps the check independent of whatever the logger writes before
        // the message.
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.ends_with(ending); });
    }

    DesktopDeepLinkService& service = DesktopDeepLinkService::instance();
    std::unique_ptr<DesktopDeepLinkListener> listener;
    std::vector<std::string> went;
};

TEST_F(DeepLinkTest, ForwardedDemoLinksGoToTheDemoRouteAndOthersAreLoggedAndIgnored) {
    listen();
    EXPECT_TRUE(logged("Desktop deep link listener started."));
    service.receive("lorewell://demo_mode?dmVyc2lvbj0y");
    service.receive("lorewell://demo_mode");
    service.receive("lorewell://open/settings?tab=1");
    service.receive("lorewell://open/demo_mode?version=2&user=a");
    settle();
    // Two of the four links pass: demo_mode may stand directly after the scheme or below open, and
    // both forms give /demo_mode with the query unchanged.
    EXPECT_EQ(went, (std::vector<std::string>{"/demo_mode?dmVyc2lvbj0y", "/demo_mode?version=2&user=a"}));
    EXPECT_TRUE(logged("Desktop demo mode deep link received."));
    EXPECT_TRUE(logged("Desktop deep link ignored: lorewell://demo_mode"));
    // The ignored link is logged without its ?tab=1.
    EXPECT_TRUE(logged("Desktop deep link ignored: lorewell://open/settings"));
}

TEST_F(DeepLinkTest, TheColdStartLinkReachesTheFirstListenerOnce) {
    service.setInitialLink("lorewell://demo_mode?version=3&user=u&password=p");
    listen();
    // Creating the listener does not call back at once; the link arrives while settle() pumps.
    EXPECT_TRUE(went.empty());
    settle();
    EXPECT_EQ(went, std::vector<std::string>{"/demo_mode?version=3&user=u&password=p"});
    listener.reset();
    listen();
    settle();
    EXPECT_EQ(went.size(), 1u);
    // A removed listener hears nothing more.
    listener.reset();
    service.receive("lorewell://demo_mode?x=1");
    settle();
    EXPECT_EQ(went.size(), 1u);
}

}  // namespace
}  // namespace lw
