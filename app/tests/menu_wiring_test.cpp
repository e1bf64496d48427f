#include "shell/menu_wiring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "backend/user.h"
#include "backend/user_bloc.h"
#include "bridge/audio_device_service.h"
#include "bridge/vyx_integration_service.h"
#include "catalogue/universe_repository.h"
#include "content/content_install_service.h"
#include "content/doctor.h"
#include "content/file_manager_factory.h"
#include "database/vault_startup.h"
#include "devtools/database_dumper.h"
#include "devtools/dev_screens.h"
#include "devtools/music_map_export.h"
#include "fake_secure_store.h"
#include "menus/audio_device_screen.h"
#include "menus/menu_parts.h"
#include "menus/menu_routes.h"
#include "menus/preset_manager.h"
#include "menus/settings_screen.h"
#include "menus_test_support.h"
#include "presets/category_bloc.h"
#include "presets/preset_bloc.h"
#include "presets/scene_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "root_test_services.h"
#include "runtime/dispatcher.h"
#include "selection_fakes.h"
#include "services/app_lifecycle_service.h"
#include "services/app_paths.h"
#include "services/global_data.h"
#include "services/service_locator.h"
#include "soundboard/audio_service_bloc.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "storage/vault.h"
#include "test_support.h"
#include "uikit/buttons.h"
#include "uikit/dialogs.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "update/dev_content_update_info.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class SettingsOfTheBuild : public ILWSIH {
public:
    Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
    std::string getSync(LWSIKey key) const override {
        return key == LWSIKey::WebStoreAddress ? "https://store.lorewell.invalid" : std::string();
    }
};

class IdleEngine : public IVyxIntegrationService {
public:
    Task<void> load(std::optional<std::vector<std::uint8_t>>) override { co_return; }
    void unload() override {}
    bool fellBackToDefaultDevice() const override { return false; }
};

// The engine's output devices as SDL lists them with its disk and dummy drivers.
class TwoDevices : public IAudioDeviceService {
public:
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override {
        return {{"disk", {'d', 'i', 's', 'k'}, true}, {"dummy", {'d', 'u'}, false}};
    }
    SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>&) override { return {}; }
    Task<void> persistSelection(std::optional<VyxAudioDeviceInfo>) override { co_return; }
};

// The root providers over a real encrypted database in a private HOME, with what the
// start-up steps leave in the locator, and a window the root's scope is attached to. The
// catalogue holds the universe "fantasy" with its factory preset Tavern, and the universe
// holder has it selected.
class MenuWiringWidgetTest : public AppTest {
protected:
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

        vault = registerRootTestServices(locator, time, home, "menus.vault", {4, 5, 6},
                                         std::make_shared<SettingsOfTheBuild>(), std::make_shared<IdleEngine>())
                    .vault;
        locator.registerSingleton<IAudioDeviceService>(std::make_shared<TwoDevices>());
        GlobalData::instance().filePaths.contentPath = home + "/content";

        RootPlatform platform;
        platform.audioService = [] {
            AudioServicePlatform session;
            session.startSession = [] { return DefaultAudioHandler::instance(); };
            session.prepareArtwork = [] { return std::string(); };
            return session;
        };
        providers = std::make_unique<RootProviders>(platform);
        providers->build();
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        providers->scope().attachTo(window.get());
        window->show();

        finish(providers->read<IUniverseDataProvider>()->create(fantasy.id().text(), fantasy));
        PresetData::Fields fields;
        fields.id = UuidValue(testUuid(1));
        fields.defaultDisplayName = "Tavern";
        fields.tags = {"category=Factory", "universe=fantasy"};
        finish(providers->read<VaultPresetDataDataprovider>()->create(testUuid(1), PresetData(std::move(fields))));
        // As in the program, the soundboard has made the selection holders before a universe
        // is selected: they follow the selections that come after them. Without the home
        // page, the category holder is made only when the preset manager first reads it.
        providers->read<SelectionManagerBloc>();
        providers->read<UniverseBloc>()->add(UniverseSelectEvent(fantasy));
        settle();
    }

    void TearDown() override {
        closeAllRoutes();
        window.reset();
        clearDeveloperToolServices();
        providers.reset();
        settle(100ms);
        time.flush();
        Dispatcher::instance().runPending();
        DefaultAudioHandler::resetInstance();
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
        EXPECT_TRUE(pumpUntil([&] {
            time.flush();
            return task.isDone();
        }));
        return task.result();
    }

    // The event loop and the worker pool in real time, the clock in virtual time.
    void settle(Microseconds span = 1s) {
        for (Microseconds run{0}; run < span; run += 20ms) {
            pumpUntil([] { return false; }, 2ms);
            time.advance(20ms);
        }
    }

    // The drawer as the soundboard's menu button opens it.
    void openDrawer() {
        hooks.update = update;
        hooks.go = [this](std::string location) { went.push_back(location); };
        mainMenuOpener(*providers, hooks)(window.get(), nullptr);
        settle(200ms);
    }

    void closeAllRoutes() {
        OverlayNavigator& navigator = OverlayNavigator::of(window.get());
        while (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        settle(100ms);
    }

    void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        settle(500ms);
    }

    void click(const QString& key) {
        SCOPED_TRACE(key.toStdString());
        click(window->findChild<QWidget*>(key));
    }

    // The widget named `name`, of class T (our widgets have no meta-object of their own).
    template <class T>
    T* named(const QString& name) const {
        return dynamic_cast<T*>(window->findChild<QWidget*>(name));
    }

    // Whether the topmost route holds the widget named `name`.
    bool inFront(const QString& name) const {
        OverlayRoute* top = OverlayNavigator::of(window.get()).top();
        if (top == nullptr) return false;
        if (top->objectName() == name) return true;
        const QWidget* found = top->findChild<QWidget*>(name);
        return found != nullptr;
    }

    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<Vault> vault;
    std::unique_ptr<RootProviders> providers;
    std::unique_ptr<QWidget> window;
    Universe fantasy = testUniverse(1, "fantasy");
    std::shared_ptr<IdleContentUpdate> update = std::make_shared<IdleContentUpdate>();
    MenuWiringHooks hooks;
    std::vector<std::string> went;
};

struct EntryCase {
    const char* entry;
    const char* screen;
};

// Every entry of the drawer, pressed in the running program's wiring, shows its screen in
// front, over the menu.
TEST_F(MenuWiringWidgetTest, EveryEntryOfTheDrawerOpensItsScreenInFrontOfTheMenu) {
    for (const DrawerEntry& c : kDrawerEntries) {
        SCOPED_TRACE(c.entry);
        openDrawer();
        ASSERT_TRUE(inFront(QStringLiteral("hamburger_menu_key")));
        click(QString::fromLatin1(c.entry));
        EXPECT_TRUE(inFront(QString::fromLatin1(c.screen)));
        // The menu stays beneath the screen.
        EXPECT_EQ(OverlayNavigator::of(window.get()).routes().size(), 2u);
        closeAllRoutes();
    }
    EXPECT_TRUE(uncaught.empty());
}

// The menu and the screens read the root's own holders: the universe selected in the
// root's holder names the menu's label, and the preset manager lists the root's preset
// store.
TEST_F(MenuWiringWidgetTest, TheMenuAndThePresetManagerShowTheRootsCatalogue) {
    window->resize(375, 667);
    openDrawer();
    auto* menu = named<MainMenuScreen>(QStringLiteral("hamburger_menu_key"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->universeLabel(), "fantasy");
    EXPECT_FALSE(providers->scope().exists<CategoryBloc>());
    click(QStringLiteral("menu_presets_button_key"));
    auto* manager = named<ScenePresetScreen>(QStringLiteral("scene_preset_screen"));
    ASSERT_NE(manager, nullptr);
    // Made now, after the presets were selected, it still groups them by their category.
    EXPECT_TRUE(providers->scope().exists<CategoryBloc>());
    std::vector<std::string> categories;
    std::vector<std::string> listed;
    for (const ExpansionListItemViewModel& row : manager->getPresetsAsList()) {
        categories.push_back(row.title.toStdString());
        for (const SubExpansionListItemViewModel& item : row.items) listed.push_back(item.title.toStdString());
    }
    EXPECT_EQ(categories, std::vector<std::string>{"Factory"});
    EXPECT_EQ(listed, std::vector<std::string>{"Tavern"});
}

// The content update entry starts a run with the summary, and the settings lead on to
// the engine's output devices.
TEST_F(MenuWiringWidgetTest, TheUpdateEntryStartsARunAndTheSettingsLeadToTheOutputDevices) {
    openDrawer();
    click(QStringLiteral("menu_content_update_button_key"));
    EXPECT_EQ(update->starts, 1);
    click(QStringLiteral("menu_settings_button"));
    auto* settings = named<SettingsScreen>(QStringLiteral("settings_screen"));
    ASSERT_NE(settings, nullptr);
    click(settings->audioOutputRow());
    ASSERT_TRUE(inFront(QStringLiteral("audio_device_screen")));
    auto* devices = named<AudioDeviceScreen>(QStringLiteral("audio_device_screen"));
    ASSERT_NE(devices, nullptr);
    // System default, disk and dummy.
    EXPECT_EQ(devices->rows().size(), 3u);
}

// After "Later" the holder stays pending until the next load: reopening the screen once
// showed the restart prompt again, though no new choice had been made.
TEST_F(MenuWiringWidgetTest, AfterLaterTheOutputDevicesReopenWithoutAskingForARestartEveryTime) {
    openDrawer();
    click(QStringLiteral("menu_settings_button"));
    auto* settings = named<SettingsScreen>(QStringLiteral("settings_screen"));
    ASSERT_NE(settings, nullptr);
    const auto openDevices = [&]() -> AudioDeviceScreen* {
        click(settings->audioOutputRow());
        OverlayRoute* top = OverlayNavigator::of(window.get()).top();
        return top ? dynamic_cast<AudioDeviceScreen*>(top->findChild<QWidget*>(QStringLiteral("audio_device_screen")))
                   : nullptr;
    };
    // Any "Restart required" dialog anywhere in the window.
    const auto promptsShown = [&] {
        int shown = 0;
        for (DialogTitle* title : descendantsOf<DialogTitle>(window.get())) {
            if (title->text() == QStringLiteral("Restart required") && title->isVisible()) ++shown;
        }
        return shown;
    };
    AudioDeviceScreen* devices = openDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->rows().size(), 3u);
    click(devices->rows()[2]);
    ASSERT_EQ(promptsShown(), 1);
    click(devices->restartPrompt()->findChild<QWidget*>(QStringLiteral("audio_restart_later_button")));
    EXPECT_TRUE(inFront(QStringLiteral("settings_screen"))) << "Later closes the prompt and the screen";
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        AudioDeviceScreen* again = openDevices();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->rows().size(), 3u);
        EXPECT_FALSE(again->restartPromptShown());
        EXPECT_EQ(promptsShown(), 0);
        OverlayNavigator::of(window.get()).pop();
        settle(500ms);
        ASSERT_TRUE(inFront(QStringLiteral("settings_screen")));
    }
}

// Outside developer mode the drawer has no developer entry; in developer mode the entry
// opens the developer menu, and each of its tools opens in front of it.
TEST_F(MenuWiringWidgetTest, OnlyDeveloperModeOffersTheDeveloperMenuWhoseToolsOpenOverIt) {
    openDrawer();
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("menu_developer_menu_button_key")), nullptr);
    closeAllRoutes();

    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    const std::vector<EntryCase> tools = {{"Build Information", "build_screen"},
                                          {"Internal Values", "internal_values_screen"},
                                          {"Settings", "dev_settings_screen"},
                                          {"Private Install", "private_install_screen"},
                                          {"Vault Database", "vault_information_screen"},
                                          {"Alias Production Code Audit", "alias_audit_screen"},
                                          {"Exception menu", "exception_screen"}};
    for (const EntryCase& tool : tools) {
        SCOPED_TRACE(tool.entry);
        QWidget* button = nullptr;
        for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
            if (b->text() == QString::fromLatin1(tool.entry)) button = b;
        }
        click(button);
        EXPECT_TRUE(inFront(QString::fromLatin1(tool.screen)));
        OverlayNavigator::of(window.get()).pop();
        settle(500ms);
        ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    }
    EXPECT_TRUE(uncaught.empty());

    // Without an engine the music player cannot be made: the failure is reported and the
    // tool does not appear.
    QWidget* play = nullptr;
    for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
        if (b->text() == QStringLiteral("Play Music")) play = b;
    }
    click(play);
    EXPECT_TRUE(inFront(QStringLiteral("dev_menu")));
    EXPECT_EQ(uncaught.size(), 1u);
}

// The integrity check's verdict is on the screen before its remedies begin: a remedy may
// take long (a download), and the developer reads the verdict meanwhile.
TEST_F(MenuWiringWidgetTest, TheIntegrityChecksVerdictShowsBeforeItsRemediesRun) {
    class RecordingDoctor : public LWIDoctor {
    public:
        explicit RecordingDoctor(QWidget* window) : m_window(window) {}
        bool registerRemedy(std::shared_ptr<LWIRemedy>) override { return true; }
        Task<std::vector<LWRemedyResult>> resolve(LWHealthCheckResults, std::optional<std::string> prefix) override {
            callers.push_back(prefix.value_or(""));
            shownAtResolve.push_back(shownMenuMessage(m_window));
            co_return std::vector<LWRemedyResult>{};
        }
        std::vector<std::string> callers;
        std::vector<std::optional<QString>> shownAtResolve;

    private:
        QWidget* m_window;
    };
    auto doctor = std::make_shared<RecordingDoctor>(window.get());
    ServiceLocator::instance().unregister<LWIDoctor>();
    ServiceLocator::instance().registerSingleton<LWIDoctor>(doctor);
    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
        if (b->text() == QStringLiteral("Perform Integrity Health Check")) click(b);
    }
    ASSERT_EQ(doctor->callers, std::vector<std::string>{"DevMenu Integrity Check"});
    ASSERT_TRUE(doctor->shownAtResolve.front().has_value()) << "no verdict on the screen when the remedies began";
    EXPECT_TRUE(doctor->shownAtResolve.front()->contains(QStringLiteral("Health Checks")) ||
                doctor->shownAtResolve.front()->startsWith(QStringLiteral("Check Results EMPTY")))
        << doctor->shownAtResolve.front()->toStdString();
    EXPECT_TRUE(uncaught.empty());
}

// The environment row follows the root's environment holder: after a switch and "LATER"
// it offers the way back, and a second press takes it.
TEST_F(MenuWiringWidgetTest, TheDeveloperMenusEnvironmentRowFollowsTheEnvironmentHolder) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    std::shared_ptr<VornEnvironmentCubit> environment = providers->read<VornEnvironmentCubit>();
    const EnvironmentKey first = environment->state();
    const auto buttonNamed = [&](const QString& text) -> QWidget* {
        for (RoundTextButton* b : descendantsOf<RoundTextButton>(window.get())) {
            if (b->text() == text && b->isVisible()) return b;
        }
        return nullptr;
    };
    for (const EnvironmentKey next : {EnvironmentKeyExtension::getNext(first), first}) {
        const QString name = next == EnvironmentKey::staging ? QStringLiteral("Staging") : QStringLiteral("Production");
        SCOPED_TRACE(name.toStdString());
        click(buttonNamed("Switch to Vorn " + name));
        // The restart question names the environment in the font's extra-bold face.
        QLabel* question = nullptr;
        for (QLabel* label : descendantsOf<QLabel>(window.get())) {
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Just changed to"))) question = label;
        }
        ASSERT_NE(question, nullptr);
        QTextDocument document;
        document.setHtml(question->text());
        loadKitFonts();
        std::optional<QFont> face;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().text().contains(name)) face = it.fragment().charFormat().font();
            }
        }
        ASSERT_TRUE(face.has_value());
        // The face the text is drawn in: the shipped one, not a bold one made heavier.
        const QFontInfo drawn(*face);
        EXPECT_EQ(drawn.weight(), QFont::ExtraBold);
        EXPECT_TRUE(drawn.family().startsWith(QStringLiteral("Poppins"))) << drawn.family().toStdString();
        click(buttonNamed(QStringLiteral("LATER")));
        ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
        // The key is stored first, on the storage's own thread, however long a busy machine
        // takes for it.
        const QString back = next == EnvironmentKey::staging ? QStringLiteral("Production") : QStringLiteral("Staging");
        EXPECT_TRUE(pumpUntil([&] {
            settle(20ms);
            return environment->state() == next && buttonNamed("Switch to Vorn " + back) != nullptr;
        })) << "the row offers the way back";
        EXPECT_EQ(environment->state(), next);
    }
}

// The developer menu closed while its maintenance actions wait: each still finishes, the
// deletion through the root's services to its log line, the check to its verdict's snack bar
// on the window.
TEST_F(MenuWiringWidgetTest, TheDeveloperMenusActionsFinishWhenTheMenuClosesWhileTheyWait) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    // The root's actions, each held back until the menu has gone.
    Completer<bool> menuGone;
    Completer<bool> menuGoneForTheCheck;
    DevToolsServices& services = devToolsServices();
    std::function<Task<void>()> realDeletion = services.deleteAllPrivateAssets;
    ASSERT_TRUE(realDeletion && services.runIntegrityCheck);
    bool deletionDone = false;
    std::optional<std::string> verdict;
    services.deleteAllPrivateAssets = [&, menuGone]() -> Task<void> {
        co_await menuGone;
        co_await realDeletion();
        deletionDone = true;
    };
    bool checkStarted = false;
    services.runIntegrityCheck = [&, menuGoneForTheCheck]() -> Task<IntegrityVerdict> {
        checkStarted = true;
        co_await menuGoneForTheCheck;
        verdict = "All Health Checks PASSED";
        co_return *verdict;
    };
    QWidget* menu = window->findChild<QWidget*>(QStringLiteral("dev_menu"));
    const auto press = [&](const QString& label) {
        for (RoundTextButton* b : descendantsOf<RoundTextButton>(menu)) {
            if (b->text() == label) click(b);
        }
    };
    press(QStringLiteral("Perform Integrity Health Check"));
    ASSERT_TRUE(checkStarted);
    press(QStringLiteral("Delete all private Assets"));
    GradientElevatedButton* yes = nullptr;
    for (GradientElevatedButton* b : descendantsOf<GradientElevatedButton>(window.get())) {
        if (b->text() == QStringLiteral("Yes") && b->isVisible()) yes = b;
    }
    ASSERT_NE(yes, nullptr);
    click(yes);
    QPointer<QWidget> watched = menu;
    OverlayNavigator::of(window.get()).removeRoute(OverlayNavigator::routeOf(menu));
    settle(1s);
    // What the event loop does with a closed route's widgets at its next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(watched.isNull()) << "the menu has gone";
    menuGone.complete(true);
    menuGoneForTheCheck.complete(true);
    const auto logged = [&] {
        for (const std::string& line : logLines()) {
            if (line.find("Dev menu: deleted all private assets") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(pumpUntil([&] {
        time.advance(10ms);
        return logged() && verdict.has_value();
    })) << "deleted "
        << deletionDone << ", logged " << logged() << ", verdict " << verdict.has_value() << ", errors "
        << uncaught.size();
    EXPECT_TRUE(deletionDone);
    EXPECT_EQ(shownMenuSnackBar(window.get()), std::optional<QString>(QStringLiteral("All Health Checks PASSED")));
    EXPECT_TRUE(uncaught.empty());
}

// The database overview's "LocSits Wheel" comes and goes with the root's preset holder while
// the overview stays open. The data views cover the window but for a margin, show no close
// button, and close by Escape or by a tap in that margin.
TEST_F(MenuWiringWidgetTest, TheWheelButtonFollowsThePresetHolderAndTheDataViewsCloseByEscapeOrATapBeside) {
    // A universe without presets leaves the holder with none selected.
    const Universe empty = testUniverse(2, "scifi");
    const auto selectUniverse = [&](const Universe& universe) {
        providers->read<PresetBloc>()->add(PresetUniverseSelectEvent(universe));
        settle(500ms);
    };
    selectUniverse(empty);
    ASSERT_EQ(dynamic_cast<const PresetSelectedState*>(providers->read<PresetBloc>()->state().get()), nullptr);

    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
        if (b->text() == QStringLiteral("Vault Database")) click(b);
    }
    ASSERT_TRUE(inFront(QStringLiteral("vault_information_screen")));
    QWidget* wheel = window->findChild<QWidget*>(QStringLiteral("loc_sits_wheel_button"));
    ASSERT_NE(wheel, nullptr);
    EXPECT_FALSE(wheel->isVisible()) << "no preset is selected";

    selectUniverse(fantasy);
    ASSERT_NE(dynamic_cast<const PresetSelectedState*>(providers->read<PresetBloc>()->state().get()), nullptr);
    EXPECT_TRUE(wheel->isVisible()) << "shown as soon as the holder has a selected preset";

    QApplication::setActiveWindow(window.get());
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "a tap beside");
        click(wheel);
        ASSERT_TRUE(inFront(QStringLiteral("data_display_screen")));
        auto* view = named<DevScreenFrame>(QStringLiteral("data_display_screen"));
        EXPECT_EQ(view->title(), QStringLiteral("LocSitWheel"));
        EXPECT_EQ(view->closeButton(), nullptr);
        const QRect shown(view->mapTo(window.get(), QPoint()), view->size());
        EXPECT_EQ(shown, window->rect().adjusted(40, 24, -40, -24));
        if (byEscape) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(OverlayNavigator::of(window.get()).top(), Qt::LeftButton, {}, QPoint(10, 10));
        }
        settle(500ms);
        EXPECT_TRUE(inFront(QStringLiteral("vault_information_screen")));
    }

    selectUniverse(empty);
    EXPECT_FALSE(wheel->isVisible()) << "gone with the selection";
}

// "Download LWMAP" without a Downloads folder writes nothing and shows nothing; a write that
// fails is reported and the menu goes on; one that succeeds says where the file went.
TEST_F(MenuWiringWidgetTest, TheMusicMapExportStopsWithoutADownloadsFolderAndReportsAFailedWrite) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    const auto pressExport = [&] {
        for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
            if (b->text() == QStringLiteral("Download LWMAP")) click(b);
        }
    };
    const auto reported = [&] {
        for (const std::string& line : logLines()) {
            if (line.find("LWMAP export failed") != std::string::npos) return true;
        }
        return false;
    };
    const auto shownDialog = [&] {
        for (DialogTitle* title : descendantsOf<DialogTitle>(window.get())) {
            if (title->isVisible() && title->text() == QStringLiteral("LWMAP downloaded")) return true;
        }
        return false;
    };
    const std::filesystem::path downloads = home + "/Downloads";
    ASSERT_FALSE(std::filesystem::exists(downloads));

    pressExport();
    EXPECT_TRUE(inFront(QStringLiteral("dev_menu")));
    EXPECT_FALSE(std::filesystem::exists(downloads));
    EXPECT_FALSE(reported());
    EXPECT_TRUE(uncaught.empty());

    // The export's name taken by a folder, which no write replaces.
    std::filesystem::create_directories(downloads / MusicMapExport::fileName(timeSource().wallNow()));
    pressExport();
    EXPECT_TRUE(inFront(QStringLiteral("dev_menu")));
    EXPECT_FALSE(shownDialog());
    EXPECT_TRUE(reported());
    EXPECT_TRUE(uncaught.empty());

    time.advance(2s);
    const std::filesystem::path written = downloads / MusicMapExport::fileName(timeSource().wallNow());
    pressExport();
    EXPECT_TRUE(shownDialog());
    EXPECT_TRUE(std::filesystem::is_regular_file(written));
    EXPECT_TRUE(uncaught.empty());
}

// The summary was only there when a demo program handed a vault in; in the program the
// section stayed empty.
TEST_F(MenuWiringWidgetTest, TheInternalValuesShowTheProgramsDatabaseSummary) {
    GlobalData::instance().general.setDevMenuEnabled(true);
    openDrawer();
    click(QStringLiteral("menu_developer_menu_button_key"));
    ASSERT_TRUE(inFront(QStringLiteral("dev_menu")));
    QWidget* values = nullptr;
    for (RoundTextButton* b : descendantsOf<RoundTextButton>(window->findChild<QWidget*>("dev_menu"))) {
        if (b->text() == QStringLiteral("Internal Values")) values = b;
    }
    click(values);
    ASSERT_TRUE(inFront(QStringLiteral("internal_values_screen")));
    DatabaseSummaryWidget* summary = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : OverlayNavigator::of(window.get()).top()->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<DatabaseSummaryWidget*>(w)) summary = found;
        }
        return summary != nullptr && !summary->isLoading();
    }));
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("User: "))) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().contains(QStringLiteral("\nDatabase:\n"))) << summary->text().toStdString();
}

// The free disk space shown was that of the content folder's volume; it is the download
// folder's, where the packages are written. The folders are where the file managers' start
// put them, each on a volume of its own with its own free space.
TEST_F(MenuWiringWidgetTest, TheInternalValuesMeasureTheFreeSpaceOfTheDownloadFolder) {
    constexpr std::int64_t kMB = 1024 * 1024;
    const std::string downloads = GlobalData::instance().filePaths.downloadPath;
    ASSERT_EQ(downloads, home + "/cache/download") << "set by the file managers' start";
    const std::string content = GlobalData::instance().filePaths.contentPath;
    ASSERT_FALSE(content.starts_with(home + "/cache"));
    std::vector<std::string> asked;
    setVolumeFreeBytes([&](const std::string& folder) -> std::optional<std::int64_t> {
        asked.push_back(folder);
        if (folder.starts_with(home + "/cache")) return 7000 * kMB;
        if (folder.starts_with(home)) return 1000 * kMB;
        return 3000 * kMB;
    });
    installDeveloperToolServices(*providers, hooks);
    ASSERT_TRUE(devToolsServices().systemFreeDiskSpaceMB);
    const std::optional<std::int64_t> shown = devToolsServices().systemFreeDiskSpaceMB();
    setVolumeFreeBytes({});
    EXPECT_EQ(shown, std::optional<std::int64_t>(7000));
    EXPECT_EQ(asked, std::vector<std::string>{downloads});
}

// The music player's mood and intensity follow the scenes of the root's scene holder, as
// the soundboard's do.
TEST_F(MenuWiringWidgetTest, TheMusicPlayerFollowsTheRootsSceneHolder) {
    hooks.update = update;
    installDeveloperToolServices(*providers, hooks);
    ASSERT_TRUE(devToolsServices().sceneStates);
    EXPECT_EQ(devToolsServices().sceneStates(), &providers->read<SceneBloc>()->stream());
}

}  // namespace
}  // namespace lw::test
