// The banner web view with a recording web view: the banners' order, the seconds each was
// shown, the usage events, the navigation rule and the failures it only logs.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "banner_test_support.h"
#include "menus_test_support.h"
#include "services/usage_tracker.h"
#include "shell/lw_web_view_screen.h"
#include "uikit/url_opener.h"

namespace lw::test {
namespace {

// Stands in for the system's way of opening addresses. An attempt is recorded before the answer is
// given, so refused ones are listed too.
class BannerUrlOpener : public IUrlOpener {
public:
    bool canOpen(const QUrl&) override { return true; }
    bool open(const QUrl& url, bool external) override {
        opened.emplace_back(url.toString(), external);
        return accept;
    }
    bool accept = true;
    std::vector<std::pair<QString, bool>> opened;
};

class BannerUsage : public UsageApplicationBase {
public:
    void report(UsageEvent event, const UsageData& data) override {
        if (event == UsageEvent::BannerShown) {
            // An event without data is kept as an empty text, so the number of entries still
            // equals the number of events.
            shown.push_back(data ? data->text() : std::string());
            journal.push_back("shown " + shown.back());
        }
    }
    std::vector<std::string> shown;
    // The usage events and the banners marked shown, in the order they happened.
    std::vector<std::string> journal;
};

class BannerWebViewWidgetTest : public MenuWidgetTest {
protected:
    void SetUp() override {
        MenuWidgetTest::SetUp();
        initLogger(true);
        // The tracker is shared by the process, so it starts afresh before this test's recorder is
        // registered.
        UsageTracker::resetInstance();
        UsageTracker::instance().registerApplication(usage);
    }
    void TearDown() override {
        // The base is torn down first, so an event reported during that step still reaches this
        // test's recorder.
        MenuWidgetTest::TearDown();
        UsageTracker::resetInstance();
    }

    // Opens the screen with a factory that hands out recording views. The screen owns the view and
    // view_ only observes it, so tests use view_ while the dialog is open. The route task finishes
    // when the dialog closes, which is how the tests see that "Ok" ended it.
    LWWebViewScreen* open(MemoryBanners& banners) {
        LWWebViewScreenContext context;
        context.banners = &banners;
        context.bannerHost = "news.test.invalid";
        context.webViews = [this](const QUrl& initial, WebViewEvents events, QWidget* parent) {
            auto view = std::make_unique<RecordingWebView>(initial, std::move(events), parent);
            // Copied when the view is created, so a test has to set the flag before it calls open.
            view->failCacheClear = failCacheClear;
            view_ = view.get();
            return view;
        };
        auto* screen = new LWWebViewScreen(std::move(context));
        route = LWWebViewScreen::show(&window, screen);
        settle();
        return screen;
    }
    // Reads the whole log file at each call, so the text is a snapshot and lacks lines written
    // later.
    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<BannerUsage> usage = std::make_shared<BannerUsage>();
    BannerUrlOpener opener;
    // Declared after the opener it refers to: members are destroyed in reverse order, so the scope
    // ends while the opener still exists.
    ScopedUrlOpener openerScope{opener};
    RecordingWebView* view_ = nullptr;
    bool failCacheClear = false;
    Task<RouteResult> route;
};

TEST_F(BannerWebViewWidgetTest, TwoBannersAreShownInTurnAndTheConfirmationClosesTheDialog) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"},
                           {LWBannerType::windowsInfo, "https://news.test.invalid/in-app-windows-production"}});
    // These two seconds pass before the screen exists and must not be counted. If they were, the
    // first banner would be marked with 9 seconds instead of 7.
    time.advance(std::chrono::seconds(2));
    LWWebViewScreen* screen = open(banners);
    ASSERT_NE(view_, nullptr);
    EXPECT_EQ(view_->loads.front().toString(), "https://news.test.invalid/in-app-subscriber-production");
    EXPECT_EQ(view_->cacheClears, 1);
    EXPECT_EQ(usage->shown, std::vector<std::string>{"asset_report_info"});

    // The first banner counts from the screen's creation; the second from the first "Ok".
    time.advance(std::chrono::milliseconds(7900));
    screen->onOk();
    settle();
    EXPECT_EQ(screen->bannerType(), LWBannerType::windowsInfo);
    EXPECT_EQ(view_->loads.back().toString(), "https://news.test.invalid/in-app-windows-production");
    EXPECT_EQ(usage->shown, (std::vector<std::string>{"asset_report_info", "windows_info"}));
    // The first "Ok" only moves on to the second banner; the dialog has to stay open until the
    // last one is confirmed.
    EXPECT_FALSE(route.isDone());

    time.advance(std::chrono::milliseconds(3200));
    screen->onOk();
    settle();
    // Seconds are cut off, not rounded: 7900 ms gives 7 and 3200 ms gives 3. The second count
    // restarts at the first "Ok"; counted from the creation of the screen it would be 11.
    EXPECT_EQ(banners.marked, (std::vector<std::pair<LWBannerType, int>>{{LWBannerType::assetReportInfo, 7},
                                                                         {LWBannerType::windowsInfo, 3}}));
    EXPECT_TRUE(route.isDone());
    EXPECT_EQ(top(), nullptr);
}

// "Ok" marks the banner on display as shown before the next one comes on display.
TEST_F(BannerWebViewWidgetTest, OkMarksTheCurrentBannerShownBeforeTheNextReportsItsUsageEvent) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"},
                           {LWBannerType::windowsInfo, "https://news.test.invalid/in-app-windows-production"}});
    // The hook writes into the same journal as the usage recorder, so a single list shows the
    // order of calls that go to two different objects.
    banners.onMarked = [this](LWBannerType type) {
        usage->journal.push_back(type == LWBannerType::assetReportInfo ? "marked asset_report_info"
                                                                       : "marked windows_info");
    };
    LWWebViewScreen* screen = open(banners);
    screen->onOk();
    settle();
    screen->onOk();
    settle();
    EXPECT_EQ(usage->journal, (std::vector<std::string>{"shown asset_report_info", "marked asset_report_info",
                                                        "shown windows_info", "marked windows_info"}));
    EXPECT_TRUE(route.isDone());
}

TEST_F(BannerWebViewWidgetTest, TheBannerSiteLoadsInTheViewOtherHostsOpenOutside) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"}});
    open(banners);
    ASSERT_NE(view_, nullptr);
    struct Case {
        const char* url;
        bool loadsInView;
        bool opensOutside;
    };
    // What counts is the host as a whole. The scheme, path and query make no difference for the
    // banner host, and the last address goes outside although it begins with that host's name.
    // Mail and phone addresses have no web host and go outside too, while about:blank and the
    // empty address stay in the view.
    const std::vector<Case> cases = {{"https://news.test.invalid/more", true, false},
                                     {"http://news.test.invalid/x?y=1", true, false},
                                     {"https://www.example.org/help", false, true},
                                     {"http://www.example.org/", false, true},
                                     {"mailto:support@example.org", false, true},
                                     {"tel:+4930123456", false, true},
                                     {"about:blank", true, false},
                                     {"", true, false},
                                     {"https://news.test.invalid.evil.example/", false, true}};
    for (const Case& c : cases) {
        // Emptied for each case, so the count below belongs to this address alone.
        opener.opened.clear();
        EXPECT_EQ(view_->navigate(QUrl(QString::fromLatin1(c.url))), c.loadsInView) << c.url;
        EXPECT_EQ(opener.opened.size(), c.opensOutside ? 1u : 0u) << c.url;
        if (c.opensOutside && !opener.opened.empty()) {
            // The second member is the external flag, which asks for the address to be opened
            // outside the application.
            EXPECT_TRUE(opener.opened.front().second) << c.url;
        }
    }
    EXPECT_NE(logText().find("Open external url https://www.example.org/help"), std::string::npos);
}

TEST_F(BannerWebViewWidgetTest, ARefusedExternalAddressIsAWarningAndTheViewStays) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"}});
    open(banners);
    ASSERT_NE(view_, nullptr);
    opener.accept = false;
    // The navigation is turned down even though nothing could open the address, so a failed launch
    // does not fall back to loading the foreign page in the view.
    EXPECT_FALSE(view_->navigate(QUrl(QStringLiteral("https://www.example.org/help"))));
    EXPECT_EQ(view_->url().toString(), "https://news.test.invalid/in-app-subscriber-production");
    EXPECT_NE(logText().find("Failed to launch external url https://www.example.org/help"), std::string::npos);
}

TEST_F(BannerWebViewWidgetTest, FailuresOfTheViewAreLoggedAndOkStaysUsable) {
    failCacheClear = true;
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"}});
    LWWebViewScreen* screen = open(banners);
    ASSERT_NE(view_, nullptr);
    // The callbacks are called directly, as a real view would do on a failed load, so no network
    // is involved.
    view_->events.onReceivedHttpError(QUrl(QStringLiteral("https://news.test.invalid/in-app-subscriber-production")),
                                      404, QStringLiteral("Not Found"));
    view_->events.onReceivedError(QUrl(QStringLiteral("https://news.test.invalid/x")), QStringLiteral("dns"),
                                  QStringLiteral("Host not found"));
    const std::string log = logText();
    EXPECT_NE(log.find("clearAllCache failed: cache locked"), std::string::npos);
    // The line is checked in two pieces because the platform's name stands between them and
    // differs from system to system.
    EXPECT_NE(log.find("Webpage::onReceivedHttpError platform:"), std::string::npos);
    EXPECT_NE(log.find(" status:404 reason:Not Found"), std::string::npos);
    EXPECT_NE(log.find(" type:dns description:Host not found"), std::string::npos);
    // None of the three failures may block the dialog, since "Ok" is how the user gets past it.
    screen->onOk();
    settle();
    EXPECT_TRUE(route.isDone());
}

TEST_F(BannerWebViewWidgetTest, WithoutAWebViewTheAreaStaysEmptyAndOkStillConfirms) {
    MemoryBanners banners({{LWBannerType::assetReportInfo, "https://news.test.invalid/in-app-subscriber-production"}});
    LWWebViewScreenContext context;
    context.banners = &banners;
    context.bannerHost = "news.test.invalid";
    // A factory that throws stands for a machine on which no web view can be made. The screen has
    // to catch this itself and log the exception's text behind its own message.
    context.webViews = [](const QUrl&, WebViewEvents, QWidget*) -> std::unique_ptr<IWebView> {
        throw std::runtime_error("no GPU");
    };
    auto* screen = new LWWebViewScreen(std::move(context));
    route = LWWebViewScreen::show(&window, screen);
    settle();
    // Creation was permitted and attempted, so the missing view comes from the failure and not
    // from a rule that forbids one.
    EXPECT_TRUE(screen->mayCreateWebView());
    EXPECT_EQ(screen->webView(), nullptr);
    EXPECT_NE(logText().find("Creating the web view failed: no GPU"), std::string::npos);
    screen->onOk();
    settle();
    EXPECT_TRUE(route.isDone());
    // The banner counts as shown even though its page could not be displayed.
    EXPECT_EQ(banners.marked.size(), 1u);
}

TEST(BannerSiteHost, IsTheSettingsHostWithoutItsPort) {
    // An IPv6 address loses its brackets along with the port, since QUrl also gives such hosts
    // without them; cutting at the first colon would destroy the address. Text that is empty or no
    // host comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {{"news.test.invalid", "news.test.invalid"},
                                                                    {"127.0.0.1:8443", "127.0.0.1"},
                                                                    {"[::1]:8443", "::1"},
                                                                    {"", ""},
                                                                    {"not a host", "not a host"}};
    for (const auto& [setting, host] : cases) EXPECT_EQ(bannerSiteHost(setting), host) << setting;
}

}  // namespace
}  // namespace lw::test
