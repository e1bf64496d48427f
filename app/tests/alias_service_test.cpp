/*
 * Exercises deleting, downloading, importing and resolving aliases through AliasService, using a
 * vault file and content folders created under the test's home directory. The deletion tests store
 * aliases through the repository, call the service, then compare what is left in the vault, on
 * disk and in the log. Setup registers the vault with the service locator before it builds the
 * data providers, and the factory, repository and service are then built on top of those. Service
 * calls return tasks, so their results are read through done(), which first flushes the test
 * clock; a task expected to fail is caught where its result is read.
 */
#include "presets/alias_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/vault_startup.h"
#include "fake_asset_file_manager.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// The hash follows the id: with avid 5 the sound gets the hash "hs", without an avid it has
// neither. Calls that leave out the code share the production code PC-S, so tests that need
// separate variants pass their own.
std::shared_ptr<const AssetVariant> aliasServiceSound(const std::string& id, std::optional<std::int64_t> avid,
                                                      std::string code = "PC-S") {
    return std::make_shared<const SoundAsset>(SoundAsset({UuidValue(id),
                                                          avid,
                                                          avid ? std::optional<std::string>("hs") : std::nullopt,
                                                          std::move(code),
                                                          "door",
                                                          "Door",
                                                          std::nullopt,
                                                          {}}));
}

// A local variant gets no hash, whether or not it has an avid. Without an avid its folder is
// expected under "private/", named by the id.
std::shared_ptr<const AssetVariant> aliasServiceLocal(const std::string& id, std::optional<std::int64_t> avid,
                                                      std::string code = "PC-L") {
    return std::make_shared<const LocalAsset>(
        LocalAsset({UuidValue(id), avid, std::nullopt, std::move(code), "tavern", "Tavern", std::nullopt, {}}));
}

// A map is built without a UUID, so its private files are found by production code. The hash "hm"
// is set only together with an avid; the test on private aliases relies on it as the value before
// a map is marked "dirty".
std::shared_ptr<const AssetVariant> aliasServiceMusicMap(std::optional<std::int64_t> avid, const std::string& code) {
    return std::make_shared<const LocSitMusicMapAsset>(LocSitMusicMapAsset::Fields{
        avid, avid ? std::optional<std::string>("hm") : std::nullopt, code, "Map " + code, "mapAsset"});
}

// The alias's own code travels as a tag and stays apart from productionCode, which names the
// variant. modelOf("MAP9", "PC-9", "Map", withIds, {"lwmapPriority=5"}) yields the tags
// "aliasProductionCode=MAP9" and "lwmapPriority=5", in that order.
AliasModel modelOf(const std::string& code, const std::string& productionCode, std::string name = "Door",
                   AliasModel::Named named = {}, std::vector<std::string> extraTags = {}) {
    std::vector<std::string> tags = {"aliasProductionCode=" + code};
    tags.insert(tags.end(), extraTags.begin(), extraTags.end());
    return AliasModel(productionCode, std::move(name), std::nullopt, std::move(tags), std::move(named));
}

// Takes the production code from the variant so that model and variant agree. With a null variant
// the code becomes PC-X, which belongs to no stored asset.
Alias aliasServiceAliasOf(const std::string& code, std::shared_ptr<const AssetVariant> variant,
                          AliasModel::Named named = {}) {
    const std::string productionCode = variant ? variant->vornAssetVariantProductionCode().value_or("") : "PC-X";
    return Alias(modelOf(code, productionCode, "Door", named), std::move(variant));
}

AliasModel::Named privateAlias() {
    AliasModel::Named named;
    named.aliasIsPrivate = true;
    return named;
}

// Answers from its map whatever isLoaded() says. A lookup made while loaded is false could
// therefore still find an entry, which lets a test show that the service checks isLoaded() itself.
class FixedMetadata : public IVornAssetMetadataService {
public:
    bool isLoaded() const override { return loaded; }
    std::optional<VornAliasMetadata> aliasById(std::int64_t id) const override {
        auto it = aliases.find(id);
        return it == aliases.end() ? std::nullopt : std::optional<VornAliasMetadata>(it->second);
    }
    // The co_return makes this a coroutine, so callers get a task that finishes without touching
    // the map.
    Task<void> updateData() override { co_return; }
    bool loaded = false;
    std::map<std::int64_t, VornAliasMetadata> aliases;
};

// Gives each test its own vault, stores and service, with shared pointers kept to the inner parts
// so that a test can look behind the service at records, folders and removal counts.
class AliasServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        VaultConfiguration config;
        // Schemas and version both come from VaultStartup, so the vault keeps the current layout
        // without a list to maintain here.
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/catalogue.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {1, 2, 3};
        vault = Vault::open(config);
        // The vault is registered before the providers are built, because none of them is handed
        // it as an argument. The reset first drops whatever was registered earlier.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        store = std::make_shared<VaultAliasDataProvider>();
        repository = std::make_shared<AliasRepository>(store);
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        // The map provider starts with no maps and gets its alias links from the same store the
        // repository uses, so both see the same alias records.
        stores.musicMap = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(store));
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        content = home + "/content";
        fs::create_directories(content);
        files = std::make_shared<FolderAssetFileManager>(content);
        metadata = std::make_shared<FixedMetadata>();
        // One repository object fills two of the constructor's parameters, so both roles work on
        // the same records.
        service = std::make_shared<AliasService>(std::make_shared<AliasFactory>(stores), repository, files, repository,
                                                 metadata);
    }
    void TearDown() override {
        // Users go before what they use: the service first, then the stores, repository and alias
        // store, and last the locator's hold on the vault. The fixture's own vault pointer lives
        // until the fixture is destroyed.
        service.reset();
        stores = {};
        repository.reset();
        store.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    template <class T>
    T done(Task<T> task) {
        // The flush lets the task finish without real waiting. The check is EXPECT because a fatal
        // assertion cannot be used in a function that returns a value. A failure held by the task
        // is thrown again by result() and fails the test.
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    // The text of the missing-variant failure the task ends with ("no error" when it ends well).
    std::string noVariantFailureOf(Task<std::vector<Alias>> task) {
        // Only the missing-variant exception is turned into text. Another kind of failure leaves
        // this helper and fails the test instead of passing for an expected message.
        time.flush();
        try {
            task.result();
            return "no error";
        } catch (const NoAssetVariantByProductionCodeException& error) {
            return error.toString();
        }
    }

    // A variant folder with one file in it.
    void makeFolder(const std::string& relative) {
        // Parent folders are created too, so "private/l-1-p" works in an empty content folder. The
        // temporary stream closes at the end of its statement, so the file is complete before the
        // service runs, and a deletion has to cope with a folder that is not empty.
        fs::create_directories(content + "/" + relative);
        std::ofstream(content + "/" + relative + "/model.vyxmodel") << "x";
    }
    bool exists(const std::string& relative) const { return fs::exists(content + "/" + relative); }

    // Reads the log file from the start at each call, so it returns all that has been written up
    // to then, from earlier loop rounds as well.
    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultAliasDataProvider> store;
    std::shared_ptr<AliasRepository> repository;
    // Shared with the factory; the import tests also write to stores.sound directly, to have a
    // variant in place that no alias refers to yet.
    AliasFactoryStores stores;
    std::string content;
    std::shared_ptr<FolderAssetFileManager> files;
    std::shared_ptr<FixedMetadata> metadata;
    std::shared_ptr<AliasService> service;
};

// FIRST and SECOND share one variant and OTHER has its own, so three aliases stand on two variant
// records. Deleting FIRST must leave both records and the folder; deleting SECOND takes one record
// and the folder with it.
TEST_F(AliasServiceTest, ASharedVariantGoesOnlyWithItsLastAliasRecordAndFolder) {
    struct Case {
        const char* name;
        std::shared_ptr<const AssetVariant> variant;
        const char* folder;
    };
    // The two cases differ in where the folder lies: a variant with an avid sits directly under
    // the content folder, one without an avid under "private/".
    const Case cases[] = {
        {"public sound", aliasServiceSound("s-1", 5), "s-1"},
        {"private location", aliasServiceLocal("l-1-p", std::nullopt), "private/l-1-p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFolder(c.folder);
        done(repository->saveAlias(aliasServiceAliasOf("FIRST", c.variant)));
        done(repository->saveAlias(aliasServiceAliasOf("SECOND", c.variant)));
        done(repository->saveAlias(aliasServiceAliasOf("OTHER", aliasServiceSound("s-other", 77, "PC-O"))));

        EXPECT_TRUE(done(service->deleteAlias("FIRST")));
        EXPECT_FALSE(done(repository->getAlias("FIRST")));
        EXPECT_TRUE(exists(c.folder)) << "the second alias still uses the variant";
        // The two schema counts are added so that the same check fits both cases: in the local
        // case one record is a sound and one a local asset.
        EXPECT_EQ(vault->count<SoundAssetSchema>() + vault->count<LocalAssetSchema>(), 2);

        EXPECT_TRUE(done(service->deleteAlias("SECOND")));
        EXPECT_FALSE(exists(c.folder));
        EXPECT_EQ(vault->count<SoundAssetSchema>() + vault->count<LocalAssetSchema>(), 1)
            << "only the other alias's variant is left";
        EXPECT_TRUE(done(repository->getAlias("OTHER")));
        // Empties the vault so that the next case starts from the same counts. OTHER never had a
        // folder, so this also deletes a variant whose folder does not exist.
        done(service->deleteAlias("OTHER"));
    }
    // Both lines are looked for after the loop, since the log gathers both cases. The code named
    // is SECOND, the alias whose deletion took the variant along, and a variant without an id is
    // written as "null".
    EXPECT_NE(logText().find("Deleting asset variant: APC:SECOND, AVId:5, Name: Door, Type: sound"), std::string::npos);
    EXPECT_NE(logText().find("Deleting asset variant: APC:SECOND, AVId:null, Name: Door, Type: local"),
              std::string::npos);
}

TEST_F(AliasServiceTest, AnAliasWithoutVariantOrAMissingCodeTouchesNoFolder) {
    done(repository->saveAlias(aliasServiceAliasOf("NONE", nullptr)));
    // PC-X is the production code the helper gives an alias without a variant. A folder of that
    // name would be lost if the service took the code for a folder name.
    makeFolder("PC-X");
    EXPECT_TRUE(done(service->deleteAlias("NONE")));
    // Deleting a code that was never stored also answers true, so the result does not tell whether
    // a record existed.
    EXPECT_TRUE(done(service->deleteAlias("never-stored")));
    EXPECT_EQ(vault->count<AliasSchema>(), 0);
    EXPECT_EQ(files->removals, 0);
    EXPECT_TRUE(exists("PC-X"));
}

TEST_F(AliasServiceTest, AVariantIdThatIsNoFolderNameDeletesNoFolderButItsRecord) {
    makeFolder("keep");
    // Joined to the content folder, ".." would name its parent, so no removal may be attempted.
    // The sound record goes all the same.
    done(repository->saveAlias(aliasServiceAliasOf("UP", aliasServiceSound("..", 3))));
    done(service->deleteAlias("UP"));
    EXPECT_EQ(files->removals, 0);
    EXPECT_TRUE(exists("keep"));
    EXPECT_EQ(vault->count<SoundAssetSchema>(), 0);
}

TEST_F(AliasServiceTest, PrivateMapFilesStayWhileAnotherPrivateMapOfTheCodeRemains) {
    // Map files are kept under the production code, so MAP1 and MAP2 both depend on this one
    // folder. It has to outlive the first deletion and go with the second.
    makeFolder("private/PC-MAP");
    done(repository->saveAlias(
        aliasServiceAliasOf("MAP1", aliasServiceMusicMap(std::nullopt, "PC-MAP"), privateAlias())));
    done(repository->saveAlias(
        aliasServiceAliasOf("MAP2", aliasServiceMusicMap(std::nullopt, "PC-MAP"), privateAlias())));
    done(service->deleteAlias("MAP1"));
    EXPECT_TRUE(exists("private/PC-MAP"));
    done(service->deleteAlias("MAP2"));
    EXPECT_FALSE(exists("private/PC-MAP"));
    EXPECT_NE(logText().find("Deleting private lwmap files: Map PC-MAP (PC:PC-MAP)"), std::string::npos);
}

// A is alone on s-1, while B and C share s-2. Removing A, B and NONE leaves one alias of four and
// one sound of two; s-2 stays because C, which is not in the list, still needs it.
TEST_F(AliasServiceTest, BulkDeleteRemovesRecordsAtOnceThenTheUnsharedVariants) {
    makeFolder("s-1");
    makeFolder("s-2");
    done(repository->saveAlias(aliasServiceAliasOf("A", aliasServiceSound("s-1", 1))));
    done(repository->saveAlias(aliasServiceAliasOf("B", aliasServiceSound("s-2", 2, "PC-2"))));
    done(repository->saveAlias(aliasServiceAliasOf("C", aliasServiceSound("s-2", 2, "PC-2"))));
    done(repository->saveAlias(aliasServiceAliasOf("NONE", nullptr)));

    done(service->bulkDeleteAliases({"A", "B", "NONE"}));

    EXPECT_EQ(vault->count<AliasSchema>(), 1);
    EXPECT_FALSE(exists("s-1"));
    EXPECT_TRUE(exists("s-2")) << "C still uses it";
    EXPECT_EQ(vault->count<SoundAssetSchema>(), 1);
}

// The mark is the public map's hash changing from "hm" to "dirty". Three rounds narrow down its
// cause: nothing private stored, private aliases without a map, and finally a private map.
TEST_F(AliasServiceTest, DeletingAllPrivateAliasesMarksPublicMapsOnlyWhenAPrivateMapWent) {
    done(repository->saveAlias(aliasServiceAliasOf("PUBMAP", aliasServiceMusicMap(40, "PC-PUB"))));
    done(repository->saveAlias(aliasServiceAliasOf("PUB", aliasServiceSound("s-1", 1))));
    // Loads the alias again at each call, so the hash is the stored one at that moment and not
    // that of an object fetched before the deletion. PUBMAP has to exist with a variant, as
    // neither pointer is checked.
    const auto publicMapHash = [&] { return done(repository->getAlias("PUBMAP"))->av()->vornAssetVariantHash(); };

    done(service->deleteAllPrivateAliases());
    EXPECT_EQ(publicMapHash(), "hm");
    EXPECT_EQ(vault->count<AliasSchema>(), 2);

    makeFolder("private/l-p");
    done(repository->saveAlias(aliasServiceAliasOf("PRIV", aliasServiceLocal("l-p", std::nullopt), privateAlias())));
    // A private alias with no variant has to be deleted along with the others, without stopping
    // the run.
    done(repository->saveAlias(aliasServiceAliasOf("PRIVNONE", nullptr, privateAlias())));
    done(service->deleteAllPrivateAliases());
    EXPECT_EQ(publicMapHash(), "hm") << "no private map went";
    EXPECT_FALSE(exists("private/l-p"));
    EXPECT_EQ(vault->count<AliasSchema>(), 2);

    done(repository->saveAlias(
        aliasServiceAliasOf("PRIVMAP", aliasServiceMusicMap(std::nullopt, "PC-P"), privateAlias())));
    done(service->deleteAllPrivateAliases());
    EXPECT_EQ(publicMapHash(), "dirty");
    EXPECT_NE(logText().find("Deleting private alias: Door (PRIVMAP)"), std::string::npos);
}

TEST_F(AliasServiceTest, DownloadedRecordsAnswerPriorityFileIdsAndAliasCodes) {
    // The three records cover different gaps: MAP9 has both ids and a priority, the second an
    // alias id but an empty code, and MAP10 a variant id but no priority tag.
    AliasModel::Named withIds;
    withIds.vornAssetVariantId = 9;
    withIds.vornAliasId = 300;
    AliasModel::Named emptyCode;
    emptyCode.vornAliasId = 301;
    AliasModel::Named noTag;
    noTag.vornAssetVariantId = 10;
    done(service->saveDownloadedOwnedAliasModels(
        {modelOf("MAP9", "PC-9", "Map", withIds, {"lwmapPriority=5"}),
         AliasModel("PC-E", "Empty", std::nullopt, {"aliasProductionCode="}, emptyCode),
         modelOf("MAP10", "PC-10", "Map", noTag)}));

    EXPECT_EQ(done(service->getLWMapPriority(9)), 5);
    // A record without a priority tag answers -99, while an id with no record at all, such as 11
    // below, ends in an error. Callers can tell the two apart.
    EXPECT_EQ(done(service->getLWMapPriority(10)), -99);
    Task<std::int64_t> missing = service->getLWMapPriority(11);
    time.flush();
    try {
        // The stored failure is thrown here, so the next line is reached only if the task wrongly
        // succeeds.
        missing.result();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "AVId '11' not found");
    }

    done(service->saveDownloadedAssetVariantFileHashAndId("hash-a", 1));
    // The hash is the key: saving "hash-a" again replaces id 1 with 2 and adds no second entry.
    done(service->saveDownloadedAssetVariantFileHashAndId("hash-a", 2));
    const std::optional<AVFileHashAndId> file = done(service->getDownloadedAssetVariantFileHashAndId("hash-a"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->vornAssetVariantId, 2);
    EXPECT_FALSE(done(service->getDownloadedAssetVariantFileHashAndId("hash-b")));

    // The entry is present while loaded is still false, so the answer MAP9 has to come from the
    // downloaded record. Once loaded is true the metadata takes precedence over that record.
    metadata->aliases[300] = {"FROM-BACKEND", AssetVariantType::lwmap};
    EXPECT_EQ(done(service->resolveAliasProductionCode(300)), "MAP9") << "metadata not loaded";
    EXPECT_EQ(done(service->resolveAliasProductionCode(301)), std::nullopt) << "empty code";
    EXPECT_EQ(done(service->resolveAliasProductionCode(302)), std::nullopt);
    metadata->loaded = true;
    EXPECT_EQ(done(service->resolveAliasProductionCode(300)), "FROM-BACKEND");
    // The resolver the map reader takes is the service itself.
    AliasProductionCodeResolver resolver = resolverOf(service);
    EXPECT_EQ(done(resolver(300)), "FROM-BACKEND");

    done(service->clearDownloadedOwnedAliasModels());
    EXPECT_FALSE(done(service->getDownloadedOwnedAliasModel(9)));
}

TEST_F(AliasServiceTest, ImportedRecordsLinkByIdElseByProductionCode) {
    // Stored without an alias, so linking has to find the sound by its own search. It has no avid,
    // which leaves its production code as the way to reach it.
    done(stores.sound->create(
        "s-p",
        SoundAsset({UuidValue("s-p"), std::nullopt, std::nullopt, "PC-PRIV", "door", "Door", std::nullopt, {}})));
    done(stores.sound->create(
        "s-7", SoundAsset({UuidValue("s-7"), 7, std::string("h7"), "PC-PUB", "door", "Door", std::nullopt, {}})));
    // Id 99 matches no stored sound, so I1 falls back to PC-PRIV and finds s-p. I2 carries id 7,
    // the avid of s-7.
    AliasModel::Named notInstalledId = privateAlias();
    notInstalledId.vornAssetVariantId = 99;
    AliasModel::Named installedId = privateAlias();
    installedId.vornAssetVariantId = 7;
    done(service->saveImportedOwnedAliasModels(
        {modelOf("I1", "PC-PRIV", "Door", notInstalledId), modelOf("I2", "PC-PUB", "Door", installedId)}));

    const std::vector<Alias> linked = done(service->linkAndLoadAllImportedAliasModels());
    ASSERT_EQ(linked.size(), 2U);
    EXPECT_EQ(linked[0].av()->uuid()->text(), "s-p");
    EXPECT_EQ(linked[1].av()->uuid()->text(), "s-7");
    EXPECT_EQ(linked[1].model().assetTypeAsString(), "Sound");
    // Linking does more than return the aliases: it also stores them in the repository.
    EXPECT_TRUE(done(repository->getAlias("I1")));

    // Drops I1 and I2 so that the next run has I3 alone to link.
    done(service->clearImportedOwnedAliasModels());
    done(service->saveImportedOwnedAliasModels({modelOf("I3", "PC-NOTHING", "Door", privateAlias())}));
    EXPECT_EQ(noVariantFailureOf(service->linkAndLoadAllImportedAliasModels()),
              "Alias #[I3] find no AssetVariant by productionCode #[PC-NOTHING]!");
}

// Two records without a variant stand between two good ones. I4 comes after both failures, so
// finding it stored shows that the run goes on to the end before it reports.
TEST_F(AliasServiceTest, AnImportedRecordThatFindsNoVariantLeavesTheOthersLinked) {
    done(stores.sound->create(
        "s-p",
        SoundAsset({UuidValue("s-p"), std::nullopt, std::nullopt, "PC-PRIV", "door", "Door", std::nullopt, {}})));
    done(service->saveImportedOwnedAliasModels({modelOf("I1", "PC-PRIV", "Door", privateAlias()),
                                                modelOf("I2", "PC-NOTHING", "Gone", privateAlias()),
                                                modelOf("I3", "PC-NOTHING-EITHER", "Gone", privateAlias()),
                                                modelOf("I4", "PC-PRIV", "Door again", privateAlias())}));
    // I2 and I3 both fail, yet the error names I2: the first failure is kept and raised after the
    // rest has been handled.
    EXPECT_EQ(noVariantFailureOf(service->linkAndLoadAllImportedAliasModels()),
              "Alias #[I2] find no AssetVariant by productionCode #[PC-NOTHING]!")
        << "the first failure reaches the caller";
    EXPECT_TRUE(done(repository->getAlias("I1")));
    EXPECT_FALSE(done(repository->getAlias("I2")));
    const std::optional<Alias> after = done(repository->getAlias("I4"));
    // Both checks are fatal because the next line reads through the alias and its variant.
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->av());
    EXPECT_EQ(after->av()->uuid()->text(), "s-p");
}

}  // namespace
}  // namespace lw::test
