/*
 * Builds the objects on which tests run the download and the import worker for music maps. `SetUp`
 * opens a vault, then creates the alias and asset stores, the alias service, the map reader and
 * the two workers on shared instances. A test writes a package with `package` or an already
 * installed map with `installedPrivateMap`, runs a worker task through `done` or `failureOf`, and
 * then reads `table`, the fakes' records or the log.
 */
#pragma once

// The music-map install workers on a real database and a temporary content folder, with
// fakes for what the install run provides (health checks, the package file copy, the
// private-install guard).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/loc_sit_music_map_data_provider.h"
#include "content/import_loc_sit_music_map_install_worker.h"
#include "content/loc_sit_music_map_install_worker.h"
#include "content/private_lw_map_reader.h"
#include "database/vault_startup.h"
#include "fake_asset_file_manager.h"
#include "services/contracts.h"
#include "services/global_data.h"
#include "services/service_locator.h"
#include "test_support.h"

namespace lw::test {

namespace fs = std::filesystem;

class FakeHealthChecks : public InstallWorkerMixin {
public:
    // Packages add up over calls, whereas `checkTypes` holds the list of the latest call only. The
    // outcome is whatever the test put in `state`; no file is looked at.
    Task<LWIHealthCheckResultState> checkAndCure(std::shared_ptr<const AssetVariant>, const DownloadedInstallCandidate&,
                                                 std::string packageFileName, std::vector<fs::path>, OrderedJson,
                                                 std::vector<LWIHealthCheckType> checks) override {
        checkedPackages.push_back(packageFileName);
        checkTypes = std::move(checks);
        co_return state;
    }
    LWIHealthCheckResultState state = LWIHealthCheckResultState::passed;
    std::vector<std::string> checkedPackages;
    std::vector<LWIHealthCheckType> checkTypes;
};

// The content folder of the install run: `store` replaces the code's folder by flat copies
// of the package files, descriptors left out.
class FakeContentFolder : public AssetFileManager {
public:
    // Lookups are passed to `m_folder` on the same root, so the code under test and `store` below
    // resolve a path alike.
    explicit FakeContentFolder(std::string root) : AssetFileManager(root), m_folder(root) {}
    std::string resourcesDirectoryPath() const override { return m_folder.resourcesDirectoryPath(); }
    Task<fs::path> getFile(std::string path) override { return m_folder.getFile(std::move(path)); }
    fs::path getDirectory(std::string path) const override { return m_folder.getDirectory(std::move(path)); }
    Task<bool> existsFile(std::string path) override { return m_folder.existsFile(std::move(path)); }
    Task<void> remove(std::string path, bool isRecursive) override {
        return m_folder.remove(std::move(path), isRecursive);
    }
    Task<void> store(std::vector<fs::path> packageFiles, std::string code, bool isPrivate) override {
        const fs::path folder = m_folder.getDirectory(PrivateAssets::assetDirectory(code, isPrivate));
        // The old folder goes first, so a file that is missing from the new package does not
        // survive an update. For the same reason the package files must lie outside this folder,
        // or they would be deleted before the copy.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const fs::path& file : packageFiles) {
            const std::string ext = file.extension().string();
            if (ext != ".lwasset" && ext != ".lwalias" && ext != ".lwaliases") {
                // Only the file name is kept. Two package files with the same name from different
                // folders would collide, and `copy_file` throws when its target exists.
                fs::copy_file(file, folder / file.filename());
            }
        }
        co_return;
    }

private:
    FolderAssetFileManager m_folder;
};

class FakeGuard : public PrivateInstallGuard {
public:
    Task<std::vector<LocalInstallAliasModel>> readRequiredAliasModels(fs::path descriptorFile,
                                                                      std::vector<fs::path>) override {
        // With no models set, the guard refuses the import with an error naming the descriptor
        // file; a test that wants the import to go through fills `models` first.
        if (models.empty()) {
            throw std::runtime_error("No .lwalias found for \"" + descriptorFile.filename().string() +
                                     "\" - the zip is not installed");
        }
        co_return models;
    }
    std::set<std::string> aliasCodesOf(const std::vector<LocalInstallAliasModel>& given) override {
        std::set<std::string> codes;
        for (const LocalInstallAliasModel& model : given) {
            codes.insert(model.name);
        }
        return codes;
    }
    Task<void> ensureNoSurvivingPublicAssetCollision(std::set<std::string> codes, std::string code) override {
        // Like the deletion below, this only takes notes: codes are accepted and no alias is
        // removed.
        collisionChecks.emplace_back(std::move(codes), std::move(code));
        co_return;
    }
    Task<void> deleteOverwrittenAliases(std::vector<LocalInstallAliasModel> given) override {
        overwritten += given.size();
        co_return;
    }
    std::vector<LocalInstallAliasModel> models;
    std::vector<std::pair<std::set<std::string>, std::string>> collisionChecks;
    std::size_t overwritten = 0;
};

// "<location>|<situation>|<music>|<priority or null>|<variant or null>".
inline std::string entryText(const LocSitMusicMap& e) {
    // The optional itself is tested, so a priority of 0 prints as "0" and only an absent one as
    // "null". With priority 2 and no variant, an entry for L, S and M reads "L|S|M|2|null".
    return e.locationAliasProductionCode + "|" + e.situation + "|" + e.musicAliasProductionCode + "|" +
           (e.priority ? std::to_string(*e.priority) : "null") + "|" + e.variantName.value_or("null");
}

inline std::vector<std::string> textsOf(const std::vector<LocSitMusicMap>& entries) {
    std::vector<std::string> texts;
    for (const LocSitMusicMap& entry : entries) {
        texts.push_back(entryText(entry));
    }
    return texts;
}

class LWMapInstallTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/maps.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7, 8, 9};
        vault = Vault::open(config);
        ServiceLocator::instance().reset();
        // The stores below are made without a vault argument, so the vault is registered before
        // them.
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        aliasStore = std::make_shared<VaultAliasDataProvider>();
        repository = std::make_shared<AliasRepository>(aliasStore);
        mapAliasStore = std::make_shared<LocSitMapAliasStoreLinks>(aliasStore);
        AliasFactoryStores stores;
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        // One provider, empty at first, serves the alias factory and both workers, so they work on
        // the same map assets.
        mapAssets =
            std::make_shared<LocSitMusicMapAssetDataProvider>(std::vector<LocSitMusicMapAsset>{}, mapAliasStore);
        stores.musicMap = mapAssets;
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        content = home + "/content";
        fs::create_directories(content);
        contentFolder = std::make_shared<FakeContentFolder>(content);
        aliasService = std::make_shared<AliasService>(std::make_shared<AliasFactory>(stores), repository, contentFolder,
                                                      repository);
        entries = std::make_shared<VaultLocSitMusicDataProvider>();
        reader = std::make_shared<PrivateLWMapReader>(repository, aliasService, contentFolder);
        healthChecks = std::make_shared<FakeHealthChecks>();
        guard = std::make_shared<FakeGuard>();
        downloads =
            std::make_shared<LocSitMusicMapInstallWorker>(aliasService, healthChecks, mapAssets, entries, reader);
        imports = std::make_shared<ImportLocSitMusicMapInstallWorker>(mapAliasStore, contentFolder, mapAssets, entries,
                                                                      guard, reader);
    }
    void TearDown() override {
        // The workers are released first, then the reader, the service and the stores they share,
        // and the locator is emptied before the base class tears down its part. Keep this order
        // when adding members: a shared pointer keeps a store alive as long as a user still holds
        // it.
        imports.reset();
        downloads.reset();
        reader.reset();
        aliasService.reset();
        mapAssets.reset();
        entries.reset();
        repository.reset();
        mapAliasStore.reset();
        aliasStore.reset();
        ServiceLocator::instance().reset();
        AppTest::TearDown();
    }

    // Runs the task to its end; the table reads run on Qt's thread pool.
    template <class T>
    T done(Task<T> task) {
        // Each poll also flushes the test clock, so work that a finished table read leaves behind
        // can run; without it a task could stay unfinished until the timeout.
        EXPECT_TRUE(pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }
    // The error text the task ends with, or "" when it succeeds.
    template <class T>
    std::string failureOf(Task<T> task) {
        // `result()` inside `done` is what brings the task's error here. An exception not derived
        // from `std::exception` passes through to the test.
        try {
            done(std::move(task));
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    // A package folder with a descriptor and the given files (name to content).
    std::vector<fs::path> package(const std::string& name, const std::string& descriptor,
                                  const std::map<std::string, std::string>& files) {
        const fs::path folder = fs::path(home) / "unpacked" / name;
        fs::create_directories(folder);
        std::vector<fs::path> paths;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a worker opens it. The descriptor comes first in the returned list; the others follow in
        // file-name order, because `files` is a sorted map.
        std::ofstream(folder / "map.lwasset") << descriptor;
        paths.push_back(folder / "map.lwasset");
        for (const auto& [file, text] : files) {
            std::ofstream(folder / file, std::ios::binary) << text;
            paths.push_back(folder / file);
        }
        return paths;
    }

    std::vector<std::string> table() { return textsOf(done(entries->getAll())); }

    // A private map already installed: its alias (with `tags`) and asset, and its tables
    // in the private folder of `code`.
    void installedPrivateMap(const std::string& aliasCode, const std::string& code, const std::string& variantName,
                             std::vector<std::string> tags, const std::map<std::string, std::string>& tables) {
        for (const auto& [file, text] : tables) {
            const fs::path path = fs::path(content) / "private" / code / file;
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << text;
        }
        // The code goes in front of the caller's tags: alias code "a1" with tag "x" is saved as
        // "aliasProductionCode=a1", "x".
        tags.insert(tags.begin(), "aliasProductionCode=" + aliasCode);
        // Goes straight to the repository, so no worker runs and this helper puts no rows in the
        // entry table; a test that needs rows has to add them.
        done(repository->saveAlias(Alias(AliasModel(code, variantName, std::nullopt, std::move(tags)),
                                         std::make_shared<const LocSitMusicMapAsset>(LocSitMusicMapAsset::Fields{
                                             std::nullopt, std::nullopt, code, variantName, variantName}))));
    }

    std::string logText() const {
        // Read afresh from disk on each call. A log that cannot be opened gives an empty text, so
        // `logged` finds no line in it.
        std::ifstream in(Logger::logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool logged(const std::string& line) const { return logText().find(line) != std::string::npos; }

    std::shared_ptr<Vault> vault;
    std::shared_ptr<VaultAliasDataProvider> aliasStore;
    std::shared_ptr<AliasRepository> repository;
    std::shared_ptr<LocSitMapAliasStoreLinks> mapAliasStore;
    std::shared_ptr<LocSitMusicMapAssetDataProvider> mapAssets;
    std::string content;
    std::shared_ptr<FakeContentFolder> contentFolder;
    std::shared_ptr<AliasService> aliasService;
    std::shared_ptr<VaultLocSitMusicDataProvider> entries;
    std::shared_ptr<PrivateLWMapReader> reader;
    std::shared_ptr<FakeHealthChecks> healthChecks;
    std::shared_ptr<FakeGuard> guard;
    std::shared_ptr<LocSitMusicMapInstallWorker> downloads;
    std::shared_ptr<ImportLocSitMusicMapInstallWorker> imports;
    std::vector<std::string> contractFailures;
};

}  // namespace lw::test
