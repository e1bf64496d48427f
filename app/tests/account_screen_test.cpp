/*
 * Checks the rules that decide what the account screen shows, and the screen itself. The rule
 * tests pass literal values and user states to plain functions. The widget tests put a state into
 * the stub user bloc, call settle() so that the screen can react, and then read its texts, the
 * notices and the actions the stub recorded. A press on the login button is only recorded, so a
 * test that needs the running, failed or finished login sets that state itself afterwards.
 */
#include "menus/account_screen.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "fake_secure_store.h"
#include "menus/menu_text_field.h"
#include "menus_test_support.h"
#include "services/lw_exceptions.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

TEST(AccountRules, OnlyANonEmptyDeveloperKeyWithAnEmptyUserFieldSwitchesDeveloperMode) {
    struct Case {
        const char* email;
        const char* password;
        const char* key;
        bool switches;
    };
    // The password must equal the key exactly: a trailing blank or other letter case fails. A user
    // name makes the same password an ordinary login attempt.
    const std::vector<Case> cases = {
        {"", "dev-lorewell", "dev-lorewell", true},
        {"ada@example.org", "dev-lorewell", "dev-lorewell", false},
        {"", "dev-lorewell ", "dev-lorewell", false},
        {"", "DEV-lorewell", "dev-lorewell", false},
        // A store that yields no key must not let an empty password through.
        {"", "", "", false},
        {"", "anything", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountRules::isDeveloperSwitch(c.email, c.password, c.key), c.switches)
            << c.email << "/" << c.password << "/" << c.key;
    }
}

TEST(AccountRules, TheVerdictShowsTheAccountOnlyForANamedAccountOutsideDemoModeAndKeepsItOverErrors) {
    std::optional<bool> last;
    EXPECT_FALSE(AccountRules::loggedInVerdict(std::make_shared<const UserInitial>(), false, last));
    EXPECT_TRUE(AccountRules::loggedInVerdict(std::make_shared<const UserReadyState>(namedUser()), false, last));
    // A failed action keeps what was shown.
    EXPECT_TRUE(AccountRules::loggedInVerdict(
        std::make_shared<const UserAuthorizedError>(namedUser(), Error::of(std::runtime_error("x"))), false, last));
    // Demo mode hides even a named account that is ready.
    EXPECT_FALSE(AccountRules::loggedInVerdict(std::make_shared<const UserReadyState>(namedUser()), true, last));
    // This error state carries no user, so there is no account to keep.
    EXPECT_FALSE(AccountRules::loggedInVerdict(
        std::make_shared<const UserInitialError>(Error::of(std::runtime_error("x"))), false, last));
    EXPECT_FALSE(AccountRules::loggedInVerdict(std::make_shared<const UserReadyState>(anonymousUser()), false, last));
    // A user who has to log in again is named but still needs the form, so the account is not
    // shown.
    EXPECT_FALSE(AccountRules::loggedInVerdict(std::make_shared<const UserReLoginState>(namedUser()), false, last));
    // A running login from one named user to another does not take the account view away.
    EXPECT_TRUE(AccountRules::loggedInVerdict(
        std::make_shared<const UserIndividualLogging>(namedUser(), namedUser("b")), false, last));
}

class AccountScreenWidgetTest : public MenuWidgetTest {
protected:
    // Opens the screen in one of its two roles: closable as the normal login dialog, or not
    // closable as the prompt to log in again, which also changes the title. An empty key stands
    // for a store that yields none.
    AccountScreen* open(bool closable = true, std::string key = "dev-lorewell") {
        AccountScreenContext context;
        context.userBloc = &users;
        // The key is captured by value, because the callback can run after open() has returned and
        // its parameter is gone.
        context.developerKey = [key] { return key; };
        context.storage = &storage;
        context.startContentUpdate = [this] { ++updates; };
        context.demoModeOn = [this] { return demo; };
        context.closable = closable;
        context.loginTitle = closable ? QStringLiteral("Login") : QStringLiteral("Login failed. Please log in again.");
        auto* screen = new AccountScreen(context);
        showKitDialog(&window, screen, closable).detach();
        settle();
        return screen;
    }
    void type(MenuTextField* field, const QString& text) {
        field->edit()->setFocus();
        // setText replaces the whole content, so a second call for the same field overwrites the
        // first. QLineEdit reports it through textChanged, not through textEdited.
        field->edit()->setText(text);
        settle();
    }

    // Finds the button by its object name. A missing button gives an empty text, so the comparison
    // fails instead of the test crashing.
    static QString loginButtonText(AccountScreen* screen) {
        auto* button = screen->findChild<GradientElevatedButton*>(QStringLiteral("login_action_button_key"));
        return button != nullptr ? button->text() : QString();
    }

    StubUserBloc users;
    // Must be declared before the storage, which is initialised from it; members are built in the
    // order of their declaration.
    std::shared_ptr<InMemorySecureStore> secure = std::make_shared<InMemorySecureStore>();
    PersistentStorage storage{secure};
    int updates = 0;
    bool demo = false;
};

TEST_F(AccountScreenWidgetTest, TheDeveloperKeyTogglesDeveloperModeAndStoresEachToggle) {
    // An anonymous user brings up the login form rather than the account view.
    users.set(std::make_shared<const UserReadyState>(anonymousUser()));
    settle();
    AccountScreen* screen = open();
    // The user field is left empty, which the switch requires.
    type(screen->passwordField(), "dev-lorewell");
    screen->onLoginPressed();
    settle();
    EXPECT_TRUE(GlobalData::instance().general.devMenuEnabled());
    // The flag must reach the store as text, not only the global settings in memory.
    EXPECT_EQ(secure->values["devMenu"], "true");
    // The password is still in its field, so a second press toggles the mode back.
    screen->onLoginPressed();
    settle();
    EXPECT_FALSE(GlobalData::instance().general.devMenuEnabled());
    // Switching off writes "false" rather than removing the entry.
    EXPECT_EQ(secure->values["devMenu"], "false");
    EXPECT_EQ(noticeTexts(), (std::vector<std::string>{"DevMenu activated", "DevMenu deactivated"}));
    // Neither toggle may reach the user bloc as a login attempt.
    EXPECT_TRUE(users.events.empty());
    // With a user name the same password is an ordinary login.
    type(screen->emailField(), "ada@example.org");
    screen->onLoginPressed();
    settle();
    EXPECT_EQ(users.events, (std::vector<std::string>{"login ada@example.org dev-lorewell"}));
    EXPECT_FALSE(GlobalData::instance().general.devMenuEnabled());
}

TEST_F(AccountScreenWidgetTest, AnEmptyDeveloperKeyNeverSwitchesDeveloperModeOnAnEmptySubmit) {
    users.set(std::make_shared<const UserReadyState>(anonymousUser()));
    settle();
    AccountScreen* screen = open(true, "");
    // Submitting the empty password from the keyboard runs the action although the
    // button is disabled.
    screen->passwordField()->edit()->setFocus();
    QTest::keyClick(screen->passwordField()->edit(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(GlobalData::instance().general.devMenuEnabled());
    // Uses count() because operator[] would itself create the entry it looks for.
    EXPECT_EQ(secure->values.count("devMenu"), 0u);
    EXPECT_EQ(notices.notices,
              (std::vector<std::pair<std::string, int>>{{"Please enter your username/email and password.", 4000}}));
    EXPECT_TRUE(users.events.empty());
    // The field carries its own message in addition to the notice.
    EXPECT_EQ(screen->passwordField()->message(), QStringLiteral("Please enter your password"));
}

TEST_F(AccountScreenWidgetTest, TheFormSendsTheTextsAsTypedAndTheButtonFollowsThePassword) {
    users.set(std::make_shared<const UserReadyState>(anonymousUser()));
    settle();
    AccountScreen* screen = open();
    EXPECT_EQ(screen->titleText(), "Login");
    EXPECT_FALSE(screen->showsAccountView());
    EXPECT_EQ(screen->loginButton()->text(), "Login");
    type(screen->passwordField(), "   ");
    EXPECT_EQ(screen->loginButton()->objectName(), "login_action_button_key");
    type(screen->emailField(), " ada@example.org ");
    type(screen->passwordField(), " pw ");
    screen->onLoginPressed();
    settle();
    // Nothing is trimmed. The recorded event joins its parts with single blanks, so the typed
    // blanks add up: two before the address (separator and leading blank) and three after it
    // (trailing blank, separator and leading blank of the password).
    EXPECT_EQ(users.events, (std::vector<std::string>{"login  ada@example.org   pw "}));
    // The press above was only recorded; this state is what puts the button into its loading text.
    users.set(std::make_shared<const UserIndividualLogging>(anonymousUser(), namedUser()));
    settle();
    EXPECT_EQ(screen->loginButton()->text(), "Loading...");
}

TEST_F(AccountScreenWidgetTest, AFailedLoginKeepsThePreviousAccountAndShowsTheErrorText) {
    users.set(std::make_shared<const UserReadyState>(namedUser()));
    settle();
    AccountScreen* screen = open();
    EXPECT_TRUE(screen->showsAccountView());
    EXPECT_EQ(screen->titleText(), "Account");
    // Leaves the account view for the form while the named user stays logged in.
    screen->onChangeAccountPressed();
    settle();
    EXPECT_EQ(screen->titleText(), "Change Account");
    EXPECT_FALSE(screen->showsAccountView());
    // The error state still carries the named user, for whom the verdict alone would show the
    // account. The form must stay, because the user asked to change the account and has not
    // finished.
    users.set(std::make_shared<const UserAuthorizedError>(
        namedUser(), Error::of(LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()))));
    settle();
    EXPECT_FALSE(screen->showsAccountView());
    // The user sees the general network text, not the inner "offline". toStdString() gives UTF-8,
    // so the dash in the literal has to be encoded the same way for the texts to match.
    EXPECT_EQ(screen->errorLine().toStdString(), "Network error \u2013 please try again");
    EXPECT_EQ(noticeTexts().back(), "Network error \u2013 please try again");
    // Only a completed login asks for a content update; a failed one does not.
    EXPECT_EQ(updates, 0);
}

TEST_F(AccountScreenWidgetTest, EveryCompletedLoginClosesAClosableScreenAndAsksForAnUpdate) {
    users.set(std::make_shared<const UserReadyState>(namedUser()));
    settle();
    AccountScreen* screen = open();
    // Closing the dialog may delete the screen. QPointer then turns null instead of dangling.
    QPointer<AccountScreen> guard(screen);
    // The change from a named to an anonymous user counts as completed too; it is announced as a
    // logout and still asks for an update.
    users.set(std::make_shared<const UserReadyState>(anonymousUser()));
    settle();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(noticeTexts(), (std::vector<std::string>{"Logged out."}));
    // Either the screen is already deleted or its route is no longer active. The null check comes
    // first so that the route is not looked up for a deleted screen.
    EXPECT_TRUE(guard.isNull() || !OverlayNavigator::routeOf(guard)->isActive());
}

TEST_F(AccountScreenWidgetTest, TheReLoginPromptIsPrefilledAndStaysOpenAfterALogin) {
    users.set(std::make_shared<const UserReLoginState>(namedUser()));
    settle();
    AccountScreen* screen = open(false);
    EXPECT_EQ(screen->titleText(), "Login failed. Please log in again.");
    // Both fields are filled from the user inside the re-login state.
    EXPECT_EQ(screen->emailField()->text(), "ada@example.org");
    EXPECT_EQ(screen->passwordField()->text(), "secret-1");
    users.set(std::make_shared<const UserIndividualLogging>(namedUser(), namedUser()));
    settle();
    EXPECT_EQ(loginButtonText(screen), "Loading...");
    users.set(std::make_shared<const UserReadyState>(namedUser()));
    settle();
    EXPECT_EQ(updates, 1);
    // The update was requested just as for the closable dialog, but this prompt stays open.
    EXPECT_TRUE(OverlayNavigator::routeOf(screen)->isActive());
    // The prompt now shows the account, not its form and its running login.
    EXPECT_TRUE(screen->showsAccountView());
    EXPECT_EQ(screen->titleText(), "Account");
    // The button is still found by its name while the account view is shown, and its loading text
    // must have been taken back.
    EXPECT_EQ(loginButtonText(screen), "Login");
}

TEST_F(AccountScreenWidgetTest, OnlyAnExplicitYesLogsOut) {
    users.set(std::make_shared<const UserReadyState>(namedUser()));
    settle();
    AccountScreen* screen = open();
    // "yes" comes last because the recorded events add up over the rounds: they must stay at zero
    // for the first two answers and reach one with the third.
    for (const char* answer : {"dismiss", "no", "yes"}) {
        screen->onLogoutPressed();
        settle();
        // Looked up anew in each round, since each press on logout opens another confirmation.
        auto* yes = top()->findChild<QWidget*>("logout_confirm_yes_button_key");
        auto* no = top()->findChild<QWidget*>("logout_confirm_no_button_key");
        ASSERT_TRUE(yes && no);
        if (std::string(answer) == "dismiss") {
            // Closes the confirmation without either button, which must count as a no.
            OverlayNavigator::of(&window).pop();
        } else {
            QTest::mouseClick(std::string(answer) == "yes" ? yes : no, Qt::LeftButton);
        }
        settle();
        EXPECT_EQ(users.events.size(), std::string(answer) == "yes" ? 1u : 0u) << answer;
    }
    EXPECT_EQ(users.events, (std::vector<std::string>{"logout"}));
}

// After a network error the button that replaced "Loading..." used to be left outside the
// dialog, so the user could not try again without closing it.
TEST_F(AccountScreenWidgetTest, AfterANetworkErrorTheLoginButtonIsThereToTryAgain) {
    for (const QSize size : {QSize(375, 667), QSize(1280, 720)}) {
        window.resize(size);
        // Both window sizes share one fixture, so the logins of the first pass would otherwise be
        // counted in the second.
        users.events.clear();
        users.set(std::make_shared<const UserReadyState>(anonymousUser()));
        settle();
        AccountScreen* screen = open();
        type(screen->emailField(), "ada@example.org");
        type(screen->passwordField(), "secret-1");
        // A real click, unlike a direct call of onLoginPressed(), also needs the button to be
        // enabled.
        QTest::mouseClick(screen->loginButton(), Qt::LeftButton);
        settle();
        users.set(std::make_shared<const UserIndividualLogging>(anonymousUser(), namedUser()));
        settle();
        users.set(std::make_shared<const UserAuthorizedError>(
            anonymousUser(), Error::of(LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()))));
        settle();
        EXPECT_EQ(screen->errorLine().toStdString(), "Network error \u2013 please try again");
        // Fetched again after the error, because the button clicked above may have been replaced
        // in the meantime.
        QWidget* button = screen->loginButton();
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible()) << size.width();
        EXPECT_TRUE(button->isEnabled()) << size.width();
        auto* route = dynamic_cast<DialogRoute*>(OverlayNavigator::routeOf(screen));
        ASSERT_NE(route, nullptr);
        // Maps the button into the route's coordinates, the ones contentRect() is compared in. The
        // whole button has to lie inside, not just a corner.
        const QRect shown(button->mapTo(route, QPoint()), button->size());
        EXPECT_TRUE(route->contentRect().contains(shown)) << size.width();
        // QTest sends the click straight to the widget, even one placed outside the visible area,
        // so only the geometry check above proves that a user could reach it.
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        // The first click and the retry send the same texts, so the fields kept their content
        // through the error.
        EXPECT_EQ(users.events,
                  (std::vector<std::string>{"login ada@example.org secret-1", "login ada@example.org secret-1"}))
            << size.width();
        // A failed login leaves the dialog open, so it is removed before the next size opens its
        // own.
        OverlayNavigator::of(&window).removeRoute(route);
        settle();
    }
}

// The two buttons keep their own size: side by side, spaced evenly, where both labels with
// 20 on either side and 12 between them fit the panel; otherwise one above the other, full
// width, 12 apart. The decision is made again when the window changes.
TEST_F(AccountScreenWidgetTest, TheAccountButtonsStandSideBySideOnlyWhereTheyFitAndFollowTheWindow) {
    const std::string name = "Adalind Wilhelmina Gwendolyn Fairweather-Montgomery";
    users.set(std::make_shared<const UserReadyState>(namedUser("ada@example.org", name)));
    settle();
    AccountScreen* screen = open();
    ASSERT_TRUE(screen->showsAccountView());
    struct Case {
        QSize window;
        bool sideBySide;
    };
    // Returns to the wide window at the end to show that the stacked layout is undone as well.
    const Case cases[] = {{{1280, 720}, true}, {{375, 667}, false}, {{1280, 720}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        window.resize(c.window);
        settle();
        QWidget* logout = screen->logoutButton();
        QWidget* change = screen->changeAccountButton();
        ASSERT_NE(logout, nullptr);
        ASSERT_NE(change, nullptr);
        const QWidget* area = logout->parentWidget();
        // Both rectangles are taken in the screen's coordinates so that their positions can be
        // compared.
        const QRect a(logout->mapTo(screen, QPoint()), logout->size());
        const QRect b(change->mapTo(screen, QPoint()), change->size());
        for (const QWidget* button : {logout, change}) {
            // Only a lower limit, because stacked buttons are stretched to the full width; the
            // exact width is checked per layout below.
            EXPECT_GE(button->width(), button->sizeHint().width()) << "not squeezed";
            EXPECT_EQ(button->height(), button->sizeHint().height());
        }
        const int column = area->width();
        // The symbol stands centred over the name.
        const QWidget* symbol = screen->findChild<QWidget*>(QStringLiteral("account_symbol"));
        ASSERT_NE(symbol, nullptr);
        // One pixel of tolerance covers the rounding of integer halves.
        EXPECT_LE(std::abs(symbol->geometry().center().x() - symbol->parentWidget()->width() / 2), 1);
        if (c.sideBySide) {
            EXPECT_EQ(a.top(), b.top());
            EXPECT_EQ(logout->width(), logout->sizeHint().width());
            const int before = logout->x();
            const int between = change->x() - (logout->x() + logout->width());
            const int after = column - (change->x() + change->width());
            // The space left of, between and right of the buttons must be equal up to rounding:
            // 121 free pixels may be split into 40, 40 and 41.
            EXPECT_LE(std::abs(before - between), 1);
            EXPECT_LE(std::abs(after - between), 1);
        } else {
            // Adds the height to the top by hand, because QRect::bottom() lies one pixel less than
            // that.
            EXPECT_EQ(b.top() - (a.top() + a.height()), 12);
            EXPECT_EQ(logout->width(), column);
            EXPECT_EQ(change->width(), column);
        }
    }
    // A name longer than the panel is cut with an ellipsis, not clipped.
    window.resize(375, 667);
    settle();
    const QString shown = screen->shownName();
    // The ellipsis is the single character U+2026, not three dots, so chopping one character below
    // leaves exactly the part of the name that is shown.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(QString::fromStdString(name).startsWith(shown.chopped(1)));
    // In the narrow window the stacked logout button spans the whole column, so its width serves
    // as the room the name may take. The font given here has to match the one the name is drawn
    // in, or the measured width means nothing.
    EXPECT_LE(QFontMetricsF(kitFont(18, 700)).horizontalAdvance(shown), screen->logoutButton()->width());
}

}  // namespace
}  // namespace lw::test
