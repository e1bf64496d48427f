/*
 * Runs the demo mode bloc through enabling, disabling, restarts and deep link recovery, with a
 * counting planner, an in-memory secure store and a fake preset store. Enabling puts the current
 * account and the switch into the secure store and the link's preset and scene into the
 * preferences, then asks the planner for a plan. Stores and preferences belong to the fixture and
 * outlive the bloc, so a test restarts the app by destroying the bloc and calling create() again.
 * The tests compare bloc state, stored values, log lines and planner calls.
 */
#include "shell/demo_mode_bloc.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <stdexcept>

#include "fake_secure_store.h"
#include "model/scene_config.h"
#include "selection_fakes.h"
#include "services/lw_exception_handler.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw {
namespace {

using test::AppTest;

// The encrypted password below can be read only with this pair, so the two must be changed
// together.
const LWDemoLinkCipher kCipher{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210"};
constexpr const char* kSecretPass7 = "qCtIuk70WykiVzNQ9sImjk==";  // "Secret pass 7!", see the URL parameter tests

// Numbers its plans, so a test can tell a fresh plan from an old one. A refused call is counted
// too, because the counter goes up before the throw.
class CountingPlanner : public IDemoContentPlanner {
public:
    Task<std::any> checkForChangesFiltered() override {
        ++calls;
        if (refuse) throw std::runtime_error("The demo account was refused");
        co_return std::any(std::string("plan ") + std::to_string(calls));
    }
    int calls = 0;
    bool refuse = false;
};

class DemoModeBlocTest : public AppTest {
protected:
    // Drops any shared Preferences of an earlier test before new ones are made and loaded; the
    // bloc needs them ready when create() runs.
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
    }
    void TearDown() override {
        bloc.reset();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    // Runs the event loop until the task is done. It uses EXPECT because ASSERT does not work in a
    // function that returns a value; after a timeout result() is therefore still called.
    template <class T>
    T pump(Task<T> task) {
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    // Returns once the bloc has left DemoInitial, that is, when it has loaded its stored state.
    // What it comes up with depends on what the secure store holds at that moment.
    void create() {
        bloc = std::make_unique<DemoModeBloc>(planner, presets, std::make_shared<RecoverService>(), storage,
                                              LWUrlParameterSettings{"assets.vorn.invalid", kCipher});
        ASSERT_TRUE(test::pumpUntil([&] { return !dynamic_cast<const DemoInitial*>(bloc->state().get()); }));
    }
    // Waits for demo mode to be on, so it suits only attempts that are meant to succeed.
    void enable(const std::string& query, User user = previousUser()) {
        bloc->add(DemoEnableRequested(std::move(user), "/demo_mode?" + query));
        ASSERT_TRUE(test::pumpUntil([&] { return bloc->isEnabled(); }));
    }
    static User previousUser() {
        User user;
        user.id = "user-7";
        user.email = "gm@vorn.invalid";
        user.password = "old secret";
        user.isAnonymous = false;
        return user;
    }
    // The rest is appended as it stands, so it must be empty or begin with "&".
    std::string link(const std::string& rest) const {
        return std::string("version=2&user=demo&password=") + kSecretPass7 + rest;
    }
    // Searches all log lines so far, so within one test a line written by an earlier step still
    // counts.
    bool logged(const std::string& part) const {
        for (const std::string& line : logLines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Tests look straight into its values to see what was really stored, and under which key.
    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    PersistentStorage storage{secure};
    std::shared_ptr<CountingPlanner> planner = std::make_shared<CountingPlanner>();
    std::shared_ptr<test::FakePresetStore> presets = std::make_shared<test::FakePresetStore>();
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DemoModeBloc> bloc;
};

// With nothing stored the bloc must come up disabled and must not ask for a plan.
TEST_F(DemoModeBlocTest, AFirstStartLoadsDisabled) {
    create();
    EXPECT_TRUE(dynamic_cast<const DemoDisabled*>(bloc->state().get()));
    EXPECT_EQ(planner->calls, 0);
    EXPECT_TRUE(logged("Demo mode not active."));
}

TEST_F(DemoModeBlocTest, EnablingSetsTheAccountAsideAndARestartLoadsItAgain) {
    create();
    enable(link("&preset_alias_pc=PRS-1&scene_name=Night%20Watch&preset_alias_id=4"));
    const auto* enabled = dynamic_cast<const DemoEnabled*>(bloc->state().get());
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->user, previousUser());
    EXPECT_EQ(std::any_cast<std::string>(enabled->planResult), "plan 1");
    // These entries are what a restart reads back: the switch and the four parts of the account
    // that was in use before.
    EXPECT_EQ(secure->values.at("demoModeCubitState"), "true");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserId"), "user-7");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserEmail"), "gm@vorn.invalid");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserPassword"), "old secret");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserIsAnon"), "false");
    // The code wins over the id, and the scene name is stored decoded.
    EXPECT_EQ(preferences->deeplinkPresetProductionCode(), "PRS-1");
    EXPECT_EQ(preferences->deeplinkSceneName(), "Night Watch");
    EXPECT_EQ(preferences->demoContentDownloaded(), false);

    // Enable again while enabled: nothing happens.
    bloc->add(DemoEnableRequested(User{}, "/demo_mode?" + link("")));
    time.flush();
    // The condition is never true, so this simply runs the loop for 50 ms, giving a wrong second
    // plan time to show up.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(planner->calls, 1);

    // A restart: the state comes back with the account set aside and a fresh plan.
    bloc.reset();
    // Same stores, new bloc. The account must be the one from the first request, not the empty
    // user of the ignored one, and the call count goes from 1 to 2.
    create();
    const auto* reloaded = dynamic_cast<const DemoEnabled*>(bloc->state().get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->user.email, "gm@vorn.invalid");
    EXPECT_EQ(reloaded->user.password, "old secret");
    EXPECT_EQ(planner->calls, 2);
}

// Each case names the end of the link, the scene index expected in the preferences and whether the
// log must complain. "1.5" is logged as not an integer, while "abc" gives no index and no such
// line.
TEST_F(DemoModeBlocTest, TheSceneIsStoredOnlyWithAPresetAndOnlyAsAnInteger) {
    struct Case {
        const char* name;
        std::string rest;
        std::optional<std::int64_t> index;
        bool loggedNotInteger;
    };
    const std::vector<Case> cases = {
        {"index without preset", "&scene_index=2", std::nullopt, false},
        {"index with preset", "&preset_alias_pc=P&scene_index=2", 2, false},
        {"fraction", "&preset_alias_pc=P&scene_index=1.5", std::nullopt, true},
        {"letters", "&preset_alias_pc=P&scene_index=abc", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the switch left by the case before would bring the new bloc up enabled, and
        // its enable request would be ignored.
        secure->values.clear();
        bloc.reset();
        // Index and code of the case before are removed, so that what is read below comes from
        // this link.
        pump(preferences->deleteSceneIndex());
        pump(preferences->deleteDeeplinkPresetProductionCode());
        create();
        enable(link(c.rest));
        EXPECT_EQ(preferences->deeplinkSceneIndex(), c.index);
        // Takes what follows the last "=": for "&preset_alias_pc=P&scene_index=1.5" that is "1.5".
        const std::string value = c.rest.substr(c.rest.rfind('=') + 1);
        EXPECT_EQ(logged("Demo deeplink sceneIndex not an integer: '" + value + "'"), c.loggedNotInteger);
        if (c.rest.find("preset_alias_pc") != std::string::npos) {
            EXPECT_EQ(preferences->deeplinkPresetProductionCode(), "P");
        }
    }
}

// The empty user makes the link invalid. Demo mode is still switched on, but the preset code in
// the same link must not be stored.
TEST_F(DemoModeBlocTest, AnInvalidLinkStillEntersDemoModeWithoutASelection) {
    create();
    enable("version=2&user=&password=x&preset_alias_pc=P");
    EXPECT_TRUE(logged("Invalid demo deeplink ignored."));
    EXPECT_EQ(preferences->deeplinkPresetProductionCode(), std::nullopt);
}

// The demo login refused, the plan fails: the page says demo mode cannot be activated, and
// the next start must not come up in it.
TEST_F(DemoModeBlocTest, ADemoModeWhosePlanFailsIsNotOnAtTheNextStart) {
    create();
    planner->refuse = true;
    // Added directly, because enable() would wait for a state that never comes here.
    bloc->add(DemoEnableRequested(previousUser(), "/demo_mode?" + link("")));
    ASSERT_TRUE(test::pumpUntil([&] { return planner->calls == 1; }));
    // The call is counted before the planner throws, so the bloc needs a little longer to deal
    // with the failure.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(bloc->isEnabled());
    // A missing switch and one that is not "true" are both accepted; either way the next start is
    // a normal one.
    EXPECT_FALSE(secure->values.count("demoModeCubitState") && secure->values.at("demoModeCubitState") == "true");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserId"), "user-7") << "the account in use stays set aside";

    // The planner would succeed now, so a plan asked for by mistake would raise the count to 2.
    planner->refuse = false;
    bloc.reset();
    create();
    EXPECT_TRUE(dynamic_cast<const DemoDisabled*>(bloc->state().get()));
    EXPECT_EQ(planner->calls, 1) << "no plan for a demo mode that is not on";
}

// Only the switch changes. The account stays stored, the downloaded mark is false and the
// preferences hold a snapshot.
TEST_F(DemoModeBlocTest, DisablingClearsTheSwitchAndKeepsTheAccountSetAside) {
    create();
    enable(link(""));
    bloc->add(DemoDisableRequested());
    ASSERT_TRUE(test::pumpUntil([&] { return dynamic_cast<const DemoDisabled*>(bloc->state().get()) != nullptr; }));
    EXPECT_EQ(secure->values.at("demoModeCubitState"), "false");
    EXPECT_EQ(secure->values.at("preDemoUserCubitUserId"), "user-7");
    EXPECT_EQ(preferences->demoContentDownloaded(), false);
    EXPECT_TRUE(preferences->hasSnapshot());
}

TEST_F(DemoModeBlocTest, DeepLinkRecoveryFindsThePresetAndSceneAndCleanupForgetsThem) {
    PresetData::Fields fields;
    fields.id = UuidValue(test::testUuid(5));
    fields.aliasProductionCode = "PRS-5";
    fields.defaultDisplayName = "Five";
    fields.tags = {"category=User", "universe=u"};
    // n only makes the scene's id distinct; the position is what the scene index is compared with
    // below.
    const auto scene = [](int n, const std::string& name, std::int64_t position) {
        return std::make_shared<const SceneConfig>(UuidValue(test::testUuid(50 + n)), name, position,
                                                   Parameters(0, "relaxed", "calm", 0.5, {}, 1.0, {0.3, 0.3, 0.4}),
                                                   DateTime::now());
    };
    fields.scenes = {scene(1, "Dawn", 1), scene(2, "Night Watch", 2)};
    // The first preset is a decoy: recovery has to pick the second by its production code.
    presets->records = {test::testPreset(1, "u"), PresetData(std::move(fields))};
    create();

    // Nothing is stored yet, so there is no preset to find.
    EXPECT_FALSE(pump(bloc->handleDeepLinkRecovery()).presetId.has_value());

    pump(preferences->setDeeplinkPresetProductionCode("PRS-5"));
    // Two scenes exist and index 2 gives "Night Watch", so the stored index counts from 1.
    pump(preferences->setSceneIndex(2));
    DeepLinkResult byIndex = pump(bloc->handleDeepLinkRecovery());
    EXPECT_EQ(byIndex.presetId, test::testUuid(5));
    ASSERT_TRUE(byIndex.scene.has_value());
    EXPECT_EQ(byIndex.scene->name(), "Night Watch");

    // The index is still 2, but a stored name takes precedence over it and gives the first scene.
    pump(preferences->setSceneName("Dawn"));
    EXPECT_EQ(pump(bloc->handleDeepLinkRecovery()).scene->name(), "Dawn");

    pump(preferences->setDeeplinkPresetProductionCode("PRS-404"));
    // The queue belongs to a shared instance and may already hold entries, so the test compares
    // with the size before. An unknown code must add exactly one.
    const std::size_t before = LWExceptionHandler::instance().presentation().queue().size();
    EXPECT_FALSE(pump(bloc->handleDeepLinkRecovery()).presetId.has_value());
    EXPECT_EQ(LWExceptionHandler::instance().presentation().queue().size(), before + 1);

    pump(bloc->cleanupDeepLinkPreferences());
    EXPECT_EQ(preferences->deeplinkPresetProductionCode(), std::nullopt);
    EXPECT_EQ(preferences->deeplinkSceneName(), std::nullopt);
    EXPECT_EQ(preferences->deeplinkSceneIndex(), std::nullopt);
}

}  // namespace
}  // namespace lw
