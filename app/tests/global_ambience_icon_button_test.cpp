#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "fake_asset_file_manager.h"
#include "screens/soundboard_control_panel.h"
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
        button.resize(100, 130);
        const QImage image = button.grab().toImage();
        return image.pixelColor(button.circleRect().center().toPoint());
    }
};

TEST_F(GlobalAmbienceIconButtonWidgetTest, KeyAndLabelBrokenAtEverySpace) {
    GlobalAmbienceIconButton button(QStringLiteral("Distant Thunder Storm"), QImage(), false, 3, {});
    EXPECT_EQ(button.objectName(), QStringLiteral("global_ambiences_button_3_key"));
    EXPECT_EQ(button.label(), QStringLiteral("Distant\nThunder\nStorm"));
}

TEST_F(GlobalAmbienceIconButtonWidgetTest, TheIconIsPlainOnTheButtonAndTintedWhileSelected) {
    GlobalAmbienceIconButton plain(QStringLiteral("Rain"), redIcon(), false, 0, {});
    EXPECT_EQ(centreOf(plain), QColor(220, 20, 20));
    GlobalAmbienceIconButton selected(QStringLiteral("Rain"), redIcon(), true, 0, {});
    EXPECT_EQ(centreOf(selected), QColor::fromRgba(AccentColors::icon));
    GlobalAmbienceIconButton none(QStringLiteral("Rain"), QImage(), false, 0, {});
    EXPECT_NE(centreOf(none), QColor(220, 20, 20)) << "no icon until the file is read";
}

TEST_F(GlobalAmbienceIconButtonWidgetTest, ATapRunsTheToggle) {
    int taps = 0;
    GlobalAmbienceIconButton button(QStringLiteral("Rain"), redIcon(), false, 0, [&] { ++taps; });
    button.resize(100, 130);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.circleRect().center().toPoint());
    EXPECT_EQ(taps, 1);
}

// Icons are read from the content folder once each; a missing file leaves none.
TEST_F(GlobalAmbienceIconButtonWidgetTest, TheCacheReadsEachIconOnceFromTheContentFolder) {
    const std::filesystem::path folder = std::filesystem::path(home) / "content";
    std::filesystem::create_directories(folder / "globals");
    ASSERT_TRUE(redIcon().save(QString::fromStdString((folder / "globals" / "rain.png").string())));
    GlobalAmbienceIconCache cache(std::make_shared<FolderAssetFileManager>(folder.string()));
    std::vector<std::string> read;
    Subscription watch = cache.loaded().listen([&](const std::string& path) { read.push_back(path); });

    EXPECT_TRUE(cache.icon("globals/rain.png").isNull()) << "not read yet";
    EXPECT_TRUE(cache.icon("globals/missing.png").isNull());
    ASSERT_TRUE(pumpUntil([&] { return !read.empty(); }));
    Dispatcher::instance().runPending();
    EXPECT_EQ(read, std::vector<std::string>{"globals/rain.png"});
    EXPECT_EQ(cache.icon("globals/rain.png").pixelColor(4, 4), QColor(220, 20, 20));
    EXPECT_TRUE(cache.icon("globals/missing.png").isNull());
    EXPECT_EQ(read.size(), 1u) << "asked again, read once";
}

}  // namespace
}  // namespace lw::test
