/*
 * Checks how slider rectangles become the screen bands that are excluded from system gestures,
 * first through the plain calculation and then through events added to the bloc. The tests run the
 * dispatcher's pending work after adding events, and only then read the state.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "test_support.h"
#include "uikit/sys_gesture_exclusion_bloc.h"

namespace lw::test {
namespace {

class SysGestureExclusionTest : public AppTest {};

TEST_F(SysGestureExclusionTest, TheBandReachesFromTheLeftEdgeTo40PixelsAroundTheSlider) {
    // With ratio 2 the top is (300 - 40) * 2 = 520, the right edge (100 + 200) * 2 = 600 and the
    // bottom (300 + 20 + 40) * 2 = 720.
    const ExclusionRect rect = SysGestureExclusionBloc::exclusionFor(QRectF(100, 300, 200, 20), 2.0);
    EXPECT_EQ(rect, (ExclusionRect{0, 520, 600, 720}));
}

TEST_F(SysGestureExclusionTest, SlidersWidgetAddBandsInTheOrderOfTheirEvents) {
    QWidget window;
    window.resize(800, 600);
    auto* upper = new QWidget(&window);
    upper->setGeometry(10, 100, 300, 20);
    auto* lower = new QWidget(&window);
    lower->setGeometry(10, 400, 200, 20);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    SysGestureExclusionBloc bloc;
    bloc.add(SysGestureExclusionAdded(upper));
    bloc.add(SysGestureExclusionAdded(lower));
    Dispatcher::instance().runPending();
    const auto& rects = bloc.state()->rects;
    ASSERT_EQ(rects.size(), 2u);
    const double ratio = window.devicePixelRatioF();
    EXPECT_EQ(rects[0].bottom, (origin.y() + 100 + 20 + 40) * ratio);
    EXPECT_EQ(rects[1].right, (origin.x() + 10 + 200) * ratio);
    EXPECT_NE(dynamic_cast<const SysGestureExclusionSet*>(bloc.state().get()), nullptr);
}

TEST_F(SysGestureExclusionTest, AGoneSliderWidgetIsIgnoredApartFromTheConsoleLine) {
    SysGestureExclusionBloc bloc;
    auto* slider = new QWidget;
    // The event is built while the widget is alive but added after its deletion, so the loss must
    // be noticed when the event is handled.
    SysGestureExclusionAdded event(slider);
    delete slider;
    bloc.add(std::move(event));
    Dispatcher::instance().runPending();
    EXPECT_TRUE(bloc.state()->rects.empty());
    ASSERT_FALSE(consoleRecord.debugLines.empty());
    EXPECT_EQ(consoleRecord.debugLines.back().first, "Slider is not in hierarchy yet");
}

}  // namespace
}  // namespace lw::test
