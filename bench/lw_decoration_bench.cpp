// The kit's shadow decoration: one paint through the raster cache (a blit) against one
// uncached paint (blurring every shadow again), for a 160 × 40 button face with the
// six-shadow relief, at 1x and 2x.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "uikit/box_decoration.h"

namespace {

using namespace lw;

// QImage painting needs no display, but font and screen lookups want an application. It is
// a widget application: the wheel's benchmarks in the same program build widgets, and a
// process has one application object, whichever benchmark asks first.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "lorewell_app_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []() -> QApplication* {
        if (QCoreApplication::instance()) {
            return nullptr;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Kept to the end of the process: destroying it during static destruction races
        // Qt's own teardown of the font database.
        return new QApplication(argc, argv);
    }();
    (void)app;
}

BoxDecoration buttonFace() {
    BoxDecoration d;
    d.color = QColor(0x2D, 0x2D, 0x2D);
    d.borderRadius = BorderRadius::circular(20);
    d.boxShadow = reliefShadows(0xFF0C0C0C, 0xFF3C3C3C, 1, 3, 2, false);
    return d;
}

void BM_DecorationPaintCached(benchmark::State& state) {
    ensureApplication();
    const double ratio = static_cast<double>(state.range(0));
    DecorationRasterCache::setPixelRatioOverride(ratio);
    const BoxDecoration face = buttonFace();
    QImage target(static_cast<int>(200 * ratio), static_cast<int>(80 * ratio), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.scale(ratio, ratio);
    InsetBoxDecorationPainter(&face).paint(painter, QPointF(20, 20), QSizeF(160, 40));  // fills the cache
    for (auto _ : state) {
        InsetBoxDecorationPainter(&face).paint(painter, QPointF(20, 20), QSizeF(160, 40));
    }
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}
BENCHMARK(BM_DecorationPaintCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DecorationPaintUncached(benchmark::State& state) {
    ensureApplication();
    const double ratio = static_cast<double>(state.range(0));
    const BoxDecoration face = buttonFace();
    QImage target(static_cast<int>(200 * ratio), static_cast<int>(80 * ratio), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    painter.scale(ratio, ratio);
    for (auto _ : state) {
        const double margin = face.shadowMargin();
        const QImage image = rasteriseDecoration(face, QSizeF(160, 40), ratio, margin);
        painter.drawImage(QRectF(20 - margin, 20 - margin, 160 + 2 * margin, 40 + 2 * margin), image);
    }
}
BENCHMARK(BM_DecorationPaintUncached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
