#include "uikit/small_painters.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <numbers>

namespace lw::test {
namespace {

QImage paintCircle(int count, int index) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    DividedCirclePainter(Qt::white, Qt::green, count, index, Qt::red).paint(p, QSizeF(100, 100));
    return image;
}

// The pixel at the middle of sector i, halfway out along its centre line.
QPoint sectorMiddle(int count, int i) {
    const double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / count;
    return QPoint(static_cast<int>(50 + 25 * std::cos(angle)), static_cast<int>(50 + 25 * std::sin(angle)));
}

TEST(SmallPaintersTest, DividedCircleFillsOnlyTheHighlightedSector) {
    struct Case {
        int count, index;
    };
    for (const Case c : {Case{4, 0}, Case{4, 3}, Case{8, 5}, Case{8, -1}}) {
        SCOPED_TRACE(testing::Message() << c.count << " sectors, index " << c.index);
        const QImage image = paintCircle(c.count, c.index);
        for (int i = 0; i < c.count; ++i) {
            const QRgb px = image.pixel(sectorMiddle(c.count, i));
            EXPECT_EQ(px == qRgb(255, 0, 0), i == c.index) << "sector " << i;
        }
        // The outline: r = 50 − 1.
        EXPECT_GT(qRed(image.pixel(50, 1)) + qGreen(image.pixel(50, 1)), 100);
    }
    // With eight sectors the spokes lie at −112.5°, −67.5°, …: straight up is a sector's
    // middle, not a spoke.
    const QImage eight = paintCircle(8, -1);
    EXPECT_EQ(eight.pixel(50, 20), qRgb(0, 0, 0));
    const double spoke = -112.5 * std::numbers::pi / 180;
    EXPECT_GT(
        qGreen(eight.pixel(static_cast<int>(50 + 30 * std::cos(spoke)), static_cast<int>(50 + 30 * std::sin(spoke)))),
        60);
}

TEST(SmallPaintersTest, BorderGradientRingIsOneUnitWide) {
    const QPainterPath ring = BorderGradientPainter::ringPath(QSizeF(30, 30));
    EXPECT_TRUE(ring.contains(QPointF(0.5, 15)));
    EXPECT_TRUE(ring.contains(QPointF(29.5, 15)));
    EXPECT_FALSE(ring.contains(QPointF(1.5, 15)));
    EXPECT_FALSE(ring.contains(QPointF(15, 15)));
    // At the corners: 30 outside, 29 inside, so the ring follows the rounding.
    EXPECT_FALSE(ring.contains(QPointF(2, 2)));
    const QPainterPath wide = BorderGradientPainter::ringPath(QSizeF(100, 60));
    EXPECT_TRUE(wide.contains(QPointF(50, 0.5)));
    EXPECT_FALSE(wide.contains(QPointF(50, 1.5)));
}

TEST(SmallPaintersTest, UnionLinePassesItsPoints) {
    const QPainterPath path = AmbienceUnionPainter::path(QSizeF(180, 20));
    EXPECT_EQ(path.elementAt(0), QPointF(0, 0));
    EXPECT_EQ(path.currentPosition(), QPointF(180, 0));
    EXPECT_EQ(path.pointAtPercent(0.5).toPoint(), QPoint(90, 20));  // the stem reaches the bottom centre
    QImage image(180, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    AmbienceUnionPainter().paint(p, QSizeF(180, 20));
    p.end();
    EXPECT_GT(qAlpha(image.pixel(60, 10)), 100);  // the middle line at h / 2
    EXPECT_EQ(qAlpha(image.pixel(60, 3)), 0);
}

}  // namespace
}  // namespace lw::test
