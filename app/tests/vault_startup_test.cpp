#include "database/vault_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "backend/selected_environment_key_data_provider.h"
#include "historic_vault_builder.h"
#include "model/preset_data_schema.h"
#include "services/app_paths.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"
#include "storage/db_key.h"
#include "storage/preferences.h"
#include "test_support.h"
#include "unprivileged_run.h"

namespace lw::test {
namespace {

using Json = OrderedJson;

const std::vector<int> kStartupKey = {11, 22, 33, 44, 55, 66, 77, 88};
constexpr std::int64_t kUpdated = 1'700'000'000'000'000;

class VaultStartupTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Preferences::resetInstance();
        ServiceLocator::instance().reset();
        Vault::setDefaultPath({});
        dbKey() = kStartupKey;
        preferences = std::make_unique<Preferences>();
        finish(preferences->load());
        initLogger(developer());
        path = (AppPaths::getApplicationSupportDirectory() / Vault::defaultFileName).string();
        presetFolder = AppPaths::getApplicationDocumentsDirectory() / "Lorewell" / "presets";
    }
    void TearDown() override {
        ServiceLocator::instance().reset();
        Vault::setDefaultPath({});
        dbKey().clear();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }
    virtual bool developer() const { return false; }

    template <class T>
    T finish(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    void runStartup(VaultStartup& startup) { finish(startup.start()); }

    std::shared_ptr<Vault> shared() const { return ServiceLocator::instance().get<Vault>(); }

    // The log's lines from the level letter on ("I: [Startup] Vault db: ...").
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find(" A ");
            if (at != std::string::npos) {
                found.push_back(line.substr(at + 3));
            }
        }
        return found;
    }
    bool logged(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // The given lines appear in this order (others may lie between them).
    void expectInOrder(const std::vector<std::string>& expected) const {
        const auto all = lines();
        auto at = all.begin();
        for (const std::string& line : expected) {
            at = std::find(at, all.end(), line);
            if (at == all.end()) {
                std::string text;
                for (const std::string& present : all) {
                    text += present + "\n";
                }
                FAIL() << "missing or out of order: " << line << "\nlog:\n" << text;
            }
            ++at;
        }
    }

    static std::string info(const std::string& text) { return "I: [Startup] Vault db: " + text; }
    static std::string warning(const std::string& text) { return "W: [Startup] Vault db: " + text; }

    void writePreset(const std::string& name, const Json& document) {
        std::filesystem::create_directories(presetFolder);
        std::ofstream(presetFolder / name) << document.dump();
    }
    Json readPreset(const std::string& name) const {
        std::ifstream in(presetFolder / name);
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::string fileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<Preferences> preferences;
    std::string path;
    std::filesystem::path presetFolder;
    std::shared_ptr<LWIAppPathProvider> paths = std::make_shared<LWAppPathProvider>();
};

Json parametersV11(std::vector<std::int64_t> globals, std::optional<std::int64_t> music) {
    Json parameters{{"buttonIndex", 0},
                    {"situation", "relaxed"},
                    {"mood", "neutral"},
                    {"intensity", 0.5},
                    {"globalsIndex", globals},
                    {"globalsIntensity", 0.3},
                    {"trianglePosition", {0.1, 0.2, 0.3}}};
    if (music) {
        parameters["musicAliasId"] = *music;
    }
    return parameters;
}

Json alias(std::int64_t id, const std::string& name, std::vector<std::string> tags) {
    return Json{{"id", id}, {"name", name}, {"tags", tags}, {"assetVariantProductionCode", name + "-PC"}};
}

TEST_F(VaultStartupTest, AFirstStartRepairsAnEmptyFileAndMigratesItToTheCurrentVersion) {
    VaultStartup startup(paths);
    runStartup(startup);

    EXPECT_EQ(GlobalData::instance().filePaths.databasePath, path);
    expectInOrder({
        info("Vault startup begin"),
        "I: [Startup] Database path: " + path,
        info("Loaded schema version from last session from preferences: 0"),
        info("Hard-coded latest valid scheme-version  : 14"),
        info("Try the migration for schema 4"),
        info("Try to open vault Schema 4 (the problematic version because of the scenes table) ..."),
        info("Store schemaVersion: 4 to preferences"),
        info("Open and Migration to Schema 4 completed."),
        info("Verifying the database ..."),
        info("Attempting to open database with Vault schema version 14 ..."),
        info("Migration schema 4 to new schema 14 running ..."),
        info("Migrated 0 Universe entries"),
        info("Updated 0 embedded scenes with missing UUIDs."),
        info("Migration v14: re-keyed 0 aliases (dropped: 0)"),
        info("Migration v14: translated 0 preset alias references (dropped: 0)"),
        info("Migration v14: translated 0 LocSitMusicMap rows (deleted: 0)"),
        info("Migration v14: translated 0 local asset situation music references (dropped: 0)"),
        info("Migration schema 4 to new schema 14 completed"),
        info("Schema version of database: 14"),
        info("Store 14 persisted to db..."),
        info("Database with Vault schema version 14 successfully opened."),
        info("Store schemaVersion: 14 to preferences"),
        info("Migration v14: upgrading user preset files in " + presetFolder.string() + " ..."),
        "I: [Startup] UserPresetFileUpgrader: Preset folder " + presetFolder.string() +
            " does not exist - nothing to upgrade",
        info("Vault startup end"),
    });
    EXPECT_EQ(preferences->schemaVersion(), 14);
    ASSERT_TRUE(ServiceLocator::instance().isRegistered<Vault>());
    EXPECT_EQ(shared()->schemaVersion(), 14);
    const auto meta = shared()->all<VaultMetaSchema>();
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].schemaVersion, 14);
    EXPECT_FALSE(startup.pendingPresetTranslation().has_value()) << "start takes the translation out";
}

TEST_F(VaultStartupTest, ASecondStartOpensTheFileWithoutRepairOrMigration) {
    {
        VaultStartup first(paths);
        runStartup(first);
    }
    const Json legacy{{"meta", {{"version", 1}}}, {"preset", {{"locals", {{{"id", 1}}}}}}};
    writePreset("legacy.lwpreset", legacy);
    ServiceLocator::instance().reset();
    const std::size_t before = lines().size();

    VaultStartup second(paths);
    runStartup(second);
    const auto all = lines();
    const std::vector<std::string> secondRun(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    for (const std::string& line : secondRun) {
        EXPECT_EQ(line.find("schema 4"), std::string::npos) << line;
        EXPECT_EQ(line.find("Migration"), std::string::npos) << line;
    }
    EXPECT_NE(std::find(secondRun.begin(), secondRun.end(),
                        info("Database with Vault schema version 14 successfully opened.")),
              secondRun.end());
    EXPECT_EQ(readPreset("legacy.lwpreset"), legacy) << "no translation is pending, no document is touched";
    EXPECT_EQ(shared()->count<VaultMetaSchema>(), 1);
}

// A full disk or a read-only folder lets a sound database be read: the second start opens it
// as it is, writes nothing into it, and neither discards it nor fails.
TEST_F(VaultStartupTest, ASecondStartInAFolderThatTakesNoWritesOpensTheFileAsItIs) {
    if (ranAsAnUnprivilegedUser()) return;
    {
        VaultStartup first(paths);
        runStartup(first);
    }
    ServiceLocator::instance().reset();
    const std::string before = fileBytes();
    const std::size_t linesBefore = lines().size();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);

    VaultStartup second(paths);
    runStartup(second);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    const auto all = lines();
    const std::vector<std::string> secondRun(all.begin() + static_cast<std::ptrdiff_t>(linesBefore), all.end());
    EXPECT_NE(std::find(secondRun.begin(), secondRun.end(),
                        info("Database with Vault schema version 14 successfully opened.")),
              secondRun.end());
    EXPECT_EQ(std::find(secondRun.begin(), secondRun.end(), warning("Database needs to be deleted and re-created.")),
              secondRun.end());
    ASSERT_NE(shared(), nullptr);
    EXPECT_EQ(shared()->count<VaultMetaSchema>(), 1);
    EXPECT_EQ(fileBytes(), before);
}

// A file of version 11 with everything the re-keying translates.
void fillVersion11(Vault& vault) {
    vault.write([&] {
        const std::int64_t local = vault.insertObject(
            "LocalAssetSchema", Json{{"id", "l-1"},
                                     {"vornAssetVariantId", 5},
                                     {"assetName", "harbour"},
                                     {"defaultDisplayName", "Harbour"},
                                     {"musicAliasIds", {{{"situation", "relaxed"}, {"aliasIds", {3, 99}}}}}});
        const std::int64_t global = vault.insertObject(
            "GlobalAssetSchema",
            Json{{"id", "g-1"}, {"pageUuid", "page"}, {"assetName", "rain"}, {"defaultDisplayName", "Rain"}});
        const std::int64_t skin = vault.insertObject(
            "SkinAssetSchema",
            Json{{"id", "skin-1"}, {"vornAssetVariantId", 77}, {"assetName", "dark"}, {"defaultDisplayName", "Dark"}});
        Json harbour = alias(1, "Harbour", {"aliasProductionCode=LOC-1"});
        harbour["localAssetVariant"] = local;
        Json rain = alias(2, "Rain", {"category=Ambience", " aliasProductionCode = GLB-1 "});
        rain["globalAssetVariant"] = global;
        Json dark = alias(8, "Dark", {"aliasProductionCode=SKIN-1"});
        dark["assetVariantProductionCode"] = "SKIN-PC";
        dark["skinAssetVariant"] = skin;
        for (const Json& values :
             {harbour, rain, alias(3, "Theme", {"aliasProductionCode=MUS-1"}), alias(4, "Untagged", {"category=Music"}),
              alias(5, "First", {"aliasProductionCode=DUP"}), alias(6, "Second", {"aliasProductionCode=DUP"}),
              alias(-7, "Mine", {"aliasProductionCode=PRIV-1"}), dark}) {
            vault.insertObject("AliasSchema", values);
        }
        vault.insertObject("PresetDataSchema",
                           Json{{"id", "p1"},
                                {"aliasId", -7},
                                {"defaultLocal", 0},
                                {"soundPanelName", "Sounds"},
                                {"defaultSituation", "relaxed"},
                                {"defaultDisplayName", "Ravenhold Nights"},
                                {"tags", {"category=User", "universe=Ravenhold"}},
                                {"locals",
                                 {{{"aliasId", 1}, {"buttonIndex", 0}},
                                  {{"aliasId", 4}, {"buttonIndex", 1}},
                                  {{"aliasId", 6}, {"buttonIndex", 2}}}},
                                {"globals", {{{"aliasId", 2}}}},
                                {"special", {{{"id", 3}, {"type", "winCombat"}}, {{"id", 42}, {"type", "loseCombat"}}}},
                                {"scenes",
                                 {{{"name", "Night"},
                                   {"listPosition", 1},
                                   {"parameters", parametersV11({2, 99}, 3)},
                                   {"updatedTime", kUpdated}}}}});
        vault.insertObject(
            "LocSitMusicMapSchema",
            Json{{"locationAliasId", 1}, {"situation", "relaxed"}, {"musicAliasId", 3}, {"distance", 0.5}});
        vault.insertObject(
            "LocSitMusicMapSchema",
            Json{{"locationAliasId", 1}, {"situation", "combat"}, {"musicAliasId", 999}, {"distance", 0.9}});
        vault.insertObject("UniverseSchema",
                           Json{{"id", "u1"}, {"tags", {"universe=Ravenhold"}}, {"defaultDisplayName", "Ravenhold"}});
    });
}

TEST_F(VaultStartupTest, AVersion11FileIsReKeyedToProductionCodesWithEveryReferenceTranslated) {
    fillVersion11(*HistoricVaultBuilder::create(path, 11, kStartupKey));
    writePreset("legacy.lwpreset",
                Json{{"meta", {{"type", "preset"}, {"version", 1}}},
                     {"preset", {{"locals", {{{"id", 5}, {"buttonIndex", 0}}, {{"id", 1}, {"buttonIndex", 1}}}}}}});

    VaultStartup startup(paths);
    runStartup(startup);

    expectInOrder({
        info("Could not open database with schema 4. Most likely current schema version is greater than 4. "
             "Exception:Provided schema version 4 is less than last set version 11."),
        info("Migration schema 11 to new schema 14 running ..."),
        info("Updated 1 embedded scenes with missing UUIDs."),
        warning("Migration v14: alias 4 (\"Untagged\") has no aliasProductionCode tag - alias dropped"),
        warning("Migration v14: duplicate production code \"DUP\" (alias 6 \"Second\") - last one wins"),
        info("Migration v14: re-keyed 6 aliases (dropped: 2)"),
        warning("Migration v14: could not resolve alias id 4 in \"locals\" of preset p1 - dropped"),
        warning("Migration v14: could not resolve alias id 42 in \"special\" of preset p1 - dropped"),
        warning("Migration v14: could not resolve alias id 99 in scene globals of preset p1 - dropped"),
        info("Migration v14: translated 7 preset alias references (dropped: 3)"),
        warning("Migration v14: could not resolve LocSitMusicMap row (location: 1, music: 999) - row deleted"),
        info("Migration v14: translated 1 LocSitMusicMap rows (deleted: 1)"),
        warning("Migration v14: could not resolve alias id 99 in situation music of local asset l-1 - dropped"),
        info("Migration v14: translated 1 local asset situation music references (dropped: 1)"),
        info("Migration v14: backfilled skin production codes for 1 skins"),
        info("Migration schema 11 to new schema 14 completed"),
        info("Database with Vault schema version 14 successfully opened."),
        "I: [Startup] UserPresetFileUpgrader: Upgraded \"legacy.lwpreset\" to preset format v2 "
        "(PresetJsonUpgradeStats(total: 2, resolved: 2, dropped: 0))",
    });
    EXPECT_FALSE(logged(info("Migrated 1 Universe entries"))) << "universes of version 10 and later stay";

    Vault& vault = *shared();
    const auto aliases = vault.all<AliasSchema>();
    std::vector<std::string> codes;
    for (const AliasSchema& record : aliases) {
        codes.push_back(record.aliasProductionCode);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"LOC-1", "GLB-1", "MUS-1", "DUP", "PRIV-1", "SKIN-1"}));
    EXPECT_EQ(aliases[3].name, "Second") << "the later duplicate stays";
    EXPECT_FALSE(aliases[0].assetVariantIsPrivate);
    EXPECT_TRUE(aliases[1].assetVariantIsPrivate) << "the linked ambience has no backend id";
    EXPECT_FALSE(aliases[2].assetVariantIsPrivate) << "no link at all";
    EXPECT_TRUE(aliases[4].aliasIsPrivate);
    EXPECT_FALSE(aliases[0].aliasIsPrivate);
    ASSERT_TRUE(aliases[0].localAssetVariant);
    EXPECT_EQ(aliases[0].localAssetVariant->id, "l-1");

    const auto preset = vault.find<PresetDataSchema>(std::string("p1"));
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->aliasProductionCode, "PRIV-1");
    ASSERT_EQ(preset->locals.size(), 2u);
    EXPECT_EQ(preset->locals[0].aliasProductionCode, "LOC-1");
    EXPECT_EQ(preset->locals[0].buttonIndex, 0);
    EXPECT_EQ(preset->locals[1].aliasProductionCode, "DUP");
    EXPECT_EQ(preset->locals[1].buttonIndex, 2);
    ASSERT_EQ(preset->globals.size(), 1u);
    EXPECT_EQ(preset->globals[0].aliasProductionCode, "GLB-1");
    ASSERT_EQ(preset->special.size(), 1u);
    EXPECT_EQ(preset->special[0].aliasProductionCode, "MUS-1");
    ASSERT_EQ(preset->scenes.size(), 1u);
    EXPECT_FALSE(preset->scenes[0].id.empty());
    EXPECT_EQ(preset->scenes[0].updatedTime.microsecondsSinceEpoch(), kUpdated);
    ASSERT_TRUE(preset->scenes[0].parameters.has_value());
    EXPECT_EQ(preset->scenes[0].parameters->musicAliasProductionCode, "MUS-1");
    EXPECT_EQ(preset->scenes[0].parameters->globalsProductionCodes, std::vector<std::string>{"GLB-1"});
    EXPECT_EQ(preset->scenes[0].parameters->trianglePosition, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_NO_THROW(PresetDataMapper().mapToA(*preset));

    const auto rows = vault.all<LocSitMusicMapSchema>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].locationAliasProductionCode, "LOC-1");
    EXPECT_EQ(rows[0].musicAliasProductionCode, "MUS-1");
    EXPECT_EQ(vault.find<LocalAssetSchema>(std::string("l-1"))->musicAliasIds[0].aliasProductionCodes,
              std::vector<std::string>{"MUS-1"});
    EXPECT_EQ(vault.find<SkinAssetSchema>(std::string("skin-1"))->vornAssetVariantProductionCode, "SKIN-PC");

    const Json upgraded = readPreset("legacy.lwpreset");
    EXPECT_EQ(upgraded["meta"], (Json{{"type", "preset"}, {"version", 2}}));
    EXPECT_EQ(upgraded["preset"]["locals"][0]["aliasProductionCode"], "DUP") << "both old ids of a duplicate translate";
    EXPECT_EQ(upgraded["preset"]["locals"][1]["aliasProductionCode"], "LOC-1");
    EXPECT_EQ(preferences->schemaVersion(), 14);
}

TEST_F(VaultStartupTest, TheTranslationHoldsOneEntryPerAliasThatKeptACode) {
    fillVersion11(*HistoricVaultBuilder::create(path, 11, kStartupKey));
    VaultStartup startup(paths);
    GlobalData::instance().filePaths.databasePath = path;
    finish(startup.verifyAndCorrectDb(path));
    ASSERT_TRUE(startup.pendingPresetTranslation().has_value());
    EXPECT_EQ(*startup.pendingPresetTranslation(),
              (std::map<std::int64_t, std::string>{
                  {-7, "PRIV-1"}, {1, "LOC-1"}, {2, "GLB-1"}, {3, "MUS-1"}, {5, "DUP"}, {6, "DUP"}, {8, "SKIN-1"}}));
}

TEST_F(VaultStartupTest, AVersion9FileGetsItsUniversesAndLeavesSceneMusicIdsUnread) {
    {
        auto vault = HistoricVaultBuilder::create(path, 9, kStartupKey);
        vault->write([&] {
            vault->insertObject("UniverseSchema",
                                Json{{"id", "U1"}, {"displayName", "Ravenhold"}, {"tag", "universe=Ravenhold"}});
            vault->insertObject("AliasSchema", alias(3, "Theme", {"aliasProductionCode=MUS-1"}));
            vault->insertObject(
                "PresetDataSchema",
                Json{{"id", "p1"},
                     {"soundPanelName", "Sounds"},
                     {"defaultSituation", "relaxed"},
                     {"defaultDisplayName", "Old"},
                     {"scenes",
                      {{{"name", "Dawn"}, {"listPosition", 1}, {"parameters", parametersV11({3}, std::nullopt)}}}}});
        });
    }
    finish(preferences->setSchemaVersion(9));
    VaultStartup startup(paths);
    runStartup(startup);

    EXPECT_TRUE(logged(info("Migrated 1 Universe entries")));
    EXPECT_TRUE(logged(info("Migration v14: translated 1 preset alias references (dropped: 0)")));
    const auto universe = shared()->find<UniverseSchema>(std::string("U1"));
    ASSERT_TRUE(universe.has_value());
    EXPECT_EQ(universe->defaultDisplayName, "Ravenhold");
    EXPECT_EQ(universe->tags, std::vector<std::string>{"universe=Ravenhold"});
    const auto preset = shared()->find<PresetDataSchema>(std::string("p1"));
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->scenes[0].parameters->globalsProductionCodes, std::vector<std::string>{"MUS-1"});
    EXPECT_FALSE(preset->scenes[0].parameters->musicAliasProductionCode.has_value());
    EXPECT_EQ(preset->locsitPanelName, "") << "a property new to the layout starts empty";
}

TEST_F(VaultStartupTest, Versions12And13GetOnlySceneIdentities) {
    for (int version : {12, 13}) {
        SCOPED_TRACE(version);
        Vault::deleteFiles(path);
        ServiceLocator::instance().reset();
        const Json legacy{{"preset", {{"locals", {{{"id", 1}}}}}}};
        writePreset("untouched.lwpreset", legacy);
        {
            auto vault = HistoricVaultBuilder::create(path, version, kStartupKey);
            vault->write([&] {
                vault->insertObject("AliasSchema", Json{{"aliasProductionCode", "LOC-1"}, {"name", "Harbour"}});
                Json scenes = Json::array();
                for (const char* id : {"", "kept-id"}) {
                    Json scene{{"name", "Scene"}, {"listPosition", 1}, {"updatedTime", kUpdated}};
                    if (version == 13) {
                        scene["id"] = id;
                    }
                    scenes.push_back(scene);
                }
                vault->insertObject("PresetDataSchema", Json{{"id", "p1"}, {"scenes", scenes}});
                if (version == 13) {
                    vault->insertObject("VaultMetaSchema", Json{{"schemaVersion", 13}});
                }
            });
        }
        VaultStartup startup(paths);
        runStartup(startup);

        EXPECT_TRUE(
            logged(info("Updated " + std::string(version == 12 ? "2" : "1") + " embedded scenes with missing UUIDs.")));
        EXPECT_TRUE(logged(info("Migration schema " + std::to_string(version) + " to new schema 14 completed")));
        const auto preset = shared()->find<PresetDataSchema>(std::string("p1"));
        ASSERT_TRUE(preset.has_value());
        ASSERT_EQ(preset->scenes.size(), 2u);
        EXPECT_FALSE(preset->scenes[0].id.empty());
        if (version == 13) {
            EXPECT_EQ(preset->scenes[1].id, "kept-id");
        }
        EXPECT_NE(preset->scenes[0].id, preset->scenes[1].id);
        EXPECT_EQ(shared()->find<AliasSchema>(std::string("LOC-1"))->name, "Harbour");
        const auto meta = shared()->all<VaultMetaSchema>();
        ASSERT_EQ(meta.size(), 1u);
        EXPECT_EQ(meta[0].schemaVersion, 14);
        EXPECT_EQ(readPreset("untouched.lwpreset"), legacy);
    }
    EXPECT_FALSE(logged(info("Migration v14: re-keyed 1 aliases (dropped: 0)")));
}

TEST_F(VaultStartupTest, AFailingMigrationFallsBackToANewDatabaseAndReportsWhatWasLost) {
    {
        // Labelled 11 but laid out like 12: the re-keying finds no old ids to read.
        VaultConfiguration config;
        config.schemas = HistoricVaultBuilder::layout(12);
        config.path = path;
        config.schemaVersion = 11;
        config.encryptionKey = kStartupKey;
        auto vault = Vault::open(config);
        vault->write([&] {
            vault->insertObject("LocSitMusicMapSchema", Json{{"situation", "relaxed"}});
            vault->insertObject("PresetDataSchema", Json{{"id", "p1"}});
            vault->insertObject("PresetDataSchema", Json{{"id", "p2"}});
        });
    }
    finish(preferences->setSchemaVersion(11));
    writePreset("legacy.lwpreset", Json{{"preset", {{"locals", {{{"id", 1}}}}}}});
    const std::size_t reportsBefore = LWExceptionHandler::instance().presentation().queue().size();

    VaultStartup startup(paths);
    runStartup(startup);

    expectInOrder({
        warning("Database needs to be deleted and re-created."),
        warning("Records lost with the discarded database file: LocSitMusicMapSchema: 1, PresetDataSchema: 2"),
        info("Store 14 persisted to db..."),
        warning("Vault schema 14 successfully opened after deleting and recreating."),
        info("Vault startup end"),
    });
    EXPECT_EQ(shared()->count<PresetDataSchema>(), 0);
    EXPECT_EQ(shared()->count<VaultMetaSchema>(), 1);
    EXPECT_EQ(preferences->schemaVersion(), 11) << "the fall-back leaves the preference alone";
    EXPECT_FALSE(logged(info("Migration v14: upgrading user preset files in " + presetFolder.string() + " ...")));

    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    ASSERT_GT(queue.size(), reportsBefore);
    EXPECT_EQ(queue.back()->message, "Failed to open database with schema version 14");
    EXPECT_NE(queue.back()->error.text().find("Property 'aliasId' does not exist on class 'PresetDataSchema'"),
              std::string::npos)
        << queue.back()->error.text();
}

// A file that cannot be decrypted (random bytes, a damaged header, a key that is not its
// own) can never be opened or migrated: the fall-back replaces it, says that its records are
// lost, and the next start opens the new file as usual.
class VaultStartupUnreadableFileTest : public VaultStartupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VaultStartupUnreadableFileTest, IsReplacedByAnEmptyDatabaseThatTheNextStartOpens) {
    const std::string damage = GetParam();
    {
        auto vault =
            HistoricVaultBuilder::create(path, 13, damage == "another key" ? std::vector<int>{9, 9, 9} : kStartupKey);
        vault->write([&] {
            vault->insertObject("PresetDataSchema", Json{{"id", "p1"}, {"defaultDisplayName", "Lost"}});
        });
    }
    if (damage == "random bytes") {
        std::mt19937 random(51);
        std::string bytes(16384, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    } else if (damage == "damaged header") {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.write("0123456789abcdef", 16);
    }
    finish(preferences->setSchemaVersion(14));

    VaultStartup startup(paths);
    runStartup(startup);

    expectInOrder({
        warning("Database needs to be deleted and re-created."),
        warning("Records lost with the discarded database file: all records of the unreadable file"),
        info("Store 14 persisted to db..."),
        warning("Vault schema 14 successfully opened after deleting and recreating."),
        info("Vault startup end"),
    });
    EXPECT_EQ(shared()->count<PresetDataSchema>(), 0);
    EXPECT_EQ(shared()->count<VaultMetaSchema>(), 1);
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back()->message, "Failed to open database with schema version 14");
    EXPECT_NE(queue.back()->error.text().find("file is encrypted or is not a database"), std::string::npos)
        << queue.back()->error.text();

    shared()->write([&] { shared()->insertObject("PresetDataSchema", Json{{"id", "p2"}}); });
    shared()->close();
    ServiceLocator::instance().reset();
    VaultStartup next(paths);
    runStartup(next);
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), warning("Database needs to be deleted and re-created.")), 1);
    EXPECT_TRUE(logged(info("Database with Vault schema version 14 successfully opened.")));
    EXPECT_EQ(shared()->count<PresetDataSchema>(), 1);
}

INSTANTIATE_TEST_SUITE_P(Damages, VaultStartupUnreadableFileTest,
                         ::testing::Values("random bytes", "damaged header", "another key"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(VaultStartupTest, TheSharedDatabaseIsEncrypted) {
    VaultStartup startup(paths);
    runStartup(startup);
    PresetDataSchema preset;
    preset.id = "p1";
    preset.defaultDisplayName = "Whispering Catacombs";
    preset.tags = {"universe=Ravenhold"};
    shared()->write([&] { shared()->add(preset); });
    shared()->close();
    const std::string bytes = fileBytes();
    for (const char* text : {"Whispering Catacombs", "Ravenhold", "PresetDataSchema"}) {
        EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    }
}

TEST_F(VaultStartupTest, AMissingPreferencesObjectIsReportedAndTheStepGoesOn) {
    preferences.reset();
    Preferences::resetInstance();
    class Production : public ISelectedEnvironmentKeyDataProvider {
    public:
        EnvironmentKey getSelectedEnvironmentKey() const override { return EnvironmentKey::production; }
        Task<void> storeSelectedEnvironmentKey(EnvironmentKey) override { co_return; }
    };
    ServiceLocator::instance().registerSingleton<ISelectedEnvironmentKeyDataProvider>(std::make_shared<Production>());
    const std::size_t reportsBefore = LWExceptionHandler::instance().presentation().queue().size();
    VaultStartup startup(paths);
    runStartup(startup);
    EXPECT_EQ(shared()->schemaVersion(), 14);
    std::vector<std::string> messages;
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    for (std::size_t i = reportsBefore; i < queue.size(); ++i) {
        messages.push_back(queue[i]->message);
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{"SharedPreferences read problem, we still continue try to migrate!!!",
                                        "SharedPreferences write problem.", "SharedPreferences write problem."}));
}

// The repair runs its trace lines; developer mode writes them.
class VaultRepairTest : public VaultStartupTest {
protected:
    bool developer() const override { return true; }

    static std::string trace(const std::string& text) { return "T: [C:VaultStartup] " + text; }
};

TEST_F(VaultRepairTest, TheRepairGivesEveryPresetItsOwnCopyOfEachSceneItLists) {
    {
        auto vault = HistoricVaultBuilder::create(path, 3, kStartupKey);
        vault->write([&] {
            auto scene = [&](const char* name, std::int64_t position) {
                return vault->insertObject("SceneConfigSchema", Json{{"name", name},
                                                                     {"listPosition", position},
                                                                     {"parameters", parametersV11({2}, std::nullopt)},
                                                                     {"updatedTime", kUpdated}});
            };
            const std::int64_t shared = scene("Shared", 1);
            const std::int64_t own = scene("Own", 2);
            scene("Orphan", 3);
            vault->insertObject("AliasSchema", alias(2, "Rain", {"aliasProductionCode=GLB-1"}));
            auto preset = [&](const char* id, Json scenes) {
                vault->insertObject("PresetDataSchema", Json{{"id", id},
                                                             {"soundPanelName", "Sounds"},
                                                             {"defaultSituation", "relaxed"},
                                                             {"defaultDisplayName", id},
                                                             {"locals", {{{"aliasId", 2}, {"buttonIndex", 0}}}},
                                                             {"scenes", scenes}});
            };
            preset("a", Json{shared, own});
            preset("b", Json{shared});
        });
    }
    VaultStartup startup(paths);
    runStartup(startup);

    expectInOrder({
        info("Try to open vault Schema 4 (the problematic version because of the scenes table) ..."),
        trace("Migration schema 3 to new schema 4. Cleaning Scenes Task processing..."),
        trace("old presets count: 2"),
        trace("old scenes count: 3"),
        trace("new presets count: 2"),
        trace("new scenes count: 3"),
        trace("temp scenes count: 0"),
        trace("scenes copied to scene temp:3"),
        trace("deleted scenes count:3"),
        trace("recreated scenes in new presets:3"),
        trace("Migration to schema 4 completed touched entries:9"),
        info("Open and Migration to Schema 4 completed."),
        info("Migration schema 4 to new schema 14 running ..."),
        info("Updated 3 embedded scenes with missing UUIDs."),
        info("Migration v14: re-keyed 1 aliases (dropped: 0)"),
        info("Migration v14: translated 5 preset alias references (dropped: 0)"),
    });
    const auto a = shared()->find<PresetDataSchema>(std::string("a"));
    const auto b = shared()->find<PresetDataSchema>(std::string("b"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->scenes.size(), 2u);
    EXPECT_EQ(a->scenes[0].name, "Shared");
    EXPECT_EQ(a->scenes[1].name, "Own");
    ASSERT_EQ(b->scenes.size(), 1u);
    EXPECT_EQ(b->scenes[0].name, "Shared");
    EXPECT_NE(a->scenes[0].id, b->scenes[0].id) << "two separate scenes";
    EXPECT_EQ(a->scenes[0].parameters->globalsProductionCodes, std::vector<std::string>{"GLB-1"});
    EXPECT_EQ(b->scenes[0].parameters->globalsProductionCodes, std::vector<std::string>{"GLB-1"});
    EXPECT_EQ(a->locals[0].aliasProductionCode, "GLB-1") << "the repair keeps the old alias ids for the re-keying";
    EXPECT_EQ(preferences->schemaVersion(), 14);
}

TEST_F(VaultRepairTest, AFileAlreadyAtTheRepairVersionOpensWithoutTheRepairStep) {
    {
        auto vault = HistoricVaultBuilder::create(path, 4, kStartupKey);
        vault->write([&] {
            const std::int64_t scene =
                vault->insertObject("SceneConfigSchema", Json{{"name", "Kept"}, {"listPosition", 1}});
            vault->insertObject("PresetDataSchema", Json{{"id", "a"}, {"scenes", {scene}}});
            vault->insertObject("SceneConfigSchemaTemp", Json{{"presetId", "a"}, {"name", "Leftover"}});
        });
    }
    finish(preferences->setSchemaVersion(4));
    VaultStartup startup(paths);
    runStartup(startup);

    EXPECT_TRUE(logged(info("Open and Migration to Schema 4 completed.")));
    EXPECT_FALSE(logged(trace("Migration schema 4 to new schema 4. Cleaning Scenes Task processing...")));
    const auto preset = shared()->find<PresetDataSchema>(std::string("a"));
    ASSERT_TRUE(preset.has_value());
    ASSERT_EQ(preset->scenes.size(), 1u);
    EXPECT_EQ(preset->scenes[0].name, "Kept");
    EXPECT_FALSE(preset->scenes[0].parameters.has_value());
}

}  // namespace
}  // namespace lw::test
