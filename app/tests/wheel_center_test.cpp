/*
 * Paints the wheel's centre picture and its shadow disc into images and reads the pixels back, and
 * checks the sector tint through its gradient, path and cache. The build counter and the pixel
 * ratio override belong to classes, not objects, so they outlive a test: builds are compared with
 * an earlier reading, and an override is taken back before the test ends. The tint cache is handed
 * a painter and a size and tells whether it had to rebuild, so its tests need no canvas.
 */
#include "uikit/wheel_center.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <numbers>

#include "uikit/box_decoration.h"
#include "uikit/colors.h"

namespace lw::test {
namespace {

QImage paintCentre(WheelCenterPainter& painter, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    return image;
}

// The smallest rectangle holding every pixel that is not transparent.
QRect opaqueBounds(const QImage& image) {
    // A default QRect is null, and uniting it with another rectangle gives that rectangle, so the
    // first visible pixel sets the bounds. An image without one returns the null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

TEST(WheelCenterTest, AllCentresShareOnePictureDrawnOnce) {
    WheelCenterPainter first;
    WheelCenterPainter second;
    paintCentre(first, QSize(100, 100));
    // Read after the first painting, which builds the picture or not depending on what ran before.
    // From here on no painting may raise the count, whichever painter does it.
    const auto builds = WheelCenterPainter::buildCount();
    EXPECT_TRUE(WheelCenterPainter::isCached(19));
    const QImage a = paintCentre(second, QSize(100, 100));
    paintCentre(second, QSize(100, 100));
    EXPECT_EQ(WheelCenterPainter::buildCount(), builds);
    EXPECT_EQ(a, paintCentre(first, QSize(100, 100)));
    EXPECT_FALSE(second.shouldRepaint(first));
}

TEST(WheelCenterTest, PictureIsSeventyFiveUnitsCentredOnAnyCanvas) {
    // At ratio 1 a unit is one pixel, so the image can be measured in the picture's own units.
    DecorationRasterCache::setPixelRatioOverride(1.0);
    for (const QSize size : {QSize(200, 160), QSize(40, 40)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        WheelCenterPainter painter;
        const QImage image = paintCentre(painter, size);
        // The ring of radius 19 in middle1, stroked 3.8 wide, centred on the canvas.
        const QPointF c(size.width() / 2.0, size.height() / 2.0);
        // On the 40 × 40 canvas this is pixel (20, 39), in the last row, so the ring can be
        // checked even where the picture is cut off.
        const QColor ring = image.pixelColor((c + QPointF(0, 19)).toPoint());
        EXPECT_GT(ring.alpha(), 200);
        // A smaller canvas clips the picture, so only 200 × 160 shows its extent: 62.5 to 137.5
        // across, which truncation and one pixel of slack turn into 61 to 138.
        if (size.width() > 75) {
            const QRect bounds = opaqueBounds(image);
            EXPECT_GE(bounds.left(), static_cast<int>(c.x() - 37.5) - 1);
            EXPECT_LE(bounds.right(), static_cast<int>(c.x() + 37.5) + 1);
            EXPECT_NEAR(bounds.center().x(), c.x(), 2);
        }
    }
    // The checks above are EXPECTs, which carry on after a failure, so this reset is still
    // reached.
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}

TEST(WheelCenterTest, TintMirrorsTheGradientAroundItsMiddle) {
    QLinearGradient g(QPointF(-1, 0), QPointF(1, 0));
    const QColor x(Qt::red), y(Qt::blue);
    g.setColorAt(0, x);
    g.setColorAt(1, y);
    const QLinearGradient m = SectorTintPainter::mirroredGradient(g, QRectF(0, 0, 100, 100));
    const QGradientStops stops = m.stops();
    ASSERT_EQ(stops.size(), 4);
    const double expected[] = {0, 0.2177777777777778, 0.7822222222222222, 1};
    const QColor colours[] = {y, x, y, x};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(stops[i].first, expected[i], 1e-9) << i;
        // rgb() leaves the alpha out, so the opaque input colours can be compared here and the
        // 0.85 opacity separately.
        EXPECT_EQ(stops[i].second.rgb(), colours[i].rgb()) << i;
        EXPECT_NEAR(stops[i].second.alphaF(), 0.85, 0.01) << i;
    }
    // The alignments carry over: left middle to right middle of the square.
    EXPECT_EQ(m.start(), QPointF(0, 50));
    EXPECT_EQ(m.finalStop(), QPointF(100, 50));
}

TEST(WheelCenterTest, TintCacheRebuildsOnlyWhenItsInputsChange) {
    QLinearGradient g(QPointF(-1, 0), QPointF(1, 0));
    g.setColorAt(0, Qt::red);
    g.setColorAt(1, Qt::blue);
    SectorTintCache cache;
    const double start = -2.0, sweep = 0.78;
    EXPECT_TRUE(cache.update(SectorTintPainter(start, sweep, false, g, &cache), QSizeF(100, 100)));
    EXPECT_FALSE(cache.update(SectorTintPainter(start, sweep, false, g, &cache), QSizeF(100, 100)));
    struct Case {
        const char* name;
        SectorTintPainter painter;
        QSizeF size;
    };
    QLinearGradient other = g;
    other.setColorAt(1, Qt::green);
    // Each row changes one input of the row before and keeps the rest. Reordering them would
    // change several inputs at once, and a rebuild would no longer prove that the named input
    // causes it.
    const Case changes[] = {
        {"size", SectorTintPainter(start, sweep, false, g, &cache), QSizeF(120, 120)},
        {"start", SectorTintPainter(start + 0.1, sweep, false, g, &cache), QSizeF(120, 120)},
        {"sweep", SectorTintPainter(start + 0.1, sweep * 2, false, g, &cache), QSizeF(120, 120)},
        {"inner circle", SectorTintPainter(start + 0.1, sweep * 2, true, g, &cache), QSizeF(120, 120)},
        {"gradient", SectorTintPainter(start + 0.1, sweep * 2, true, other, &cache), QSizeF(120, 120)},
    };
    for (const Case& c : changes) {
        EXPECT_TRUE(cache.update(c.painter, c.size)) << c.name;
    }
    // The first update and the five rows; the repeated update added nothing.
    EXPECT_EQ(cache.buildCount(), 6u);
    // The inner circle's shader spans 1.8 × w, the others' w.
    const auto* inner = static_cast<const QLinearGradient*>(cache.brush().gradient());
    ASSERT_NE(inner, nullptr);
    EXPECT_NEAR(inner->finalStop().x() - inner->start().x(), 1.8 * 120, 1e-9);
    // The path is the pie slice of radius w / 2.
    EXPECT_TRUE(cache.path().contains(QPointF(60 + 50 * std::cos(start + sweep), 60 + 50 * std::sin(start + sweep))));
    // The last row leaves a slice from −1.9 to −0.34 rad. Angle −1.22 lies inside it, while (60,
    // 115) is straight down at 1.57, outside although only 55 from the centre.
    EXPECT_FALSE(cache.path().contains(QPointF(60, 115)));
}

TEST(WheelCenterTest, TintPainterRepaintsOnAnglesFlagOrGradient) {
    QLinearGradient g(QPointF(-1, 0), QPointF(1, 0));
    g.setColorAt(0, Qt::red);
    const SectorTintPainter base(1, 2, false, g, nullptr);
    EXPECT_FALSE(SectorTintPainter(1, 2, false, g, nullptr).shouldRepaint(base));
    EXPECT_TRUE(SectorTintPainter(1, 2, true, g, nullptr).shouldRepaint(base));
    // NaN is unequal to every number, but a test such as "difference above a tolerance" would be
    // false for it and miss the change.
    EXPECT_TRUE(SectorTintPainter(std::nan(""), 2, false, g, nullptr).shouldRepaint(base));
}

TEST(WheelCenterTest, WheelShadowIsADiscWithLightAndDarkSides) {
    DecorationRasterCache::setPixelRatioOverride(1.0);
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintWheelShadow(p, QRectF(10, 10, 100, 100));
    }
    EXPECT_EQ(image.pixelColor(60, 60), QColor::fromRgba(MainColors::middle1));
    // middle2 falls up and left, dark down and right.
    EXPECT_GT(qAlpha(image.pixel(10 + 14, 10 + 14 - 4)) + qAlpha(image.pixel(60, 8)), 0);
    // This corner is about 84 from the disc's centre, 34 past its rim, where the shadow must have
    // faded out.
    EXPECT_EQ(qAlpha(image.pixel(0, 119)), 0);
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}

}  // namespace
}  // namespace lw::test
