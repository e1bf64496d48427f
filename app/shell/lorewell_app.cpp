#include "shell/lorewell_app.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/lw_server_config.h"
#include "backend/lwsih.h"
#include "backend/user_bloc.h"
#include "bridge/vyx_platform.h"
#include "catalogue/universe_bloc.h"
#include "content/file_manager_factory.h"
#include "content/install_bloc.h"
#include "menus/account_screen.h"
#include "menus/universe_screen.h"
#include "model/configuration_bloc.h"
#include "model/configuration_repository.h"
#include "presets/category_bloc.h"
#include "presets/preset_metadata_repository.h"
#include "presets/scene_bloc.h"
#include "presets/scene_repository.h"
#include "presets/selection_manager_bloc.h"
#include "presets/situation_repository.h"
#include "presets/skin_bloc.h"
#include "presets/universe_service.h"
#include "presets/user_preset_file_manager.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/dispatcher.h"
#include "screens/scene_details_config.h"
#include "screens/soundboard_screen.h"
#include "services/build_info.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/own_files.h"
#include "services/service_locator.h"
#include "services/shutdown.h"
#include "services/usage_tracker.h"
#include "services/util.h"
#include "shell/demo_content_installer.h"
#include "shell/demo_mode_bloc.h"
#include "shell/demo_mode_page.h"
#include "shell/desktop_deep_link.h"
#include "shell/home_update_orchestration.h"
#include "shell/lw_url_parameters.h"
#include "shell/menu_wiring.h"
#include "shell/shared_preset_page.h"
#include "shell/startup_steps.h"
#include "shell/update_page_dialogs.h"
#include "shell/update_page_startup.h"
#include "shell/version_check_screen.h"
#include "soundboard/asset_metadata_bloc.h"
#include "soundboard/keep_awake.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/sys_gesture_exclusion_bloc.h"
#include "update/download_bloc.h"
#include "update/download_service.h"
#include "update/update_orchestration_bloc.h"
#include "update/update_pages.h"

namespace lw {

// The page a set of hooks belongs to. Once the router has replaced the page, its hooks no
// longer navigate: Qt deletes a page only later, and its timers and listeners must not
// move the router on from whatever page shows now.
class PageGate {
public:
    void built(QWidget* page) {
        m_state->page = page;
        m_state->built = true;
    }
    std::function<bool()> isShown() const {
        return [state = m_state] { return !state->built || (state->page && isShownRoute(state->page)); };
    }

private:
    struct State {
        QPointer<QWidget> page;
        bool built = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

namespace {

template <class T>
std::shared_ptr<T> located() {
    return ServiceLocator::instance().get<T>();
}

// The soundboard over the root's holders; the playback stacks are the engine's.
SoundboardEnvironment soundboardEnvironment(RootProviders& root, const MenuWiringHooks& menu,
                                            std::shared_ptr<IKeepAwake> keepAwake) {
    SoundboardEnvironment env;
    env.keepAwake = std::move(keepAwake);
    env.selectionManagerBloc = root.read<SelectionManagerBloc>();
    env.selectionManager = env.selectionManagerBloc;
    env.assetMetadata = root.read<AssetMetadataBloc>();
    env.preset = root.read<PresetBloc>();
    env.scenes = root.read<SceneBloc>();
    env.skin = root.read<SkinBloc>();
    env.audioService = root.read<AudioServiceBloc>();
    env.repositories = root.read<AssetMetadataRepositoriesFacade>();
    env.aliases = root.read<IAliasRepository>();
    env.sceneRepository = root.read<SceneRepository>();
    env.locSitMusic = root.read<LocSitMusicRepository>();
    env.situations = root.read<SituationRepository>();
    env.recover = root.read<RecoverService>();
    env.configurations = root.read<ConfigurationRepository>();
    env.stopAudioDevice = [] { VyxPlatformAudioDevice::instance().stop(); };
    env.exceptions = root.read<LWExceptionOccurredCubit>();
    env.universes = root.read<UniverseBloc>();
    env.files = root.read<IAssetFileManager>();
    env.sceneDetails = root.read<SceneDetailsConfig>();
    // The menu button opens the main menu over the root's holders.
    env.openMainMenu = mainMenuOpener(root, menu);
    std::shared_ptr<DemoModeBloc> demo = root.read<DemoModeBloc>();
    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    env.appBarMiddle.current = [demo, user] {
        if (demo->isEnabled()) {
            return AppBarMiddle::quitDemoButton;
        }
        const auto* signedIn = dynamic_cast<const UserReadyState*>(user->state().get());
        return signedIn && signedIn->user.isAnonymousUser() ? AppBarMiddle::storeButton : AppBarMiddle::musicInfo;
    };
    env.appBarMiddle.watch = [demo, user](QObject* context, std::function<void()> changed) {
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(demo->stream().listen(context, [changed](const auto&) { changed(); }));
        subscriptions.push_back(user->stream().listen(context, [changed](const auto&) { changed(); }));
        return subscriptions;
    };
    env.appBarMiddle.quitDemoButton = quitDemoButtonMaker(root, menu);
    env.isDeveloper = [] { return Util::isDeveloper(); };
    return env;
}

bool isDemoEnabled(const DemoModeBloc& demo) { return dynamic_cast<const DemoEnabled*>(demo.state().get()) != nullptr; }

// The dialogs below are free coroutines over values: a page or check that goes while its
// dialog is open must not leave a suspended frame that points into it.

Task<bool> showTermsDialog(QPointer<QWidget> context) {
    if (!context) {
        co_return false;
    }
    const RouteResult result = co_await TermsDialog::show(context);
    co_return result && result->toBool();
}

Task<bool> showVersionDialog(QPointer<QWidget> context, std::string current, std::string required) {
    if (!context) {
        co_return false;
    }
    co_return co_await LWVersionCheckScreen::show(context, current, required, Util::isDeveloper());
}

// The server configuration of the selected environment; none when there is none.
Task<std::optional<YAML::Node>> loadServerConfig(EnvironmentKey key) {
    auto provider = std::make_shared<LWServerConfigProvider>(key, located<ILWSIH>());
    co_await provider->init();
    // The plain client: the configuration is fetched without the backend's headers.
    LWServerConfigLoader loader(provider, std::make_shared<QtHttpClient>());
    co_return co_await loader.load();
}

// The welcome page's terms: asked only when not accepted in their current version.
Task<bool> acceptTermsIfNeeded(QPointer<QWidget> context) {
    Preferences& preferences = Preferences::instance();
    if (preferences.tosAccepted() && preferences.tosVersion().value_or("") == kTermsVersion) {
        co_return true;
    }
    const bool accepted = co_await showTermsDialog(context);
    if (!accepted) {
        co_return false;
    }
    co_await preferences.setTosAccepted();
    co_await preferences.setTosVersion();
    co_return true;
}

void reportUsageNamed(const std::string& name) {
    for (UsageEvent event : allUsageEvents()) {
        if (usageEventName(event) == name) {
            UsageTracker::instance().report(event);
            return;
        }
    }
}

// The start-up variant of the universe chooser as a dialog; ends when it has closed.
Task<void> showStartupChooser(QPointer<QWidget> context, UniverseScreenServices services) {
    if (!context) {
        co_return;
    }
    co_await UniverseScreen::show(context, new UniverseScreenStartupScreen(std::move(services)));
}

// The leftovers in the private install folder: package copies cut off before their rename.
QFuture<std::vector<std::filesystem::path>> removeInstallFolderLeftovers(std::filesystem::path folder) {
    return QtConcurrent::run([folder = std::move(folder)] { return OwnFiles::removeLeftoverTemporariesIn(folder); });
}

// A crash or a kill during a copy into the private install folder or a store into the
// content folder leaves its temporary file or staging folder behind, which nothing else
// would ever remove. No write into those folders has begun when the start's content is
// prepared.
Task<void> removeWriteLeftovers() {
    auto factory = ServiceLocator::instance().get<FileManagerFactory>();
    std::vector<std::filesystem::path> removed =
        co_await whenFinished(removeInstallFolderLeftovers(factory->createLocalInstallFileManager()->rootDirectory()));
    const std::vector<std::filesystem::path> staging =
        co_await factory->createAssetFileManager()->removeLeftoverStaging();
    removed.insert(removed.end(), staging.begin(), staging.end());
    for (const std::filesystem::path& path : removed) {
        Logger::instance().info(LogModule::installer, "Removed the leftover of a write cut off: " + path.string());
    }
}

}  // namespace

void configureExceptionHandlerForMode() {
    if (!Util::isDeveloper()) {
        return;
    }
    LWExceptionHandler& handler = LWExceptionHandler::instance();
    handler.severeFilter().add(LWExceptionFilterData::ofType<VaultException>());
    handler.presentation().setDatabaseErrorTest(
        [](const Error& error) { return error.as<VaultException>() != nullptr; });
}

FeedbackCapture::FeedbackCapture(QWidget* root) : QWidget(root), m_root(root) {
    setObjectName(QStringLiteral("feedback_capture"));
    hide();
}

void FeedbackCapture::open(std::function<void(FeedbackRecord)> deliver) {
    dismiss();
    if (!m_root) return;
    // The dialogs and the drawer are layers of the window beside the root: the capture
    // lies in the window too, above them and above those opened after it.
    QWidget* host = m_root->window();
    if (parentWidget() != host) setParent(host);
    OverlayNavigator::of(m_root).keepAboveRoutes(this);
    QPointer<FeedbackCapture> self(this);
    m_form = new CustomFeedbackForm(
        [self, deliver = std::move(deliver)](const QString& text) {
            if (!self) return;
            // The text is on its way; a failed delivery keeps it again for the next form.
            FeedbackOverlay::unsentText().clear();
            // The screenshot shows what the user navigated to, without the form.
            self->dismiss();
            QByteArray png = self->m_root ? screenshot(self->m_root->window(), kScreenshotPixelRatio) : QByteArray();
            if (deliver) deliver({text.toStdString(), std::move(png)});
        },
        QStringLiteral("What's wrong?"), QStringLiteral("Submit"), this);
    // A text whose delivery failed comes back, so the user never types it again.
    m_form->textField()->setPlainText(QString::fromStdString(FeedbackOverlay::unsentText()));
    m_form->textField()->moveCursor(QTextCursor::End);
    m_form->show();
    place();
    show();
    raise();
    activateWindow();
    m_form->textField()->setFocus(Qt::OtherFocusReason);
}

void FeedbackCapture::dismiss() {
    hide();
    if (m_form != nullptr) {
        m_form->hide();
        m_form->deleteLater();
        m_form = nullptr;
    }
}

void FeedbackCapture::place() {
    if (m_form == nullptr || !m_root) return;
    constexpr int kPadding = 16;
    const QRect root(m_root->mapTo(parentWidget(), QPoint(0, 0)), m_root->size());
    const int height = std::min(m_form->sizeHint().height() + 2 * kPadding, root.height());
    setGeometry(root.left(), root.bottom() + 1 - height, root.width(), height);
    m_form->setGeometry(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding));
    raise();
}

QByteArray FeedbackCapture::screenshot(QWidget* window, double pixelRatio) {
    QByteArray bytes;
    if (window == nullptr) return bytes;
    QPixmap shot(window->size() * pixelRatio);
    shot.setDevicePixelRatio(pixelRatio);
    shot.fill(Qt::transparent);
    window->render(&shot);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    return bytes;
}

void FeedbackCapture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

LorewellApp::LorewellApp(QWidget* parent, LorewellAppPlatform platform)
    : QWidget(parent),
      m_platform(std::move(platform)),
      m_providers(std::make_unique<RootProviders>(m_platform.root)),
      m_dialogs(this) {
    setObjectName(QStringLiteral("lorewell_app"));
    // The one locale the program supports, whatever the desktop's: dates and numbers read
    // the same on every machine, those the C library writes and reads too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    useLocaleIndependentNumbers();
    // Every screen below reads its theme colours from here.
    registerAppTheme(loreWellTheme());
    m_providers->scope().attachTo(this);
    m_providers->build();
    // The sliders of every screen, dialogs and sheets included (they lie outside this widget
    // in the window's overlay), hand their areas to the root's one holder.
    RootProviders* providers = m_providers.get();
    SysGestureExclusionBloc::providedAbove = [providers](const QWidget*) {
        return providers->read<SysGestureExclusionBloc>();
    };

    m_router = new LoreWellRouter(this);
    m_router->setObjectName(QStringLiteral("lorewell_router"));
    if (m_platform.navigated) {
        m_router->setNavigationObserver(m_platform.navigated);
    }
    m_router->setGeometry(rect());
    m_feedback = new FeedbackCapture(this);
    configureRoutes();
    // Demo links become the demo route; the listener sits beside the router for the
    // root's whole life.
    m_deepLinks = new DesktopDeepLinkListener(
        DesktopDeepLinkService::instance(), [this](std::string location) { go(std::move(location)); }, this);
    // A shared preset that a later start hands over reaches the router as its address,
    // which the redirect turns into the shared preset route (a cold start's file is the
    // splash page's).
    m_platformLinks =
        DesktopDeepLinkService::instance().listen(this, [this](const std::string& link) { onPlatformLink(link); });
    m_router->go(initialLocation(std::nullopt));
    m_router->setFocus();
    // Back requests are the window's, not the focused widget's: a board or a field that
    // holds the focus under a dialog must not answer them before the route on top.
    qApp->installEventFilter(this);
    spawn(m_lifetime, [this] { return prepareContent(); });
}

LorewellApp::~LorewellApp() {
    shutDown();
    // Once opened the capture lies in the window, not in the root.
    delete m_feedback.data();
}

QWidget* LorewellApp::content() const { return m_router != nullptr ? m_router->currentPage() : nullptr; }

Task<void> LorewellApp::prepareContent() {
    try {
        co_await removeWriteLeftovers();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        Logger::instance().warning(
            LogModule::installer, "Leftovers of cut-off writes not removed: " + Error(std::current_exception()).text());
    }
    try {
        // Decided before the import: an installation whose database the import fills is
        // still a first one.
        co_await m_providers->read<StartupCubit>()->checkDatabaseIsEmpty();
        const std::optional<DemoContentResult> demo = co_await DemoContentInstaller::installIfEmpty();
        if (demo && demo->failed > 0) {
            // The start goes on with what came in; a universe that lacks packages is said.
            LWExceptionHandler::instance().reportError(
                Error(std::to_string(demo->failed) + " of " + std::to_string(demo->imported + demo->failed) +
                      " demo packages were not installed"),
                "Demo universe import failed");
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception(), "Demo universe import failed");
    }
    try {
        // A preset save cut off between the database and its document is finished here.
        co_await m_providers->read<DocumentPresetDataDataProvider>()->bringInLineWith(
            *m_providers->read<VaultPresetDataDataprovider>());
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception(), "Preset documents not checked");
    }
    m_contentReady = true;
    if (m_heldNavigation) {
        auto held = std::move(*m_heldNavigation);
        m_heldNavigation.reset();
        m_router->go(std::move(held.first), std::move(held.second));
        co_return;
    }
    // The splash page proper: its checks, then the hand-over.
    m_router->go(initialLocation(std::nullopt));
}

void LorewellApp::go(std::string location, std::any extra) {
    if (!m_contentReady) {
        // The last one wins, as it would have replaced the others.
        m_heldNavigation = std::make_pair(std::move(location), std::move(extra));
        return;
    }
    m_router->go(std::move(location), std::move(extra));
}

void LorewellApp::onPlatformLink(const std::string& link) {
    if (link.rfind("file://", 0) == 0 || link.rfind("content://", 0) == 0) {
        go(link);
    }
}

void LorewellApp::forcedShutDown() {
    if (m_platform.shutDown) {
        m_platform.shutDown();
        return;
    }
    Util::shutDown().detach();
}

void LorewellApp::configureRoutes() {
    LoreWellRoutePages pages;
    pages.home = [this](const RouteState& state) { return homePage(state); };
    pages.splash = [this](const RouteState& state) { return splashPage(state); };
    pages.contentUpdate = [this](const RouteState& state) { return contentUpdatePage(state); };
    pages.demoMode = [this](const RouteState& state) { return demoModePage(state); };
    pages.sharedPreset = [this](const RouteState& state) { return sharedPresetPage(state); };
    configureLoreWellRoutes(*m_router, std::move(pages));

    HomeBackGuardHooks hooks;
    hooks.homeInTree = [this] { return dynamic_cast<HomePage*>(m_router->currentPage()) != nullptr; };
    hooks.isDrawerOpen = [] { return soundboardScaffoldKey() != nullptr && soundboardScaffoldKey()->isDrawerOpen(); };
    hooks.closeDrawer = [] {
        if (SoundboardScaffold* scaffold = soundboardScaffoldKey()) {
            scaffold->closeDrawer();
        }
    };
    hooks.leaveEditMode = [this] {
        SoundboardScreen* soundboard = homeSoundboard();
        if (soundboard == nullptr || !soundboard->editMode().state().isEditMode) {
            return false;
        }
        soundboard->editMode().add(EditModeSet());
        return true;
    };
    hooks.confirmClose = [router = QPointer<QWidget>(m_router)]() -> Task<bool> {
        return router ? showCloseConfirmation(router) : []() -> Task<bool> { co_return false; }();
    };
    hooks.cancelAllDownloads = [downloader = m_providers->read<IAssetDownloader>()] {
        return downloader->cancelAllForShutdown();
    };
    hooks.shutDown = [this] { forcedShutDown(); };
    m_backGuard = std::make_unique<HomeBackGuard>(*m_router, std::move(hooks));
    m_router->setBackGuard("/", [this] { spawn(m_lifetime, [this] { return m_backGuard->onBackRequest(); }); });
}

// -- pages --------------------------------------------------------------------------------

QWidget* LorewellApp::splashPage(const RouteState&) {
    const QByteArray icon =
        m_platform.launcherIcon.isEmpty() ? MiscellaneousStartup::launcherIcon : m_platform.launcherIcon;
    // While the first start imports the demo universe the page only shows itself: its
    // checks and the account read the repositories, which must meet the imported content.
    PageGate gate;
    auto* page = new SecondarySplashPage(icon, m_contentReady ? splashContext(gate) : SplashPageContext{});
    gate.built(page);
    page->setObjectName(QStringLiteral("splash_page"));
    return page;
}

SplashPageContext LorewellApp::splashContext(const PageGate& gate) {
    RootProviders& root = *m_providers;
    const QPointer<QWidget> router(m_router);
    SplashPageContext context;

    auto terms = std::make_shared<LWStartupCheckTOS>();
    terms->setResolution([router] { return showTermsDialog(router); }, [this] { forcedShutDown(); });
    context.termsCheck = terms;

    VersionCheckSources sources;
    sources.hasInternetConnection = [] { return Util::hasInternetConnection(); };
    sources.currentVersion = BuildInfoProvider::appVersion();
    sources.loadServerConfig = [environment = root.read<VornEnvironmentCubit>()] {
        return loadServerConfig(environment->state());
    };
    auto version = std::make_shared<LWStartupCheckVersion>(std::move(sources));
    version->setResolution(
        [router, check = std::weak_ptr<LWStartupCheckVersion>(version)] {
            const auto held = check.lock();
            return showVersionDialog(router, held ? held->currentVersion() : std::string(),
                                     held ? held->requiredVersion() : std::string());
        },
        [this] { forcedShutDown(); });
    context.versionCheck = version;

    std::shared_ptr<DemoModeBloc> demo = root.read<DemoModeBloc>();
    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    context.demoMode = demo.get();
    context.user = user.get();
    context.startup = root.read<StartupCubit>().get();
    context.startAccount = [user] { user->add(UserInitiated()); };
    context.go = [this, shown = gate.isShown()](std::string location, std::any extra) {
        if (shown()) go(std::move(location), std::move(extra));
    };
    context.initialLink = [] { return DesktopDeepLinkService::instance().initialLink(); };
    context.migrateWinLoseMusic = [presets = root.read<PresetMetadataRepository>()] {
        return presets->migrateWinLoseMusic();
    };
    context.applyDefaultConfig = [configurations = root.read<ConfigurationRepository>()] {
        return configurations->applyConfigDefaultConfigIfAllowed();
    };
    context.showReLogin = [this, router, user, demo] {
        if (!router) {
            return;
        }
        AccountScreenContext account;
        account.userBloc = user.get();
        account.demoModeOn = [demo] { return isDemoEnabled(*demo); };
        account.developerKey = [] { return located<ILWSIH>()->getSync(LWSIKey::DeveloperMenuKey); };
        account.startContentUpdate = [this] {
            m_providers->read<UpdateOrchestrationBloc>()->add(StartUpdateOrchestrationEvent());
        };
        account.closable = false;
        account.loginTitle = QStringLiteral("Login failed. Please log in again.");
        AccountScreen::show(router, std::move(account)).detach();
    };
    return context;
}

QWidget* LorewellApp::homePage(const RouteState&) {
    PageGate gate;
    auto* page = new HomePage(homeContext(gate));
    gate.built(page);
    return page;
}

HomeScreenContext LorewellApp::homeContext(const PageGate& gate) {
    RootProviders& root = *m_providers;
    HomeScreenContext context;
    std::shared_ptr<DemoModeBloc> demo = root.read<DemoModeBloc>();
    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    std::shared_ptr<LWBannerActiveCubit> banner = root.read<LWBannerActiveCubit>();
    std::shared_ptr<UpdateOrchestrationBloc> orchestrator = root.read<UpdateOrchestrationBloc>();
    context.demoMode = demo.get();
    context.demoLeaveRequested = [demo] { return demo->leaveRequested(); };
    context.selection = root.read<SelectionManagerBloc>().get();
    // Made with the selection holders, before any universe is chosen: the categories follow
    // every preset list from the first one on, whenever a preset screen first opens.
    root.read<CategoryBloc>();
    context.user = user.get();
    context.banner = banner.get();
    context.exceptionCounter = root.read<LWExceptionOccurredCubit>().get();
    context.relocationInfo = root.read<RelocatonInfoCubit>().get();
    context.update = std::make_shared<OrchestratorHomeUpdate>(*orchestrator);
    context.storage = &PersistentStorage::instance();
    // The service is the process's own; the home screen only borrows it.
    context.ratePrompt = std::shared_ptr<RatePromptService>(std::shared_ptr<void>(), &RatePromptService::instance());
    context.loadSkin = [skin = root.read<SkinBloc>()] { skin->add(SkinLoad()); };
    context.loadConfiguration = [configuration = root.read<ConfigurationBloc>()] {
        configuration->add(ConfigurationLoadEvent());
    };
    context.go = [this, shown = gate.isShown()](std::string location) {
        if (shown()) go(std::move(location));
    };
    context.lastLogin = [user]() -> std::optional<std::pair<std::string, std::string>> {
        if (user->lastLoginName() && user->lastLoginPassword()) {
            return std::make_pair(*user->lastLoginName(), *user->lastLoginPassword());
        }
        return std::nullopt;
    };
    context.logIn = [user](std::string loginName, std::string password) {
        user->add(UserIndividualLoggedIn(std::move(loginName), std::move(password)));
    };
    context.showNextException = [this](const QWidget*) {
        LWExceptionHandler::instance().presentation().showException(m_dialogs).detach();
    };
    // What the menus and the start-up chooser reach of the shell: the content update and
    // the router, the latter only while this home page is shown.
    MenuWiringHooks menu;
    menu.update = std::make_shared<OrchestratorMenuUpdate>(orchestrator);
    menu.openFeedback = [feedback = QPointer<FeedbackCapture>(m_feedback)](
                            const QWidget*, std::function<void(FeedbackRecord)> deliver) {
        if (feedback) feedback->open(std::move(deliver));
    };
    menu.go = [this, shown = gate.isShown()](std::string location) {
        if (shown()) go(std::move(location));
    };
    const UniverseScreenServices chooser = universeScreenServices(root, menu);
    context.showUniverseChooser = [chooser](const QWidget* at) {
        return showStartupChooser(QPointer<QWidget>(const_cast<QWidget*>(at)), chooser);
    };
    context.bannerContent = bannerWebViewContent(root);
    context.soundboard = [this, menu]() -> QWidget* {
        if (m_platform.soundboard) {
            return m_platform.soundboard(*m_providers);
        }
        return new SoundboardScreen(soundboardEnvironment(*m_providers, menu, keepAwake()));
    };
    return context;
}

std::shared_ptr<IKeepAwake> LorewellApp::keepAwake() {
    // One switch of the system for the pages that keep the display awake, made when first
    // asked for.
    if (!m_keepAwake) {
        m_keepAwake = std::make_shared<DBusKeepAwake>();
    }
    return m_keepAwake;
}

QWidget* LorewellApp::contentUpdatePage(const RouteState& state) {
    RootProviders& root = *m_providers;
    UpdateOrchestratorPage::Holders holders;
    holders.orchestrator = root.read<UpdateOrchestrationBloc>();
    holders.downloads = root.read<DownloadBloc>();
    holders.installs = root.read<InstallBloc>();

    std::shared_ptr<StartupCubit> startup = root.read<StartupCubit>();
    std::shared_ptr<DemoModeBloc> demo = root.read<DemoModeBloc>();
    std::shared_ptr<DownloadService> downloads = root.read<DownloadService>();
    PageGate gate;
    UpdatePageHooks hooks;
    bindStartupState(hooks, startup);
    hooks.demoModeEnabled = [demo] { return isDemoEnabled(*demo); };
    hooks.deletedAliases = [] { return located<DeletedAssetsCache>()->deletedAliases(); };
    hooks.goHome = [this, shown = gate.isShown()] {
        if (shown()) go("/");
    };
    hooks.reportUsage = &reportUsageNamed;
    hooks.acceptTerms = [](const QWidget* context) {
        return acceptTermsIfNeeded(QPointer<QWidget>(const_cast<QWidget*>(context)));
    };
    hooks.closeAppDialog = [](const QWidget* context) {
        return CloseAppDialog::show(QPointer<QWidget>(const_cast<QWidget*>(context)));
    };
    hooks.killApp = [] { Util::killApp().detach(); };
    hooks.clearAllDownloads = [downloads] { downloads->clearAllDownloads().detach(); };
    hooks.isFileDownloaded = [downloads](const std::string& hash) { return downloads->isFileDownloaded(hash); };
    hooks.rows = AliasItemTextListBuilder::fromServiceLocator();
    // Asked for when a run first works; nothing turns it off here.
    hooks.keepAwake = [this] { keepAwake()->enable(); };

    std::optional<AssetSyncPlanResult> plan;
    if (const auto* carried = std::any_cast<AssetSyncPlanResult>(&state.extra)) {
        plan = *carried;
    }
    auto* page = new UpdateOrchestratorPage(std::move(holders), std::move(hooks), state.queryParameter("presetPC"),
                                            std::move(plan));
    gate.built(page);
    page->setObjectName(QStringLiteral("content_update_page"));
    return page;
}

QWidget* LorewellApp::demoModePage(const RouteState& state) {
    RootProviders& root = *m_providers;
    std::shared_ptr<UserBloc> user = root.read<UserBloc>();
    DemoModePageContext context;
    context.demoMode = root.read<DemoModeBloc>().get();
    context.user = user.get();
    context.startAccount = [user] { user->add(UserInitiated()); };
    context.login = [user](std::string loginName, std::string password) {
        user->add(UserIndividualLoggedIn(std::move(loginName), std::move(password)));
    };
    PageGate gate;
    context.go = [this, shown = gate.isShown()](std::string location, std::any extra) {
        if (shown()) go(std::move(location), std::move(extra));
    };
    context.linkSettings = LWUrlParameterSettings::fromProtectedSettings(*located<ILWSIH>());
    context.developerMode = Util::isDeveloper();
    auto* page = new DemoModeScreen(state.location, std::move(context));
    gate.built(page);
    page->setObjectName(QStringLiteral("demo_mode_page"));
    return page;
}

QWidget* LorewellApp::sharedPresetPage(const RouteState& state) {
    RootProviders& root = *m_providers;
    SharedPresetPage::Context context;
    if (const std::optional<std::string> file = state.queryParameter("filePath")) {
        context.filePath = QString::fromStdString(*file);
    }
    context.presets = root.read<PresetMetadataRepository>();
    context.installBloc = root.read<InstallBloc>();
    PageGate gate;
    context.goHome = [this, shown = gate.isShown()] {
        if (shown()) go("/");
    };
    context.resetOrchestrationPhase = [orchestrator = root.read<UpdateOrchestrationBloc>()] {
        const UpdateOrchestrationPhase phase = orchestrator->state()->phase;
        if (phase == UpdateOrchestrationPhase::completed || phase == UpdateOrchestrationPhase::backgroundDownload) {
            return false;
        }
        orchestrator->add(ResetOrchestrationPhaseEvent());
        return true;
    };
    auto* page = new SharedPresetPage(std::move(context));
    gate.built(page);
    page->setObjectName(QStringLiteral("shared_preset_page"));
    return page;
}

// -- the rest -----------------------------------------------------------------------------

void LorewellApp::shutDown() {
    m_lifetime.token()->cancel();
    qApp->removeEventFilter(this);
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
    }
    if (m_router != nullptr) {
        delete m_router;
        m_router = nullptr;
    }
    delete m_deepLinks;
    m_deepLinks = nullptr;
    m_platformLinks = Subscription();
    // The developer tools hold the root's instances; they let go before the root does.
    clearDeveloperToolServices();
    SysGestureExclusionBloc::providedAbove = {};
    // The end of the event loop announces itself through the lifecycle streams, whose
    // deliveries are only queued: the holders must take them while they are still open, or
    // a normal end would look like a killed one (the confirmed download's marker stays).
    Dispatcher::instance().runPending();
    if (m_providers) {
        m_providers->shutDown();
    }
    clearAppTheme();
    // The waits that closing ended resume from the queue: let them unwind now, while the
    // engine still runs, rather than stay suspended past the end of the program.
    for (int round = 0; round < 4; ++round) {
        Dispatcher::instance().runPending();
    }
}

void LorewellApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A back request that no page took reaches the window (a dialog's Escape, or one with
    // nothing focused); the router hands it to the guard of its page.
    if (window() != this && window() != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

SoundboardScreen* LorewellApp::homeSoundboard() const {
    auto* home = dynamic_cast<HomePage*>(content());
    return home != nullptr ? dynamic_cast<SoundboardScreen*>(home->screen()->soundboard()) : nullptr;
}

bool LorewellApp::closeWaitsForAnswer() {
    if (m_closeConfirmed) {
        return false;
    }
    SoundboardScreen* soundboard = homeSoundboard();
    if (soundboard == nullptr) {
        return false;
    }
    const EditModeState& editing = soundboard->editMode().state();
    if (!editing.isEditMode || !editing.isDirty()) {
        return false;
    }
    // A second press of the close button while the question is open asks nothing more.
    if (!m_askingToClose) {
        std::shared_ptr<EditModeBloc> editMode = soundboard->editModePtr();
        spawn(m_lifetime, [this, editMode] { return askBeforeClosing(editMode); });
    }
    return true;
}

Task<void> LorewellApp::askBeforeClosing(std::shared_ptr<EditModeBloc> editMode) {
    m_askingToClose = true;
    const bool close = co_await editMode->confirmLeavingEdits();
    m_askingToClose = false;
    if (!close || !m_watchedWindow) {
        co_return;
    }
    m_closeConfirmed = true;
    m_watchedWindow->close();
}

bool LorewellApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Close && closeWaitsForAnswer()) {
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress && m_router != nullptr && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Back) {
            backRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LorewellApp::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Escape || key == Qt::Key_Back) && m_router != nullptr) {
        backRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LorewellApp::backRequested() {
    OverlayRoute* top = OverlayNavigator::of(m_router).top();
    if (top != nullptr && top->options().aboveAll) {
        top->handleBackRequest();
        return;
    }
    if (m_feedback && m_feedback->isOpen()) {
        m_feedback->dismiss();
        return;
    }
    m_router->handleBackRequest();
}

void LorewellApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_router != nullptr) {
        m_router->setGeometry(rect());
    }
    if (m_feedback != nullptr) {
        m_feedback->place();
    }
}

void LorewellApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw
