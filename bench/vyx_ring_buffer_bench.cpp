// The device callback pulls from the render worker's ring on the audio thread: the
// cost of a write and a pull of one block is what the callback pays per block.

#include <benchmark/benchmark.h>

#include "foundation/vyx_ring_buffer.h"

using namespace Vyx::Cre;

static void BM_BlockedRingWriteRead(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    VyxRingBufferBlocked ring(2, 3, blockSize);
    VyxAudioBuffer<float> block(2, blockSize);
    VyxAudioBuffer<float> out(2, blockSize);
    block.clear();
    for (auto _ : state) {
        ring.write(block);
        ring.read(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(BM_BlockedRingWriteRead)->Arg(128)->Arg(512)->Arg(2048);

static void BM_BlockedRingSwapRead(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    VyxRingBufferBlocked ring(2, 3, blockSize);
    VyxAudioBuffer<float> block(2, blockSize);
    VyxAudioBuffer<float> out(2, blockSize);
    block.clear();
    for (auto _ : state) {
        ring.swap(block);
        ring.read(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(BM_BlockedRingSwapRead)->Arg(128)->Arg(512)->Arg(2048);
