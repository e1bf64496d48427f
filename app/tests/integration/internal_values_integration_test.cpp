// The developer's internal values against the stand-in backend: the user rows follow the
// account holder while the screen is open, through a named login and back to anonymous.

#include <map>

#include "backend/user_bloc.h"
#include "devtools/dev_screens.h"
#include "menus/menu_parts.h"
#include "services/global_data.h"
#include "stand_in_root_fixture.h"

namespace lw::test {
namespace {

class InternalValuesIntegration : public StandInRootTest {};

// Both account changes are added straight to the account holder while the screen stays open, so
// the rows can pass only by following its state, not by being built anew.
TEST_F(InternalValuesIntegration, TheUserRowsFollowANamedLoginAndTheReturnToAnonymous) {
    // Both settings are made before start(), so they are already in place when the root comes up.
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    GlobalData::instance().general.setDevMenuEnabled(true);
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page();
    auto user = app->providers().read<UserBloc>();
    // The home page alone does not show that the account holder is ready, so its state is awaited
    // separately.
    ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const UserReadyState*>(user->state().get()) != nullptr; }));
    removeAllRoutes();

    // Drawer, developer menu, "Internal Values".
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);
    scaffold->openDrawer();
    ASSERT_TRUE(settleUntil([&] { return window->findChild<QWidget*>("menu_developer_menu_button_key"); }));
    click(window->findChild<QWidget*>("menu_developer_menu_button_key"));
    ASSERT_TRUE(settleUntil([&] { return topRoute() && topRoute()->findChild<QWidget*>("dev_menu"); }));
    click(findText<RoundTextButton>(topRoute(), QStringLiteral("Internal Values")));
    ASSERT_TRUE(settleUntil([&] { return topRoute() && topRoute()->findChild<QWidget*>("internal_values_tab"); }));
    auto* tab = dynamic_cast<InternalValuesScreen*>(topRoute()->findChild<QWidget*>("internal_values_tab"));
    ASSERT_NE(tab, nullptr);
    // Reads the widgets afresh on each call, so a wait that polls it sees rows replaced or hidden
    // since. With no user rows the map is empty, and of two visible rows with one title the later
    // wins.
    const auto rows = [&] {
        std::map<QString, QString> shown;
        if (tab->userRows() == nullptr) return shown;
        for (DevTextRow* row : descendantsOf<DevTextRow>(tab->userRows())) {
            if (!row->isHidden()) shown[row->title()] = row->subtitle();
        }
        return shown;
    };
    // A missing row gives an empty string through the map's operator[], so a wait goes on polling
    // instead of failing.
    const auto status = [&] { return rows()[QStringLiteral("Logging Status")]; };
    ASSERT_TRUE(settleUntil([&] { return status() == "Anonymous"; })) << lastLog();

    const BackendStandInAccount alice = standIn->account("gm_alice");
    user->add(UserIndividualLoggedIn(alice.email, alice.password));
    ASSERT_TRUE(settleUntil([&] { return status() == "Logged in"; }, std::chrono::seconds(60))) << lastLog();
    // Read without another wait: the name row must already have changed when the status row reads
    // "Logged in".
    EXPECT_EQ(rows()[QStringLiteral("Username / Email")].toStdString(), "gm_alice/" + alice.email);

    user->add(UserAnonymousLoggedIn());
    // The wait above has seen "Logged in", so "Anonymous" here cannot be left over from the start.
    ASSERT_TRUE(settleUntil([&] { return status() == "Anonymous"; }, std::chrono::seconds(60))) << lastLog();
    // The anonymous account carries the configured anonymous user name.
    EXPECT_TRUE(rows()[QStringLiteral("Username / Email")].startsWith(
        QString::fromStdString(standIn->anonymousAccount().username + "/")))
        << rows()[QStringLiteral("Username / Email")].toStdString();
}

}  // namespace
}  // namespace lw::test
