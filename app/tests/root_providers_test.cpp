/*
 * Builds the application's root providers over a real encrypted database and checks what they
 * create, in which order, and who shares the result. The fixture fills the service locator and
 * constructs the root, but each test calls build() itself, so the state before it can be checked
 * too. Reads then go through the provider scope, which creates lazy entries on demand, while some
 * services are also registered in the locator. Work started by a test completes only when virtual
 * time is flushed and the event loop is pumped. Two last groups test the provider scope and the
 * theme without the fixture.
 */
#include "shell/root_providers.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "backend/user_bloc.h"
#include "backend/vorn_asset_metadata_service.h"
#include "backend/vorn_records.h"
#include "bridge/vyx_integration_service.h"
#include "catalogue/alias_model.h"
#include "catalogue/vorn_asset_metadata_service.h"
#include "content/asset_integrity_service.h"
#include "content/doctor.h"
#include "content/file_manager_factory.h"
#include "content/health_check.h"
#include "content/install_bloc.h"
#include "database/vault_startup.h"
#include "fake_secure_store.h"
#include "model/configuration_repository.h"
#include "presets/suspend_service.h"
#include "root_test_services.h"
#include "runtime/dispatcher.h"
#include "screens/music_style_cubit.h"
#include "services/app_lifecycle_service.h"
#include "services/app_paths.h"
#include "services/service_locator.h"
#include "shell/demo_mode_bloc.h"
#include "shell/startup_checks.h"
#include "soundboard/audio_service_bloc.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "storage/vault.h"
#include "test_support.h"
#include "uikit/colors.h"
#include "update/automated_music_download_service.h"
#include "update/dev_content_update_info.h"
#include "update/update_orchestration_bloc.h"
#include "vorn_catalogue_builder.h"

namespace lw::test {
namespace {

// Only the production asset host is set: the catalogue's variants carry it.
class RootSettings : public ILWSIH {
public:
    // Contains no await, so it finishes in one step with the same answer as the synchronous read.
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override {
        return key == LWSIKey::VornProductionAssetUri ? std::string("assets.production.test") : std::string();
    }
};

// Loads nothing and reports no device fallback, so the root can be built without a real engine.
class RootProvidersIdleEngine : public IVyxIntegrationService {
public:
    Task<void> load(std::optional<std::vector<std::uint8_t>>) override { co_return; }
    void unload() override {}
    bool fellBackToDefaultDevice() const override { return false; }
};

// What the start-up steps leave in the locator before the root is built, over a real
// encrypted database in a private HOME.
class RootProvidersTest : public AppTest {
protected:
    // The order matters: the locator and the storage singletons are reset first so that nothing
    // from an earlier test survives, and the preferences are loaded before they are registered for
    // others to read.
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        ServiceLocator& locator = ServiceLocator::instance();
        locator.reset();
        PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
        Preferences::resetInstance();
        preferences = std::make_shared<Preferences>();
        finish(preferences->load());
        locator.registerSingleton<Preferences>(preferences);

        vault = registerRootTestServices(locator, time, home, "root.vault", {7, 8, 9}, std::make_shared<RootSettings>(),
                                         std::make_shared<RootProvidersIdleEngine>())
                    .vault;
        // Taken after the fixture's own registrations, so that everything past this index in the
        // registration order was added by the root.
        registeredBefore = locator.registrationOrder().size();

        RootPlatform platform;
        // The session hands out the process-wide audio handler, which is why TearDown has to reset
        // that singleton as well.
        platform.audioService = [] {
            AudioServicePlatform session;
            session.startSession = [] { return DefaultAudioHandler::instance(); };
            session.prepareArtwork = [] { return std::string(); };
            return session;
        };
        providers = std::make_unique<RootProviders>(platform);
    }

    // Takes things down in the reverse direction of their use. The root goes first, then the work
    // still queued is run while the database is open, and only then are the locator emptied and
    // the database closed. Closing the vault earlier would let late tasks meet a closed database.
    void TearDown() override {
        providers.reset();
        time.flush();
        Dispatcher::instance().runPending();
        DefaultAudioHandler::resetInstance();
        ServiceLocator::instance().reset();
        // The fixture's own pointer keeps the vault alive past the locator's reset, so it can be
        // closed explicitly here.
        vault->close();
        PersistentStorage::resetInstance();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }

    // Drives a task to its end from synchronous test code: flushing fires the virtual timers it
    // may wait on, and pumping runs the event loop until it reports done. Works for Task<void>
    // too, since returning a void expression is allowed in a void function.
    template <class T>
    T finish(Task<T> task) {
        time.flush();
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<Vault> vault;
    std::size_t registeredBefore = 0;
    std::unique_ptr<RootProviders> providers;
};

// The scope is attached to the top widget only, so a lookup from the button has to climb through
// its parents to reach it. A widget outside that tree finds no scope and the lookup throws.
TEST_F(RootProvidersTest, EveryScreenBelowTheRootReadsTheSameConfigurationStore) {
    providers->build();
    QWidget root;
    providers->scope().attachTo(&root);
    QWidget page(&root);
    QWidget button(&page);
    const auto fromButton = readProvided<IConfigurationDataProvider>(&button);
    const auto fromPage = readProvided<IConfigurationDataProvider>(&page);
    ASSERT_NE(fromButton, nullptr);
    EXPECT_EQ(fromButton, fromPage);
    EXPECT_EQ(fromButton, providers->read<IConfigurationDataProvider>());
    // The store is provided under its interface; the cast shows that the database-backed
    // implementation stands behind it.
    EXPECT_NE(std::dynamic_pointer_cast<VaultConfigurationDataProvider>(fromButton), nullptr);
    QWidget outside;
    EXPECT_THROW(readProvided<IConfigurationDataProvider>(&outside), LWException);
}

// exists() only looks and does not create, so it can tell an entry that was merely listed from one
// that was made. Reading the account holder is what brings it and the suspend service into being.
TEST_F(RootProvidersTest, TheEagerHoldersExistAfterTheFirstBuildAndTheAccountHolderOnlyOnceRead) {
    EXPECT_FALSE(providers->scope().exists<StartupCubit>());
    providers->build();
    EXPECT_TRUE(providers->scope().exists<StartupCubit>());
    EXPECT_TRUE(providers->scope().exists<DemoModeBloc>());
    EXPECT_TRUE(providers->scope().exists<AudioServiceBloc>());
    EXPECT_TRUE(providers->scope().exists<VyxIntegrationBloc>());
    EXPECT_FALSE(providers->scope().exists<UserBloc>());
    EXPECT_FALSE(providers->scope().exists<SuspendService>());

    ASSERT_NE(providers->read<UserBloc>(), nullptr);
    EXPECT_TRUE(providers->scope().exists<UserBloc>());
    // Its creator reads the suspend service first.
    const std::vector<std::string> order = providers->blocs().creationOrder();
    const auto suspend = std::find(order.begin(), order.end(), "SuspendService");
    const auto user = std::find(order.begin(), order.end(), "UserBloc");
    ASSERT_NE(suspend, order.end());
    ASSERT_NE(user, order.end());
    EXPECT_LT(suspend, user);
}

TEST_F(RootProvidersTest, TheFirstBuildCreatesTheStoresFirstAndRegistersTheFourServicesInOrder) {
    providers->build();
    const std::vector<std::string> created = providers->repositories().creationOrder();
    // Stops the test here if fewer were made, since the indexing below would run past the end.
    ASSERT_GE(created.size(), 3U);
    // These are the 9th, 13th and 30th entries of the repository list. Coming out as the first
    // three shows that the lazy entries between them are skipped and that their creators pull in
    // no other entry.
    EXPECT_EQ(created[0], "VaultAliasDataProvider");
    EXPECT_EQ(created[1], "ILocalAssetDataProvider");
    EXPECT_EQ(created[2], "IAliasRepository");

    ServiceLocator& locator = ServiceLocator::instance();
    EXPECT_TRUE(locator.isReady<IVornAssetMetadataService>());
    EXPECT_TRUE(locator.isReady<LWIHealthCheckManager>());
    EXPECT_TRUE(locator.isReady<LWIDoctor>());
    EXPECT_TRUE(locator.isReady<LWIAssetIntegrityService>());
    const std::vector<std::string>& order = locator.registrationOrder();
    // Cuts off what the fixture registered, leaving only the root's additions in their order.
    const std::vector<std::string> added(order.begin() + static_cast<std::ptrdiff_t>(registeredBefore), order.end());
    EXPECT_EQ(added, (std::vector<std::string>{"IVornAssetMetadataService", "LWIHealthCheckManager", "LWIDoctor",
                                               "LWIAssetIntegrityService"}));
    // The root provides the very instance the locator hands out.
    EXPECT_EQ(locator.get<IVornAssetMetadataService>(), providers->read<IVornAssetMetadataService>());
}

// The catalogue is loaded after the root was built, so the alias service already exists and must
// see the new data through the shared metadata instance.
TEST_F(RootProvidersTest, TheCatalogueMetadataReachesTheAliasesTheAliasServiceAndTheVariantsHost) {
    providers->build();
    auto metadata = std::dynamic_pointer_cast<VornAssetMetadataService>(providers->read<IVornAssetMetadataService>());
    ASSERT_NE(metadata, nullptr);
    VornCatalogueBuilder catalogue;
    // Links asset 1 to its variant 21 and that to alias 31, so an alias can be followed up to the
    // kind "Music".
    catalogue.asset(1, "Music", {21}).variant(21, 1, {31}).alias(31, 21, {"aliasProductionCode=M1"});
    loadVornCatalogue(*metadata, catalogue);

    // A backend alias record without kind text takes the backend's kind.
    const AliasModel received = AliasModel::fromJson(OrderedJson::parse(
        R"({"id":31,"name":"Night","tags":[],"assetVariantId":21,"assetVariantProductionCode":"AV-21"})"));
    EXPECT_EQ(received.getAssetType(false), AssetVariantType::music);

    // No downloaded record knows alias 31: only the catalogue can answer.
    Task<std::optional<std::string>> code = providers->read<IAliasService>()->resolveAliasProductionCode(31);
    EXPECT_EQ(finish(std::move(code)), std::optional<std::string>("M1"));

    const auto& variant = metadata->assetVariants().at(21);
    EXPECT_EQ(variant->assetHost, "assets.production.test");
    // The link is the scheme, the variant's host and its hash joined: the host comes from
    // RootSettings, the hash from the catalogue builder.
    EXPECT_EQ(AutomatedMusicDownloadService::referencedMusicLink(variant->assetHost, variant->hash),
              "https://assets.production.test/hash21");
}

TEST_F(RootProvidersTest, StartingAnInstallationWritesToTheDevelopersUpdateLog) {
    providers->build();
    auto devLog =
        std::dynamic_pointer_cast<DevContentUpdateInfo>(ServiceLocator::instance().get<LWIContentUpdateInfo>());
    ASSERT_NE(devLog, nullptr);
    // Drops anything logged during the build, so the text found below can only come from the
    // installation event.
    devLog->clear();
    providers->read<InstallBloc>()->add(StartInstallationEvent());
    time.flush();
    // The event is handled asynchronously; add() returning does not mean the log has been written.
    pumpUntil([&] { return !devLog->text().empty(); });
    EXPECT_NE(devLog->text().find("Start installing ..."), std::string::npos) << devLog->text();
}

TEST_F(RootProvidersTest, AStoredAnonymousAccountIsNotVerifiedWhateverItsUserName) {
    providers->build();
    // An anonymous account of a demo link carries a name of its own; no backend exists here,
    // so a verification would fail the start.
    User guest;
    guest.id = "guest-7";
    guest.email = "guest@lorewell.invalid";
    guest.password = "guest";
    guest.userName = "demo-guest";
    guest.isAnonymous = true;
    guest.timestamp = DateTime::now().toUtc();
    // Must be stored before the account holder is started, because the holder looks for a saved
    // account when it handles UserInitiated.
    finish(providers->read<IUserRepository>()->addUser(guest));

    std::shared_ptr<UserBloc> user = providers->read<UserBloc>();
    user->add(UserInitiated());
    time.flush();
    // Waits for any state other than loading, so a failed start ends the wait as well and is then
    // caught by the cast to the ready state.
    pumpUntil([&] { return dynamic_cast<const UserLoadingState*>(user->state().get()) == nullptr; });
    const auto* ready = dynamic_cast<const UserReadyState*>(user->state().get());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->user.id, "guest-7");
}

TEST_F(RootProvidersTest, ClosingTheRootClosesTheHoldersBeforeTheStoresGo) {
    providers->build();
    // Weak pointers watch the lifetimes without extending them; a shared pointer kept here would
    // stop either object from ever expiring.
    std::weak_ptr<StartupCubit> startup = providers->read<StartupCubit>();
    // Only the root holds this repository (the locator's services hold some stores).
    std::weak_ptr<ConfigurationRepository> store = providers->read<ConfigurationRepository>();
    // Disposes of the holders alone, which separates the two stages: the cubit is gone while the
    // repository still lives. shutDown() then releases the stores.
    providers->blocs().dispose();
    EXPECT_TRUE(startup.expired());
    EXPECT_FALSE(store.expired());
    providers->shutDown();
    EXPECT_TRUE(store.expired());
}

// Compares the full lists, so adding, moving or renaming an entry in the root, or changing whether
// it is eager, needs the same change in these tables.
TEST_F(RootProvidersTest, BothListsKeepTheirOrderAndEagernessAndTheEagerOnesAreMadeInThatOrder) {
    using List = std::vector<std::pair<std::string, bool>>;
    // "*": created when the root is first built.
    const List repositories = {
        {"LWAppUtilService", false},
        {"IAssetFileManager", false},
        {"IDownloadFileManager", false},
        {"IFeedbackFileManager", false},
        {"ILocalInstallFileManager", false},
        {"IUserPresetFileManager", false},
        {"IDeviceInfoProvider", false},
        {"IHttpClient", false},
        {"VaultAliasDataProvider", true},
        {"VaultPresetDataDataprovider", false},
        {"DocumentPresetDataDataProvider", false},
        {"IUniverseDataProvider", false},
        {"ILocalAssetDataProvider", true},
        {"ISoundAssetDataProvider", false},
        {"IGlobalAssetDataProvider", false},
        {"ISkinAssetDataProvider", false},
        {"IMusicAssetDataProvider", false},
        {"VaultUserDataProvider", false},
        {"ILocSitMusicMapDataProvider", false},
        {"IConfigurationDataProvider", false},
        {"ILocSitMusicMapAssetDataProvider", false},
        {"ConfigurationRepository", false},
        {"PresetMetadataRepository", false},
        {"IUniverseRepository", false},
        {"SituationRepository", false},
        {"SceneRepository", false},
        {"LocationAssetMetadataRepository", false},
        {"SoundAssetMetadataRepository", false},
        {"GlobalAssetMetadataRepository", false},
        {"IAliasRepository", true},
        {"SkinMetadataRepository", false},
        {"MusicAssetMetadataRepository", false},
        {"AssetMetadataRepositoriesFacade", false},
        {"IUserRepository", false},
        {"LocSitMusicRepository", false},
        {"AliasFactory", false},
        {"VornApi", false},
        {"IVornAssetMetadataService", true},
        {"PresetService", false},
        {"UniverseService", false},
        {"IAliasService", false},
        {"LocalsPlaybackFactory", false},
        {"RecoverService", false},
        {"LWIHealthCheckDataProvider", false},
        {"LWIHealthCheckManager", true},
        {"LWIDoctor", true},
        {"LWIAssetIntegrityService", true},
        {"IAssetDownloader", true},
        {"DownloadService", true},
        {"AutomatedMusicDownloadService", true},
        {"ILWMapUpdateService", true},
        {"LocalService", true},
        {"DownloadManager", true},
    };
    const List blocs = {
        {"VyxIntegrationBloc", true},
        {"AudioDeviceBloc", false},
        {"VornEnvironmentCubit", false},
        {"LWExceptionOccurredCubit", false},
        {"RelocatonInfoCubit", false},
        {"AudioServiceBloc", true},
        {"DemoModeBloc", true},
        {"SysGestureExclusionBloc", false},
        {"ConfigurationBloc", false},
        {"UniverseBloc", false},
        {"PresetBloc", false},
        {"CategoryBloc", false},
        {"SkinBloc", false},
        {"AssetMetadataBloc", false},
        {"MusicStyleCubit", false},
        {"SceneBloc", false},
        {"SelectionManagerBloc", false},
        {"SuspendService", false},
        {"UserBloc", false},
        {"LWBannerActiveCubit", false},
        {"StartupCubit", true},
        {"DownloadBloc", false},
        {"InstallBloc", false},
        {"LocalInstallBloc", false},
        {"UpdateOrchestrationBloc", false},
    };
    // Checked before build(), as entries() tells what is listed and not what has been created.
    EXPECT_EQ(providers->repositories().entries(), repositories);
    EXPECT_EQ(providers->blocs().entries(), blocs);

    providers->build();
    // The eager entries came into being in list order (lazy ones they read in between).
    auto eagerInCreationOrder = [](const ProviderScope& scope, const List& list) {
        std::vector<std::string> eager;
        for (const std::string& name : scope.creationOrder()) {
            const auto it = std::find(list.begin(), list.end(), std::make_pair(name, true));
            if (it != list.end()) eager.push_back(name);
        }
        return eager;
    };
    auto eagerInListOrder = [](const List& list) {
        std::vector<std::string> eager;
        for (const auto& [name, isEager] : list) {
            if (isEager) eager.push_back(name);
        }
        return eager;
    };
    EXPECT_EQ(eagerInCreationOrder(providers->repositories(), repositories), eagerInListOrder(repositories));
    EXPECT_EQ(eagerInCreationOrder(providers->blocs(), blocs), eagerInListOrder(blocs));
    EXPECT_FALSE(providers->scope().exists<UpdateOrchestrationBloc>());
    // The orchestrator, once read, is the root's one instance.
    EXPECT_EQ(providers->read<UpdateOrchestrationBloc>(), providers->read<UpdateOrchestrationBloc>());
    EXPECT_TRUE(providers->read<MusicStyleCubit>()->state().isEmpty());
}

// The value shows which creator made the instance, and the flag shows whether its scope closed it
// on disposal.
struct Counted {
    explicit Counted(int value) : value(value) {}
    void close() { closed = true; }
    int value;
    bool closed = false;
};

// The first inner read fails inside the outer string creator, and the exception passes through
// both scopes without leaving an instance behind. The second read runs both creators again:
// "opened" has 6 characters, so the value is 10 + 6 = 16 after two attempts.
TEST(ProviderScopeTest, TheNearestScopeAnswersAndAFailedCreatorMayBeTriedAgain) {
    ProviderScope outer;
    ProviderScope inner(&outer);
    int attempts = 0;
    outer.provide<Counted>([](ProviderScope&) { return std::make_shared<Counted>(1); });
    outer.provide<std::string>([&attempts](ProviderScope&) {
        if (++attempts == 1) throw LWException("store cannot open");
        return std::make_shared<std::string>("opened");
    });
    inner.provide<Counted>([](ProviderScope& scope) {
        // A creator reads what the outer lists provide.
        return std::make_shared<Counted>(10 + static_cast<int>(scope.read<std::string>()->size()));
    });
    EXPECT_EQ(outer.read<Counted>()->value, 1);
    EXPECT_THROW(inner.read<Counted>(), LWException);
    EXPECT_FALSE(inner.exists<Counted>());
    EXPECT_EQ(inner.read<Counted>()->value, 16);
    EXPECT_EQ(attempts, 2);
    // Neither scope provides this type, so the search ends at the outermost one and throws.
    EXPECT_THROW(inner.read<double>(), LWException);

    // Holding a pointer keeps the instance alive after disposal, so its flag can still be read.
    // The outer scope's instance must stay open.
    std::shared_ptr<Counted> kept = inner.read<Counted>();
    inner.dispose();
    EXPECT_TRUE(kept->closed);
    EXPECT_FALSE(outer.read<Counted>()->closed);
}

TEST(AppThemeTest, SnackBarsFollowThePaletteSwitch) {
    struct Case {
        const char* name;
        bool legacy;
        QRgb background;
        QRgb text;
    };
    const Case cases[] = {
        {"legacy palette", true, 0xFF46454D, 0xFFF0EDFF},
        {"current palette", false, 0xFF232323, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the theme is built, because the theme takes its colours from the
        // palette in force at that moment.
        MainColors::applyPalette(c.legacy);
        const AppTheme theme = AppTheme::_buildDarkTheme();
        EXPECT_EQ(theme.snackBarBackground, c.background);
        EXPECT_EQ(theme.snackBarText, c.text);
        EXPECT_EQ(theme.snackBarElevation, 20);
        EXPECT_TRUE(theme.snackBarFloating);
        EXPECT_EQ(theme.fontFamily, QStringLiteral("Poppins"));
        EXPECT_EQ(theme.primary, AccentColors::color1);
    }
    // The palette is global state; this puts the current one back for whatever test runs next.
    MainColors::applyPalette(false);
}

}  // namespace
}  // namespace lw::test
