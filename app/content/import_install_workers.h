#pragma once

// The workers of the private import. They write catalogue records without the backend: an
// asset whose descriptor names no backend variant is private and lands under its own id
// with "-p" in content/private, after the guard has checked its alias descriptors. No
// health check runs and no stale variant is looked for; a worker that does not raise
// reports `installed`. The alias worker turns the package's descriptors (and loose ones
// of the private install folder) into imported alias records, which the import links
// after its last package.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "catalogue/universe_repository.h"
#include "content/catalogue_private_install_guard.h"
#include "content/content_install_service.h"
#include "presets/alias_factory.h"
#include "presets/alias_service.h"
#include "presets/vault_preset_data_dataprovider.h"

namespace lw {

template <class Model, class Store>
class ImportAssetKindInstallWorker : public IInstallWorker {
public:
    ImportAssetKindInstallWorker(std::shared_ptr<AssetFileManager> assetFileManager, std::shared_ptr<Store> store,
                                 std::shared_ptr<CataloguePrivateInstallGuard> guard);

    // The candidate and the package name are not used.
    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<AssetFileManager> m_assetFileManager;
    std::shared_ptr<Store> m_store;
    std::shared_ptr<CataloguePrivateInstallGuard> m_guard;
};

using ImportGlobalInstallWorker = ImportAssetKindInstallWorker<GlobalAsset, IGlobalAssetDataProvider>;
using ImportLocalInstallWorker = ImportAssetKindInstallWorker<LocalAsset, ILocalAssetDataProvider>;
using ImportMusicInstallWorker = ImportAssetKindInstallWorker<MusicAsset, IMusicAssetDataProvider>;
using ImportSoundInstallWorker = ImportAssetKindInstallWorker<SoundAsset, ISoundAssetDataProvider>;
using ImportSkinInstallWorker = ImportAssetKindInstallWorker<SkinAsset, ISkinAssetDataProvider>;

// A preset package becomes a factory preset carrying the package's production code.
class ImportPresetInstallWorker : public IInstallWorker {
public:
    explicit ImportPresetInstallWorker(std::shared_ptr<IPresetDataDataProvider> presetStore)
        : m_presetStore(std::move(presetStore)) {}

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
};

// A universe package without backend identity: its tags (and so its universe tag) come
// from the package's alias descriptors instead of a downloaded alias record.
class ImportUniverseInstallWorker : public IInstallWorker {
public:
    ImportUniverseInstallWorker(std::shared_ptr<AssetFileManager> assetFileManager,
                                std::shared_ptr<IUniverseDataProvider> universeStore,
                                std::shared_ptr<CataloguePrivateInstallGuard> guard);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<AssetFileManager> m_assetFileManager;
    std::shared_ptr<IUniverseDataProvider> m_universeStore;
    std::shared_ptr<CataloguePrivateInstallGuard> m_guard;
};

class AliasInstallWorker : public IStandaloneAliasInstallWorker {
public:
    AliasInstallWorker(std::shared_ptr<AliasFactory> aliasFactory, std::shared_ptr<IAliasRepository> aliasRepository,
                       std::shared_ptr<IAliasService> aliasService,
                       std::shared_ptr<ILocalInstallFileManager> privateInstallFolder);

    // Never fails the package: errors are reported and the result is still `installed`.
    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;
    Task<InstallResult> installStandaloneAlias(std::filesystem::path file) override;

private:
    Task<void> importPackageAliases(std::filesystem::path descriptorFile,
                                    std::vector<std::filesystem::path> packageFiles);
    std::filesystem::path privateInstallFolder() const;

    std::shared_ptr<AliasFactory> m_aliasFactory;
    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<ILocalInstallFileManager> m_privateInstallFolder;
};

}  // namespace lw
