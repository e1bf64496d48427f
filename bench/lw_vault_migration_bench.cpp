// Opening the encrypted database with 20,000 aliases: as it is, and migrating it from the
// alias layout of schema 11 (integer ids) to production-code keys at schema 14.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <filesystem>

#include "catalogue/alias_schema.h"
#include "database/vault_old_layouts.h"
#include "database/vault_startup.h"

namespace {

using lw::OrderedJson;
using lw::Vault;
using lw::VaultConfiguration;
using lw::VaultStartup;

// Both the number of aliases written and the number expected after the migration.
constexpr int kMigrationAliases = 20000;
const std::vector<int> kKey = {5, 4, 3, 2, 1};

// The alias layout of schema 11 together with the classes it links to.
std::vector<const lw::RecordSchema*> version11Layout() {
    // Works on its own copy of the list, so the erase below does not change what other callers
    // get. The pointers are not owned here.
    std::vector<const lw::RecordSchema*> list = VaultStartup::repairSchemaList();
    std::erase_if(list, [](const lw::RecordSchema* schema) { return schema->name == "SceneConfigSchemaTemp"; });
    return list;
}

// Leaves the migration callback unset; the migrating benchmark adds it to the returned
// configuration.
VaultConfiguration configuration(const std::string& path, std::vector<const lw::RecordSchema*> schemas,
                                 std::int64_t version) {
    VaultConfiguration config;
    config.schemas = std::move(schemas);
    config.path = path;
    config.schemaVersion = version;
    config.encryptionKey = kKey;
    return config;
}

// Writes the same aliases in either layout, in a single write. Only the key differs: for i = 0 the
// old layout stores id 1 and has ALIAS-0 only inside a tag, while the current one stores ALIAS-0
// as aliasProductionCode.
void fillAliases(Vault& vault, bool oldLayout) {
    vault.write([&] {
        for (int i = 0; i < kMigrationAliases; ++i) {
            const std::string code = "ALIAS-" + std::to_string(i);
            OrderedJson values{{"name", "Alias " + std::to_string(i)},
                               {"tags", {"category=Music", "aliasProductionCode=" + code, "universe=Ravenhold"}},
                               {"assetVariantProductionCode", "PC-" + std::to_string(i)},
                               {"packageIds", {i, i + 1}}};
            if (oldLayout) {
                values["id"] = i + 1;
            } else {
                values["aliasProductionCode"] = code;
            }
            vault.insertObject("AliasSchema", values);
        }
    });
}

// Holds one filled database per layout, made once and then reused. The old one is only ever
// copied, since migrating it in place would leave nothing to migrate in the next iteration.
class Template {
public:
    Template() {
        {
            // The enclosing block releases the vault as soon as it is filled, so the file is no
            // longer held open here when it is copied later.
            auto old = Vault::open(configuration(oldPath(), version11Layout(), 11));
            fillAliases(*old, true);
        }
        {
            auto current = Vault::open(configuration(currentPath(), VaultStartup::latestSchemaList(), 14));
            fillAliases(*current, false);
        }
    }
    std::string oldPath() const { return m_dir.filePath("old.vault").toStdString(); }
    std::string currentPath() const { return m_dir.filePath("current.vault").toStdString(); }
    std::string workPath() const { return m_dir.filePath("work.vault").toStdString(); }

private:
    QTemporaryDir m_dir;
};

// The first caller pays for filling both databases; the benchmarks call this before their loops,
// so it stays out of the timings.
Template& files() {
    static Template instance;
    return instance;
}

void BM_VaultOpen20000Aliases(benchmark::State& state) {
    Template& template_ = files();
    for (auto _ : state) {
        // Layout and version match the stored file, so no migration is due. The vault is released
        // at the end of each pass, so the time covers closing as well as opening.
        auto vault = Vault::open(configuration(template_.currentPath(), VaultStartup::latestSchemaList(), 14));
        benchmark::DoNotOptimize(vault->count("AliasSchema"));
    }
}
BENCHMARK(BM_VaultOpen20000Aliases)->Unit(benchmark::kMillisecond);

void BM_VaultMigrate20000AliasesFromVersion11(benchmark::State& state) {
    Template& template_ = files();
    VaultStartup startup;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass left a migrated file here, and copy_file without options fails on an
        // existing target, so the delete must come first. Both steps are kept out of the timing.
        Vault::deleteFiles(template_.workPath());
        std::filesystem::copy_file(template_.oldPath(), template_.workPath());
        state.ResumeTiming();
        VaultConfiguration config = configuration(template_.workPath(), VaultStartup::latestSchemaList(), 14);
        // Captures startup by reference, which is sound because startup is declared outside the
        // loop and outlives every vault opened in it.
        config.migrationCallback = [&](lw::VaultMigration& migration, std::int64_t oldVersion) {
            startup.migration(migration, oldVersion);
        };
        auto vault = Vault::open(config);
        // The count is inside the timed part, so its cost is included in the result.
        if (vault->count("AliasSchema") != kMigrationAliases) {
            state.SkipWithError("the migration lost aliases");
        }
    }
}
BENCHMARK(BM_VaultMigrate20000AliasesFromVersion11)->Unit(benchmark::kMillisecond);

}  // namespace
