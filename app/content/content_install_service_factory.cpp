#include "content/content_install_service_factory.h"

#include "content/install_workers.h"
#include "content/loc_sit_music_map_install_worker.h"

namespace lw {

std::shared_ptr<ContentInstallService> ContentInstallServiceFactory::createDownloadContentInstallService(
    const ContentInstallDependencies& deps) {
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
    workers.extra = std::make_shared<DoNothingInstallWorker>();
    workers.configuration = std::make_shared<LWConfigInstallWorker>(deps.aliasService, deps.configurationStore);
    workers.universe = std::make_shared<UniverseInstallWorker>(deps.aliasService, deps.aliasRepository,
                                                               deps.assetFileManager, deps.universeStore);
    return std::make_shared<ContentInstallService>(std::move(workers), deps.presetStore, deps.extractor,
                                                   deps.extractionRoot, deps.metadata);
}

}  // namespace lw
