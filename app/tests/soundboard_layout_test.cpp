/*
 * Checks the soundboard's size calculations against tables, then the page cubit and the landscape
 * widget. The widget test computes a LandscapeWheelGeometry for the same sizes and expects the
 * child widgets to be placed by it. PageViewCubit publishes a page change only when the dispatcher
 * runs, so those tests call runPending between a change and the check of its effect.
 */
#include "screens/soundboard_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "runtime/dispatcher.h"

namespace lw::test {
namespace {

// The first sizes are the input of compute; the last four numbers are the expected result.
struct WheelCase {
    const char* name;
    QSizeF area;
    QSizeF column;
    double minTitleWidth;
    double titleHeight;
    double diameter, top, titleTop, titleWidth;
};

class LandscapeWheelGeometryTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(LandscapeWheelGeometryTest, ComputesTheWheelsAndTitles) {
    const WheelCase& c = GetParam();
    const LandscapeWheelGeometry g = LandscapeWheelGeometry::compute(c.area, c.column, c.minTitleWidth, c.titleHeight);
    // Expected values such as 43.3 have no exact binary form, so the comparison allows a tiny
    // difference.
    EXPECT_NEAR(g.diameter, c.diameter, 1e-9);
    EXPECT_NEAR(g.top, c.top, 1e-9);
    EXPECT_NEAR(g.titleTop, c.titleTop, 1e-9);
    EXPECT_NEAR(g.titleWidth, c.titleWidth, 1e-9);
}

// The expected numbers can be checked by hand. In the desktop row the diameter is 600 - 54 = 546,
// and the title's top is 54 + 27.3 - 10 - 28 = 43.3, where 27.3 is the gap, a twentieth of the
// diameter. The title's width there is twice the room from the wheel's centre to the column less
// 8: 2 * (396 - 300 - 8) = 176. In the row with the wide column the diameter is limited by half
// the width, 400 - 8 = 392, and the ring is centred in the height left: 116 + (484 - 392) / 2 =
// 162.
INSTANTIATE_TEST_SUITE_P(Table, LandscapeWheelGeometryTest,
                         ::testing::Values(
                             // The rings clear the column's lower corners once the wheel's top is 54 down.
                             WheelCase{"desktop", {1200, 600}, {408, 88}, 108, 28, 546, 54, 43.3, 176},
                             WheelCase{"wide", {1400, 700}, {450, 88}, 108, 28, 660, 40, 35, 234},
                             // Titles too wide for the room beside the column: rings and titles go below it,
                             // at the first even top whose gap reaches 88 + 8 + 28 + 10 = 134 (f = 106 with
                             // m = 494, gap 24.7 -> 130.7 < 134; f = 110 with m = 490, gap 24.5 -> 134.5).
                             WheelCase{"titles below the column", {1200, 600}, {408, 88}, 200, 28, 490, 110, 96.5, 441},
                             // A column wider than the room between the wheels (d < 0): the titles cannot sit
                             // beside it, and only the vertical clearance of the rings counts (first at f = 116).
                             WheelCase{
                                 "column wider than the gap", {800, 600}, {700, 88}, 108, 28, 392, 162, 143.6, 352.8},
                             // So short that H - f is negative: the diameter is 0 and the loop ends as soon as f
                             // reaches the room needed above the ring (38).
                             WheelCase{"too short", {1200, 20}, {408, 88}, 108, 28, 0, 29, -9, 0}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // so "too short" becomes "too_short". The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

struct WidthCase {
    const char* name;
    QSizeF window;
    double centerColumn;
    double sidePanel;
};

class SoundboardLayoutWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SoundboardLayoutWidthTest, CentreColumnAndSidePanel) {
    const WidthCase& c = GetParam();
    EXPECT_DOUBLE_EQ(SoundboardLayout::centerColumnWidth(c.window), c.centerColumn);
    EXPECT_DOUBLE_EQ(SoundboardLayout::sidePanelWidth(c.window), c.sidePanel);
}

// In landscape the column is 34% of the width, held between 350 and 450: 1000 gives 340, raised to
// 350, and 1400 gives 476, lowered to 450. The side panel is half the window less 8 and a margin,
// which is 30 in the rows 650 and 667 high and 42.5 in the taller ones.
INSTANTIATE_TEST_SUITE_P(Table, SoundboardLayoutWidthTest,
                         ::testing::Values(WidthCase{"landscape1000clampedUp", {1000, 650}, 350, 1000 / 2.0 - 30 - 8},
                                           WidthCase{"landscape1400clampedDown", {1400, 900}, 450, 700 - 42.5 - 8},
                                           WidthCase{"landscape1200", {1200, 800}, 408, 600 - 42.5 - 8},
                                           WidthCase{"portraitTablet", {800, 1100}, 400, 400 - 42.5 - 8},
                                           WidthCase{"phone", {400, 800}, 300, 200 - 42.5 - 8},
                                           WidthCase{"smallPhone", {375, 667}, 375 * 6 / 8.0, 187.5 - 30 - 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageViewCubitTest, PageChangedPublishesAfterTheFrameAndNotOnceClosed) {
    PageViewCubit pages;
    pages.pageChanged(1);
    EXPECT_EQ(pages.state(), 0);
    Dispatcher::instance().runPending();
    EXPECT_EQ(pages.state(), 1);

    pages.pageChanged(0);
    // The change to page 0 is still pending when the cubit closes, so it is dropped and page 1
    // stays.
    pages.close();
    Dispatcher::instance().runPending();
    EXPECT_EQ(pages.state(), 1);
}

TEST(PageViewCubitTest, RestoreReloadsOnlyWhenTheControllerStartsElsewhere) {
    PageViewCubit pages;
    const auto first = pages.pageCtrl();
    pages.restoreCurrentPage();
    EXPECT_EQ(pages.pageCtrl(), first);

    pages.pageChanged(1);
    Dispatcher::instance().runPending();
    // The state is now 1 but the first controller started at 0, so a new controller that opens on
    // page 1 takes its place. A second restore finds them equal and keeps it.
    pages.restoreCurrentPage();
    ASSERT_NE(pages.pageCtrl(), first);
    EXPECT_EQ(pages.pageCtrl()->currentPage(), 1);

    const auto second = pages.pageCtrl();
    pages.restoreCurrentPage();
    EXPECT_EQ(pages.pageCtrl(), second);
}

TEST(PageViewCubitTest, ToStringOfPageKey) {
    EXPECT_EQ(toString(PageKey::locationAndSituation), "PageKey.locationAndSituation");
    EXPECT_EQ(toString(PageKey::sounds), "PageKey.sounds");
}

TEST(SoundboardLandscapeLayoutWidgetTest, PlacesTheWheelsTitlesAndColumnFromTheGeometry) {
    QWidget window;
    window.resize(1200, 800);
    auto* mainPanel = new QWidget;
    auto* soundPanel = new QWidget;
    auto* column = new QWidget;
    auto* mixer = new QWidget;
    // The fixed size makes the button's place exact: (1200 - 40) / 2 = 580 across and 600 - 40 =
    // 560 down.
    mixer->setFixedSize(40, 40);
    SoundboardLandscapeLayout::Views views;
    views.locationsTitle = QStringLiteral("Locations");
    views.soundsTitle = QStringLiteral("Sounds");
    views.mainPanel = mainPanel;
    views.soundPanel = soundPanel;
    views.centerColumn = column;
    views.volumeMixerButton = mixer;
    auto* layout = new SoundboardLandscapeLayout(views, &window);
    // The layout is lower than its window. The wheels are computed from the layout's 600, not the
    // window's 800.
    layout->setGeometry(0, 0, 1200, 600);
    window.show();
    // Lets Qt handle the pending show and resize events before positions are read.
    QApplication::processEvents();

    const LandscapeWheelGeometry& g = layout->geometry();
    // The window (1200 x 800) is landscape and standard: column 408 x 88, titles 28 high.
    const LandscapeWheelGeometry expected = LandscapeWheelGeometry::compute({1200, 600}, {408, 88}, 108, 28);
    EXPECT_DOUBLE_EQ(g.diameter, expected.diameter);
    // The wheels are centred on one quarter and three quarters of the width, 300 and 900.
    EXPECT_EQ(mainPanel->geometry(), QRectF(300 - g.diameter / 2, g.top, g.diameter, g.diameter).toRect());
    EXPECT_EQ(soundPanel->geometry(), QRectF(900 - g.diameter / 2, g.top, g.diameter, g.diameter).toRect());
    EXPECT_EQ(column->geometry(), QRect(396, 0, 408, 88));
    EXPECT_EQ(layout->locationsTitle()->geometry(), QRectF(300 - 88, g.titleTop, 176, 28).toRect());
    EXPECT_EQ(mixer->geometry(), QRect(580, 560, 40, 40));
    EXPECT_EQ(static_cast<QLabel*>(layout->soundsTitle())->text(), QStringLiteral("Sounds"));
}

}  // namespace
}  // namespace lw::test
