// Decoding an environment text that carries one long word before its keys: the time grows
// with the text's length, not with its square.

#include <benchmark/benchmark.h>

#include <string>

#include "backend/environment.h"

namespace {

void BM_DecodeEnvironmentWithALongWord(benchmark::State& state) {
    const std::string text = "{" + std::string(static_cast<std::size_t>(state.range(0)), 'w') +
                             ", VORN_CLIENT_ID: a, VORN_CLIENT_SECRET: b}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(lw::EnvironmentDecoding::decodeStringFromRuntimeDefine(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeEnvironmentWithALongWord)->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
