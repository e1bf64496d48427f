// wheel-demo: renders the control wheel offscreen to PNG files, at 1280×720, 1920×1080 and
// 375×667, in both palettes, in the states a game master sees: a location playing, one
// starting while a long press blends it in, one selected, the sounds page with sounds
// playing, and the edit mode with the edited slot tinted. With --check it also probes the
// pictures at points computed from the sector geometry.
//
//   wheel-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "demo_shots.h"
#include "screens/control_wheel_view.h"
#include "screens/wheel_pages.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/responsive.h"

namespace {

using namespace lw;

// Indexed by wheel slot, so the order fixes where each name appears: 0 is north, 2 east, 4 south
// and 6 west, with the inner sectors between. The length must match the eight entries of
// LocationFactory's vector and direction table.
const char* const kLocations[] = {"Forest",        "Harbour Town", "Old Crypt Below", "Tavern",
                                  "Mountain Pass", "Desert",       "Dark Swamp",      "Castle"};
// The first four names fill the centre sectors and the other eight the surrounding ring, in the
// order of SoundFactory's direction table.
const char* const kSounds[] = {"Thunder", "Wolf Howl",    "Door Creak",  "Sword Clash Heavy Blow",
                               "Rain",    "Crows",        "Bell",        "Fire Crackle",
                               "Wind",    "Horse Hooves", "Magic Spell", "Scream"};
const char* const kSituations[] = {"Relaxed", "Action", "Suspense"};

// One state to photograph. The name goes into the file name and is compared with literals in
// probe(), so renaming a scene means changing both places. The last two arguments of apply are the
// main wheel and the sounds wheel, in that order.
struct Scene {
    const char* name;
    std::function<void(std::vector<SoundboardLocalButton*>&, std::vector<SoundboardSituationButton*>&,
                       std::vector<SoundboardSoundButton*>&, SoundboardControlWheelView&, SoundboardControlWheelView&)>
        apply;
};

class LocationFactory : public ISoundboardButtonFactory {
public:
    // Sized up front so that createButton can store by index whatever order the slots are built
    // in. These are plain pointers to the buttons handed back to the caller; the factory never
    // deletes them, and scenes use them to set states.
    std::vector<SoundboardLocalButton*> buttons = std::vector<SoundboardLocalButton*>(8);
    WheelSectorButton* createButton(int index, const QString& key) override {
        // Maps a slot index to its sector, so index must be 0 to 7. The probes rely on this order:
        // location 0 is outerNorth, 2 is outerEast, 4 is outerSouth and 5 is innerSouthWest.
        static const SectorDirectionInfo* const map[] = {
            &WheelSectorDirection::outerNorth(), &WheelSectorDirection::innerNorthEast(),
            &WheelSectorDirection::outerEast(),  &WheelSectorDirection::innerSouthEast(),
            &WheelSectorDirection::outerSouth(), &WheelSectorDirection::innerSouthWest(),
            &WheelSectorDirection::outerWest(),  &WheelSectorDirection::innerNorthWest()};
        auto* b = new SoundboardLocalButton(*map[index], {PanelType::main, index});
        b->setObjectName(key);
        b->setLocal(QString::fromUtf8(kLocations[index]));
        buttons[static_cast<size_t>(index)] = b;
        return b;
    }
    // The palette flag is read while the button is being built, so the palette must be applied
    // before the window is constructed. With the old palette no explicit colour is passed.
    QWidget* createCenterButton() override {
        return new CircleButton(
            KitContent::icon(QStringLiteral("music_note"), 24, QColor::fromRgba(MainColors::light2)), [] {}, 32, 48,
            MainColors::useOldColorPalette ? std::nullopt : std::optional(QColor::fromRgba(MainColors::dark)));
    }
};

class SituationFactory : public ISoundboardButtonFactory {
public:
    std::vector<SoundboardSituationButton*> buttons = std::vector<SoundboardSituationButton*>(3);
    WheelSectorButton* createButton(int index, const QString& key) override {
        // Slots 0 to 2 go north, west, south; no situation is placed in the centre's east.
        static const SectorDirectionInfo* const map[] = {&WheelSectorDirection::centerNorth(),
                                                         &WheelSectorDirection::centerWest(),
                                                         &WheelSectorDirection::centerSouth()};
        auto* b = new SoundboardSituationButton(*map[index], QString::fromUtf8(kSituations[index]));
        b->setObjectName(key);
        buttons[static_cast<size_t>(index)] = b;
        return b;
    }
    // Situations supply no centre widget; in the main panel it comes from LocationFactory.
    QWidget* createCenterButton() override { return nullptr; }
};

class SoundFactory : public ISoundboardButtonFactory {
public:
    std::vector<SoundboardSoundButton*> buttons = std::vector<SoundboardSoundButton*>(12);
    WheelSectorButton* createButton(int index, const QString& key) override {
        // Entries 0 to 3 are the centre sectors, which is the same split as the index < 4 flag
        // passed to the button below. Entries 4 to 11 repeat the order of the location table, so
        // sound 6 sits at outerEast just as location 2 does.
        static const SectorDirectionInfo* const map[] = {
            &WheelSectorDirection::centerSoundNorth(), &WheelSectorDirection::centerSoundEast(),
            &WheelSectorDirection::centerSoundSouth(), &WheelSectorDirection::centerSoundWest(),
            &WheelSectorDirection::outerNorth(),       &WheelSectorDirection::innerNorthEast(),
            &WheelSectorDirection::outerEast(),        &WheelSectorDirection::innerSouthEast(),
            &WheelSectorDirection::outerSouth(),       &WheelSectorDirection::innerSouthWest(),
            &WheelSectorDirection::outerWest(),        &WheelSectorDirection::innerNorthWest()};
        auto* b = new SoundboardSoundButton(*map[index], {PanelType::sound, index}, index < 4);
        b->setObjectName(key);
        b->setSound(QString::fromUtf8(kSounds[index]));
        buttons[static_cast<size_t>(index)] = b;
        return b;
    }
    QWidget* createCenterButton() override {
        return new CircleButton(
            KitContent::icon(QStringLiteral("search"), 24, QColor::fromRgba(MainColors::light2)), [] {}, 32, 48,
            MainColors::useOldColorPalette ? std::nullopt : std::optional(QColor::fromRgba(MainColors::dark)));
    }
};

// A window with the soundboard's background and the two wheel pages: side by side in
// landscape, only the one asked for otherwise.
class Window : public QWidget {
public:
    // Builds both wheels in either layout, so scenes can always set states on all the buttons,
    // even those of a hidden wheel. The factories are members because their button vectors are
    // read after the constructor returns.
    Window(QSize size, bool soundsOnly) : m_soundsOnly(soundsOnly) {
        resize(size);
        // Lets show() make the widgets visible in Qt's sense, which probe() checks with
        // isVisible(), without putting a window on the screen.
        setAttribute(Qt::WA_DontShowOnScreen);
        main = SoundboardMainControlPanelView(locations, situations).build(this);
        sound = SoundboardSoundControlPanelView(sounds).build(this);
        const QRectF r(QPointF(0, 0), QSizeF(size));
        if (Responsive::isLandscape(QSizeF(size))) {
            // Each wheel is a square centred in its half of the window, limited by height or by
            // half the width. At 1280×720 that is min(619.2, 588.8) = 588.8, so the left wheel
            // spans x from 25.6 to 614.4 before toAlignedRect widens it to whole pixels.
            const double side = std::min(r.height() * 0.86, r.width() / 2 * 0.92);
            main->setGeometry(QRectF(r.width() / 4 - side / 2, r.center().y() - side / 2, side, side).toAlignedRect());
            sound->setGeometry(
                QRectF(3 * r.width() / 4 - side / 2, r.center().y() - side / 2, side, side).toAlignedRect());
        } else {
            // Both wheels take the same box with a 10 pixel margin, and one is then hidden. At
            // 375×667 the side is 355 and the box starts at (10, 156).
            const double side = r.width() - 20;
            const QRect box = QRectF(10, r.center().y() - side / 2, side, side).toAlignedRect();
            main->setGeometry(box);
            sound->setGeometry(box);
            (m_soundsOnly ? main : sound)->hide();
        }
    }

    LocationFactory locations;
    SituationFactory situations;
    SoundFactory sounds;
    SoundboardControlWheelView* main = nullptr;
    SoundboardControlWheelView* sound = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(rect()));
    }

private:
    bool m_soundsOnly;
};

using State = VyxPlaybackState;

const std::vector<Scene>& scenes() {
    // Built once, on the first call, and shared by all pictures. The lambdas keep no state of
    // their own; they only change the buttons and wheels passed in.
    static const std::vector<Scene> all = {
        {"playing",
         [](auto& locations, auto& situations, auto& sounds, auto&, auto&) {
             // Forest plays and is the selected slot; the relaxed situation plays its music.
             locations[0]->setSelected(true);
             locations[0]->setPlaybackState(State::playing);
             situations[0]->setSelected(true);
             situations[0]->setPlaybackState(State::playing);
             // One centre sector and one ring sector play, so the sounds page shows both kinds
             // active.
             sounds[1]->setPlaybackState(State::playing);
             sounds[6]->setPlaybackState(State::playing);
         }},
        {"starting_indecisive",
         [](auto& locations, auto& situations, auto&, auto&, auto&) {
             // A long press on Tavern: it starts beside Forest, both blended.
             locations[0]->setIndecisive(true);
             locations[0]->setPlaybackState(State::playing);
             locations[3]->setIndecisive(true);
             locations[3]->setPlaybackState(State::starting);
             // Starts without the indecisive flag. This is the outerEast slot whose light grey
             // glow probe() looks for.
             locations[2]->setPlaybackState(State::starting);
             situations[1]->setSelected(true);
             situations[1]->setPlaybackState(State::starting);
         }},
        {"selected",
         [](auto& locations, auto& situations, auto&, auto&, auto&) {
             // Nothing plays: Castle is selected and looks pressed in.
             locations[7]->setSelected(true);
             situations[2]->setSelected(true);
         }},
        {"edit_mode",
         [](auto& locations, auto&, auto& sounds, auto& main, auto& sound) {
             for (auto* b : locations) {
                 // Every button is given the same edited slot, while its own slot was set by the
                 // factory. Slot 4 is outerSouth, where probe() expects the tint.
                 b->setInEditMode(true);
                 b->setEditedSlot(WheelSlot{PanelType::main, 4});
             }
             for (auto* b : sounds) {
                 b->setEditedSlot(WheelSlot{PanelType::sound, 2});
             }
             main.setEditMode(true);
             sound.setEditMode(true);
         }},
    };
    return all;
}

using demo::distance;
using demo::Probe;

// Takes window coordinates and rounds to the nearest pixel, so it relies on the image having one
// pixel per window unit.
QColor pixelAt(const QImage& image, QPointF p) { return image.pixelColor(p.toPoint()); }

// A point of a wheel at a fraction of its side from the centre, along a sector's middle.
QPointF onWheel(const SoundboardControlWheelView& wheel, const SectorDirectionInfo& info, double radius) {
    // Moves the rectangle from the wheel's own coordinates to the window's, which the image uses.
    const QRectF r = wheel.wheelRect().translated(wheel.pos());
    // Sector angles count from straight up, whereas cos and sin count from the right. With y
    // pointing down, a midAngle of 0 becomes −π/2 and lands above the centre, and π/2 becomes 0
    // and lands to its right.
    const double angle = info.midAngle - std::numbers::pi / 2;
    return r.center() + QPointF(radius * r.width() * std::cos(angle), radius * r.width() * std::sin(angle));
}

// Returns the checks that suit the scene, judged on the main wheel alone. The palette used for the
// picture must still be applied, because the expected colours are read here.
std::vector<Probe> probe(const char* scene, const Window& window, const QImage& image) {
    std::vector<Probe> probes;
    const SoundboardControlWheelView& wheel = *window.main;
    // In the sounds-only pictures the main wheel is hidden, so there is nothing to measure and the
    // list stays empty.
    if (!wheel.isVisible()) {
        return probes;
    }
    const double W = wheel.wheelRect().width();
    // The glow band lies between R − 8 and R − 4 of the ring's radius R = 0.45 W; the face's
    // soft outline and the dark arc line darken its inner part, so the band's brightest
    // point is probed.
    auto bandColour = [&](const SectorDirectionInfo& info, const QColor& expected) {
        QColor best;
        // Takes eight samples, from 4.5 to 8 pixels inside the ring, and keeps the one nearest the
        // expected colour. The division by W turns pixels into the fraction onWheel wants: with W
        // = 600 and d = 4.5 it is 265.5 / 600 = 0.4425.
        for (double d = 4.5; d <= 8; d += 0.5) {
            const QColor px = pixelAt(image, onWheel(wheel, info, (0.45 * W - d) / W));
            // A default QColor is invalid, so the first sample is always accepted.
            if (!best.isValid() || distance(px, expected) < distance(best, expected)) {
                best = px;
            }
        }
        return best;
    };
    const QColor accent = QColor::fromRgba(AccentColors::color1);
    const QColor face = QColor::fromRgba(MainColors::middle1);
    const QString name = QString::fromLatin1(scene);
    if (name == QLatin1String("playing") || name == QLatin1String("starting_indecisive")) {
        const QColor glow = bandColour(WheelSectorDirection::outerNorth(), accent);
        probes.push_back({"the playing location glows in the accent colour", distance(glow, accent) < 60, glow});
    }
    if (name == QLatin1String("starting_indecisive")) {
        const QColor glow = bandColour(WheelSectorDirection::outerEast(), QColor::fromRgba(MainColors::light1));
        probes.push_back(
            {"a starting location glows light grey", distance(glow, QColor::fromRgba(MainColors::light1)) < 60, glow});
    }
    if (name == QLatin1String("selected") || name == QLatin1String("playing")) {
        // South is slot 4, which neither of these two scenes touches.
        const QColor rest = pixelAt(image, onWheel(wheel, WheelSectorDirection::outerSouth(), 0.33));
        probes.push_back({"a resting location shows its face colour", distance(rest, face) < 40, rest});
    }
    if (name == QLatin1String("edit_mode")) {
        // The edited slot (south) takes the accent tint; its neighbour keeps its face.
        const QColor tint = pixelAt(image, onWheel(wheel, WheelSectorDirection::outerSouth(), 0.33));
        // Compares channels with the face instead of with a fixed tint, so the check follows the
        // palette: a face with blue 50 needs a blue of at least 111.
        probes.push_back(
            {"the edited slot is tinted", tint.blue() > face.blue() + 60 && tint.red() > face.red() + 40, tint});
        const QColor plain = pixelAt(image, onWheel(wheel, WheelSectorDirection::innerSouthWest(), 0.33));
        probes.push_back({"a slot not edited keeps its face", distance(plain, face) < 40, plain});
    }
    // The label of a resting location sits at 0.725 r along its middle: a light glyph
    // pixel lies near the middle of the one-line label.
    {
        const SectorDirectionInfo& info = WheelSectorDirection::outerSouth();
        const double r = 0.45 * W;
        bool lit = false;
        // Scans outwards and across the label until one light pixel turns up, since any single
        // point may fall between glyphs. With W = 600, r is 270 and the scan covers radii 195.75
        // to 212.75, about 10 pixels to either side.
        for (double dr = 0; dr < 18 && !lit; dr += 1) {
            for (double da = -0.05; da <= 0.05 && !lit; da += 0.005) {
                // The direction object is shared, so the angle is shifted on a copy.
                SectorDirectionInfo shifted = info;
                shifted.midAngle += da;
                const QColor px = pixelAt(image, onWheel(wheel, shifted, (0.725 * r + dr) / W));
                // The margin of 40 lets partly covered, antialiased glyph pixels count as lit.
                lit = px.lightness() > QColor::fromRgba(MainColors::light1).lightness() - 40;
            }
        }
        // The result comes from a search, so there is no single colour to report and an invalid
        // one is passed.
        probes.push_back({"a location label is drawn at 0.725 r", lit, QColor()});
    }
    return probes;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin.
    demo::preferOffscreen();
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> shots = demo::ShotWriter::fromArguments(argc, argv, "wheel-demo");
    if (!shots) {
        return 2;
    }
    loadKitFonts();
    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const bool legacy : {false, true}) {
        // Applied before any window of this round is built, since the centre buttons read the
        // palette during construction.
        MainColors::applyPalette(legacy);
        for (const QSize size : sizes) {
            const bool landscape = Responsive::isLandscape(QSizeF(size));
            for (const Scene& scene : scenes()) {
                // Landscape shows both wheels in one picture; otherwise each scene is rendered
                // twice, once per wheel.
                for (const bool soundsOnly : landscape ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
                    // A fresh window for each picture keeps one scene's button states out of the
                    // next.
                    Window window(size, soundsOnly);
                    scene.apply(window.locations.buttons, window.situations.buttons, window.sounds.buttons,
                                *window.main, *window.sound);
                    window.show();
                    const QImage image = demo::renderWidget(window, size);
                    // Gives names such as wheel_1280x720_default_playing or
                    // wheel_375x667_legacy_edit_mode_sounds. The suffix keeps the two portrait
                    // pictures of a scene from sharing a name.
                    const QString name = QStringLiteral("wheel_%1x%2_%3_%4%5")
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(legacy ? QStringLiteral("legacy") : QStringLiteral("default"))
                                             .arg(QString::fromLatin1(scene.name))
                                             .arg(soundsOnly ? QStringLiteral("_sounds") : QString());
                    // The callback captures the window, image and scene by reference, so it is
                    // valid only within this iteration.
                    shots->write(name, image, [&] { return probe(scene.name, window, image); });
                }
            }
        }
    }
    MainColors::applyPalette(false);
    return shots->finish();
}
