#include "uikit/box_decoration.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "uikit/colors.h"

namespace lw::test {
namespace {

BoxShadow outer(QPointF offset, double blur, double spread = 0) {
    return {QColor(0, 0, 0), offset, blur, spread, false};
}
BoxShadow inner(QPointF offset, double blur, double spread = 0) {
    return {QColor(0, 0, 0), offset, blur, spread, true};
}

class BoxDecorationTest : public ::testing::Test {
protected:
    void SetUp() override {
        DecorationRasterCache::setPixelRatioOverride(1.0);
        DecorationRasterCache::resetStats();
    }
    void TearDown() override {
        DecorationRasterCache::setPixelRatioOverride(std::nullopt);
        MainColors::applyPalette(false);
    }
};

TEST_F(BoxDecorationTest, ShadowMargin) {
    struct Case {
        const char* name;
        std::optional<std::vector<BoxShadow>> shadows;
        double margin;
    };
    const Case cases[] = {
        {"no list", std::nullopt, 0},
        {"empty list", std::vector<BoxShadow>{}, 2},
        {"only inset", std::vector<BoxShadow>{inner({3, 3}, 10, 4)}, 2},
        {"largest outer", std::vector<BoxShadow>{outer({2, -1}, 5, 1), outer({0, 0}, 3), inner({9, 9}, 40)}, 11},
    };
    for (const Case& c : cases) {
        BoxDecoration d;
        d.boxShadow = c.shadows;
        EXPECT_DOUBLE_EQ(d.shadowMargin(), c.margin) << c.name;
    }
}

TEST_F(BoxDecorationTest, OneRasterPerDecorationObjectAndSizeKey) {
    BoxDecoration d;
    d.color = QColor(40, 40, 40);
    d.boxShadow = reliefShadows(0xFF0C0C0C, 0xFF3C3C3C, 1, 3, 2, false);
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);

    // Ten buttons of one decoration object share one raster.
    for (int i = 0; i < 10; ++i) {
        InsetBoxDecorationPainter(&d).paint(painter, QPointF(10, i * 30), QSizeF(100.004, 40));
    }
    InsetBoxDecorationPainter(&d).paint(painter, QPointF(0, 0), QSizeF(99.996, 40));
    EXPECT_EQ(DecorationRasterCache::stats().rasterisations, 1u);
    EXPECT_EQ(DecorationRasterCache::stats().hits, 10u);
    EXPECT_EQ(DecorationRasterCache::sizeKey(QSizeF(99.996, 40)), std::pair(10000, 4000));
    EXPECT_EQ(DecorationRasterCache::entryCount(&d), 1u);

    // A painter that keeps its size blits its own image without asking the cache.
    InsetBoxDecorationPainter kept(&d);
    for (int i = 0; i < 5; ++i) {
        kept.paint(painter, QPointF(0, 0), QSizeF(60, 20));
    }
    EXPECT_EQ(DecorationRasterCache::stats().rasterisations, 2u);
    EXPECT_EQ(DecorationRasterCache::stats().hits, 10u);

    // Equal in value, distinct in identity: drawn separately.
    BoxDecoration twin = d;
    EXPECT_TRUE(twin == d);
    InsetBoxDecorationPainter(&twin).paint(painter, QPointF(0, 0), QSizeF(100, 40));
    EXPECT_EQ(DecorationRasterCache::stats().rasterisations, 3u);

    // Zero sizes paint nothing and add nothing.
    InsetBoxDecorationPainter(&d).paint(painter, QPointF(0, 0), QSizeF(0, 40));
    InsetBoxDecorationPainter(&d).paint(painter, QPointF(0, 0), QSizeF(40, 0));
    EXPECT_EQ(DecorationRasterCache::entryCount(&d), 2u);

    // An entry lives as long as its decoration object.
    {
        BoxDecoration temporary = d;
        InsetBoxDecorationPainter(&temporary).paint(painter, QPointF(0, 0), QSizeF(10, 10));
        EXPECT_EQ(DecorationRasterCache::entryCount(&temporary), 1u);
    }
    BoxDecoration after;
    EXPECT_EQ(DecorationRasterCache::entryCount(&after), 0u);
}

TEST_F(BoxDecorationTest, ClipShapes) {
    BoxDecoration circle;
    circle.shape = BoxShape::circle;
    const RRect c = circle.clipShape(QRectF(0, 0, 100, 60));
    EXPECT_EQ(c.rect, QRectF(20, 0, 60, 60));
    EXPECT_EQ(c.radius, BorderRadius::circular(30));
    EXPECT_EQ(circle.getClipPath(QRectF(0, 0, 100, 60)).boundingRect(), QRectF(20, 0, 60, 60));

    BoxDecoration plain;
    EXPECT_EQ(plain.clipShape(QRectF(0, 0, 10, 10)).radius, BorderRadius{});

    // A spread larger than a corner radius leaves a square corner, never a negative radius.
    const RRect hole = RRect{QRectF(0, 0, 50, 50), BorderRadius{4, 10, 10, 10}}.inflate(-6);
    EXPECT_EQ(hole.rect, QRectF(6, 6, 38, 38));
    EXPECT_EQ(hole.radius, (BorderRadius{0, 4, 4, 4}));
}

TEST_F(BoxDecorationTest, InsetTakesPartInEqualityAndInterpolation) {
    BoxDecoration raised;
    raised.boxShadow = SubscribeButtonShadows::getUnpressedBoxShadow();
    BoxDecoration sunken;
    sunken.boxShadow = SubscribeButtonShadows::getPressedBoxShadow();
    // In the default palette the two sets differ only in their inset flags.
    ASSERT_EQ(raised.boxShadow->size(), sunken.boxShadow->size());
    for (size_t i = 0; i < raised.boxShadow->size(); ++i) {
        EXPECT_EQ((*raised.boxShadow)[i].color, (*sunken.boxShadow)[i].color);
        EXPECT_NE((*raised.boxShadow)[i].inset, (*sunken.boxShadow)[i].inset);
    }
    EXPECT_FALSE(raised == sunken);

    const BoxDecoration start = BoxDecoration::lerp(&sunken, &raised, 0);
    const BoxDecoration end = BoxDecoration::lerp(&sunken, &raised, 1);
    EXPECT_EQ(*start.boxShadow, *sunken.boxShadow);
    EXPECT_EQ(*end.boxShadow, *raised.boxShadow);

    // Between two sunken states the shadows stay inside.
    BoxDecoration deeper;
    deeper.boxShadow = reliefShadows(0xFF000000, 0xFF6E6E76, 3, 6, 5, true);
    const BoxDecoration between = BoxDecoration::lerp(&sunken, &deeper, 0.5);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE((*between.boxShadow)[i].inset) << i;
    }
    EXPECT_NEAR((*between.boxShadow)[0].offset.x(), 2.5, 1e-9);
    // A scaled decoration keeps its flags too.
    const BoxDecoration half = sunken.scale(0.5);
    EXPECT_TRUE((*half.boxShadow)[0].inset);
    EXPECT_NEAR((*half.boxShadow)[0].color.alphaF(), 0.45, 0.01);
}

TEST_F(BoxDecorationTest, RaisedAndSunkenPixels) {
    // Probes from the geometry: a raised face darkens below-right outside the box; a
    // sunken one darkens inside along its upper-left edge and leaves the outside clear.
    const QColor face(60, 60, 60);
    auto paint = [&](bool sunken) {
        BoxDecoration d;
        d.color = face;
        d.borderRadius = BorderRadius::circular(4);
        d.boxShadow = std::vector<BoxShadow>{{QColor(0, 0, 0), QPointF(4, 4), 4, 0, sunken}};
        QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 200, 200));
        QPainter p(&image);
        InsetBoxDecorationPainter(&d).paint(p, QPointF(20, 20), QSizeF(80, 40));
        return image;
    };
    const QImage raised = paint(false);
    EXPECT_LT(qGray(raised.pixel(102, 45)), 120);  // shadow outside, to the right
    EXPECT_EQ(qGray(raised.pixel(10, 10)), 200);   // clear above left
    EXPECT_EQ(raised.pixel(60, 40), face.rgb());   // flat face in the middle
    const QImage sunken = paint(true);
    EXPECT_EQ(qGray(sunken.pixel(102, 45)), 200);  // nothing outside
    EXPECT_LT(qGray(sunken.pixel(22, 40)), 40);    // dark inside the left edge
    EXPECT_EQ(sunken.pixel(80, 50), face.rgb());   // far from the lit edges: the face
}

TEST_F(BoxDecorationTest, RasterIsDrawnAtThePixelRatio) {
    BoxDecoration d;
    d.color = Qt::red;
    d.boxShadow = std::vector<BoxShadow>{outer({1, 1}, 2)};
    DecorationRasterCache::setPixelRatioOverride(2.0);
    const auto& entry = DecorationRasterCache::resolve(&d, QSizeF(10.3, 5));
    // ceil((w + 2p) × r) with p = 2 + 1 + 1 + 2 = 6.
    EXPECT_EQ(entry.margin, 6);
    EXPECT_EQ(entry.image.size(), QSize(45, 34));
}

}  // namespace
}  // namespace lw::test
