// The device callback pulls from the render worker's ring on the audio thread: the
// cost of handing one block in (copied, or swapped without a copy) and pulling it
// out is what the pipeline pays per block.

#include <benchmark/benchmark.h>

#include "foundation/vyx_ring_buffer.h"

using namespace Vyx::Cre;

template <bool Swap>
static void BM_BlockedRingInAndOut(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    VyxRingBufferBlocked ring(2, 3, blockSize);
    VyxAudioBuffer<float> block(2, blockSize);
    VyxAudioBuffer<float> out(2, blockSize);
    block.clear();
    for (auto _ : state) {
        if constexpr (Swap)
            ring.swap(block);
        else
            ring.write(block);
        ring.read(out);
        benchmark::DoNotOptimize(out.getWritePointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE(BM_BlockedRingInAndOut, false)->Name("BM_BlockedRingWriteRead")->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK_TEMPLATE(BM_BlockedRingInAndOut, true)->Name("BM_BlockedRingSwapRead")->Arg(128)->Arg(512)->Arg(2048);
