#include "uikit/responsive.h"

#include <gtest/gtest.h>

namespace lw::test {
namespace {

TEST(ResponsiveTest, SizeClassesAndFontSizes) {
    struct Case {
        QSizeF window;
        bool small, big, standard, tablet, landscape;
        double font;
    };
    // Each row belongs to exactly one of small, big and standard, while tablet and landscape are
    // separate: 767x1024 is big but no tablet. Neighbouring rows straddle a limit. At 400x850 the
    // window is still small and the font is 850 * 0.013 = 11.05; half a pixel more makes it
    // standard, with 850.5 * 0.0165 = 14.03325.
    const Case cases[] = {
        {{375, 667}, true, false, false, false, false, 8.671},
        {{1280, 720}, true, false, false, false, true, 15.12},
        {{700, 500}, true, false, false, false, true, 10.5},
        {{699, 500}, true, false, false, false, false, 6.5},
        {{700, 499}, true, false, false, false, false, 6.487},
        {{800, 690}, true, false, false, false, true, 12.4},
        {{600, 700}, true, false, false, false, false, 9.1},
        {{650, 480}, true, false, false, false, false, 6.24},
        {{1440, 900}, false, false, true, false, true, 18},
        {{800, 1200}, false, true, false, true, false, 18},
        {{600, 900}, false, false, true, false, false, 14.85},
        {{1000, 1000}, false, false, true, false, false, 16.5},
        {{800, 800}, true, false, false, false, false, 10.4},
        {{1920, 1080}, false, true, false, true, true, 18},
        {{400, 850}, true, false, false, false, false, 11.05},
        {{400, 850.5}, false, false, true, false, false, 14.03325},
        {{767, 1024}, false, true, false, false, false, 18},
        {{400, 1023.9}, false, false, true, false, false, 16.89435},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(Responsive::isSmall(c.window), c.small);
        EXPECT_EQ(Responsive::isBig(c.window), c.big);
        EXPECT_EQ(Responsive::isStandard(c.window), c.standard);
        EXPECT_EQ(Responsive::isTablet(c.window), c.tablet);
        EXPECT_EQ(Responsive::isLandscape(c.window), c.landscape);
        EXPECT_NEAR(Responsive::calculateFontSize(c.window), c.font, 1e-9);
    }
}

TEST(ResponsiveTest, ShrinkToFitLayout) {
    const RenderShrinkToFit box(3);
    struct Case {
        const char* name;
        BoxConstraints constraints;
        QSizeF child;  // the size the child takes under the child constraints
        double intrinsicHeight;
        BoxConstraints expectedChild;
        double scale;
        QSizeF size;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The scale is the smaller of the width and height ratios and does not exceed 1. In the second
    // row the child must be at least 30 + 3 = 33 high, and 200 / 300 shrinks that to 22. In the
    // third the width ratio would leave 26.7, so the height decides: 10 / 40. In the last the
    // tight height keeps the minimum width from being passed down.
    const Case cases[] = {
        {"fits: scale 1, centred", {0, 200, 0, 100}, {120, 30}, 30, {0, inf, 0, inf}, 1.0, {120, 30}},
        {"wide label under a tight width fills it",
         {200, 200, 0, 100},
         {300, 33},
         30,
         {200, inf, 33, inf},
         200.0 / 300,
         {200, 22}},
        {"too high after the width scale", {0, 200, 0, 10}, {300, 40}, 40, {0, inf, 0, inf}, 10.0 / 40, {75, 10}},
        {"tight height does not fill", {200, 200, 40, 40}, {100, 20}, 20, {0, inf, 0, inf}, 1.0, {200, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxConstraints seen;
        // The callback plays the child: it records the constraints it is given and answers with
        // the row's fixed size.
        const auto layout = box.layout(c.constraints, c.intrinsicHeight, [&](const BoxConstraints& child) {
            seen = child;
            return c.child;
        });
        EXPECT_EQ(seen, c.expectedChild);
        EXPECT_DOUBLE_EQ(layout.scale, c.scale);
        EXPECT_NEAR(layout.size.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(layout.size.height(), c.size.height(), 1e-9);
        // The scaled child sits centred in the own size.
        const QRectF placed = layout.paintTransform.mapRect(QRectF(QPointF(0, 0), c.child));
        EXPECT_NEAR(placed.center().x(), layout.size.width() / 2, 1e-9);
        EXPECT_NEAR(placed.center().y(), layout.size.height() / 2, 1e-9);
    }
}

}  // namespace
}  // namespace lw::test
