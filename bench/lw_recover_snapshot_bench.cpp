// The session's recovery snapshot as the soundboard records into it: every slider record
// reads the stored text, decodes it, changes one value and writes it back. The stored
// snapshot comes from the user's preferences file, so its list of selected global
// ambiences is as long as whatever put it there made it; these runs give it N entries.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "presets/recover_snapshot.h"
#include "runtime/dispatcher.h"

namespace {

using namespace lw;

template <class T>
T awaitSnapshotTask(Task<T> task) {
    while (!task.isDone()) {
        Dispatcher::instance().runPending();
    }
    return task.result();
}

// The preference in memory: the cost measured is the snapshot's own.
class MemoryPreference : public ISnapshotPreference {
public:
    Task<std::optional<std::string>> read() override { co_return text; }
    Task<void> write(std::string value) override {
        text = std::move(value);
        co_return;
    }
    std::optional<std::string> text;
};

std::string snapshotWithGlobals(std::int64_t count) {
    RecoverSnapshot snapshot;
    snapshot.presetId = "0c6f1e2a-1f0b-11ef-9a3c-000000000001";
    OrderedJson json = snapshot.toJson();
    OrderedJson globals = OrderedJson::array();
    for (std::int64_t i = 0; i < count; ++i) {
        globals.push_back("GLB-" + std::to_string(i));
    }
    json["globals"] = std::move(globals);
    return json.dump();
}

void BM_RecordSliderOverStoredGlobals(benchmark::State& state) {
    auto preference = std::make_shared<MemoryPreference>();
    const std::string stored = snapshotWithGlobals(state.range(0));
    RecoverService service(preference);
    for (auto _ : state) {
        preference->text = stored;
        awaitSnapshotTask(service.recordSlider("mainVolume", 0.5));
    }
    state.counters["stored_bytes"] = static_cast<double>(stored.size());
}
BENCHMARK(BM_RecordSliderOverStoredGlobals)
    ->Arg(16)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_ReadStoredGlobals(benchmark::State& state) {
    const OrderedJson json = OrderedJson::parse(snapshotWithGlobals(state.range(0)));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(RecoverSnapshot::fromJson(json));
        } catch (const std::exception&) {
            // Past the bound the snapshot is refused; the refusal is what is measured.
        }
    }
}
BENCHMARK(BM_ReadStoredGlobals)->Arg(16)->Arg(1000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
