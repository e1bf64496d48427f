/*
 * Wires the content install services out of stores, repositories and file managers. The first
 * function fills a dependency bundle with vault-backed stores and one alias service over them; the
 * caller adds the fields it leaves empty, then passes the bundle to one of the two factory
 * functions. Those choose a worker for each slot of ContentInstallWorkers and hand the set to a
 * ContentInstallService. The workers share the bundle's store objects through shared pointers, so
 * the bundle itself may go away after the call.
 */
#include "content/content_install_service_factory.h"

#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "content/catalogue_private_install_guard.h"
#include "content/import_install_workers.h"
#include "content/import_loc_sit_music_map_install_worker.h"
#include "content/install_workers.h"
#include "content/loc_sit_music_map_install_worker.h"
#include "presets/vault_preset_data_dataprovider.h"

namespace lw {

ContentInstallDependencies vaultContentInstallDependencies(std::shared_ptr<AssetFileManager> assetFileManager,
                                                           std::shared_ptr<IVornAssetMetadataService> metadata) {
    ContentInstallDependencies deps;
    deps.metadata = std::move(metadata);
    // The repository and the map alias links are built over this one provider, so both work on the
    // same alias data.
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
    deps.universeStore = std::make_shared<VaultUniverseDataProvider>();
    // Starts with an empty list of map assets; the alias side comes from mapAliasStore, which must
    // therefore exist first.
    deps.mapAssetStore =
        std::make_shared<LocSitMusicMapAssetDataProvider>(std::vector<LocSitMusicMapAsset>{}, mapAliasStore);
    deps.mapEntryStore = std::make_shared<VaultLocSitMusicDataProvider>();
    // The alias factory gets the same store objects as the bundle, not new ones, so that workers
    // and alias lookups do not end up on separate instances. The names differ between the two
    // structs: ambience is the global store and location the local store.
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
    // The parameter is empty after this move, so the alias service below has to take the file
    // manager from deps. The alias factory must be set before that call as well.
    deps.assetFileManager = std::move(assetFileManager);
    deps.aliasFactory = std::make_shared<AliasFactory>(stores);
    deps.mapAliasStore = mapAliasStore;
    // The repository is passed twice because it fills two separate parameters of the service.
    deps.aliasService =
        std::make_shared<AliasService>(deps.aliasFactory, repository, deps.assetFileManager, repository, deps.metadata);
    deps.aliasRepository = repository;
    return deps;
}

std::shared_ptr<ContentInstallService> ContentInstallServiceFactory::createDownloadContentInstallService(
    const ContentInstallDependencies& deps) {
    // One check object serves the preset, asset and map workers. The configuration, universe and
    // extra workers are built without it, so nothing is checked through it for them.
    std::shared_ptr<InstallWorkerMixin> checks =
        deps.healthChecks ? deps.healthChecks : std::make_shared<PassingHealthChecks>();
    const InstallWorkerDeps workerDeps{deps.aliasService, deps.assetFileManager, checks};
    ContentInstallWorkers workers;
    workers.preset = std::make_shared<PresetInstallWorker>(deps.aliasService, deps.aliasRepository, deps.presetStore,
                                                           checks, deps.metadata);
    workers.local = makeLocalInstallWorker(workerDeps, deps.localStore);
    workers.sound = makeSoundInstallWorker(workerDeps, deps.soundStore);
    workers.global = makeGlobalInstallWorker(workerDeps, deps.globalStore);
    workers.music = makeMusicInstallWorker(workerDeps, deps.musicStore);
    workers.skin = makeSkinInstallWorker(workerDeps, deps.skinStore);
    auto reader = std::make_shared<PrivateLWMapReader>(deps.aliasRepository, deps.aliasService, deps.assetFileManager);
    workers.map = std::make_shared<LocSitMusicMapInstallWorker>(deps.aliasService, checks, deps.mapAssetStore,
                                                                deps.mapEntryStore, std::move(reader));
    // A download has nothing to do in this slot, but it still gets a worker object instead of a
    // null pointer; the import variant puts its alias worker here.
    workers.extra = std::make_shared<DoNothingInstallWorker>();
    workers.configuration = std::make_shared<LWConfigInstallWorker>(deps.aliasService, deps.configurationStore);
    workers.universe = std::make_shared<UniverseInstallWorker>(deps.aliasService, deps.aliasRepository,
                                                               deps.assetFileManager, deps.universeStore);
    return std::make_shared<ContentInstallService>(std::move(workers), deps.presetStore, deps.extractor,
                                                   deps.extractionRoot, deps.metadata);
}

std::shared_ptr<ContentInstallService> ContentInstallServiceFactory::createImportContentInstallService(
    const ContentInstallDependencies& deps) {
    // A single guard is shared by the asset, map and universe workers; the preset and
    // configuration workers do without it. It takes privateInstallFolder, which
    // vaultContentInstallDependencies leaves null, so an importing caller has to set that field
    // first.
    auto guard = std::make_shared<CataloguePrivateInstallGuard>(deps.aliasRepository, deps.aliasService,
                                                                deps.privateInstallFolder);
    ContentInstallWorkers workers;
    workers.preset = std::make_shared<ImportPresetInstallWorker>(deps.presetStore);
    workers.local = std::make_shared<ImportLocalInstallWorker>(deps.assetFileManager, deps.localStore, guard);
    workers.sound = std::make_shared<ImportSoundInstallWorker>(deps.assetFileManager, deps.soundStore, guard);
    workers.global = std::make_shared<ImportGlobalInstallWorker>(deps.assetFileManager, deps.globalStore, guard);
    workers.music = std::make_shared<ImportMusicInstallWorker>(deps.assetFileManager, deps.musicStore, guard);
    workers.skin = std::make_shared<ImportSkinInstallWorker>(deps.assetFileManager, deps.skinStore, guard);
    auto reader = std::make_shared<PrivateLWMapReader>(deps.aliasRepository, deps.aliasService, deps.assetFileManager);
    workers.map = std::make_shared<ImportLocSitMusicMapInstallWorker>(
        deps.mapAliasStore, deps.assetFileManager, deps.mapAssetStore, deps.mapEntryStore, guard, std::move(reader));
    // The import creates its aliases through this slot, which is why it needs the alias factory
    // and the private install folder in addition to the repository and service.
    workers.extra = std::make_shared<AliasInstallWorker>(deps.aliasFactory, deps.aliasRepository, deps.aliasService,
                                                         deps.privateInstallFolder);
    // Configurations use the same worker class as a download, without a guard or import-specific
    // handling.
    workers.configuration = std::make_shared<LWConfigInstallWorker>(deps.aliasService, deps.configurationStore);
    workers.universe = std::make_shared<ImportUniverseInstallWorker>(deps.assetFileManager, deps.universeStore, guard);
    return std::make_shared<ContentInstallService>(std::move(workers), deps.presetStore, deps.extractor,
                                                   deps.extractionRoot, deps.metadata);
}

}  // namespace lw
