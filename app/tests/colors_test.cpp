/*
 * Checks the application's colour tables: the standard and legacy palettes, the two readers of
 * hexadecimal colour texts, the accent colours and the gradients built from them. The colours are
 * static values shared by the whole process, so a test changes them in place and the fixture puts
 * the defaults back afterwards. Changing the accent does not rebuild the accent gradient; that
 * takes a separate call, and several checks depend on this order.
 */
#include "uikit/colors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lw::test {
namespace {

// Restores the process-wide colour sets after each test.
class ColorsTest : public ::testing::Test {
protected:
    // The gradient update comes last because it copies the accent colours as they are at that
    // moment; run earlier, it would keep the colours of the finished test.
    void TearDown() override {
        MainColors::applyPalette(false);
        MainColors::useOldColorPalette = false;
        AccentColors::changeColor("5b58dc", "DC5897");
        GradientColors::updateGradientAccent();
    }
};

TEST_F(ColorsTest, PaletteValues) {
    // The row points at the live static value instead of copying it, so the same table can be
    // compared again after each palette switch.
    struct Row {
        const char* name;
        QRgb* member;
        QRgb standard;
        QRgb legacy;
    };
    const Row rows[] = {
        {"dark", &MainColors::dark, 0xFF0C0C0C, 0xFF17171A},
        {"middle1", &MainColors::middle1, 0xFF0C0C0C, 0xFF2A292E},
        {"middle2", &MainColors::middle2, 0xFF232323, 0xFF46454D},
        {"light1", &MainColors::light1, 0xFF959595, 0xFF757380},
        {"light2", &MainColors::light2, 0xFF959595, 0xFFA4A1B2},
        {"light3", &MainColors::light3, 0xFFFFFFFF, 0xFFD5D2E2},
        {"ultraLight", &MainColors::ultraLight, 0xFFFFFFFF, 0xFFF0EDFF},
        {"buttonColor", &MainColors::buttonColor, 0xFF2D2D2D, 0xFF2A292E},
        {"circleButton", &MainColors::circleButton, 0xFF3C3C3C, 0xFF1E1E21},
        {"bottomDrawerColor", &MainColors::bottomDrawerColor, 0xFF0F0F0F, 0xFF1E1E21},
        {"soundboardBackground1", &MainColors::soundboardBackground1, 0xFF191919, 0xFF2A292E},
        {"soundboardBackground2", &MainColors::soundboardBackground2, 0xFF2E2D30, 0xFF46454D},
    };
    // The default palette holds from process start.
    EXPECT_FALSE(MainColors::useOldColorPalette);
    for (const Row& r : rows) {
        EXPECT_EQ(*r.member, r.standard) << r.name << " at start";
    }
    MainColors::applyPalette(true);
    EXPECT_TRUE(MainColors::useOldColorPalette);
    for (const Row& r : rows) {
        EXPECT_EQ(*r.member, r.legacy) << r.name << " legacy";
    }
    MainColors::applyPalette(false);
    EXPECT_FALSE(MainColors::useOldColorPalette);
    for (const Row& r : rows) {
        EXPECT_EQ(*r.member, r.standard) << r.name << " back to default";
    }
}

TEST_F(ColorsTest, HexReadersOnSixAndEightDigits) {
    struct Case {
        const char* text;
        QRgb parsed;              // AccentColors::_parseHexColor: alpha forced to FF
        std::optional<QRgb> hex;  // hexColor: 0xFF000000 added, low 32 bits kept
    };
    // The two readers differ on eight digits. For 80FF0000 the first drops the alpha and gives
    // FFFF0000, while hexColor adds: 80FF0000 + FF000000 = 17FFF0000, whose low 32 bits are
    // 7FFF0000. In the same way FF5b58dc turns into FE5B58DC.
    const Case cases[] = {
        {"5b58dc", 0xFF5B58DC, 0xFF5B58DC},   {"5B58DC", 0xFF5B58DC, 0xFF5B58DC},
        {"80FF0000", 0xFFFF0000, 0x7FFF0000}, {"FF5b58dc", 0xFF5B58DC, 0xFE5B58DC},
        {"00000000", 0xFF000000, 0xFF000000}, {"A4A1B2", 0xFFA4A1B2, 0xFFA4A1B2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccentColors::_parseHexColor(c.text), c.parsed) << c.text;
        EXPECT_EQ(hexColor(c.text), c.hex) << c.text;
    }
    // hexColor accepts a leading hash sign.
    EXPECT_EQ(hexColor("#5b58dc"), std::optional<QRgb>(0xFF5B58DC));
    // Signs, inner blanks and a 0x prefix, which the standard number parsers would take in whole
    // or in part, are refused here. One reader throws, the other returns no value.
    for (const char* bad : {"", "xyz", "12 34", "-5", "0x12"}) {
        EXPECT_THROW(AccentColors::_parseHexColor(bad), std::invalid_argument) << bad;
        EXPECT_EQ(hexColor(bad), std::nullopt) << bad;
    }
}

TEST_F(ColorsTest, ChangeColorAndGradientAccent) {
    EXPECT_EQ(AccentColors::color1, 0xFF5B58DCu);
    EXPECT_EQ(AccentColors::color2, 0xFFDC5897u);
    // The optional third colour sets both the icon and the font colour. Left out, as in the later
    // call, the two get different defaults.
    AccentColors::changeColor("112233", "445566", QString("abcdef"));
    EXPECT_EQ(AccentColors::colorHexPri, "112233");
    EXPECT_EQ(AccentColors::color1, 0xFF112233u);
    EXPECT_EQ(AccentColors::color2, 0xFF445566u);
    EXPECT_EQ(AccentColors::icon, 0xFFABCDEFu);
    EXPECT_EQ(AccentColors::fontColor, 0xFFABCDEFu);
    // Not rebuilt until asked; the computed colour already follows.
    EXPECT_EQ(GradientColors::gradientAccentStart(), 0xFF5B58DCu);
    // This colour is worked out on each call, 22% of the way from 282828 to the first accent
    // colour, so it follows at once.
    EXPECT_EQ(MainColors::playingColorOutsideWheel().rgba(), lerpColor(0xFF282828, 0xFF112233, 0.22).rgba());
    GradientColors::updateGradientAccent();
    EXPECT_EQ(GradientColors::gradientAccentStart(), 0xFF112233u);
    EXPECT_EQ(GradientColors::gradientAccentEnd(), 0xFF445566u);
    AccentColors::changeColor("5b58dc", "DC5897");
    EXPECT_EQ(AccentColors::icon, 0xFFA4A1B2u);
    EXPECT_EQ(AccentColors::fontColor, 0xFFFFFFFFu);
    // A bad text leaves the set as it was.
    EXPECT_THROW(AccentColors::changeColor("zz", "DC5897"), std::invalid_argument);
    EXPECT_EQ(AccentColors::color1, 0xFF5B58DCu);
}

TEST_F(ColorsTest, ComputedColoursAndGradients) {
    // With the default accent 5B58DC, red is 40 + 0.22 * (91 - 40) = 51.22, green 50.56 and blue
    // 79.6. Rounded to the nearest they are 51, 51 and 80, or 33, 33 and 50 in hexadecimal.
    EXPECT_EQ(MainColors::playingColorOutsideWheel().rgba(), 0xFF333350u);
    const QRectF rect(0, 0, 100, 10);
    auto ends = [](const QLinearGradient& g) {
        return std::pair{g.stops().front().second.rgba(), g.stops().back().second.rgba()};
    };
    // Both ends look alike because dark and middle1 share one value in the standard palette; the
    // legacy palette below tells them apart.
    EXPECT_EQ(ends(GradientColors::darkGrad(rect)), std::pair(0xFF0C0C0Cu, 0xFF0C0C0Cu));
    MainColors::applyPalette(true);
    EXPECT_EQ(ends(GradientColors::darkGrad(rect)), std::pair(0xFF2A292Eu, 0xFF17171Au));
    const QLinearGradient bg = GradientColors::background(rect);
    // The outer stops lie inside the range 0 to 1, so the end colours fill the strips before and
    // after them.
    EXPECT_DOUBLE_EQ(bg.stops().front().first, 0.2658);
    EXPECT_DOUBLE_EQ(bg.stops().back().first, 0.822);
    EXPECT_EQ(bg.stops().front().second.rgba(), 0xFF46454Du);
    // The gradient runs straight down the middle of the rectangle: x stays at 50 while y goes from
    // 0 to 10.
    EXPECT_EQ(bg.start(), QPointF(50, 0));
    EXPECT_EQ(bg.finalStop(), QPointF(50, 10));
}

}  // namespace
}  // namespace lw::test
