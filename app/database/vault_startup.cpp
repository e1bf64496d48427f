/*
 * Brings the encrypted database file to a usable state at start-up, in up to three opens of the
 * same path: a repair open at schema version 4, a normal open at version 14 that migrates, and a
 * re-creating open if the normal one fails. The repair is tried only while the version kept in the
 * preferences is 4 or lower. The opens must run in that order, since the normal one migrates what
 * the repair left. A migration may leave an alias translation in the object, which start takes out
 * afterwards to upgrade the user's preset documents.
 */
#include "database/vault_startup.h"

#include <set>

#include "backend/selected_environment_key_data_provider.h"
#include "backend/user_schema.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "database/vault_old_layouts.h"
#include "model/configuration_asset.h"
#include "model/preset_data_schema.h"
#include "presets/user_preset_file_upgrader.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"
#include "services/shutdown.h"
#include "storage/db_key.h"
#include "storage/preferences.h"

namespace lw {

namespace {

constexpr const char* kStartupLogPrefix = "Vault db";

void vaultStartupInfoLine(const std::string& text) {
    Logger::instance().info(LogModule::startup, text, kStartupLogPrefix);
}
void vaultStartupWarningLine(const std::string& text) {
    Logger::instance().warning(LogModule::startup, text, kStartupLogPrefix);
}

std::string startupNumber(std::int64_t value) { return std::to_string(value); }

// The groups in their order; a class that two groups name keeps its first place.
std::vector<const RecordSchema*> joined(const std::vector<std::vector<const RecordSchema*>>& groups) {
    std::vector<const RecordSchema*> list;
    std::set<std::string> seen;
    for (const auto& group : groups) {
        for (const RecordSchema* schema : group) {
            // Duplicates are found by the stored class name, not by the schema's address, so two
            // different layouts of one name also count as the same class and the earlier one wins.
            // The groups {A, B} and {B, C} give A, B, C.
            if (seen.insert(schema->name).second) {
                list.push_back(schema);
            }
        }
    }
    return list;
}

// An entry at the database's names that an open set aside (a link, a pipe, a folder...)
// leaves the records it may have held out of this database, as a failed open would: it is
// reported as the fall-back's failure is.
void reportSetAsideEntries() {
    for (std::string& entry : Vault::takeSetAsideEntries()) {
        LWExceptionHandler::instance().reportError(Error(std::move(entry)),
                                                   "Failed to open database with schema version 14");
    }
}

}  // namespace

const RecordSchema& VaultMetaSchema::schema() {
    // Static because the schema lists keep this object's address. The property name has to match
    // the one that vaultFields visits.
    static const RecordSchema schema{
        "VaultMetaSchema", RecordKind::topLevel, {{"schemaVersion", PropertyType::integer}}};
    return schema;
}

VaultStartup::VaultStartup(std::shared_ptr<LWIAppPathProvider> pathProvider)
    : m_pathProvider(std::move(pathProvider)) {}

// Built on the first call and shared from then on. The order of the groups decides which layout
// stays when a class name occurs twice.
const std::vector<const RecordSchema*>& VaultStartup::latestSchemaList() {
    static const std::vector<const RecordSchema*> list = joined({
        {&VaultMetaSchema::schema(), &AliasSchema::schema(), &UniverseSchema::schema()},
        presetDataSchemaConfig(),
        AssetSchemaConfig::global(),
        AssetSchemaConfig::local(),
        AssetSchemaConfig::music(),
        AssetSchemaConfig::sound(),
        AssetSchemaConfig::skin(),
        {&LocSitMusicMapSchema::schema(), &LocSitMusicMapAssetSchema::schema()},
        configurationSchemaConfig(),
        {&UserSchema::schema()},
    });
    return list;
}

// The old layouts go under the same stored names as the current ones, and joined keeps the first
// of a name. Putting a group with a current layout ahead of its old one would therefore drop the
// old one without an error. The local asset records are listed singly because the situation music
// among them is the old layout.
const std::vector<const RecordSchema*>& VaultStartup::repairSchemaList() {
    // The classes that the re-keying of version 11 and older reads by their old names
    // (universes, slot lists, music-map rows, situation music) keep the layouts of that age,
    // so that a repaired file still holds what the later migration translates.
    static const std::vector<const RecordSchema*> list = joined({
        {&SceneConfigSchemaTemp::schema(), &AliasSchemaOld::schema(), &UniverseSchemaOld::schema()},
        presetDataSchemaOldConfig(),
        AssetSchemaConfig::global(),
        {&LocalAssetSchema::schema(), &LocalSituationSchema::schema(), &LocalSituationMusicSchemaOld::schema(),
         &LayerSchema::schema(), &FormulaSchema::schema()},
        AssetSchemaConfig::music(),
        AssetSchemaConfig::sound(),
        AssetSchemaConfig::skin(),
        {&LocSitMusicMapSchemaOld::schema(), &LocSitMusicMapAssetSchema::schema(), &UserSchema::schema()},
    });
    return list;
}

VaultConfiguration VaultStartup::configuration(std::vector<const RecordSchema*> schemas, std::string path,
                                               std::int64_t version) const {
    VaultConfiguration config;
    config.schemas = std::move(schemas);
    config.path = std::move(path);
    config.schemaVersion = version;
    // The key is fetched for each configuration, so it must be available before the first open.
    // The repair, normal and fallback opens all get theirs here.
    config.encryptionKey = dbKey();
    return config;
}

// Both the database path and the user preset folder depend on this answer, which keeps the two in
// the same environment. Without a registered provider a default-constructed one is asked, and
// every key other than production leads to the "Staging" folders.
bool VaultStartup::isProduction() const {
    if (ServiceLocator::instance().isRegistered<ISelectedEnvironmentKeyDataProvider>()) {
        return ServiceLocator::instance().get<ISelectedEnvironmentKeyDataProvider>()->getSelectedEnvironmentKey() ==
               EnvironmentKey::production;
    }
    return SelectedEnvironmentKeyDataProvider().getSelectedEnvironmentKey() == EnvironmentKey::production;
}

Task<void> VaultStartup::start() {
    vaultStartupInfoLine("Vault startup begin");
    // Only what this step's opens set aside is its to report.
    Vault::takeSetAsideEntries();
    // The path has to be set before any open: it is read back from the global data just below, and
    // verifyAndCorrectDb reads it from there again for the default path.
    _setDatabasePath(AppPaths::getApplicationSupportDirectory());
    const std::string path = GlobalData::instance().filePaths.databasePath;
    Vault::setDefaultPath(path);
    co_await tryMigrateBrokenSchema(path);
    vaultStartupInfoLine("Verifying the database ...");
    co_await verifyAndCorrectDb(path);
    // Taken only after the normal open, whose migration can fill it. The exchange empties the
    // member, so the same translation is not applied twice. A translation that is present but
    // empty still starts the upgrade; only an absent one skips it.
    std::optional<std::map<std::int64_t, std::string>> translation =
        std::exchange(m_pendingPresetTranslation, std::nullopt);
    if (translation) {
        co_await _upgradeUserPresetFiles(std::move(*translation));
    }
    vaultStartupInfoLine("Vault startup end");
}

void VaultStartup::_setDatabasePath(const std::filesystem::path& applicationSupportDirectory) {
    const std::filesystem::path path = isProduction()
                                           ? applicationSupportDirectory / Vault::defaultFileName
                                           : applicationSupportDirectory / "Staging" / Vault::defaultFileName;
    GlobalData::instance().filePaths.databasePath = path.string();
    Logger::instance().info(LogModule::startup, "Database path: " + path.string());
}

// Gives 0 both when no version was ever stored and when the preferences cannot be read. As 0 is
// below the repair version, either case leads to a repair attempt instead of skipping it.
std::int64_t VaultStartup::_getLastStoredSchema() {
    try {
        const std::int64_t stored = Preferences::instance().schemaVersion().value_or(0);
        vaultStartupInfoLine("Loaded schema version from last session from preferences: " + startupNumber(stored));
        vaultStartupInfoLine("Hard-coded latest valid scheme-version  : " + startupNumber(latestValidSchemaVersion));
        return stored;
    } catch (...) {
        LWExceptionHandler::instance().reportError(
            Error(std::current_exception()), "SharedPreferences read problem, we still continue try to migrate!!!");
        return 0;
    }
}

Task<void> VaultStartup::_writeLastSchemaVersion(std::int64_t version) {
    vaultStartupInfoLine("Store schemaVersion: " + startupNumber(version) + " to preferences");
    std::optional<Error> failure;
    try {
        co_await Preferences::instance().setSchemaVersion(version);
    } catch (const TaskCancelled&) {
        // Cancellation must reach the caller and is not a write problem. Any other failure is
        // reported and start-up goes on, because the stored version only decides whether the next
        // start tries the repair open.
        throw;
    } catch (...) {
        failure = Error(std::current_exception());
    }
    if (failure) {
        LWExceptionHandler::instance().reportError(*failure, "SharedPreferences write problem.");
    }
}

void VaultStartup::_storeSchemaVersionInMetaDB(Vault& vault) {
    vaultStartupInfoLine("Store " + startupNumber(latestValidSchemaVersion) + " persisted to db...");
    // A file that holds the version already is left as it is: a write that changes nothing
    // would fail on a full disk or in a read-only folder and take a sound database for a
    // broken one.
    const std::vector<VaultRow<VaultMetaSchema>> stored = vault.rows<VaultMetaSchema>();
    if (!stored.empty() && stored.front().record.schemaVersion == latestValidSchemaVersion) {
        return;
    }
    vault.write([&] {
        const std::vector<VaultRow<VaultMetaSchema>> rows = vault.rows<VaultMetaSchema>();
        if (rows.empty()) {
            vault.add(VaultMetaSchema{latestValidSchemaVersion});
        } else {
            // Overwriting the row that exists, instead of adding another, keeps the file at one
            // version record. A file that says 12 ends with the same row saying 14.
            vault.put(rows.front().rowId, VaultMetaSchema{latestValidSchemaVersion});
        }
    });
}

void VaultStartup::registerDatabase(const std::shared_ptr<Vault>& vault) {
    ServiceLocator::instance().registerSingleton<Vault>(vault);
    // Only the database reset closes the shared database, right before deleting its files.
    std::weak_ptr<Vault> weak = vault;
    // The closer holds only a weak reference, so it does not keep the database alive by itself. If
    // the database is already gone when the closer runs, it does nothing.
    Util::setDatabaseCloser([weak] {
        if (auto shared = weak.lock()) {
            shared->close();
        }
    });
}

Task<void> VaultStartup::tryMigrateBrokenSchema(std::string path) {
    // A stored 4 still tries the repair, since 4 > 4 is false; 5 to 14 skip it. A failed attempt
    // is only logged and does not stop start-up, because a file that is already newer than version
    // 4 is an expected reason for it.
    if (_getLastStoredSchema() > repairSchemaVersion) {
        co_return;
    }
    vaultStartupInfoLine("Try the migration for schema " + startupNumber(repairSchemaVersion));
    Vault::setDefaultPath(path);
    VaultConfiguration config = configuration(repairSchemaList(), path, repairSchemaVersion);
    config.migrationCallback = [this](VaultMigration& context, std::int64_t oldVersion) {
        migrationBrokenToValid(context, oldVersion);
    };
    vaultStartupInfoLine("Try to open vault Schema 4 (the problematic version because of the scenes table) ...");
    std::shared_ptr<Vault> vault;
    std::optional<Error> failure;
    try {
        vault = Vault::open(std::move(config));
    } catch (...) {
        failure = Error(std::current_exception());
    }
    reportSetAsideEntries();
    if (vault) {
        // Written only after the open succeeded. If the normal open then fails before storing 14,
        // the next start finds 4 and tries the repair again.
        co_await _writeLastSchemaVersion(repairSchemaVersion);
        vaultStartupInfoLine("Open and Migration to Schema 4 completed.");
        // The repaired file must be released here, because verifyAndCorrectDb opens the same path
        // next with another class list and version.
        vault->close();
    } else {
        vaultStartupInfoLine("Could not open database with schema " + startupNumber(repairSchemaVersion) +
                             ". Most likely current schema version is greater than " +
                             startupNumber(repairSchemaVersion) + ". Exception:" + failure->text());
    }
}

Task<void> VaultStartup::verifyAndCorrectDb(std::string path) {
    VaultConfiguration normal = configuration(latestSchemaList(), path, latestValidSchemaVersion);
    normal.migrationCallback = [this](VaultMigration& context, std::int64_t oldVersion) {
        migration(context, oldVersion);
    };
    VaultConfiguration fallback = configuration(latestSchemaList(), path, latestValidSchemaVersion);
    // This configuration gets no migration callback: a file that would need a migration is
    // discarded rather than translated.
    fallback.shouldDeleteIfMigrationNeeded = true;

    vaultStartupInfoLine("Attempting to open database with Vault schema version " +
                         startupNumber(latestValidSchemaVersion) + " ...");
    Vault::setDefaultPath(GlobalData::instance().filePaths.databasePath);
    std::shared_ptr<Vault> vault;
    std::optional<Error> failure;
    StackTrace failureStack;
    try {
        vault = Vault::open(std::move(normal));
        vaultStartupInfoLine("Schema version of database: " + startupNumber(latestValidSchemaVersion));
        // The version record is written inside the same try as the open, and before the database
        // is registered. If that write fails, the fall-back runs and the other stores have not
        // been handed this database.
        _storeSchemaVersionInMetaDB(*vault);
        registerDatabase(vault);
        vaultStartupInfoLine("Database with Vault schema version " + startupNumber(latestValidSchemaVersion) +
                             " successfully opened.");
    } catch (...) {
        failure = Error(std::current_exception());
        failureStack = StackTrace::current();
    }
    reportSetAsideEntries();
    if (!failure) {
        // The preference follows only a successful normal open. After the fall-back it keeps its
        // old value, so a value of 4 or lower leads to one more repair attempt at the next start.
        co_await _writeLastSchemaVersion(latestValidSchemaVersion);
        co_return;
    }
    if (vault) {
        // Set when the open worked but a later step threw. The handle has to be closed before the
        // fall-back may delete the file under it.
        vault->close();
    }
    // A translation collected by the failed open belongs to a migration that did not take effect,
    // so it must not be applied to the user's preset documents.
    m_pendingPresetTranslation.reset();
    try {
        deleteAndRecreateDatabase(fallback);
    } catch (...) {
        // The rethrow leaves the function, so what the fall-back open set aside has to be reported
        // here as well as on the normal way out.
        reportSetAsideEntries();
        throw;
    }
    reportSetAsideEntries();
    LWExceptionHandler::instance().reportError(*failure, "Failed to open database with schema version 14",
                                               failureStack);
}

void VaultStartup::deleteAndRecreateDatabase(const VaultConfiguration& fallback) {
    vaultStartupWarningLine("Database needs to be deleted and re-created.");
    // What the file held, so that a re-creation never loses records without a trace.
    std::map<std::string, std::int64_t> held;
    bool counted = false;
    const std::string path = fallback.path.value_or(Vault::defaultPath());
    try {
        // Counting must come before the open below, which may delete the file. It uses the same
        // path and key as that open; if it fails, the re-creation goes ahead without the numbers.
        held = Vault::inventory(path, fallback.encryptionKey);
        counted = true;
    } catch (...) {
        vaultStartupWarningLine("The records of the database file could not be counted: " +
                                Error(std::current_exception()).text());
    }
    try {
        std::shared_ptr<Vault> vault = Vault::open(fallback);
        registerDatabase(vault);
        if (vault->discardedExistingFile()) {
            std::string lost;
            for (const auto& [className, count] : held) {
                // Classes without records are left out: counts of A 2, B 0 and C 5 give "A: 2, C:
                // 5". If every count is 0, the text stays empty and is logged as "none".
                if (count > 0) {
                    lost += (lost.empty() ? "" : ", ") + className + ": " + startupNumber(count);
                }
            }
            if (!counted) {
                lost = "all records of the unreadable file";
            }
            vaultStartupWarningLine("Records lost with the discarded database file: " +
                                    (lost.empty() ? std::string("none") : lost));
        }
        _storeSchemaVersionInMetaDB(*vault);
        vaultStartupWarningLine("Vault schema " + startupNumber(latestValidSchemaVersion) +
                                " successfully opened after deleting and recreating.");
    } catch (...) {
        // Wraps a failure of any step in this block, the version write included. Neither
        // verifyAndCorrectDb nor start absorbs it, so it ends the database step.
        throw LWWrappedException(Error(std::current_exception()), StackTrace::current(),
                                 "Failed to open Vault even after deleting and recreating");
    }
}

std::filesystem::path VaultStartup::_findUserPresetDirectory() const {
    std::filesystem::path folder;
    const std::filesystem::path documents = AppPaths::getApplicationDocumentsDirectory();
    // A provider given to the constructor goes before the registered one, and a default one is the
    // last resort. Outside production "Staging" is put between the provider's folder and
    // "presets".
    if (m_pathProvider) {
        folder = m_pathProvider->addLorewellToPath(documents);
    } else if (ServiceLocator::instance().isRegistered<LWIAppPathProvider>()) {
        folder = ServiceLocator::instance().get<LWIAppPathProvider>()->addLorewellToPath(documents);
    } else {
        folder = LWAppPathProvider().addLorewellToPath(documents);
    }
    if (!isProduction()) {
        folder /= "Staging";
    }
    return folder / "presets";
}

Task<void> VaultStartup::_upgradeUserPresetFiles(std::map<std::int64_t, std::string> translation) {
    std::optional<Error> failure;
    StackTrace stack;
    try {
        const std::filesystem::path folder = _findUserPresetDirectory();
        vaultStartupInfoLine("Migration v" + startupNumber(latestValidSchemaVersion) +
                             ": upgrading user preset files in " + folder.string() + " ...");
        co_await UserPresetFileUpgrader::upgradeDirectory(folder, std::move(translation));
    } catch (const TaskCancelled&) {
        // Cancellation passes through, while any other error is logged and dropped: the database
        // is already open and registered by now, so failing preset documents do not stop start-up.
        throw;
    } catch (...) {
        failure = Error(std::current_exception());
        stack = StackTrace::current();
    }
    if (failure) {
        Logger::instance().error(LogModule::startup,
                                 "Migration v" + startupNumber(latestValidSchemaVersion) +
                                     ": user preset file upgrade failed (startup continues): " + failure->text() +
                                     "\n" + stack.text(),
                                 kStartupLogPrefix);
    }
}

// The co_return is needed although there is nothing to do, since it makes this function a
// coroutine that returns a Task the caller can await.
Task<void> PreseededContentStartup::start() {
    // The toolkit's back-navigation notice completes at once here; nothing is pre-seeded.
    co_return;
}

}  // namespace lw
