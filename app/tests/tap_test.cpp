/*
 * Checks what counts as a tap, on real controls and on the tracker alone. The widget test builds
 * each control afresh inside a scrolling list, runs one gesture on it, waits for the scrolling to
 * end and reads the control's tap count; a plain left click afterwards must still get through.
 * That second click finds controls that keep a stale press after a drag or a wrong button. The
 * tracker test feeds hand-made mouse events to a TapTracker, so button, position and held buttons
 * can be varied one at a time.
 */
#include "uikit/tap.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

#include "devtools/dev_widgets.h"
#include "devtools/value_editors.h"
#include "menus/menu_parts.h"
#include "pointer_gestures.h"
#include "screens/catalogue_lists.h"
#include "screens/list_screens.h"
#include "screens/list_views.h"
#include "screens/track.h"
#include "uikit/gradient_switch.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/raised_buttons.h"

namespace lw::test {
namespace {

// A control under test and how many taps it has taken.
struct Control {
    QWidget* widget = nullptr;
    // Reads the present count. Zero means untouched; other values need not be a true number of
    // taps, so the test compares readings only with zero and with each other.
    std::function<int()> taps;
};

struct ControlCase {
    const char* name;
    std::function<Control()> make;
    // Where on the control a tap lands, in its own coordinates.
    std::function<QPoint(QWidget*)> at = [](QWidget* w) { return w->rect().center(); };
};

std::vector<ControlCase> controls() {
    // Static because the lambdas below use it long after this function has returned; a variable
    // with static storage also needs no capture.
    static SwitchCubit switchCubit;
    return {
        {"a sound-list row",
         [] {
             // The count is held by the widget's callback and by the reader together, so it lives
             // as long as either of them, whichever goes first.
             auto count = std::make_shared<int>(0);
             return Control{new ListRow(QStringLiteral("Thunder"), [count] { ++*count; }), [count] { return *count; }};
         }},
        {"a catalogue entry below its universe heading",
         [] {
             auto count = std::make_shared<int>(0);
             auto* track = new Track(TrackViewModel{"Harbour", "Gulls and waves", std::nullopt, false}, {}, nullptr);
             // The row also contains a heading, so the centre of the whole row could miss the
             // entry. The tap point given below is therefore the centre of entryRect().
             return Control{new CatalogueRow(QStringLiteral("Demo"), "LOC-1", 0, track, [count] { ++*count; }),
                            [count] { return *count; }};
         },
         [](QWidget* w) { return static_cast<CatalogueRow*>(w)->entryRect().center(); }},
        {"the universe switch",
         [] {
             auto count = std::make_shared<int>(0);
             auto* w = new KitSwitch(false, [count](bool) { ++*count; });
             w->setFixedSize(44, 24);
             return Control{w, [count] { return *count; }};
         }},
        {"the lose half of the win/lose switch",
         [] {
             // The cubit is shared by all the lists built in turn, so a state left by an earlier
             // gesture would show up in this reading.
             switchCubit.reset();
             auto count = std::make_shared<int>(0);
             auto* w = new TweenButton(switchCubit, {}, [count] { ++*count; });
             // At this size the centre lies at y 31, and the tap point 20 below it at y 51, well
             // inside the lower half.
             w->setFixedSize(30, 63);
             // Adds 100 when the cubit is in state 1, so a change of state shows even if the
             // callback did not run. One callback reads 1, and one together with state 1 reads
             // 101.
             return Control{w, [count] { return *count + (switchCubit.state() == 1 ? 100 : 0); }};
         },
         [](QWidget* w) { return w->rect().center() + QPoint(0, 20); }},
        {"the developer drop-down",
         [] {
             auto* w = new DevDropDown({QStringLiteral("true"), QStringLiteral("false")}, 0, {});
             // There is no callback to count here, so being open stands for a tap. A second tap
             // that closes it takes the reading from 1 back to 0.
             return Control{w, [w] { return w->isOpen() ? 1 : 0; }};
         },
         [](QWidget*) { return QPoint(40, 10); }},
        {"a settings switch",
         [] {
             auto count = std::make_shared<int>(0);
             auto* w = new GradientSwitch(false, [count] { ++*count; });
             w->setFixedSize(44, 24);
             return Control{w, [count] { return *count; }};
         }},
        {"a choice row",
         [] {
             auto count = std::make_shared<int>(0);
             return Control{new RadioRow(QStringLiteral("Speakers"), false, [count] { ++*count; }),
                            [count] { return *count; }};
         }},
        {"a selectable row",
         [] {
             auto count = std::make_shared<int>(0);
             auto* w = new LWSelectComponent(
                 false, [count] { ++*count; }, nullptr);
             w->setFixedHeight(50);
             return Control{w, [count] { return *count; }};
         }},
    };
}

// The control between rows of a list that scrolls up and down, as the screens hold them.
struct ListWithControl {
    explicit ListWithControl(const ControlCase& c) {
        control = c.make();
        // At the height it asks for, as the lists' layouts give it.
        control.widget->setMinimumHeight(control.widget->sizeHint().height());
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Puts 150 px above the control and, further down, 1000 px below it, so that the control
        // is one item of a long column.
        for (int i = 0; i < 3; ++i) layout->addSpacing(50);
        layout->addWidget(control.widget, 0, Qt::AlignLeft);
        for (int i = 0; i < 20; ++i) layout->addSpacing(50);
        showKineticList(area, column);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        // Taken after the window is exposed, when the layout has given the control its real size.
        point = c.at(control.widget);
    }
    // The tap point in the viewport's coordinates.
    QPoint inViewport() const { return control.widget->mapTo(area.viewport(), point); }
    QScrollArea area;
    Control control;
    QPoint point;
};

struct Gesture {
    const char* name;
    std::function<void(ListWithControl&)> run;
    bool taps;
};

// Only the primary button taps: a right or a middle click does nothing, and a drag that the
// list takes (or that nothing takes) is no tap either, wherever it ends. A tap right after
// each of them is the control's.
TEST(TapWidgetTest, OnlyAPrimaryPressReleasedInPlaceTapsAKitControl) {
    // Returns a gesture for the given button. It clicks on the control itself in the control's own
    // coordinates, while the drags below go to the viewport and use inViewport().
    const auto click = [](Qt::MouseButton button) {
        return [button](ListWithControl& list) { QTest::mouseClick(list.control.widget, button, {}, list.point); };
    };
    const Gesture gestures[] = {
        {"a left click", click(Qt::LeftButton), true},
        {"a right click", click(Qt::RightButton), false},
        {"a middle click", click(Qt::MiddleButton), false},
        {"a drag up the list, back over the control",
         [](ListWithControl& list) {
             const QPoint at = list.inViewport();
             // The drag goes three thresholds away and the release comes back at the starting
             // point. Judged by the press and release positions alone this would be a tap, so the
             // path in between has to count.
             dragOn(list.area.viewport(), slowDrag(at, at - QPoint(0, 3 * KineticScroll::dragThreshold())), false);
             releaseAt(list.area.viewport(), at);
         },
         false},
        {"a drag down at the top, back over the control",
         [](ListWithControl& list) {
             const QPoint at = list.inViewport();
             // The list is already at its top and has nothing further to show, yet the movement
             // must still rule out a tap.
             dragOn(list.area.viewport(), slowDrag(at, at + QPoint(0, 3 * KineticScroll::dragThreshold())), false);
             releaseAt(list.area.viewport(), at);
         },
         false},
        {"a drag sideways no container takes",
         [](ListWithControl& list) {
             const QPoint at = list.inViewport();
             // The list scrolls up and down only, so this movement, twice the threshold, is left
             // over and must be turned down by the control itself.
             dragOn(list.area.viewport(), Drag{at, at + QPoint(2 * KineticScroll::dragThreshold(), 0), 4, 20, 0});
         },
         false},
    };
    for (const ControlCase& c : controls()) {
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(std::string(c.name) + ", " + g.name);
            // Each of the 48 pairs of control and gesture gets its own list, so the count starts
            // from zero each time.
            ListWithControl list(c);
            g.run(list);
            // A list that is still gliding could move the control away from under the next click.
            ASSERT_TRUE(settleScrollers());
            const int after = list.control.taps();
            EXPECT_EQ(after != 0, g.taps);
            // Undoes the scrolling of the drag, so the control is back where it was when the list
            // was shown.
            list.area.verticalScrollBar()->setValue(0);
            QTest::mouseClick(list.control.widget, Qt::LeftButton, {}, list.point);
            // Compares for a difference, not for one more, because the drop-down's reading goes
            // down when the second tap closes it.
            EXPECT_NE(list.control.taps(), after) << "the next tap is the control's";
        }
    }
}

// The decision itself: a tap needs the primary button alone from press to release, inside the
// area, and within the drag distance of the press.
TEST(TapTrackerTest, ATapIsThePrimaryButtonAloneReleasedInPlace) {
    const int threshold = KineticScroll::dragThreshold();
    // A point far outside any widget. A release there fails on the area as well as on the
    // distance, although the button is the right one.
    const QPointF far(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
    const auto event = [](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        return std::make_unique<QMouseEvent>(type, at, at, at, button, buttons, Qt::NoModifier);
    };
    struct Case {
        const char* name;
        Qt::MouseButton pressed;
        // Includes the pressed button itself. The releases in the loop report no button as held,
        // so a second button can only be noticed at the press.
        Qt::MouseButtons heldAtPress;
        QPointF releasedAt;
        Qt::MouseButton released;
        bool taps;
    };
    const QRectF area(0, 0, 100, 40);
    // The press is at x 50. With a threshold of 10 the releases at 59 and 61 lie on either side of
    // the limit, both still inside the 100 px wide area, so only the distance decides between
    // them.
    const Case cases[] = {
        {"left, in place", Qt::LeftButton, Qt::LeftButton, {50, 20}, Qt::LeftButton, true},
        {"left, moved within the threshold",
         Qt::LeftButton,
         Qt::LeftButton,
         {50 + threshold - 1.0, 20},
         Qt::LeftButton,
         true},
        {"left, moved past the threshold",
         Qt::LeftButton,
         Qt::LeftButton,
         {50 + threshold + 1.0, 20},
         Qt::LeftButton,
         false},
        {"left, let go outside", Qt::LeftButton, Qt::LeftButton, {50, 45}, Qt::LeftButton, false},
        {"the kit's cancel", Qt::LeftButton, Qt::LeftButton, far, Qt::LeftButton, false},
        {"right", Qt::RightButton, Qt::RightButton, {50, 20}, Qt::RightButton, false},
        {"middle", Qt::MiddleButton, Qt::MiddleButton, {50, 20}, Qt::MiddleButton, false},
        {"left while right is held", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {50, 20}, Qt::LeftButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapTracker tap;
        // The temporary event is destroyed at the end of this statement, so the tracker has to
        // copy what it needs from it.
        tap.press(event(QEvent::MouseButtonPress, {50, 20}, c.pressed, c.heldAtPress).get());
        EXPECT_EQ(tap.release(event(QEvent::MouseButtonRelease, c.releasedAt, c.released, Qt::NoButton).get(), area),
                  c.taps);
        // Holds after a refused tap as well, so nothing of one press is carried over to the next.
        EXPECT_FALSE(tap.pressed());
    }
    // Another button let go while the primary one is held leaves the tap under way.
    TapTracker tap;
    // The right button's release reports the left one as still held, so it neither taps nor ends
    // the press. The left release that follows completes the tap.
    tap.press(event(QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton).get());
    EXPECT_FALSE(tap.release(event(QEvent::MouseButtonRelease, {50, 20}, Qt::RightButton, Qt::LeftButton).get(), area));
    EXPECT_TRUE(tap.release(event(QEvent::MouseButtonRelease, {50, 20}, Qt::LeftButton, Qt::NoButton).get(), area));
}

}  // namespace
}  // namespace lw::test
