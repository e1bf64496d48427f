/*
 * Suite setup copies the demo universe into a temporary folder and reads its catalogue into static
 * package and preset lists that the tests share. Before a test runs, SetUp opens a fresh vault
 * below home, registers it in the service locator and builds the install dependencies on it. A
 * test turns a package into a candidate with candidateOf, hands it to the service or to a bloc
 * from makeBloc, and waits with done or settle. TearDown drops the objects from the outside in, so
 * that the vault goes last.
 */
#pragma once

// The download install run on a real database and content folder: the real stores,
// alias service, universe service and the download variant of the install service. The
// build's demo universe is copied once per suite.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/loc_sit_music_map_data_provider.h"
#include "content/content_install_service_factory.h"
#include "content/install_bloc.h"
#include "content_install_test_support.h"
#include "database/vault_startup.h"
#include "presets/universe_service.h"
#include "services/contracts.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {

namespace fs = std::filesystem;

// One package of the generated catalogue.
struct ContentDemoPackage {
    // Holds the catalogue's assetType, which aliasModelOf passes on as assetTypeAsString.
    std::string kind;
    std::string asset;
    std::string productionCode;
    std::int64_t assetVariantId = 0;
    // Points into the suite's copy, so the path is good only until TearDownTestSuite deletes the
    // folder.
    fs::path zip;
    std::string hash;
    // Holds the first entry of the package's aliases list; a package with an empty list makes
    // at(0) throw during suite setup.
    OrderedJson alias;
};

class ContentInstallFixture : public AppTest {
protected:
    static void SetUpTestSuite() {
        // A QTemporaryDir deletes its folder when destroyed, so the static pointer keeps the copy
        // on disk between the tests.
        s_universe = std::make_unique<QTemporaryDir>();
        const QString folder = s_universe->path() + "/universe";
        // The build's demo universe, copied: the packages and presets handed to the services
        // under test are the suite's own.
        ASSERT_TRUE(demoUniverseIsBuilt());
        fs::copy(LW_DEMO_UNIVERSE, folder.toStdString(), fs::copy_options::recursive);
        std::ifstream in(folder.toStdString() + "/catalogue.json");
        const OrderedJson catalogue = OrderedJson::parse(in);
        // Suites derived from this fixture share the static lists, so they are emptied first or a
        // second suite would append its packages to those of the first.
        s_packages.clear();
        for (const OrderedJson& p : catalogue.at("packages")) {
            s_packages.push_back({p.at("assetType").get<std::string>(), p.at("asset").get<std::string>(),
                                  p.at("productionCode").get<std::string>(), p.at("assetVariantId").get<std::int64_t>(),
                                  folder.toStdString() + "/" + p.at("file").get<std::string>(),
                                  p.at("hash").get<std::string>(), p.at("aliases").at(0)});
        }
        s_userPresets.clear();
        for (const OrderedJson& file : catalogue.at("userPresets")) {
            s_userPresets.push_back(folder.toStdString() + "/" + file.get<std::string>());
        }
    }
    static void TearDownTestSuite() { s_universe.reset(); }

    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/install.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {1, 2, 3};
        vault = Vault::open(config);
        // Old registrations go before the new vault is registered, and the vault is registered
        // before the dependencies are built, since that call is handed nothing but the file
        // manager.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        content = fs::path(home) / "content";
        fs::create_directories(content);
        deps = vaultContentInstallDependencies(std::make_shared<AssetFileManager>(content));
        repository = deps.aliasRepository;
        aliasService = deps.aliasService;
        // Has to be set before the service is created from deps, so that packages are unpacked
        // below the test's home.
        deps.extractionRoot = fs::path(home) / "cache" / "lw_temp";
        service = ContentInstallServiceFactory::createDownloadContentInstallService(deps);
        universeRepository = std::make_shared<UniverseRepository>(deps.universeStore);
        universeService = std::make_shared<UniverseService>(deps.presetStore, deps.universeStore, universeRepository);
        userPresets = std::make_shared<UserPresetFileManager>(fs::path(home) / "presets");
        downloads = fs::path(home) / "download";
        fs::create_directories(downloads);
    }

    void TearDown() override {
        bloc.reset();
        service.reset();
        universeService.reset();
        universeRepository.reset();
        aliasService.reset();
        // The struct holds shared pointers to the stores and the alias service as well, so
        // resetting the named members alone would keep those objects alive past the vault.
        deps = ContentInstallDependencies();
        repository.reset();
        ServiceLocator::instance().reset();
        vault.reset();
        AppTest::TearDown();
    }

    // Without an argument the same service fills both install roles; a test that passes its own
    // replaces the download role and keeps the real one for the other.
    void makeBloc(std::shared_ptr<IContentInstallService> downloadService = nullptr) {
        bloc = std::make_shared<InstallBloc>(aliasService, downloadService ? downloadService : service, service,
                                             universeService, userPresets, fs::path(home) / "cache" / "shared");
    }

    template <class T>
    T done(Task<T> task) {
        EXPECT_TRUE(pumpUntil(
            [&] {
                time.flush();
                return task.isDone();
            },
            std::chrono::seconds(120)));
        return task.result();
    }
    // Gives up after 120 seconds and returns false without recording a failure, so the caller has
    // to check the result, unlike with done.
    bool settle(std::function<bool()> condition) {
        return pumpUntil(
            [&] {
                time.flush();
                return condition();
            },
            std::chrono::seconds(120));
    }

    // Throws for an asset the catalogue lacks, so a misspelt name ends the test with that name in
    // the message.
    static const ContentDemoPackage& package(const std::string& asset) {
        for (const ContentDemoPackage& p : s_packages) {
            if (p.asset == asset) {
                return p;
            }
        }
        throw std::runtime_error("no package " + asset);
    }

    static AliasModel aliasModelOf(const ContentDemoPackage& p, std::optional<std::int64_t> aliasId = std::nullopt) {
        AliasModel::Named named;
        named.vornAssetVariantId = p.assetVariantId;
        named.vornAliasId = aliasId;
        named.assetTypeAsString = p.kind;
        return AliasModel(p.productionCode, p.alias.at("name").get<std::string>(), std::nullopt,
                          p.alias.at("tags").get<std::vector<std::string>>(), named);
    }

    // The package as the download phase leaves it: named by its content hash, no extension.
    InstallCandidatePtr candidateOf(const ContentDemoPackage& p) {
        auto candidate = std::make_shared<DownloadedInstallCandidate>();
        candidate->filePath = downloads / p.hash;
        // Overwriting lets one test build several candidates of the same package, which all share
        // the file named by the hash.
        fs::copy_file(p.zip, candidate->filePath, fs::copy_options::overwrite_existing);
        candidate->aliasModel = aliasModelOf(p);
        candidate->downloadLink = AssetVariantDownloadLink{p.assetVariantId, p.productionCode, "https://x", p.hash};
        return candidate;
    }

    std::string logText() const {
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool logged(const std::string& line) const { return logText().find(line) != std::string::npos; }

    // The inline keyword lets several test sources include this header without defining the
    // statics twice.
    static inline std::unique_ptr<QTemporaryDir> s_universe;
    static inline std::vector<ContentDemoPackage> s_packages;
    static inline std::vector<fs::path> s_userPresets;

    std::shared_ptr<Vault> vault;
    std::shared_ptr<IAliasRepository> repository;
    ContentInstallDependencies deps;
    fs::path content;
    fs::path downloads;
    std::shared_ptr<IAliasService> aliasService;
    std::shared_ptr<ContentInstallService> service;
    std::shared_ptr<UniverseRepository> universeRepository;
    std::shared_ptr<UniverseService> universeService;
    std::shared_ptr<UserPresetFileManager> userPresets;
    std::shared_ptr<InstallBloc> bloc;
    std::vector<std::string> contractFailures;
};

}  // namespace lw::test
