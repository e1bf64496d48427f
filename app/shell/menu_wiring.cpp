/*
 * Connects the menus, the developer tools and the banner dialog to the application's long-lived
 * holders. Each builder reads the holders from the root providers, or some services from the
 * service locator, and packs them into closures that the screens call later. Many closures keep a
 * plain pointer to the root and read from it only when a screen opens, so the root must outlive
 * whatever is built here. Hooks from the caller pass through completed() before a builder uses
 * their update, which lets the closures call it without a null check. Small adapters turn blocs
 * into the narrow interfaces the menus expect.
 */
#include "shell/menu_wiring.h"

#include <QPointer>

#include <filesystem>
#include <set>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user_bloc.h"
#include "bridge/audio_device_service.h"
#include "bridge/vyx_engine.h"
#include "bridge/vyx_integration_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/universe_bloc.h"
#include "content/content_install_service.h"
#include "content/doctor.h"
#include "content/file_managers.h"
#include "content/health_check.h"
#include "content/install_bloc.h"
#include "content/local_install_bloc.h"
#include "content/local_service.h"
#include "devtools/dev_screens.h"
#include "menus/about_screen.h"
#include "menus/account_screen.h"
#include "menus/advanced_screen.h"
#include "menus/content_library.h"
#include "menus/menu_routes.h"
#include "menus/preset_manager.h"
#include "menus/settings_screen.h"
#include "menus/skin_screen.h"
#include "menus/tutorial.h"
#include "model/configuration_bloc.h"
#include "model/configuration_repository.h"
#include "presets/alias_service.h"
#include "presets/category_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "presets/skin_bloc.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "screens/app_bar_buttons.h"
#include "screens/edit_mode_bloc.h"
#include "screens/playback_controls.h"
#include "screens/scene_details_config.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/service_locator.h"
#include "services/shutdown.h"
#include "shell/demo_mode_bloc.h"
#include "shell/home_update_orchestration.h"
#include "shell/lw_banner.h"
#include "shell/lw_web_view_screen.h"
#include "shell/startup_steps.h"
#include "soundboard/load_asset_strategy.h"
#include "soundboard/music.h"
#include "soundboard/music_playback_service.h"
#include "soundboard/playback_smoothers.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "storage/vault.h"
#include "uikit/popup.h"
#include "update/dev_content_text_area.h"
#include "update/dev_content_update_info.h"

namespace lw {

namespace {

// Fetches from the process-wide locator, for the services that are not read from the root
// providers here.
template <class T>
std::shared_ptr<T> menuWiringLocated() {
    return ServiceLocator::instance().get<T>();
}

// The content folder, where the universes' pictures and the installed content lie.
std::string menuWiringContentFolderOf(RootProviders& root) {
    // The configured path wins; while it is empty, the asset file manager supplies its directory
    // instead.
    const std::string& path = GlobalData::instance().filePaths.contentPath;
    if (!path.empty()) {
        return path;
    }
    return root.read<IAssetFileManager>()->getDirectory("").string();
}

// Leaving demo mode: the demo holder's previous account and its disabling.
class DemoModeHolderOf : public IDemoModeHolder {
public:
    explicit DemoModeHolderOf(std::shared_ptr<DemoModeBloc> bloc) : m_bloc(std::move(bloc)) {}
    // Only the DemoEnabled state carries an account to return to, so any other state gives
    // nothing.
    std::optional<PreviousAccount> demoEnabledAccount() const override {
        const auto* enabled = dynamic_cast<const DemoEnabled*>(m_bloc->state().get());
        if (enabled == nullptr) {
            return std::nullopt;
        }
        return PreviousAccount{enabled->user.isAnonymous, enabled->user.email, enabled->user.password};
    }
    // Only adds the event; the outcome shows up later as a new state of the bloc.
    void requestDisable() override { m_bloc->add(DemoDisableRequested()); }

private:
    std::shared_ptr<DemoModeBloc> m_bloc;
};

// The account holder's logins and the states that answer them.
class UserHolderOf : public IUserHolder {
public:
    // Translates the two states that settle a login into answers. Other states are passed over, so
    // a listener hears nothing while a login is still under way.
    explicit UserHolderOf(std::shared_ptr<UserBloc> bloc) : m_bloc(std::move(bloc)) {
        m_subscription = m_bloc->stream().listen([this](const UserStatePtr& state) {
            if (dynamic_cast<const UserReadyState*>(state.get()) != nullptr) {
                m_answers.add(Answer::signedIn);
            } else if (dynamic_cast<const UserAuthorizedError*>(state.get()) != nullptr) {
                m_answers.add(Answer::authorizedError);
            }
        });
    }
    void logInAnonymous() override { m_bloc->add(UserAnonymousLoggedIn()); }
    void logInIndividual(const std::string& email, const std::string& password) override {
        m_bloc->add(UserIndividualLoggedIn(email, password));
    }
    Stream<Answer>& answers() override { return m_answers; }

private:
    std::shared_ptr<UserBloc> m_bloc;
    Stream<Answer> m_answers;
    // Declared after m_answers, so it is destroyed first and the listener above does not outlive
    // the stream it writes to.
    Subscription m_subscription;
};

// Narrows the menu's content update to the one call that leaving demo mode needs, a run that asks
// for no summary when nothing has changed.
class ContentUpdateHolderOf : public IContentUpdateHolder {
public:
    explicit ContentUpdateHolderOf(std::shared_ptr<IMenuContentUpdate> update) : m_update(std::move(update)) {}
    void startPlainUpdate() override { m_update->start(false); }

private:
    std::shared_ptr<IMenuContentUpdate> m_update;
};

// A hook from the caller replaces the real shutdown. The default starts the shutdown task
// detached, so the caller does not wait for it.
std::function<void()> killAppOf(const MenuWiringHooks& hooks) {
    if (hooks.killApp) {
        return hooks.killApp;
    }
    return [] { Util::killApp().detach(); };
}

// Copies just the navigation hook, not the whole set. Without that hook the returned function does
// nothing.
std::function<void()> goToContentUpdateOf(const MenuWiringHooks& hooks) {
    return [go = hooks.go] {
        if (go) go("/content_update");
    };
}

// Needs hooks whose update is set, because startContentUpdate calls it unchecked; both builders
// that lead here pass completed hooks.
AccountScreenContext accountContext(RootProviders& root, const MenuWiringHooks& hooks) {
    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    std::shared_ptr<DemoModeBloc> demo = root.read<DemoModeBloc>();
    AccountScreenContext context;
    context.userBloc = user.get();
    // The root keeps the account holder alive as long as any screen can show.
    context.demoModeOn = [demo] { return demo->isEnabled(); };
    // Looked up at the time of asking, so the key is not kept in the context.
    context.developerKey = [] { return menuWiringLocated<ILWSIH>()->getSync(LWSIKey::DeveloperMenuKey); };
    context.startContentUpdate = [update = hooks.update] { update->start(false); };
    context.loginTitle = QStringLiteral("Login");
    return context;
}

void openAccount(RootProviders& root, const MenuWiringHooks& hooks, const QWidget* context) {
    AccountScreen::show(context, accountContext(root, hooks)).detach();
}

// Expects completed hooks. The closures copy the hooks but hold the root by pointer, and the
// screen entries read their holders when a screen is opened, not when the menu is built.
MenuScreens menuScreens(RootProviders& root, const MenuWiringHooks& hooks) {
    RootProviders* r = &root;
    MenuScreens screens;
    screens.account = [r, hooks](const QWidget* context) { openAccount(*r, hooks, context); };
    screens.contentLibrary = [r](const QWidget* context) {
        contentLibraryMenuEntry({r->read<IAliasRepository>(), r->read<UniverseBloc>(),
                                 std::filesystem::path(menuWiringContentFolderOf(*r))})(context);
    };
    screens.tutorial = [](const QWidget* context, std::function<void()>) { TutorialScreen::show(context).detach(); };
    screens.about = [r, hooks](const QWidget* context) {
        // The context receives a raw pointer and this local is gone once the closure returns, so
        // the root has to keep the configuration holder alive while the screen shows.
        std::shared_ptr<ConfigurationBloc> configuration = r->read<ConfigurationBloc>();
        AboutScreenContext about;
        about.configuration = configuration.get();
        // The login opens over the widget handed in by the about screen, not over the one that
        // opened that screen.
        about.openLogin = [r, hooks](const QWidget* over) { openAccount(*r, hooks, over); };
        AboutScreen::show(context, std::move(about)).detach();
    };
    screens.settings = [r](const QWidget* context) {
        std::shared_ptr<SceneDetailsConfig> details = r->read<SceneDetailsConfig>();
        std::shared_ptr<AudioDeviceBloc> devices = r->read<AudioDeviceBloc>();
        SettingsScreenContext settings;
        // Raw pointers again: the scene details and the audio devices must stay alive in the root
        // for as long as the settings are open.
        settings.sceneDetails = details.get();
        settings.audioDevices = devices.get();
        SettingsScreen::show(context, std::move(settings)).detach();
    };
    screens.advanced = [r, hooks](const QWidget* context) {
        AdvancedScreenContext advanced;
        advanced.openFeedbackOverlay = hooks.openFeedback;
        advanced.openSendLog = [](const QWidget* over) {
            showKitDialog(over, new SendEngineLogScreen(), true).detach();
        };
        advanced.feedbackFiles = r->read<IFeedbackFileManager>();
        AdvancedScreen::show(context, std::move(advanced)).detach();
    };
    screens.developerMenu = [r, hooks](const QWidget* context, std::function<void()> close) {
        // Must run before the menu is created, so that the tools find services built from this
        // root and these hooks. It runs again each time the menu is opened.
        installDeveloperToolServices(*r, hooks);
        showDevTool(context, new DevMenu(std::move(close)));
    };
    screens.quitDemoButton = quitDemoButtonMaker(root, hooks);
    screens.goToContentUpdate = goToContentUpdateOf(hooks);
    screens.killApp = killAppOf(hooks);
    return screens;
}

// The holders are shared with the screen, so it keeps them alive by itself. onLoaded is handed to
// the screen; both callers pass the function that closes the menus beneath it.
void openPresetManager(RootProviders& root, const QWidget* context, std::function<void()> onLoaded) {
    PresetManagerHolders holders{root.read<UniverseBloc>(), root.read<CategoryBloc>(), root.read<PresetBloc>(),
                                 root.read<SelectionManagerBloc>(), root.read<IUserPresetFileManager>()};
    auto* screen = new ScenePresetScreen(std::move(holders), std::move(onLoaded));
    ScenePresetScreen::show(context, screen).detach();
}

// Fills in a missing update with an idle one created in the completed phase. Later code can then
// start an update or read its phase without a null check.
MenuWiringHooks completed(MenuWiringHooks hooks) {
    if (!hooks.update) {
        hooks.update = std::make_shared<IdleContentUpdate>(IMenuContentUpdate::Phase::completed);
    }
    return hooks;
}

// The developer menu's actions that wait: free functions, so that no coroutine frame
// refers to a closure that the services may replace meanwhile.
Task<void> reloadAliasLists(std::shared_ptr<IAliasRepository> aliases) {
    // One list after the other: the local aliases are requested only when the sound aliases have
    // finished.
    co_await aliases->getAllSoundAliases();
    co_await aliases->getAllLocalAliases();
}

// The deletion has to finish before the lists are read again, otherwise the reload could still
// bring back aliases that are about to go.
Task<void> deleteAllPrivateAssets(std::shared_ptr<IAliasService> service, std::shared_ptr<IAliasRepository> aliases) {
    co_await service->deleteAllPrivateAliases();
    co_await reloadAliasLists(std::move(aliases));
}

// Takes both arguments by value, so the coroutine frame owns them while the doctor works, even if
// the verdict that started it is gone.
Task<void> applyIntegrityRemedies(std::shared_ptr<LWIDoctor> doctor, LWHealthCheckResults results) {
    co_await doctor->resolve(std::move(results), std::string("DevMenu Integrity Check"));
}

// Runs the database integrity check and returns its verdict text together with a function that
// starts the remedies. The services are looked up on each run and the doctor is held by that
// function, so the remedies use the doctor found at the time of the check.
Task<IntegrityVerdict> runIntegrityCheck() {
    std::shared_ptr<LWIHealthCheckManager> checks = menuWiringLocated<LWIHealthCheckManager>();
    std::shared_ptr<LWIDoctor> doctor = menuWiringLocated<LWIDoctor>();
    LWHealthCheckResults results =
        co_await checks->check(std::make_shared<const LWHealthCheckInput>(LWIHealthCheckType::databaseIntegrityCheck));
    std::string text = "Check Results EMPTY: no checks registered?";
    // An empty result is kept apart from a pass: it keeps the text above, and the overall result
    // is neither logged nor computed.
    if (!results.results().empty()) {
        text = results.logAndGetOverallResult() ? "All Health Checks PASSED" : "Some Health Checks FAILED";
    }
    // The verdict is shown before the remedies run, the empty results' included.
    co_return IntegrityVerdict(
        std::move(text), [doctor, results = std::move(results)] { return applyIntegrityRemedies(doctor, results); });
}

// The links object lives in this coroutine's frame, so it remains valid until the awaited marking
// has ended.
Task<void> markPublicMusicMapsDirty(std::shared_ptr<VaultAliasDataProvider> aliasStore) {
    LocSitMapAliasStoreLinks links(std::move(aliasStore));
    co_await LWMapRebuildMarker::markPublicLWMapsDirty(links);
}

}  // namespace

// Each call of the returned function builds new adapters and a new button over the same blocs. The
// hooks are completed inside it because this function can also be called with hooks straight from
// the caller. The button gets the skin holder as a raw pointer, which the root must keep alive.
std::function<QWidget*()> quitDemoButtonMaker(RootProviders& root, const MenuWiringHooks& hooks) {
    RootProviders* r = &root;
    return [r, hooks] {
        DemoModeHolders holders;
        holders.demoMode = std::make_shared<DemoModeHolderOf>(r->read<DemoModeBloc>());
        holders.user = std::make_shared<UserHolderOf>(r->read<UserBloc>());
        holders.contentUpdate = std::make_shared<ContentUpdateHolderOf>(completed(hooks).update);
        return static_cast<QWidget*>(new QuitDemoModeButton(std::move(holders), r->read<SkinBloc>().get()));
    };
}

// Turns each orchestrator state into a menu phase. Repeats are not filtered: two states in the
// same phase send that phase twice.
OrchestratorMenuUpdate::OrchestratorMenuUpdate(std::shared_ptr<Bloc<UpdateOrchestrationStatePtr>> orchestrator)
    : m_orchestrator(std::move(orchestrator)) {
    m_subscription = m_orchestrator->stream().listen(
        [this](const UpdateOrchestrationStatePtr& state) { m_phases.add(homePhaseOf(state->phase)); });
}

// Read from the current state rather than from the stream, so it is right even before the first
// change arrives.
IMenuContentUpdate::Phase OrchestratorMenuUpdate::phase() const { return homePhaseOf(m_orchestrator->state()->phase); }

// Only queues the run; progress comes back through the phases. The flag asks for a summary even
// when the run changed nothing.
void OrchestratorMenuUpdate::start(bool summaryWhenNothingChanged) {
    StartUpdateOrchestrationEvent::Options options;
    options.showSummary = summaryWhenNothingChanged;
    m_orchestrator->add(StartUpdateOrchestrationEvent(std::move(options)));
}

void OrchestratorMenuUpdate::resumeBackgroundDownload() { m_orchestrator->add(ResumeBackgroundDownloadEvent()); }

// Completes the hooks first, since both the update stored here and the menu screens rely on it
// being set. The holders are read now, while the preset manager reads its own when it is opened.
UniverseScreenServices universeScreenServices(RootProviders& root, const MenuWiringHooks& given) {
    const MenuWiringHooks hooks = completed(given);
    RootProviders* r = &root;
    UniverseScreenServices services;
    services.universes = root.read<UniverseBloc>();
    services.selection = root.read<SelectionManagerBloc>();
    services.recover = root.read<RecoverService>();
    services.presetStore = root.read<VaultPresetDataDataprovider>();
    services.aliases = root.read<IAliasService>();
    services.universeService = root.read<UniverseService>();
    services.update = hooks.update;
    services.contentFolder = menuWiringContentFolderOf(root);
    services.openPresetManager = [r](const QWidget* context, std::function<void()> closeAll) {
        openPresetManager(*r, context, std::move(closeAll));
    };
    services.screens = menuScreens(root, hooks);
    return services;
}

// Gathers what one main menu needs. The holders are taken now and shared with the menu; questions
// whose answer can change, such as demo mode or the environment, are passed as functions and asked
// again each time.
MainMenuDependencies mainMenuDependencies(RootProviders& root, MenuWiringHooks given) {
    const MenuWiringHooks hooks = completed(std::move(given));
    RootProviders* r = &root;
    MainMenuDependencies d;
    d.update = hooks.update;
    d.universes = root.read<UniverseBloc>();
    d.selection = root.read<SelectionManagerBloc>();
    d.skins = root.read<SkinBloc>();
    d.user = root.read<UserBloc>();
    d.demoEnabled = [demo = root.read<DemoModeBloc>()] { return demo->isEnabled(); };
    d.selectedEnvironment = [] {
        return menuWiringLocated<ISelectedEnvironmentKeyDataProvider>()->getSelectedEnvironmentKey();
    };
    // The watchers report only that something changed and drop the new state; the menu then asks
    // demoEnabled or selectedEnvironment for the value.
    d.watchDemoMode = [demo = root.read<DemoModeBloc>()](QObject* context, std::function<void()> changed) {
        return demo->stream().listen(context, [changed](const DemoModeStatePtr&) { changed(); });
    };
    d.watchEnvironment = [environment = root.read<VornEnvironmentCubit>()](QObject* context,
                                                                           std::function<void()> changed) {
        return environment->stream().listen(context, [changed](const EnvironmentKey&) { changed(); });
    };
    d.openUniverse = [r, hooks](const QWidget* context) {
        UniverseScreen::show(context, new UniverseScreen(true, false, universeScreenServices(*r, hooks))).detach();
    };
    d.openPresets = [r](const QWidget* context, std::function<void()> close) {
        openPresetManager(*r, context, std::move(close));
    };
    // Captures just the edit mode from the hooks. It is set by mainMenuOpener for the menu being
    // opened and otherwise is whatever the caller's hooks held.
    d.openSkins = [r, editMode = hooks.editMode](const QWidget* context, std::function<void()> close) {
        auto* screen = new SkinScreen({r->read<SkinBloc>(), r->read<PresetBloc>(), r->read<UniverseBloc>(), editMode},
                                      std::move(close));
        SkinScreen::show(context, screen).detach();
    };
    d.screens = menuScreens(root, hooks);
    // Read once while the dependencies are built, so a menu that is already open keeps the address
    // it started with.
    d.storeAddress = QUrl(QString::fromStdString(menuWiringLocated<ILWSIH>()->getSync(LWSIKey::WebStoreAddress)));
    d.contentFolder = menuWiringContentFolderOf(root);
    return d;
}

MainMenuOpener mainMenuOpener(RootProviders& root, MenuWiringHooks hooks) {
    RootProviders* r = &root;
    return [r, hooks](const QWidget* context, std::shared_ptr<EditModeBloc> editMode) -> QWidget* {
        // Works on a copy so that the edit mode of one opening does not stay in the stored hooks
        // and reach the next.
        MenuWiringHooks withEditMode = hooks;
        withEditMode.editMode = std::move(editMode);
        auto* drawer = new DrawerScreen(mainMenuDependencies(*r, std::move(withEditMode)));
        // Detached, so the drawer is returned at once and not when the menu closes.
        DrawerScreen::open(context, drawer).detach();
        return drawer;
    };
}

// Rebuilds the one global set of developer services from the given root and hooks. The closures
// share ownership of the holders, so those stay alive until the next install or until
// clearDeveloperToolServices.
void installDeveloperToolServices(RootProviders& root, const MenuWiringHooks& given) {
    const MenuWiringHooks hooks = completed(given);
    DevToolsServices& s = devToolsServices();
    // Clears the old set first. Entries that are set only under a condition, such as
    // makeContentUpdateLog, would otherwise survive from an earlier install.
    s = DevToolsServices{};
    s.preferences = std::make_shared<LWSharedPreferencesData>();
    s.persistentData = std::make_shared<LWProviderPersistentData>();

    std::shared_ptr<VornEnvironmentCubit> environment = root.read<VornEnvironmentCubit>();
    // Names the environment a switch would lead to, not the current one: with production selected
    // and staging next, it gives "Staging".
    s.nextEnvironmentName = [environment] {
        return EnvironmentKeyExtension::getNext(environment->state()) == EnvironmentKey::staging
                   ? QStringLiteral("Staging")
                   : QStringLiteral("Production");
    };
    // Works out the target when pressed, by the same rule as the name above, so the label and the
    // switch agree even after earlier switches.
    s.switchEnvironment = [environment] {
        environment->select(EnvironmentKeyExtension::getNext(environment->state())).detach();
    };
    s.watchEnvironment = [environment](QObject* context, std::function<void()> changed) {
        return environment->stream().listen(context, [changed](const EnvironmentKey&) { changed(); });
    };

    std::shared_ptr<IAliasService> aliasService = root.read<IAliasService>();
    std::shared_ptr<IAliasRepository> aliases = root.read<IAliasRepository>();
    // The closure only starts a free coroutine and hands it copies of the pointers, so replacing
    // these services does not pull anything away from a deletion under way.
    s.deleteAllPrivateAssets = [aliasService, aliases] { return deleteAllPrivateAssets(aliasService, aliases); };
    s.reloadAliases = [aliases] { return reloadAliasLists(aliases); };
    s.aliases = aliases;
    s.resetBanners = [banners = root.read<LWBannerActiveCubit>()] { return banners->resetAll(); };
    s.runIntegrityCheck = [] { return runIntegrityCheck(); };

    std::shared_ptr<ConfigurationRepository> configurations = root.read<ConfigurationRepository>();
    std::shared_ptr<RecoverService> recover = root.read<RecoverService>();
    // Each call makes a new player with its own smoother. The playback stack is looked up and the
    // current configuration read at that moment, so a later player picks up a changed
    // configuration.
    s.makeMusicPlayer = [aliases, recover, configurations] {
        const VyxPlaybackStackPtr stack = requirePlaybackStack(PlaybackStackNames::music);
        const ConfigurationAsset& configuration = configurations->current();
        return std::make_shared<PlayMusicController>(
            aliases, std::make_shared<MusicPlaybackFactory>(stack), recover, configuration.targetCurves(),
            std::make_shared<PlaybackLevelsSmoother>(), configuration.playback());
    };

    // The pointer leads into the scene bloc, which the captured shared pointer keeps alive only as
    // long as this closure exists.
    s.sceneStates = [scenes = root.read<SceneBloc>()]() -> Stream<SceneStatePtr>* { return &scenes->stream(); };

    std::shared_ptr<LocalService> local = root.read<LocalService>();
    s.privateInstallFolder = [local] { return local->getPrivateInstallFolderPath(); };
    s.privateInstallCandidates = [local] { return local->collectPrivateInstallCandidates(); };
    s.localInstall = root.read<LocalInstallBloc>();
    // Asks for the summary, unlike the menus' own starts, so a run started from the developer
    // tools reports back even when nothing changed.
    s.startUpdateRun = [update = hooks.update] { update->start(true); };
    s.loadUserPresets = [install = root.read<InstallBloc>()] { install->add(UserPresetInstallationEvent()); };

    std::shared_ptr<PresetBloc> presets = root.read<PresetBloc>();
    s.watchPresets = [presets](QObject* context, std::function<void()> changed) {
        return presets->stream().listen(context, [changed](const PresetStatePtr&) { changed(); });
    };
    // No selected preset gives nothing, while a selected preset without local slots gives an empty
    // set. Codes used by several slots are counted once: slots A, B, A give A and B.
    s.selectedPresetLocations = [presets]() -> std::optional<std::set<std::string>> {
        const auto* selected = dynamic_cast<const PresetSelectedState*>(presets->state().get());
        if (selected == nullptr) {
            return std::nullopt;
        }
        std::set<std::string> codes;
        for (const LocalConfig& slot : selected->preset.data().locals()) {
            codes.insert(slot.aliasProductionCode());
        }
        return codes;
    };
    s.showSnackBar = [](const QWidget* context, QString text) { showMenuMessage(context, text); };
    s.setCompactSliders = [](bool value) { DisplaySwitches::showCompactSliders = value; };
    // Two separate flags carry this setting, one in DisplaySwitches and one directly in the
    // namespace. Both must be written together or the code reading one would disagree with the
    // code reading the other.
    s.setPulsatingPlayButton = [](bool value) {
        DisplaySwitches::enablePulsatingPlayButton = value;
        enablePulsatingPlayButton = value;
    };
    s.markPublicLWMapsDirty = [aliasStore = root.read<VaultAliasDataProvider>()] {
        return markPublicMusicMapsDirty(aliasStore);
    };

    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    // Gives nothing until the account holder is in its ready state. A user without a name gets an
    // empty one, so the caller does not have to handle that case.
    s.currentUser = [user]() -> std::optional<DevToolsServices::UserFacts> {
        const auto* ready = dynamic_cast<const UserReadyState*>(user->state().get());
        if (ready == nullptr) {
            return std::nullopt;
        }
        return DevToolsServices::UserFacts{ready->user.isAnonymous, ready->user.userName.value_or(""),
                                           ready->user.email};
    };
    s.watchCurrentUser = [user](QObject* context, std::function<void()> changed) {
        return user->stream().listen(context, [changed](const UserStatePtr&) { changed(); });
    };
    // The volume the downloads are written to, which is what runs out first.
    s.systemFreeDiskSpaceMB = []() -> std::optional<std::int64_t> { return freeDiskSpaceMBForDownloads(); };
    ServiceLocator& locator = ServiceLocator::instance();
    // Asked before get, since the content update information is optional here. The log view is
    // offered only if the registered object is also the developer variant; otherwise
    // makeContentUpdateLog stays unset. Each view made later shares the same log.
    if (locator.isRegistered<LWIContentUpdateInfo>()) {
        if (auto log = std::dynamic_pointer_cast<DevContentUpdateInfo>(locator.get<LWIContentUpdateInfo>())) {
            s.makeContentUpdateLog = [log]() -> QWidget* { return new DevContentTextArea(log); };
        }
    }
}

// Assigning an empty set drops the closures and with them their share in the blocs and services
// they captured.
void clearDeveloperToolServices() { devToolsServices() = DevToolsServices{}; }

// Makes the banner screen anew on each call. The close function passed in is ignored because the
// screen closes its own route when the holder confirms. No web view factory is set, so the screen
// picks the available one.
std::function<QWidget*(std::function<void()> close)> bannerWebViewContent(RootProviders& root) {
    RootProviders* r = &root;
    return [r](std::function<void()>) -> QWidget* {
        LWWebViewScreenContext context;
        // A raw pointer: the root must keep the banner holder alive while the screen is open.
        context.banners = r->read<LWBannerActiveCubit>().get();
        // Reduced to the bare host because shouldNavigate compares it with a page address's host;
        // with a port left in, the banner site's own pages would count as external.
        context.bannerHost = bannerSiteHost(menuWiringLocated<ILWSIH>()->getSync(LWSIKey::BannerPagesHost));
        return new LWWebViewScreen(std::move(context));
    };
}

}  // namespace lw
