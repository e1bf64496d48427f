// The built-in performance measurements as benchmarks: one pattern rendered over the
// fake reader (the render pattern performance test) and each effect of the plug-in
// routine processing a silent 1024-frame block at position 0, configured as the
// routine configures it.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "dsp/vyx_master_limiter.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_shape_distortion.h"
#include "dsp/vyx_shape_dither.h"
#include "dsp/vyx_shape_soft_clipper.h"
#include "dsp/vyx_shape_volume.h"
#include "dsp/vyx_shaper_filter.h"
#include "dsp/vyx_shaper_pan.h"
#include "dsp/vyx_shaper_tscheby_filter.h"
#include "model/vyx_model.h"
#include "render/vyx_playback_render_pattern.h"
#include "selftest/vyx_unit_test_render_pattern.h"

using namespace Vyx::Cre;

namespace {

// Used both as the prepared block size and as the length of each timed call, so the plug-ins get
// blocks of exactly the size they were prepared for.
constexpr int32_t kSelftestBlock = 1024;

// Times one looping pattern pulled through the output of its connection. Creating and starting the
// render happens before the timed loop, so only process is measured.
void BM_SelfTestRenderPattern(benchmark::State& state) {
    auto pattern = std::make_shared<VyxPattern>();
    pattern->setLoop(VyxLoop(true, 0, 1000));
    auto render = VyxUnitTestPerformanceRenderPattern::createPatternRender(pattern);
    VyxStartData start;
    start.startAbs = 0;
    start.contentOffset = 0;
    render->start(0, start);
    VyxRenderI* out = render->getConnection()->getOut();
    VyxAudioBuffer<float> buffer(2, kSelftestBlock);
    buffer.clear();
    // Runs on across iterations (0, 1024, 2048, ...), so the render sees one continuous timeline
    // instead of the same block again and again.
    uint64_t position = 0;
    for (auto _ : state) {
        out->process(buffer, position, kSelftestBlock);
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
        benchmark::ClobberMemory();
        position += kSelftestBlock;
    }
    state.SetItemsProcessed(state.iterations() * kSelftestBlock);
}

// SwitchedOn sets parameter 0 to 1 before the plug-in is prepared; without it the plug-in keeps
// the parameter values it was constructed with.
template <typename Plugin, bool SwitchedOn>
void BM_SelfTestPlugin(benchmark::State& state) {
    Plugin plugin;
    // The look-up is dereferenced directly, so a plug-in registered with true must have a
    // parameter with id 0.
    if (SwitchedOn) plugin.getParameterLayout()->findById(0)->setValue(1.0f);
    plugin.prepareToPlay(48000.0, kSelftestBlock);
    VyxAudioBuffer<float> buffer(2, kSelftestBlock);
    // Cleared once, outside the timed loop: process works in place, so each later iteration gets
    // the block as the one before left it.
    buffer.clear();
    for (auto _ : state) {
        plugin.process(buffer, 0, kSelftestBlock);
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSelftestBlock);
}

}  // namespace

BENCHMARK(BM_SelfTestRenderPattern)->Unit(benchmark::kMicrosecond);
// The first three registrations switch their plug-in on through parameter 0; the remaining five
// pass false.
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeSoftClipper, true)->Name("BM_SelfTestPlugin/SoftClipper");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxMasterLimiter, true)->Name("BM_SelfTestPlugin/MainLimiter");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeDither, true)->Name("BM_SelfTestPlugin/Dither");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeChebyshevFilter, false)->Name("BM_SelfTestPlugin/ChebyshevFilter");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeSimpleFilter, false)->Name("BM_SelfTestPlugin/SimpleFilter");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeDistortion, false)->Name("BM_SelfTestPlugin/Distortion");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapePan, false)->Name("BM_SelfTestPlugin/Pan");
BENCHMARK_TEMPLATE(BM_SelfTestPlugin, VyxShapeVolume, false)->Name("BM_SelfTestPlugin/Volume");
