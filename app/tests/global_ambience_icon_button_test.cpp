/*
 * Exercises the ambience buttons, their grid and the icon cache through rendered pixels, laid-out
 * geometry and simulated clicks. Buttons are drawn with a plain red icon, so one pixel at the
 * centre of the circle tells whether the icon is missing, untouched or tinted. The grid test
 * builds real rows at several window sizes and measures the buttons its factory callback
 * collected. The cache test writes a file into a content folder and follows the path from the
 * first request, through the loaded stream, to the image.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "fake_asset_file_manager.h"
#include "screens/soundboard_control_panel.h"
#include "screens/wheel_pages.h"
#include "test_support.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

// A plain red square: its pixels tell the icon apart from the button's face.
QImage redIcon() {
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(220, 20, 20));
    return icon;
}

class GlobalAmbienceIconButtonWidgetTest : public AppTest {
protected:
    QColor centreOf(GlobalAmbienceIconButton& button) {
        // The size must be set before the grab and before circleRect() is read, since both depend
        // on it. grab() renders the widget without it being shown.
        button.resize(100, 130);
        const QImage image = button.grab().toImage();
        return image.pixelColor(button.circleRect().center().toPoint());
    }
};

TEST_F(GlobalAmbienceIconButtonWidgetTest, KeyAndLabelBrokenAtEverySpace) {
    GlobalAmbienceIconButton button(QStringLiteral("Distant Thunder Storm"), QImage(), false, 3, {});
    // The 3 in the name is the position passed to the constructor.
    EXPECT_EQ(button.objectName(), QStringLiteral("global_ambiences_button_3_key"));
    EXPECT_EQ(button.label(), QStringLiteral("Distant\nThunder\nStorm"));
}

TEST_F(GlobalAmbienceIconButtonWidgetTest, TheIconIsPlainOnTheButtonAndTintedWhileSelected) {
    GlobalAmbienceIconButton plain(QStringLiteral("Rain"), redIcon(), false, 0, {});
    EXPECT_EQ(centreOf(plain), QColor(220, 20, 20));
    GlobalAmbienceIconButton selected(QStringLiteral("Rain"), redIcon(), true, 0, {});
    // The red source colour is replaced completely by the accent colour, so an exact match is
    // possible at the centre.
    EXPECT_EQ(centreOf(selected), QColor::fromRgba(AccentColors::icon));
    GlobalAmbienceIconButton none(QStringLiteral("Rain"), QImage(), false, 0, {});
    EXPECT_NE(centreOf(none), QColor(220, 20, 20)) << "no icon until the file is read";
}

TEST_F(GlobalAmbienceIconButtonWidgetTest, ATapRunsTheToggle) {
    int taps = 0;
    GlobalAmbienceIconButton button(QStringLiteral("Rain"), redIcon(), false, 0, [&] { ++taps; });
    button.resize(100, 130);
    button.show();
    // The click is aimed at the middle of the circle, computed after the resize, so it does not
    // depend on how the label below is laid out.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.circleRect().center().toPoint());
    EXPECT_EQ(taps, 1);
}

// The circle is sized by the cell's width alone: a name of four words gets the circle of a
// one-word name, at 11 px, with the row as high as its lines need; a word wider than the
// cell is set smaller but stays readable. Rows never overlap.
TEST_F(GlobalAmbienceIconButtonWidgetTest, LongNamesKeepTheCircleAndAReadableLabelAtEveryWindowSize) {
    // The grid width is given separately because it is narrower than the window: 325 of 375 pixels
    // in the smallest case, 1100 of 1920 in the largest.
    const struct {
        QSize window;
        int gridWidth;
    } windows[] = {{{375, 667}, 325}, {{1280, 720}, 600}, {{1920, 1080}, 1100}, {{650, 480}, 600}};
    const std::vector<QString> names = {QStringLiteral("Campfire"), QStringLiteral("Rain on the Roof"),
                                        QStringLiteral("Howling Wind"), QStringLiteral("Thunderstorms"),
                                        QStringLiteral("A Storm at Sea by Night")};
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << w.window.width() << "x" << w.window.height());
        QWidget window;
        window.resize(w.window);
        std::vector<GlobalAmbienceIconButton*> buttons;
        auto* grid = new GlobalAmbienceIconsView(
            [&buttons](const GlobalAmbienceEntry& entry, bool selected, int position) -> QWidget* {
                // The callback keeps a pointer to each button it makes, in creation order, so the
                // test can measure them after the grid has placed them.
                buttons.push_back(new GlobalAmbienceIconButton(entry.name, redIcon(), selected, position, {}));
                return buttons.back();
            },
            &window);
        std::vector<GlobalAmbienceEntry> entries;
        for (const QString& name : names) entries.push_back({name, QStringLiteral("Fantasy")});
        grid->build(entries, QStringLiteral("Fantasy"));
        // The height is asked for this very width, because narrower cells wrap labels differently
        // and need higher rows. The last check of the loop relies on it.
        grid->setGeometry(0, 0, w.gridWidth, grid->heightForWidth(w.gridWidth));
        window.show();
        // Pending layout events have to run first, otherwise the geometry read below would be that
        // of widgets not yet placed.
        QApplication::processEvents();
        ASSERT_EQ(buttons.size(), names.size());
        const double diameter = buttons[0]->circleRect().width();
        std::vector<QRect> places;
        for (GlobalAmbienceIconButton* button : buttons) {
            SCOPED_TRACE(button->label().toStdString());
            EXPECT_DOUBLE_EQ(button->circleRect().width(), diameter) << "the same circle for every name";
            // The lower bound grows with the cell and stops at 90: a cell of 100 needs a circle of
            // at least 60, one of 150 or more needs 90.
            EXPECT_GE(button->circleRect().width(), std::min(0.6 * button->width(), 90.0));
            EXPECT_GE(button->circleRect().width(), 48);
            EXPECT_GE(button->labelFont().pixelSize(), 9);
            const QFontMetricsF metrics(button->labelFont());
            // Each line is measured alone, as the label breaks at every space and a single long
            // word is what may overflow the cell.
            for (const QString& line : button->label().split(QLatin1Char('\n'))) {
                EXPECT_LE(metrics.horizontalAdvance(line), button->width()) << line.toStdString();
            }
            EXPECT_GE(button->labelRect().top(), button->circleRect().bottom());
            EXPECT_LE(button->labelRect().bottom(), button->height()) << "the lines stay in the cell";
            // The position is mapped into the grid's coordinates, so buttons can be compared even
            // if they do not share a direct parent.
            const QRect place(button->mapTo(grid, QPoint(0, 0)), button->size());
            // Cells at fractional places may share their edge pixel, no more.
            for (const QRect& other : places) EXPECT_FALSE(place.adjusted(1, 1, -1, -1).intersects(other));
            places.push_back(place);
            EXPECT_LE(place.bottom(), grid->height() - 1) << "the grid is as high as its rows";
        }
    }
}

// Icons are read from the content folder once each; a missing file leaves none.
TEST_F(GlobalAmbienceIconButtonWidgetTest, TheCacheReadsEachIconOnceFromTheContentFolder) {
    const std::filesystem::path folder = std::filesystem::path(home) / "content";
    std::filesystem::create_directories(folder / "globals");
    ASSERT_TRUE(redIcon().save(QString::fromStdString((folder / "globals" / "rain.png").string())));
    GlobalAmbienceIconCache cache(std::make_shared<FolderAssetFileManager>(folder.string()));
    std::vector<std::string> read;
    // The listener notes each path reported as loaded, so the length of the list counts the
    // finished reads.
    Subscription watch = cache.loaded().listen([&](const std::string& path) { read.push_back(path); });

    // The first request returns a null image and starts the read; the picture is available only
    // after the loaded event.
    EXPECT_TRUE(cache.icon("globals/rain.png").isNull()) << "not read yet";
    EXPECT_TRUE(cache.icon("globals/missing.png").isNull());
    ASSERT_TRUE(pumpUntil([&] { return !read.empty(); }));
    // Whatever is still queued is delivered before the comparison, so that a second report or one
    // for the missing file would show up.
    Dispatcher::instance().runPending();
    EXPECT_EQ(read, std::vector<std::string>{"globals/rain.png"});
    EXPECT_EQ(cache.icon("globals/rain.png").pixelColor(4, 4), QColor(220, 20, 20));
    EXPECT_TRUE(cache.icon("globals/missing.png").isNull());
    EXPECT_EQ(read.size(), 1u) << "asked again, read once";
}

}  // namespace
}  // namespace lw::test
