#include "menus/settings_screen.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

#include "fake_secure_store.h"
#include "menus/menu_parts.h"
#include "menus_test_support.h"
#include "screens/playback_controls.h"
#include "screens/scene_details_config.h"
#include "storage/persistent_storage.h"
#include "uikit/colors.h"
#include "uikit/popup.h"

namespace lw::test {
namespace {

using Setting = SettingsScreen::Setting;

class SettingsScreenWidgetTest : public MenuWidgetTest {
protected:
    void TearDown() override {
        MainColors::applyPalette(false);
        enablePulsatingPlayButton = true;
        MenuWidgetTest::TearDown();
    }
    SettingsScreen* open() {
        SettingsScreenContext context;
        context.storage = &storage;
        context.sceneDetails = &details;
        context.killApp = [this] { ++kills; };
        auto* screen = new SettingsScreen(context);
        showKitDialog(&window, screen, true).detach();
        settle();
        return screen;
    }
    std::shared_ptr<InMemorySecureStore> secure = std::make_shared<InMemorySecureStore>();
    PersistentStorage storage{secure};
    SceneDetailsConfig details{&storage};
    int kills = 0;
};

TEST_F(SettingsScreenWidgetTest, WithNothingStoredOnlyTheLegacyPaletteIsOff) {
    SettingsScreen* screen = open();
    ASSERT_TRUE(screen->isLoaded());
    EXPECT_FALSE(screen->value(Setting::legacyColors));
    EXPECT_TRUE(screen->value(Setting::blur));
    EXPECT_TRUE(screen->value(Setting::pulsatingPlayButton));
    EXPECT_TRUE(screen->value(Setting::autoContentUpdateCheck));
    EXPECT_DOUBLE_EQ(screen->switchOf(Setting::legacyColors)->knobPosition(), 0.0);
    EXPECT_DOUBLE_EQ(screen->switchOf(Setting::blur)->knobPosition(), 1.0);
}

// The scrolling body lets the screen's dark panel show through: on the platform's light
// window colour the white row texts could not be read.
TEST_F(SettingsScreenWidgetTest, TheRowsSitOnTheScreensDarkPanel) {
    SettingsScreen* screen = open();
    auto* body = screen->findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    const QImage shot = screen->grab().toImage();
    const QRect area = body->geometry();
    long sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) sum += qGray(shot.pixel(x, y));
    }
    EXPECT_LT(sum / (static_cast<long>(area.width()) * area.height()), 90);
}

// The off track is filled with middle1 alone, edge to edge, in either palette; the on
// track with the accent gradient.
TEST_F(SettingsScreenWidgetTest, AnOffSwitchsTrackIsMiddleOneWithoutAnEdge) {
    for (const bool legacy : {false, true}) {
        MainColors::applyPalette(legacy);
        SettingsScreen* screen = open();
        GradientSwitch* off = screen->switchOf(Setting::legacyColors);
        GradientSwitch* on = screen->switchOf(Setting::blur);
        ASSERT_DOUBLE_EQ(off->knobPosition(), 0.0);
        ASSERT_DOUBLE_EQ(on->knobPosition(), 1.0);
        const QImage shot = screen->grab().toImage();
        const QPoint origin = off->mapTo(screen, QPoint());
        const QRgb fill = QColor::fromRgba(MainColors::middle1).rgb();
        // Right of the knob: next to the top and bottom edges, at the right end, inside.
        for (const QPoint probe : {QPoint(33, 1), QPoint(33, 22), QPoint(42, 12), QPoint(30, 12)}) {
            EXPECT_EQ(shot.pixel(origin + probe), fill)
                << (legacy ? "legacy " : "new ") << probe.x() << "," << probe.y();
        }
        const QColor accent = shot.pixelColor(on->mapTo(screen, QPoint(8, 12)));
        EXPECT_NE(accent.rgb(), fill);
        EXPECT_GT(std::max({accent.red(), accent.green(), accent.blue()}), 100) << "the accent is lit";
        while (top()) OverlayNavigator::of(&window).removeRoute(top());
        settle();
    }
    MainColors::applyPalette(false);
}

// In a window too low for every row the body scrolls to the last one.
TEST_F(SettingsScreenWidgetTest, InALowWindowTheRowsScrollToTheLast) {
    window.resize(375, 420);
    SettingsScreen* screen = open();
    auto* body = screen->findChild<QScrollArea*>();
    ASSERT_NE(body, nullptr);
    ASSERT_LT(body->viewport()->height(), body->widget()->heightForWidth(body->viewport()->width()));
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    EXPECT_EQ(body->widget()->geometry().bottom(), body->viewport()->rect().bottom());
}

TEST_F(SettingsScreenWidgetTest, StoredValuesAreReadAndOnlyExactlyTrueCountsAsOn) {
    secure->values = {{"useOldColorPalette", "true"},
                      {"sceneBlurEnabled", "TRUE"},
                      {"devEnablePulsatingPlayButton", "false"},
                      {"autoContentUpdateCheckEnabled", "1"}};
    SettingsScreen* screen = open();
    EXPECT_TRUE(screen->value(Setting::legacyColors));
    EXPECT_FALSE(screen->value(Setting::blur));
    EXPECT_FALSE(screen->value(Setting::pulsatingPlayButton));
    EXPECT_FALSE(screen->value(Setting::autoContentUpdateCheck));
    // The play button reads the stored switch from now on.
    EXPECT_FALSE(enablePulsatingPlayButton);
}

TEST_F(SettingsScreenWidgetTest, EachSwitchTakesEffectAndIsStored) {
    SettingsScreen* screen = open();
    screen->toggle(Setting::blur);
    screen->toggle(Setting::pulsatingPlayButton);
    screen->toggle(Setting::autoContentUpdateCheck);
    settle();
    EXPECT_FALSE(details.blurEnabled());
    EXPECT_FALSE(enablePulsatingPlayButton);
    EXPECT_EQ(secure->values["sceneBlurEnabled"], "false");
    EXPECT_EQ(secure->values["devEnablePulsatingPlayButton"], "false");
    EXPECT_EQ(secure->values["autoContentUpdateCheckEnabled"], "false");
    EXPECT_EQ(kills, 0);
}

TEST_F(SettingsScreenWidgetTest, TheLegacyPaletteAppliesAtOnceAndOffersARestart) {
    SettingsScreen* screen = open();
    QTest::mouseClick(screen->switchOf(Setting::legacyColors), Qt::LeftButton);
    settle();
    EXPECT_EQ(MainColors::dark, 0xFF17171Au);
    EXPECT_EQ(MainColors::light3, 0xFFD5D2E2u);
    EXPECT_EQ(secure->values["useOldColorPalette"], "true");
    QWidget* dialog = top()->findChild<QWidget*>("settings_restart_dialog");
    ASSERT_NE(dialog, nullptr);
    // "LATER" keeps the palette and the stored value.
    OverlayNavigator::of(&window).pop();
    settle();
    EXPECT_TRUE(MainColors::useOldColorPalette);
    screen->toggle(Setting::legacyColors);
    settle();
    EXPECT_EQ(MainColors::dark, 0xFF0C0C0Cu);
    EXPECT_NE(top()->findChild<QWidget*>("settings_restart_dialog"), nullptr);
}

TEST_F(SettingsScreenWidgetTest, ClosingBeforeTheValuesAreReadSetsNothing) {
    secure->latencies.push_back(std::chrono::milliseconds(50));
    SettingsScreenContext context;
    context.storage = &storage;
    auto* screen = new SettingsScreen(context);
    EXPECT_FALSE(screen->isLoaded());
    delete screen;
    enablePulsatingPlayButton = true;
    secure->values["devEnablePulsatingPlayButton"] = "false";
    time.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_TRUE(enablePulsatingPlayButton);
}

}  // namespace
}  // namespace lw::test
