/*
 * Tests where a slider's track lies, how its drawn images are shared through a cache, and how it
 * answers to the mouse, its value and being disabled. The widgets are never shown: they are
 * resized, then drawn into an image or sent mouse events. The cache is static and outlives a
 * single test, so its counters are compared with an earlier reading.
 */
#include "uikit/slider_shapes.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include "uikit/colors.h"

namespace lw::test {
namespace {

QImage sliderGrab(QWidget& w) {
    // A new QImage holds undefined pixels, so it is filled with opaque black first; whatever the
    // widget leaves unpainted or translucent then has a known colour.
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

TEST(SliderShapesTest, PreferredTrackRect) {
    struct Case {
        const char* name;
        bool wideEnds;
        QRectF box;
        double trackHeight;
        QRectF rect;
    };
    // Narrow ends take 2 off both sides; wide ends start 5 in and take 8 off the width, so 200
    // becomes 192. The track is centred in height: 20 + (30 - 4) / 2 = 33, and one higher than its
    // box starts above it, (2 - 6) / 2 = -2.
    const Case cases[] = {
        {"narrow ends", false, {0, 0, 200, 40}, 6, {2, 17, 196, 6}},
        {"wide ends", true, {0, 0, 200, 40}, 6, {5, 17, 192, 6}},
        {"offset box", false, {10, 20, 100, 30}, 4, {12, 33, 96, 4}},
        {"track higher than the box", true, {0, 0, 50, 2}, 6, {5, -2, 42, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitSliderTheme theme;
        theme.trackHeight = c.trackHeight;
        EXPECT_EQ(GradientSliderTrackShape(true, c.wideEnds).getPreferredRect(c.box, theme), c.rect);
        // The enabled flag plays no part, and neither does the gradient.
        EXPECT_EQ(GradientSliderTrackShape(false, c.wideEnds).getPreferredRect(c.box, theme), c.rect);
    }
}

TEST(SliderShapesWidgetTest, SlidersOfOneSizeShareOnePairOfTrackImages) {
    const auto before = SliderShadowCache::stats();
    const std::size_t entriesBefore = SliderShadowCache::trackEntries();
    KitSlider a(0.3, {});
    KitSlider b(0.7, {});
    a.resize(333, 40);
    b.resize(333, 40);
    sliderGrab(a);
    sliderGrab(b);
    sliderGrab(a);
    auto after = SliderShadowCache::stats();
    // Drawing a builds the pair, then b and the second drawing of a find it: one build, two hits.
    EXPECT_EQ(after.trackBuilds - before.trackBuilds, 1u);
    EXPECT_EQ(after.trackHits - before.trackHits, 2u);
    // Both thumbs share the untinted thumb images, built at most once.
    EXPECT_LE(after.thumbBuilds - before.thumbBuilds, 1u);
    EXPECT_GE(after.thumbHits - before.thumbHits, 2u);

    // A new width makes a new pair and keeps the old one.
    b.resize(334, 40);
    sliderGrab(b);
    after = SliderShadowCache::stats();
    EXPECT_EQ(after.trackBuilds - before.trackBuilds, 2u);
    EXPECT_EQ(SliderShadowCache::trackEntries() - entriesBefore, 2u);
    // A tinted thumb has images of its own.
    SliderShadowCache::thumb(10, 0xFF373584);
    EXPECT_EQ(SliderShadowCache::stats().thumbBuilds - after.thumbBuilds, 1u);
}

TEST(SliderShapesWidgetTest, DraggingSnapsToDivisionsAndReportsTheEnd) {
    std::vector<double> changes;
    double ended = -1;
    KitSlider::Options options;
    options.max = 2;
    options.divisions = 2;
    options.tickMarks = true;
    options.useGradient = false;
    options.wideEnds = true;
    KitSlider slider(
        0, options, [&changes](double v) { changes.push_back(v); }, [&ended](double v) { ended = v; });
    slider.resize(205, 40);
    const QRectF track = slider.trackRect();
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(static_cast<int>(track.left() + track.width() * 0.6), 20));
    QTest::mouseMove(&slider, QPoint(static_cast<int>(track.right()), 20));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(static_cast<int>(track.right()), 20));
    // With stops at 0, 1 and 2, 60 % of the track is 1.2 and snaps to 1, and the right end gives
    // 2; the release at the same spot adds no change.
    EXPECT_EQ(changes, (std::vector<double>{1, 2}));
    EXPECT_EQ(ended, 2);
    EXPECT_NEAR(slider.thumbCenter().x(), track.right(), 1e-9);
}

TEST(SliderShapesWidgetTest, ThumbAtTheLeftEndShowsNoActivePart) {
    KitSlider atStart(0, {});
    KitSlider further(0.5, {});
    atStart.resize(200, 40);
    further.resize(200, 40);
    const QImage start = sliderGrab(atStart);
    const QImage middle = sliderGrab(further);
    // Left of the middle thumb the track carries the accent colour; at the start it is dark.
    auto blueness = [](QRgb p) { return qBlue(p) - qGreen(p); };
    EXPECT_GT(blueness(middle.pixel(40, 20)), 60);
    EXPECT_LT(blueness(start.pixel(60, 20)), 20);
}

TEST(SliderShapesWidgetTest, DisabledSliderTakesTheDisabledColours) {
    KitSlider::Options options;
    options.useGradient = false;
    KitSlider slider(0.5, options);
    slider.resize(200, 40);
    const QImage enabled = sliderGrab(slider);
    slider.setEnabled(false);
    const QImage disabled = sliderGrab(slider);
    EXPECT_NE(enabled.pixel(40, 20), disabled.pixel(40, 20));
    EXPECT_EQ(enabled.pixel(2, 2), disabled.pixel(2, 2));
}

TEST(SliderShapesWidgetTest, ThumbBoxIsTwentySquare) {
    RoundSliderThumpRederBox box(RoundSliderThumpShape(10, 0xFF373584), QColor(0xFF373584));
    EXPECT_EQ(box.sizeHint(), QSize(20, 20));
    box.resize(100, 100);
    EXPECT_EQ(box.size(), QSize(20, 20));
}

}  // namespace
}  // namespace lw::test
