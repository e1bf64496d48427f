/*
 * Checks the play button's glow and the dashed, rounded triangle, first by their geometry and then
 * by the pixels they draw. The glow can reach an image in two ways: its painter draws it directly,
 * or a raster renders it into a frame that is then placed at the raster's origin. Several tests
 * compose both pictures and compare them channel by channel, so the painter is the reference for
 * the raster. Other tests watch when a repaint or a new frame is due, since both depend on
 * comparing inputs.
 */
#include "uikit/mixer_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace lw::test {
namespace {

TEST(MixerPaintersTest, PlayButtonGlowSpansFollowIntensityAndPulse) {
    struct Case {
        double intensity, pulse;
        PlayButtonGlowPainter::Glow outer, inner;
    };
    // The two ends of both inputs. From rest to full level the outer glow goes from 32.5 to 44.5
    // at opacity 0.55 up to 41.5 to 74.5 at opacity 1, so radii and opacity grow together.
    const Case cases[] = {
        {0, 0, {32.5, 44.5, 0.55}, {30.5, 37.5, 0.7}},
        {1, 1, {41.5, 74.5, 1.0}, {39, 60, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << ", pulse " << c.pulse);
        const auto glows = PlayButtonGlowPainter(Qt::red, c.pulse, c.intensity, true, 85, 16).glows();
        // The outer glow comes first and the inner one second. The count is asserted because the
        // lines below index into the list.
        ASSERT_EQ(glows.size(), 2u);
        EXPECT_DOUBLE_EQ(glows[0].innerRadius, c.outer.innerRadius);
        EXPECT_DOUBLE_EQ(glows[0].outerRadius, c.outer.outerRadius);
        EXPECT_NEAR(glows[0].opacity, c.outer.opacity, 1e-12);
        EXPECT_DOUBLE_EQ(glows[1].innerRadius, c.inner.innerRadius);
        EXPECT_DOUBLE_EQ(glows[1].outerRadius, c.inner.outerRadius);
        EXPECT_NEAR(glows[1].opacity, c.inner.opacity, 1e-12);
    }
}

TEST(MixerPaintersTest, PlayButtonGlowDrawsNothingWhileNotPlaying) {
    const PlayButtonGlowPainter painter(Qt::red, 1, 1, false, 85, 16);
    EXPECT_TRUE(painter.glows().empty());
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the alpha checks would read chance
    // values.
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(200, 200));
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(100, 100)), 0);

    // Playing: flat at the inner glow's opacity inside it, nothing beyond the outer glow.
    QImage lit(200, 200, QImage::Format_ARGB32_Premultiplied);
    lit.fill(Qt::transparent);
    QPainter q(&lit);
    PlayButtonGlowPainter(Qt::red, 0, 0, true, 85, 16).paint(q, QSizeF(200, 200));
    q.end();
    EXPECT_GT(qAlpha(lit.pixel(100, 100)), 200);
    // At rest the outer glow ends 44.5 from the centre, so a pixel 46 above the centre must stay
    // untouched.
    EXPECT_EQ(qAlpha(lit.pixel(100, 100 - 46)), 0);
}

TEST(MixerPaintersTest, PlayButtonGlowRepaintsOnItsInputs) {
    const PlayButtonGlowPainter base(Qt::red, 0.5, 0.5, true, 85, 16);
    // This painter equals base; each one below differs from it in a single argument, so a
    // comparison that leaves out one of these inputs fails on its own line.
    EXPECT_FALSE(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, true, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, 0.6, 0.5, true, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, false, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::blue, 0.5, 0.5, true, 85, 16).shouldRepaint(base));
    // NaN compares unequal to every number, so a pulse that is not a number must count as a
    // change.
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, std::numeric_limits<double>::quiet_NaN(), 0.5, true, 85, 16)
                    .shouldRepaint(base));
}

// The largest difference of one colour channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    // b is read at a's coordinates, so it must be at least as large as a. Taking the maximum
    // rather than an average lets a single wrong pixel show.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST(MixerPaintersTest, GlowRasterDrawsThePaintersPicture) {
    struct Case {
        const char* name;
        double intensity, pulse, size, inset, ratio;
        QRgb color, background;
    };
    const Case cases[] = {
        {"quiet, at rest", 0, 0, 85, 16, 1, 0xFF4A78C8, 0x00000000},
        {"loud, at the top", 1, 1, 85, 16, 1, 0xFFC84A9E, 0xFF23232A},
        {"half way", 0.5, 0.37, 85, 16, 1, 0xFF6FA0E0, 0xFF45444B},
        {"small layout", 0.8, 0.6, 60, 11, 1, 0xFF4A78C8, 0xFF101012},
        {"twice the pixels", 0.3, 0.9, 85, 16, 2, 0xFFE0B040, 0xFF23232A},
        {"a pixel and a half", 0.6, 0.2, 85, 16, 1.5, 0xFF40E0B0, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayButtonGlowPainter glow(QColor::fromRgba(c.color), c.pulse, c.intensity, true, c.size, c.inset);
        // The margin of 55 on each side leaves room for the whole glow: a button of 85 gets a
        // canvas of 195, and its outer glow at full level ends 74.5 from the centre, within the
        // 97.5 available.
        const QSizeF canvas(c.size + 110, c.size + 110);
        // The image is sized in device pixels while painting stays in canvas units. At ratio 1.5 a
        // canvas of 195 gives 292.5, which toSize() rounds to 293.
        QImage painted((canvas * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        painted.setDevicePixelRatio(c.ratio);
        painted.fill(QColor::fromRgba(c.background));
        // Copied after the ratio and background are set and before anything is painted, so both
        // pictures start out the same. QImage detaches on the first write, so painting one does
        // not touch the other.
        QImage rastered = painted;
        {
            // The block ends the painter before the image is used again.
            QPainter p(&painted);
            glow.paint(p, canvas);
        }
        PlayButtonGlowRaster raster;
        raster.render(glow, canvas, c.ratio);
        ASSERT_FALSE(raster.frame().isNull());
        EXPECT_EQ(raster.frame().devicePixelRatio(), c.ratio);
        {
            QPainter p(&rastered);
            p.drawImage(raster.origin(), raster.frame());
        }
        // Going through a frame of its own adds a rounding step before blending, hence two levels
        // out of 255 rather than equality.
        EXPECT_LE(largestChannelDifference(painted, rastered), 2);
        // The glow's flat middle is really drawn, not only equally absent from both.
        const QPoint middle = QPointF(canvas.width() / 2 * c.ratio, canvas.height() / 2 * c.ratio).toPoint();
        EXPECT_GT(qAlpha(rastered.pixel(middle)), 150);
    }
}

TEST(MixerPaintersTest, GlowRasterDrawsAgainOnlyForAnotherGlowOrCanvas) {
    PlayButtonGlowRaster raster;
    const QSizeF canvas(195, 195);
    raster.render(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, true, 85, 16), canvas, 1);
    raster.render(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, true, 85, 16), canvas, 1);
    EXPECT_EQ(raster.renderCount(), 1);
    // Each of these three calls changes one thing, in turn the pulse, the colour and the ratio, so
    // the count goes from 1 to 4.
    raster.render(PlayButtonGlowPainter(Qt::red, 0.51, 0.5, true, 85, 16), canvas, 1);
    raster.render(PlayButtonGlowPainter(Qt::blue, 0.51, 0.5, true, 85, 16), canvas, 1);
    raster.render(PlayButtonGlowPainter(Qt::blue, 0.51, 0.5, true, 85, 16), canvas, 2);
    EXPECT_EQ(raster.renderCount(), 4);
    // The frame covers the outer circle only (radius 59.6 at pulse 0.51 and intensity 0.5),
    // with a pixel or two of rounding on each side.
    EXPECT_GE(raster.frame().width(), 2 * 2 * 59.6);
    // Twice the radius at ratio 2 is 238.4 device pixels, so the width must lie between that and
    // 242.4. A frame of the whole canvas would be 390 wide.
    EXPECT_LE(raster.frame().width(), 2 * 2 * 59.6 + 4);
    // The frame of the last playing glow must not linger once the button stops.
    raster.render(PlayButtonGlowPainter(Qt::blue, 0.51, 0.5, false, 85, 16), canvas, 2);
    EXPECT_TRUE(raster.frame().isNull());
}

// A view repaints the glow only when the quantised pulse changes: the picture of a pulse must
// stay within a level of the picture of its step, at both ratios and both ends of intensity.
TEST(MixerPaintersTest, AQuantisedPulseDrawsThePictureOfThePulseWithinALevel) {
    const QSizeF canvas(195, 195);
    const auto composed = [&](double pulse, double intensity, double ratio) {
        // A fresh raster for every picture, so no frame kept from an earlier pulse can stand in
        // for the one under test.
        PlayButtonGlowRaster raster;
        raster.render(PlayButtonGlowPainter(Qt::red, pulse, intensity, true, 85, 16), canvas, ratio);
        QImage image((canvas * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.drawImage(raster.origin(), raster.frame());
        return image;
    };
    for (const double ratio : {1.0, 2.0}) {
        for (const double intensity : {0.0, 1.0}) {
            int steps = 0;
            // Outside the range of a pulse, so the first sample counts as a new step.
            double previous = -1;
            for (double pulse = 0; pulse <= 1.0; pulse += 0.029) {
                const double step = PlayButtonGlowRaster::quantisedPulse(pulse, ratio);
                steps += step != previous ? 1 : 0;
                previous = step;
                SCOPED_TRACE(testing::Message()
                             << "ratio " << ratio << " intensity " << intensity << " pulse " << pulse);
                EXPECT_LE(largestChannelDifference(composed(pulse, intensity, ratio), composed(step, intensity, ratio)),
                          1);
            }
            // Samples 0.029 apart from 0 to 0.986 make 35, so at least 31 of them must change the
            // step. A far coarser quantisation would fail here even where the pictures happen to
            // agree.
            EXPECT_GT(steps, 30) << "every pulse sampled here lies in a step of its own";
        }
    }
    // Both ends map onto themselves, so rest and full level are drawn exactly.
    EXPECT_EQ(PlayButtonGlowRaster::quantisedPulse(0, 1), 0.0);
    EXPECT_EQ(PlayButtonGlowRaster::quantisedPulse(1, 2), 1.0);
}

TEST(MixerPaintersTest, TriangleDashesRunAlongTheThreeMedians) {
    // The height is that of an equilateral triangle, side times √3 / 2, which gives 103.92 for a
    // side of 120.
    const QSizeF size(120, 120 * 1.7320508075688772 / 2);
    const auto dashes = TrianglePainter::dashes(size);
    ASSERT_FALSE(dashes.empty());
    // The thirds are used as offsets below, so a list that does not divide by three has to stop
    // the test here.
    ASSERT_EQ(dashes.size() % 3, 0u);
    const size_t perMedian = dashes.size() / 3;
    // Vertical ones first, from the apex down, 7 long, 12 apart.
    EXPECT_EQ(dashes[0], QLineF(60, 5, 60, 12));
    EXPECT_EQ(dashes[1], QLineF(60, 17, 60, 24));
    // Then those rising at 30° from the bottom-left corner, then from the bottom-right.
    EXPECT_NEAR(dashes[perMedian].p1().y(), size.height() - 2.5, 1e-9);
    // A first dash right of the middle shows that the last third starts from the other corner.
    EXPECT_GT(dashes[2 * perMedian].p1().x(), size.width() / 2);
    // A canvas 12 high or lower has no room for the first dash.
    EXPECT_TRUE(TrianglePainter::dashes(QSizeF(20, 12)).empty());
    // The first dash runs from 5 to 12. Ending exactly on the lower edge is not enough; half a
    // pixel more lets it in.
    EXPECT_FALSE(TrianglePainter::dashes(QSizeF(20, 12.5)).empty());
}

TEST(MixerPaintersTest, TriangleOutlineRoundsItsCorners) {
    const QSizeF size(100, 86.6);
    const QPainterPath outline = TrianglePainter::outline(size);
    EXPECT_TRUE(outline.contains(QPointF(50, 40)));
    // The sharp corners are cut off by the curves.
    EXPECT_FALSE(outline.contains(QPointF(50, 1)));
    EXPECT_FALSE(outline.contains(QPointF(1, 86)));
    // Away from the corners the edge stays straight: this point lies 0.6 above the base and is
    // still inside.
    EXPECT_TRUE(outline.contains(QPointF(50, 86)));
    RoundedTriangle triangle(100);
    EXPECT_NEAR(triangle.triangleSize().height(), 86.60254037844386, 1e-9);
}

}  // namespace
}  // namespace lw::test
