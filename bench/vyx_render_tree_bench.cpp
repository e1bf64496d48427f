// What the render tree costs per block: one page whose module plays a main pattern
// and 31 layer patterns at once, each looping its clip with a cross-fade and running
// a filter, summed and sent through the top render's master chain. Clips read the
// fake source, so decoding is left out. The realtime_factor counter is seconds of
// audio rendered per second of CPU time.

#include <benchmark/benchmark.h>

#include "render/vyx_top_render.h"
#include "vyx_looping_page_scene.h"

using namespace Vyx::Cre;

namespace {

constexpr int kPatterns = 32;

void renderPageOf32LoopingPatterns(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    top.prepareToPlay(block, 48000.0);
    VyxLoopingPageScene scene(&top, kPatterns);

    VyxAudioBuffer<float> out(2, block);
    for (auto _ : state) {
        top.renderBuffer(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(renderPageOf32LoopingPatterns)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
