// One full repaint of the control wheel (the locations page at the size a 1280 × 720
// window gives it, with a location playing, a situation selected and a starting slot),
// with every kept picture warm and with all of them dropped first, at 1x and 2x. Warm, a
// repaint only blits one image per sector and per disc layer; cold, every sector's
// blurred lines, the shadow discs and the labels are drawn again.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "screens/control_wheel_view.h"
#include "uikit/box_decoration.h"
#include "uikit/kit_fonts.h"
#include "uikit/wheel_center.h"

namespace {

using namespace lw;

void ensureWidgetApplication() {
    static int argc = 1;
    static char name[] = "lorewell_app_bench";
    static char* argv[] = {name, nullptr};
    // One application object per process, whichever benchmark asks first.
    static QApplication* app = []() -> QApplication* {
        QApplication* a = nullptr;
        if (!QCoreApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // Kept to the end of the process: destroying it during static destruction
            // races Qt's own teardown of the font database.
            a = new QApplication(argc, argv);
        }
        loadKitFonts();
        return a;
    }();
    (void)app;
}

struct BenchWheel {
    std::unique_ptr<SoundboardControlWheelView> view;
    std::vector<WheelSectorButton*> sectors;

    BenchWheel() {
        namespace D = WheelSectorDirection;
        const SectorDirectionInfo* ring[] = {&D::outerNorth(),     &D::innerNorthEast(), &D::outerEast(),
                                             &D::innerSouthEast(), &D::outerSouth(),     &D::innerSouthWest(),
                                             &D::outerWest(),      &D::innerNorthWest()};
        const char* names[] = {"Forest",        "Harbour Town", "Old Crypt Below", "Tavern",
                               "Mountain Pass", "Desert",       "Dark Swamp",      "Castle"};
        WheelChildren ch;
        WheelSectorButton** slots[] = {&ch.outerNorth, &ch.innerNorthEast, &ch.outerEast, &ch.innerSouthEast,
                                       &ch.outerSouth, &ch.innerSouthWest, &ch.outerWest, &ch.innerNorthWest};
        for (int i = 0; i < 8; ++i) {
            auto* b = new SoundboardLocalButton(*ring[i], {PanelType::main, i});
            b->setLocal(QString::fromLatin1(names[i]));
            b->setFontSize(15);
            if (i == 0) {
                b->setSelected(true);
                b->setPlaybackState(VyxPlaybackState::playing);
            }
            if (i == 3) {
                b->setPlaybackState(VyxPlaybackState::starting);
            }
            *slots[i] = b;
        }
        auto situation = [](const SectorDirectionInfo& info, const char* name, bool selected) {
            auto* b = new SoundboardSituationButton(info, QString::fromLatin1(name));
            b->setFontSize(15);
            b->setSelected(selected);
            b->setPlaybackState(selected ? VyxPlaybackState::playing : VyxPlaybackState::stopped);
            return b;
        };
        ch.centerNorth = situation(D::centerNorth(), "Relaxed", true);
        ch.centerWest = situation(D::centerWest(), "Action", false);
        ch.centerSouth = situation(D::centerSouth(), "Suspense", false);
        view = std::make_unique<SoundboardControlWheelView>(ch);
        view->resize(590, 590);
    }
};

void repaint(benchmark::State& state, bool warm) {
    ensureWidgetApplication();
    const double ratio = static_cast<double>(state.range(0));
    DecorationRasterCache::setPixelRatioOverride(ratio);
    BenchWheel wheel;
    QImage target(static_cast<int>(590 * ratio), static_cast<int>(590 * ratio), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    wheel.view->render(&target);  // lays out and fills every cache
    std::uint64_t sectorDraws = 0;
    for (auto _ : state) {
        if (!warm) {
            wheel.view->invalidateCaches();
            forgetWheelShadowImages();
        }
        std::uint64_t before = 0;
        for (const WheelSectorButton* s : wheel.view->sectors()) {
            before += s->renderCount();
        }
        wheel.view->render(&target);
        for (const WheelSectorButton* s : wheel.view->sectors()) {
            sectorDraws += s->renderCount();
        }
        sectorDraws -= before;
    }
    state.counters["sector_draws_per_repaint"] =
        benchmark::Counter(static_cast<double>(sectorDraws), benchmark::Counter::kAvgIterations);
    DecorationRasterCache::setPixelRatioOverride(std::nullopt);
}

void BM_WheelRepaintWarm(benchmark::State& state) { repaint(state, true); }
BENCHMARK(BM_WheelRepaintWarm)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_WheelRepaintCold(benchmark::State& state) { repaint(state, false); }
BENCHMARK(BM_WheelRepaintCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The edit-mode centre ring: drawn once per process; this is that once.
void BM_WheelCenterPicture(benchmark::State& state) {
    ensureWidgetApplication();
    const double ratio = static_cast<double>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(WheelCenterPainter::buildImage(19, ratio));
    }
}
BENCHMARK(BM_WheelCenterPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
