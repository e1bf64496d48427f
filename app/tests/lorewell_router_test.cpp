/*
 * Sends addresses and back requests to a router inside a shown window and checks which page,
 * dialogs and log lines result. The pages are plain labels that keep their name as object name and
 * their route data as properties, so a test can read back what the router handed to the page
 * builder. Dialogs live in the overlay navigator, separate from the pages. Closing them involves
 * deferred deletions and coroutine tasks, so tests drain both between an action and the checks
 * that depend on it.
 */
#include "shell/lorewell_router.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "runtime/dispatcher.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"

namespace lw {
namespace {

// `deleteLater` objects go only when their event is delivered, and no event loop runs here, so it
// is sent by hand. Dispatcher work comes second, so tasks made ready by a deletion run in the same
// pass.
void routerDrain() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Dispatcher::instance().runPending();
}

template <class T>
T* routerFind(QWidget* root, const QString& text) {
    // Searches all descendants but not `root` itself, compares the whole text exactly and returns
    // the first match. The result is null when nothing fits, so callers assert before clicking.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->text() == text) return t;
    }
    return nullptr;
}

// A page that shows what it was built with.
QWidget* namedPage(const std::string& name, const RouteState& state) {
    auto* page = new QLabel(QString::fromStdString(name));
    page->setObjectName(QString::fromStdString(name));
    page->setProperty("location", QString::fromStdString(state.location));
    // The property is set only when the parameter exists. A missing one then reads back as an
    // invalid `QVariant`, which tests can tell apart from an empty text.
    if (auto filePath = state.queryParameter("filePath"))
        page->setProperty("filePath", QString::fromStdString(*filePath));
    if (auto preset = state.queryParameter("presetPC")) page->setProperty("presetPC", QString::fromStdString(*preset));
    // The cast throws `std::bad_any_cast` unless the extra holds exactly a `std::string`, so tests
    // must pass that type and not a bare literal.
    if (state.extra.has_value())
        page->setProperty("extra", QString::fromStdString(std::any_cast<std::string>(state.extra)));
    return page;
}

class RouterWidgetTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        window.resize(800, 600);
        // The window is the Qt parent and deletes the router, so nothing here deletes it by hand.
        router = new LoreWellRouter(&window);
        router->resize(800, 600);
        LoreWellRoutePages pages;
        pages.home = [](const RouteState& s) { return namedPage("home", s); };
        pages.splash = [](const RouteState& s) { return namedPage("splash", s); };
        pages.contentUpdate = [](const RouteState& s) { return namedPage("update", s); };
        pages.demoMode = [](const RouteState& s) { return namedPage("demo", s); };
        pages.sharedPreset = [](const RouteState& s) { return namedPage("shared", s); };
        // All page builders must be filled in before this call, which ties them to the routes.
        configureLoreWellRoutes(*router, pages);
        window.show();
    }
    // Closes every overlay, then drains while the window is still alive, so that deletions and
    // tasks started by the closing finish before the base fixture is torn down.
    void TearDown() override {
        while (OverlayNavigator::of(&window).top()) OverlayNavigator::of(&window).pop();
        routerDrain();
        AppTest::TearDown();
    }
    QString page() const { return router->currentPage()->objectName(); }
    bool logged(const std::string& part) const {
        for (const std::string& line : logLines()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    QWidget window;
    LoreWellRouter* router = nullptr;
};

TEST_F(RouterWidgetTest, SharedPresetAddressesLandOnTheSharedPresetPageWithTheWholeAddress) {
    for (const std::string& address :
         {std::string("file:///home/gm/Night%20Watch.lwpreset"), std::string("content://files/a&b=c.lwpreset")}) {
        router->go(address);
        EXPECT_EQ(page(), "shared") << address;
        EXPECT_EQ(router->current().path, "/shared_preset_screen");
        // The address must arrive unchanged: `%20` is not decoded, and the `&` and `=` in the
        // second one must not split it into further query parameters. The route path, by contrast,
        // is the page's own.
        EXPECT_EQ(router->currentPage()->property("filePath").toString().toStdString(), address);
        EXPECT_TRUE(logged("Opening shared preset (warm): " + address));
    }
}

TEST_F(RouterWidgetTest, ContentUpdateTakesItsPresetCodeAndOnlyAnExtraValueAsPlan) {
    router->go("/content_update?presetPC=PRS-7");
    EXPECT_EQ(page(), "update");
    EXPECT_EQ(router->currentPage()->property("presetPC").toString(), "PRS-7");
    // A preset code in the query does not count as an extra; only the second argument of `go`
    // does, as the next call shows.
    EXPECT_FALSE(router->currentPage()->property("extra").isValid());

    router->go("/content_update", std::string("plan"));
    EXPECT_FALSE(router->currentPage()->property("presetPC").isValid());
    EXPECT_EQ(router->currentPage()->property("extra").toString(), "plan");
}

TEST_F(RouterWidgetTest, AnUnmatchedAddressShowsTheSplashPageAndLogs) {
    router->go("/nowhere?x=1");
    EXPECT_EQ(page(), "splash");
    EXPECT_TRUE(logged("Route not found: "));
    router->go("/demo_mode?version=2");
    EXPECT_EQ(page(), "demo");
    // The location keeps the query, whereas `path` holds only the part before it.
    EXPECT_EQ(router->currentPage()->property("location").toString(), "/demo_mode?version=2");
}

TEST_F(RouterWidgetTest, TheFirstRouteIsTheSplashUnlessThePlatformGivesAnother) {
    EXPECT_EQ(initialLocation(std::nullopt), "/splash_screen");
    EXPECT_EQ(initialLocation(std::string("/")), "/splash_screen");
    EXPECT_EQ(initialLocation(std::string("")), "/splash_screen");
    // Any address other than an absent, empty or root one is taken as it stands, query included.
    EXPECT_EQ(initialLocation(std::string("/demo_mode?q")), "/demo_mode?q");
}

TEST_F(RouterWidgetTest, TheHomeBackGuardGoesDialogThenDrawerThenConfirmation) {
    router->go("/");
    bool drawerOpen = false;
    int drawerClosed = 0;
    std::vector<std::string> calls;
    HomeBackGuardHooks hooks;
    hooks.homeInTree = [&] { return router->current().path == "/"; };
    hooks.isDrawerOpen = [&] { return drawerOpen; };
    hooks.closeDrawer = [&] {
        ++drawerClosed;
        // Clearing the flag is what lets the next back request get past the drawer and reach the
        // confirmation.
        drawerOpen = false;
    };
    hooks.confirmClose = [&]() { return showCloseConfirmation(router); };
    // The guard awaits this task before it calls `shutDown`; the shared `calls` list records the
    // order.
    hooks.cancelAllDownloads = [&]() -> Task<void> {
        calls.push_back("cancel downloads");
        co_return;
    };
    hooks.shutDown = [&] { calls.push_back("shut down"); };
    HomeBackGuard guard(*router, hooks);
    // The callback returns nothing and cannot await, so the guard's task is detached to finish by
    // itself. It refers to the local `guard`, while the router lives until the fixture goes, so no
    // back request may follow the end of this test.
    router->setBackGuard("/", [&] { guard.onBackRequest().detach(); });
    OverlayNavigator& navigator = OverlayNavigator::of(router);

    // A dialog open: only the dialog closes.
    Task<RouteResult> other = showKitDialog(router, AttentionDialog::contentText("other"), true);
    // Set while the dialog is still open, so that a request wrongly passed on to the drawer would
    // raise `drawerClosed`.
    drawerOpen = true;
    router->handleBackRequest();
    routerDrain();
    EXPECT_TRUE(other.isDone());
    EXPECT_EQ(drawerClosed, 0);
    EXPECT_EQ(navigator.top(), nullptr);

    // The drawer open: only the drawer closes.
    router->handleBackRequest();
    routerDrain();
    EXPECT_EQ(drawerClosed, 1);
    EXPECT_EQ(navigator.top(), nullptr);

    // Neither: the confirmation; "No" keeps everything running.
    router->handleBackRequest();
    routerDrain();
    auto* route = dynamic_cast<DialogRoute*>(navigator.top());
    ASSERT_NE(route, nullptr);
    // A click beside the dialog must not answer the question; it takes one of the buttons or
    // another back request.
    EXPECT_FALSE(route->options().barrierDismissible);
    EXPECT_NE(routerFind<QLabel>(route->content(), "Do you really want to close LW?"), nullptr);
    QWidget* no = routerFind<RoundTextButton>(route->content(), "No");
    ASSERT_NE(no, nullptr);
    QTest::mouseClick(no, Qt::LeftButton, {}, no->rect().center());
    routerDrain();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(page(), "home");

    // "Yes": the downloads are cancelled before the shut-down.
    router->handleBackRequest();
    routerDrain();
    route = dynamic_cast<DialogRoute*>(navigator.top());
    ASSERT_NE(route, nullptr);
    QWidget* yes = routerFind<GradientElevatedButton>(route->content(), "Yes");
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton, {}, yes->rect().center());
    routerDrain();
    // Comparing the whole list checks the order and also that each step ran once, with nothing
    // left over from the earlier "No".
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel downloads", "shut down"}));
}

TEST_F(RouterWidgetTest, LeavingAPageClosesItsDialogsOnceEvenWhenOneNavigatesAsItCloses) {
    std::vector<std::string> road;
    router->setNavigationObserver([&](const RouteState& state) { road.push_back(state.path); });
    router->go("/content_update");
    // A dialog whose content sends the person home when it goes, as an alert's "Cancel"
    // would; and one more above it.
    class NavigateWhenHidden : public QObject {
    public:
        explicit NavigateWhenHidden(LoreWellRouter* router) : m_router(router) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The dialog is hidden while the router is still inside its own `go`, so this call
            // re-enters the router in the middle of a navigation.
            if (event->type() == QEvent::Hide) m_router->go("/");
            // The base version returns false, so the hide event still reaches the dialog.
            return QObject::eventFilter(watched, event);
        }

    private:
        LoreWellRouter* m_router;
    };
    QLabel* content = AttentionDialog::contentText("Network Error");
    NavigateWhenHidden navigateHome(router);
    Task<RouteResult> alert = showKitDialog(router, content, false);
    Task<RouteResult> second = showKitDialog(router, AttentionDialog::contentText("second"), true);
    routerDrain();
    ASSERT_EQ(OverlayNavigator::of(router).routes().size(), 2U);
    // The first route is the alert, which lies below the second dialog, so the nested navigation
    // comes while the router is closing several dialogs.
    OverlayNavigator::of(router).routes().front()->installEventFilter(&navigateHome);

    router->go("/demo_mode?version=2");
    // Closing one dialog can queue more deletions or tasks, which a single pass might leave
    // waiting. Repeating it also gives a wrongly accepted move to `/` time to show.
    for (int i = 0; i < 5; ++i) routerDrain();
    EXPECT_TRUE(alert.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(OverlayNavigator::of(router).top(), nullptr);
    EXPECT_EQ(page(), "demo");
    // The observer sees completed navigations only. The nested `/` is missing, and `/demo_mode`
    // appears once and without its query.
    EXPECT_EQ(road, (std::vector<std::string>{"/content_update", "/demo_mode"}));
    EXPECT_TRUE(logged("Navigation while leaving a page ignored: /"));
}

TEST_F(RouterWidgetTest, APushedPageIsPoppedBeforeTheGuardAsks) {
    router->go("/");
    int guarded = 0;
    router->setBackGuard("/", [&] { ++guarded; });
    router->push("/demo_mode?q=1");
    EXPECT_EQ(page(), "demo");
    EXPECT_TRUE(router->canPop());
    router->handleBackRequest();
    EXPECT_EQ(page(), "home");
    // The pushed page used up the first back request. The guard is asked only when home is on top,
    // and since it does nothing here, home stays.
    EXPECT_EQ(guarded, 0);
    router->handleBackRequest();
    EXPECT_EQ(guarded, 1);
    EXPECT_EQ(page(), "home");
}

}  // namespace
}  // namespace lw
