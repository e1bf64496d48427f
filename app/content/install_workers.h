#pragma once

// The install workers of downloaded packages: each turns one unpacked package of its asset
// type into catalogue content. The five playable kinds check and cure the package, replace
// stale variants of the same asset, copy the files into the variant folder and write the
// record; presets, universes and configurations write records only (universes also copy
// their files). They run on the event thread, one package at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "catalogue/universe_repository.h"
#include "catalogue/vorn_asset_metadata_service.h"
#include "content/catalogue_refresh_once.h"
#include "content/install_contracts.h"
#include "model/configuration_repository.h"
#include "presets/alias_service.h"
#include "presets/vault_preset_data_dataprovider.h"

namespace lw {

// Stands in for the integrity service until its checks exist: with no check registered,
// every package passes.
class PassingHealthChecks : public InstallWorkerMixin {
public:
    Task<LWIHealthCheckResultState> checkAndCure(std::shared_ptr<const AssetVariant> asset,
                                                 const DownloadedInstallCandidate& candidate,
                                                 std::string packageFileName,
                                                 std::vector<std::filesystem::path> packageFiles,
                                                 OrderedJson descriptor,
                                                 std::vector<LWIHealthCheckType> checks) override;
};

// The check types every checking worker of the download variant runs, in order.
std::vector<LWIHealthCheckType> downloadCheckTypes();

// Removes the installed variants a new variant of the same asset replaces.
namespace StaleVariantCleaner {
// Stored variants with a backend id, another UUID, and the new variant's production code
// (when it has one) or backend id. Variants without backend id (private) are never stale.
std::vector<std::shared_ptr<const AssetVariant>> findStale(
    const std::vector<std::shared_ptr<const AssetVariant>>& existing, const AssetVariant& newVariant);
// Deletes each stale variant's folder (when a file manager is given) and its record;
// answers how many were replaced.
Task<int> deleteStale(std::function<Task<void>(std::string uuid)> deleteRecord,
                      std::vector<std::shared_ptr<const AssetVariant>> existing, std::string kindLabel,
                      std::shared_ptr<const AssetVariant> newVariant,
                      std::shared_ptr<IAssetFileManager> assetFileManager = nullptr);
}  // namespace StaleVariantCleaner

// Reads a file as UTF-8 JSON; failures name the file.
OrderedJson readJsonFile(const std::filesystem::path& file);

// The five playable kinds share one algorithm; `Store` is the kind's store interface.
template <class Model, class Store>
class AssetKindInstallWorker : public IInstallWorker {
public:
    struct Kind {
        const char* label;
        bool failureAtErrorLevel = false;
        bool requiresFileHashAndId = false;
        std::function<Task<std::vector<Model>>(Store&)> listAll;
    };

    AssetKindInstallWorker(Kind kind, std::vector<LWIHealthCheckType> checkTypes,
                           std::shared_ptr<IAliasService> aliasService,
                           std::shared_ptr<AssetFileManager> assetFileManager, std::shared_ptr<Store> store,
                           std::shared_ptr<InstallWorkerMixin> healthChecks);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    Kind m_kind;
    std::vector<LWIHealthCheckType> m_checkTypes;
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<AssetFileManager> m_assetFileManager;
    std::shared_ptr<Store> m_store;
    std::shared_ptr<InstallWorkerMixin> m_healthChecks;
};

using GlobalInstallWorker = AssetKindInstallWorker<GlobalAsset, IGlobalAssetDataProvider>;
using LocalInstallWorker = AssetKindInstallWorker<LocalAsset, ILocalAssetDataProvider>;
using MusicInstallWorker = AssetKindInstallWorker<MusicAsset, IMusicAssetDataProvider>;
using SoundInstallWorker = AssetKindInstallWorker<SoundAsset, ISoundAssetDataProvider>;
using SkinInstallWorker = AssetKindInstallWorker<SkinAsset, ISkinAssetDataProvider>;

struct InstallWorkerDeps {
    std::shared_ptr<IAliasService> aliasService;
    std::shared_ptr<AssetFileManager> assetFileManager;
    std::shared_ptr<InstallWorkerMixin> healthChecks;
};

std::shared_ptr<GlobalInstallWorker> makeGlobalInstallWorker(const InstallWorkerDeps& deps,
                                                             std::shared_ptr<IGlobalAssetDataProvider> store);
std::shared_ptr<LocalInstallWorker> makeLocalInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<ILocalAssetDataProvider> store);
std::shared_ptr<MusicInstallWorker> makeMusicInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<IMusicAssetDataProvider> store);
std::shared_ptr<SoundInstallWorker> makeSoundInstallWorker(const InstallWorkerDeps& deps,
                                                           std::shared_ptr<ISoundAssetDataProvider> store);
std::shared_ptr<SkinInstallWorker> makeSkinInstallWorker(const InstallWorkerDeps& deps,
                                                         std::shared_ptr<ISkinAssetDataProvider> store);

class PresetInstallWorker : public IInstallWorker {
public:
    // `metadata` may be null while the backend catalogue is not available.
    PresetInstallWorker(std::shared_ptr<IAliasService> aliasService, std::shared_ptr<IAliasRepository> aliasRepository,
                        std::shared_ptr<IPresetDataDataProvider> presetStore,
                        std::shared_ptr<InstallWorkerMixin> healthChecks,
                        std::shared_ptr<IVornAssetMetadataService> metadata = nullptr);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    Task<std::optional<std::string>> resolveAliasProductionCode(std::int64_t aliasId);

    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<IPresetDataDataProvider> m_presetStore;
    std::shared_ptr<InstallWorkerMixin> m_healthChecks;
    std::shared_ptr<IVornAssetMetadataService> m_metadata;
    CatalogueRefreshOnce m_catalogueRefresh;
};

class UniverseInstallWorker : public IInstallWorker {
public:
    UniverseInstallWorker(std::shared_ptr<IAliasService> aliasService,
                          std::shared_ptr<IAliasRepository> aliasRepository,
                          std::shared_ptr<AssetFileManager> assetFileManager,
                          std::shared_ptr<IUniverseDataProvider> universeStore);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IAliasRepository> m_aliasRepository;
    std::shared_ptr<AssetFileManager> m_assetFileManager;
    std::shared_ptr<IUniverseDataProvider> m_universeStore;
};

class LWConfigInstallWorker : public IInstallWorker {
public:
    LWConfigInstallWorker(std::shared_ptr<IAliasService> aliasService,
                          std::shared_ptr<IConfigurationDataProvider> configurationStore);

    Task<InstallResult> install(DownloadedInstallCandidate candidate, std::string packageFileName,
                                std::filesystem::path descriptorFile,
                                std::vector<std::filesystem::path> packageFiles) override;

private:
    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<IConfigurationDataProvider> m_configurationStore;
};

class DoNothingInstallWorker : public IInstallWorker {
public:
    Task<InstallResult> install(DownloadedInstallCandidate, std::string, std::filesystem::path,
                                std::vector<std::filesystem::path>) override {
        co_return InstallResult::installed;
    }
};

}  // namespace lw
