// The top render converts every block to the device rate on the render worker; this
// is the per-block cost of that conversion for the usual device rates.

#include <benchmark/benchmark.h>

#include <cmath>

#include "render/vyx_resample.h"

using namespace Vyx::Cre;

namespace {

// Each frame advances the phase by 0.01 rad, so one period takes about 628 frames, and all
// channels carry the same signal.
void fillSine(VyxAudioBuffer<float>& buffer) {
    for (int32_t c = 0; c < buffer.getNumChannels(); ++c)
        for (int32_t i = 0; i < buffer.getNumFrames(); ++i)
            buffer.getWritePointer(c)[i] = static_cast<float>(std::sin(0.01 * i));
}

}  // namespace

static void BM_Resample512(benchmark::State& state) {
    const int32_t outFrames = 512;
    VyxResample resample;
    resample.prepare(2, static_cast<double>(state.range(0)));
    // The input length is what 512 output frames consume, rounded up so that a fractional need
    // still gets a whole frame.
    VyxAudioBuffer<float> in(2, static_cast<int32_t>(std::ceil(outFrames * resample.getStep())));
    VyxAudioBuffer<float> out(2, outFrames);
    fillSine(in);
    for (auto _ : state) {
        resample.process(in, out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
        // Forces the sample writes to count as observed, so the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outFrames);
}
BENCHMARK(BM_Resample512)->Arg(44100)->Arg(96000);

static void BM_ResampleV2_512(benchmark::State& state) {
    const int32_t outFrames = 512;
    VyxResampleV2 resample;
    // The step is input frames per output frame, 1.0884 here; the fraction passed next is its
    // reciprocal, 0.91875.
    resample.setStep(48000.0 / 44100.0);
    resample.setFraction(44100.0 / 48000.0);
    // 512 × 48000 / 44100 = 557.3, rounded up to 558.
    VyxAudioBuffer<float> in(2, 558);
    VyxAudioBuffer<float> out(2, outFrames);
    fillSine(in);
    for (auto _ : state) {
        resample.process(in, out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * outFrames);
}
BENCHMARK(BM_ResampleV2_512);
