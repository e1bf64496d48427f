#include "menus/settings_screen.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QtMath>

#include <cstdlib>

#include "fake_secure_store.h"
#include "menus/menu_parts.h"
#include "menus_test_support.h"
#include "screens/playback_controls.h"
#include "screens/scene_details_config.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/navigator.h"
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

// A tapped switch slides: the knob is half-way at half of its 180 ms, eased in and out, and
// the fill fades with it.
TEST_F(SettingsScreenWidgetTest, ATappedSwitchSlidesOverItsTimeEasedInAndOut) {
    SettingsScreen* screen = open();
    GradientSwitch* knob = screen->switchOf(Setting::pulsatingPlayButton);
    ASSERT_NE(knob, nullptr);
    ASSERT_DOUBLE_EQ(knob->knobPosition(), 1.0);
    const auto advance = [this](int ms) {
        for (int run = 0; run < ms; run += 2) {
            time.advance(std::chrono::milliseconds(2));
            Dispatcher::instance().runPending();
        }
    };
    QTest::mouseClick(knob, Qt::LeftButton, {}, knob->rect().center());
    EXPECT_FALSE(screen->value(Setting::pulsatingPlayButton));
    EXPECT_EQ(screen->switchOf(Setting::pulsatingPlayButton), knob) << "the same switch";
    EXPECT_DOUBLE_EQ(knob->knobPosition(), 1.0) << "nothing jumps";
    advance(32);
    const double early = knob->knobPosition();
    EXPECT_LT(early, 1.0);
    EXPECT_GT(early, 0.9) << "eased in: a slow start";
    advance(58);
    EXPECT_NEAR(knob->knobPosition(), 0.5, 0.1);
    // Half-way the knob's centre stands in the middle of its travel.
    const QImage shot = knob->grab().toImage();
    const QPointF centre = GradientSwitch::knobCentre(knob->knobPosition());
    EXPECT_GT(qGray(shot.pixel((centre * shot.devicePixelRatio()).toPoint())), 200) << "the light knob";
    advance(120);
    EXPECT_DOUBLE_EQ(knob->knobPosition(), 0.0);
}

// The box of the near-white title pixels of a row inside `band`; empty when there are none.
QRect settingsScreenTitleInk(const QImage& shot, const QRect& band) {
    QRect ink;
    for (int y = band.top(); y <= band.bottom() && y < shot.height(); ++y) {
        for (int x = band.left(); x <= band.right() && x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) > 170) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// A title too wide for its column on the smallest window is scaled down to fit, whole,
// never cut: its ink is as much lower than on a wide window as the column is narrower than
// the title, and stays inside the column.
TEST_F(SettingsScreenWidgetTest, TitlesTooWideForTheSmallestWindowShrinkToFitTheirColumn) {
    const std::pair<Setting, QString> titles[] = {{Setting::legacyColors, "Use Legacy Colors"},
                                                  {Setting::blur, "Blur"},
                                                  {Setting::pulsatingPlayButton, "Pulsating Play Button"},
                                                  {Setting::autoContentUpdateCheck, "Automatic content update check"}};
    const QFontMetricsF metrics(kitFont(16, 700));
    const auto measure = [&](QSize size, Setting setting, double* column) {
        window.resize(size);
        settle();
        SettingsScreen* screen = open();
        QWidget* tile = screen->switchOf(setting)->parentWidget();
        *column = std::max(40, tile->width() - 44 - 32);
        const QRect band(0, 12, tile->width() - 44 - 8, qCeil(metrics.height()));
        // The row's own painting on black: a grab would put the platform's light window
        // colour behind it, which reads as ink everywhere.
        QImage shot(tile->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        tile->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect ink = settingsScreenTitleInk(shot, band);
        OverlayNavigator::of(&window).removeRoute(OverlayNavigator::of(&window).top());
        settle();
        return ink;
    };
    bool anyShrunk = false;
    for (const auto& [setting, title] : titles) {
        SCOPED_TRACE(title.toStdString());
        double wideColumn = 0, smallColumn = 0;
        const QRect wide = measure({1280, 720}, setting, &wideColumn);
        const QRect small = measure({375, 667}, setting, &smallColumn);
        ASSERT_FALSE(wide.isEmpty());
        ASSERT_FALSE(small.isEmpty());
        const double natural = metrics.horizontalAdvance(title);
        ASSERT_LE(natural, wideColumn) << "the wide window's column holds every title";
        const double scale = std::min(1.0, smallColumn / natural);
        anyShrunk = anyShrunk || scale < 0.95;
        EXPECT_NEAR(small.height(), wide.height() * scale, 1.5);
        EXPECT_LE(small.right(), 8 + smallColumn + 1);
        EXPECT_GE(small.left(), 7);
    }
    EXPECT_TRUE(anyShrunk) << "the smallest window has a title to shrink";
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
