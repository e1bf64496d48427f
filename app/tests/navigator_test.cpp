/*
 * Opens overlay routes on real Qt windows and checks their results, focus, stacking and effect on
 * the widgets below. Pushing a route gives a task that ends when the route leaves, whether by a
 * pop, a tap on the barrier, a back request or removal from the middle. Tests drain deferred
 * deletes and dispatcher work after such a step, before they look at the task. The later tests
 * cover the popup width rules and StageWatch, which tells a widget whether it can currently be
 * seen.
 */
#include "uikit/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "menus/menu_routes.h"
#include "runtime/dispatcher.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

// Deferred deletes are sent explicitly because Qt does not deliver them in ordinary event
// processing outside the loop level that posted them. They go first, so dispatcher work queued
// while a route is destroyed still runs in the same drain.
void navigatorDrain() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Dispatcher::instance().runPending();
}

// Has no parent: the tests hand it to a route or a layout and never delete it themselves. The
// fixed size makes the content's place in the window predictable.
QWidget* navigatorBox(QSize size) {
    auto* box = new QWidget;
    box->setFixedSize(size);
    return box;
}

TEST(NavigatorWidgetTest, APushEndsWithThePoppedResult) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    // The last argument, 0, keeps the live window behind the dialog instead of a blurred picture
    // of it.
    Task<RouteResult> first = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    Task<RouteResult> second = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    ASSERT_EQ(navigator.routes().size(), 2u);
    // Ends the top route only; the value arrives in the second task while the first stays pending.
    navigator.pop(42);
    navigatorDrain();
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.result(), RouteResult(QVariant(42)));
    EXPECT_FALSE(first.isDone());
    // Looking up from a widget inside the window finds the same navigator as looking up from the
    // window itself.
    EXPECT_EQ(&OverlayNavigator::of(navigator.top()), &navigator);
    navigator.pop();
    navigatorDrain();
    ASSERT_TRUE(first.isDone());
    // A pop without a value ends the task with an empty result, distinct from one that carries a
    // QVariant.
    EXPECT_EQ(first.result(), std::nullopt);
    // Popped routes must be destroyed, not just hidden, so none may remain among the window's
    // descendants after the drain.
    for (QWidget* w : window.findChildren<QWidget*>()) EXPECT_EQ(dynamic_cast<OverlayRoute*>(w), nullptr);
}

TEST(NavigatorWidgetTest, TheBarrierDismissesOnlyWhenAllowed) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    for (bool dismissible : {false, true}) {
        SCOPED_TRACE(dismissible);
        Task<RouteResult> shown = showKitDialog(&window, navigatorBox({100, 50}), dismissible, 0);
        OverlayRoute* route = navigator.top();
        QTest::mouseClick(route, Qt::LeftButton, {}, route->contentRect().center());
        navigatorDrain();
        EXPECT_FALSE(shown.isDone());  // a tap on the content never dismisses
        // The 100 by 50 box is centred in a window of 400 by 300, so it starts near x 150 and y
        // 125, and the point (5, 5) lies well outside it.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        navigatorDrain();
        EXPECT_EQ(shown.isDone(), dismissible);
        // The route that refused the tap is still open and has to go before the next round, which
        // expects its own route on top.
        if (!dismissible) navigator.pop();
        navigatorDrain();
    }
}

// A tap beside a dialog or a menu is the primary button's: a right or middle press there
// closes nothing and answers no barrier tap, and the left one still does.
TEST(NavigatorWidgetTest, OnlyThePrimaryButtonTapsBesideARoute) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    int barrierTaps = 0;
    // Index 0 is a dialog, which a tap beside it closes; index 1 is a menu, whose taps are counted
    // through its callback. The checks after the left click branch on this index.
    const std::vector<std::function<Task<RouteResult>()>> kinds = {
        [&] {
            return showKitDialog(&window, navigatorBox({100, 50}), true, 0);
        },
        [&] {
            return showMenuRoute(&window, navigatorBox({100, 50}), MenuRoute::tall(200), true, 0,
                                 [&] { ++barrierTaps; });
        }};
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        SCOPED_TRACE(kind);
        barrierTaps = 0;
        Task<RouteResult> shown = kinds[kind]();
        OverlayRoute* route = navigator.top();
        ASSERT_NE(route, nullptr);
        // Takes a point 10 pixels right of the content if the route reaches that far, else the top
        // left corner. For the dialog, centred in a route 400 wide, right() is 249, which gives
        // (259, 150).
        const QPoint beside = route->contentRect().right() + 10 < route->width()
                                  ? QPoint(route->contentRect().right() + 10, route->height() / 2)
                                  : QPoint(5, 5);
        // Stops here if the fallback corner lies on the content, since the clicks below would then
        // not test the barrier.
        ASSERT_FALSE(route->contentRect().contains(beside));
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mouseClick(route, button, {}, beside);
            navigatorDrain();
            EXPECT_FALSE(shown.isDone()) << button;
            // Stops the test on a mismatch, because the next clicks go through this pointer and a
            // closed route is deleted in the drain.
            ASSERT_EQ(navigator.top(), route) << button;
            EXPECT_EQ(barrierTaps, 0) << button;
        }
        QTest::mouseClick(route, Qt::LeftButton, {}, beside);
        navigatorDrain();
        if (kind == 0) {
            EXPECT_TRUE(shown.isDone());
        } else {
            EXPECT_EQ(barrierTaps, 1);
            // The menu is popped by hand, as its tap is checked only through the counter.
            navigator.pop();
            navigatorDrain();
        }
    }
}

TEST(NavigatorWidgetTest, RemovingARouteBelowKeepsTheRoutesAbove) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    Task<RouteResult> below = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    OverlayRoute* lower = navigator.top();
    Task<RouteResult> above = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    OverlayRoute* upper = navigator.top();
    // Removal by pointer ends the lower route's task although it is not on top; the upper one
    // keeps both its task and its place.
    navigator.removeRoute(lower);
    navigatorDrain();
    EXPECT_TRUE(below.isDone());
    EXPECT_FALSE(above.isDone());
    ASSERT_EQ(navigator.routes().size(), 1u);
    EXPECT_EQ(navigator.top(), upper);
    navigator.pop();
    navigatorDrain();
}

// A route that goes from under another (an answered error dialog's route below a later one)
// leaves the focus where the user put it in the route above.
TEST(NavigatorWidgetTest, RemovingARouteBelowLeavesTheFocusInTheRouteAbove) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    // Qt reports a focus widget only within the active window, so the focus checks depend on this
    // call.
    QApplication::setActiveWindow(&window);
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    Task<RouteResult> below = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    OverlayRoute* lower = navigator.top();
    auto* form = navigatorBox({200, 80});
    auto* marked = new QLineEdit(form);
    marked->setGeometry(10, 10, 180, 30);
    auto* typedIn = new QLineEdit(form);
    typedIn->setGeometry(10, 45, 180, 30);
    focusWhenShown(marked);
    Task<RouteResult> above = showKitDialog(&window, form, true, 0);
    // Moves the focus off the marked field on purpose. If removing the lower route applied the
    // mark again, the focus would jump to the first field and the check after the drain would
    // fail.
    typedIn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), typedIn);
    navigator.removeRoute(lower);
    navigatorDrain();
    EXPECT_EQ(QApplication::focusWidget(), typedIn);
    navigator.pop();
    navigatorDrain();
}

// A route takes the focus when it is shown: the field its content marked (marked before
// the content moved into the window), else the route itself; closing gives the focus back
// to what held it before.
TEST(NavigatorWidgetTest, ARouteTakesTheFocusWhenShownAndGivesItBack) {
    QWidget window;
    window.resize(400, 300);
    // Stands for whatever held the focus before any route was opened; the last check expects the
    // focus to end up here.
    auto* board = new QWidget(&window);
    board->setFocusPolicy(Qt::StrongFocus);
    board->setGeometry(window.rect());
    window.show();
    QApplication::setActiveWindow(&window);
    board->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), board);
    OverlayNavigator& navigator = OverlayNavigator::of(&window);

    auto* form = navigatorBox({200, 80});
    auto* field = new QLineEdit(form);
    field->setGeometry(10, 10, 180, 30);
    focusWhenShown(field);
    Task<RouteResult> dialog = showKitDialog(&window, form, true, 0);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Covers the focused field with a second route, so that popping it has a focus to give back.
    Task<RouteResult> plain = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    EXPECT_EQ(QApplication::focusWidget(), navigator.top()) << "nothing marked: the route itself";
    navigator.pop();
    navigatorDrain();
    EXPECT_EQ(QApplication::focusWidget(), field) << "back to the field of the route now on top";

    // The user moved on to another field: that one, not the marked one, has the focus back.
    auto* other = new QLineEdit(form);
    other->setGeometry(10, 45, 180, 30);
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden widget cannot hold the focus.
    other->show();
    other->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), other);
    Task<RouteResult> again = showKitDialog(&window, navigatorBox({100, 50}), true, 0);
    // Makes sure the focus really left the other field; otherwise the check after the pop would
    // hold without anything being given back.
    ASSERT_EQ(QApplication::focusWidget(), navigator.top());
    navigator.pop();
    navigatorDrain();
    EXPECT_EQ(QApplication::focusWidget(), other) << "back to what held the focus before";

    navigator.pop();
    navigatorDrain();
    EXPECT_EQ(QApplication::focusWidget(), board);
}

// A route that stays on top (an error dialog) keeps its place over routes opened after it:
// they go in below it, and it keeps the focus.
TEST(NavigatorWidgetTest, ARouteAboveAllStaysOverRoutesOpenedLater) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    OverlayNavigator& navigator = OverlayNavigator::of(&window);
    Task<RouteResult> menu = showKitDialog(&window, navigatorBox({300, 200}), true, 0);
    // With the barrier tap switched off, the route can still be left by a back request, which is
    // how this test closes it.
    OverlayRoute::Options onTop;
    onTop.aboveAll = true;
    onTop.barrierDismissible = false;
    auto* error = new DialogRoute(navigatorBox({100, 50}), onTop);
    Task<RouteResult> errorShown = navigator.push(error);
    Task<RouteResult> later = showKitDialog(&window, navigatorBox({300, 200}), true, 0);
    // Routes are listed from bottom to top: the menu at 0, the later dialog at 1 and the error at
    // 2, although the error was pushed before the later dialog.
    OverlayRoute* laterRoute = navigator.routes()[1];
    EXPECT_EQ(navigator.top(), error);
    EXPECT_EQ(navigator.routes().size(), 3u);
    // All three boxes cover the window's centre, so the widget found there shows which one is
    // really stacked uppermost, not just what the route list says.
    EXPECT_EQ(window.childAt(window.rect().center()), error->content());
    EXPECT_EQ(QApplication::focusWidget(), error);
    error->handleBackRequest();  // not dismissible by a tap, but back pops it by default
    navigatorDrain();
    EXPECT_EQ(navigator.top(), laterRoute);
    EXPECT_EQ(QApplication::focusWidget(), laterRoute) << "the focus goes to the route now on top";
    // The cast relies on showKitDialog creating a DialogRoute.
    EXPECT_EQ(window.childAt(window.rect().center()), static_cast<DialogRoute*>(laterRoute)->content());
    // Two routes are left by now, the later dialog and the menu, hence two pops.
    navigator.pop();
    navigator.pop();
    navigatorDrain();
}

TEST(NavigatorWidgetTest, AKitDialogShowsABlurredSnapshotOfTheWindowBehind) {
    // Paints a hard white to black edge down the middle, so any blur shows up as grey beside it.
    // The right part takes the remaining width, which leaves no gap when the width is odd.
    class Halves : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
            p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
        }
    };
    Halves window;
    window.resize(400, 300);
    window.show();
    // Leaves out the last argument, so the default blur applies.
    Task<RouteResult> shown = showKitDialog(&window, navigatorBox({10, 10}), true);
    const QImage& backdrop = OverlayNavigator::of(&window).top()->backdrop();
    ASSERT_FALSE(backdrop.isNull());
    const int edge = backdrop.width() / 2;
    const int y = backdrop.height() / 4;
    // Sigma 6 smears the hard edge over several pixels on both sides.
    EXPECT_LT(qGray(backdrop.pixel(edge - 2, y)), 250);
    // Just right of the edge the black side must have picked up some white.
    EXPECT_GT(qGray(backdrop.pixel(edge + 1, y)), 5);
    // A quarter of the way in, the blur does not reach: in a picture 400 wide this is 100 pixels
    // from the edge. Pure white there also shows that the snapshot itself is not dimmed.
    EXPECT_EQ(qGray(backdrop.pixel(backdrop.width() / 4, y)), 255);
    OverlayNavigator::of(&window).pop();
    navigatorDrain();
}

// A wide window gets a fixed 560 and the others their full width. The rows 700 by 500 and 699 by
// 500 sit on either side of the switch: the first gives 560, the second its whole 699. The square
// and upright windows keep their full width too.
TEST(PopupTest, PopupWidthFollowsTheWindow) {
    struct Case {
        QSizeF window;
        double width;
    };
    const Case cases[] = {
        {{1280, 720}, 560},   {{700, 500}, 560}, {{500, 800}, 500},
        {{1000, 1000}, 1000}, {{699, 500}, 699}, {{550, 400}, 550},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_DOUBLE_EQ(PopupWidth::of(c.window), c.width);
    }
}

// The child gets the dialog's width less the left and right margins. A missing margin means the
// default of 40 on each side, so 500 leaves 420 and 560 leaves 480, while an explicit zero margin
// leaves all 560.
TEST(PopupWidgetTest, DialogChildrenTakeThePopupWidthLessTheirMargin) {
    struct Case {
        const char* name;
        QSize window;
        std::optional<QMarginsF> margin;
        int dialogWidth;
        int childLeft;
        int childWidth;
    };
    const Case cases[] = {
        {"portrait, default margin", {500, 800}, std::nullopt, 500, 40, 420},
        {"landscape, default margin", {1280, 720}, std::nullopt, 560, 40, 480},
        {"no margin", {1280, 720}, QMarginsF(0, 0, 0, 0), 560, 0, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.window);
        window.show();
        auto* child = navigatorBox({10, 30});
        // The box comes with a fixed size; lifting both width limits lets the layout stretch it
        // sideways while its height stays at 30.
        child->setMaximumWidth(QWIDGETSIZE_MAX);
        child->setMinimumWidth(0);
        auto* dialog = new PopupDialogLayout(navigatorBox({50, 20}), {child}, c.margin);
        Task<RouteResult> shown = showKitDialog(&window, dialog, true);
        EXPECT_EQ(dialog->width(), c.dialogWidth);
        EXPECT_EQ(child->x(), c.childLeft);
        EXPECT_EQ(child->width(), c.childWidth);
        // The dialog is centred across the window: (1280 - 560) / 2 puts it at x 360, and in the
        // window 500 wide it starts at 0.
        EXPECT_EQ(dialog->x(), (c.window.width() - c.dialogWidth) / 2);
        OverlayNavigator::of(&window).pop();
        navigatorDrain();
    }
}

// A route whose content fills the whole layer, painting opaquely or not.
class StageTestFullRoute : public OverlayRoute {
public:
    explicit StageTestFullRoute(bool opaque) : OverlayRoute(Options{}) {
        m_content = new QWidget(this);
        // With this attribute a widget promises Qt to paint all of its own pixels. It is the only
        // difference between the two full-size cases, so it alone decides whether the widgets
        // below count as hidden.
        m_content->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    // The content covers the entire route, so there is no barrier area beside it.
    QRect contentRect() const override { return rect(); }
    QWidget* content() const { return m_content; }

protected:
    void layoutContent() override { m_content->setGeometry(rect()); }

private:
    QWidget* m_content;
};

// What lies below leaves the stage when a route covers the window with a still picture or an
// opaque screen, and stays on it when the live window shows through. Size alone does not decide:
// the see-through screen is as large as the opaque one.
TEST(StageWatchWidgetTest, RoutesThatHideTheWindowTakeWhatLiesBelowOffStage) {
    struct Case {
        const char* name;
        std::function<Task<RouteResult>(QWidget*)> push;
        bool belowOnStage;
    };
    const Case cases[] = {
        {"a dialog over a blurred still picture",
         [](QWidget* window) {
             return showKitDialog(window, navigatorBox({100, 50}), true, 4);
         },
         false},
        {"a dialog over the dimmed live window",
         [](QWidget* window) {
             return showKitDialog(window, navigatorBox({100, 50}), true, 0);
         },
         true},
        {"a screen that paints the whole window",
         [](QWidget* window) { return OverlayNavigator::of(window).push(new StageTestFullRoute(true)); }, false},
        {"a see-through screen as large as the window",
         [](QWidget* window) { return OverlayNavigator::of(window).push(new StageTestFullRoute(false)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        auto* below = new QWidget(&window);
        below->setGeometry(10, 10, 50, 50);
        // Declared before the watch, so the watch is destroyed first and its callback cannot reach
        // a vector that is gone.
        std::vector<bool> told;
        StageWatch watch(below, [&told](bool onStage) { told.push_back(onStage); });
        EXPECT_FALSE(watch.onStage()) << "not shown yet";
        window.show();
        EXPECT_TRUE(watch.onStage());

        Task<RouteResult> shown = c.push(&window);
        OverlayNavigator& navigator = OverlayNavigator::of(&window);
        EXPECT_EQ(watch.onStage(), c.belowOnStage);
        EXPECT_EQ(isOnStage(below), c.belowOnStage);
        // What the route itself shows is always on stage.
        QWidget* inRoute = navigator.top()->findChild<QWidget*>();
        ASSERT_NE(inRoute, nullptr);
        EXPECT_TRUE(isOnStage(inRoute));

        navigator.pop();
        navigatorDrain();
        EXPECT_TRUE(watch.onStage()) << "back on stage once the route leaves";
        // The callback reports changes only, not the state at construction. Showing the window
        // gives the first true; a route that hides it adds false, and its leaving adds true again.
        // A route that lets the window show adds nothing.
        const std::vector<bool> expected =
            c.belowOnStage ? std::vector<bool>{true} : std::vector<bool>{true, false, true};
        EXPECT_EQ(told, expected);
    }
}

// The inner widget is never hidden itself; its visibility follows the panel, and the watch has to
// notice that without a drain in between.
TEST(StageWatchWidgetTest, HidingAParentTakesTheWidgetOffStage) {
    QWidget window;
    window.resize(400, 300);
    auto* panel = new QWidget(&window);
    auto* inner = new QWidget(panel);
    int changes = 0;
    StageWatch watch(inner, [&changes](bool) { ++changes; });
    window.show();
    ASSERT_TRUE(watch.onStage());
    panel->hide();
    EXPECT_FALSE(watch.onStage());
    panel->show();
    EXPECT_TRUE(watch.onStage());
    // One change each for showing the window, hiding the panel and showing it again.
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace lw::test
