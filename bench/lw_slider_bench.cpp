// The sliders' look: one slider paint with its shadow images cached (a few blits and
// plain shapes) against the first paint of a new track size, which blurs its shadows.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "uikit/box_decoration.h"
#include "uikit/slider_shapes.h"

namespace {

using namespace lw;

void ensureSliderApplication() {
    static int argc = 1;
    static char name[] = "lorewell_app_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return QGuiApplication::instance() ? nullptr : std::make_unique<QGuiApplication>(argc, argv);
    }();
}

void paintSlider(QPainter& painter, double width) {
    const KitSliderTheme theme = KitSliderTheme::kit();
    const QRectF box(0, 0, width, 40);
    const GradientSliderTrackShape track;
    const QRectF rect = track.getPreferredRect(box, theme);
    const QPointF thumb(rect.left() + rect.width() * 0.6, rect.center().y());
    track.paint(painter, box, theme, 1.0, thumb);
    RoundSliderThumpShape().paint(painter, thumb, theme.thumbColor);
}

void BM_SliderPaintCached(benchmark::State& state) {
    ensureSliderApplication();
    const double ratio = static_cast<double>(state.range(0));
    DecorationRasterCache::setPixelRatioOverride(ratio);
    QImage target(static_cast<int>(300 * ratio), static_cast<int>(40 * ratio), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.scale(ratio, ratio);
    paintSlider(painter, 300);  // fills the caches
    for (auto _ : state) {
        paintSlider(painter, 300);
    }
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}
BENCHMARK(BM_SliderPaintCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SliderPaintNewTrackSize(benchmark::State& state) {
    ensureSliderApplication();
    const double ratio = static_cast<double>(state.range(0));
    DecorationRasterCache::setPixelRatioOverride(ratio);
    QImage target(static_cast<int>(1000 * ratio), static_cast<int>(40 * ratio), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.scale(ratio, ratio);
    // Every iteration paints a width never seen before, so its track shadows are blurred.
    // The cache does not key by pixel ratio, so each ratio takes its own widths (400 to 600
    // at 1x, 600 to 800 at 2x).
    double width = 200 + 200 * ratio;
    for (auto _ : state) {
        width += 1;
        paintSlider(painter, width);
    }
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}
BENCHMARK(BM_SliderPaintNewTrackSize)->Arg(1)->Arg(2)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
