// lw-cli: the account and the backend catalogue as the App meets them, from a terminal,
// against a backend described by a stand-in backend's state file.
//
//   lw-cli login --backend STATE [--user LOGIN]
//       Starts the account as a fresh installation does and prints every account state;
//       with --user it then logs that account in, with the password taken from the
//       environment variable LW_CLI_PASSWORD (never from the command line, where other
//       users of the machine could read it). Exits with 0 when an account is ready.
//   lw-cli catalogue --backend STATE
//       Fetches the backend catalogue as the anonymous account and prints the statistics
//       block of the catalogue metadata.
//   lw-cli plan --backend STATE
//       Works out the content update plan of the anonymous account for an installation
//       with nothing installed and prints its summary block, then the developer update
//       log of the planning.
//   lw-cli update --backend STATE [--runs N]
//       Runs the content update of the anonymous account N times (2 by default) into a
//       throw-away installation: plan, music maps, download, install, summary and the end of
//       the run, each download confirmed as a user would. Referenced music comes from the
//       stand-in's asset host, as the App's does from the production asset host. A download
//       that fails is reported and skipped, as a user would skip it, and fails the run.
//       Prints every phase of the orchestrator and the developer update log of each run; a
//       run with nothing left to do says "Nothing to do.". Exits with 0 when every run
//       completed without an error.
//
// The accounts and aliases live in a throw-away encrypted database with a random key, so
// nothing stays behind. Exit codes: 0 success, 1 a refusal or failure, 2 wrong usage.

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/keycloak_authenticator.h"
#include "backend/lwsih.h"
#include "backend/user_bloc.h"
#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/asset_stores.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/loc_sit_music_map_data_provider.h"
#include "catalogue/loc_sit_music_repository.h"
#include "content/content_install_service_factory.h"
#include "content/file_managers.h"
#include "database/vault_startup.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "storage/persistent_storage.h"
#include "storage/vault.h"
#include "update/automated_music_download_service.h"
#include "update/dev_content_update_info.h"
#include "update/download_bloc.h"
#include "update/download_service.h"
#include "update/lw_map_update_service.h"
#include "update/qt_download_engine.h"
#include "update/update_orchestration_bloc.h"
#include "update/update_plan.h"

namespace {

using namespace lw;

int usage() {
    std::cerr << "usage: lw-cli login --backend STATE [--user LOGIN]   (password in LW_CLI_PASSWORD)\n"
                 "       lw-cli catalogue --backend STATE\n"
                 "       lw-cli plan --backend STATE\n"
                 "       lw-cli update --backend STATE [--runs N]\n";
    return 2;
}

// What the tool needs of the stand-in backend's state file.
struct BackendState {
    std::string httpBase;
    // "host:port" of the listener that serves packages by their hash.
    std::string assetHost;
    std::string caFile;
    std::string clientId;
    std::string clientSecret;
    std::string anonymousUser;
    std::string anonymousPassword;
};

std::optional<BackendState> readBackendState(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "No backend state file at " << file << "\n";
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json state = nlohmann::json::parse(text.str(), nullptr, false);
    if (!state.is_object() || !state.contains("http")) {
        std::cerr << "Not a backend state file: " << file << "\n";
        return std::nullopt;
    }
    BackendState out;
    out.httpBase = state.value("http", std::string());
    out.assetHost = state.value("assetHost", std::string());
    out.caFile = state.value("caFile", std::string());
    out.clientId = state.value("clientId", std::string());
    out.clientSecret = state.value("clientSecret", std::string());
    for (const nlohmann::json& account : state.value("accounts", nlohmann::json::array())) {
        if (account.value("anonymous", false)) {
            out.anonymousUser = account.value("username", std::string());
            out.anonymousPassword = account.value("password", std::string());
        }
    }
    return out;
}

class FixedEnvironment : public IEnvironmentReadService {
public:
    explicit FixedEnvironment(EnvironmentModel model) : m_model(std::move(model)) {}
    Environment getSelectedEnvironment() const override { return Environment{m_model}; }

private:
    EnvironmentModel m_model;
};

class ToolDevice : public IDeviceInfoProvider {
public:
    std::string deviceId() const override { return "lw-cli"; }
    std::string deviceModel() const override { return "lw-cli"; }
    TextMap deviceInfo() const override { return {}; }
};

// The App's backend access and account holder over one throw-away database.
class Session {
public:
    bool open(const BackendState& backend) {
        if (!m_folder.isValid()) {
            std::cerr << "Cannot make a temporary folder\n";
            return false;
        }
        std::random_device random;
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = m_folder.path().toStdString() + "/lw-cli.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        for (int i = 0; i < 32; ++i) config.encryptionKey.push_back(static_cast<int>(random() % 256));
        m_vault = Vault::open(config);
        ServiceLocator::instance().registerSingleton<Vault>(m_vault);

        EnvironmentModel model;
        model.clientId = backend.clientId;
        model.clientSecret = backend.clientSecret;
        model.anonymousUserName = backend.anonymousUser;
        model.anonymousUserPassword = backend.anonymousPassword;
        model.vornTacUrl = backend.httpBase;
        model.vornAuthUrl = backend.httpBase;
        auto environments = std::make_shared<FixedEnvironment>(model);

        auto http = std::make_shared<QtHttpClient>();
        if (!backend.caFile.empty()) {
            QFile ca(QString::fromStdString(backend.caFile));
            if (ca.open(QIODevice::ReadOnly)) {
                http->addCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
            }
        }
        factory = std::make_shared<UserFactory>(environments);
        users = std::make_shared<UserRepository>(std::make_shared<VaultUserDataProvider>(m_vault, factory), factory);
        auto authenticator = std::make_shared<KeycloakAuthenticator>(http, users, environments);
        auto client = std::make_shared<HttpRemoteClient>(
            http, authenticator,
            std::vector<std::shared_ptr<IRequestInterceptor>>{
                std::make_shared<DeviceInterceptor>(std::make_shared<ToolDevice>()),
                std::make_shared<TokenInterceptor>(users), std::make_shared<ContentTypeInterceptor>()},
            std::vector<std::shared_ptr<IResponseInterceptor>>{std::make_shared<HttpErrorInterceptor>()});
        api = std::make_shared<VornApi>(client, environments);

        auto aliasStore = std::make_shared<VaultAliasDataProvider>();
        aliasRepository = std::make_shared<AliasRepository>(aliasStore);
        AliasFactoryStores stores;
        stores.ambience = std::make_shared<VaultGlobalAssetDataProvider>();
        stores.location = std::make_shared<VaultLocalAssetDataProvider>();
        stores.sound = std::make_shared<VaultSoundAssetDataProvider>();
        stores.music = std::make_shared<VaultMusicAssetDataProvider>();
        stores.skin = std::make_shared<VaultSkinAssetDataProvider>();
        stores.preset = std::make_shared<VaultPresetDataDataprovider>();
        stores.configuration = std::make_shared<VaultConfigurationDataProvider>();
        stores.musicMap = std::make_shared<LocSitMusicMapAssetDataProvider>(
            std::vector<LocSitMusicMapAsset>{}, std::make_shared<LocSitMapAliasStoreLinks>(aliasStore));
        stores.universe = std::make_shared<VaultUniverseDataProvider>();
        aliasService = std::make_shared<AliasService>(std::make_shared<AliasFactory>(stores), aliasRepository,
                                                      std::make_shared<NoContentFolder>(), aliasRepository);
        return true;
    }

    ~Session() {
        aliasService.reset();
        ServiceLocator::instance().reset();
        if (m_vault) m_vault->close();
    }

    std::shared_ptr<UserFactory> factory;
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<VornApi> api;
    std::shared_ptr<AliasService> aliasService;
    std::shared_ptr<AliasRepository> aliasRepository;

    std::filesystem::path folder() const { return m_folder.path().toStdString(); }

private:
    // The tool installs nothing, so deleting private aliases never meets a folder.
    class NoContentFolder : public IAssetFileManager {
    public:
        std::string resourcesDirectoryPath() const override { return {}; }
        Task<std::filesystem::path> getFile(std::string relativePath) override { co_return relativePath; }
        std::filesystem::path getDirectory(std::string relativePath) const override { return relativePath; }
        Task<bool> existsFile(std::string) override { co_return false; }
        Task<void> remove(std::string, bool) override { co_return; }
    };

    QTemporaryDir m_folder;
    std::shared_ptr<Vault> m_vault;
};

// Runs what is pending, asleep until the next event when nothing is.
void pump() {
    waitForEvents();
    Dispatcher::instance().runPending();
}

// Runs what is pending without waiting for more.
void drainPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Dispatcher::instance().runPending();
}

std::string describeState(const UserState& state) {
    std::string text = typeName(typeid(state));
    if (const auto* authorized = dynamic_cast<const UserAuthorized*>(&state)) {
        const User& user = authorized->user;
        text += ": " + user.userName.value_or("(no user name)") + " <" + user.email + ">" +
                (user.isAnonymousUser() ? " (anonymous)"
                 : user.isTemp()        ? " (logging in)"
                                        : " (named)");
    }
    if (const auto* relogin = dynamic_cast<const UserReLoginState*>(&state)) {
        text += ": " + relogin->message;
    }
    if (const auto* failed = dynamic_cast<const UserAuthorizedError*>(&state)) {
        text += ": " + failed->errorMessage();
    }
    if (const auto* failed = dynamic_cast<const UserErrorState*>(&state)) {
        text += ": " + failed->errorMessage();
    }
    return text;
}

bool isSettled(const UserStatePtr& state) {
    return dynamic_cast<const UserLoadingState*>(state.get()) == nullptr &&
           dynamic_cast<const UserIndividualLogging*>(state.get()) == nullptr &&
           dynamic_cast<const UserAnonymousLogging*>(state.get()) == nullptr;
}

// Runs events until the holder reaches a state that is not on the way; false when that
// does not happen within two minutes.
bool settle(UserBloc& bloc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    do {
        pump();
    } while ((!isSettled(bloc.state()) || Dispatcher::instance().hasPending()) &&
             std::chrono::steady_clock::now() < deadline);
    if (!isSettled(bloc.state())) {
        std::cerr << "No answer from the backend within two minutes\n";
        return false;
    }
    return true;
}

int login(Session& session, const std::optional<std::string>& user) {
    std::optional<std::string> password;
    if (user) {
        const char* secret = std::getenv("LW_CLI_PASSWORD");
        if (secret == nullptr || *secret == '\0') {
            std::cerr << "Set the password in the environment variable LW_CLI_PASSWORD\n";
            return 2;
        }
        password = secret;
    }
    UserBloc bloc(session.aliasService, session.api, session.factory, session.users);
    Subscription printing =
        bloc.stream().listen([](const UserStatePtr& state) { std::cout << describeState(*state) << std::endl; });
    bloc.add(UserInitiated());
    if (!settle(bloc)) return 1;
    if (user && dynamic_cast<const UserAuthorized*>(bloc.state().get()) != nullptr) {
        bloc.add(UserIndividualLoggedIn(*user, *password));
        if (!settle(bloc)) return 1;
    }
    return dynamic_cast<const UserReadyState*>(bloc.state().get()) != nullptr ? 0 : 1;
}

int catalogue(Session& session) {
    VornAssetMetadataService service(session.api);
    Task<void> update = service.updateData();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!update.isDone() && std::chrono::steady_clock::now() < deadline) pump();
    if (!update.isDone()) {
        std::cerr << "No answer from the backend within two minutes\n";
        return 1;
    }
    if (update.hasError()) {
        std::cerr << "The catalogue update failed: " << Error(update.error()).text() << "\n";
        return 1;
    }
    for (const std::string& line : service.getStatistics()) {
        std::cout << line << "\n";
    }
    return 0;
}

int plan(Session& session) {
    auto devLog = std::make_shared<DevContentUpdateInfo>();
    DownloadService::Dependencies deps;
    deps.aliases = session.aliasRepository;
    deps.api = session.api;
    deps.metadata = std::make_shared<VornAssetMetadataService>(session.api);
    deps.devLog = devLog;
    deps.downloadFolder = std::filesystem::temp_directory_path() / "lw-cli-plan-unused";
    DownloadService service(deps);
    devLog->start();
    Task<AssetSyncPlanResult> planning = service.checkForChangesFiltered();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!planning.isDone() && std::chrono::steady_clock::now() < deadline) pump();
    if (!planning.isDone()) {
        std::cerr << "No answer from the backend within two minutes\n";
        return 1;
    }
    if (planning.hasError()) {
        std::cerr << "The planning failed: " << Error(planning.error()).text() << "\n";
        return 1;
    }
    const AssetSyncPlanResult result = planning.result();
    for (const std::string& line : planSummaryLines(result.plan)) std::cout << line << "\n";
    std::cout << "\nDeveloper update log:\n" << devLog->text() << "\n";
    return 0;
}

// The tool has no player: suspending and resuming it are only reported.
class ReportingPlayer : public IPlayerSuspension {
public:
    Task<void> suspend() override {
        std::cout << "  player suspended\n";
        co_return;
    }
    Task<void> resume() override {
        std::cout << "  player resumed\n";
        co_return;
    }
    Task<void> resumeAndSelect(std::string code) override {
        std::cout << "  player resumed with preset " << code << "\n";
        co_return;
    }
};

// The run's key/value store lives as long as the tool: nothing is left in the user's keyring.
class MemoryStore : public ISecureKeyValueStore {
public:
    Task<std::optional<std::string>> read(std::string key) override {
        auto it = m_values.find(key);
        co_return it == m_values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Task<void> write(std::string key, std::string value) override {
        m_values[key] = std::move(value);
        co_return;
    }
    Task<bool> containsKey(std::string key) override { co_return m_values.count(key) != 0; }
    Task<void> remove(std::string key) override {
        m_values.erase(key);
        co_return;
    }
    Task<std::map<std::string, std::string>> readAll() override { co_return m_values; }

private:
    std::map<std::string, std::string> m_values;
};

class AlwaysOnline : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"ethernet"}; }
};

// The App reads the production asset host from its protected settings; the tool's is the
// stand-in's asset host, the one setting the tool has to give.
class StandInAssetHost : public ILWSIH {
public:
    explicit StandInAssetHost(std::string assetHost) : m_assetHost(std::move(assetHost)) {}
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override {
        if (key != LWSIKey::VornProductionAssetUri) throw LWException("lw-cli holds no " + toString(key));
        return m_assetHost;
    }

private:
    std::string m_assetHost;
};

int update(Session& session, const BackendState& backend, int runs) {
    const std::filesystem::path root = session.folder();
    // Packages and referenced music come over HTTPS from the stand-in, whose certificate
    // only its own CA vouches for.
    if (!backend.caFile.empty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(backend.caFile), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
    PersistentStorage::resetInstance(std::make_shared<MemoryStore>());
    GlobalData::instance().filePaths.contentPath = (root / "content").string();
    GlobalData::instance().filePaths.downloadPath = (root / "download").string();
    std::filesystem::create_directories(root / "content");
    std::filesystem::create_directories(root / "download");
    std::filesystem::create_directories(root / "presets");

    auto devLog = std::make_shared<DevContentUpdateInfo>();
    auto metadata =
        std::make_shared<VornAssetMetadataService>(session.api, std::make_shared<StandInAssetHost>(backend.assetHost));
    auto engine = std::make_shared<QtDownloadEngine>(root / "download_tasks.json", root / "download");
    auto downloader =
        std::make_shared<BackgroundAssetDownloader>(engine, std::make_shared<AlwaysOnline>(), nullptr, nullptr);
    ContentInstallDependencies install =
        vaultContentInstallDependencies(std::make_shared<AssetFileManager>(root / "content"));
    install.metadata = metadata;
    install.extractionRoot = root / "extract";
    DownloadService::Dependencies serviceDeps;
    // The installation's own repository: the second run must see what the first installed.
    serviceDeps.aliases = install.aliasRepository;
    serviceDeps.downloader = downloader;
    serviceDeps.downloadFolder = root / "download";
    serviceDeps.api = session.api;
    serviceDeps.metadata = metadata;
    serviceDeps.devLog = devLog;
    auto musicTable = std::make_shared<LocSitMusicRepository>(install.mapEntryStore);
    serviceDeps.musicTable = musicTable;
    auto service = std::make_shared<DownloadService>(serviceDeps);
    Stream<LifecycleSignal> detached;
    auto manager = std::make_shared<DownloadManager>(std::make_shared<DownloadServiceFetcher>(service));
    auto downloads = std::make_shared<DownloadBloc>(
        &detached, manager, std::make_shared<PersistentDownloadResumeStore>(PersistentStorage::instance()));

    auto universeRepository = std::make_shared<UniverseRepository>(install.universeStore);
    auto universes = std::make_shared<UniverseService>(install.presetStore, install.universeStore, universeRepository);
    auto installs = std::make_shared<InstallBloc>(
        install.aliasService, ContentInstallServiceFactory::createDownloadContentInstallService(install),
        ContentInstallServiceFactory::createImportContentInstallService(install), universes,
        std::make_shared<UserPresetFileManager>(root / "presets"), root / "cache");

    class ServicePlan : public IUpdatePlanSource {
    public:
        explicit ServicePlan(std::shared_ptr<DownloadService> service) : m_service(std::move(service)) {}
        Task<AssetSyncPlanResult> checkForChangesFiltered() override { return m_service->checkForChangesFiltered(); }
        Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan plan) override {
            return m_service->checkDiskSpace(std::move(plan));
        }

    private:
        std::shared_ptr<DownloadService> m_service;
    };

    UpdateOrchestrationBloc::Dependencies deps;
    deps.catalogue = std::make_shared<OrchestrationCatalogue>(install.aliasService, universes, universeRepository);
    deps.downloadBloc = downloads;
    deps.installBloc = installs;
    deps.planSource = std::make_shared<ServicePlan>(service);
    deps.player = std::make_shared<ReportingPlayer>();
    deps.mapUpdateService = std::make_shared<LWMapUpdateService>(service, devLog);
    AutomatedMusicDownloadService::Dependencies music;
    music.query = [metadata] { return metadata->query(); };
    music.aliases = install.aliasRepository;
    music.musicTable = musicTable;
    music.devLog = devLog;
    deps.referencedMusic = std::make_shared<AutomatedMusicDownloadService>(music);
    deps.devLog = devLog;
    auto orchestrator = std::make_shared<UpdateOrchestrationBloc>(deps);

    int failures = 0;
    std::string verdict;
    for (int run = 1; run <= runs; ++run) {
        std::cout << "Run " << run << ":\n";
        bool ended = false;
        bool failed = false;
        std::string road;
        std::string counts;
        std::vector<std::string> failedDownloads;
        Subscription phases = orchestrator->stream().listen([&](const UpdateOrchestrationStatePtr& state) {
            // Flushed: a run that hangs is read from what it printed before it was stopped.
            std::cout << "  phase " << updateOrchestrationPhaseName(state->phase) << std::endl;
            road += (road.empty() ? "" : " ") + updateOrchestrationPhaseName(state->phase);
            if (const auto* error = dynamic_cast<const UpdateOrchestrationErrorState*>(state.get())) {
                std::cout << "  error: " << (error->error() ? error->error()->text() : std::string()) << "\n";
                failed = true;
            }
            if (dynamic_cast<const UpdateOrchestrationInsufficientSpaceState*>(state.get())) failed = true;
            if (state->phase == UpdateOrchestrationPhase::summary) {
                std::size_t installed = 0;
                std::size_t failedInstalls = 0;
                for (const auto& entry : installs->state()->tasks) {
                    installed += std::holds_alternative<InstallCompleted>(entry.second);
                    failedInstalls += std::holds_alternative<InstallFailed>(entry.second);
                }
                std::cout << "  summary: " << installed << " installed, " << failedInstalls << " failed\n";
                counts =
                    " (" + std::to_string(installed) + " installed, " + std::to_string(failedInstalls) + " failed)";
                if (failedInstalls > 0) failed = true;
                orchestrator->add(FinishUpdateOrchestrationEvent());
            }
            if (state->phase == UpdateOrchestrationPhase::completed) ended = true;
        });
        // Confirms the plan as the download page's "Update" does, and skips what failed as
        // its "Skip" does: the run waits for one of the page's answers, and without one it
        // would wait for good.
        Subscription confirm = downloads->stream().listen([&](const DownloadStatePtr& state) {
            if (orchestrator->state()->phase != UpdateOrchestrationPhase::download) return;
            if (state->phase() == DownloadPhase::failed) {
                for (const auto& [candidate, task] : state->f.tasks) {
                    if (!task.is<DownloadFailed>()) continue;
                    std::cout << "  download failed: " << candidate->aliasModel().name() << " ("
                              << candidate->downloadLink().link << ")\n";
                    failedDownloads.push_back(candidate->aliasModel().name());
                }
                failed = true;
                downloads->add(SkipDownloadsEvent());
                return;
            }
            if (state->phase() != DownloadPhase::confirmation) return;
            std::vector<DownloadCandidatePtr> queued;
            for (const auto& entry : state->f.tasks) queued.push_back(entry.first);
            std::cout << "  confirming " << queued.size() << " downloads\n";
            downloads->add(StartDownloadsEvent(queued));
        });
        orchestrator->add(StartUpdateOrchestrationEvent());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!ended && std::chrono::steady_clock::now() < deadline) pump();
        for (int i = 0; i < 50; ++i) drainPending();
        std::cout << "  developer update log:\n" << devLog->text() << "\n";
        const bool nothing = devLog->text().find("Nothing to download or install.") != std::string::npos;
        if (nothing) std::cout << "  Nothing to do.\n";
        std::string skipped;
        for (const std::string& name : failedDownloads) skipped += (skipped.empty() ? "" : ", ") + name;
        if (!failedDownloads.empty()) {
            skipped = ", " + std::to_string(failedDownloads.size()) +
                      (failedDownloads.size() == 1 ? " download failed: " : " downloads failed: ") + skipped;
        }
        verdict += (verdict.empty() ? "" : " / ") + ("run " + std::to_string(run) + ": " + road + counts) + skipped +
                   (nothing ? ", Nothing to do." : "");
        if (!ended || failed) ++failures;
        if (!ended) {
            // The orchestrator is still in that run and would ignore the next one's start.
            std::cerr << "Run " << run << " did not end within five minutes\n";
            break;
        }
    }
    orchestrator->close();
    downloads->close();
    installs->close();
    // One line with every run's road, for scripts and the tool's test.
    std::cout << "Update runs: " << verdict << "\n";
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage();
    const std::string command = arguments[0];
    std::optional<std::string> backendFile;
    std::optional<std::string> user;
    int runs = 2;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--backend" && i + 1 < arguments.size()) {
            backendFile = arguments[++i];
        } else if (arguments[i] == "--user" && i + 1 < arguments.size() && command == "login") {
            user = arguments[++i];
        } else if (arguments[i] == "--runs" && i + 1 < arguments.size() && command == "update") {
            runs = std::max(1, std::atoi(arguments[++i].c_str()));
        } else {
            return usage();
        }
    }
    if (!backendFile || (command != "login" && command != "catalogue" && command != "plan" && command != "update"))
        return usage();
    const std::optional<BackendState> backend = readBackendState(*backendFile);
    if (!backend) return 1;

    // A failed account step is raised on to the central handler in the App; here it is
    // already printed as the error state, so the report goes to stderr only.
    setUncaughtErrorHandler([](std::exception_ptr error) { std::cerr << "reported: " << Error(error).text() << "\n"; });
    Session session;
    if (!session.open(*backend)) return 1;
    if (command == "plan") return plan(session);
    if (command == "update") return update(session, *backend, runs);
    return command == "login" ? login(session, user) : catalogue(session);
}
