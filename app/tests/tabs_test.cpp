/*
 * Tests the tab strip from its size table up to its rendered pixels. The widget tests put a
 * virtual clock in place of the real one, start a page change by a drag, a click or a direct call,
 * then advance the clock and run the dispatcher before reading the page controller, the dots or
 * the row shift. A page change and the shift of the title row are two animations, the second
 * started by the first, so a test that needs both has to let both times pass. The rendering test
 * compares images and counts pixels by grey level instead.
 */
#include "uikit/tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "runtime/dispatcher.h"
#include "runtime/time_source.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"

namespace lw::test {
namespace {

TEST(TabsTest, StripDimensionsFollowTheWindow) {
    struct Case {
        const char* name;
        QSizeF window;
        // slotFraction is the part of the 800 px strip that the current title's slot takes; the
        // rest is split evenly between the two side margins. At 0.75 the slot is 600 and each
        // margin 100, at 0.5 they are 400 and 200.
        double stripHeight, thickness, dotRow, dotRowMargin, dotMargin, font, slotFraction;
    };
    const Case cases[] = {
        {"tablet", {1024, 1366}, 56, 8, 32, 8, 8, 32, 0.5},
        {"small by the small-window test", {800, 690}, 22, 2, 14, 0, 3, 14, 14.0 / 16},
        {"small even though standard", {370, 900}, 22, 2, 14, 0, 3, 14, 14.0 / 16},
        {"standard", {700, 900}, 32, 3, 24, 0, 8, 18, 0.75},
        {"neither small nor standard", {1280, 800}, 32, 3, 24, 0, 8, 16, 0.75},
        {"tablet, whatever the height", {1920, 2400}, 56, 8, 32, 8, 8, 32, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = MyTabBar::dimensions(800, c.window);
        EXPECT_DOUBLE_EQ(d.stripHeight, c.stripHeight);
        EXPECT_DOUBLE_EQ(d.thickness, c.thickness);
        EXPECT_DOUBLE_EQ(d.dotRowHeight, c.dotRow);
        EXPECT_DOUBLE_EQ(d.dotRowMargin, c.dotRowMargin);
        EXPECT_DOUBLE_EQ(d.dotMargin, c.dotMargin);
        EXPECT_DOUBLE_EQ(d.fontSize, c.font);
        EXPECT_DOUBLE_EQ(d.slotWidth, 800 * c.slotFraction);
        EXPECT_DOUBLE_EQ(2 * d.sideMargin + d.slotWidth, 800);  // exactly one slot in the middle
    }
}

class TabsWidgetTest : public ::testing::Test {
protected:
    // Steps past one 600 ms animation with 100 ms to spare, then runs what the dispatcher has
    // queued. An animation that starts only at the end of another needs a second call.
    void settle() {
        time.advance(std::chrono::milliseconds(700));
        Dispatcher::instance().runPending();
    }
    VirtualTimeSource time;
    // Declared after the clock it refers to, so it is destroyed first, while that clock still
    // exists.
    ScopedTimeSource scopedTime{time};
};

TEST_F(TabsWidgetTest, AFastDragJumpsToTheFirstOrLastPage) {
    // The limit is strict: a move of exactly 8 leaves the page alone. Past it the distance does
    // not matter, and the jump goes right to the end of the list, as from page 1 to page 4, not to
    // the neighbour.
    struct Case {
        const char* name;
        int start;
        double move;
        int page;
    };
    const Case cases[] = {
        {"8 to the right changes nothing", 2, 8, 2},
        {"8 to the left changes nothing", 2, -8, 2},
        {"8.5 to the left jumps to the last page", 1, -8.5, 4},
        {"more than 8 to the right jumps to the first page", 3, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageController controller(c.start);
        MyTabBar bar(&controller, {"A", "B", "C", "D", "E"}, c.start, 800.0);
        bar.resize(800, 80);
        const QPointF from(400, 10);
        QMouseEvent press(QEvent::MouseButtonPress, from, bar.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&bar, &press);
        const QPointF to = from + QPointF(c.move, 0);
        // A move event names no button of its own; the held left button in the buttons argument is
        // what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, to, bar.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &move);
        settle();
        EXPECT_EQ(controller.currentPage(), c.page);
        // page() takes fractional values while an animation runs, so an exact match shows that the
        // jump has finished.
        EXPECT_DOUBLE_EQ(controller.page(), c.page);
    }
}

TEST_F(TabsWidgetTest, TapsOnTitlesAndOutOfRangePages) {
    PageController controller(0);
    MyTabBar bar(&controller, {"A", "B", "C"}, 0, 800.0);
    bar.resize(800, 80);
    // With three titles the valid pages are 0 to 2, so 3 and -1 lie just outside at either end,
    // and both calls must leave the page at 0.
    bar._changeToPage(3);
    bar._changeToPage(-1);
    settle();
    EXPECT_EQ(controller.page(), 0);
    // The neighbour peeking in on the right is the second page.
    const auto d = bar.dimensions();
    // Aims 5 px past the right edge of the middle slot, which is inside the right margin. The
    // point comes from the bar's own dimensions, so it holds for whichever size class the window
    // falls in.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(static_cast<int>(d.sideMargin + d.slotWidth + 5), 10));
    time.advance(std::chrono::milliseconds(300));
    EXPECT_GT(controller.page(), 0.0);
    EXPECT_LT(controller.page(), 1.0);  // still on its 600 ms way
    settle();
    EXPECT_EQ(controller.page(), 1);

    PageController single(0);
    MyTabBar one(&single, {"Only"}, 0, 800.0);
    one.resize(800, 80);
    // There is no second title to go to, so a click near the right edge must leave the page at 0.
    QTest::mouseClick(&one, Qt::LeftButton, {}, QPoint(720, 10));
    settle();
    EXPECT_EQ(single.page(), 0);
    EXPECT_EQ(one.dots().size(), 1u);
}

TEST_F(TabsWidgetTest, TabViewFollowsItsPagesAndMarksTheDot) {
    MyTabView view({"One", "Two"}, {new QWidget, new QWidget}, 600);
    view.resize(600, 400);
    view.show();
    view.tabBar()->_changeToPage(1);
    settle();
    settle();  // the strip's shift starts when the page changes and runs its own 600 ms
    EXPECT_EQ(view.currentIndex(), 1);
    EXPECT_TRUE(view.tabBar()->dots()[1]->selected());
    EXPECT_FALSE(view.tabBar()->dots()[0]->selected());
    EXPECT_DOUBLE_EQ(view.tabBar()->rowShift(), 1.0);
}

// The title row's shift to a new current page runs over its own 600 ms with the standard
// ease: it passes through the values between, and gets there only at its end.
TEST_F(TabsWidgetTest, TheTitleRowShiftsToTheNewPageOverItsTime) {
    MyTabView view({"One", "Two"}, {new QWidget, new QWidget}, 600);
    view.resize(600, 400);
    view.show();
    view.tabBar()->_changeToPage(1);
    std::vector<double> shifts;
    // Takes 32 samples over 1600 ms. The page change and the shift that follows it need about 1200
    // ms together, which leaves time at the end for the last sample to be exactly 1.
    for (int ms = 0; ms < 1600; ms += 50) {
        time.advance(std::chrono::milliseconds(50));
        // Both queues are emptied at each step: Qt's own events first, then the work the
        // dispatcher holds. The sample is taken after both, so it reflects the step just made.
        QCoreApplication::processEvents();
        Dispatcher::instance().runPending();
        shifts.push_back(view.tabBar()->rowShift());
    }
    EXPECT_EQ(view.currentIndex(), 1);
    // At one sample per 50 ms the 600 ms shift gives about 12 samples. The bounds 0.05 and 0.95
    // drop those next to either end, so a shift that jumps at once would leave too few here.
    const auto between = std::count_if(shifts.begin(), shifts.end(), [](double s) { return s > 0.05 && s < 0.95; });
    EXPECT_GE(between, 4) << "about half of the 600 ms lies strictly between the two places";
    // Equal neighbours pass, so the resting stretches before and after the shift are accepted; a
    // step backwards is not.
    EXPECT_TRUE(std::is_sorted(shifts.begin(), shifts.end()));
    EXPECT_DOUBLE_EQ(shifts.back(), 1.0);
}

// Pixels of a title's glyphs in a colour, over the black ground the strip is rendered on:
// grey levels between half the colour's and the colour's own, which white glyphs (the
// current title's) would exceed.
int glyphPixels(const QImage& image, const QRect& region, QRgb color) {
    const int level = qGray(color);
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive comparisons. An empty region runs no iteration and counts 0.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            if (gray >= level / 2 && gray <= level + 8) ++count;
        }
    }
    return count;
}

int whitePixels(const QImage& image, const QRect& region) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            // Only nearly full white counts. The smoothed edges of white glyphs are darker and
            // drop out, so the count comes from the cores of the strokes.
            if (qGray(image.pixel(x, y)) > 240) ++count;
        }
    }
    return count;
}

// An editable title that is not being edited looks and sits exactly as a plain title: the
// same pixels, the neighbour at the inner edge of its slot, peeking in from the side margin
// in `light1`, in the strip's bold font.
TEST_F(TabsWidgetTest, AnEditableTitleOutsideItsEditorIsAPlainTitleAndPeeksInBesideTheCurrentOne) {
    // Carries the image and the dimensions out of render(), whose widgets are gone once it
    // returns.
    struct Strip {
        QImage image;
        MyTabBar::Dimensions d;
    };
    for (const QSize window : {QSize(375, 667), QSize(1280, 720)}) {
        // Page 0 makes the second title the neighbour on the right. Page 1 makes it the current
        // title and the first one the neighbour on the left, so the editable title is compared in
        // both places.
        for (const int current : {0, 1}) {
            SCOPED_TRACE(testing::Message() << window.width() << "x" << window.height() << " on page " << current);
            const auto render = [&](bool editable) {
                QWidget frame;
                frame.resize(window);
                PageController controller(current);
                auto* bar = new MyTabBar(&controller, {"Locations", "Sounds"}, current, std::nullopt, &frame);
                bar->resize(window.width(), bar->sizeHint().height());
                if (editable) {
                    // Editable (edit mode) but not active: another page is current, or not yet.
                    bar->setTitleWidget(1, new EditableExtendedText("Sounds", current == 0, false, {}));
                }
                frame.show();
                QApplication::processEvents();
                const QFont& font = bar->titleWidget(1)->font();
                // The font size is a double and pixel sizes are whole numbers, so the expected
                // value is cut the same way.
                EXPECT_EQ(font.pixelSize(), static_cast<int>(bar->dimensions().fontSize));
                EXPECT_EQ(font.weight(), QFont::Bold);
                QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
                // A new QImage holds undefined pixels. Without the fill, whatever the bar leaves
                // unpainted would disturb both the comparison of the two images and the grey
                // levels.
                image.fill(Qt::black);
                bar->render(&image);
                return Strip{image, bar->dimensions()};
            };
            const Strip plain = render(false);
            const Strip editable = render(true);
            EXPECT_TRUE(plain.image == editable.image) << "the editable title differs from the plain one";

            // Leaves out the bottom part of the strip, as high as its thickness, so that only
            // title pixels are counted.
            const int textHeight = static_cast<int>(editable.d.stripHeight - editable.d.thickness);
            // Rounded down so that the margin regions never reach into the slot: a margin of 23.4
            // gives 23 columns, and the column that is cut by the edge goes to the middle region.
            const int m = static_cast<int>(std::floor(editable.d.sideMargin));
            const int w = window.width();
            const QRect leftMargin(0, 0, m, textHeight);
            const QRect rightMargin(w - m, 0, m, textHeight);
            const QRect middle(m, 0, w - 2 * m, textHeight);
            const QRect& neighbour = current == 0 ? rightMargin : leftMargin;
            const QRect& empty = current == 0 ? leftMargin : rightMargin;
            EXPECT_GT(glyphPixels(editable.image, neighbour, MainColors::light1), 10) << "no neighbour peeks in";
            EXPECT_EQ(whitePixels(editable.image, neighbour), 0) << "the neighbour is light1, not the current colour";
            // The first and the last title have nothing beyond them, so the margin on the outer
            // side must hold no title pixels.
            EXPECT_EQ(glyphPixels(editable.image, empty, MainColors::light1), 0);
            EXPECT_GT(whitePixels(editable.image, middle), 10) << "the current title in ultraLight";
        }
    }
}

TEST(TabsTest, ScrollBehaviourDragsWithTouchMouseAndTrackpad) {
    EXPECT_TRUE(AppScrollBehavior::canDrag(QInputDevice::DeviceType::Mouse));
    EXPECT_TRUE(AppScrollBehavior::canDrag(QInputDevice::DeviceType::TouchScreen));
    EXPECT_TRUE(AppScrollBehavior::canDrag(QInputDevice::DeviceType::TouchPad));
    EXPECT_FALSE(AppScrollBehavior::canDrag(QInputDevice::DeviceType::Stylus));
}

TEST(TabsWidgetTest2, GrooveDotSizes) {
    GrooveDot dot(true, 8);
    dot.resize(32, 32);
    // The margin is taken off both sides: 32 - 2 * 8 = 16, and below 14 - 2 * 3 = 8.
    EXPECT_DOUBLE_EQ(dot.diameter(), 16);
    dot.setMargin(3);
    dot.resize(14, 14);
    EXPECT_DOUBLE_EQ(dot.diameter(), 8);
    EXPECT_EQ(GrooveDot::shadows().size(), 6u);
}

}  // namespace
}  // namespace lw::test
