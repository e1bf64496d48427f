/*
 * Checks a round wheel of sector buttons by hit-testing points, sending mouse events, rendering to
 * images and counting repaints. Each test fills a wheel through the fixture, whose button
 * callbacks count into maps that the test reads back. Positions are given as an angle and a
 * fraction of the wheel's side, then turned into widget coordinates, so the expectations follow
 * the geometry and not fixed pixels. The pixel ratio override and the colour palette are shared by
 * the whole process, so a test that changes one puts it back before it ends.
 */
#include "screens/control_wheel_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "runtime/time_source.h"
#include "uikit/box_decoration.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

constexpr double kControlWheelViewPi = std::numbers::pi;
using State = VyxPlaybackState;

// A page's worth of buttons, named by their key, counting their taps.
struct WheelViewFixture {
    // Reading an absent key with [] inserts a zero, so a test can expect 0 taps for a button that
    // was never hit.
    std::map<QString, int> taps;
    std::map<QString, int> longPresses;

    // Returns the same pointer, so a button can be made, wired and assigned in one expression. The
    // callbacks capture this fixture, so it must outlive the wheel and must not be moved; the
    // tests declare it before the wheel for that reason.
    template <class Button>
    Button* named(Button* button, const QString& key, bool withLongPress = false) {
        button->setObjectName(key);
        button->onPressed = [this, key] { ++taps[key]; };
        // Without the flag onLongPress is left untouched, which is how the situation buttons come
        // to have no long press.
        if (withLongPress) {
            button->onLongPress = [this, key] { ++longPresses[key]; };
        }
        return button;
    }

    // The locations page: eight locations, the three situations, a centre button.
    std::unique_ptr<SoundboardControlWheelView> locations(QSize size = QSize(400, 400)) {
        namespace D = WheelSectorDirection;
        WheelChildren ch;
        // The two arrays run in parallel, clockwise from north: entry i of one must match entry i
        // of the other. The index is also the slot number, the key and the label, so east is slot
        // 2, "local_2" and "Place2".
        const SectorDirectionInfo* ring[] = {&D::outerNorth(),     &D::innerNorthEast(), &D::outerEast(),
                                             &D::innerSouthEast(), &D::outerSouth(),     &D::innerSouthWest(),
                                             &D::outerWest(),      &D::innerNorthWest()};
        // Addresses of the fields in ch, so that writing through them in the loop fills the struct
        // before the wheel is constructed from it.
        WheelSectorButton** slots[] = {&ch.outerNorth, &ch.innerNorthEast, &ch.outerEast, &ch.innerSouthEast,
                                       &ch.outerSouth, &ch.innerSouthWest, &ch.outerWest, &ch.innerNorthWest};
        for (int i = 0; i < 8; ++i) {
            auto* b = new SoundboardLocalButton(*ring[i], {PanelType::main, i});
            // Tests rely on this text and on the size 14 below: the repaint test sets "Place2" and
            // 14 again and expects no paint, and the label test looks for the glyphs of "Place4".
            b->setLocal(QStringLiteral("Place%1").arg(i));
            b->setFontSize(14);
            localButtons.push_back(b);
            *slots[i] = named(b, QStringLiteral("local_%1").arg(i), true);
        }
        ch.centerNorth = named(new SoundboardSituationButton(D::centerNorth(), QStringLiteral("Relaxed")),
                               QStringLiteral("relaxed"));
        ch.centerWest =
            named(new SoundboardSituationButton(D::centerWest(), QStringLiteral("Action")), QStringLiteral("action"));
        ch.centerSouth = named(new SoundboardSituationButton(D::centerSouth(), QStringLiteral("Suspense")),
                               QStringLiteral("suspense"));
        center = new QWidget;
        center->setObjectName(QStringLiteral("centre"));
        ch.center = center;
        auto view = std::make_unique<SoundboardControlWheelView>(ch);
        view->resize(size);
        return view;
    }

    // The sounds page without its ring: only the four quarters.
    std::unique_ptr<SoundboardControlWheelView> quarters() {
        namespace D = WheelSectorDirection;
        WheelChildren ch;
        ch.centerSoundNorth =
            named(new SoundboardSoundButton(D::centerSoundNorth(), {PanelType::sound, 0}, true), "north");
        ch.centerSoundEast =
            named(new SoundboardSoundButton(D::centerSoundEast(), {PanelType::sound, 1}, true), "east");
        ch.centerSoundSouth =
            named(new SoundboardSoundButton(D::centerSoundSouth(), {PanelType::sound, 2}, true), "south");
        ch.centerSoundWest =
            named(new SoundboardSoundButton(D::centerSoundWest(), {PanelType::sound, 3}, true), "west");
        auto view = std::make_unique<SoundboardControlWheelView>(ch);
        view->resize(400, 400);
        return view;
    }

    // Filled by locations() and not cleared between calls, so index i stands for slot i only while
    // a single wheel has been built from this fixture.
    std::vector<SoundboardLocalButton*> localButtons;
    QWidget* center = nullptr;
};

// A point of the wheel at `degrees` from 3 o'clock (clockwise) and `fraction` of its side
// from the centre.
QPointF wheelPoint(const SoundboardControlWheelView& view, double degrees, double fraction) {
    const QRectF r = view.wheelRect();
    const double a = degrees * kControlWheelViewPi / 180;
    return r.center() + QPointF(fraction * r.width() * std::cos(a), fraction * r.width() * std::sin(a));
}

// Turns a miss into the text "none", so hits and misses compare the same way and a failure prints
// readable names.
std::string nameAt(const SoundboardControlWheelView& view, double degrees, double fraction) {
    const WheelSectorButton* s = view.sectorAt(wheelPoint(view, degrees, fraction));
    return s ? s->objectName().toStdString() : "none";
}

QImage renderWheel(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. The black fill gives the brightness checks a known dark
    // ground wherever the wheel paints nothing.
    image.fill(Qt::black);
    view.render(&image);
    return image;
}

TEST(ControlWheelViewWidgetTest, TapsBelongToTheSectorUnderTheFinger) {
    WheelViewFixture f;
    auto view = f.locations();
    // Ring radius 0.45 W, inner circle 0.25 W, label radii 0.725 r and 7/12 r.
    struct Hit {
        const char* name;
        double degrees, fraction;
        const char* expected;
    };
    // Most rows sit close to either side of a boundary. With a side of 400 the inner circle has
    // radius 100, so 0.249 lands at 99.6 (inside) and 0.255 at 102 (in the ring), while 0.46 lands
    // at 184, past the ring's 180.
    const Hit hits[] = {
        {"straight below the centre: the lower-left third starts at 89.4°", 90, 0.1, "action"},
        {"just before 89.4°: the lower-right third", 89, 0.1, "suspense"},
        {"just past 89.4°", 89.6, 0.2, "action"},
        {"straight up", -90, 0.15, "relaxed"},
        {"the upper boundary of the thirds lies at −30.6°", -30, 0.15, "suspense"},
        {"before −30.6°", -31.5, 0.15, "relaxed"},
        {"a situation label's radius", -90, 7.0 / 12.0 * 0.25, "relaxed"},
        {"just inside the inner circle: above the ring", -90, 0.249, "relaxed"},
        {"just outside the inner circle: the ring", -90, 0.255, "local_0"},
        {"a ring label's radius, north", -90, 0.725 * 0.45, "local_0"},
        {"a ring label's radius, south-east", 45, 0.725 * 0.45, "local_3"},
        {"a ring label's radius, west", 180, 0.725 * 0.45, "local_6"},
        {"the ring's boundary at −67.5°, north side", -68, 0.4, "local_0"},
        {"the ring's boundary at −67.5°, north-east side", -67, 0.4, "local_1"},
        {"beyond the ring", -90, 0.46, "none"},
    };
    for (const Hit& h : hits) {
        EXPECT_EQ(nameAt(*view, h.degrees, h.fraction), h.expected) << h.name;
    }
    // With no ring buttons, a point at 0.3 of the side (120 units, outside the inner circle) must
    // hit nothing instead of falling back to the nearest quarter.
    auto sounds = f.quarters();
    EXPECT_EQ(nameAt(*sounds, 90, 0.1), "south");
    EXPECT_EQ(nameAt(*sounds, 0, 0.1), "east");
    EXPECT_EQ(nameAt(*sounds, -90, 0.3), "none");
}

TEST(ControlWheelViewWidgetTest, TapLongPressAndDragOffAreTold) {
    // Installed before the wheel exists and destroyed after it, so the press timers run on virtual
    // time and fire only when the test advances it.
    VirtualTimeSource time;
    ScopedTimeSource scoped(time);
    WheelViewFixture f;
    auto view = f.locations();
    view->show();
    // 0.35 of 400 is 140 units, midway through the ring between 100 and 180.
    const QPoint north = wheelPoint(*view, -90, 0.35).toPoint();
    const QPoint east = wheelPoint(*view, 0, 0.35).toPoint();

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, north);
    EXPECT_EQ(f.taps[QStringLiteral("local_0")], 1);

    // Held past the timeout: a long press, and the release is no tap.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, north);
    // Advancing by exactly the timeout is enough to fire the long press. The release that follows
    // must leave the tap count at 1, from the earlier click.
    time.advance(SoundboardControlWheelView::kLongPressTimeout);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, north);
    EXPECT_EQ(f.longPresses[QStringLiteral("local_0")], 1);
    EXPECT_EQ(f.taps[QStringLiteral("local_0")], 1);

    // Released over another sector: nothing.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, north);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, east);
    EXPECT_EQ(f.taps[QStringLiteral("local_0")], 1);
    EXPECT_EQ(f.taps[QStringLiteral("local_2")], 0);

    // Situations have no long press: held long, they are tapped on release.
    const QPoint relaxed = wheelPoint(*view, -90, 0.15).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, relaxed);
    time.advance(SoundboardControlWheelView::kLongPressTimeout * 2);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, relaxed);
    EXPECT_EQ(f.taps[QStringLiteral("relaxed")], 1);
    // A click, a long press, a drag off and a long hold have all ended by now; none may leave a
    // timer behind that could fire later.
    EXPECT_EQ(time.pendingTimers(), 0u);
}

TEST(ControlWheelViewWidgetTest, PlayingSectorGlowsAtItsRadiusAndLabelsSitOnTheirArcs) {
    // Fixes the cached rasters at one pixel per unit, so the radii below can be read as pixels of
    // the image. The checks use EXPECT, which carries on after a failure, so the reset at the end
    // is still reached.
    DecorationRasterCache::setPixelRatioOverride(1.0);
    WheelViewFixture f;
    auto view = f.locations();
    f.localButtons[0]->setSelected(true);
    f.localButtons[0]->setPlaybackState(State::playing);
    const QImage image = renderWheel(*view);
    const double W = view->wheelRect().width();
    const double R = 0.45 * W;
    // The glow band (R − 8 … R − 4): the accent colour, opaque, at its outer half.
    const QColor glow = image.pixelColor(wheelPoint(*view, -90, (R - 4.5) / W).toPoint());
    EXPECT_EQ(glow.alpha(), 255);
    EXPECT_NEAR(glow.blue(), qBlue(AccentColors::color1), 40);
    EXPECT_NEAR(glow.red(), qRed(AccentColors::color1), 40);
    // A resting sector shows no glow there.
    const QColor rest = image.pixelColor(wheelPoint(*view, 90, (R - 4.5) / W).toPoint());
    EXPECT_LT(rest.blue(), 60);
    // The label "Place4" of the south sector runs counter-clockwise, hanging outside its
    // circle of 0.725 r: its glyphs lie between that radius and one line further out.
    auto litBetween = [&](double fromRadius, double toRadius) {
        int lit = 0;
        for (double d = fromRadius; d < toRadius; d += 0.5) {
            for (double deg = 85; deg <= 95; deg += 0.25) {
                lit += image.pixelColor(wheelPoint(*view, deg, d / W).toPoint()).lightness() > 100 ? 1 : 0;
            }
        }
        return lit;
    };
    // 0.725 R is 130.5: bright samples must appear between 130.5 and 144.5, and none between 118.5
    // and 128.5. A label drawn on the inner side of its circle would fail both checks.
    EXPECT_GT(litBetween(0.725 * R, 0.725 * R + 14), 10);
    EXPECT_EQ(litBetween(0.725 * R - 12, 0.725 * R - 2), 0);
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}

TEST(ControlWheelViewWidgetTest, AccentDiscNeedsAnInnerChildAndTheDefaultPalette) {
    WheelViewFixture f;
    EXPECT_TRUE(f.locations()->accentDiscShown());
    EXPECT_TRUE(f.quarters()->accentDiscShown());
    // Only one ring slot is filled, so the wheel has no inner child and the disc must stay away
    // even under the default palette.
    SoundboardControlWheelView ringOnly(WheelChildren{
        .outerNorth = new SoundboardLocalButton(WheelSectorDirection::outerNorth(), {PanelType::main, 0})});
    EXPECT_FALSE(ringOnly.accentDiscShown());
    // The palette is switched before the next wheel is built, so that wheel is created under it.
    // Switching back keeps later tests on the default colours.
    MainColors::applyPalette(true);
    EXPECT_FALSE(f.locations()->accentDiscShown());
    MainColors::applyPalette(false);
}

TEST(ControlWheelViewWidgetTest, EditModeShowsThePlainCentreThatIgnoresTaps) {
    WheelViewFixture f;
    auto view = f.locations();
    view->show();
    EXPECT_FALSE(f.center->isHidden());
    EXPECT_TRUE(view->editCenter()->isHidden());
    // Edit mode swaps two widgets: the page's own centre is hidden and the edit picture is shown,
    // and leaving the mode brings the centre back.
    view->setEditMode(true);
    EXPECT_TRUE(f.center->isHidden());
    EXPECT_FALSE(view->editCenter()->isHidden());
    // The centre picture is 75 wide and centred; a tap beside its middle reaches the third below.
    const QPointF middle = QRectF(view->editCenter()->geometry()).center();
    EXPECT_NEAR(middle.x(), view->wheelRect().center().x(), 1);
    EXPECT_NEAR(middle.y(), view->wheelRect().center().y(), 1);
    const QPoint nearCentre = wheelPoint(*view, -90, 0.05).toPoint();
    // The point is 20 units above the middle, within the picture's bounds. QTest hands the click
    // straight to the wheel, so this check is needed as well: it shows that no child widget would
    // take real input there first.
    EXPECT_EQ(view->childAt(nearCentre), nullptr);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, nearCentre);
    EXPECT_EQ(f.taps[QStringLiteral("relaxed")], 1);
    view->setEditMode(false);
    EXPECT_FALSE(f.center->isHidden());
}

TEST(ControlWheelViewWidgetTest, WarmRepaintDrawsNoSectorAgainAndAChangeRedrawsOnlyItsSector) {
    WheelViewFixture f;
    auto view = f.locations();
    // The first render fills the sectors' kept pictures; the counts are taken after it, so any
    // later increase means a sector was really drawn again.
    renderWheel(*view);
    std::vector<std::uint64_t> before;
    for (const WheelSectorButton* s : view->sectors()) {
        before.push_back(s->renderCount());
    }
    renderWheel(*view);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(view->sectors()[i]->renderCount(), before[i]) << view->sectors()[i]->objectName().toStdString();
    }
    f.localButtons[2]->setPlaybackState(State::starting);
    renderWheel(*view);
    for (size_t i = 0; i < before.size(); ++i) {
        const bool changed = view->sectors()[i] == f.localButtons[2];
        // Exactly one more draw for the changed sector and none for its neighbours, so both a
        // missed redraw and a needless one fail.
        EXPECT_EQ(view->sectors()[i]->renderCount(), before[i] + (changed ? 1 : 0))
            << view->sectors()[i]->objectName().toStdString();
    }
}

// Counts the paint events a widget receives.
struct PaintTally : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop it from
    // painting.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(ControlWheelViewWidgetTest, ASectorToldWhatItAlreadyShowsRepaintsNothing) {
    WheelViewFixture f;
    auto view = f.locations();
    view->show();
    // Delivers the paints caused by show() before the filter is installed, so they are not charged
    // to the first case.
    QCoreApplication::processEvents();
    SoundboardLocalButton* button = f.localButtons[2];
    PaintTally tally;
    button->installEventFilter(&tally);
    struct Case {
        const char* name;
        std::function<void()> tell;
        bool repaints;
    };
    // The cases share one button and run in order. The unchanged ones rely on its initial state,
    // so they come before those that alter it: "the same playback" would repaint if music had
    // already started. The button is slot 2, so editing slot 5 does not concern it.
    const std::vector<Case> cases = {
        {"the same name", [&] { button->setLocal(QStringLiteral("Place2")); }, false},
        {"the same playback", [&] { button->setPlaybackState(State::stopped); }, false},
        {"the same selection", [&] { button->setSelected(false); }, false},
        {"the same indecision", [&] { button->setIndecisive(false); }, false},
        {"the same edit mode", [&] { button->setInEditMode(false); }, false},
        {"the same situation", [&] { button->setHasCurrentSituation(true); }, false},
        {"the same font size", [&] { button->setFontSize(14); }, false},
        {"another slot edited",
         [&] {
             button->setEditedSlot(WheelSlot{PanelType::main, 5});
         },
         false},
        {"music starts", [&] { button->setPlaybackState(State::playing); }, true},
        {"its own slot edited",
         [&] {
             button->setEditedSlot(WheelSlot{PanelType::main, 2});
         },
         true},
        {"a new name", [&] { button->setLocal(QStringLiteral("Harbour")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tally.paints = 0;
        c.tell();
        // A widget's update() only queues a paint, and several may be merged into one. Events are
        // therefore processed before counting, and the check asks whether there was any paint, not
        // how many.
        QCoreApplication::processEvents();
        EXPECT_EQ(tally.paints > 0, c.repaints);
    }
}

TEST(ControlWheelViewWidgetTest, WheelTakesTheLargestCentredSquareAndLeavesEmptySlicesEmpty) {
    WheelViewFixture f;
    auto view = f.locations(QSize(500, 300));
    // The side is the smaller of 500 and 300, and the spare 200 units of width are split evenly,
    // giving a left edge of 100.
    EXPECT_EQ(view->wheelRect(), QRectF(100, 0, 300, 300));
    // The sounds page has no thirds: the inner circle shows the shadow disc where they would be.
    DecorationRasterCache::setPixelRatioOverride(1.0);
    auto sounds = f.quarters();
    sounds->setEditMode(false);
    const QImage image = renderWheel(*sounds);
    // The ring is empty: the outer shadow disc in middle1 shows at ring radius.
    EXPECT_EQ(image.pixelColor(wheelPoint(*sounds, -90, 0.35).toPoint()), QColor::fromRgba(MainColors::middle1));
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}

TEST(ControlWheelViewWidgetTest, SectorsKeepTheirPictureAtTheTargetsPixelRatio) {
    WheelViewFixture f;
    auto view = f.locations();
    // 800 pixels at a ratio of 2 make 400 logical units, the same size as the wheel. The ratio
    // here comes from the paint target, with no override set.
    QImage target(800, 800, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    target.fill(Qt::black);
    view->render(&target);
    WheelSectorButton* north = f.localButtons[0];
    const std::uint64_t draws = north->renderCount();
    // The kept picture covers the slice's bounds at two pixels per unit, and a repaint at
    // the same ratio uses it as it is.
    const QImage kept = north->render(2);
    EXPECT_EQ(north->renderCount(), draws);
    EXPECT_NEAR(kept.width(), 2 * north->layerRect().width(), 1);
    // The kept picture covers only the slice's bounds, which must be under 30% of the button's own
    // rectangle; this guards against storing an image of the full widget for each sector.
    EXPECT_LT(north->layerRect().width() * north->layerRect().height(), 0.3 * north->width() * north->height());
}

}  // namespace
}  // namespace lw::test
