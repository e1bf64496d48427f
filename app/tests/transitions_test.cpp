#include "uikit/transitions.h"

#include <gtest/gtest.h>

#include <QImage>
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

// The child comes in from three of its widths to the left of its place, outside the
// transistor's box and the panel around it, and is drawn there at its current opacity.
TEST_F(AppTest, SlideVisibilityComesInFromThreeWidthsToTheLeft) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 40));
    window.setPalette(palette);
    window.resize(400, 100);
    // A panel narrower than the slide: its edge would cut a child moving inside it.
    auto* panel = new QWidget(&window);
    panel->setGeometry(200, 20, 100, 60);
    auto* child = new QWidget;
    child->setAutoFillBackground(true);
    QPalette red = child->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    child->setPalette(red);
    auto* slide = new SlideVisibilityTransistor(child, false, panel);
    slide->setGeometry(40, 10, 40, 40);
    window.show();
    const QPoint place = slide->mapTo(&window, QPoint(0, 0));

    slide->setShown(true);
    struct Case {
        int ms;
    };
    int elapsed = 0;
    for (const Case c : {Case{0}, Case{16}, Case{32}, Case{48}, Case{400}}) {
        time.advance(milliseconds(c.ms - elapsed));
        elapsed = c.ms;
        const int left = place.x() + static_cast<int>(std::lround(slide->offsetFactor() * 40));
        if (c.ms == 0) {
            EXPECT_EQ(left, place.x() - 120);
        }
        EXPECT_EQ(child->mapTo(&window, QPoint(0, 0)), QPoint(left, place.y())) << c.ms;
        const QImage shot = window.grab().toImage();
        const double o = slide->opacity();
        const QColor inChild = shot.pixelColor(left + 20, place.y() + 20);
        EXPECT_NEAR(inChild.red(), 255 * o, 14) << c.ms;
        EXPECT_NEAR(inChild.blue(), 40 * (1 - o), 14) << c.ms;
        if (left + 40 <= place.x()) {
            // Its own box stays empty while the child is still on its way.
            EXPECT_EQ(shot.pixelColor(place.x() + 20, place.y() + 20), QColor(0, 0, 40)) << c.ms;
        }
    }
    EXPECT_FALSE(slide->isRunning());
    EXPECT_EQ(child->parentWidget(), slide);  // at rest it sits in its place again
}

}  // namespace
}  // namespace lw::test
