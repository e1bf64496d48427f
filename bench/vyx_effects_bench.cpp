// Cost of every effect on one 1024-frame stereo block at 48000 Hz. The
// realtime_factor counter is seconds of audio processed per second of CPU time: a
// factor of 1000 means the effect takes 0.1 % of the render thread's budget.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "dsp/vyx_master_limiter.h"
#include "dsp/vyx_plugins_builder.h"
#include "dsp/vyx_render_parameter_group.h"
#include "dsp/vyx_shape_dither.h"

using namespace Vyx::Cre;

namespace {

constexpr int32_t kBlock = 1024;

// Sets parameter 0 to 1 and passes ownership on; the stage must have a parameter with id 0, as the
// lookup's result is used unchecked.
std::unique_ptr<VyxRenderI> enabled(std::unique_ptr<VyxRenderI> stage) {
    stage->getParameterLayout()->findById(0)->setValue(1.0f);
    return stage;
}

// Takes a factory rather than a stage because the library may call this several times while it
// settles the iteration count; each call then starts with a newly built stage. Building and
// preparing it stay outside the timed loop.
void runEffect(benchmark::State& state, const std::function<std::unique_ptr<VyxRenderI>()>& create) {
    auto stage = create();
    stage->prepareToPlay(48000.0, kBlock);
    VyxAudioBuffer<float> source(2, kBlock);
    VyxAudioBuffer<float> buffer(2, kBlock);
    // Both channels get the same sine. 1024 frames hold about 21.27 periods of 997 Hz, so the
    // repeated block has a jump at each seam.
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kBlock; ++i)
            source.getWritePointer(c)[i] =
                0.5f * std::sin(2.0f * 3.1415927f * 997.0f * static_cast<float>(i) / 48000.0f);
    uint64_t t = 0;
    for (auto _ : state) {
        // Fresh input every block (a copy of 8 KiB, negligible next to the effects).
        for (int32_t c = 0; c < 2; ++c) std::copy_n(source.getReadPointer(c), kBlock, buffer.getWritePointer(c));
        stage->process(buffer, t, kBlock);
        benchmark::DoNotOptimize(buffer.getWritePointer(0));
        benchmark::ClobberMemory();
        // The position moves on by a block although the input repeats, so the stage sees
        // consecutive blocks.
        t += kBlock;
    }
    // Items are frames, not samples: 1024 an iteration for both channels together.
    state.SetItemsProcessed(state.iterations() * kBlock);
    // kIsRate divides by the elapsed time: 10000 iterations are 213.3 s of audio, and 0.2 s of CPU
    // time gives about 1067.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
}

std::function<std::unique_ptr<VyxRenderI>()> plugin(int32_t id) {
    return [id] { return VyxPluginsBuilder::createPlugin(id); };
}

}  // namespace

BENCHMARK_CAPTURE(runEffect, Volume, plugin(1));
BENCHMARK_CAPTURE(runEffect, Pan, plugin(2));
BENCHMARK_CAPTURE(runEffect, Gain, plugin(3));
// Switched on through enabled(), whereas the plugin() captures run with the parameters as created.
BENCHMARK_CAPTURE(runEffect, SoftClipper, std::function<std::unique_ptr<VyxRenderI>()>([] {
                      return enabled(VyxPluginsBuilder::createPlugin(30));
                  }));
BENCHMARK_CAPTURE(runEffect, Distortion, plugin(61));
BENCHMARK_CAPTURE(runEffect, SimpleFilter, plugin(62));
BENCHMARK_CAPTURE(runEffect, ChebyshevFilter, plugin(63));
BENCHMARK_CAPTURE(runEffect, Granular, plugin(91));
BENCHMARK_CAPTURE(runEffect, MasterLimiter, std::function<std::unique_ptr<VyxRenderI>()>([] {
                      return enabled(std::make_unique<VyxMasterLimiter>());
                  }));
BENCHMARK_CAPTURE(runEffect, Dither, std::function<std::unique_ptr<VyxRenderI>()>([] {
                      return enabled(std::make_unique<VyxShapeDither>());
                  }));
