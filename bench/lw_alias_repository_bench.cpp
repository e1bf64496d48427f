// Reading the catalogue's aliases from the encrypted database: 20,000 aliases in shuffled
// code order, each linking one of 500 sound variants. listAll maps every
// record (tags parsed again) and sorts; the sound selection reads the records by their link.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include "catalogue/alias_repository.h"
#include "database/vault_startup.h"
#include "runtime/dispatcher.h"
#include "services/service_locator.h"

namespace {

using namespace lw;

// Alias i takes sound i % 500, so each sound ends up linked by 20000 / 500 = 40 aliases.
constexpr int kAliases = 20000;
constexpr int kSounds = 500;

// Runs the dispatcher's pending work on the calling thread until the task is done. The benchmarks
// call it inside their timed loops, so this polling is part of the measured time.
template <class T>
T await(Task<T> task) {
    while (!task.isDone()) {
        Dispatcher::instance().runPending();
    }
    return task.result();
}

// One database for every benchmark of the run.
class Catalogue {
public:
    // Built on the first call, by whichever benchmark runs first. Both benchmarks call it before
    // their timed loop, so filling the database is not measured.
    static Catalogue& instance() {
        static Catalogue catalogue;
        return catalogue;
    }
    VaultAliasDataProvider& store() { return *m_store; }

private:
    Catalogue() {
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = m_folder.path().toStdString() + "/aliases.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {9, 8, 7};
        m_vault = Vault::open(config);
        // The provider below is constructed without being handed a vault, so the vault is opened
        // and registered first.
        ServiceLocator::instance().registerSingleton<Vault>(m_vault);
        m_store = std::make_unique<VaultAliasDataProvider>();

        std::vector<int> order(kAliases);
        for (int i = 0; i < kAliases; ++i) {
            order[static_cast<std::size_t>(i)] = i;
        }
        // The fixed seed repeats the same insertion order from run to run, which keeps timings
        // comparable.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<std::shared_ptr<const AssetVariant>> sounds;
        for (int i = 0; i < kSounds; ++i) {
            char id[40];
            // The 24 character prefix and 12 digits make 36 characters, 37 with the terminator,
            // which fits the buffer of 40.
            std::snprintf(id, sizeof id, "0c6f1e2a-1f0b-11ef-9a3c-%012d", i);
            sounds.push_back(std::make_shared<const SoundAsset>(SoundAsset({UuidValue(id),
                                                                            i + 1,
                                                                            "hash",
                                                                            "PC-S" + std::to_string(i),
                                                                            "sound",
                                                                            "Sound",
                                                                            std::nullopt,
                                                                            {{SoundDensity::low, UuidValue(id)}}})));
        }
        AliasMapper mapper;
        m_vault->write([&] {
            for (int i : order) {
                // Codes alternate in case and carry no leading zeros: 6 gives "A-6", 7 gives
                // "a-7". Alias 507 gives "a-507" and shares sound 7 with alias 7.
                const std::string code = (i % 2 == 0 ? "A-" : "a-") + std::to_string(i);
                std::shared_ptr<const AssetVariant> variant = sounds[static_cast<std::size_t>(i % kSounds)];
                AliasModel model("PC-S", "Alias " + std::to_string(i), std::nullopt,
                                 {"aliasProductionCode=" + code, "universe=Ravenhold", "category=Music"});
                m_vault->add(mapper.mapToB(Alias(std::move(model), std::move(variant))), true);
            }
        });
    }

    // Declared first so that it is destroyed last, after the store and this object's reference to
    // the vault whose file lies in the folder.
    QTemporaryDir m_folder;
    std::shared_ptr<Vault> m_vault;
    std::unique_ptr<VaultAliasDataProvider> m_store;
};

void BM_AliasListAll(benchmark::State& state) {
    VaultAliasDataProvider& store = Catalogue::instance().store();
    for (auto _ : state) {
        benchmark::DoNotOptimize(await(store.listAll()));
    }
}
BENCHMARK(BM_AliasListAll)->Unit(benchmark::kMillisecond);

void BM_AliasLinkedSounds(benchmark::State& state) {
    VaultAliasDataProvider& store = Catalogue::instance().store();
    for (auto _ : state) {
        // Every alias stored above links a SoundAsset, so asking for sounds covers the whole set
        // of 20,000.
        benchmark::DoNotOptimize(await(store.getAllLinkedAliases(AssetVariantType::sound)));
    }
}
BENCHMARK(BM_AliasLinkedSounds)->Unit(benchmark::kMillisecond);

}  // namespace
