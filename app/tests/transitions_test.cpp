#include "uikit/transitions.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "test_support.h"
#include "uikit/easing.h"

namespace lw::test {
namespace {

using std::chrono::milliseconds;

TEST_F(AppTest, SlideVisibilityAppearsAndHidesFromWhereItStands) {
    auto* child = new QLabel("panel");
    child->setFixedSize(80, 20);
    SlideVisibilityTransistor slide(child, false);
    // Hidden at rest: no space at all.
    EXPECT_EQ(slide.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(slide.isShowChild());

    slide.setShown(true);
    EXPECT_TRUE(slide.isRunning());
    EXPECT_EQ(slide.sizeHint(), QSize(80, 20));  // it takes its space while it slides in
    time.advance(milliseconds(96));
    const double halfway = slide.controllerValue();
    EXPECT_NEAR(halfway, 96.0 / 300, 1e-6);
    EXPECT_NEAR(slide.opacity(), Curves::easeOutExpo.transform(halfway), 1e-9);
    EXPECT_NEAR(slide.offsetFactor(), -3 * (1 - slide.opacity()), 1e-9);

    // Hiding while it still appears reverses from the current point.
    slide.setShown(false);
    time.advance(milliseconds(48));
    EXPECT_NEAR(slide.controllerValue(), halfway - 48.0 / 300, 1e-6);
    time.advance(milliseconds(400));
    EXPECT_FALSE(slide.isRunning());
    EXPECT_EQ(slide.controllerValue(), 0);
    EXPECT_FALSE(slide.isShowChild());
    EXPECT_EQ(slide.sizeHint(), QSize(0, 0));

    slide.setShown(true);
    time.advance(milliseconds(400));
    EXPECT_EQ(slide.controllerValue(), 1);
    EXPECT_TRUE(slide.isShowChild());
    EXPECT_EQ(slide.offsetFactor(), 0);
    EXPECT_EQ(slide.opacity(), 1);
}

}  // namespace
}  // namespace lw::test
