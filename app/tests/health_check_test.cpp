// The health checks on a real database and content folder: the file rules, the alias
// checks of the whole-database run, the pre-installation UUID comparison with its cure,
// the doctor and the outcome rules.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/loc_sit_music_map_data_provider.h"
#include "content/asset_integrity_service.h"
#include "content/db_integrity_checks.h"
#include "content/install_workers.h"
#include "database/vault_startup.h"
#include "services/contracts.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// Gives a repeatable UUID for a number, padded to twelve digits. Equal numbers mean equal UUIDs,
// which the tests use to make records clash or differ.
std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "5d1c0a2e-3b4f-11ef-8a1c-%012d", n);
    return text;
}

// Answers backend lookups from a map instead of a service. An id maps to its production code, and
// an id that is not in the map gives no record.
class FixedVariantQuery : public IVornAssetVariantQuery {
public:
    std::optional<VornAssetVariantRecord> assetVariantById(std::int64_t id) const override {
        const auto it = codes.find(id);
        if (it == codes.end()) {
            return std::nullopt;
        }
        return VornAssetVariantRecord{it->second};
    }
    std::map<std::int64_t, std::string> codes;
};

// Wires the checks, the doctor and the service to one set of stores. Tests write through the same
// stores the checks read, so removing a record here is how a broken database is produced.
class HealthCheckTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        VaultConfiguration config;
        // Schemas and version come from the same startup code, so the test database has the newest
        // layout without a migration.
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/health.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {4, 5, 6};
        vault = Vault::open(config);
        // The locator is emptied first and the vault registered before the stores are built. Their
        // constructors take no vault, so this registration is how the fixture makes it available
        // to them.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        aliasStore = std::make_shared<VaultAliasDataProvider>();
        repository = std::make_shared<AliasRepository>(aliasStore);
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        // The music map starts without entries, but resolves its aliases through the same alias
        // store as everything else.
        stores.musicMap = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
        content = fs::path(home) / "content";
        fs::create_directories(content);
        auto factory = std::make_shared<AliasFactory>(stores);
        auto files = std::make_shared<AssetFileManager>(content);
        // The repository is passed twice because it fills two separate roles of the alias service.
        aliasService = std::make_shared<AliasService>(factory, repository, files, repository);
        query = std::make_shared<FixedVariantQuery>();
        provider = std::make_shared<LWHealthCheckDataProvider>(
            repository, aliasService, factory,
            std::make_shared<LocSitMusicRepository>(std::make_shared<VaultLocSitMusicDataProvider>()), content,
            [this] { return std::static_pointer_cast<const IVornAssetVariantQuery>(query); });
        manager = LWHealthCheckFactory::create(provider);
        doctor = LWDoctorFactory::create(provider);
        // This call also registers the service in the locator, so it has to follow the reset
        // above. One test asks the locator for the service and expects this same object.
        service = LWAssetIntegrityService::createRegistered();
    }

    // Objects are released in roughly the reverse order of their creation, users before what they
    // use. The vault goes last, after the stores and the locator have dropped their references to
    // it.
    void TearDown() override {
        service.reset();
        doctor.reset();
        manager.reset();
        provider.reset();
        aliasService.reset();
        stores = AliasFactoryStores();
        repository.reset();
        aliasStore.reset();
        ServiceLocator::instance().reset();
        vault.reset();
        AppTest::TearDown();
    }

    // Runs an asynchronous task to its end from plain test code and returns its result. Events are
    // pumped until the task is done, and a task that does not finish in time fails the test.
    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] {
            // The test clock is flushed in each round as well, since a task waiting on a timer
            // would otherwise not move on.
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }

    // Makes an alias record. The alias's own code is stored as the first tag and the production
    // code is that of the variant: record("L1", "Harbour", "LOC-1", ...) is alias L1 for variant
    // LOC-1.
    static AliasModel record(const std::string& code, const std::string& name, const std::string& productionCode,
                             const std::string& kind, std::vector<std::string> tags = {}) {
        AliasModel::Named named;
        named.assetTypeAsString = kind;
        tags.insert(tags.begin(), "aliasProductionCode=" + code);
        return AliasModel(productionCode, name, std::nullopt, std::move(tags), named);
    }

    // Creates a sound variant and stores it at once, under the UUID of the given number. The
    // returned copy stays usable after the stored record has been removed.
    std::shared_ptr<const SoundAsset> sound(int n, std::optional<std::int64_t> backendId, const std::string& pc) {
        SoundAssetFields fields;
        fields.id = UuidValue(uuid(n));
        fields.vornAssetVariantId = backendId;
        fields.vornAssetVariantProductionCode = pc;
        fields.assetName = "sound" + std::to_string(n);
        auto asset = std::make_shared<const SoundAsset>(fields);
        done(stores.sound->create(uuid(n), *asset));
        return asset;
    }

    // Works like sound(), but with store set to false the variant exists only in memory. That is
    // how a package stands before its installation.
    std::shared_ptr<const LocalAsset> location(int n, std::optional<std::int64_t> backendId, const std::string& pc,
                                               bool store = true) {
        LocalAssetFields fields;
        fields.id = UuidValue(uuid(n));
        fields.vornAssetVariantId = backendId;
        fields.vornAssetVariantProductionCode = pc;
        fields.assetName = "location" + std::to_string(n);
        auto asset = std::make_shared<const LocalAsset>(fields);
        if (store) {
            done(stores.location->create(uuid(n), *asset));
        }
        return asset;
    }

    // Writes only the alias record that points to the variant. The variant itself is stored
    // separately, so a test can link to one and then remove it.
    void link(const AliasModel& model, std::shared_ptr<const AssetVariant> variant) {
        done(aliasStore->create(Alias(model, std::move(variant))));
    }

    // Creates missing parent folders first. The temporary stream closes at the end of the
    // statement, so the bytes are on disk before a check reads them; an empty string leaves a file
    // of size zero.
    void writeFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Supplies the package side of a pre-installation check: the alias record it brings along, if
    // there is one.
    InstallData installData(std::optional<AliasModel> model) {
        InstallData data;
        data.candidate.aliasModel = std::move(model);
        data.fileName = "packagehash";
        return data;
    }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultAliasDataProvider> aliasStore;
    std::shared_ptr<AliasRepository> repository;
    AliasFactoryStores stores;
    fs::path content;
    std::shared_ptr<AliasService> aliasService;
    std::shared_ptr<FixedVariantQuery> query;
    std::shared_ptr<LWHealthCheckDataProvider> provider;
    std::shared_ptr<LWHealthCheckManager> manager;
    std::shared_ptr<LWDoctor> doctor;
    std::shared_ptr<LWAssetIntegrityService> service;
    std::vector<std::string> contractFailures;
};

// One layout of an asset folder with the messages it should cause, in order; an empty list means
// the folder passes.
struct FileRuleCase {
    const char* name;
    AssetVariantType kind;
    bool isPrivate;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> expected;                       // <ASSET> and <FOLDER> stand in
};

TEST_F(HealthCheckTest, FileRulesOfTheAssetVariantCheck) {
    const std::vector<FileRuleCase> cases = {
        {"complete location",
         AssetVariantType::local,
         false,
         {{"a.vyxmodel", "{}"}, {"a.vyxb", "b"}, {"a.mp3", "p"}},
         {}},
        {"two models, sizes not looked at",
         AssetVariantType::local,
         false,
         {{"a.vyxmodel", "{}"}, {"b.vyxmodel", "{}"}, {"a.vyxb", ""}, {"a.mp3", "p"}},
         {"Too much occurrences. Expected at most:1, Found:2. Asset: <ASSET>"}},
        {"sound without preview",
         AssetVariantType::sound,
         false,
         {{"a.vyxmodel", "{}"}, {"a.vyxb", "b"}},
         {"Too few occurrences. Expected at least:1, Found:0. Asset: <ASSET>"}},
        {"preview in capitals does not count",
         AssetVariantType::sound,
         true,
         {{"a.vyxmodel", "{}"}, {"a.vyxb", "b"}, {"A.MP3", "p"}},
         {"Too few occurrences. Expected at least:1, Found:0. Asset: <ASSET>"}},
        {"music needs no preview", AssetVariantType::music, false, {{"a.vyxmodel", "{}"}, {"a.vyxb", "b"}}, {}},
        {"empty bank of an ambience",
         AssetVariantType::global,
         false,
         {{"a.vyxmodel", "{}"}, {"a.vyxb", ""}},
         {"File has zero size: <FOLDER>/a.vyxb, Asset: <ASSET>"}},
        {"no folder", AssetVariantType::music, false, {}, {"Asset folder does not exist. Asset: <ASSET>"}},
    };
    // Each case gets its own number and so its own folder, because the content folder is shared
    // and files of one case would disturb the next.
    int n = 100;
    for (const FileRuleCase& c : cases) {
        ++n;
        std::shared_ptr<const AssetVariant> variant;
        // A private variant has no backend id, which changes both its folder and the way messages
        // name it.
        const std::optional<std::int64_t> id = c.isPrivate ? std::nullopt : std::optional<std::int64_t>(n);
        switch (c.kind) {
            // The variant is not stored, as the file check works from the object and the folder
            // alone.
            case AssetVariantType::local: variant = location(n, id, "PC", false); break;
            case AssetVariantType::sound: {
                SoundAssetFields f;
                f.id = UuidValue(uuid(n));
                f.vornAssetVariantId = id;
                f.vornAssetVariantProductionCode = "PC";
                variant = std::make_shared<const SoundAsset>(f);
                break;
            }
            case AssetVariantType::music: {
                MusicAssetFields f;
                f.id = UuidValue(uuid(n));
                f.vornAssetVariantId = id;
                f.vornAssetVariantProductionCode = "PC";
                variant = std::make_shared<const MusicAsset>(f);
                break;
            }
            default: {
                GlobalAssetFields f;
                f.id = UuidValue(uuid(n));
                f.vornAssetVariantId = id;
                f.vornAssetVariantProductionCode = "PC";
                variant = std::make_shared<const GlobalAsset>(f);
                break;
            }
        }
        // Private variants live one level deeper. For number 104 the folder is private/ followed
        // by the UUID, for number 101 it is the UUID directly.
        const fs::path folder = c.isPrivate ? content / "private" / uuid(n) : content / uuid(n);
        // Folders come into being only through their files, so a case with an empty list has no
        // folder at all.
        for (const auto& [name, bytes] : c.files) {
            writeFile(folder / name, bytes);
        }
        // Rebuilds the text by which messages identify an asset, for example "AVID:101, PC:PC,
        // UUID:" and the UUID, with "private" in place of the number when there is no id.
        const std::string asset =
            "AVID:" + (c.isPrivate ? std::string("private") : std::to_string(n)) + ", PC:PC, UUID:" + uuid(n);
        std::vector<std::string> expected;
        for (std::string line : c.expected) {
            // Each expected line has to contain the asset mark, since replacing at a position that
            // was not found throws. The folder mark is optional and therefore tested first.
            line.replace(line.find("<ASSET>"), 7, asset);
            if (const auto at = line.find("<FOLDER>"); at != std::string::npos) {
                line.replace(at, 8, folder.string());
            }
            expected.push_back(line);
        }
        EXPECT_EQ(checkVariantFiles(content, *variant), expected) << c.name;
    }
}

// The folder is changed step by step: no image, then only the default image, then also an empty
// file under the skin's own name.
TEST_F(HealthCheckTest, SkinBackgroundFallsBackToTheDefaultImages) {
    SkinAssetFields fields;
    fields.id = UuidValue(uuid(1));
    fields.vornAssetVariantId = 1;
    fields.vornAssetVariantProductionCode = "SK";
    fields.backgroundImage = "own.png";
    const SkinAsset skin(fields);
    const std::string asset = "AVID:1, PC:SK, UUID:" + uuid(1);
    fs::create_directories(content / uuid(1));
    EXPECT_EQ(checkSkinFiles(content, skin),
              std::vector<std::string>{"Background image \"own.png\" not found. Asset: " + asset});
    writeFile(content / uuid(1) / "defaultBackground.png", "png");
    EXPECT_TRUE(checkSkinFiles(content, skin).empty());
    // The default image is still there, yet the skin's own file is looked at first and its zero
    // size is reported. The fallback applies to a missing file, not to an empty one.
    writeFile(content / uuid(1) / "own.png", "");
    EXPECT_EQ(checkSkinFiles(content, skin),
              std::vector<std::string>{"File has zero size: " + (content / uuid(1) / "own.png").string() +
                                       ", Asset: " + asset});
}

TEST_F(HealthCheckTest, UnlinkedAliasIsReportedTwiceAndDeletedOnce) {
    auto gone = sound(1, 11, "PC-GONE");
    link(record("GONE", "Gone", "PC-GONE", "Sound", {"universe=Demo"}), gone);
    // Removing the variant after the alias was linked leaves an alias that points to nothing.
    done(stores.sound->remove(uuid(1)));

    LWAssetIntegrityServiceResult result = done(service->runDbIntegrityCheck());
    ASSERT_EQ(result.results.size(), 1u);
    std::vector<std::string> unlinkedBy;
    for (const LWHealthCheckResultPtr& r : result.results[0].results()) {
        for (const LWHealthProblemPtr& p : r->problems()) {
            // Two checks find the same broken alias independently, so the names are collected in
            // the order in which the checks ran.
            if (p->id() == LWHealthProblemId::unlinkedAlias) {
                unlinkedBy.push_back(toString(r->check()->instanceType()));
                // The first flag says that a remedy is wanted, the second that it has been carried
                // out.
                EXPECT_TRUE(p->fixProblem());
                EXPECT_TRUE(p->fixedProblem());
            }
        }
    }
    EXPECT_EQ(unlinkedBy,
              (std::vector<std::string>{"dbIntegrityCheckUnlinkedAlias", "dbIntegrityCheckAliasAssetLinking"}));
    // The code is listed once for each cured problem, although there is only one record to delete.
    EXPECT_EQ(result.getDeletedAliases(), (std::vector<std::string>{"GONE", "GONE"}));
    // Both failures were cured, so the outcome is passed. The short text still counts them as F:2,
    // because cures do not change the state of a check.
    EXPECT_EQ(result.getResult(), LWIHealthCheckResultState::passed);
    EXPECT_EQ(result.getShortString(), "F:2, PwW:0, ExOk:0, ExF:0");
    EXPECT_FALSE(done(repository->getAlias("GONE")).has_value());
    EXPECT_EQ(ServiceLocator::instance().get<LWIAssetIntegrityService>().get(), service.get());
    EXPECT_NE(logText().find("Resolved healthProblem with LWHealthProblemId: \"unlinkedAlias\"."), std::string::npos);
}

TEST_F(HealthCheckTest, PackageWithAnotherUuidReplacesTheInstalledRecordAndPasses) {
    auto installed = location(1, 10, "LOC-1");
    link(record("L1", "Harbour", "LOC-1", "Location", {"universe=Demo"}), installed);
    // Backend ids 10 and 11 resolve to the same production code, so the package counts as another
    // edition of the installed asset despite its different UUID.
    query->codes = {{10, "LOC-1"}, {11, "LOC-1"}};
    auto package = location(2, 11, "LOC-1", false);
    // The package's alias record lacks its universe tag: the alias check fails for good,
    // and the cured pre-installation run still decides.
    const AliasModel packageRecord = record("L1", "Harbour", "LOC-1", "Location");

    // Results come back in the order of the requested types, so index 0 is the integrity check and
    // index 1 the pre-installation check.
    LWAssetIntegrityServiceResult result = done(service->performHealthCheck(
        package, {LWIHealthCheckType::assetIntegrityCheck, LWIHealthCheckType::assetPreInstallationCheck},
        installData(packageRecord)));
    ASSERT_EQ(result.results.size(), 2u);
    ASSERT_EQ(result.results[1].results().size(), 1u);
    const LWHealthCheckResultPtr& pre = result.results[1].results()[0];
    ASSERT_EQ(pre->problems().size(), 1u);
    EXPECT_EQ(pre->problems()[0]->id(), LWHealthProblemId::assetVariantUuidDifferent);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // and leaves the rest of the note open.
    EXPECT_EQ(pre->problems()[0]->note().rfind("Uuid different! Asset to update has different Uuid.", 0), 0u);
    EXPECT_EQ(result.getResult(), LWIHealthCheckResultState::passed);
    // The cure deletes the installed record, and the check does not install the package. The store
    // is therefore empty at this point.
    EXPECT_TRUE(done(stores.location->getAllLocalAssets()).empty());
    EXPECT_NE(logText().find("Health problem of an earlier check run no longer counts: aliasTagMissing"),
              std::string::npos);
}

TEST_F(HealthCheckTest, TheRemedyThatDeletesASharedVariantLeavesTheOtherLocationsListed) {
    auto installed = location(1, 10, "LOC-1");
    link(record("L1", "Harbour", "LOC-1", "Location", {"universe=Demo"}), installed);
    // A second alias shares the variant that the remedy will delete; the third below has its own
    // and must not be affected.
    link(record("L2", "Harbour at night", "LOC-1", "Location", {"universe=Demo"}), installed);
    link(record("L3", "Tower", "LOC-3", "Location", {"universe=Demo"}), location(3, 30, "LOC-3"));
    query->codes = {{10, "LOC-1"}, {11, "LOC-1"}, {30, "LOC-3"}};
    auto package = location(2, 11, "LOC-1", false);

    done(service->performHealthCheck(package, {LWIHealthCheckType::assetPreInstallationCheck},
                                     installData(record("L1", "Harbour", "LOC-1", "Location", {"universe=Demo"}))));
    // Two locations were stored, numbers 1 and 3, and the package was not. One record left means
    // that number 1 is gone.
    ASSERT_EQ(done(stores.location->getAllLocalAssets()).size(), 1u) << "the remedy deleted the installed record";

    std::vector<std::string> listed;
    // The listing has to carry on past aliases whose variant is gone instead of failing as a
    // whole.
    for (const LocalAlias& alias : done(repository->getAllLocalAliases())) {
        listed.push_back(alias.model().aliasProductionCode());
    }
    EXPECT_EQ(listed, std::vector<std::string>{"L3"});
    std::vector<std::string> unlinked;
    for (const Alias& alias : repository->getUnlinkedAliases()) {
        unlinked.push_back(alias.model().aliasProductionCode());
    }
    // Both aliases of the deleted variant are reported, including L2, which the package does not
    // mention.
    EXPECT_EQ(unlinked, (std::vector<std::string>{"L1", "L2"}));
}

TEST_F(HealthCheckTest, AnUpdateOfASharedVariantLeavesItsOtherAliasesUnlinkedAndTheRestListed) {
    auto shared = sound(1, 11, "PC-S");
    link(record("S1", "Door", "PC-S", "Sound", {"universe=Demo"}), shared);
    link(record("S2", "Door again", "PC-S", "Sound", {"universe=Demo"}), shared);
    link(record("S3", "Bell", "PC-B", "Sound", {"universe=Demo"}), sound(3, 33, "PC-B"));
    // Built by hand because sound() would store it at once, and the old record has to be cleaned
    // out first.
    SoundAssetFields fields;
    fields.id = UuidValue(uuid(2));
    fields.vornAssetVariantId = 12;
    fields.vornAssetVariantProductionCode = "PC-S";
    fields.assetName = "sound2";
    auto update = std::make_shared<const SoundAsset>(fields);

    std::vector<std::shared_ptr<const AssetVariant>> existing;
    // The loop keeps the returned list alive, so its elements can be moved into shared pointers
    // without copying them.
    for (SoundAsset& stored : done(stores.sound->getAllSoundAssets())) {
        existing.push_back(std::make_shared<const SoundAsset>(std::move(stored)));
    }
    std::shared_ptr<ISoundAssetDataProvider> soundStore = stores.sound;
    // The cleaner compares the stored sounds with the update and calls the given function for
    // stale ones. Of the two stored, only number 1 has the update's production code, so the count
    // is 1.
    const int replaced = done(
        StaleVariantCleaner::deleteStale([soundStore](std::string id) { return soundStore->remove(std::move(id)); },
                                         existing, "sound", update, std::make_shared<AssetFileManager>(content)));
    EXPECT_EQ(replaced, 1);
    // The update brings the same production code back under a new UUID. That alone does not
    // reconnect S1 and S2, which remain unlinked below.
    done(stores.sound->create(uuid(2), *update));

    std::vector<std::string> listed;
    for (const SoundAlias& alias : done(repository->getAllSoundAliases())) {
        listed.push_back(alias.model().aliasProductionCode());
    }
    EXPECT_EQ(listed, std::vector<std::string>{"S3"});
    EXPECT_EQ(repository->getUnlinkedAliases().size(), 2u);
}

TEST_F(HealthCheckTest, PackageWhoseUuidAnotherAssetUsesIsRefused) {
    // Number 1 is taken here by LOC-X and used again by the package for LOC-Y. The same UUID for
    // two different assets is a collision.
    auto installed = location(1, 20, "LOC-X");
    link(record("LX", "Tower", "LOC-X", "Location", {"universe=Demo"}), installed);
    // An older LOC-Y under another UUID is also installed. On its own it would call for a
    // replacement, but the collision is the one problem reported.
    auto sameCode = location(3, 22, "LOC-Y");
    link(record("LY", "Old Keep", "LOC-Y", "Location", {"universe=Demo"}), sameCode);
    query->codes = {{20, "LOC-X"}, {21, "LOC-Y"}, {22, "LOC-Y"}};
    auto package = location(1, 21, "LOC-Y", false);

    LWAssetIntegrityServiceResult result =
        done(service->performHealthCheck(package, {LWIHealthCheckType::assetPreInstallationCheck},
                                         installData(record("LY", "Keep", "LOC-Y", "Location", {"universe=Demo"}))));
    ASSERT_EQ(result.results.size(), 1u);
    const LWHealthCheckResultPtr& pre = result.results[0].results()[0];
    ASSERT_EQ(pre->problems().size(), 1u);
    EXPECT_EQ(pre->problems()[0]->id(), LWHealthProblemId::assetVariantUuidCollision);
    // Curing this would mean deleting an unrelated asset, so no remedy is requested and the
    // outcome stays failed.
    EXPECT_FALSE(pre->problems()[0]->fixProblem());
    // The note names the asset that already holds the UUID, by alias name, alias code and variant.
    EXPECT_NE(pre->problems()[0]->note().find("     - Alias: Tower (LX), AV: " + installed->toString()),
              std::string::npos);
    EXPECT_EQ(result.getResult(), LWIHealthCheckResultState::failed);
    // A refused package changes nothing: both installed locations are still stored.
    EXPECT_EQ(done(stores.location->getAllLocalAssets()).size(), 2u);
}

// Puts together results without running checks, so that each combination of check states and
// remedy outcomes can be tried directly.
TEST_F(HealthCheckTest, OutcomeRules) {
    struct Case {
        const char* name;
        std::vector<LWIHealthCheckResultState> states;
        std::vector<LWRemedyResultStatus> remedies;
        LWIHealthCheckResultState outcome;
        const char* shortText;
    };
    using S = LWIHealthCheckResultState;
    using R = LWRemedyResultStatus;
    // Remedies matter only after a failure, and all of them must be resolved. A check that threw
    // and failed stays failed even with a resolved remedy.
    const std::vector<Case> cases = {
        {"nothing ran", {}, {}, S::passed, "F:0, PwW:0, ExOk:0, ExF:0"},
        {"warning only", {S::passedWithWarning}, {}, S::passed, "F:0, PwW:1, ExOk:0, ExF:0"},
        {"failed, all cured",
         {S::failed, S::passed},
         {R::resolved, R::resolved},
         S::passed,
         "F:1, PwW:0, ExOk:0, ExF:0"},
        {"failed, one left", {S::failed}, {R::resolved, R::unresolved}, S::failed, "F:1, PwW:0, ExOk:0, ExF:0"},
        {"a check threw", {S::exceptionOccuredAndCheckFailed}, {R::resolved}, S::failed, "F:0, PwW:0, ExOk:0, ExF:1"},
        {"exception but passed", {S::exceptionOccuredButCheckPassed}, {}, S::passed, "F:0, PwW:0, ExOk:1, ExF:0"},
    };
    for (const Case& c : cases) {
        LWAssetIntegrityServiceResult result;
        EXPECT_EQ(result.getShortString(), "F:0, PwW:0, ExOk:0, ExF:0");
        LWHealthCheckResults run;
        for (const S state : c.states) {
            // The state is all the outcome looks at here, so the result needs neither a check nor
            // an input.
            auto r = std::make_shared<LWHealthCheckResult>(nullptr, nullptr);
            r->setState(state);
            run.add(r);
        }
        result.results.push_back(run);
        for (const R status : c.remedies) {
            result.remedyResults.push_back(LWRemedyResult{status, nullptr, {}});
        }
        EXPECT_EQ(result.getResult(), c.outcome) << c.name;
        // The counts come from the check states alone: "failed, all cured" passes and still reads
        // F:1.
        EXPECT_EQ(result.getShortString(), c.shortText) << c.name;
    }
}

TEST_F(HealthCheckTest, LargeContentYieldsEvery25VariantsAndReadsTheAliasesOnce) {
    for (int n = 1; n <= 60; ++n) {
        auto variant = sound(n, 1000 + n, "PC-" + std::to_string(n));
        link(record("S" + std::to_string(n), "Sound " + std::to_string(n), "PC-" + std::to_string(n), "Sound",
                    {"universe=Demo"}),
             variant);
    }
    // The counters are static and keep growing across tests, so only the difference over this run
    // is compared.
    const std::int64_t yieldsBefore = LWDBIntegrityCheckAssetVariantIntegrity::yields();
    const std::int64_t readsBefore = HealthCheckHelper::aliasReads();
    const LWHealthCheckResults results =
        done(manager->check(std::make_shared<const LWHealthCheckInput>(LWIHealthCheckType::databaseIntegrityCheck)));
    // With 60 variants the run yields after 25 and after 50; the last 10 do not fill another
    // batch.
    EXPECT_EQ(LWDBIntegrityCheckAssetVariantIntegrity::yields() - yieldsBefore, 2);
    // Reading the aliases again for each variant would give a far higher count and make large
    // databases slow to check.
    EXPECT_EQ(HealthCheckHelper::aliasReads() - readsBefore, 1);
    // Every folder is missing: one file problem naming all 60 aliases.
    const LWHealthCheckResultPtr& files = results.results()[1];
    ASSERT_EQ(files->problems().size(), 1u);
    EXPECT_EQ(files->problems()[0]->id(), LWHealthProblemId::assetVariantFileProblem);
    // Diagnostic data is held by its base type. The cast gives null for any other kind, which the
    // assertion catches before the list is used.
    const auto* affected = dynamic_cast<const LWDiagnosticDataAliasList*>(files->problems()[0]->diagnosticData().get());
    ASSERT_NE(affected, nullptr);
    EXPECT_EQ(affected->data().size(), 60u);
}

TEST_F(HealthCheckTest, DoctorPrefixAndRegistrationRules) {
    auto a = sound(1, 1, "PC-A");
    link(record("A", "A", "PC-A", "Sound", {"universe=Demo"}), a);
    std::vector<Alias> aliases = done(repository->getAllAliases());
    LWHealthCheckResults run;
    auto failed = std::make_shared<LWHealthCheckResult>(nullptr, nullptr);
    // The problem is made by hand although the alias is intact, since the doctor acts on the
    // reported list and does not repeat the check.
    failed->failed(std::make_shared<LWHealthProblem>(LWHealthProblemId::unlinkedAlias,
                                                     std::make_shared<LWDiagnosticDataAliasList>(aliases), "", true));
    run.add(failed);
    // The optional text is put in square brackets before the doctor's log lines, so runs started
    // from different places can be told apart.
    const std::vector<LWRemedyResult> remedies = done(doctor->resolve(run, std::string("DevMenu Integrity Check")));
    ASSERT_EQ(remedies.size(), 1u);
    EXPECT_EQ(remedies[0].messages, std::vector<std::string>{"A"});
    EXPECT_NE(logText().find("[DevMenu Integrity Check]:  Resolved healthProblem with LWHealthProblemId: "
                             "\"unlinkedAlias\"."),
              std::string::npos);

    // The factory has already registered a check of this instance type, so a second object of the
    // same class is a duplicate even though it is a new instance.
    auto duplicate = std::make_shared<LWDBIntegrityMeta>(provider);
    try {
        manager->registerCheck(duplicate);
        // Reached only if the registration did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "a second check of one instance type was registered";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Failed to install health check. " + duplicate->toString());
    }
}

}  // namespace
}  // namespace lw::test
