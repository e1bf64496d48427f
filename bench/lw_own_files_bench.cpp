// Replacing one of the program's own files: written under a temporary name, flushed, renamed
// over the old one. Every settings change and every stored document pays this, so it shows
// what the flushes cost on the disk the folder lies on (pass a folder in LW_BENCH_FOLDER to
// measure another disk; the default is the system's temporary folder).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "services/own_files.h"

namespace {

std::filesystem::path benchFolder() {
    const char* chosen = std::getenv("LW_BENCH_FOLDER");
    std::filesystem::path base = chosen != nullptr ? chosen : std::filesystem::temp_directory_path();
    std::filesystem::path folder = base / ("lw-own-files-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_ReplaceOwnFile(benchmark::State& state) {
    const std::filesystem::path folder = benchFolder();
    const std::filesystem::path file = folder / "preferences.json";
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        if (auto error = lw::OwnFiles::replace(file, bytes)) {
            state.SkipWithError(error->c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
// A settings file of a few entries, a large one, and one at the preferences' size bound.
BENCHMARK(BM_ReplaceOwnFile)->Arg(2 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
