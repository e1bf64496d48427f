/*
 * Checks how a window size picks a layout. One test calls the choosing function directly, with
 * sizes on both sides of each limit. The other resizes a real window and looks at which child the
 * widget shows.
 */
#include "uikit/responsive_builder.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "test_support.h"

namespace lw::test {
namespace {

TEST(ResponsiveChoiceTest, Table) {
    using Choice = ResponsiveBuilder::Choice;
    struct Case {
        QSize window;
        Choice expected;
    };
    // Large needs both limits, a width above 768 and a height from 1000. One is enough for small:
    // 500x699 is small by height alone.
    const Case cases[] = {
        {QSize(1024, 1000), Choice::large},  {QSize(769, 1200), Choice::large}, {QSize(768, 1200), Choice::standard},
        {QSize(800, 999), Choice::standard}, {QSize(374, 900), Choice::small},  {QSize(500, 699), Choice::small},
        {QSize(375, 700), Choice::standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResponsiveBuilder::choose(c.window, true, true), c.expected)
            << c.window.width() << "x" << c.window.height();
    }
    // The flags say whether a small and a large child exist; a missing one falls back to standard.
    EXPECT_EQ(ResponsiveBuilder::choose(QSize(1024, 1000), true, false), Choice::standard);
    EXPECT_EQ(ResponsiveBuilder::choose(QSize(300, 600), false, true), Choice::standard);
    ResponsiveBuilder::setForceStandardLayout(true);
    EXPECT_EQ(ResponsiveBuilder::choose(QSize(300, 600), true, true), Choice::standard);
    EXPECT_TRUE(ResponsiveBuilder::wouldUseSmall(QSize(300, 600)));
    // The switch is static, so it must be cleared for later tests.
    ResponsiveBuilder::setForceStandardLayout(false);
    EXPECT_TRUE(SizeExtension::isSmallWidth(QSize(374, 10)));
    EXPECT_TRUE(SizeExtension::isLargeHeight(QSize(10, 1000)));
}

TEST(ResponsiveBuilderWidgetTest, FollowsTheWindowSize) {
    QWidget window;
    auto* standard = new QLabel("standard");
    auto* small = new QLabel("small");
    auto* builder = new ResponsiveBuilder(standard, small, nullptr, &window);
    builder->setGeometry(0, 0, 100, 100);  // the element's own size does not matter
    window.resize(800, 800);
    window.show();
    EXPECT_EQ(builder->currentChild(), standard);
    window.resize(360, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(builder->currentChild(), small);
    // Large by size, but the large child is null.
    window.resize(800, 1200);
    QCoreApplication::processEvents();
    EXPECT_EQ(builder->currentChild(), standard);
}

}  // namespace
}  // namespace lw::test
