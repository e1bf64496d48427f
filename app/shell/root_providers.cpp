/*
 * Registers the creators of the application's long-lived objects in three scopes (repositories,
 * configuration, state holders) and brings them up and down together. Registration creates
 * nothing: a creator runs in build() when its entry is eager, otherwise at the first read, and
 * fetches its own dependencies with read(). Some services come from the process-wide service
 * locator instead, so those that eager creators ask for have to be registered before build().
 * Shutdown takes the scopes in reverse, so that state holders are gone before the repositories
 * they were built over.
 */
#include "shell/root_providers.h"

#include <any>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/keycloak_authenticator.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "backend/user_bloc.h"
#include "backend/vorn_api.h"
#include "backend/vorn_asset_metadata_service.h"
#include "bridge/audio_device_service.h"
#include "bridge/vyx_integration_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_repository.h"
#include "catalogue/universe_bloc.h"
#include "catalogue/universe_repository.h"
#include "content/asset_integrity_service.h"
#include "content/content_install_service_factory.h"
#include "content/doctor.h"
#include "content/file_manager_factory.h"
#include "content/file_managers.h"
#include "content/health_check.h"
#include "content/install_bloc.h"
#include "content/local_install_bloc.h"
#include "content/local_service.h"
#include "menus/skin_screen.h"
#include "model/configuration_bloc.h"
#include "model/configuration_repository.h"
#include "presets/alias_factory.h"
#include "presets/alias_service.h"
#include "presets/category_bloc.h"
#include "presets/document_preset_data_data_provider.h"
#include "presets/preset_bloc.h"
#include "presets/preset_metadata_repository.h"
#include "presets/preset_service.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/scene_repository.h"
#include "presets/selection_manager_bloc.h"
#include "presets/situation_repository.h"
#include "presets/skin.h"
#include "presets/skin_bloc.h"
#include "presets/skin_bloc_applier.h"
#include "presets/suspend_service.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "screens/music_style_cubit.h"
#include "screens/scene_details_config.h"
#include "services/app_lifecycle_service.h"
#include "services/device_info.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/service_locator.h"
#include "services/util.h"
#include "shell/demo_mode_bloc.h"
#include "shell/home_screen.h"
#include "shell/lw_banner.h"
#include "shell/lw_url_parameters.h"
#include "shell/startup_checks.h"
#include "soundboard/asset_metadata_bloc.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/global.h"
#include "soundboard/local.h"
#include "soundboard/music.h"
#include "soundboard/sound.h"
#include "storage/asset_file_manager.h"
#include "storage/persistent_storage.h"
#include "uikit/colors.h"
#include "uikit/sys_gesture_exclusion_bloc.h"
#include "update/automated_music_download_service.h"
#include "update/background_asset_downloader.h"
#include "update/dev_content_update_info.h"
#include "update/download_bloc.h"
#include "update/download_manager.h"
#include "update/download_resume_store.h"
#include "update/download_service.h"
#include "update/lw_map_update_service.h"
#include "update/orchestration_collaborators.h"
#include "update/qt_download_engine.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

namespace {

// The backend's asset variants as the pre-installation check reads them: the catalogue
// metadata service's current tables. Without it every downloaded package failed that check.
class CatalogueVariantQuery : public IVornAssetVariantQuery {
public:
    explicit CatalogueVariantQuery(std::shared_ptr<const VornAssetQuery> query) : m_query(std::move(query)) {}

    // Looks the id up in the query handed over at construction. An unknown id and an id with an
    // empty entry both give nullopt, while a known variant without a production code gives a
    // record whose code keeps its default, so a caller can tell "no such variant" from "no code".
    std::optional<VornAssetVariantRecord> assetVariantById(std::int64_t vornAssetVariantId) const override {
        const VornAssetVariantTable& variants = m_query->assetVariants();
        const auto found = variants.find(vornAssetVariantId);
        if (found == variants.end() || !found->second) {
            return std::nullopt;
        }
        VornAssetVariantRecord record;
        if (!found->second->productionCode.empty()) {
            record.productionCode = found->second->productionCode;
        }
        return record;
    }

private:
    // Shared ownership keeps the query alive for as long as this adapter is in use, even if the
    // metadata service moves on to another one.
    std::shared_ptr<const VornAssetQuery> m_query;
};

// Creators call this in their bodies, so the locator is asked when an instance is created and not
// while the entries are being registered.
template <class T>
std::shared_ptr<T> fromLocator() {
    return ServiceLocator::instance().get<T>();
}

// The demo account's plan is the download service's filtered check.
class DownloadServiceDemoPlanner : public IDemoContentPlanner {
public:
    explicit DownloadServiceDemoPlanner(std::shared_ptr<DownloadService> service) : m_service(std::move(service)) {}
    // The plan travels as std::any, so the receiver has to cast to exactly the type that the
    // download service's check yields. This is a coroutine that reads m_service through the
    // planner, so the planner must live until the task has finished.
    Task<std::any> checkForChangesFiltered() override {
        co_return std::any(co_await m_service->checkForChangesFiltered());
    }

private:
    std::shared_ptr<DownloadService> m_service;
};

// The install services share the root's stores, repositories and catalogue service.
ContentInstallDependencies installDependencies(ProviderScope& p) {
    ContentInstallDependencies deps;
    deps.aliasService = p.read<IAliasService>();
    deps.aliasRepository = p.read<IAliasRepository>();
    // The scope provides the interface while the installer needs the concrete class. If the entry
    // held another implementation, the cast would give null here instead of failing.
    deps.assetFileManager = std::dynamic_pointer_cast<AssetFileManager>(p.read<IAssetFileManager>());
    deps.presetStore = p.read<VaultPresetDataDataprovider>();
    deps.globalStore = p.read<IGlobalAssetDataProvider>();
    deps.localStore = p.read<ILocalAssetDataProvider>();
    deps.musicStore = p.read<IMusicAssetDataProvider>();
    deps.soundStore = p.read<ISoundAssetDataProvider>();
    deps.skinStore = p.read<ISkinAssetDataProvider>();
    deps.mapAssetStore = p.read<ILocSitMusicMapAssetDataProvider>();
    deps.mapEntryStore = p.read<ILocSitMusicMapDataProvider>();
    deps.configurationStore = p.read<IConfigurationDataProvider>();
    deps.universeStore = p.read<IUniverseDataProvider>();
    // The integrity service doubles as the installer's health checks; this works only while its
    // class also derives from InstallWorkerMixin.
    deps.healthChecks = std::dynamic_pointer_cast<InstallWorkerMixin>(p.read<LWIAssetIntegrityService>());
    deps.metadata = p.read<IVornAssetMetadataService>();
    deps.aliasFactory = p.read<AliasFactory>();
    // Each call makes a new links object, but over the one alias store of the scope, so the
    // installers built from separate calls still share their aliases.
    deps.mapAliasStore = std::make_shared<LocSitMapAliasStoreLinks>(p.read<VaultAliasDataProvider>());
    deps.privateInstallFolder = p.read<ILocalInstallFileManager>();
    return deps;
}

std::shared_ptr<DownloadService> makeDownloadService(ProviderScope& p) {
    DownloadService::Dependencies deps;
    deps.aliases = p.read<IAliasRepository>();
    deps.downloader = p.read<IAssetDownloader>();
    // The downloader's creator makes the same call on the same file manager, so the service and
    // the downloader work in one folder.
    deps.downloadFolder = p.read<IDownloadFileManager>()->getDirectory("");
    deps.api = p.read<VornApi>();
    // As with the file manager above, the cast gives null for any other implementation of the
    // interface. The entry below creates a VornAssetMetadataService, which this relies on.
    deps.metadata = std::dynamic_pointer_cast<VornAssetMetadataService>(p.read<IVornAssetMetadataService>());
    deps.devLog = fromLocator<LWIContentUpdateInfo>();
    deps.musicTable = p.read<LocSitMusicRepository>();
    return std::make_shared<DownloadService>(std::move(deps));
}

}  // namespace

// A creator is called with the scope that holds its entry, and read() only climbs outwards. The
// entries here can therefore read each other but not the state holders, which are registered in a
// scope further in. Among lazy entries the position in the list does not matter; among eager ones
// it is the order in which build() visits them.
void RootMultiRepositoryProvider::provide(ProviderScope& s, HttpClientMaker httpClient) {
    constexpr bool eager = true;
    s.provide<LWAppUtilService>(
        [](ProviderScope&) { return std::make_shared<LWAppUtilService>(PersistentStorage::instance()); });
    s.provide<IAssetFileManager>([](ProviderScope&) { return fromLocator<IAssetFileManager>(); });
    s.provide<IDownloadFileManager>(
        [](ProviderScope&) { return fromLocator<FileManagerFactory>()->createDownloadFileManager(); });
    s.provide<IFeedbackFileManager>(
        [](ProviderScope&) { return fromLocator<FileManagerFactory>()->createFeedbackFileManager(); });
    s.provide<ILocalInstallFileManager>(
        [](ProviderScope&) { return fromLocator<FileManagerFactory>()->createLocalInstallFileManager(); });
    s.provide<IUserPresetFileManager>(
        [](ProviderScope&) { return fromLocator<FileManagerFactory>()->createUserPresetFileManager(); });
    s.provide<IDeviceInfoProvider>([](ProviderScope&) { return DeviceInfoProviderFactory::instance().provider(); });
    s.provide<IHttpClient>([httpClient = std::move(httpClient)](ProviderScope&) -> std::shared_ptr<IHttpClient> {
        // An empty maker selects the Qt client. The backend access, its authenticator and the
        // banner holder all read this one entry, so a maker that is handed in replaces the client
        // for all three.
        if (httpClient) return httpClient();
        return std::make_shared<QtHttpClient>();
    });
    // The first eager entry, hence the first instance that build() asks for. The alias repository,
    // the asset metadata repositories and the map links all stand on this same store, and a second
    // one would split the aliases between them.
    s.provide<VaultAliasDataProvider>([](ProviderScope&) { return std::make_shared<VaultAliasDataProvider>(); }, eager);
    s.provide<VaultPresetDataDataprovider>(
        [](ProviderScope&) { return std::make_shared<VaultPresetDataDataprovider>(); });
    s.provide<DocumentPresetDataDataProvider>([](ProviderScope& p) {
        return std::make_shared<DocumentPresetDataDataProvider>(p.read<IUserPresetFileManager>());
    });
    s.provide<IUniverseDataProvider>([](ProviderScope&) { return std::make_shared<VaultUniverseDataProvider>(); });
    s.provide<ILocalAssetDataProvider>([](ProviderScope&) { return std::make_shared<VaultLocalAssetDataProvider>(); },
                                       eager);
    s.provide<ISoundAssetDataProvider>([](ProviderScope&) { return std::make_shared<VaultSoundAssetDataProvider>(); });
    s.provide<IGlobalAssetDataProvider>(
        [](ProviderScope&) { return std::make_shared<VaultGlobalAssetDataProvider>(); });
    s.provide<ISkinAssetDataProvider>([](ProviderScope&) { return std::make_shared<VaultSkinAssetDataProvider>(); });
    s.provide<IMusicAssetDataProvider>([](ProviderScope&) { return std::make_shared<VaultMusicAssetDataProvider>(); });
    s.provide<VaultUserDataProvider>(
        [](ProviderScope&) { return std::make_shared<VaultUserDataProvider>(fromLocator<UserFactory>()); });
    s.provide<ILocSitMusicMapDataProvider>(
        [](ProviderScope&) { return std::make_shared<VaultLocSitMusicDataProvider>(); });
    s.provide<IConfigurationDataProvider>(
        [](ProviderScope&) { return std::make_shared<VaultConfigurationDataProvider>(); });
    // Starts with an empty asset list; the links object ties it to the shared alias store. This is
    // the provider of the map's assets and a different entry from ILocSitMusicMapDataProvider
    // above, which LocSitMusicRepository reads.
    s.provide<ILocSitMusicMapAssetDataProvider>([](ProviderScope& p) {
        return std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{},
            std::make_shared<LocSitMapAliasStoreLinks>(p.read<VaultAliasDataProvider>()));
    });
    s.provide<ConfigurationRepository>([](ProviderScope& p) {
        return std::make_shared<ConfigurationRepository>(p.read<IConfigurationDataProvider>());
    });
    s.provide<PresetMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<PresetMetadataRepository>(p.read<VaultPresetDataDataprovider>(),
                                                          p.read<DocumentPresetDataDataProvider>());
    });
    s.provide<IUniverseRepository>(
        [](ProviderScope& p) { return std::make_shared<UniverseRepository>(p.read<IUniverseDataProvider>()); });
    s.provide<SituationRepository>([](ProviderScope&) { return std::make_shared<SituationRepository>(); });
    s.provide<SceneRepository>(
        [](ProviderScope& p) { return std::make_shared<SceneRepository>(p.read<VaultPresetDataDataprovider>()); });
    s.provide<LocationAssetMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<LocationAssetMetadataRepository>(p.read<ILocalAssetDataProvider>(),
                                                                 p.read<VaultAliasDataProvider>());
    });
    s.provide<SoundAssetMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<SoundAssetMetadataRepository>(p.read<ISoundAssetDataProvider>(),
                                                              p.read<VaultAliasDataProvider>());
    });
    // Takes the alias store first and the asset store second, the reverse of the two creators
    // above.
    s.provide<GlobalAssetMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<GlobalAssetMetadataRepository>(p.read<VaultAliasDataProvider>(),
                                                               p.read<IGlobalAssetDataProvider>());
    });
    s.provide<IAliasRepository>(
        [](ProviderScope& p) { return std::make_shared<AliasRepository>(p.read<VaultAliasDataProvider>()); }, eager);
    s.provide<SkinMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<SkinMetadataRepository>(p.read<VaultAliasDataProvider>(),
                                                        p.read<ISkinAssetDataProvider>(), p.read<IAssetFileManager>());
    });
    s.provide<MusicAssetMetadataRepository>([](ProviderScope& p) {
        return std::make_shared<MusicAssetMetadataRepository>(p.read<VaultAliasDataProvider>());
    });
    s.provide<AssetMetadataRepositoriesFacade>([](ProviderScope& p) {
        return std::make_shared<AssetMetadataRepositoriesFacade>(
            p.read<LocationAssetMetadataRepository>(), p.read<SoundAssetMetadataRepository>(),
            p.read<GlobalAssetMetadataRepository>(), p.read<MusicAssetMetadataRepository>());
    });
    s.provide<IUserRepository>([](ProviderScope& p) {
        return std::make_shared<UserRepository>(p.read<VaultUserDataProvider>(), fromLocator<UserFactory>());
    });
    s.provide<LocSitMusicRepository>([](ProviderScope& p) {
        return std::make_shared<LocSitMusicRepository>(p.read<ILocSitMusicMapDataProvider>());
    });
    s.provide<AliasFactory>([](ProviderScope& p) {
        AliasFactoryStores stores;
        stores.ambience = p.read<IGlobalAssetDataProvider>();
        stores.location = p.read<ILocalAssetDataProvider>();
        stores.sound = p.read<ISoundAssetDataProvider>();
        stores.music = p.read<IMusicAssetDataProvider>();
        stores.preset = p.read<VaultPresetDataDataprovider>();
        stores.skin = p.read<ISkinAssetDataProvider>();
        // The map's asset provider belongs here, not the provider of the map's entries; the two
        // interface names differ by one word.
        stores.musicMap = p.read<ILocSitMusicMapAssetDataProvider>();
        stores.configuration = p.read<IConfigurationDataProvider>();
        stores.universe = p.read<IUniverseDataProvider>();
        return std::make_shared<AliasFactory>(std::move(stores));
    });
    s.provide<VornApi>([](ProviderScope& p) {
        auto http = p.read<IHttpClient>();
        auto users = p.read<IUserRepository>();
        auto environments = fromLocator<IEnvironmentReadService>();
        // The authenticator gets the plain HTTP client, so what it sends that way does not pass
        // the interceptors listed below; it could not use the client with the interceptors, which
        // is only being built here. It shares the user repository with the token interceptor, so
        // both work from the same stored account.
        auto client = std::make_shared<HttpRemoteClient>(
            http, std::make_shared<KeycloakAuthenticator>(http, users, environments),
            std::vector<std::shared_ptr<IRequestInterceptor>>{
                std::make_shared<DeviceInterceptor>(p.read<IDeviceInfoProvider>()),
                std::make_shared<TokenInterceptor>(users), std::make_shared<ContentTypeInterceptor>()},
            std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
        return std::make_shared<VornApi>(client, environments);
    });
    // Being eager, this entry pulls lazy ones into start-up. If nothing was read before build(),
    // the creators finish in this order: IHttpClient, VaultUserDataProvider, IUserRepository,
    // IDeviceInfoProvider, VornApi and then this service. Disposal runs through them the other way
    // round, so the service goes before the API it uses.
    s.provide<IVornAssetMetadataService>(
        [](ProviderScope& p) {
            // The protected settings give every variant its asset host; without it the
            // referenced music's links have no host and no download starts.
            auto service = std::make_shared<VornAssetMetadataService>(p.read<VornApi>(), fromLocator<ILWSIH>());
            // Makes the same instance available to code that has the locator but no scope. The
            // interface is named explicitly because the variable has the concrete type, and a
            // lookup by the interface would otherwise not match it.
            ServiceLocator::instance().registerSingleton<IVornAssetMetadataService>(service);
            // The catalogue sits below the backend access and learns the backend's kinds
            // through this lookup; it must not keep the service alive past the root.
            AliasModel::setBackendAssetTypeLookup([weak = std::weak_ptr<VornAssetMetadataService>(service)](
                                                      std::int64_t vornAliasId) -> std::optional<AssetVariantType> {
                // The lookup is process-wide and shutDown() leaves it installed, so it can be
                // called after the service has gone; it then answers nullopt. While it runs, the
                // locked pointer keeps the service alive.
                const std::shared_ptr<VornAssetMetadataService> metadata = weak.lock();
                if (!metadata) {
                    return std::nullopt;
                }
                const std::optional<VornAliasMetadata> alias = metadata->aliasById(vornAliasId);
                // An alias that the backend does not know has no kind, which is reported in the
                // same way as a missing service.
                if (!alias) {
                    return std::nullopt;
                }
                return alias->assetType;
            });
            return service;
        },
        eager);
    s.provide<PresetService>([](ProviderScope& p) {
        return std::make_shared<PresetService>(p.read<PresetMetadataRepository>(),
                                               p.read<VaultPresetDataDataprovider>(), p.read<IAliasRepository>());
    });
    s.provide<UniverseService>([](ProviderScope& p) {
        return std::make_shared<UniverseService>(p.read<VaultPresetDataDataprovider>(), p.read<IUniverseDataProvider>(),
                                                 p.read<IUniverseRepository>());
    });
    s.provide<IAliasService>([](ProviderScope& p) {
        // The value is not used, but the read still has an effect: it puts the preset store ahead
        // of the alias service in the creation order, so dispose() reaches the store only after
        // the service.
        p.read<VaultPresetDataDataprovider>();
        // One object fills two parameters of the alias service. The cast back to the concrete
        // class depends on the IAliasRepository entry creating an AliasRepository; another class
        // would pass null twice.
        auto repository = std::dynamic_pointer_cast<AliasRepository>(p.read<IAliasRepository>());
        return std::make_shared<AliasService>(p.read<AliasFactory>(), repository, p.read<IAssetFileManager>(),
                                              repository, p.read<IVornAssetMetadataService>());
    });
    s.provide<LocalsPlaybackFactory>([](ProviderScope&) { return std::make_shared<LocalsPlaybackFactory>(); });
    s.provide<RecoverService>([](ProviderScope&) { return std::make_shared<RecoverService>(); });
    s.provide<LWIHealthCheckDataProvider>([](ProviderScope& p) {
        // These three reads only make sure that the instances exist before the health check data
        // provider and are therefore disposed of after it.
        p.read<ILocalAssetDataProvider>();
        p.read<AssetMetadataRepositoriesFacade>();
        p.read<SituationRepository>();
        auto metadata = std::dynamic_pointer_cast<VornAssetMetadataService>(p.read<IVornAssetMetadataService>());
        return std::make_shared<LWHealthCheckDataProvider>(
            p.read<IAliasRepository>(), p.read<IAliasService>(), p.read<AliasFactory>(),
            p.read<LocSitMusicRepository>(), p.read<IAssetFileManager>()->getDirectory(""),
            [metadata]() -> std::shared_ptr<const IVornAssetVariantQuery> {
                // Evaluated at each call and not once at creation, because this creator runs
                // during build(), when the metadata service may not have a query yet. Until it has
                // one the caller receives null and must cope with that; afterwards each call wraps
                // the query that is current at that moment.
                if (!metadata || !metadata->hasQuery()) {
                    return nullptr;
                }
                return std::make_shared<CatalogueVariantQuery>(metadata->query());
            });
    });
    // The factories register what they create in the locator; the integrity service, after
    // them, takes both from there.
    s.provide<LWIHealthCheckManager>(
        [](ProviderScope& p) { return LWHealthCheckFactory::create(p.read<LWIHealthCheckDataProvider>()); }, eager);
    s.provide<LWIDoctor>([](ProviderScope& p) { return LWDoctorFactory::create(p.read<LWIHealthCheckDataProvider>()); },
                         eager);
    // This creator reads nothing from the scope, so its need for the health check manager and the
    // doctor does not show in any read(). Only the list position and the eager flags of all three
    // keep the order: moving this entry up, or making one of the other two lazy, would let it run
    // before they are registered.
    s.provide<LWIAssetIntegrityService>([](ProviderScope&) { return LWAssetIntegrityService::createRegistered(); },
                                        eager);
    s.provide<IAssetDownloader>(
        [](ProviderScope& p) {
            const std::filesystem::path folder = p.read<IDownloadFileManager>()->getDirectory("");
            // A package waiting for the network is enqueued again as soon as the monitor
            // reports a connection, not only at the next periodic check.
            const std::shared_ptr<IConnectivityMonitor> connectivity = Util::currentConnectivityMonitor();
            // The engine keeps its task file inside the download folder itself. The detach stream
            // is passed by address, so the lifecycle service has to outlive the downloader.
            auto downloader = std::make_shared<BackgroundAssetDownloader>(
                std::make_shared<QtDownloadEngine>(folder / "download_tasks.json", folder), connectivity,
                connectivity->connectivityChanges(), &fromLocator<IAppLifecycleService>()->onDetached());
            // Creators are synchronous and cannot wait, so the downloader is handed out while its
            // initialisation may still be running. The entries below that take it must not assume
            // that it has finished.
            downloader->initialize().detach();
            return downloader;
        },
        eager);
    s.provide<DownloadService>(makeDownloadService, eager);
    s.provide<AutomatedMusicDownloadService>(
        [](ProviderScope& p) {
            p.read<DownloadService>();
            AutomatedMusicDownloadService::Dependencies deps;
            // A callable instead of a query, so that the service works with the catalogue as it is
            // at the time of use and not as it was at start-up.
            deps.query = [metadata = std::dynamic_pointer_cast<VornAssetMetadataService>(
                              p.read<IVornAssetMetadataService>())] { return metadata->query(); };
            deps.aliases = p.read<IAliasRepository>();
            deps.musicTable = p.read<LocSitMusicRepository>();
            deps.devLog = fromLocator<LWIContentUpdateInfo>();
            return std::make_shared<AutomatedMusicDownloadService>(std::move(deps));
        },
        eager);
    s.provide<ILWMapUpdateService>(
        [](ProviderScope& p) {
            return std::make_shared<LWMapUpdateService>(p.read<DownloadService>(), fromLocator<LWIContentUpdateInfo>());
        },
        eager);
    s.provide<LocalService>(
        [](ProviderScope& p) {
            // Read only for its effect: the alias repository exists before the local service and
            // is disposed of after it.
            p.read<IAliasRepository>();
            return std::make_shared<LocalService>(p.read<ILocalInstallFileManager>());
        },
        eager);
    s.provide<DownloadManager>(
        [](ProviderScope& p) {
            // The manager reaches the download service through a fetcher, and it is the same
            // service that the map update and the demo planner use.
            return std::make_shared<DownloadManager>(
                std::make_shared<DownloadServiceFetcher>(p.read<DownloadService>()));
        },
        eager);
}

void RootMultiConfigProvider::provide(ProviderScope& s) {
    // The storage is a process-wide object handed over by address; the scope neither owns nor
    // disposes of it.
    s.provide<SceneDetailsConfig>(
        [](ProviderScope&) { return std::make_shared<SceneDetailsConfig>(&PersistentStorage::instance()); });
}

// These creators read repository types through the outer scope. Such an instance is created and
// recorded in the repository scope, not in this one, so closing the state holders leaves it in
// place until that scope is disposed of.
void RootMultiBlocProvider::provide(ProviderScope& s, RootPlatform platform) {
    constexpr bool eager = true;
    s.provide<VyxIntegrationBloc>(
        [](ProviderScope&) { return std::make_shared<VyxIntegrationBloc>(fromLocator<IVyxIntegrationService>()); },
        eager);
    s.provide<AudioDeviceBloc>(
        [](ProviderScope&) { return std::make_shared<AudioDeviceBloc>(fromLocator<IAudioDeviceService>()); });
    s.provide<VornEnvironmentCubit>([](ProviderScope&) {
        auto keys = fromLocator<ISelectedEnvironmentKeyDataProvider>();
        // Receives the key store and also the key selected at this moment, which becomes the
        // starting value.
        return std::make_shared<VornEnvironmentCubit>(keys, keys->getSelectedEnvironmentKey());
    });
    s.provide<LWExceptionOccurredCubit>([](ProviderScope&) { return std::make_shared<LWExceptionOccurredCubit>(); });
    s.provide<RelocatonInfoCubit>([](ProviderScope&) { return std::make_shared<RelocatonInfoCubit>(); });
    s.provide<AudioServiceBloc>(
        [audio = std::move(platform.audioService)](ProviderScope&) {
            // Unlike the HTTP client maker this one has no fallback. The entry is eager, so an
            // empty maker makes build() fail with std::bad_function_call.
            auto bloc = std::make_shared<AudioServiceBloc>(audio());
            // Added before the holder is returned, so initialisation is queued ahead of any event
            // that a reader of the holder can send.
            bloc->add(AudioServiceInit());
            return bloc;
        },
        eager);
    s.provide<DemoModeBloc>(
        [](ProviderScope& p) {
            // As an eager entry it brings the preset store and the recover service into start-up,
            // although both are registered as lazy. The recover service is the instance that the
            // selection manager reads later. The URL parameter settings are taken from the
            // protected settings once, at creation.
            return std::make_shared<DemoModeBloc>(
                std::make_shared<DownloadServiceDemoPlanner>(p.read<DownloadService>()),
                p.read<VaultPresetDataDataprovider>(), p.read<RecoverService>(), PersistentStorage::instance(),
                LWUrlParameterSettings::fromProtectedSettings(*fromLocator<ILWSIH>()));
        },
        eager);
    s.provide<SysGestureExclusionBloc>([](ProviderScope&) { return std::make_shared<SysGestureExclusionBloc>(); });
    s.provide<ConfigurationBloc>(
        [](ProviderScope& p) { return std::make_shared<ConfigurationBloc>(p.read<ConfigurationRepository>()); });
    s.provide<UniverseBloc>(
        [](ProviderScope& p) { return std::make_shared<UniverseBloc>(p.read<IUniverseRepository>()); });
    // Reads the universe holder, so that one is created earlier and disposed of later. The
    // category and scene holders depend on this entry in the same way, which gives the chain
    // universe, preset, then category or scene.
    s.provide<PresetBloc>([](ProviderScope& p) {
        return std::make_shared<PresetBloc>(p.read<PresetMetadataRepository>(), p.read<PresetService>(),
                                            p.read<SceneRepository>(), p.read<UniverseBloc>());
    });
    s.provide<CategoryBloc>([](ProviderScope& p) {
        return std::make_shared<CategoryBloc>(p.read<PresetBloc>(), p.read<PresetMetadataRepository>());
    });
    s.provide<SkinBloc>([](ProviderScope& p) {
        return std::make_shared<SkinBloc>(p.read<SkinMetadataRepository>(), std::make_shared<KitSkinAccentColors>());
    });
    s.provide<AssetMetadataBloc>([](ProviderScope& p) {
        return std::make_shared<AssetMetadataBloc>(p.read<AssetMetadataRepositoriesFacade>());
    });
    s.provide<MusicStyleCubit>([](ProviderScope&) { return std::make_shared<MusicStyleCubit>(QStringList{}); });
    s.provide<SceneBloc>(
        [](ProviderScope& p) { return std::make_shared<SceneBloc>(p.read<PresetBloc>(), p.read<SceneRepository>()); });
    s.provide<SelectionManagerBloc>([](ProviderScope& p) {
        p.read<VaultPresetDataDataprovider>();
        // C++ does not fix the order in which these arguments are evaluated, so the creation order
        // among the holders may differ between compilers. What is certain is that each of them
        // exists before the selection manager, and that a holder comes after those its own creator
        // reads, such as the scene holder after the preset holder.
        return std::make_shared<SelectionManagerBloc>(
            p.read<AssetMetadataBloc>(), p.read<DemoModeBloc>(), p.read<PresetBloc>(), p.read<RecoverService>(),
            p.read<SceneBloc>(), p.read<SituationRepository>(), std::make_shared<SkinBlocApplier>(p.read<SkinBloc>()),
            p.read<UniverseBloc>());
    });
    s.provide<SuspendService>([](ProviderScope& p) {
        // The three values are not used; the reads create the services in the repository scope,
        // which is disposed of after this one, so they outlast the suspend service.
        p.read<IAliasService>();
        p.read<UniverseService>();
        p.read<VornApi>();
        return std::make_shared<SuspendService>(p.read<SelectionManagerBloc>(), p.read<PresetService>());
    });
    s.provide<UserBloc>([](ProviderScope& p) {
        // This unused read is a large one: the suspend service needs the selection manager, which
        // needs the asset metadata, demo, preset, scene, skin and universe holders. The first read
        // of the account holder thus creates all of them, and they are disposed of after it.
        p.read<SuspendService>();
        p.read<IDeviceInfoProvider>();
        return std::make_shared<UserBloc>(p.read<IAliasService>(), p.read<VornApi>(), fromLocator<UserFactory>(),
                                          p.read<IUserRepository>());
    });
    s.provide<LWBannerActiveCubit>([](ProviderScope& p) {
        // The account holder is passed by reference and without ownership. That holds because this
        // scope keeps it and, having created it first, disposes of it after the banner holder. The
        // host of the banner pages is read once, so a later change of that setting does not reach
        // this instance.
        return std::make_shared<LWBannerActiveCubit>(p.read<LWAppUtilService>(), *p.read<UserBloc>(),
                                                     PersistentStorage::instance(), p.read<IHttpClient>(),
                                                     fromLocator<ILWSIH>()->getSync(LWSIKey::BannerPagesHost));
    });
    s.provide<StartupCubit>(
        [](ProviderScope& p) { return std::make_shared<StartupCubit>(p.read<IConfigurationDataProvider>()); }, eager);
    s.provide<DownloadBloc>([](ProviderScope& p) {
        // The detach stream is again passed by address, so the lifecycle service must outlive this
        // holder. Resume data goes to the persistent storage and so can survive a restart.
        return std::make_shared<DownloadBloc>(
            &fromLocator<IAppLifecycleService>()->onDetached(), p.read<DownloadManager>(),
            std::make_shared<PersistentDownloadResumeStore>(PersistentStorage::instance()));
    });
    s.provide<InstallBloc>([](ProviderScope& p) {
        p.read<SuspendService>();
        // One set of dependencies serves both install services below, so downloaded and imported
        // content end up in the same stores.
        const ContentInstallDependencies deps = installDependencies(p);
        // The log hook captures the development log by shared pointer, which keeps the log alive
        // for as long as the holder keeps the hook.
        return std::make_shared<InstallBloc>(
            p.read<IAliasService>(), ContentInstallServiceFactory::createDownloadContentInstallService(deps),
            ContentInstallServiceFactory::createImportContentInstallService(deps), p.read<UniverseService>(),
            p.read<IUserPresetFileManager>(), std::filesystem::path(),
            [devLog = fromLocator<LWIContentUpdateInfo>()](std::string text) { devLog->updateSync(std::move(text)); });
    });
    s.provide<LocalInstallBloc>([](ProviderScope& p) {
        // The journal is placed by the same file manager that installDependencies() passes on as
        // privateInstallFolder, so both refer to one location.
        const std::filesystem::path folder = p.read<ILocalInstallFileManager>()->getDirectory("");
        // Builds its own import service instead of borrowing the one inside InstallBloc; the two
        // are separate objects over shared stores.
        return std::make_shared<LocalInstallBloc>(
            p.read<IAliasService>(),
            ContentInstallServiceFactory::createImportContentInstallService(installDependencies(p)),
            PrivateImportJournal::fileIn(folder));
    });
    s.provide<UpdateOrchestrationBloc>([](ProviderScope& p) {
        UpdateOrchestrationBloc::Dependencies deps;
        // The collaborators of the orchestration are thin adapters made for this holder alone: the
        // catalogue here, the plan source over the download service and the player over the
        // suspend service. The services behind them are the shared ones.
        deps.catalogue = std::make_shared<OrchestrationCatalogue>(p.read<IAliasService>(), p.read<UniverseService>(),
                                                                  p.read<IUniverseRepository>());
        deps.onResumed = &fromLocator<IAppLifecycleService>()->onResumed();
        deps.referencedMusic = p.read<AutomatedMusicDownloadService>();
        // The download and install holders are the scope's own instances, so a screen that reads
        // them from the scope follows the very runs that the orchestration starts.
        deps.downloadBloc = p.read<DownloadBloc>();
        deps.installBloc = p.read<InstallBloc>();
        deps.planSource = std::make_shared<DownloadServicePlanSource>(p.read<DownloadService>());
        deps.player = std::make_shared<SuspendServicePlayer>(p.read<SuspendService>());
        deps.mapUpdateService = p.read<ILWMapUpdateService>();
        deps.devLog = fromLocator<LWIContentUpdateInfo>();
        deps.deletedAssets = fromLocator<DeletedAssetsCache>();
        deps.integrity = p.read<LWIAssetIntegrityService>();
        return std::make_shared<UpdateOrchestrationBloc>(std::move(deps));
    });
}

RootProviders::RootProviders(RootPlatform platform) {
    // The maker is copied, not moved, because the platform is still needed as a whole two lines
    // below.
    RootMultiRepositoryProvider::provide(m_repositories, platform.httpClient);
    RootMultiConfigProvider::provide(m_config);
    // The move has to come last: after it the members of the platform must not be relied on.
    RootMultiBlocProvider::provide(m_blocs, std::move(platform));
}

// Does nothing after an explicit shutDown(), because the creation lists are empty by then.
// Instances that were read again in between are disposed of here.
RootProviders::~RootProviders() { shutDown(); }

// Goes from the outermost scope inwards, so the eager state holders find the eager repositories in
// place. Calling it twice creates nothing new. If a creator throws, the error leaves this method
// and the instances made so far stay recorded for shutDown().
void RootProviders::build() {
    m_repositories.createEager();
    m_config.createEager();
    m_blocs.createEager();
}

// The state holders come first because they were built over the repositories and could still use
// them while closing. Disposing of the repositories earlier would close stores under running
// holders.
void RootProviders::shutDown() {
    m_blocs.dispose();
    m_config.dispose();
    m_repositories.dispose();
}

// Built at the first call and kept until the process ends, so the returned reference stays valid
// and all callers share one theme.
const AppTheme& loreWellTheme() {
    static const AppTheme theme = AppTheme::_buildDarkTheme();
    return theme;
}

}  // namespace lw
