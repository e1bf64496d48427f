/*
 * Runs the secondary splash page against fakes and checks where it navigates and which start-up
 * work it triggers. A test first seeds the secure store or the preferences, then calls open(),
 * which builds the demo bloc and the page with callbacks that merely count or record. It then
 * pumps the event loop until the expected effect shows, and settles to catch unwanted repeats. The
 * last test needs none of this and checks the fade of the name as a plain function of time.
 */
#include "shell/splash_page.h"

#include <gtest/gtest.h>

#include "fake_secure_store.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw {
namespace {

struct SplashPageSetUser {
    UserStatePtr state;
};

// Starts in the initial state and emits whatever state an event carries, so the test decides when
// the account becomes ready.
class SplashPageScriptedUser : public Bloc<UserStatePtr> {
public:
    SplashPageScriptedUser() : Bloc(std::make_shared<const UserInitial>()) {
        on<SplashPageSetUser>([](const SplashPageSetUser& event, Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
    }
    void ready() {
        User user;
        user.id = "u";
        add(SplashPageSetUser{std::make_shared<const UserReadyState>(user)});
    }
};

class SplashPageOnePlan : public IDemoContentPlanner {
public:
    // The demo mode test finds this string again as the extra passed to go.
    Task<std::any> checkForChangesFiltered() override { co_return std::any(std::string("demo plan")); }
};

class SplashWidgetTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // Drops the instance left by an earlier test before a new one is built; loading is
        // finished here so that tests can write preferences straight away.
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
    }
    void TearDown() override {
        // The page goes first because its context holds a plain pointer to the demo bloc.
        page.reset();
        demo.reset();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    template <class T>
    T pump(Task<T> task) {
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A timeout is
        // recorded as a failure and result() is still called.
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    void settle() {
        // The condition never holds, so the loop runs for the full 150 ms, giving a second
        // navigation or account start time to appear.
        test::pumpUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    void open(std::optional<std::string> link = std::nullopt) {
        demo = std::make_unique<DemoModeBloc>(std::make_shared<SplashPageOnePlan>(),
                                              std::make_shared<test::FakePresetStore>(),
                                              std::make_shared<RecoverService>(), storage, LWUrlParameterSettings{});
        SplashPageContext context;
        // Offline: the version check passes without a request.
        VersionCheckSources sources;
        sources.hasInternetConnection = []() -> Task<bool> { co_return false; };
        sources.loadServerConfig = [this]() -> Task<std::optional<YAML::Node>> {
            ++configLoads;
            co_return std::nullopt;
        };
        context.versionCheck = std::make_shared<LWStartupCheckVersion>(sources);
        context.termsCheck = std::make_shared<LWStartupCheckTOS>();
        context.demoMode = demo.get();
        context.user = &user;
        // Counts only; no user appears until the test calls user.ready().
        context.startAccount = [this] { ++accountStarts; };
        // Every destination is kept in order, but only the extra of the latest one.
        context.go = [this](std::string location, std::any extra) {
            went.push_back(location);
            lastExtra = std::move(extra);
        };
        context.initialLink = [link] { return link; };
        context.migrateWinLoseMusic = [this]() -> Task<void> {
            ++migrations;
            co_return;
        };
        context.applyDefaultConfig = [this]() -> Task<void> {
            ++configApplied;
            co_return;
        };
        page = std::make_unique<SecondarySplashPage>(QByteArray(), context);
        page->resize(400, 300);
        page->show();
    }

    // Shared with storage, so tests can seed raw values through it. It must be declared before
    // storage, whose initializer uses it.
    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    PersistentStorage storage{secure};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DemoModeBloc> demo;
    SplashPageScriptedUser user;
    std::unique_ptr<SecondarySplashPage> page;
    int accountStarts = 0;
    int configLoads = 0;
    int migrations = 0;
    int configApplied = 0;
    std::vector<std::string> went;
    std::any lastExtra;
};

TEST_F(SplashWidgetTest, AFreshOfflineStartStartsTheAccountOnceAndGoesHomeWhenReady) {
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return accountStarts == 1; }));
    // The checks are done but the user isn't ready, so the page must not have navigated yet.
    EXPECT_FALSE(page->checksPending());
    EXPECT_EQ(configLoads, 0);
    EXPECT_TRUE(went.empty());
    user.ready();
    ASSERT_TRUE(test::pumpUntil([&] { return !went.empty(); }));
    EXPECT_EQ(went, std::vector<std::string>{"/"});
    settle();
    EXPECT_EQ(accountStarts, 1);
    // Both once-per-version updates ran; only the migration stores the marker.
    EXPECT_EQ(migrations, 1);
    EXPECT_EQ(configApplied, 1);
    EXPECT_EQ(preferences->isDefaultConfigUpdated(), std::optional<std::string>(kDefaultConfigMarker));
}

TEST_F(SplashWidgetTest, DemoModeAtStartGoesToTheUpdatePageWithItsPlanAndIgnoresTheAccount) {
    // Written before open(), which builds the demo bloc on this storage.
    secure->values["demoModeCubitState"] = "true";
    secure->values["preDemoUserCubitUserId"] = "user-7";
    pump(preferences->setDeeplinkPresetProductionCode("PRS-9"));
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return !went.empty(); }));
    settle();
    // The preset code saved in the preferences comes back as the query parameter.
    EXPECT_EQ(went, std::vector<std::string>{"/content_update?presetPC=PRS-9"});
    EXPECT_EQ(std::any_cast<std::string>(lastExtra), "demo plan");
    EXPECT_EQ(accountStarts, 1);
    user.ready();
    settle();
    EXPECT_EQ(went.size(), 1u);
    EXPECT_EQ(accountStarts, 1);
}

TEST_F(SplashWidgetTest, AColdStartByAPresetFileOpensTheSharedPresetPageAndIgnoresTheAccount) {
    open(std::string("file:///home/gm/Night%20Watch.lwpreset"));
    ASSERT_TRUE(test::pumpUntil([&] { return !went.empty(); }));
    // The link is percent-encoded as a whole, including its existing escapes: ":" becomes %3A, "/"
    // becomes %2F, and the "%20" in the name becomes "%2520". Decoding once gives back the
    // original link.
    EXPECT_EQ(went[0], "/shared_preset_screen?filePath=file%3A%2F%2F%2Fhome%2Fgm%2FNight%2520Watch.lwpreset");
    user.ready();
    settle();
    EXPECT_EQ(went.size(), 1u);
    EXPECT_TRUE(page->sharedPresetOpened());
}

TEST_F(SplashWidgetTest, AStoredMarkerRunsNeitherUpdate) {
    pump(preferences->setDefaultConfigUpdated());
    open();
    ASSERT_TRUE(test::pumpUntil([&] { return accountStarts == 1; }));
    // Waits past the account start, so an update that ran late would still be counted.
    settle();
    EXPECT_EQ(migrations, 0);
    EXPECT_EQ(configApplied, 0);
}

TEST(SplashAnimation, TheNameFadesInOverHalfTheCycleAndOutFromEightyPercent) {
    struct Case {
        double seconds;
        double opacity;
    };
    // The fade lasts 3 s and is followed by 1 s of nothing. Opacity rises until 1.5 s, holds until
    // 2.4 s (80 percent) and falls to 0 at 3 s, so 2.7 s is halfway down at 0.5. The next round
    // starts at 4 s, which makes 4.75 s equal to 0.75 s.
    for (const Case& c : std::vector<Case>{
             {0, 0}, {0.75, 0.5}, {1.5, 1}, {2.3, 1}, {2.7, 0.5}, {3.0, 0}, {3.5, 0}, {4.0, 0}, {4.75, 0.5}}) {
        EXPECT_NEAR(splashNameOpacity(c.seconds), c.opacity, 1e-9) << c.seconds;
    }
}

}  // namespace
}  // namespace lw
