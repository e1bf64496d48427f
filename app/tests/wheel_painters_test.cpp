/*
 * Paints single wheel sectors on a black canvas and samples pixels by radius and angle to see
 * which layer shows there. The samples share one sector of radius 90 pointing straight up, so a
 * position such as R − 4 is always 86. Tests give the layers distinct colours to tell them apart,
 * or equal ones so that only edge lines and glows stand out. The palette is global state, switched
 * through a guard object that restores the modern one. The last test compares painters without
 * drawing and fixes which inputs call for a repaint.
 */
#include "uikit/wheel_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>

#include "uikit/colors.h"

namespace lw::test {
namespace {

constexpr double kWheelPaintersPi = std::numbers::pi;
// A sector centred straight up, 45° wide.
constexpr double kStart = -1.9634954084936207;
// In degrees the sector runs from −112.5 to −67.5, so −90 is its middle and +90 lies opposite.
constexpr double kSweep = 0.7853981633974483;
constexpr double kWheelPaintersNaN = std::numeric_limits<double>::quiet_NaN();

// Every call makes a new list object, even for equal values; the repaint test depends on that.
BorderSideShadowList sides(std::initializer_list<BorderSideShadow> values) {
    return std::make_shared<const std::vector<BorderSideShadow>>(values);
}

template <class Painter>
QImage paintOnBlack(const Painter& painter, int side = 200) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // An opaque ground lets samples be compared with plain opaque colours, and a pixel nothing was
    // drawn on reads as exact black.
    image.fill(Qt::black);
    QPainter p(&image);
    painter.paint(p, QSizeF(side, side));
    return image;
}

// The pixel at radius d from the centre of a 200 × 200 canvas, `degrees` from 3 o'clock.
QColor at(const QImage& image, double d, double degrees) {
    // For example, d = 60 at −90° reads pixel (100, 40). The fixed centre of 100 fits only the
    // default side of 200.
    const double a = degrees * kWheelPaintersPi / 180;
    return image.pixelColor(QPointF(100 + d * std::cos(a), 100 + d * std::sin(a)).toPoint());
}

// Switches the global palette for one scope. The destructor always applies the modern palette
// rather than the one found before, so a nested guard would end the outer one's setting early.
class LegacyPalette {
public:
    explicit LegacyPalette(bool legacy) { MainColors::applyPalette(legacy); }
    ~LegacyPalette() { MainColors::applyPalette(false); }
};

TEST(WheelPaintersTest, SideNamesHaveTheirTextForm) {
    EXPECT_EQ(toString(BorderSideShadow::topLightShadow), "BorderSideShadow.topLightShadow");
    EXPECT_EQ(toString(BorderSideShadow::rightDarkShadow), "BorderSideShadow.rightDarkShadow");
}

TEST(WheelPaintersTest, SectorPainterFillsThePieSliceAndMarksItsStartEdge) {
    // With radius 90 the stops fall at 49.5 and 72, so the samples at 30 and 85 lie well inside
    // the pure red and pure green parts.
    GradientStops edge{{{0.55, QColor(Qt::red)}, {0.8, QColor(Qt::green)}}};
    const QImage image = paintOnBlack(WheelSectorPainter(90, kStart, kSweep, QColor(Qt::blue), edge));
    // Inside the slice: the fill; outside: untouched.
    EXPECT_EQ(at(image, 60, -90), QColor(Qt::blue));
    EXPECT_EQ(at(image, 60, 90), QColor(Qt::black));
    EXPECT_EQ(at(image, 95, -90), QColor(Qt::black));
    // The start edge lies 0.3° past the start angle; its colour runs from the centre to
    // the rim: red up to 0.55 R, green from 0.8 R.
    const double edgeDegrees = kStart * 180 / kWheelPaintersPi + 0.3;
    // The edge is a thin line blended with its surroundings, so the checks ask for a strong
    // channel and not for the exact colour.
    EXPECT_GT(at(image, 30, edgeDegrees).red(), 150);
    EXPECT_GT(at(image, 85, edgeDegrees).green(), 150);
}

TEST(WheelPaintersTest, PressedPainterShowsRimAroundASmallerFace) {
    const WheelPressedSectorPainter painter(QColor(Qt::red), sides({}), Qt::black, Qt::white, QColor(Qt::blue), 90,
                                            kStart, kSweep);
    const QImage image = paintOnBlack(painter);
    EXPECT_EQ(at(image, 60, -90), QColor(Qt::blue));
    // Between R − 4 and R: the rim.
    EXPECT_EQ(at(image, 88, -90), QColor(Qt::red));
    // The rim runs 2° past the end of the face.
    const QColor past = at(image, 80, kStart * 180 / kWheelPaintersPi + 45 + 1);
    // The face ends at −67.5° and the rim at −65.5°; this sample at −66.5° lies between them. At
    // radius 80 a degree is only about 1.4 pixels, so some blending with the neighbours is allowed
    // for.
    EXPECT_GT(past.red(), 150);
    EXPECT_LT(past.blue(), 100);
}

TEST(WheelPaintersTest, EmptySideListDrawsOnlyTheFills) {
    const QColor L(Qt::white), D(Qt::black);
    // Counts the pixels that are neither the given colour nor the black ground. Rim and face are
    // both blue here, so what remains is antialiasing at the edges and the side lines.
    auto count = [](const QImage& image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixelColor(x, y) != colour && image.pixelColor(x, y) != QColor(Qt::black) ? 1 : 0;
            }
        }
        return n;
    };
    const QImage plain = paintOnBlack(
        WheelPressedSectorPainter(QColor(Qt::blue), sides({}), D, L, QColor(Qt::blue), 90, kStart, kSweep));
    const QImage lined = paintOnBlack(WheelPressedSectorPainter(
        QColor(Qt::blue), sides({BorderSideShadow::leftLightShadow}), D, L, QColor(Qt::blue), 90, kStart, kSweep));
    // Only antialiased edge pixels differ from the two fills without sides.
    EXPECT_LT(count(plain, QColor(Qt::blue)), count(lined, QColor(Qt::blue)));
    // One degree inside the start edge, where the left light line runs: pure blue without the
    // line, changed with it.
    EXPECT_EQ(at(plain, 60, kStart * 180 / kWheelPaintersPi + 1), QColor(Qt::blue));
    EXPECT_NE(at(lined, 60, kStart * 180 / kWheelPaintersPi + 1), QColor(Qt::blue));
}

// The border painter: the glowing band between R − 8 and R − 4 is the glow colour.
TEST(WheelPaintersTest, BorderPainterGlowsBetweenItsRimAndFace) {
    const WheelBoarderSectorPainter painter(QColor(Qt::blue), QColor(Qt::green), sides({}), QColor(Qt::red), 90, kStart,
                                            kSweep);
    const QImage image = paintOnBlack(painter);
    EXPECT_EQ(at(image, 60, -90), QColor(Qt::blue));
    // The face's soft outline darkens the band's inner half; its outer half is pure glow.
    EXPECT_GT(at(image, 85, -90).green(), 200);
    // Radius 85 lies between R − 8 = 82 and R − 4 = 86, where the second colour, green, shows; 89
    // lies between 86 and 90, where the fourth, red, does. Each check also rules out the other
    // colour, so swapped layers would fail.
    EXPECT_LT(at(image, 85, -90).red(), 10);
    EXPECT_GT(at(image, 89, -90).red(), 240);
    EXPECT_LT(at(image, 89, -90).green(), 10);
}

TEST(WheelPaintersTest, BorderPainterDropsArcGlowsAndRightLineInTheLegacyPalette) {
    // All fills are black and both shadow colours white, so any lightness at the sampled points
    // comes from an arc glow or a side line.
    const auto all = sides({BorderSideShadow::topLightShadow, BorderSideShadow::rightLightShadow});
    auto paint = [&](bool legacy) {
        // The guard lives until the image has been returned, so the painter is both created and
        // drawn under the chosen palette.
        LegacyPalette palette(legacy);
        return paintOnBlack(WheelBoarderSectorPainter(QColor(Qt::black), QColor(Qt::black), all, QColor(Qt::black), 90,
                                                      kStart, kSweep, QColor(Qt::white), QColor(Qt::white)));
    };
    const QImage modern = paint(false);
    const QImage legacy = paint(true);
    // The arc glow peaks at 0.99 of R − 4 on a stroke around R − 8.
    EXPECT_GT(at(modern, 82, -90).lightness(), 20);
    EXPECT_LT(at(legacy, 82, -90).lightness(), 5);
    // The right light line at R − 4, 1° past the end.
    const double right = (kStart + kSweep) * 180 / kWheelPaintersPi + 1;
    // One degree past the sector's end is −66.5°, outside the face, so the line is not hidden by
    // it.
    EXPECT_GT(at(modern, 50, right).lightness(), 20);
    EXPECT_LT(at(legacy, 50, right).lightness(), 5);
}

TEST(WheelPaintersTest, BorderPainterKeepsItsDarkLinesAndLeftLightLineInTheLegacyPalette) {
    LegacyPalette palette(true);
    // The two shadow colours are left at their defaults, so the light found here can only come
    // from the line's own colour.
    const QImage image = paintOnBlack(WheelBoarderSectorPainter(QColor(Qt::black), QColor(Qt::black),
                                                                sides({BorderSideShadow::leftLightShadow}),
                                                                QColor(Qt::black), 90, kStart, kSweep));
    // The light line colour 60/60/64 at 0.9, blurred.
    EXPECT_GT(at(image, 50, kStart * 180 / kWheelPaintersPi + 1).red(), 10);
}

TEST(WheelPaintersTest, BorderPainterShadowColoursDefaultToTransparent) {
    const auto arc = sides({BorderSideShadow::topLightShadow, BorderSideShadow::rightLightShadow});
    // The same sides and sample points as in the palette test, but without the two white colours:
    // nothing may be drawn there, so exact black is expected even in the modern palette.
    const QImage image = paintOnBlack(
        WheelBoarderSectorPainter(QColor(Qt::black), QColor(Qt::black), arc, QColor(Qt::black), 90, kStart, kSweep));
    EXPECT_EQ(at(image, 82, -90), QColor(Qt::black));
    EXPECT_EQ(at(image, 50, (kStart + kSweep) * 180 / kWheelPaintersPi + 1), QColor(Qt::black));
}

TEST(WheelPaintersTest, ShouldRepaintFollowsGeometryColoursAndListIdentity) {
    // The same content in two separate objects, to tell comparison by identity from comparison by
    // value.
    const auto list = sides({BorderSideShadow::topDarkShadow});
    const auto equalList = sides({BorderSideShadow::topDarkShadow});
    const WheelPressedSectorPainter pressed(Qt::red, list, Qt::black, Qt::white, Qt::blue, 90, kStart, kSweep);
    struct Case {
        const char* name;
        WheelPressedSectorPainter next;
        bool repaint;
    };
    // Each row differs from the painter above in at most one input, so a wrong answer points at
    // the input named.
    const Case cases[] = {
        {"same inputs, same list object", {Qt::red, list, Qt::black, Qt::white, Qt::blue, 90, kStart, kSweep}, false},
        {"equal but different list", {Qt::red, equalList, Qt::black, Qt::white, Qt::blue, 90, kStart, kSweep}, true},
        {"radius", {Qt::red, list, Qt::black, Qt::white, Qt::blue, 91, kStart, kSweep}, true},
        {"NaN radius", {Qt::red, list, Qt::black, Qt::white, Qt::blue, kWheelPaintersNaN, kStart, kSweep}, true},
        {"sweep", {Qt::red, list, Qt::black, Qt::white, Qt::blue, 90, kStart, kSweep + 0.1}, true},
        {"dark colour", {Qt::red, list, Qt::gray, Qt::white, Qt::blue, 90, kStart, kSweep}, true},
        {"light colour", {Qt::red, list, Qt::black, Qt::gray, Qt::blue, 90, kStart, kSweep}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.next.shouldRepaint(pressed), c.repaint) << c.name;
    }
    // A NaN is a difference even against itself.
    const WheelPressedSectorPainter nan(Qt::red, list, Qt::black, Qt::white, Qt::blue, 90, kWheelPaintersNaN, kSweep);
    // Comparing an object with itself also rules out a shortcut that returns false when both sides
    // are the same object.
    EXPECT_TRUE(nan.shouldRepaint(nan));

    const WheelBoarderSectorPainter border(Qt::blue, Qt::green, list, Qt::red, 90, kStart, kSweep);
    // The border painter's shadow colours take no part.
    EXPECT_FALSE(WheelBoarderSectorPainter(Qt::blue, Qt::green, list, Qt::red, 90, kStart, kSweep, Qt::white, Qt::white)
                     .shouldRepaint(border));
    // Only the list object differs, not its content, and that is enough, as for the pressed
    // painter.
    EXPECT_TRUE(
        WheelBoarderSectorPainter(Qt::blue, Qt::green, equalList, Qt::red, 90, kStart, kSweep).shouldRepaint(border));
    EXPECT_TRUE(
        WheelBoarderSectorPainter(Qt::blue, Qt::yellow, list, Qt::red, 90, kStart, kSweep).shouldRepaint(border));

    const GradientStops edge{{{0.55, QColor(Qt::red)}, {0.8, QColor(Qt::green)}}};
    const WheelSectorPainter sector(90, kStart, kSweep, Qt::blue, edge);
    EXPECT_FALSE(WheelSectorPainter(90, kStart, kSweep, Qt::blue, edge).shouldRepaint(sector));
    // Angles, radius and fill are unchanged, so the repaint can come only from the edge's stops.
    EXPECT_TRUE(WheelSectorPainter(90, kStart, kSweep, Qt::blue, GradientStops{{{0.5, QColor(Qt::red)}}})
                    .shouldRepaint(sector));
    EXPECT_TRUE(WheelSectorPainter(90, kStart, kSweep, Qt::cyan, edge).shouldRepaint(sector));
}

}  // namespace
}  // namespace lw::test
