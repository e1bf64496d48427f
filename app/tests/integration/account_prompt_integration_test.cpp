// The splash page's prompt for a new login, against the stand-in backend: the stored account
// is refused at the next start, and a login on the prompt goes on without a page thrown away.

#include <QLineEdit>

#include <algorithm>

#include "backend/user_bloc.h"
#include "menus/account_screen.h"
#include "menus/menu_text_field.h"
#include "stand_in_root_fixture.h"

namespace lw::test {
namespace {

class AccountPromptIntegration : public StandInRootTest {};

// Runs the app twice over the same storage. The first run leaves gm_bob as the stored account; the
// second finds him refused, logs in through the prompt and searches the log for "Not mounted".
TEST_F(AccountPromptIntegration, ALoginOnThePromptLeavesNoPageGoneBeforeItsFirstFrame) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page();
    std::shared_ptr<UserBloc> user = app->providers().read<UserBloc>();
    ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const UserReadyState*>(user->state().get()) != nullptr; }));
    BackendStandInAccount bob = standIn->account("gm_bob");
    // gm_bob has to be logged in for real, so that his account is what the second start finds
    // stored.
    user->add(UserIndividualLoggedIn(bob.email, bob.password));
    ASSERT_TRUE(settleUntil(
        [&] {
            const auto* ready = dynamic_cast<const UserReadyState*>(user->state().get());
            return ready != nullptr && ready->user.userName == "gm_bob";
        },
        std::chrono::seconds(60)))
        << lastLog();
    removeAllRoutes();
    settleUntil([&] { return topRoute() == nullptr; });

    // The password changed elsewhere: the next start is refused the stored account.
    bob.password = "changed-elsewhere";
    standIn->setAccount(bob);
    // Changing the password is not enough, since tokens already handed out could still be
    // accepted.
    standIn->revokeTokens("gm_bob");
    delete window;
    window = nullptr;
    app = nullptr;
    // The condition is never true, so this simply runs events for 200 ms and lets what the deleted
    // window left behind finish.
    settleUntil([] { return false; }, std::chrono::milliseconds(200));
    // Taken before the second start, so that lines of the first run are left out of the search.
    const std::size_t before = logLines().size();
    start();
    // Looks the prompt up afresh at each call, because the top route changes while the app starts.
    // It gives null without a route or when the route holds no account screen.
    const auto prompt = [&]() -> AccountScreen* {
        OverlayRoute* top = topRoute();
        return top != nullptr ? top->findChild<AccountScreen*>() : nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return prompt() != nullptr; }, std::chrono::seconds(60))) << lastLog();
    EXPECT_EQ(prompt()->titleText().toStdString(), "Login failed. Please log in again.");
    QLineEdit* password = prompt()->passwordField()->edit();
    QTest::mouseClick(password, Qt::LeftButton);
    // Selects whatever the field already holds, so that the typed password replaces it.
    QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(password, QStringLiteral("changed-elsewhere"));
    click(prompt()->findChild<QWidget*>(QStringLiteral("login_action_button_key")));
    ASSERT_TRUE(settleUntil(
        [&] {
            const auto* ready = dynamic_cast<const UserReadyState*>(user->state().get());
            return page() != "splash_page" && ready != nullptr;
        },
        std::chrono::seconds(60)))
        << lastLog();
    int rounds = 0;
    // Keeps events running for some forty more rounds after the login, to give a late complaint
    // time to reach the log.
    settleUntil([&] { return ++rounds > 40; });
    const std::vector<std::string> lines = logLines();
    const auto mounted =
        std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                     [](const std::string& line) { return line.find("Not mounted") != std::string::npos; });
    // Gathers the account, startup and route lines up to the complaint, or to the end if there is
    // none, so that a failure shows what led to it.
    std::string leadingUp;
    for (auto it = lines.begin() + static_cast<std::ptrdiff_t>(before); it != mounted; ++it) {
        for (const char* part : {"[User", "[Startup", "Phase:", "Re-login", "Route"}) {
            if (it->find(part) != std::string::npos) {
                leadingUp += *it + "\n";
                break;
            }
        }
    }
    for (const std::string& path : road) leadingUp += "road: " + path + "\n";
    EXPECT_TRUE(mounted == lines.end()) << leadingUp << (mounted != lines.end() ? *mounted : std::string());
}

}  // namespace
}  // namespace lw::test
