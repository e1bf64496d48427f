/*
 * Checks the functions that choose a wheel button's look and lay out its label, then the location
 * button that combines them with edit mode. The look tests are tables: each row applies a palette,
 * calls the function under test, builds the expected look and compares the two. Colours come from
 * a palette shared by the whole process, so the palette has to be applied before either look is
 * built. Label tests give a radius and font size and compare the text, radius and placement of
 * each line.
 */
#include "screens/wheel_buttons.h"

#include <gtest/gtest.h>

#include <functional>

#include "uikit/colors.h"

namespace lw::test {
namespace {

using WheelButtonsState = VyxPlaybackState;
using P = WheelSectorLook::Painter;

// fromRgba keeps the alpha channel, which the plain QColor constructor for a QRgb drops.
QColor c(QRgb rgb) { return QColor::fromRgba(rgb); }
// These two are fixed and do not change with the palette, unlike the MainColors values used beside
// them.
const QColor k1E(0x1E, 0x1E, 0x21);
const QColor k36(0x36, 0x35, 0x3C);
QColor white(double opacity) { return withOpacity(0xFFFFFFFF, opacity); }

// Applies a palette for one scope. The destructor sets the standard palette, not whichever was
// active before, so a legacy row cannot colour the rows or tests after it.
class WheelButtonsPalette {
public:
    explicit WheelButtonsPalette(bool legacy) { MainColors::applyPalette(legacy); }
    ~WheelButtonsPalette() { MainColors::applyPalette(false); }
};

const SectorDirectionInfo& north() { return WheelSectorDirection::outerNorth(); }

// Expected looks are built after the row's palette is applied, since colour sets follow it.
struct LookRow {
    const char* name;
    WheelButtonsState state;
    bool selected;
    // The situation table keeps this false and does not pass it on, as situationButtonLook takes
    // no such argument.
    bool indecisive;
    bool legacy;
    std::function<WheelSectorLook()> expected;
};

// Sets only what expectLook compares for this painter; the remaining fields keep their defaults.
// s1 and s2 are the positions of the two gradient stops.
WheelSectorLook sector(QColor fill, QColor from, QColor to, double s1, double s2) {
    WheelSectorLook l;
    l.painter = P::sector;
    l.fill = fill;
    l.edgeGradient.stops = {{s1, from}, {s2, to}};
    return l;
}
// The glow is left at its default, since expectLook does not compare it for a pressed look.
WheelSectorLook pressed(QColor rim, BorderSideShadowList sides, QColor dark, QColor light, QColor fill) {
    WheelSectorLook l;
    l.painter = P::pressed;
    l.rim = rim;
    l.shadows = sides;
    l.dark = dark;
    l.light = light;
    l.fill = fill;
    return l;
}
// Takes its colours in a different order from pressed(): fill comes first here and last there, and
// light and dark are swapped. All are QColor, so a mix-up still compiles.
WheelSectorLook border(QColor fill, QColor glow, BorderSideShadowList sides, QColor rim, QColor light, QColor dark) {
    WheelSectorLook l;
    l.painter = P::border;
    l.fill = fill;
    l.glow = glow;
    l.shadows = sides;
    l.rim = rim;
    l.light = light;
    l.dark = dark;
    return l;
}

// The expected painter decides which fields count. An ASSERT in here leaves only this helper, so
// the calling loop still goes on to its next row.
void expectLook(const WheelSectorLook& actual, const WheelSectorLook& expected) {
    EXPECT_EQ(actual.painter, expected.painter);
    EXPECT_EQ(actual.fill, expected.fill);
    if (expected.painter == P::sector) {
        EXPECT_TRUE(actual.edgeGradient == expected.edgeGradient);
        return;
    }
    EXPECT_EQ(actual.rim, expected.rim);
    EXPECT_EQ(actual.light, expected.light);
    EXPECT_EQ(actual.dark, expected.dark);
    if (expected.painter == P::border) {
        EXPECT_EQ(actual.glow, expected.glow);
    }
    // Sides: the sector's own list object, or an empty one.
    if (expected.shadows) {
        // Compares the pointers, not the contents: an equal copy of the list would fail.
        EXPECT_EQ(actual.shadows, expected.shadows);
    } else {
        // A null list in the expected look stands for "no sides", but the actual look must still
        // hold a list, just an empty one.
        ASSERT_TRUE(actual.shadows);
        EXPECT_TRUE(actual.shadows->empty());
    }
}

// The rows pin an order of precedence. Indecisive comes first; then any state other than stopped
// gives the border look, selected or not; then selected gives the pressed look; what is left rests
// as a plain sector.
TEST(WheelButtonsTest, LocationLookFollowsStateSelectionIndecisionAndPalette) {
    const auto sides = north().borderShadows;
    const LookRow rows[] = {
        {"resting", WheelButtonsState::stopped, false, false, false,
         [] { return sector(c(MainColors::middle1), c(MainColors::middle1), c(MainColors::circleButton), 0.55, 0.8); }},
        {"resting, legacy", WheelButtonsState::stopped, false, false, true,
         [] { return sector(c(MainColors::middle1), c(MainColors::middle1), k1E, 0.55, 0.8); }},
        {"selected, stopped", WheelButtonsState::stopped, true, false, false,
         [&] {
             return pressed(c(MainColors::middle1), sides, wheel_colors::d1(), white(0.5), c(MainColors::middle2));
         }},
        {"selected, stopped, legacy", WheelButtonsState::stopped, true, false, true,
         [&] { return pressed(c(MainColors::middle1), sides, wheel_colors::d1(), white(0.5), k1E); }},
        {"selected, playing", WheelButtonsState::playing, true, false, false,
         [&] {
             return border(MainColors::playingColorOutsideWheel(), c(AccentColors::color1), sides,
                           c(MainColors::middle2), white(0.5), wheel_colors::d1());
         }},
        {"selected, playing, legacy", WheelButtonsState::playing, true, false, true,
         [&] {
             return border(k1E, c(AccentColors::color1), sides, c(MainColors::middle1), white(0.5), wheel_colors::d1());
         }},
        {"playing elsewhere, legacy: no sides", WheelButtonsState::playing, false, false, true,
         [] {
             // The sides are dropped here, with the legacy palette and no selection. The
             // "stopping" row below is unselected too but uses the standard palette and keeps
             // them.
             return border(c(MainColors::middle1), c(AccentColors::color1), nullptr, c(MainColors::middle1), white(0.5),
                           wheel_colors::d1());
         }},
        {"starting glows light grey", WheelButtonsState::starting, true, false, false,
         [&] {
             // Only starting glows in light1; playing and stopping both use the accent colour.
             return border(MainColors::playingColorOutsideWheel(), c(MainColors::light1), sides, c(MainColors::middle2),
                           white(0.5), wheel_colors::d1());
         }},
        {"stopping glows", WheelButtonsState::stopping, false, false, false,
         [&] {
             return border(c(MainColors::middle1), c(AccentColors::color1), sides, c(MainColors::middle2), white(0.5),
                           wheel_colors::d1());
         }},
        {"indecisive, stopped", WheelButtonsState::stopped, false, true, false,
         [&] {
             // Light and dark are transparent, so the glow and rim are what mark an indecisive
             // choice.
             return border(k1E, c(AccentColors::color1), sides, c(MainColors::middle1), Qt::transparent,
                           Qt::transparent);
         }},
        {"indecisive wins over selected and starting", WheelButtonsState::starting, true, true, true,
         [&] {
             // The same look as the row above although selected, starting and legacy are all set:
             // the glow stays the accent colour and does not turn to the light grey of starting.
             return border(k1E, c(AccentColors::color1), sides, c(MainColors::middle1), Qt::transparent,
                           Qt::transparent);
         }},
    };
    for (const LookRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Needs a name: an unnamed temporary would be destroyed at the end of this statement and
        // put the standard palette back before the looks are built.
        WheelButtonsPalette palette(row.legacy);
        expectLook(localButtonLook(row.state, row.selected, row.indecisive, row.legacy, north()), row.expected());
    }
}

TEST(WheelButtonsTest, SituationLookFollowsStateSelectionAndPalette) {
    const SectorDirectionInfo& third = WheelSectorDirection::centerWest();
    const auto sides = third.borderShadows;
    // Takes the first and last colour of the background gradient. Only colours are read, so a unit
    // rectangle will do, and calling it inside the row's function makes it follow that row's
    // palette.
    auto background = [] {
        const QGradientStops s = GradientColors::background(QRectF(0, 0, 1, 1)).stops();
        return std::make_pair(s.front().second, s.back().second);
    };
    const LookRow rows[] = {
        {"resting", WheelButtonsState::stopped, false, false, false,
         [&] {
             auto [top, bottom] = background();
             return sector(c(MainColors::middle2), top, bottom, 0.1, 0.5);
         }},
        {"resting, legacy", WheelButtonsState::stopped, false, false, true,
         [&] {
             auto [top, bottom] = background();
             return sector(k36, top, bottom, 0.1, 0.5);
         }},
        {"selected", WheelButtonsState::stopped, true, false, false,
         [&] {
             // The dark shade is d2 with the standard palette and d1 with the legacy one. The
             // location buttons use d1 for both.
             return pressed(c(MainColors::middle2), sides, wheel_colors::d2(), white(0.5), c(MainColors::middle1));
         }},
        {"selected, legacy", WheelButtonsState::stopped, true, false, true,
         [&] { return pressed(k36, sides, wheel_colors::d1(), white(0.5), k1E); }},
        {"playing, selected", WheelButtonsState::playing, true, false, false,
         [&] {
             // A playing situation glows in color2, where a playing location glows in color1.
             return border(c(MainColors::middle1), c(AccentColors::color2), sides, c(MainColors::middle2), white(0.5),
                           wheel_colors::d2());
         }},
        {"starting, not selected, legacy", WheelButtonsState::starting, false, false, true,
         [&] { return border(k36, c(MainColors::light1), nullptr, k36, white(0.5), wheel_colors::d1()); }},
    };
    for (const LookRow& row : rows) {
        SCOPED_TRACE(row.name);
        WheelButtonsPalette palette(row.legacy);
        expectLook(situationButtonLook(row.state, row.selected, row.legacy, third), row.expected());
    }
}

// There is no selection for sounds: the playback state alone decides. Starting, playing and
// stopping all give the pressed look, and the border look does not occur.
TEST(WheelButtonsTest, SoundLookIsPressedInWhileItsPlaybackLives) {
    struct Row {
        const char* name;
        WheelButtonsState state;
        bool isCenter;
        bool legacy;
        // Receives the sides as an argument because inner and ring rows use different sectors, and
        // the sector is chosen only in the loop.
        std::function<WheelSectorLook(const BorderSideShadowList&)> expected;
    };
    const Row rows[] = {
        {"ring, resting", WheelButtonsState::stopped, false, false,
         [](auto&) {
             return sector(c(MainColors::middle1), c(MainColors::middle1), c(MainColors::circleButton), 0.55, 0.8);
         }},
        {"inner, resting, legacy", WheelButtonsState::stopped, true, true,
         [](auto&) {
             const QGradientStops s = GradientColors::background(QRectF(0, 0, 1, 1)).stops();
             return sector(k36, s.front().second, s.back().second, 0.1, 0.5);
         }},
        {"ring, playing", WheelButtonsState::playing, false, false,
         [](auto& sides) {
             // The light shade of a sound is white at 0.7, against 0.5 for pressed locations and
             // situations.
             return pressed(c(MainColors::middle1), sides, wheel_colors::d3(), white(0.7),
                            MainColors::playingColorOutsideWheel());
         }},
        {"inner, stopping", WheelButtonsState::stopping, true, false,
         [](auto& sides) {
             return pressed(c(MainColors::middle2), sides, wheel_colors::d3(), white(0.7), c(MainColors::middle1));
         }},
        {"ring, starting, legacy", WheelButtonsState::starting, false, true,
         [](auto& sides) {
             return pressed(c(MainColors::middle1), sides, wheel_colors::d1(), white(0.7), c(MainColors::circleButton));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WheelButtonsPalette palette(row.legacy);
        // The sector has to agree with isCenter, since the look takes its sides from it.
        const SectorDirectionInfo& info =
            row.isCenter ? WheelSectorDirection::centerSoundEast() : WheelSectorDirection::outerEast();
        expectLook(soundButtonLook(row.state, row.isCenter, row.legacy, info), row.expected(info.borderShadows));
    }
}

void expectLines(const std::vector<WheelLabelLine>& actual, const std::vector<WheelLabelLine>& expected) {
    // Stops here on a length mismatch, so the loop below never indexes past the end of the shorter
    // list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_NEAR(actual[i].radius, expected[i].radius, 1e-9) << i;
        EXPECT_EQ(actual[i].placement, expected[i].placement) << i;
    }
}

// With radius 200 a single word sits at 145, which is 0.725 of the radius. Two lines move half the
// font size of 14 to either side, to 152 and 138. Clockwise text has its top facing outwards, so
// the first word gets the larger radius; counter-clockwise text has its top facing the centre, so
// the first word gets the smaller one. Runs of spaces and tabs split words, and the remaining
// words are joined again with single spaces.
TEST(WheelButtonsTest, LocationLabelPutsTheFirstWordAboveTheRest) {
    const double r = 200, f = 14;
    using D = WheelTextDirection;
    const auto out = ArcPlacement::outside;
    struct Row {
        const char* name;
        QString text;
        D direction;
        std::vector<WheelLabelLine> expected;
    };
    const Row rows[] = {
        {"one word", QStringLiteral("Forest"), D::clockwise, {{QStringLiteral("Forest"), 145, out}}},
        {"empty slot", QString(), D::clockwise, {{QString(), 145, out}}},
        {"three words, clockwise",
         QStringLiteral("Old  Crypt\tBelow"),
         D::clockwise,
         {{QStringLiteral("Old"), 152, out}, {QStringLiteral("Crypt Below"), 138, out}}},
        {"three words, counter-clockwise",
         QStringLiteral("Old Crypt Below"),
         D::counterClockwise,
         {{QStringLiteral("Old"), 138, out}, {QStringLiteral("Crypt Below"), 152, out}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectLines(locationLabelLines(row.text, row.direction, r, f), row.expected);
    }
    // 70 is 7/12 of the radius 120, the same share that the sound test uses for its inner circle.
    expectLines(situationLabelLines(QStringLiteral("Suspense"), 120),
                (std::vector<WheelLabelLine>{{QStringLiteral("Suspense"), 70, out}}));
}

TEST(WheelButtonsTest, SoundLabelStacksUpToThreeWordsCentredOnTheirCircles) {
    const double r = 120, f = 10;
    // For radius 120 these come to 87 for the ring and 70 for the inner circle. The four-word
    // label below thus has its lines at 120, 110 and 100, and the three-word one at 67, 77 and 87.
    const double ring = 0.725 * r, inner = 7.0 / 12.0 * r;
    const auto mid = ArcPlacement::centred;
    using D = WheelTextDirection;
    auto lines = [&](const char* text, bool isCenter, D direction) {
        return soundLabelLines(QString::fromLatin1(text), isCenter, direction, r, f);
    };
    // Four words: only three shown, at b + 3 + 3f, b + 3 + 2f, b + 3 + f when clockwise.
    expectLines(lines("Sword Clash Heavy Blow", false, D::clockwise),
                (std::vector<WheelLabelLine>{{QStringLiteral("Sword"), ring + 3 + 3 * f, mid},
                                             {QStringLiteral("Clash"), ring + 3 + 2 * f, mid},
                                             {QStringLiteral("Heavy"), ring + 3 + f, mid}}));
    // Exactly three words move 3 inwards instead of out; counter-clockwise counts up.
    expectLines(lines("Sword Clash Heavy", true, D::counterClockwise),
                (std::vector<WheelLabelLine>{{QStringLiteral("Sword"), inner - 3, mid},
                                             {QStringLiteral("Clash"), inner - 3 + f, mid},
                                             {QStringLiteral("Heavy"), inner - 3 + 2 * f, mid}}));
    // A single word gets no offset and is placed outside its circle instead of centred on it.
    expectLines(lines("Thunder", true, D::clockwise),
                (std::vector<WheelLabelLine>{{QStringLiteral("Thunder"), inner, ArcPlacement::outside}}));
}

// The button is given slot 4 of the main panel together with the outer south sector, the pair the
// location mapper produces as well.
TEST(WheelButtonsTest, LocationButtonInEditModeRestsAndTheEditedSlotLightsUp) {
    SoundboardLocalButton button(WheelSectorDirection::outerSouth(), {PanelType::main, 4});
    button.setLocal(QStringLiteral("Mountain Pass"));
    button.setPlaybackState(WheelButtonsState::playing);
    button.setSelected(true);
    EXPECT_EQ(button.look().painter, P::border);
    EXPECT_EQ(button.labelColor(), c(MainColors::ultraLight));

    // The playing state and the selection are still set; edit mode only overrides how they are
    // shown, and the label dims with the look.
    button.setInEditMode(true);
    expectLook(button.look(),
               sector(c(MainColors::middle1), c(MainColors::middle1), c(MainColors::circleButton), 0.55, 0.8));
    EXPECT_EQ(button.labelColor(), c(MainColors::light1));
    EXPECT_FALSE(button.marker()->labelColor());

    // The editor opens another slot: nothing changes; this slot: the tint and a light label.
    button.setEditedSlot(WheelSlot{PanelType::sound, 4});
    EXPECT_FALSE(button.marker()->isActive());
    button.setEditedSlot(WheelSlot{PanelType::main, 4});
    EXPECT_TRUE(button.marker()->isActive());
    EXPECT_EQ(button.marker()->labelColor(), c(MainColors::ultraLight));
}

// The name is kept while the question marks are shown, so it returns without a second setLocal().
// "Forest" is one word, which makes the first line the whole label.
TEST(WheelButtonsTest, LocationLabelReadsQuestionMarksWithoutASituation) {
    SoundboardLocalButton button(WheelSectorDirection::outerNorth(), {PanelType::main, 0});
    button.setLocal(QStringLiteral("Forest"));
    button.setHasCurrentSituation(false);
    EXPECT_EQ(button.labelLines(100, 10).front().text, QStringLiteral("??"));
    button.setHasCurrentSituation(true);
    EXPECT_EQ(button.labelLines(100, 10).front().text, QStringLiteral("Forest"));
}

}  // namespace
}  // namespace lw::test
