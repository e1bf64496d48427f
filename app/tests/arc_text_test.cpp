#include "uikit/arc_text.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace lw::test {
namespace {

constexpr double kPi = std::numbers::pi;

QFont arcTestFont() {
    QFont font(QStringLiteral("Poppins"));
    font.setPixelSize(14);
    return font;
}

TEST(ArcTextTest, TextIsCentredOnItsAngleAndRunsItsWay) {
    const QFont font = arcTestFont();
    const QPointF c(200, 200);
    struct Case {
        const char* name;
        double midAngle;
        ArcDirection direction;
    };
    const Case cases[] = {
        {"clockwise at the top", 0, ArcDirection::clockwise},
        {"clockwise at the east", kPi / 2, ArcDirection::clockwise},
        {"counter-clockwise at the bottom", kPi, ArcDirection::counterClockwise},
        {"counter-clockwise in the south-west", -3 * kPi / 4, ArcDirection::counterClockwise},
    };
    for (const Case& c0 : cases) {
        SCOPED_TRACE(c0.name);
        const auto glyphs =
            layoutArcText(QStringLiteral("Harbour"), font, c, 100, c0.midAngle, c0.direction, ArcPlacement::outside);
        ASSERT_EQ(glyphs.size(), 7u);
        // Screen angle of the middle: from 12 o'clock to 3 o'clock convention.
        const double mid = c0.midAngle - kPi / 2;
        // The middle glyph ("b") sits on the label's middle give or take half the
        // difference of the halves' widths.
        const double first = glyphs.front().angle, last = glyphs.back().angle;
        EXPECT_NEAR(std::remainder((first + last) / 2 - mid, 2 * kPi), 0,
                    (glyphs.front().advance + glyphs.back().advance) / 100);
        if (c0.direction == ArcDirection::clockwise) {
            EXPECT_GT(std::remainder(last - first, 2 * kPi), 0);
        } else {
            EXPECT_LT(std::remainder(last - first, 2 * kPi), 0);
        }
        for (const ArcGlyph& g : glyphs) {
            EXPECT_NEAR(std::hypot(g.baseline.x() - c.x(), g.baseline.y() - c.y()),
                        arcBaselineRadius(font, 100, c0.direction, ArcPlacement::outside), 1e-9);
        }
    }
}

TEST(ArcTextTest, OutsideTextOccupiesTheLineAboveItsCircle) {
    const QFont font = arcTestFont();
    const QFontMetricsF m(font);
    // Clockwise glyphs stand on the circle, tops outwards: baseline one descent out.
    EXPECT_NEAR(arcBaselineRadius(font, 100, ArcDirection::clockwise, ArcPlacement::outside), 100 + m.descent(), 1e-9);
    // Counter-clockwise ones hang from it, tops inwards.
    EXPECT_NEAR(arcBaselineRadius(font, 100, ArcDirection::counterClockwise, ArcPlacement::outside), 100 + m.ascent(),
                1e-9);
    // Centred text straddles the circle.
    EXPECT_NEAR(arcBaselineRadius(font, 100, ArcDirection::clockwise, ArcPlacement::centred),
                100 - (m.ascent() + m.descent()) / 2 + m.descent(), 1e-9);
}

TEST(ArcTextTest, DrawnGlyphsLandWhereTheyWereLaidOut) {
    const QFont font = arcTestFont();
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const auto glyphs = layoutArcText(QStringLiteral("MMMM"), font, QPointF(200, 200), 100, 0, ArcDirection::clockwise,
                                      ArcPlacement::outside);
    {
        QPainter p(&image);
        drawArcText(p, glyphs, font, Qt::white);
    }
    // Above the top of the circle, between radius 100 and one line out: lit.
    int lit = 0;
    for (int y = 200 - 100 - 14; y < 200 - 100; ++y) {
        for (int x = 185; x < 215; ++x) {
            lit += qRed(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 20);
    // Inside the circle: nothing.
    for (int x = 185; x < 215; ++x) {
        EXPECT_LT(qRed(image.pixel(x, 200 - 100 + 6)), 40);
    }
}

}  // namespace
}  // namespace lw::test
