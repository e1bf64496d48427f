// What a block costs the render worker and what a pull costs the device callback.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/vyx_render_worker.h"
#include "render/vyx_top_render.h"

using namespace Vyx::Cre;

namespace {

// A cheap source that overwrites all channels of the buffer with one quiet sine, so the measured
// cost is mostly that of the tree around it.
class BenchSineNode : public VyxRenderBase {
public:
    // The increment is the phase step per frame at 48000 Hz, about 0.0576 rad for 440 Hz.
    // prepareToPlay ignores its rate, so the step stays the same.
    explicit BenchSineNode(float frequency) : m_increment(2.0f * static_cast<float>(M_PI) * frequency / 48000.0f) {}
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) {
            const float value = 0.01f * std::sin(m_phase);
            m_phase += m_increment;
            for (int c = 0; c < buffer.getNumChannels(); ++c) buffer.getWritePointer(c)[i] = value;
        }
        // Wrapped once per block: a float phase that kept growing would lose precision and the
        // pitch would drift.
        m_phase = std::fmod(m_phase, 2.0f * static_cast<float>(M_PI));
    }

private:
    float m_phase = 0.0f;
    float m_increment;
};

}  // namespace

// One top-render block of 1024 device frames with N sine nodes; rate 0 = 48000 Hz,
// 1 = 44100 Hz (resampled).
static void BM_TopRenderBlock(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    const double rate = state.range(1) == 0 ? 48000.0 : 44100.0;
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    top.prepareToPlay(1024, rate);
    // The top render is given raw pointers; holding the nodes by unique_ptr keeps their addresses
    // fixed while the vector grows.
    std::vector<std::unique_ptr<BenchSineNode>> sines;
    for (int i = 0; i < nodes; ++i) {
        sines.push_back(std::make_unique<BenchSineNode>(100.0f + 10.0f * static_cast<float>(i)));
        top.apply(sines.back().get());
    }
    VyxAudioBuffer<float> out(2, 1024);
    for (auto _ : state) {
        top.renderBuffer(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    // A block is 1024 frames at the device rate: 21.3 ms at 48000 Hz, 23.2 ms at 44100 Hz.
    const double audioSeconds = static_cast<double>(state.iterations()) * 1024.0 / rate;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
// Runs all eight pairs of node count and rate; zero nodes gives the fixed cost of a block.
BENCHMARK(BM_TopRenderBlock)->ArgsProduct({{0, 1, 8, 32}, {0, 1}});

// The device pull: a copy out of the worker's ring, with the worker refilling it.
static void BM_DevicePull(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    BenchSineNode sine(440.0f);
    top.apply(&sine);
    VyxRenderWorker worker(VyxThread::Normal, &top, "Render Worker");
    worker.start();
    top.prepareToPlay(block, 48000.0);
    worker.prepareToPlay(block, 48000.0);
    worker.trigger();
    VyxAudioBuffer<float> out(2, block);
    for (auto _ : state) {
        benchmark::DoNotOptimize(worker.read(out));
    }
    // Stopped before the locals go, as the worker renders from top and sine.
    worker.stop();
}
BENCHMARK(BM_DevicePull)->Arg(256)->Arg(1024);
