/*
 * Tests the news banner rules, from the bare functions up to the panel a user clicks. The fixture
 * feeds a banner cubit from an in-memory secure store, a scripted page server, a scripted account
 * and the test clock. A test writes store values and pages first, then builds the start-count
 * service and the cubit, makes the account ready and pumps the event loop until the cubit leaves
 * `collecting`. The values and pages have to be in place before they are read.
 */
#include "shell/lw_banner.h"

#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "fake_secure_store.h"
#include "services/lw_exception_handler.h"
#include "shell/banner_panel.h"
#include "storage/persistent_storage.h"
#include "test_support.h"
#include "uikit/buttons.h"

namespace lw {
namespace {

using test::AppTest;

// The account holder as the banner holder sees it: states set by the test.
struct SetUserState {
    UserStatePtr state;
};

// Starts as `UserInitial` and changes only through `SetUserState` events, so a test decides when
// the account becomes ready. `ready()` merely adds the event; pump before relying on the new
// state.
class ScriptedUserBloc : public Bloc<UserStatePtr> {
public:
    ScriptedUserBloc() : Bloc(std::make_shared<const UserInitial>()) {
        on<SetUserState>([](const SetUserState& event, Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
    }
    void ready(bool anonymous) {
        User user;
        user.id = anonymous ? User::kAnonymousId : "u-1";
        user.email = anonymous ? "anonymous@lorewell.invalid" : "gm@vorn.invalid";
        user.isAnonymous = anonymous;
        add(SetUserState{std::make_shared<const UserReadyState>(user)});
    }
};

class PageServer : public IHttpClient {
public:
    // Each url is recorded before the lookup, so a request that fails still shows up in
    // `requested`. A url without an entry in `pages` ends in an `HttpClientException`, whereas an
    // HTTP error status needs an entry of its own, such as 404 with a body.
    Task<HttpResponse> send(HttpRequest request) override {
        requested.push_back(request.url);
        auto it = pages.find(request.url);
        if (it == pages.end()) {
            throw HttpClientException("no route to host", request.url);
        }
        HttpResponse response;
        response.statusCode = it->second.first;
        response.body = it->second.second;
        co_return response;
    }
    std::map<std::string, std::pair<int, std::string>> pages;
    std::vector<std::string> requested;
};

constexpr const char* kProduction = "https://news.test.invalid/in-app-subscriber-production";
constexpr const char* kStaging = "https://news.test.invalid/in-app-subscriber-staging";

class BannerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
    }
    template <class T>
    T pump(Task<T> task) {
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    // A start `daysAgo` after the previous one, with `count` earlier starts.
    void previousStart(std::int64_t count, std::chrono::hours ago) {
        secure->values["appUtilStartCount"] = std::to_string(count);
        const WallTime last = time.wallNow() - ago;
        secure->values["appUtilStartDateTime"] =
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(last.time_since_epoch()).count());
    }
    // Plays one application start and returns the first state after `collecting`. The page is
    // registered under the production url only, so a staging test must add its own. Call
    // `previousStart` before this when the start history matters.
    LWBannerActiveStates start(const std::string& seenVersion, const std::string& page) {
        secure->values["bannerNewsFlashVersion"] = seenVersion;
        server->pages[kProduction] = {200, page};
        appUtil = std::make_shared<LWAppUtilService>(storage);
        cubit = std::make_unique<LWBannerActiveCubit>(appUtil, userBloc, storage, server, "news.test.invalid");
        userBloc.ready(false);
        EXPECT_TRUE(test::pumpUntil([&] { return cubit->state() != LWBannerActiveStates::collecting; }));
        return cubit->state();
    }

    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    PersistentStorage storage{secure};
    std::shared_ptr<PageServer> server = std::make_shared<PageServer>();
    ScriptedUserBloc userBloc;
    std::shared_ptr<LWAppUtilService> appUtil;
    // Declared after the store, the server, the account and the service, so it is destroyed before
    // them: members go in reverse order of declaration.
    std::unique_ptr<LWBannerActiveCubit> cubit;
    std::vector<std::string> contractFailures;
};

TEST(BannerRules, TheVersionTagIsFoundByItsPattern) {
    struct Case {
        std::string body;
        std::string version;
    };
    // Letter case and extra white space, even a line break, do not matter. A dot, a hyphen or a
    // non-ASCII letter in the value spoils the whole match rather than cutting it short,
    // `lwversion` has to be the attribute's name with white space before it, and the first of two
    // tags wins.
    const std::vector<Case> cases = {
        {R"(<html><head><meta lwversion="v_12"></head>)", "v_12"},
        {R"(<META   LWVERSION = "ABC9" >)", "ABC9"},
        {R"(< meta
lwversion="x">)",
         "x"},
        {R"(<meta lwversion="">)", ""},
        {R"(<meta lwversion="1.2">)", ""},
        {R"(<meta lwversion="1-2">)", ""},
        {R"(<meta name="lwversion" content="3">)", ""},
        {R"(<metalwversion="3">)", ""},
        {"<meta lwversion=\"\xC3\xA9t\xC3\xA9\">", ""},
        {R"(<meta lwversion="first"><meta lwversion="second">)", "first"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bannerVersionOf(c.body), c.version) << c.body;
    }
}

TEST(BannerRules, AnUnchangedVersionShowsAgainAfterAMonthOrEveryTenthStart) {
    struct Case {
        std::int64_t days;
        std::int64_t count;
        bool show;
    };
    // Either condition is enough: more than 30 days passed, or a count divisible by ten. So 31
    // days with count 3 shows and 30 days with count 3 does not; count 20 shows on the same day,
    // as does count 0, but count 21 after 5 days does not.
    for (const Case& c : std::vector<Case>{
             {31, 3, true}, {30, 3, false}, {0, 20, true}, {0, 0, true}, {5, 21, false}, {400, 1, true}}) {
        EXPECT_EQ(bannerShowAgain(c.days, c.count), c.show) << c.days << " days, count " << c.count;
    }
    const WallTime t0{};
    // Days are cut, not rounded: one microsecond short of 31 days still counts as 30, which is the
    // side of the limit that does not show.
    EXPECT_EQ(wholeDaysBetween(t0, t0 + std::chrono::hours(24 * 31) - std::chrono::microseconds(1)), 30);
    EXPECT_EQ(wholeDaysBetween(t0, t0 + std::chrono::hours(24 * 31)), 31);
}

TEST_F(BannerTest, TheStartCountersAdvanceOncePerStartOnTheInjectedClock) {
    LWAppUtilService first(storage);
    EXPECT_EQ(first.startCount(), 0);
    pump(first.loaded());
    // `startCount()` gives the number of starts before this one, while the store already holds the
    // number including it: 0 against "1" here, 1 against "2" for the second service.
    EXPECT_EQ(first.startCount(), 0);
    EXPECT_EQ(secure->values.at("appUtilStartCount"), "1");
    EXPECT_EQ(secure->values.at("appUtilUsedMinutes"), "0");
    EXPECT_EQ(secure->values.at("bannerStaging"), "false");

    time.advance(std::chrono::hours(24 * 40));
    LWAppUtilService second(storage);
    pump(second.loaded());
    EXPECT_EQ(second.startCount(), 1);
    EXPECT_EQ(wholeDaysBetween(second.lastStart(), second.currentStart()), 40);
    EXPECT_EQ(secure->values.at("appUtilStartCount"), "2");
}

TEST_F(BannerTest, ShowRuleTable) {
    struct Case {
        const char* name;
        std::string seen;
        std::string page;
        std::int64_t count;
        std::chrono::hours ago;
        LWBannerActiveStates expected;
    };
    const std::string tagged = R"(<meta lwversion="v7">)";
    // Count 3 keeps the tenth-start rule out of the way, so version and age decide alone. 30 days
    // and 23 hours are 743 hours and still 30 whole days, hence `disabled`. The page without the
    // tag has count 0, which satisfies the repeat rule, so a missing version overrides that rule.
    const std::vector<Case> cases = {
        {"first start, new version", "", tagged, 0, std::chrono::hours(0), LWBannerActiveStates::show},
        {"new version, day and count say no", "v6", tagged, 3, std::chrono::hours(24), LWBannerActiveStates::show},
        {"same version, 31 days", "v7", tagged, 3, std::chrono::hours(24 * 31), LWBannerActiveStates::show},
        {"same version, 30 days", "v7", tagged, 3, std::chrono::hours(24 * 30 + 23), LWBannerActiveStates::disabled},
        {"same version, count 20", "v7", tagged, 20, std::chrono::hours(1), LWBannerActiveStates::show},
        {"page without the tag", "", "<html></html>", 0, std::chrono::hours(0), LWBannerActiveStates::disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, because the service writes its counters back and the next row
        // would otherwise find them. `previousStart` has to come after the clear and before
        // `start`.
        secure->values.clear();
        previousStart(c.count, c.ago);
        EXPECT_EQ(start(c.seen, c.page), c.expected);
        cubit.reset();
    }
}

TEST_F(BannerTest, StagingPagesAndFailuresGiveNoVersion) {
    secure->values["bannerStaging"] = "true";
    server->pages[kStaging] = {200, R"(<meta lwversion="s1">)"};
    EXPECT_EQ(start("", ""), LWBannerActiveStates::show);
    EXPECT_EQ(server->requested, std::vector<std::string>{kStaging});
    ASSERT_EQ(cubit->collected().size(), 1u);
    EXPECT_EQ(cubit->collected()[0].second.serverVersion, "s1");
    cubit.reset();

    secure->values["bannerStaging"] = "false";
    server->pages.clear();
    // The handler is a process-wide instance that may already hold errors, so only the growth of
    // its queue is checked.
    const std::size_t reported = LWExceptionHandler::instance().presentation().queue().size();
    appUtil = std::make_shared<LWAppUtilService>(storage);
    cubit = std::make_unique<LWBannerActiveCubit>(appUtil, userBloc, storage, server, "news.test.invalid");
    pump(cubit->forceCollect());
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::disabled);
    EXPECT_GT(LWExceptionHandler::instance().presentation().queue().size(), reported);

    // The body holds a valid tag, so `disabled` here can only come from the status.
    server->pages[kProduction] = {404, R"(<meta lwversion="x">)"};
    cubit = std::make_unique<LWBannerActiveCubit>(appUtil, userBloc, storage, server, "news.test.invalid");
    pump(cubit->forceCollect());
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::disabled);
}

TEST_F(BannerTest, ConfirmingTheLastBannerStoresItsVersionAndConfirms) {
    EXPECT_EQ(start("", R"(<meta lwversion="v9">)"), LWBannerActiveStates::show);
    cubit->markAsShown(LWBannerType::windowsInfo, 3);  // not collected: nothing
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::show);
    // The asset report banner is the only one collected, so marking it shown confirms the holder
    // at once. The write to the store may come later and is pumped for.
    cubit->markAsShown(LWBannerType::assetReportInfo, 4);
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::confirmed);
    ASSERT_TRUE(test::pumpUntil([&] { return secure->values["bannerNewsFlashVersion"] == "v9"; }));

    pump(cubit->resetAll());
    EXPECT_EQ(secure->values.at("bannerNewsFlashVersion"), "");
    EXPECT_EQ(secure->values.at("bannerWindowsInfoVersion"), "");
}

TEST_F(BannerTest, AnUnknownUserStaysCollecting) {
    appUtil = std::make_shared<LWAppUtilService>(storage);
    cubit = std::make_unique<LWBannerActiveCubit>(appUtil, userBloc, storage, server, "news.test.invalid");
    // No account was made ready, so collection stops before any request and reports one contract
    // failure, leaving the state as it was.
    pump(cubit->forceCollect());
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::collecting);
    EXPECT_TRUE(server->requested.empty());
    EXPECT_EQ(contractFailures.size(), 1u);
}

// Home makes the banner holder after the splash page has seen the account ready; the holder
// must not wait for a change of the account that never comes.
TEST_F(BannerTest, AnAccountReadyBeforeTheHolderIsMadeStartsTheCollection) {
    secure->values["bannerNewsFlashVersion"] = "";
    server->pages[kProduction] = {200, R"(<meta lwversion="v4">)"};
    userBloc.ready(true);
    // The wait is essential: if the cubit were made before the account is ready, the change itself
    // could start the collection and hide a missing check of the current state.
    ASSERT_TRUE(
        test::pumpUntil([&] { return dynamic_cast<const UserReadyState*>(userBloc.state().get()) != nullptr; }));
    appUtil = std::make_shared<LWAppUtilService>(storage);
    cubit = std::make_unique<LWBannerActiveCubit>(appUtil, userBloc, storage, server, "news.test.invalid");

    ASSERT_TRUE(test::pumpUntil([&] { return cubit->state() != LWBannerActiveStates::collecting; }));
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::show);
    EXPECT_EQ(server->requested, std::vector<std::string>{kProduction});
}

using BannerPanelWidgetTest = BannerTest;

TEST_F(BannerPanelWidgetTest, OkReportsTheWholeSecondsOnDisplayAndTheConfirmationClosesThePanel) {
    ASSERT_EQ(start("", R"(<meta lwversion="v3">)"), LWBannerActiveStates::show);
    int closed = 0;
    BannerPanel panel(*cubit, [&] { ++closed; });
    panel.resize(panel.sizeHint());
    panel.show();
    EXPECT_EQ(panel.currentType(), LWBannerType::assetReportInfo);
    EXPECT_EQ(panel.currentAddress(), kProduction);
    EXPECT_FALSE(panel.isDone());
    // Only the test clock moves, so the display time is exact: 7900 ms must be logged as 7, not
    // rounded to 8.
    time.advance(std::chrono::milliseconds(7900));
    QTest::mouseClick(panel.okButton(), Qt::LeftButton);
    ASSERT_TRUE(test::pumpUntil([&] { return closed == 1; }));
    EXPECT_TRUE(panel.isDone());
    EXPECT_EQ(cubit->state(), LWBannerActiveStates::confirmed);
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with(" seconds shown:7"); }));
    ASSERT_TRUE(test::pumpUntil([&] { return secure->values["bannerNewsFlashVersion"] == "v3"; }));
    // Nothing further: a second press does not report again.
    panel.ok();
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace lw
