/*
 * Checks the page that a demo link opens: its failure texts, the login it starts and where it goes
 * next. The page works on a real demo mode bloc, while the user bloc is scripted and the account,
 * login and navigation callbacks only record their calls. A test opens a link, calls onContinue(),
 * answers through the user bloc or lets time pass, and then reads the recorded calls or the dialog
 * on the overlay. Since the widgets work through posted events, drain() is needed wherever a test
 * does not wait with pumpUntil().
 */
#include "shell/demo_mode_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "fake_secure_store.h"
#include "runtime/dispatcher.h"
#include "selection_fakes.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {
namespace {

const LWDemoLinkCipher kDemoModePageCipher{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210"};
// A complete link; its password was encrypted with the pair above and is readable only with it.
const std::string kValid =
    "/demo_mode?version=2&user=demo@vorn.invalid&password=qCtIuk70WykiVzNQ9sImjk==&preset_alias_pc=PRS-3";

// Carries the user state that ScriptedUser is to take on next.
struct SetUser {
    UserStatePtr state;
};

// Emits whatever state an event brings, so a test decides when a login succeeds or fails.
class ScriptedUser : public Bloc<UserStatePtr> {
public:
    ScriptedUser() : Bloc(std::make_shared<const UserInitial>()) {
        on<SetUser>([](const SetUser& event, Emit& emit) -> Task<void> {
            emit(event.state);
            co_return;
        });
    }
    static User named(const std::string& id) {
        User user;
        user.id = id;
        user.email = id + "@vorn.invalid";
        return user;
    }
};

// Supplies a plan without ever failing, so enabling demo mode depends on the page alone.
class OnePlan : public IDemoContentPlanner {
public:
    Task<std::any> checkForChangesFiltered() override { co_return std::any(std::string("plan")); }
};

TEST(DemoFailureText, NamesTheReasonAndTheMissingOrInvalidParameters) {
    LWUrlParameterHandler handler(LWUrlParameterSettings{"", kDemoModePageCipher});
    // "nickuser" does not stand in for "user", which is therefore reported as missing.
    const LWUrlParseResult missing = handler.parse("/demo_mode?version=1&nickuser=a&password=x&skin_id=3");
    // "x" does not decrypt with the link key: the password is named as well.
    EXPECT_EQ(demoFailureText("", missing),
              "Demo mode cannot be activated.\n\nInvalid or missing parameter(s):\n• user (missing)\n• password "
              "(invalid)");
    const LWUrlParseResult unknown =
        LWUrlParameterHandler(LWUrlParameterSettings{"", kDemoModePageCipher}).parse("/elsewhere");
    // A path that is not the demo page gives no parameters at all, so all three required ones are
    // listed.
    EXPECT_EQ(demoFailureText("", unknown),
              "Demo mode cannot be activated.\n\nInvalid or missing parameter(s):\n• version (missing)\n• user "
              "(missing)\n• password (missing)");
    // Nothing missing and no reason: the general line.
    const LWUrlParseResult complete = handler.parse(kValid);
    EXPECT_EQ(demoFailureText("", complete), "Demo mode cannot be activated.\nInvalid URI parameters.");
    // With a complete link, a given reason takes the place of the general line.
    EXPECT_EQ(demoFailureText(kDemoLoginFailed, complete),
              std::string("Demo mode cannot be activated.\n\n") + kDemoLoginFailed);
}

class DemoPageWidgetTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        pump(preferences->load());
        demo = std::make_unique<DemoModeBloc>(std::make_shared<OnePlan>(), std::make_shared<test::FakePresetStore>(),
                                              std::make_shared<RecoverService>(), storage,
                                              LWUrlParameterSettings{"", kDemoModePageCipher});
        // The page asks the bloc whether a demo is running, so its stored state must be loaded
        // first.
        ASSERT_TRUE(test::pumpUntil([&] { return !dynamic_cast<const DemoInitial*>(demo->state().get()); }));
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override {
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        // Popped routes may leave widgets waiting for deletion; they are removed while the window
        // and the blocs still exist.
        drain();
        // The screen is a child of the window but owned by this pointer. Deleting it first takes
        // it out of the window's children, so it is not deleted twice.
        screen.reset();
        demo.reset();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    template <class T>
    T pump(Task<T> task) {
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
    // Objects given to deleteLater() normally wait for the event loop to come round. Sending these
    // events by hand deletes them now, and the dispatcher then runs its waiting tasks.
    void drain() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
    }
    void open(const std::string& address, bool developer = false) {
        DemoModePageContext context;
        context.demoMode = demo.get();
        context.user = &user;
        context.startAccount = [this] { ++accountStarts; };
        context.login = [this](std::string name, std::string password) { logins.emplace_back(name, password); };
        context.go = [this](std::string location, std::any) { went.push_back(location); };
        context.linkSettings = LWUrlParameterSettings{"", kDemoModePageCipher};
        context.developerMode = developer;
        // On a second call the new screen is built before the old one is destroyed, so both share
        // the window for a moment.
        screen = std::make_unique<DemoModeScreen>(address, context, &window);
        screen->resize(800, 600);
        screen->show();
    }
    // Joins the texts of all labels in the topmost dialog, each followed by "|". It is empty when
    // no dialog is on top, which lets tests wait for one to appear; they use contains() because
    // buttons or titles may add labels.
    QString dialogText() {
        auto* route = dynamic_cast<DialogRoute*>(OverlayNavigator::of(&window).top());
        if (route == nullptr) return {};
        QString text;
        for (QLabel* label : route->content()->findChildren<QLabel*>()) text += label->text() + "|";
        return text;
    }

    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    PersistentStorage storage{secure};
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<DemoModeBloc> demo;
    ScriptedUser user;
    QWidget window;
    std::unique_ptr<DemoModeScreen> screen;
    int accountStarts = 0;
    std::vector<std::pair<std::string, std::string>> logins;
    std::vector<std::string> went;
};

TEST_F(DemoPageWidgetTest, AValidLinkLogsTheDemoAccountInAndMovesOnWhenDemoModeIsOn) {
    // This is the account in use before the demo, and the one that must be set aside at the end.
    user.add(SetUser{std::make_shared<const UserReadyState>(ScriptedUser::named("previous"))});
    drain();
    open(kValid);
    EXPECT_EQ(accountStarts, 1);
    EXPECT_EQ(screen->headline(), "Demo mode enabled");
    screen->onContinue();
    EXPECT_TRUE(screen->isLoading());
    ASSERT_TRUE(test::pumpUntil([&] { return !logins.empty(); }));
    // The login gets the decrypted password, not the text that stands in the link.
    EXPECT_EQ(logins[0], std::make_pair(std::string("demo@vorn.invalid"), std::string("Secret pass 7!")));
    // A ready user after the login request is the sign that it worked; the page then switches demo
    // mode on and moves on with the link's preset.
    user.add(SetUser{std::make_shared<const UserReadyState>(ScriptedUser::named("demo"))});
    ASSERT_TRUE(test::pumpUntil([&] { return !went.empty(); }));
    EXPECT_EQ(went, std::vector<std::string>{"/content_update?presetPC=PRS-3"});
    const auto* enabled = dynamic_cast<const DemoEnabled*>(demo->state().get());
    ASSERT_NE(enabled, nullptr);
    // The account set aside is the earlier one, although the demo user is current by now.
    EXPECT_EQ(enabled->user.id, "previous");
}

TEST_F(DemoPageWidgetTest, WrongCredentialsAndNoAnswerShowTheFailureDialog) {
    open(kValid);
    screen->onContinue();
    // An authorisation error ends the wait at once, without the timeout.
    user.add(SetUser{std::make_shared<const UserAuthorizedError>(ScriptedUser::named("x"), Error("401"))});
    ASSERT_TRUE(test::pumpUntil([&] { return !dialogText().isEmpty(); }));
    EXPECT_TRUE(dialogText().contains(QString("Demo mode cannot be activated.\n\n") + kDemoLoginFailed));
    EXPECT_FALSE(screen->isLoading());
    // Confirming the dialog leads back to the start page.
    OverlayNavigator::of(&window).pop(QVariant(true));
    drain();
    EXPECT_EQ(went, std::vector<std::string>{"/"});

    // The user bloc still holds the earlier error. The page must not take it for an answer to this
    // second attempt, so only the timeout can end it.
    screen->onContinue();
    time.advance(std::chrono::seconds(31));
    ASSERT_TRUE(test::pumpUntil([&] { return !dialogText().isEmpty(); }));
    EXPECT_TRUE(dialogText().contains(kDemoLoginTimedOut));
}

TEST_F(DemoPageWidgetTest, AnInvalidLinkAndARunningDemoAreRefusedBeforeAnythingIsSent) {
    open("/demo_mode?version=2&user=&password=x", true);
    EXPECT_EQ(screen->headline(), "Demo mode cannot be activated.\nInvalid URL.\n");
    screen->onContinue();
    drain();
    // An empty user counts as missing, and here the password is listed as missing as well.
    EXPECT_TRUE(dialogText().contains(
        "Demo mode cannot be activated.\n\nInvalid or missing parameter(s):\n• user (missing)\n• password (missing)"))
        << dialogText().toStdString();
    EXPECT_TRUE(logins.empty());
    OverlayNavigator::of(&window).pop();
    drain();

    pump(storage.writeBool("demoModeCubitState", true));
    // Enabled through the bloc itself, so a running demo exists before the page is opened again.
    demo->add(DemoEnableRequested(ScriptedUser::named("p"), kValid));
    ASSERT_TRUE(test::pumpUntil([&] { return demo->isEnabled(); }));
    went.clear();
    open(kValid, true);
    screen->onContinue();
    drain();
    EXPECT_TRUE(dialogText().contains("A demo mode is already running. Please exit it before starting another."));
    // No login has been recorded in the whole test, so both refusals came before the request.
    EXPECT_TRUE(logins.empty());
    // The developer view masks the password.
    const QStringList lines = screen->developerLines();
    // Only the first and last characters stay: the 14 characters of the password become "S",
    // twelve stars and "!".
    EXPECT_TRUE(lines.contains("password: S************!"));
    EXPECT_TRUE(lines.contains("user: demo@vorn.invalid"));
    ASSERT_NE(screen->cancelButton(), nullptr);
}

}  // namespace
}  // namespace lw
