#include "shell/demo_content_installer.h"

#include <cstdlib>
#include <memory>

#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/universe_repository.h"
#include "content/content_install_service_factory.h"
#include "content/file_manager_factory.h"
#include "content/private_import.h"
#include "model/configuration_repository.h"
#include "presets/alias_factory.h"
#include "presets/alias_service.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace fs = std::filesystem;

std::optional<fs::path> DemoContentInstaller::demoPackages() {
    const char* folder = std::getenv(kUniverseVariable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    const fs::path packages = fs::path(folder) / "import";
    std::error_code error;
    if (!fs::is_directory(packages, error)) {
        Logger::instance().warning(LogModule::installer,
                                   "Demo universe not found: " + packages.string() + " is no folder");
        return std::nullopt;
    }
    return packages;
}

Task<std::optional<DemoContentResult>> DemoContentInstaller::installIfEmpty() {
    const auto packages = demoPackages();
    if (!packages) {
        co_return std::nullopt;
    }
    ContentInstallDependencies deps;
    deps.universeStore = std::make_shared<VaultUniverseDataProvider>();
    if (!(co_await deps.universeStore->listAll()).empty()) {
        co_return std::nullopt;
    }
    Logger::instance().info(LogModule::installer,
                            "No universe installed: importing the demo universe from " + packages->string());

    auto aliasStore = std::make_shared<VaultAliasDataProvider>();
    auto repository = std::make_shared<AliasRepository>(aliasStore);
    auto mapAliasStore = std::make_shared<LocSitMapAliasStoreLinks>(aliasStore);
    deps.globalStore = std::make_shared<VaultGlobalAssetDataProvider>();
    deps.localStore = std::make_shared<VaultLocalAssetDataProvider>();
    deps.soundStore = std::make_shared<VaultSoundAssetDataProvider>();
    deps.musicStore = std::make_shared<VaultMusicAssetDataProvider>();
    deps.skinStore = std::make_shared<VaultSkinAssetDataProvider>();
    deps.presetStore = std::make_shared<VaultPresetDataDataprovider>();
    deps.configurationStore = std::make_shared<VaultConfigurationDataProvider>();
    deps.mapAssetStore =
        std::make_shared<LocSitMusicMapAssetDataProvider>(std::vector<LocSitMusicMapAsset>{}, mapAliasStore);
    deps.mapEntryStore = std::make_shared<VaultLocSitMusicDataProvider>();
    AliasFactoryStores stores;
    stores.ambience = deps.globalStore;
    stores.location = deps.localStore;
    stores.sound = deps.soundStore;
    stores.music = deps.musicStore;
    stores.skin = deps.skinStore;
    stores.preset = deps.presetStore;
    stores.configuration = deps.configurationStore;
    stores.musicMap = deps.mapAssetStore;
    stores.universe = deps.universeStore;
    auto factory = ServiceLocator::instance().get<FileManagerFactory>();
    deps.assetFileManager = factory->createAssetFileManager();
    deps.aliasFactory = std::make_shared<AliasFactory>(stores);
    deps.mapAliasStore = mapAliasStore;
    deps.aliasService =
        std::make_shared<AliasService>(deps.aliasFactory, repository, deps.assetFileManager, repository);
    deps.aliasRepository = repository;
    auto privateFolder = factory->createLocalInstallFileManager();
    deps.privateInstallFolder = privateFolder;

    // The packages are copied, not moved: the generated universe serves the next new user too.
    const fs::path target = privateFolder->rootDirectory();
    fs::create_directories(target);
    for (const fs::directory_entry& entry : fs::directory_iterator(*packages)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    const PrivateImportReport report = co_await importPrivateFolder(deps, target);
    for (const auto& [path, error] : report.failed) {
        Logger::instance().warning(LogModule::installer, "Demo package not imported: " + path.string() + ": " + error);
    }
    Logger::instance().info(LogModule::installer, "Demo universe imported: " + std::to_string(report.imported.size()) +
                                                      " of " + std::to_string(report.total) + " packages");
    co_return DemoContentResult{report.imported.size(), report.failed.size()};
}

}  // namespace lw
