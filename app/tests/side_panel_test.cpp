/*
 * Tests side panels, their close button and the bottom sheet on real widgets, with the animations
 * driven by a virtual clock. A test opens a route on the window's navigator, advances time through
 * settle and then reads geometry, the route stack and the task, which is done once the closing
 * slide has run. The second fixture builds on the first: it starts with a sheet already open on a
 * small window, and its tests send pointer gestures to tell scrolling, dragging the sheet and
 * moving the slider apart.
 */
#include "uikit/side_panel.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "pointer_gestures.h"
#include "runtime/dispatcher.h"
#include "runtime/time_source.h"
#include "screens/wheel_pages.h"
#include "uikit/popup.h"
#include "uikit/slider_shapes.h"

namespace lw::test {
namespace {

class SidePanelWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1280, 720);
        window.show();
    }
    // Every route a test leaves open is closed, so its push ends inside the test.
    void TearDown() override {
        while (navigator().top()) navigator().pop();
        // One second outlasts the closing slides, which the tests expect to be over within 400 ms.
        settle(std::chrono::seconds(1));
    }
    // Moves the animations on, then carries out what they left behind. Widgets released with
    // deleteLater are deleted here by hand, because no event loop runs between two steps of a
    // test, and the dispatcher comes last so that it also runs work queued by the two steps before
    // it.
    void settle(Microseconds duration) {
        time.advance(duration);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
    }
    OverlayNavigator& navigator() { return OverlayNavigator::of(&window); }
    // Opens a panel that asks for a width of 400 and returns its route, or null when the top route
    // is no side panel. The builder writes to a local by reference, so it has to run before open
    // returns; *content is read from that local straight afterwards.
    SidePanelRoute* openPanel(SidePanelSide side, Task<RouteResult>* task, QWidget** content = nullptr) {
        QWidget* built = nullptr;
        *task = SidePanelRoute::open(
            &window,
            [&built] {
                built = new QWidget;
                return built;
            },
            side, [](const QWidget*) { return 400.0; });
        if (content) *content = built;
        return dynamic_cast<SidePanelRoute*>(navigator().top());
    }

    // Declared before the window, and so destroyed after it: the widgets go while the virtual
    // clock is still in place.
    VirtualTimeSource time;
    ScopedTimeSource scopedTime{time};
    QWidget window;
};

TEST_F(SidePanelWidgetTest, APanelSlidesInFromItsSideIn250Ms) {
    Task<RouteResult> task;
    SidePanelRoute* panel = openPanel(SidePanelSide::right, &task);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->panel()->x(), 1280);  // off screen at the start
    settle(std::chrono::milliseconds(128));
    // After 128 of 250 ms the left edge is somewhere between 1280, just outside the window, and
    // 1280 - 400 = 880, its resting place. The second 128 ms bring the total to 256, just past the
    // end.
    EXPECT_GT(panel->panel()->x(), 880);
    EXPECT_LT(panel->panel()->x(), 1280);
    settle(std::chrono::milliseconds(128));
    EXPECT_EQ(panel->panel()->geometry(), QRect(880, 0, 400, 720));
    EXPECT_EQ(toString(panel->side()), QStringLiteral("SidePanelSide.right"));
    navigator().pop();
    settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(task.isDone());
}

TEST_F(SidePanelWidgetTest, PortraitPanelsSpanTheWindowWidth) {
    window.resize(500, 800);
    Task<RouteResult> task;
    SidePanelRoute* panel = openPanel(SidePanelSide::left, &task);
    settle(std::chrono::milliseconds(300));
    // In portrait the requested 400 does not count: the panel takes the full 500 of the window.
    EXPECT_EQ(panel->panel()->geometry(), QRect(0, 0, 500, 800));
}

TEST_F(SidePanelWidgetTest, ClosingAPanelUnderADialogKeepsTheDialog) {
    Task<RouteResult> panelTask;
    QWidget* content = nullptr;
    SidePanelRoute* panel = openPanel(SidePanelSide::left, &panelTask, &content);
    settle(std::chrono::milliseconds(300));
    auto* dialogContent = new QWidget;
    dialogContent->setFixedSize(100, 100);
    // The dialog now lies above the panel, so a plain pop would take the dialog and leave the
    // panel open.
    Task<RouteResult> dialog = showKitDialog(&window, dialogContent, true, 0);
    OverlayRoute* dialogRoute = navigator().top();

    SidePanelRoute::close(content);
    settle(std::chrono::milliseconds(100));
    // A left panel rests at x = 0, so a negative x means that it is on its way out. Its task stays
    // open until the slide has ended, 300 ms after the close.
    EXPECT_LT(panel->panel()->x(), 0);  // sliding out
    EXPECT_FALSE(panelTask.isDone());
    settle(std::chrono::milliseconds(200));
    EXPECT_TRUE(panelTask.isDone());
    EXPECT_FALSE(dialog.isDone());
    // The panel left from under the dialog, so the one route that remains must be the dialog's.
    ASSERT_EQ(navigator().routes().size(), 1u);
    EXPECT_EQ(navigator().top(), dialogRoute);

    // On top, close pops the panel itself.
    Task<RouteResult> second;
    QWidget* secondContent = nullptr;
    openPanel(SidePanelSide::right, &second, &secondContent);
    SidePanelRoute::close(secondContent);
    settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(navigator().top(), dialogRoute);
    navigator().pop();
}

TEST_F(SidePanelWidgetTest, CloseButtonTakesItsLandscapeOrPortraitForm) {
    struct Case {
        QSize window;
        bool landscape;
        QMarginsF padding;
    };
    // In landscape the button brings its own header padding and ignores the one passed in; in
    // portrait it hands the passed one back. The four different values 1, 2, 3, 4 would show up
    // sides that were swapped.
    const Case cases[] = {{{1280, 720}, true, QMarginsF(24, 32, 24, 12)}, {{500, 800}, false, QMarginsF(1, 2, 3, 4)}};
    for (const Case& c : cases) {
        window.resize(c.window);
        auto* button = new SidePanelCloseButton(SidePanelSide::left, &window);
        button->show();
        EXPECT_EQ(button->isLandscapeForm(), c.landscape);
        EXPECT_EQ(button->sizeHint(), c.landscape ? QSize(48, 48) : QSize(32, 32));
        EXPECT_EQ(SidePanelCloseButton::headerPadding(button, QMarginsF(1, 2, 3, 4)), c.padding);
        // The window owns the button as its parent, so it is deleted here to keep the first
        // round's button out of the second.
        delete button;
    }
}

TEST_F(SidePanelWidgetTest, ASecondTapOpensNoSecondSheet) {
    int built = 0;
    auto* sheet = new CustomBottomSheet({[&built] {
                                             ++built;
                                             return new QWidget;
                                         },
                                         [&built] {
                                             ++built;
                                             return new QWidget;
                                         }},
                                        QMarginsF(25, 0, 25, 10), true, &window);
    sheet->setGeometry(0, 620, 1280, 100);
    sheet->show();
    EXPECT_EQ(built, 0);  // handle only: the bar builds no panel
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(640, 20));
    // At 50 ms the sheet is still sliding in. The second click is sent straight to the bar,
    // whatever covers it by then, and open() tries the same without a pointer.
    settle(std::chrono::milliseconds(50));
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(640, 20));
    sheet->open();
    settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(sheet->isOpen());
    EXPECT_EQ(navigator().routes().size(), 1u);
    // One call for each of the two builders; a second sheet would have brought the count to 4.
    EXPECT_EQ(built, 2);  // the sheet shows every child
    // The bar is invisible while its sheet is open and comes back once the sheet has closed, as
    // checked below.
    EXPECT_DOUBLE_EQ(sheet->barOpacity(), 0.0);

    navigator().pop();
    settle(std::chrono::milliseconds(300));
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_DOUBLE_EQ(sheet->barOpacity(), 1.0);

    // A vertical drag opens it as well.
    QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(640, 40));
    // Twenty pixels up with the button still down: no release is sent, so the movement itself has
    // to open the sheet.
    QTest::mouseMove(sheet, QPoint(640, 20));
    settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(sheet->isOpen());
    auto* route = dynamic_cast<BottomSheetRoute*>(navigator().top());
    ASSERT_NE(route, nullptr);
    // QRect::bottom() is y + height - 1, so 719 is the lower edge of a window 720 high. The height
    // limit of 576 is 0.8 × 720.
    EXPECT_EQ(route->sheet()->geometry().bottom(), 719);
    EXPECT_LE(route->sheet()->height(), 576);
}

TEST_F(SidePanelWidgetTest, ABarDisposedWhileItsSheetIsOpenIsNotTouchedWhenTheSheetCloses) {
    auto* sheet = new CustomBottomSheet({[] { return new QWidget; }}, QMarginsF(), false, &window);
    sheet->open();
    settle(std::chrono::milliseconds(300));
    // The route stays on the navigator without its bar, so both the pop and the end of the closing
    // slide happen after the bar is gone.
    delete sheet;
    navigator().pop();
    settle(std::chrono::milliseconds(300));  // ASan reports any use of the deleted bar
    EXPECT_TRUE(navigator().routes().empty());
}

// The ambience sheet on a phone-sized window: the slider over a grid of thirty ambiences, more
// than the sheet's cap of 0.8 × the window's height holds.
class AmbienceSheetWidgetTest : public SidePanelWidgetTest {
protected:
    // Replaces the base SetUp instead of extending it, because the window must have its small size
    // before the bar and the sheet are laid out. The builders run when the sheet opens, so slider
    // and grid are null until then.
    void SetUp() override {
        window.resize(375, 667);
        window.show();
        bar = new CustomBottomSheet(
            {[this] {
                 slider = new KitSlider(0.5, KitSlider::Options{});
                 slider->setFixedHeight(40);
                 return slider;
             },
             [this] {
                 grid = new GlobalAmbienceIconsView([](const GlobalAmbienceEntry& entry, bool, int) {
                     auto* cell = new QWidget;
                     cell->setObjectName(entry.name);
                     return cell;
                 });
                 std::vector<GlobalAmbienceEntry> entries;
                 // Thirty entries named "0" to "29", all of the universe "U" that build() is asked
                 // for.
                 for (int i = 0; i < 30; ++i) entries.push_back({QString::number(i), QStringLiteral("U")});
                 grid->build(entries, QStringLiteral("U"));
                 return grid;
             }},
            QMarginsF(25, 0, 25, 10), true, &window);
        bar->setGeometry(0, 607, 375, 60);
        bar->show();
        bar->open();
        settle(std::chrono::milliseconds(400));
        route = dynamic_cast<BottomSheetRoute*>(navigator().top());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use route
        // without checking it.
        ASSERT_NE(route, nullptr);
        // Taken after the slide-in has ended: the resting position that both tests measure the
        // sheet's movement against.
        openTop = route->sheet()->y();
    }
    // The grid's scroll area, the sheet's last panel.
    QScrollArea* gridScroll() const { return dynamic_cast<QScrollArea*>(grid->parentWidget()->parentWidget()); }
    // Turns a point of the grid into the sheet's coordinates.
    QPoint onGrid(int x, int y) const { return grid->mapTo(route->sheet(), QPoint(x, y)); }

    CustomBottomSheet* bar = nullptr;
    KitSlider* slider = nullptr;
    GlobalAmbienceIconsView* grid = nullptr;
    BottomSheetRoute* route = nullptr;
    int openTop = 0;
};

// Dragged up, the grid scrolls until its last ambience shows inside the sheet.
TEST_F(AmbienceSheetWidgetTest, TheGridScrollsToItsLastAmbienceAtTheSheetsCap) {
    QWidget* sheet = route->sheet();
    // 0.8 × 667 is 533.6, which the cast cuts to 533.
    EXPECT_EQ(sheet->height(), static_cast<int>(0.8 * 667)) << "the cap";
    // A scroll area puts its content into a viewport, so the area is the grid's grandparent; a
    // change in that nesting makes the cast give null.
    QScrollArea* scroll = gridScroll();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the grid fits: nothing to test";
    QWidget* last = grid->cells().back();
    // Each round drags 200 pixels upwards, from 100 below the viewport's centre to 100 above it.
    // The loop ends early at the maximum, and six rounds bound it should the grid not move.
    for (int round = 0; round < 6 && scroll->verticalScrollBar()->value() < scroll->verticalScrollBar()->maximum();
         ++round) {
        const QPoint from = scroll->viewport()->rect().center() + QPoint(0, 100);
        dragOn(scroll->viewport(), slowDrag(from, from - QPoint(0, 200)));
        ASSERT_TRUE(settleScrollers());
    }
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
    // The scroll bar being at its maximum does not prove that the cell can be seen: a viewport
    // reaching below the sheet would still hide it. So the cell's rectangle is compared with the
    // sheet's own.
    const QRect lastInSheet(last->mapTo(sheet, QPoint(0, 0)), last->size());
    EXPECT_TRUE(sheet->rect().contains(lastInSheet)) << "the last ambience is cut off";
    EXPECT_EQ(sheet->y(), openTop) << "the sheet stayed";
}

// Dragged down from the grid at its top, the sheet follows the pointer, goes back up when let
// go slowly short of half its height, and closes on a downward fling. A sideways drag on the
// slider is the slider's.
TEST_F(AmbienceSheetWidgetTest, TheSheetFollowsADownwardDragAndClosesOnAFling) {
    QWidget* sheet = route->sheet();
    // In the window's coordinates: the sheet moves under the pointer.
    QWidget* top = sheet->window();
    const QPoint from = sheet->mapTo(top, onGrid(grid->width() / 2, 20));
    // With false the pointer stays down after the last move, so the sheet can be measured in the
    // middle of the drag; releaseAt ends the gesture later.
    dragOn(top, slowDrag(from, from + QPoint(0, 120)), false);
    // Waits until the sheet is within two pixels of the full 120, the same tolerance as in the
    // check that follows.
    processFramesUntil([&] { return sheet->y() - openTop >= 118; });
    EXPECT_NEAR(sheet->y() - openTop, 120, 2) << "the sheet does not follow the pointer";
    // Half of the sheet's 533 is about 266, so letting go at 120 is short of it and the sheet
    // returns.
    releaseAt(top, from + QPoint(0, 120));
    ASSERT_TRUE(settleScrollers());
    EXPECT_EQ(sheet->y(), openTop) << "back up";
    EXPECT_EQ(navigator().top(), route);

    const double before = slider->value();
    // The slider starts at 0.5, which puts its thumb at the centre. The drag goes 80 pixels to the
    // right with no vertical part, so the value must rise and the sheet must stay.
    const QPoint thumb = slider->mapTo(top, slider->rect().center());
    dragOn(top, slowDrag(thumb, thumb + QPoint(80, 0)));
    ASSERT_TRUE(settleScrollers());
    EXPECT_GT(slider->value(), before) << "the slider lost its drag";
    EXPECT_EQ(sheet->y(), openTop);

    // The fling covers 90 pixels, less than the 120 that sent the sheet back up, so it is the
    // speed and not the distance that closes it.
    dragOn(top, fling(from, from + QPoint(0, 90)));
    ASSERT_TRUE(settleScrollers());
    settle(std::chrono::milliseconds(400));
    EXPECT_EQ(navigator().top(), nullptr) << "the fling did not close the sheet";
    EXPECT_FALSE(bar->isOpen());
}

}  // namespace
}  // namespace lw::test
