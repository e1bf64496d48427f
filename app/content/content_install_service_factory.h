#pragma once

// Builds the download variant of the content install service from the application's
// stores, repositories and file managers.

#include <filesystem>
#include <memory>

#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/universe_repository.h"
#include "content/content_install_service.h"
#include "content/private_lw_map_reader.h"
#include "model/configuration_repository.h"
#include "presets/alias_factory.h"
#include "presets/alias_service.h"

namespace lw {

struct ContentInstallDependencies {
    std::shared_ptr<IAliasService> aliasService;
    std::shared_ptr<IAliasRepository> aliasRepository;
    std::shared_ptr<AssetFileManager> assetFileManager;
    std::shared_ptr<IPresetDataDataProvider> presetStore;
    std::shared_ptr<IGlobalAssetDataProvider> globalStore;
    std::shared_ptr<ILocalAssetDataProvider> localStore;
    std::shared_ptr<IMusicAssetDataProvider> musicStore;
    std::shared_ptr<ISoundAssetDataProvider> soundStore;
    std::shared_ptr<ISkinAssetDataProvider> skinStore;
    std::shared_ptr<ILocSitMusicMapAssetDataProvider> mapAssetStore;
    std::shared_ptr<ILocSitMusicMapDataProvider> mapEntryStore;
    std::shared_ptr<IConfigurationDataProvider> configurationStore;
    std::shared_ptr<IUniverseDataProvider> universeStore;
    // Null: no integrity checks are registered and every package passes.
    std::shared_ptr<InstallWorkerMixin> healthChecks;
    std::shared_ptr<IVornAssetMetadataService> metadata;
    FileExtractor extractor;
    // Empty: lw_temp in the application's cache folder.
    std::filesystem::path extractionRoot;
    // What only the import variant needs.
    std::shared_ptr<AliasFactory> aliasFactory;
    std::shared_ptr<ILocSitMapAliasDataProvider> mapAliasStore;
    std::shared_ptr<ILocalInstallFileManager> privateInstallFolder;
};

// The encrypted database's stores behind an install, with the alias factory, repository
// and service over them; the content folder and the backend's catalogue metadata (null
// before the backend access exists) are the caller's, the rest stays empty.
ContentInstallDependencies vaultContentInstallDependencies(
    std::shared_ptr<AssetFileManager> assetFileManager, std::shared_ptr<IVornAssetMetadataService> metadata = nullptr);

namespace ContentInstallServiceFactory {
std::shared_ptr<ContentInstallService> createDownloadContentInstallService(const ContentInstallDependencies& deps);
std::shared_ptr<ContentInstallService> createImportContentInstallService(const ContentInstallDependencies& deps);
}  // namespace ContentInstallServiceFactory

}  // namespace lw
