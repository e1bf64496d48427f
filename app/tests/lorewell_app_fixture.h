#pragma once

// The root screen as the program builds it, after what the start-up steps leave in the
// service locator, over a real encrypted database in a private HOME and without an
// engine; offline unless a test says otherwise. Shared by the root's own tests and its
// integration test against the stand-in backend.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <algorithm>

#include "backend/environment.h"
#include "backend/http_remote_client.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "backend/user_bloc.h"
#include "bridge/vyx_integration_service.h"
#include "content/file_manager_factory.h"
#include "database/vault_startup.h"
#include "devtools/rate_prompt_service.h"
#include "fake_secure_store.h"
#include "menus/main_menu.h"
#include "menus/universe_screen.h"
#include "model/configuration_repository.h"
#include "presets/selection_manager_bloc.h"
#include "root_test_services.h"
#include "runtime/dispatcher.h"
#include "screens/edit_mode_bloc.h"
#include "screens/soundboard_screen.h"
#include "services/app_lifecycle_service.h"
#include "services/app_paths.h"
#include "services/device_info.h"
#include "services/service_locator.h"
#include "services/util.h"
#include "shell/demo_mode_bloc.h"
#include "shell/demo_mode_page.h"
#include "shell/desktop_deep_link.h"
#include "shell/lorewell_app.h"
#include "shell/splash_page.h"
#include "shell/startup_steps.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "storage/vault.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "update/dev_content_update_info.h"
#include "update/update_orchestration_bloc.h"

namespace lw::test {

// The demo links' cipher of these tests; links made with another key are refused.
inline constexpr const char* kLinkKey = "0123456789abcdef0123456789ABCDEF";
inline constexpr const char* kLinkIv = "fedcba9876543210";
// "Secret pass 7!" under kLinkKey and kLinkIv (openssl enc -aes-256-cbc ... | base64).
inline constexpr const char* kSecretPass7 = "qCrSac99KmkbMyMO4kJmag==";

// Both environments on a loopback port nobody answers.
class RootTestSettings : public ILWSIH {
public:
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override {
        switch (key) {
            case LWSIKey::DemoLinkKey: return linkKey;
            case LWSIKey::DemoLinkIv: return kLinkIv;
            case LWSIKey::BannerPagesHost: return bannerPagesHost;
            case LWSIKey::DeveloperMenuKey: return developerKey;
            case LWSIKey::VornProduction:
            case LWSIKey::VornStaging:
                return "{VORN_CLIENT_ID: lorewell-app, VORN_CLIENT_SECRET: secret, ANONYMOUS_USER_NAME: "
                       "anonymous_lwa_local, ANONYMOUS_USER_PASSWORD: anonymous-password, VORN_TAC_URL: "
                       "http://127.0.0.1:9, VORN_AUTH_URL: http://127.0.0.1:9}";
            default: return std::string();
        }
    }
    std::string linkKey = kLinkKey;
    std::string bannerPagesHost;
    std::string developerKey;
};

class RootTestIdleEngine : public IVyxIntegrationService {
public:
    Task<void> load(std::optional<std::vector<std::uint8_t>>) override { co_return; }
    void unload() override {}
    bool fellBackToDefaultDevice() const override { return false; }
};

class RootTestOffline : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"none"}; }
};

template <class T>
inline T* findText(QWidget* root, const QString& text) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget); typed != nullptr && typed->text() == text) return typed;
    }
    return nullptr;
}

inline void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

// The root as the program builds it, after what the start-up steps leave in the locator,
// over a real encrypted database in a private HOME, offline, without an engine.
class LorewellAppTest : public AppTest {
protected:
    // The protected settings the root reads; the tests' own unless a fixture says otherwise.
    virtual std::shared_ptr<ILWSIH> protectedSettings() { return settings; }

    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        // The device the requests name (the logger step makes it in the program).
        finish(DeviceInfoProviderFactory::instance().create());
        ServiceLocator& locator = ServiceLocator::instance();
        locator.reset();
        store = std::make_shared<InMemorySecureStore>();
        PersistentStorage::resetInstance(store);
        Preferences::resetInstance();
        preferences = std::make_shared<Preferences>();
        finish(preferences->load());
        locator.registerSingleton<Preferences>(preferences);
        Util::setConnectivityMonitor(std::make_shared<RootTestOffline>());
        // The packaged default configuration, which the start-up state compares with the
        // database's.
        QFile defaultConfig(QStringLiteral(":/") + QString::fromUtf8(ConfigurationRepository::defaultConfigAsset));
        ASSERT_TRUE(defaultConfig.open(QIODevice::ReadOnly));
        assets.assets[ConfigurationRepository::defaultConfigAsset] = defaultConfig.readAll().toStdString();
        DesktopDeepLinkService::instance().reset();
        UniverseRecoveryFlags::reset();
        // Each test is a run of its own: home records its open once per run.
        RatePromptService::instance().resetForTesting();

        std::shared_ptr<ILWSIH> sih = protectedSettings();
        const RootTestServices services = registerRootTestServices(locator, time, home, "app.vault", {3, 1, 4}, sih,
                                                                   std::make_shared<RootTestIdleEngine>());
        vault = services.vault;
        finish(EnvironmentWriteService(services.environments, sih).loadAllEnvironmentData());
    }

    void TearDown() override {
        delete window;
        window = nullptr;
        for (int round = 0; round < 4; ++round) {
            time.flush();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            Dispatcher::instance().runPending();
        }
        DefaultAudioHandler::resetInstance();
        DesktopDeepLinkService::instance().reset();
        Util::setConnectivityMonitor(nullptr);
        ServiceLocator::instance().reset();
        vault->close();
        PersistentStorage::resetInstance();
        preferences.reset();
        Preferences::resetInstance();
        AppTest::TearDown();
    }

    template <class T>
    T finish(Task<T> task) {
        time.flush();
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    // Builds the root in a main window, as the program does, and records the road.
    void start() {
        LorewellAppPlatform platform;
        if (!programMediaSession) {
            platform.root.audioService = [] {
                AudioServicePlatform session;
                session.startSession = [] { return DefaultAudioHandler::instance(); };
                session.prepareArtwork = [] { return std::string(); };
                return session;
            };
        }
        if (httpClient) {
            platform.root.httpClient = [client = httpClient] { return client; };
        }
        platform.launcherIcon = QByteArray("not an image");
        platform.shutDown = [this] { shutDowns.push_back(downloadsCancelled()); };
        platform.navigated = [this](const RouteState& state) { road.push_back(state.path); };
        window = new QMainWindow;
        window->resize(1280, 720);
        app = new LorewellApp(nullptr, platform);
        window->setCentralWidget(app);
        window->show();
    }

    // Runs the loop, with virtual time, until `done` or the bound.
    template <class Done>
    bool settleUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return pumpUntil(
            [&] {
                time.advance(std::chrono::milliseconds(50));
                return done();
            },
            bound);
    }

    std::string page() const {
        QWidget* shown = app->content();
        return shown ? shown->objectName().toStdString() : std::string();
    }
    bool logged(const std::string& part) const {
        const std::vector<std::string> lines = logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    // The log's last lines, for a failure's message.
    std::string lastLog(std::size_t count = 30) const {
        const std::vector<std::string> lines = logLines();
        std::string text;
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
            text += lines[i] + "\n";
        }
        return text;
    }
    bool downloadsCancelled() const { return logged("Canceling all asset downloads for the shutdown"); }
    // The soundboard the home page hosts, or none while another page shows.
    SoundboardScreen* homeSoundboard() const {
        auto* home = dynamic_cast<HomePage*>(app->content());
        return home ? dynamic_cast<SoundboardScreen*>(home->screen()->soundboard()) : nullptr;
    }
    OverlayRoute* topRoute() const { return OverlayNavigator::of(app).top(); }
    // Every route off home at once, as a user closing the start's dialogs and chooser would.
    void removeAllRoutes() const {
        while (OverlayRoute* route = topRoute()) OverlayNavigator::of(app).removeRoute(route);
    }
    // A started program on home with no route over it, whose board's edit mode holder knows
    // the user preset `presetId` as the selected one (edit mode itself still off).
    EditModeBloc* editModeOfAUserPresetOnHome(const char* presetId) {
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        start();
        if (!settleUntil([&] { return page() == "home_page" && homeSoundboard() != nullptr; })) return nullptr;
        removeAllRoutes();
        if (!settleUntil([&] { return topRoute() == nullptr; })) return nullptr;
        EditModeBloc& editMode = homeSoundboard()->editMode();
        PresetData::Fields fields;
        fields.id = UuidValue(presetId);
        fields.defaultDisplayName = "Harbour Night";
        fields.tags = {"category=User", "universe=Demo"};
        const Preset preset{PresetData(std::move(fields))};
        editMode.add(EditModePresetSelected(
            std::make_shared<const SelectionManagerSelectedState>(preset.universe(), preset, RecoverSnapshot())));
        return &editMode;
    }
    // Home is the page and the widget of that name shows on it.
    bool homeShows(const char* name) const {
        const QWidget* shown = window->findChild<QWidget*>(QString::fromLatin1(name));
        return page() == "home_page" && shown != nullptr && shown->isVisible();
    }
    // The main menu in the home soundboard's drawer, while it shows. Our widgets carry no
    // meta-object of their own: found by name, told apart by their class.
    MainMenuScreen* shownMainMenu() const {
        auto* menu = dynamic_cast<MainMenuScreen*>(window->findChild<QWidget*>(QStringLiteral("hamburger_menu_key")));
        return menu != nullptr && menu->isVisible() ? menu : nullptr;
    }
    // Opens the home soundboard's drawer; the menu it shows, or none when it does not open.
    MainMenuScreen* openMainMenu() {
        SoundboardScaffold* scaffold = soundboardScaffoldKey();
        if (scaffold == nullptr) return nullptr;
        scaffold->openDrawer();
        settleUntil([&] { return shownMainMenu() != nullptr; });
        return shownMainMenu();
    }
    void escape() {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Escape);
    }

    // The program's own media session and keep-awake switch on the session bus, instead of
    // a session that reaches no bus.
    bool programMediaSession = false;
    // The root's HTTP client instead of Qt Network's, when a test sets one.
    std::shared_ptr<IHttpClient> httpClient;
    std::shared_ptr<RootTestSettings> settings = std::make_shared<RootTestSettings>();
    std::shared_ptr<InMemorySecureStore> store;
    // The preferences step of the start-up over the file as it now is, instead of the
    // fixture's load of a fresh one.
    void runPreferencesStep() {
        // Kept alive: a root that runs already may still hold the one it started with.
        earlierPreferences.push_back(preferences);
        Preferences::resetInstance();
        finish(PreferencesStartup().start());
        ASSERT_TRUE(Preferences::hasInstance());
        preferences = ServiceLocator::instance().get<Preferences>();
    }

    std::shared_ptr<Preferences> preferences;
    std::vector<std::shared_ptr<Preferences>> earlierPreferences;
    std::shared_ptr<Vault> vault;
    QMainWindow* window = nullptr;
    LorewellApp* app = nullptr;
    std::vector<std::string> road;
    std::vector<bool> shutDowns;
};

}  // namespace lw::test
