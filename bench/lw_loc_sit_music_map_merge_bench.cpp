// Merging a music map of 5,000 rows into a database that holds 20,000 aliases: reading the
// table, resolving its alias ids (each distinct id once), merging it with the private maps
// and writing the merged table. Beside it, the write alone in one transaction and, for
// comparison, with a transaction per entry.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <map>

#include "catalogue/alias_schema.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_map_factory.h"
#include "catalogue/loc_sit_music_map_merger.h"
#include "database/vault_startup.h"

namespace {

using namespace lw;

// The table's ids run over indices 0 to kLocations + kMusic - 1 = 1,999, so this count must stay
// at or above 2,000 or some rows would name ids the resolver does not know.
constexpr int kMergeAliases = 20000;
constexpr int kRows = 5000;
constexpr int kLocations = 500;
constexpr int kMusic = 1500;
constexpr std::int64_t kFirstBackendId = 100000;
// Indexed with row % 3 when the table is built, so a change in the number of names needs the same
// change there.
const char* const kSituations[] = {"relaxed", "mystical", "combat"};

// Backend alias ids of the 20,000 aliases; answers at once, as the loaded catalogue does.
class BackendIds : public IAliasProductionCodeResolver {
public:
    // Numbers the aliases in the order the vault returns them, 100,000 to 119,999. An id stands
    // for whichever alias came at that position, not necessarily the one whose code ends in the
    // same number. The codes are copied, so a lookup does not touch the database.
    explicit BackendIds(const Vault& vault) {
        std::int64_t id = kFirstBackendId;
        for (const AliasSchema& alias : vault.all<AliasSchema>()) {
            m_codes.emplace(id++, alias.aliasProductionCode);
        }
    }
    // Awaits nothing, which lets callers take results without running a loop. An unknown id gives
    // nullopt but still counts as a lookup.
    Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t backendAliasId) override {
        ++lookups;
        auto found = m_codes.find(backendAliasId);
        co_return found == m_codes.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::int64_t lookups = 0;

private:
    std::map<std::int64_t, std::string> m_codes;
};

class Fixture {
public:
    Fixture() {
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = m_dir.filePath("bench.vault").toStdString();
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {5, 4, 3, 2, 1};
        vault = Vault::open(config);
        vault->write([&] {
            for (int i = 0; i < kMergeAliases; ++i) {
                const std::string code = "ALIAS-" + std::to_string(i);
                vault->insertObject("AliasSchema",
                                    OrderedJson{{"aliasProductionCode", code},
                                                {"name", "Alias " + std::to_string(i)},
                                                {"tags", {"category=Music", "aliasProductionCode=" + code}},
                                                {"assetVariantProductionCode", "PC-" + std::to_string(i)}});
            }
        });
        // Has to follow the write above, because the resolver reads the aliases back from the
        // vault.
        resolver = std::make_shared<BackendIds>(*vault);

        // 500 locations, each on ten rows, and 1,500 music titles: 2,000 distinct ids.
        std::string csv = "locationAliasId,situation,musicAliasId,distance,locationAliasName,musicAliasName\r\n";
        for (int row = 0; row < kRows; ++row) {
            // Row 501 gives location 1, situation 501 % 3 = 0 (relaxed), music index 500 + 3507 %
            // 1500 = 1007 and distance 1.5. Music indices start past the locations, so the two
            // never share an id; 7 and 1,500 have no common factor, so every title is reached.
            const int location = row % kLocations;
            const int music = kLocations + (row * 7) % kMusic;
            // The music name contains a comma and is therefore quoted, so splitting the line at
            // commas alone would break it.
            csv += std::to_string(kFirstBackendId + location) + "," + kSituations[row % 3] + "," +
                   std::to_string(kFirstBackendId + music) + "," + std::to_string(row % 10) + ".5,Place " +
                   std::to_string(location) + ",\"Song, " + std::to_string(music) + "\"\r\n";
        }
        table = QByteArray::fromStdString(csv);

        // A private map that takes over a tenth of the locations.
        for (int location = 0; location < kLocations / 10; ++location) {
            LocSitMusicMap entry;
            // Music counts down from the last alias: location 0 gets ALIAS-19999, location 49 gets
            // ALIAS-19950.
            entry.locationAliasProductionCode = "ALIAS-" + std::to_string(location);
            entry.situation = "relaxed";
            entry.musicAliasProductionCode = "ALIAS-" + std::to_string(kMergeAliases - 1 - location);
            entry.priority = 1;
            entry.variantName = "Mine";
            privateEntries.push_back(entry);
        }
    }

    // Starts from the raw bytes with a new factory on each call, so parsing and resolving are paid
    // in every timed iteration that calls it.
    std::vector<LocSitMusicMap> readTable() {
        LocSitMusicMapFactory factory;
        Task<std::vector<LocSitMusicMap>> task =
            factory.createFromCsv(LWMapCsv::parseBytes(table), 5, "Public", resolverOf(resolver));
        return task.result();
    }

    // Declared before the vault so that it is destroyed after it: the fixture lets go of the
    // database before its folder is removed.
    QTemporaryDir m_dir;
    std::shared_ptr<Vault> vault;
    std::shared_ptr<BackendIds> resolver;
    QByteArray table;
    std::vector<LocSitMusicMap> privateEntries;
};

// Built on the first call, which each benchmark makes before its timed loop, so filling the
// database is not measured. What one benchmark stores is still there for the next.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_LWMapMerge5000RowsInto20000Aliases(benchmark::State& state) {
    Fixture& f = fixture();
    VaultLocSitMusicDataProvider store(f.vault);
    const LocSitMusicMapMerger merger;
    std::size_t merged = 0;
    // The resolver is shared, so lookups from other benchmarks and earlier runs of this one must
    // be cleared first.
    f.resolver->lookups = 0;
    for (auto _ : state) {
        std::vector<LocSitMusicMap> entries = merger.merge(f.privateEntries, f.readTable());
        // Must be read before the move on the next line gives the entries away.
        merged = entries.size();
        store.replaceAll(std::move(entries)).result();
    }
    state.counters["merged"] = static_cast<double>(merged);
    // Resolving each distinct id once shows 2,000 here; resolving both ids of every row would show
    // 10,000.
    state.counters["lookupsPerMerge"] =
        static_cast<double>(f.resolver->lookups) / static_cast<double>(state.iterations());
    // Runs after the timed loop and compares the table with the last merge only.
    if (f.vault->count<LocSitMusicMapSchema>() != static_cast<std::int64_t>(merged)) {
        state.SkipWithError("the stored table differs from the merge");
    }
}
BENCHMARK(BM_LWMapMerge5000RowsInto20000Aliases)->Unit(benchmark::kMillisecond);

void BM_LWMapReadTable5000Rows(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.readTable());
    }
}
BENCHMARK(BM_LWMapReadTable5000Rows)->Unit(benchmark::kMillisecond);

// The write alone: every entry of the merge in one transaction, or one transaction each.
void BM_LWMapStore5000Entries(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<LocSitMusicMap> entries = f.readTable();
    const bool perEntry = state.range(0) != 0;
    VaultLocSitMusicDataProvider store(f.vault);
    for (auto _ : state) {
        // Timed in both variants. It clears what the previous iteration or benchmark left, so
        // entries do not pile up.
        store.deleteAll().result();
        if (perEntry) {
            for (const LocSitMusicMap& entry : entries) {
                store.bulkCreate({entry}).result();
            }
        } else {
            store.bulkCreate(entries).result();
        }
    }
    state.SetLabel(perEntry ? "a transaction per entry" : "one transaction");
}
BENCHMARK(BM_LWMapStore5000Entries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
