#pragma once

// The database step of the start-up: decides where the one database file lies, repairs a
// file left in the early layout whose scenes were records of their own, opens the
// encrypted database at the current schema version (migrating an older file on the way),
// falls back to discarding and re-creating the file when it cannot be opened, records the
// schema version, and registers the open database in the service locator, from which
// every database store takes it. When the migration re-keyed aliases, the collected
// translation from old alias ids to production codes upgrades the user's preset documents.
//
// Runs once per process on the event loop, after the preferences and the database key
// exist. The migration steps run inside the open, in its transaction.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/i_startup.h"
#include "services/app_paths.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"
#include "storage/vault.h"

namespace lw {

// The schema version the file carries, as a record of its own (at most one).
struct VaultMetaSchema {
    std::int64_t schemaVersion = 0;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("schemaVersion", self.schemaVersion);
    }
    OrderedJson toMap() const { return OrderedJson{{"schemaVersion", schemaVersion}}; }
};

class VaultStartup : public IStartup {
public:
    static constexpr std::int64_t latestValidSchemaVersion = 14;
    static constexpr std::int64_t repairSchemaVersion = 4;

    // The path provider of the user preset folder; from the service locator when none is given.
    explicit VaultStartup(std::shared_ptr<LWIAppPathProvider> pathProvider = nullptr);

    Task<void> start() override;

    Task<void> tryMigrateBrokenSchema(std::string path);
    Task<void> verifyAndCorrectDb(std::string path);
    // Throws an LWWrappedException when even the re-created database cannot be opened.
    void deleteAndRecreateDatabase(const VaultConfiguration& fallback);

    // The current class list, each class once, in start-up order.
    static const std::vector<const RecordSchema*>& latestSchemaList();
    // The class list of schema version 4, the layout the repair open produces.
    static const std::vector<const RecordSchema*>& repairSchemaList();

    // The migration steps the opens run (vault_migrations.cpp).
    void migration(VaultMigration& migration, std::int64_t oldVersion);
    void migrationBrokenToValid(VaultMigration& migration, std::int64_t oldVersion);
    void migrateUniverseSchema(VaultMigration& migration, std::int64_t oldVersion);
    void migrateSceneConfig(VaultMigration& migration);
    void migrateToProductionCodePrimaryKey(VaultMigration& migration, std::int64_t oldVersion);

    // The translation the alias re-keying left; none when no re-keying ran.
    const std::optional<std::map<std::int64_t, std::string>>& pendingPresetTranslation() const {
        return m_pendingPresetTranslation;
    }

    // Private steps, open for tests.
    void _setDatabasePath(const std::filesystem::path& applicationSupportDirectory);
    std::int64_t _getLastStoredSchema();
    Task<void> _writeLastSchemaVersion(std::int64_t version);
    void _storeSchemaVersionInMetaDB(Vault& vault);
    std::filesystem::path _findUserPresetDirectory() const;
    Task<void> _upgradeUserPresetFiles(std::map<std::int64_t, std::string> translation);

private:
    bool isProduction() const;
    void registerDatabase(const std::shared_ptr<Vault>& vault);
    VaultConfiguration configuration(std::vector<const RecordSchema*> schemas, std::string path,
                                     std::int64_t version) const;

    void _migratePresetAliasReferences(VaultMigration& migration,
                                       const std::map<std::int64_t, std::string>& translation, std::int64_t oldVersion);
    void _migrateLocSitMusicMap(VaultMigration& migration, const std::map<std::int64_t, std::string>& translation);
    void _migrateLocalAssetSituationMusic(VaultMigration& migration,
                                          const std::map<std::int64_t, std::string>& translation);
    void _backfillSkinAssetVariantProductionCodes(VaultMigration& migration);

    std::shared_ptr<LWIAppPathProvider> m_pathProvider;
    std::optional<std::map<std::int64_t, std::string>> m_pendingPresetTranslation;
};

// Step 11: nothing to prepare on this platform.
class PreseededContentStartup : public IStartup {
public:
    Task<void> start() override;
};

}  // namespace lw
