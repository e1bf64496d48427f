#include "uikit/mixer_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <limits>

namespace lw::test {
namespace {

TEST(MixerPaintersTest, PlayButtonGlowSpansFollowIntensityAndPulse) {
    struct Case {
        double intensity, pulse;
        PlayButtonGlowPainter::Glow outer, inner;
    };
    const Case cases[] = {
        {0, 0, {32.5, 44.5, 0.55}, {30.5, 37.5, 0.7}},
        {1, 1, {41.5, 74.5, 1.0}, {39, 60, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << ", pulse " << c.pulse);
        const auto glows = PlayButtonGlowPainter(Qt::red, c.pulse, c.intensity, true, 85, 16).glows();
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
    EXPECT_EQ(qAlpha(lit.pixel(100, 100 - 46)), 0);
}

TEST(MixerPaintersTest, PlayButtonGlowRepaintsOnItsInputs) {
    const PlayButtonGlowPainter base(Qt::red, 0.5, 0.5, true, 85, 16);
    EXPECT_FALSE(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, true, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, 0.6, 0.5, true, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, 0.5, 0.5, false, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::blue, 0.5, 0.5, true, 85, 16).shouldRepaint(base));
    EXPECT_TRUE(PlayButtonGlowPainter(Qt::red, std::numeric_limits<double>::quiet_NaN(), 0.5, true, 85, 16)
                    .shouldRepaint(base));
}

TEST(MixerPaintersTest, TriangleDashesRunAlongTheThreeMedians) {
    const QSizeF size(120, 120 * 1.7320508075688772 / 2);
    const auto dashes = TrianglePainter::dashes(size);
    ASSERT_FALSE(dashes.empty());
    ASSERT_EQ(dashes.size() % 3, 0u);
    const size_t perMedian = dashes.size() / 3;
    // Vertical ones first, from the apex down, 7 long, 12 apart.
    EXPECT_EQ(dashes[0], QLineF(60, 5, 60, 12));
    EXPECT_EQ(dashes[1], QLineF(60, 17, 60, 24));
    // Then those rising at 30° from the bottom-left corner, then from the bottom-right.
    EXPECT_NEAR(dashes[perMedian].p1().y(), size.height() - 2.5, 1e-9);
    EXPECT_GT(dashes[2 * perMedian].p1().x(), size.width() / 2);
    // A canvas 12 high or lower has no room for the first dash.
    EXPECT_TRUE(TrianglePainter::dashes(QSizeF(20, 12)).empty());
    EXPECT_FALSE(TrianglePainter::dashes(QSizeF(20, 12.5)).empty());
}

TEST(MixerPaintersTest, TriangleOutlineRoundsItsCorners) {
    const QSizeF size(100, 86.6);
    const QPainterPath outline = TrianglePainter::outline(size);
    EXPECT_TRUE(outline.contains(QPointF(50, 40)));
    // The sharp corners are cut off by the curves.
    EXPECT_FALSE(outline.contains(QPointF(50, 1)));
    EXPECT_FALSE(outline.contains(QPointF(1, 86)));
    EXPECT_TRUE(outline.contains(QPointF(50, 86)));
    RoundedTriangle triangle(100);
    EXPECT_NEAR(triangle.triangleSize().height(), 86.60254037844386, 1e-9);
}

}  // namespace
}  // namespace lw::test
