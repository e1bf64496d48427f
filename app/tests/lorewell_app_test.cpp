#include "shell/lorewell_app.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend/vorn_asset_metadata_service.h"
#include "banner_test_support.h"
#include "bridge/di_logger.h"
#include "bridge/vyx_engine.h"
#include "bridge/vyx_identity_objects.h"
#include "bridge/vyx_platform.h"
#include "catalogue/asset_kinds.h"
#include "catalogue/universe_repository.h"
#include "child_test_run.h"
#include "configuration_test_support.h"
#include "content/asset_rows.h"
#include "fake_cloud_platform.h"
#include "fake_vyx_engine.h"
#include "lorewell_app_fixture.h"
#include "menus/account_screen.h"
#include "menus/expansion_list.h"
#include "menus/menu_parts.h"
#include "menus/menu_text_field.h"
#include "menus/preset_manager.h"
#include "model/asset_variant.h"
#include "pointer_gestures.h"
#include "presets/preset_bloc.h"
#include "presets/selection_manager_bloc.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "private_session_bus.h"
#include "screens/app_bar_buttons.h"
#include "screens/list_views.h"
#include "screens/scene_details_config.h"
#include "screens/scene_details_view.h"
#include "screens/slider_views.h"
#include "screens/soundboard_layout.h"
#include "selection_fakes.h"
#include "services/ascii_text.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "services/local_cloud_platform.h"
#include "services/util.h"
#include "shell/lw_web_view_screen.h"
#include "shell/menu_wiring.h"
#include "shell/shared_preset_page.h"
#include "soundboard/audio_service_bloc.h"
#include "soundboard/load_asset_strategy.h"
#include "uikit/app_theme.h"
#include "uikit/colors.h"
#include "uikit/indicators.h"
#include "uikit/side_panel.h"
#include "uikit/sys_gesture_exclusion_bloc.h"
#include "uikit/tabs.h"
#include "update/download_bloc.h"
#include "update/update_pages.h"
#include "vorn_catalogue_builder.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

TEST_F(LorewellAppTest, AFreshStartGoesFromTheSplashPageHomeAndStartsTheAccountOnce) {
    start();
    EXPECT_EQ(page(), "splash_page");
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    // The splash page shows while the content is prepared, then runs its checks and hands
    // over to home.
    EXPECT_EQ(road, (std::vector<std::string>{"/splash_screen", "/splash_screen", "/"}));
    EXPECT_TRUE(app->contentReady());
    auto user = app->providers().read<UserBloc>();
    EXPECT_NE(dynamic_cast<const UserReadyState*>(user->state().get()), nullptr);
    // The offline version check passed without asking for the configuration; the fresh
    // installation deferred the terms to the welcome page (no dialog was shown).
    EXPECT_FALSE(logged("LWServerConfigLoader returned configMap which is null"));
    EXPECT_EQ(app->providers().read<StartupCubit>()->state().isFirstInstallation, std::optional<bool>(true));
    EXPECT_FALSE(Preferences::instance().tosAccepted());
    // The home screen hosts the soundboard, with its drawer.
    auto* home = dynamic_cast<HomePage*>(app->content());
    ASSERT_NE(home, nullptr);
    EXPECT_NE(dynamic_cast<SoundboardScreen*>(home->screen()->soundboard()), nullptr);
    EXPECT_NE(soundboardScaffoldKey(), nullptr);
}

// The two once-per-version updates belong to the splash page that has the repositories, not
// to the one shown while the content is prepared: on a fresh installation and on an earlier
// one whose marker is gone, the presets without win/lose specials get the default ones and
// the configuration of the program's own is the bundle's again before the marker is stored.
class OncePerVersionUpdates : public LorewellAppTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OncePerVersionUpdates, TheSplashPageAppliesThemBeforeStoringTheirMarker) {
    const std::string configId = "3f4b2a10-8c1e-11ee-b9d1-0242ac120002";
    const std::string presetId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac1200aa";
    const bool earlier = GetParam();
    if (earlier) {
        finish(preferences->setHasInstalledOnce(true));
        finish(preferences->setTosAccepted());
        finish(preferences->setTosVersion());
        VaultConfigurationDataProvider configurations;
        finish(configurations.create(configId, ownConfiguration(configId, 2500, 0.8)));
        PresetData::Fields fields;
        fields.id = UuidValue(presetId);
        fields.defaultDisplayName = "Old Watch";
        fields.tags = {"universe=Forest", "category=User"};
        VaultPresetDataDataprovider presets;
        finish(presets.create(presetId, PresetData(std::move(fields))));
    }
    ASSERT_EQ(preferences->isDefaultConfigUpdated(), std::nullopt);
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    EXPECT_TRUE(logged("Updating presets without winLose definition"));
    EXPECT_TRUE(logged(earlier ? "migrateWinLoseMusic finished (migrated=1, failed=0)"
                               : "migrateWinLoseMusic finished (migrated=0, failed=0)"))
        << lastLog();
    EXPECT_EQ(preferences->isDefaultConfigUpdated(), std::optional<std::string>(kDefaultConfigMarker));
    const std::optional<ConfigurationAsset> configuration = finish(VaultConfigurationDataProvider().read(configId));
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->playback().decisiveTransitions().duration, 4000) << "the bundle's";
    EXPECT_TRUE(logged("Updating default config")) << lastLog();
    EXPECT_TRUE(logged("Applying default.lwconfig after app update")) << lastLog();
    if (earlier) {
        const std::optional<PresetData> migrated = finish(VaultPresetDataDataprovider().read(presetId));
        ASSERT_TRUE(migrated.has_value());
        ASSERT_EQ(migrated->specials().size(), 2u);
        EXPECT_EQ(migrated->specials()[0]->type(), SpecialType::winCombat);
        EXPECT_EQ(migrated->specials()[1]->type(), SpecialType::loseCombat);
    }
}

INSTANTIATE_TEST_SUITE_P(FreshAndEarlier, OncePerVersionUpdates, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "an_earlier_installation" : "a_fresh_installation");
                         });

// A desktop's locale ("de_DE", "tr_TR"), made for a child run: the test machines hold none
// but C.
QString makeDesktopLocale(const QString& folder, const QString& name) {
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), name, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     folder + QStringLiteral("/") + name + QStringLiteral(".UTF-8")});
    if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0) {
        return QStringLiteral("localedef failed (the locales package holds its sources): ") +
               QString::fromLocal8Bit(localedef.readAll());
    }
    return {};
}

std::string cFixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Runs the current test again as a program of its own under the named desktop locale (made
// for it, as a desktop may lack it), with `marker` set so that the run does the checks.
void rerunUnderDesktop(const char* marker, const QString& locale) {
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const QString made = makeDesktopLocale(locales.path(), locale);
    ASSERT_TRUE(made.isEmpty()) << made.toStdString();
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = childTestEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    environment.insert(QStringLiteral("LOCPATH"), locales.path());
    environment.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The desktop's locale reaches a program that starts through LANG and LC_ALL; the program's
// own is English (United States) all the same, so that a scene's "Saved on" reads alike on
// every desktop, and the C library writes and reads numbers with a point. Run again as a
// program of its own under a German desktop, as only a start takes the desktop's locale.
TEST_F(LorewellAppTest, TheRootFixesTheProgramsLocaleWhateverTheDesktopsIs) {
    if (!qEnvironmentVariableIsSet("LW_TEST_GERMAN_DESKTOP")) {
        rerunUnderDesktop("LW_TEST_GERMAN_DESKTOP", QStringLiteral("de_DE"));
        return;
    }
    ASSERT_EQ(QLocale::system().language(), QLocale::German) << "the desktop of this run";
    // The Qt application took the desktop's locale for the C library, all but its numbers.
    ASSERT_STREQ(std::setlocale(LC_TIME, nullptr), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // As the desktop's locale writes and reads numbers, before the root takes over.
    ASSERT_NE(std::setlocale(LC_NUMERIC, ""), nullptr);
    ASSERT_EQ(cFixed(2.65), "2,65");
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);
    const DateTime saved = DateTime::fromWallTime(localWallTime(2024, 3, 5, 15, 7, 0));
    ASSERT_TRUE(SceneDetailsView::savedOnText(saved).startsWith(QStringLiteral("Saved on 5. M\u00e4rz 2024 15:07")))
        << SceneDetailsView::savedOnText(saved).toStdString();
    // The byte counts read alike whatever the C library's locale.
    EXPECT_EQ(formatBytes(1536), "1.50 KB");
    EXPECT_EQ(formatBytes(2779800), "2.65 MB");

    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(QLocale().territory(), QLocale::UnitedStates);
    const QString text = SceneDetailsView::savedOnText(saved);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Saved on Mar 5, 2024 3:07")) && text.endsWith(QStringLiteral("PM")))
        << text.toStdString();
    EXPECT_EQ(cFixed(2.65), "2.65");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    EXPECT_EQ(std::stod("0.75"), 0.75);
    EXPECT_EQ(std::to_string(0.5), "0.500000");
    // The device information the root provides, as the developer screens and the feedback
    // show it.
    const TextMap info = app->providers().read<IDeviceInfoProvider>()->deviceInfo();
    const auto memory = std::find_if(info.begin(), info.end(),
                                     [](const auto& entry) { return entry.first == "Total physical memory"; });
    ASSERT_NE(memory, info.end());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{2} [KMGT]?B$"))
                    .match(QString::fromStdString(memory->second))
                    .hasMatch())
        << memory->second;
}

// On a Turkish desktop the C library lower-cases 'I' to no 'i': every identifier, tag and
// code the program matches without regard to case must read as on any other desktop, so a
// package that writes its densities in capitals installs there too. Run again as a program
// of its own under that desktop.
TEST_F(LorewellAppTest, IdentifiersMatchWithoutRegardToCaseOnATurkishDesktopAsElsewhere) {
    if (!qEnvironmentVariableIsSet("LW_TEST_TURKISH_DESKTOP")) {
        rerunUnderDesktop("LW_TEST_TURKISH_DESKTOP", QStringLiteral("tr_TR"));
        return;
    }
    ASSERT_EQ(QLocale::system().language(), QLocale::Turkish) << "the desktop of this run";
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "tr_TR.UTF-8");
    ASSERT_NE(std::tolower('I'), 'i') << "the desktop's own folding, which the program must not use";

    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    const OrderedJson descriptor = OrderedJson::parse(R"({
        "meta": {"documentType": "asset", "assetType": "sound", "productionCode": "SND-I1"},
        "sound": {"id": "D5298FA3-AF7B-4ECA-9662-B24AF8B198C2", "defaultDisplayName": "Wind",
                  "densityLevels": [
                      {"density": "HIGH", "pageUuid": "A0000000-0000-0000-0000-00000000000A"},
                      {"density": "MEDIUM", "pageUuid": "b0000000-0000-0000-0000-000000000001"},
                      {"density": "Low", "pageUuid": "c0000000-0000-0000-0000-000000000001"}]}})");
    const SoundAsset sound = SoundAsset::fromJson(descriptor);
    EXPECT_EQ(sound.id().text(), "d5298fa3-af7b-4eca-9662-b24af8b198c2");
    ASSERT_EQ(sound.densityLevels().size(), 3u);
    EXPECT_EQ(sound.densityLevels()[0].density, SoundDensity::high);
    EXPECT_EQ(sound.densityLevels()[0].pageUuid.text(), "a0000000-0000-0000-0000-00000000000a");
    EXPECT_EQ(UuidValue("SKIN-ID").text(), "skin-id");
    EXPECT_EQ(sound.densityLevels()[1].density, SoundDensity::medium);
    EXPECT_EQ(sound.densityLevels()[2].density, SoundDensity::low);
    EXPECT_EQ(AssetVariantTypes::tryParse("LOCATION"), AssetVariantType::local);
    EXPECT_EQ(AssetVariantTypes::tryParse("LWCONFIG"), AssetVariantType::lwconfig);
    EXPECT_EQ(AssetVariantTypes::tryParse("UNIVERSE"), AssetVariantType::universe);
    EXPECT_EQ(asciiLowerCased("DSKN02-A1 I"), "dskn02-a1 i");
    EXPECT_EQ(asciiToUpper('i'), 'I');
}

// The soundboard keeps the display awake while it shows, through the system's switch that
// the shell hands it.
TEST_F(LorewellAppTest, TheSoundboardTheHomePageShowsTurnsTheShellsKeepAwakeOn) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    SoundboardScreen* soundboard = homeSoundboard();
    ASSERT_NE(soundboard, nullptr);
    const std::shared_ptr<IKeepAwake>& keepAwake = soundboard->environment().keepAwake;
    ASSERT_NE(keepAwake, nullptr);
    EXPECT_NE(dynamic_cast<DBusKeepAwake*>(keepAwake.get()), nullptr) << "the system's switch";
    EXPECT_TRUE(keepAwake->isEnabled());
}

// The soundboard the shell shows takes the list background setting from the root: the
// ambience sheet opened from its bar lies on the see-through background while the root's
// blur is on, and on its plain colour otherwise.
TEST_F(LorewellAppTest, TheSoundboardsAmbienceSheetFollowsTheRootsListBackground) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    SoundboardScreen* soundboard = homeSoundboard();
    ASSERT_NE(soundboard, nullptr);
    const std::shared_ptr<SceneDetailsConfig> config = app->providers().read<SceneDetailsConfig>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(soundboard->environment().sceneDetails, config) << "the root's one setting";
    ASSERT_FALSE(config->isTransparent());
    for (const bool blur : {true, false}) {
        SCOPED_TRACE(blur);
        config->setBlurEnabled(blur);
        // The ambience bar as the soundboard's panels build it, at the foot of the shell's soundboard.
        auto* bar = new CustomBottomSheet({[] { return new QWidget; }}, QMarginsF(25, 0, 25, 10), true, soundboard);
        bar->setGeometry(0, soundboard->height() - 60, soundboard->width(), 60);
        bar->show();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->handle()->geometry().center());
        ASSERT_TRUE(settleUntil([&] { return dynamic_cast<BottomSheetRoute*>(topRoute()) != nullptr; }));
        auto* sheet = dynamic_cast<BottomSheetRoute*>(topRoute());
        EXPECT_TRUE(bar->isOpen());
        EXPECT_EQ(sheet->isSeeThrough(), blur);
        auto* background = childOf<SeeThroughListBackground>(sheet);
        EXPECT_EQ(background != nullptr, blur);
        if (background) {
            EXPECT_EQ(background->blurSigma().has_value(), config->blurSigma() > 0);
        }
        OverlayNavigator::of(app).pop();
        ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
        delete bar;
    }
}

// The scene list's developer toolbar follows the developer flag of the running program.
TEST_F(LorewellAppTest, TheSoundboardAsksTheProgramsDeveloperFlag) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    SoundboardScreen* soundboard = homeSoundboard();
    ASSERT_NE(soundboard, nullptr);
    const std::function<bool()>& developer = soundboard->environment().isDeveloper;
    ASSERT_TRUE(developer);
    GlobalData::instance().general.setDevMenuEnabled(true);
    EXPECT_TRUE(developer());
    GlobalData::instance().general.setDevMenuEnabled(false);
    EXPECT_FALSE(developer());
}

TEST_F(LorewellAppTest, TheSoundboardsAppBarOffersTheStoreToTheAnonymousUser) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    const auto* ready = dynamic_cast<const UserReadyState*>(app->providers().read<UserBloc>()->state().get());
    ASSERT_NE(ready, nullptr);
    ASSERT_TRUE(ready->user.isAnonymousUser());
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NE(scaffold->appBarMiddle(), nullptr);
    EXPECT_EQ(scaffold->appBarMiddle()->objectName(), QStringLiteral("store_button_key"));
}

TEST_F(LorewellAppTest, TheSoundboardPlaysByTheStoredConfigurationAndByANewlyInstalledOneOnceItIsLoaded) {
    // A configuration package installed earlier, stored as the installer stores it.
    VaultConfigurationDataProvider store;
    finish(store.create("", installedConfiguration("cccccccc-0000-1000-8000-000000000001", 2500, 0.8, "hash-1")));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    const auto soundboard = [&] { return homeSoundboard(); };
    ASSERT_NE(soundboard(), nullptr);
    // Home loads the configuration; the soundboard's holders are made with it.
    ASSERT_TRUE(settleUntil([&] {
        return soundboard() != nullptr && soundboard()->playbackConfig().decisiveTransitions().duration == 2500;
    })) << "shown: "
        << page();
    EXPECT_DOUBLE_EQ(soundboard()->targetCurves().locals().evaluate(0.3), 0.8);
    EXPECT_DOUBLE_EQ(soundboard()->targetCurves().music().evaluate(0.3), 1.0);

    // A configuration installed later takes effect once home loads it again.
    finish(store.create("", installedConfiguration("cccccccc-0000-1000-8000-000000000002", 6000, 0.5, "hash-2")));
    app->go("/");
    ASSERT_TRUE(settleUntil([&] {
        return soundboard() != nullptr && soundboard()->playbackConfig().decisiveTransitions().duration == 6000;
    }));
    EXPECT_DOUBLE_EQ(soundboard()->targetCurves().locals().evaluate(0.3), 0.5);
    EXPECT_TRUE(logged("Loaded config from database"));
}

TEST_F(LorewellAppTest, TheRootProvidesEveryRouteAndAnUnknownAddressShowsTheSplashAgain) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    struct Case {
        const char* location;
        const char* page;
        const char* path;
    };
    const Case cases[] = {
        {"/demo_mode?version=2&user=demo", "demo_mode_page", "/demo_mode"},
        {"file:///tmp/Night%20Watch.lwpreset", "shared_preset_page", "/shared_preset_screen"},
        {"/no/such/page", "splash_page", "/no/such/page"},
        {"/", "home_page", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        app->go(c.location);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(app->router().current().path, c.path);
    }
    EXPECT_TRUE(logged("Route not found: "));
}

// A document opened with the program reaches the shared preset page as the system hands it
// over: a link the user made to a preset elsewhere is followed, while a named pipe, a device
// or a folder under a preset's name is refused at once, with the page's words, and the
// window goes on.
TEST_F(LorewellAppTest, TheSharedPresetPageFollowsALinkedDocumentAndRefusesWhatIsNoRegularFile) {
    namespace fs = std::filesystem;
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    const fs::path folder = fs::path(home) / "Shared Presets";
    const fs::path elsewhere = fs::path(home) / "Elsewhere" / "watch.json";
    fs::create_directories(elsewhere.parent_path());
    fs::create_directories(folder / "Folder.lwpreset" / "inside");
    std::ofstream(elsewhere, std::ios::binary) << R"({"preset": {"defaultDisplayName": "Night Watch"}})";
    fs::create_symlink(elsewhere, folder / "Linked.lwpreset");
    ASSERT_EQ(::mkfifo((folder / "Pipe.lwpreset").c_str(), 0644), 0);
    fs::create_symlink(folder / "Pipe.lwpreset", folder / "Linked Pipe.lwpreset");
    fs::create_symlink("/dev/zero", folder / "Zero.lwpreset");
    struct Case {
        const char* file;
        QString shown;
        bool refused;
    };
    const Case cases[] = {
        {"Linked.lwpreset", "Night Watch", false}, {"Pipe.lwpreset", "Unknown", true},
        {"Linked Pipe.lwpreset", "Unknown", true}, {"Zero.lwpreset", "Unknown", true},
        {"Folder.lwpreset", "Unknown", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = folder / c.file;
        app->go(QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString());
        const auto prepared = [&] {
            auto* shared = dynamic_cast<SharedPresetPage*>(app->content());
            return shared != nullptr && shared->isPrepared() ? shared : nullptr;
        };
        ASSERT_TRUE(settleUntil([&] { return prepared() != nullptr; })) << "shown: " << page() << "\n" << lastLog();
        EXPECT_EQ(prepared()->shownName(), c.shown);
        EXPECT_EQ(prepared()->localCopyPath().has_value(), !c.refused);
        EXPECT_EQ(logged("Failed prepare SharedPreset: Preset file not found: " + path.string()), c.refused)
            << lastLog();
        app->go("/");
        ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    }
    EXPECT_EQ(fs::read_symlink(folder / "Linked.lwpreset"), elsewhere);
}

TEST_F(LorewellAppTest, EscapeOnHomeClosesADialogButNotTheStartUpChooserThenTheDrawerThenAsksAndYesCancelsFirst) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && topRoute() != nullptr; }))
        << "the universe chooser should open over home";

    // Dialogs open: each Escape closes only the top one. With nothing installed the chooser
    // puts "No Universe Available" over itself once its own look for universes is done;
    // Escape before that would race it.
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);
    const auto noUniverseShown = [&] {
        QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("no_universe_dialog"));
        return dialog != nullptr && dialog->isVisible();
    };
    ASSERT_TRUE(settleUntil(noUniverseShown)) << lastLog(40);
    escape();
    ASSERT_TRUE(settleUntil([&] { return !noUniverseShown(); }));
    OverlayRoute* chooser = topRoute();
    ASSERT_NE(chooser, nullptr) << "the chooser stays under it";
    ASSERT_NE(chooser->findChild<UniverseScreenStartupScreen*>(), nullptr);
    EXPECT_EQ(page(), "home_page");
    // The start-up chooser refuses back requests: only a choice ends it.
    escape();
    int rounds = 0;
    settleUntil([&] { return ++rounds > 20; });
    EXPECT_EQ(topRoute(), chooser);
    EXPECT_TRUE(chooser->isVisible());
    OverlayNavigator::of(app).removeRoute(chooser);
    ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
    EXPECT_EQ(page(), "home_page");

    // The drawer open: only the drawer closes.
    scaffold->openDrawer();
    escape();
    settleUntil([&] { return !scaffold->isDrawerOpen(); });
    EXPECT_FALSE(scaffold->isDrawerOpen());
    EXPECT_EQ(topRoute(), nullptr);

    // Neither: the confirmation; "No" keeps the program running.
    escape();
    ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr; }));
    auto* confirmation = dynamic_cast<DialogRoute*>(topRoute());
    ASSERT_NE(confirmation, nullptr);
    EXPECT_NE(findText<QLabel>(confirmation, "Do you really want to close LW?"), nullptr);
    click(findText<RoundTextButton>(confirmation, "No"));
    settleUntil([&] { return topRoute() == nullptr; });
    EXPECT_TRUE(shutDowns.empty());
    EXPECT_EQ(page(), "home_page");

    // "Yes": the downloads are cancelled, then the shut-down starts.
    escape();
    ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr; }));
    confirmation = dynamic_cast<DialogRoute*>(topRoute());
    ASSERT_NE(confirmation, nullptr);
    click(findText<GradientElevatedButton>(confirmation, "Yes"));
    ASSERT_TRUE(settleUntil([&] { return !shutDowns.empty(); }));
    EXPECT_EQ(shutDowns, std::vector<bool>{true});
}

// A confirmed download is taken up again without asking only after an end that did not pass
// through the end of the event loop (killed, crashed). Closing the window, or answering
// "Yes" to the close question, ends the loop: the next start asks again.
TEST_F(LorewellAppTest, AnEndThroughTheEventLoopForgetsTheConfirmedDownload) {
    for (const bool askedFirst : {false, true}) {
        SCOPED_TRACE(askedFirst ? "Yes to the close question" : "window closed");
        if (askedFirst) {
            TearDown();
            SetUp();
        }
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        start();
        ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
        // The download holder as a content update run makes it, with the marker of a
        // download confirmed in it.
        (void)app->providers().read<DownloadBloc>();
        finish(PersistentStorage::instance().saveConfirmedDownloadPlan(R"({"hashes":["a"],"background":true})"));
        ASSERT_EQ(store->values.count("confirmedDownloadPlan"), 1u);
        if (askedFirst) {
            removeAllRoutes();
            ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
            escape();
            ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr; }));
            auto* confirmation = dynamic_cast<DialogRoute*>(topRoute());
            ASSERT_NE(confirmation, nullptr);
            click(findText<GradientElevatedButton>(confirmation, "Yes"));
            ASSERT_TRUE(settleUntil([&] { return !shutDowns.empty(); }));
        }
        // The toolkit's event loop ends, then the window goes, as the host program has it.
        ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        delete window;
        window = nullptr;
        app = nullptr;
        time.flush();
        Dispatcher::instance().runPending();
        EXPECT_EQ(store->values.count("confirmedDownloadPlan"), 0u);
    }
}

// The login screen opened from the menu closes on Escape, wherever the focus is, and leaves the
// menu; the re-login prompt cannot be closed, by Escape either.
TEST_F(LorewellAppTest, EscapeClosesTheMenusLoginScreenButNotTheReLoginPrompt) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return window->findChild<QWidget*>(QStringLiteral("no_universe_dialog")); }));
    removeAllRoutes();
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);
    const auto routeOfALoginInFront = [&]() -> OverlayRoute* {
        OverlayRoute* top = topRoute();
        return top != nullptr && top->findChild<AccountScreen*>() != nullptr ? top : nullptr;
    };
    const auto stillOpen = [&](OverlayRoute* route) {
        const std::vector<OverlayRoute*> routes = OverlayNavigator::of(app).routes();
        return std::find(routes.begin(), routes.end(), route) != routes.end();
    };

    scaffold->openDrawer();
    ASSERT_TRUE(settleUntil([&] { return scaffold->isDrawerOpen(); }));
    click(window->findChild<QWidget*>(QStringLiteral("login_button_key")));
    ASSERT_TRUE(settleUntil([&] { return routeOfALoginInFront() != nullptr; }));
    OverlayRoute* login = routeOfALoginInFront();
    // The focus in the form's user field.
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("email_textfield_key")), Qt::LeftButton);
    escape();
    ASSERT_TRUE(settleUntil([&] { return !stillOpen(login); }));
    EXPECT_TRUE(scaffold->isDrawerOpen()) << "only the login screen closes";

    AccountScreenContext prompt;
    prompt.userBloc = app->providers().read<UserBloc>().get();
    prompt.closable = false;
    prompt.loginTitle = QStringLiteral("Login failed. Please log in again.");
    AccountScreen::show(app, std::move(prompt)).detach();
    ASSERT_TRUE(settleUntil([&] { return routeOfALoginInFront() != nullptr && routeOfALoginInFront() != login; }));
    OverlayRoute* reLogin = routeOfALoginInFront();
    escape();
    int rounds = 0;
    settleUntil([&] { return ++rounds > 20; });
    EXPECT_EQ(topRoute(), reLogin);
    EXPECT_TRUE(stillOpen(reLogin));
}

// A universe stored after the start-up chooser was taken away is listed; the chooser on its way
// out once built its tiles from a list it no longer held.
TEST_F(LorewellAppTest, AUniverseStoredAfterTheStartUpChooserWentAwayIsListed) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return window->findChild<QWidget*>(QStringLiteral("no_universe_dialog")); }));
    removeAllRoutes();
    ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
    const Universe late = testUniverse(1, "demo");
    finish(VaultUniverseDataProvider().create(late.id().text(), late));
    std::shared_ptr<UniverseBloc> universes = app->providers().read<UniverseBloc>();
    universes->add(UniverseLoadEvent());
    ASSERT_TRUE(settleUntil([&] {
        const auto* loaded = dynamic_cast<const UniverseLoadedState*>(universes->state().get());
        return loaded != nullptr && loaded->universes && loaded->universes->size() == 1;
    }));
    int rounds = 0;
    settleUntil([&] { return ++rounds > 20; });
    ASSERT_EQ(page(), "home_page");

    const QPointer<QWidget> menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    click(menu->findChild<QWidget*>(QStringLiteral("menu_universe_button_key")));
    const auto lateTile = [&]() -> UniverseTile* {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            auto* tile = dynamic_cast<UniverseTile*>(widget);
            // A rebuilt grid's old tiles are hidden until the event loop deletes them.
            if (tile != nullptr && tile->universe().id() == late.id() && tile->isVisibleTo(window)) return tile;
        }
        return nullptr;
    };
    ASSERT_TRUE(settleUntil([&] { return lateTile() != nullptr; })) << lastLog();
    EXPECT_TRUE(lateTile()->isGreyscale()) << "a universe without presets is shown, not offered";

    // Its factory preset arrives while the chooser is open, and the holder hands on a list of
    // the same universes: the chooser offers the universe now.
    finish(VaultPresetDataDataprovider().create(testUuid(77), testPreset(77, "demo", "Factory")));
    universes->add(UniverseLoadEvent());
    EXPECT_TRUE(settleUntil([&] { return lateTile() != nullptr && !lateTile()->isGreyscale(); })) << lastLog();
}

// The open main menu follows the backend switch of the developer menu: its app bar turns to
// the staging look once the switch is stored, "LATER" answering the restart.
TEST_F(LorewellAppTest, TheOpenMainMenuTakesTheStagingLookOnceTheDeveloperMenuSwitchesTheBackend) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    GlobalData::instance().general.setDevMenuEnabled(true);
    struct DeveloperModeOfTheTest {
        ~DeveloperModeOfTheTest() { GlobalData::instance().general.setDevMenuEnabled(false); }
    } developerModeOfTheTest;
    start();
    ASSERT_TRUE(settleUntil([&] { return homeShows("no_universe_dialog"); })) << lastLog();
    removeAllRoutes();
    const QPointer<QWidget> menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    QWidget* bar = menu->findChild<QWidget*>(QStringLiteral("menu_app_bar"));
    ASSERT_NE(bar, nullptr);
    // Away from the close button and the title: the bar's own fill.
    const auto barColour = [&] { return bar->grab().toImage().pixelColor(bar->width() / 4, 3); };
    EXPECT_EQ(barColour(), QColor::fromRgba(MainColors::dark));

    click(menu->findChild<QWidget*>(QStringLiteral("menu_developer_menu_button_key")));
    ASSERT_TRUE(settleUntil([&] { return topRoute() && topRoute()->findChild<QWidget*>("dev_menu"); }));
    click(findText<RoundTextButton>(topRoute(), QStringLiteral("Switch to Vorn Staging")));
    RoundTextButton* later = nullptr;
    ASSERT_TRUE(settleUntil([&] { return (later = findText<RoundTextButton>(topRoute(), "LATER")) != nullptr; }));
    click(later);
    auto environment = app->providers().read<VornEnvironmentCubit>();
    ASSERT_TRUE(settleUntil([&] {
        return environment->state() == EnvironmentKey::staging && topRoute() &&
               topRoute()->findChild<QWidget*>("dev_menu");
    }));
    ASSERT_EQ(shownMainMenu(), menu.data()) << "the same menu, not one opened again";
    EXPECT_EQ(barColour(), QColor(Qt::yellow));
}

// Developer mode is switched in the account form, which the menu's account entry and About's
// double-tapped version open; nothing announces it, so the menu still open below shows its
// developer entry once the dialog has closed.
class DeveloperModeSwitchedInAMenuDialog : public LorewellAppTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DeveloperModeSwitchedInAMenuDialog, ShowsTheDeveloperEntryInTheOpenMenuOnceTheDialogCloses) {
    const bool viaAbout = GetParam();
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    GlobalData::instance().general.setDevMenuEnabled(false);
    struct DeveloperModeOfTheTest {
        ~DeveloperModeOfTheTest() { GlobalData::instance().general.setDevMenuEnabled(false); }
    } developerModeOfTheTest;
    settings->developerKey = "dev-lorewell";
    start();
    ASSERT_TRUE(settleUntil([&] { return homeShows("no_universe_dialog"); })) << lastLog();
    removeAllRoutes();
    const QPointer<MainMenuScreen> menu = openMainMenu();
    ASSERT_NE(menu, nullptr);
    const auto developerEntry = [&]() -> QWidget* {
        QWidget* entry = window->findChild<QWidget*>(QStringLiteral("menu_developer_menu_button_key"));
        return entry != nullptr && entry->isVisible() ? entry : nullptr;
    };
    ASSERT_EQ(developerEntry(), nullptr);
    // The drawer is a route of its own, under the dialogs.
    const std::size_t underTheDialogs = OverlayNavigator::of(app).routes().size();
    const auto accountInFront = [&]() -> AccountScreen* {
        OverlayRoute* top = topRoute();
        return top != nullptr ? top->findChild<AccountScreen*>() : nullptr;
    };

    if (viaAbout) {
        click(menu->findChild<QWidget*>(QStringLiteral("menu_about_button_key")));
        QWidget* version = nullptr;
        ASSERT_TRUE(settleUntil([&] {
            return topRoute() != nullptr &&
                   (version = topRoute()->findChild<QWidget*>(QStringLiteral("version_button_key"))) != nullptr &&
                   version->isVisible();
        }));
        click(version);
        click(version);
    } else {
        click(menu->findChild<QWidget*>(QStringLiteral("login_button_key")));
    }
    ASSERT_TRUE(settleUntil([&] { return accountInFront() != nullptr; }));
    AccountScreen* account = accountInFront();
    QWidget* password = account->passwordField()->edit();
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, QStringLiteral("dev-lorewell"));
    click(account->findChild<QWidget*>(QStringLiteral("login_action_button_key")));
    ASSERT_TRUE(settleUntil([&] { return GlobalData::instance().general.devMenuEnabled(); }));
    EXPECT_EQ(developerEntry(), nullptr) << "the menu is still below the dialog";

    // Every dialog over the menu closed, as a tap outside each would.
    while (OverlayNavigator::of(app).routes().size() > underTheDialogs) {
        OverlayRoute* top = topRoute();
        OverlayNavigator::of(app).removeRoute(top);
        ASSERT_TRUE(settleUntil([&] {
            const std::vector<OverlayRoute*> routes = OverlayNavigator::of(app).routes();
            return std::find(routes.begin(), routes.end(), top) == routes.end();
        }));
    }
    ASSERT_TRUE(settleUntil([&] { return developerEntry() != nullptr; })) << lastLog();
    EXPECT_EQ(shownMainMenu(), menu.data()) << "the same menu, not one opened again";
    EXPECT_NE(findText<RoundTextButton>(menu, QStringLiteral("Developer Menu")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(AccountAndAbout, DeveloperModeSwitchedInAMenuDialog, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "about_version" : "account_entry");
                         });

// The category holder is there before the first universe is chosen: opened for the first time
// on a universe without presets, the preset manager still shows the categories of the presets
// met before, as rows without presets.
TEST_F(LorewellAppTest, ThePresetManagerOpenedFirstOnAUniverseWithoutPresetsShowsTheCategoriesMetBefore) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    const Universe fantasy = testUniverse(1, "fantasy");
    const Universe empty = testUniverse(2, "empty");
    VaultUniverseDataProvider universeRecords;
    for (const Universe& universe : {fantasy, empty}) finish(universeRecords.create(universe.id().text(), universe));
    VaultPresetDataDataprovider presetRecords;
    finish(presetRecords.create(testUuid(1), testPreset(1, "fantasy", "factory")));
    finish(presetRecords.create(testUuid(2), testPreset(2, "fantasy", "USER")));
    start();
    ASSERT_TRUE(settleUntil([&] { return homeShows("universe_tile_empty"); })) << lastLog();
    removeAllRoutes();
    // Both universes selected without a preset screen, as a restored session selects them.
    auto presets = app->providers().read<PresetBloc>();
    auto universes = app->providers().read<UniverseBloc>();
    universes->add(UniverseSelectEvent(fantasy));
    ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const PresetSelectedState*>(presets->state().get()); }));
    universes->add(UniverseSelectEvent(empty));
    ASSERT_TRUE(settleUntil([&] {
        const auto* loaded = dynamic_cast<const PresetLoadedState*>(presets->state().get());
        return loaded != nullptr && loaded->universe.tag() == empty.tag();
    }));

    soundboardScaffoldKey()->openDrawer();
    QWidget* entry = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        entry = window->findChild<QWidget*>(QStringLiteral("menu_presets_button_key"));
        return entry != nullptr && entry->isVisible() && entry->isEnabled();
    }));
    click(entry);
    ScenePresetScreen* manager = nullptr;
    ASSERT_TRUE(settleUntil([&] {
        manager = dynamic_cast<ScenePresetScreen*>(window->findChild<QWidget*>(QStringLiteral("scene_preset_screen")));
        return manager != nullptr && manager->universeWithoutPresets();
    })) << lastLog();
    std::vector<std::string> rows;
    for (const ExpansionListItemViewModel& row : manager->getPresetsAsList()) {
        rows.push_back(row.title.toStdString());
        EXPECT_TRUE(row.items.empty()) << row.title.toStdString();
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Factory", "User"}));
}

// The window's close button asks, while edit mode holds unsaved changes, the question that
// leaving edit mode asks: a dismissal keeps the window and the edits, "Yes" closes it. With
// nothing unsaved the window closes at once.
TEST_F(LorewellAppTest, ClosingTheWindowInEditModeWithUnsavedChangesAsksFirst) {
    EditModeBloc* held = editModeOfAUserPresetOnHome("a0000000-0000-1000-8000-0000000000e1");
    ASSERT_NE(held, nullptr) << lastLog();
    EditModeBloc& editMode = *held;
    editMode.add(EditModeSet());
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode && editMode.state().newPreset.has_value(); }));
    const auto question = [&]() -> QWidget* {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() &&
                label->text() == "If you cancel without saving, your changes will be lost. Are you sure? ")
                return label;
        }
        return nullptr;
    };

    // Nothing changed yet: the window closes without a question.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(question(), nullptr);
    window->show();
    settleUntil([&] { return window->isVisible(); });

    editMode.add(EditModeSoundPanelRenamed("Night sounds"));
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isDirty(); }));
    EXPECT_FALSE(window->close()) << "the close waits for the answer";
    ASSERT_TRUE(settleUntil([&] { return question() != nullptr; }));
    EXPECT_FALSE(window->close()) << "a second press asks nothing more";
    int rounds = 0;
    settleUntil([&] { return ++rounds > 10; });
    int asked = 0;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().startsWith("If you cancel without saving") && label->isVisible()) ++asked;
    }
    EXPECT_EQ(asked, 1);
    // Dismissed: with no content installed the no-universe dialog may lie above it.
    QWidget* route = question();
    while (route != nullptr && dynamic_cast<OverlayRoute*>(route) == nullptr) route = route->parentWidget();
    ASSERT_NE(route, nullptr);
    OverlayNavigator::of(app).removeRoute(static_cast<OverlayRoute*>(route));
    ASSERT_TRUE(settleUntil([&] { return question() == nullptr; })) << lastLog(60);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(editMode.state().isEditMode);
    EXPECT_TRUE(editMode.state().isDirty()) << "the edits stay";

    EXPECT_FALSE(window->close());
    ASSERT_TRUE(settleUntil([&] { return question() != nullptr; }));
    RoundTextButton* yes = nullptr;
    for (RoundTextButton* button : childrenOf<RoundTextButton>(window)) {
        if (button->isVisible() && button->text() == "Yes") yes = button;
    }
    ASSERT_NE(yes, nullptr);
    click(yes);
    ASSERT_TRUE(settleUntil([&] { return !window->isVisible(); }));
}

// Escape on the editing board leaves edit mode as its cancel button does, asking about the
// changes only when there are some; it never asks to close the program.
TEST_F(LorewellAppTest, EscapeInEditModeLeavesItAndAsksAboutChangesNotAboutClosing) {
    EditModeBloc* held = editModeOfAUserPresetOnHome("a0000000-0000-1000-8000-0000000000e2");
    ASSERT_NE(held, nullptr) << lastLog();
    EditModeBloc& editMode = *held;
    const auto shownText = [&](const QString& text) {
        OverlayRoute* top = topRoute();
        return top != nullptr && findText<QLabel>(top, text) != nullptr;
    };
    const QString closeQuestion = QStringLiteral("Do you really want to close LW?");
    const QString editsQuestion =
        QStringLiteral("If you cancel without saving, your changes will be lost. Are you sure? ");

    // Nothing changed: edit mode ends at once.
    editMode.add(EditModeSet());
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode && editMode.state().newPreset.has_value(); }));
    escape();
    ASSERT_TRUE(settleUntil([&] { return !editMode.state().isEditMode; }));
    EXPECT_EQ(topRoute(), nullptr);

    // Changed: the question about the edits; Escape on it keeps editing, "Yes" drops them.
    editMode.add(EditModeSet());
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isEditMode; }));
    editMode.add(EditModeSoundPanelRenamed("Night sounds"));
    ASSERT_TRUE(settleUntil([&] { return editMode.state().isDirty(); }));
    escape();
    ASSERT_TRUE(settleUntil([&] { return shownText(editsQuestion); })) << lastLog(40);
    EXPECT_FALSE(shownText(closeQuestion));
    escape();
    ASSERT_TRUE(settleUntil([&] { return topRoute() == nullptr; }));
    EXPECT_TRUE(editMode.state().isEditMode);
    EXPECT_TRUE(editMode.state().isDirty()) << "the edits stay";
    escape();
    ASSERT_TRUE(settleUntil([&] { return shownText(editsQuestion); }));
    click(findText<RoundTextButton>(topRoute(), QStringLiteral("Yes")));
    ASSERT_TRUE(settleUntil([&] { return !editMode.state().isEditMode; }));
    EXPECT_FALSE(editMode.state().isDirty());

    // Out of edit mode the guard goes on as before: the close question.
    escape();
    ASSERT_TRUE(settleUntil([&] { return shownText(closeQuestion); }));
    EXPECT_TRUE(shutDowns.empty());
}

TEST_F(LorewellAppTest, AForwardedDemoLinkOpensTheDemoPageAndOneMadeWithAnotherKeyIsRefusedChangingNothing) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    // A link of our key parses.
    DesktopDeepLinkService::instance().receive(std::string("lorewell://demo_mode?version=2&user=gm&password=") +
                                               kSecretPass7 + "&preset_alias_pc=PRS-3");
    ASSERT_TRUE(settleUntil([&] { return page() == "demo_mode_page"; }))
        << page() << "\n"
        << lastLog(400)
        << (std::filesystem::copy_file(Logger::logPath(), "/tmp/lwlog.txt",
                                       std::filesystem::copy_options::overwrite_existing)
                ? ""
                : "");
    auto* valid = dynamic_cast<DemoModeScreen*>(app->content());
    ASSERT_NE(valid, nullptr);
    EXPECT_TRUE(valid->parseResult().valid);
    EXPECT_EQ(valid->parseResult().value("password"), "Secret pass 7!");
    EXPECT_EQ(valid->headline(), "Demo mode enabled");

    // The same link under another key of the right length: refused, with the reason.
    settings->linkKey = "X123456789abcdef0123456789ABCDEF";
    DesktopDeepLinkService::instance().receive(std::string("lorewell://demo_mode?version=2&user=gm&password=") +
                                               kSecretPass7 + "&preset_alias_pc=PRS-4");
    ASSERT_TRUE(settleUntil([&] {
        auto* screen = dynamic_cast<DemoModeScreen*>(app->content());
        return screen != nullptr && screen != valid && !screen->parseResult().valid;
    }));
    auto* refused = dynamic_cast<DemoModeScreen*>(app->content());
    EXPECT_EQ(refused->headline(), "Demo mode cannot be activated.\nInvalid URL.\n");
    refused->onContinue();
    ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr; }));
    bool namesThePassword = false;
    for (QLabel* label : topRoute()->findChildren<QLabel*>()) {
        namesThePassword |= label->text().contains("password (invalid)");
    }
    EXPECT_TRUE(namesThePassword);
    EXPECT_TRUE(logged("Parsing the password failed."));

    // Nothing changed: demo mode is off, no account was set aside, no selection stored.
    auto demo = app->providers().read<DemoModeBloc>();
    EXPECT_NE(dynamic_cast<const DemoDisabled*>(demo->state().get()), nullptr);
    EXPECT_FALSE(store->values.count(PersistentStorageKeys::demoModeCubitState));
    EXPECT_FALSE(store->values.count(PersistentStorageKeys::preDemoUserCubitUserId));
    EXPECT_FALSE(Preferences::instance().deeplinkPresetProductionCode().has_value());
}

// "Click to continue." logs the demo account in, which fails offline, at once. On the page
// still shown that is the failure dialog with the refusal; the router may have replaced the
// page meanwhile (Qt deletes it later), and then the failure opens no dialog over the page
// that took its place.
TEST_F(LorewellAppTest, ADemoLoginThatFailsAfterItsPageWasReplacedOpensNoDialogOverTheNextPage) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    auto user = app->providers().read<UserBloc>();
    const auto failureShown = [&] {
        for (OverlayRoute* route : OverlayNavigator::of(app).routes()) {
            for (QLabel* label : route->findChildren<QLabel*>()) {
                if (label->text().startsWith("Demo mode cannot be activated.")) return true;
            }
        }
        return false;
    };
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "the page replaced" : "the page still shown");
        DesktopDeepLinkService::instance().receive(std::string("lorewell://demo_mode?version=2&user=gm&password=") +
                                                   kSecretPass7);
        ASSERT_TRUE(settleUntil([&] { return page() == "demo_mode_page"; })) << page();
        QPointer<DemoModeScreen> screen = dynamic_cast<DemoModeScreen*>(app->content());
        ASSERT_NE(screen, nullptr);
        // The account is ready again before each press, so the login is sent.
        ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const UserReadyState*>(user->state().get()) != nullptr; }));
        screen->onContinue();
        ASSERT_TRUE(screen->isLoading());
        if (replaced) app->go("/");
        ASSERT_TRUE(settleUntil([&] {
            return dynamic_cast<const UserAuthorizedError*>(user->state().get()) != nullptr;
        })) << "the login failed\n"
            << lastLog();
        settleUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_FALSE(screen.isNull()) << "a left page is deleted later";
        EXPECT_EQ(screen->isLoading(), replaced) << "the failure is the page's only while it is shown";
        EXPECT_EQ(failureShown(), !replaced) << lastLog();
        if (!replaced) {
            // The refusal, not the time-out: the wait listened before the login went out.
            ASSERT_NE(topRoute(), nullptr);
            bool refused = false;
            for (QLabel* label : topRoute()->findChildren<QLabel*>())
                refused |= label->text().contains(kDemoLoginFailed);
            EXPECT_TRUE(refused);
            for (OverlayRoute* route : OverlayNavigator::of(app).routes()) OverlayNavigator::of(app).removeRoute(route);
            app->go("/");
            ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
            user->add(UserInitiated());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The banner site as the root's HTTP client meets it: each banner page is held until the
// test releases it, then answers with its version tag; everything else goes to Qt Network.
class HeldBannerSite : public IHttpClient {
public:
    Task<HttpResponse> send(HttpRequest request) override {
        if (request.url.find("/in-app-") == std::string::npos) {
            co_return co_await m_network.send(std::move(request));
        }
        ++asked;
        co_await m_released.future();
        HttpResponse response;
        response.statusCode = 200;
        response.body = R"(<html><head><meta lwversion="7"></head><body>News</body></html>)";
        response.request = std::move(request);
        co_return response;
    }
    void release() { m_released.complete(true); }
    int asked = 0;

private:
    QtHttpClient m_network;
    Completer<bool> m_released;
};

// Home's banner against the real banner holder and router: a start without an automatic
// content check, offline, whose home finds nothing selected and the banner undecided.
class HomeBannerRoot : public LorewellAppTest {
protected:
    void SetUp() override {
        LorewellAppTest::SetUp();
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        settings->bannerPagesHost = "banner.invalid";
        httpClient = site;
        webViewFactory() = [](const QUrl& initial, WebViewEvents events, QWidget* parent) {
            return std::make_unique<RecordingWebView>(initial, std::move(events), parent);
        };
    }
    void TearDown() override {
        LorewellAppTest::TearDown();
        webViewFactory() = before;
    }
    LWBannerActiveStates bannerState() { return app->providers().read<LWBannerActiveCubit>()->state(); }
    // Shown ones: a closed or left route is only hidden until the loop deletes it.
    bool bannerShown() const {
        const QList<QWidget*> dialogs = window->findChildren<QWidget*>("banner_dialog");
        return std::any_of(dialogs.begin(), dialogs.end(), [](QWidget* w) { return w->isVisible(); });
    }
    bool chooserShown() const {
        const std::vector<UniverseScreenStartupScreen*> choosers = childrenOf<UniverseScreenStartupScreen>(window);
        return std::any_of(choosers.begin(), choosers.end(), [](QWidget* w) { return w->isVisible(); });
    }
    // Runs the loop with the clock standing still: home's wait for the banner holder stays.
    void pumpStill(std::chrono::milliseconds span = std::chrono::milliseconds(300)) {
        pumpUntil(
            [&] {
                time.flush();
                return false;
            },
            span);
    }

    std::shared_ptr<HeldBannerSite> site = std::make_shared<HeldBannerSite>();
    WebViewFactory before = webViewFactory();
};

// The router replaces home while its start-up work waits for the banner holder; the banner
// is decided before Qt deletes the page. Nothing opens over the page that took its place:
// neither the banner nor the universe chooser that nothing selected would ask for.
TEST_F(HomeBannerRoot, AHomeReplacedDuringItsBannerWaitOpensNothingOverItsSuccessor) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << page();
    ASSERT_TRUE(pumpUntil([&] {
        time.flush();
        return logged("Auto check off; enforcement due but offline");
    })) << lastLog();
    pumpStill();
    ASSERT_EQ(bannerState(), LWBannerActiveStates::collecting);
    ASSERT_GE(site->asked, 1);
    ASSERT_FALSE(chooserShown()) << "home waits for the banner holder";
    QPointer<QWidget> home = app->content();
    app->go("/demo_mode?version=2");
    ASSERT_EQ(page(), "demo_mode_page");
    site->release();
    pumpStill();
    EXPECT_FALSE(home.isNull()) << "gone from its route, not yet deleted";
    EXPECT_EQ(bannerState(), LWBannerActiveStates::show);
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(chooserShown());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home.isNull());
    settleUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(chooserShown());
    EXPECT_EQ(page(), "demo_mode_page");
}

// A banner decided before home has set up: the universe chooser that nothing selected asks
// for opens alone (a banner under it would be closed by its Load and come back), and the
// banner opens once the chooser has closed.
TEST_F(HomeBannerRoot, ABannerDueBeforeHomeOpensTheChooserFirstAndFollowsItOnceItCloses) {
    // A universe to choose, so that the chooser shows its grid and nothing above it.
    Universe::Fields forest;
    forest.id = UuidValue("9e000000-0000-11ef-9a3c-000000000001");
    forest.tagsAsStrings = std::vector<std::string>{"universe=forest"};
    forest.defaultDisplayName = "Forest";
    finish(VaultUniverseDataProvider().create(forest.id.text(), Universe(std::move(forest))));
    site->release();
    start();
    ASSERT_TRUE(settleUntil([&] { return chooserShown(); })) << page() << "\n" << lastLog();
    EXPECT_EQ(bannerState(), LWBannerActiveStates::show);
    settleUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(bannerShown()) << "not under the chooser";
    EXPECT_TRUE(
        logged("Banner requested while the universe dialog is about to open — deferred until the dialog closes"))
        << lastLog();
    OverlayNavigator::of(app).pop();
    ASSERT_TRUE(settleUntil([&] { return bannerShown(); })) << lastLog();
    EXPECT_FALSE(chooserShown());
    EXPECT_EQ(OverlayNavigator::of(app).routes().size(), 1u);
}

TEST_F(LorewellAppTest, SplashPagesReplacedWhileTheirChecksWaitEndSafelyAndOnlyTheLastHandsOver) {
    // Online, so the version check asks for the server configuration: the stand-in
    // address refuses, and its retries keep the check waiting past the page.
    Util::setConnectivityMonitor(nullptr);
    class Online : public IConnectivityMonitor {
    public:
        Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"ethernet"}; }
    };
    Util::setConnectivityMonitor(std::make_shared<Online>());
    start();
    ASSERT_TRUE(settleUntil([&] { return app->contentReady(); }));
    ASSERT_EQ(page(), "splash_page");
    for (int i = 0; i < 3; ++i) {
        // Each unknown address builds a new splash page in place of the last one.
        app->go("/replaced-" + std::to_string(i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The retries run out (three tries, a second apart) with every page but the last gone.
    for (int i = 0; i < 20; ++i) {
        time.advance(std::chrono::seconds(1));
        pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Only the last splash page handed over; the replaced ones ended without acting.
    EXPECT_EQ(std::count(road.begin(), road.end(), "/"), 1) << page();
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(LorewellAppTest, TheUpdatePageRowsTakeKindAndSizeFromTheCatalogueMetadata) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    app->go("/content_update");
    auto* update = dynamic_cast<UpdateOrchestratorPage*>(app->content());
    ASSERT_NE(update, nullptr);

    auto metadata = std::dynamic_pointer_cast<VornAssetMetadataService>(
        ServiceLocator::instance().get<IVornAssetMetadataService>());
    ASSERT_NE(metadata, nullptr);
    VornCatalogueBuilder catalogue;
    catalogue.asset(1, "Music", {21}).variant(21, 1, {31}).alias(31, 21, {"aliasProductionCode=M1"});
    loadVornCatalogue(*metadata, catalogue);

    // A plan candidate's record: the backend alias without kind text.
    const AliasModel candidate = AliasModel::fromJson(OrderedJson::parse(
        R"({"id":31,"name":"Night","tags":[],"assetVariantId":21,"assetVariantProductionCode":"AV-21"})"));
    const std::vector<AliasTextLine> lines = update->hooks().rows.getTextList(candidate);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines[0].text, QStringLiteral("Night"));
    EXPECT_EQ(lines[1].text.toStdString(), AssetVariantTypes::displayName(AssetVariantType::music));
    EXPECT_EQ(lines[1].color, assetKindColor(AssetVariantType::music));
    if (Util::isDeveloper()) {
        ASSERT_EQ(lines.size(), 3U);
        EXPECT_TRUE(lines[2].text.contains(QStringLiteral("Size: 1021 Bytes"))) << lines[2].text.toStdString();
    }
}

// The stand-in backend serves the banner pages on a port of its own, which the setting names:
// its pages must load in the banner's view, not be sent to the desktop's browser.
TEST_F(LorewellAppTest, TheBannerPagesOfASiteOnAPortOfItsOwnLoadInTheView) {
    settings->bannerPagesHost = "127.0.0.1:8443";
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    struct NoWebView {
        WebViewFactory before = webViewFactory();
        NoWebView() {
            webViewFactory() = [](const QUrl&, WebViewEvents, QWidget*) -> std::unique_ptr<IWebView> {
                throw std::runtime_error("no web view in this test");
            };
        }
        ~NoWebView() { webViewFactory() = before; }
    } noWebView;
    std::unique_ptr<QWidget> content(bannerWebViewContent(app->providers())([] {}));
    auto* banner = dynamic_cast<LWWebViewScreen*>(content.get());
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->shouldNavigate(QUrl(QStringLiteral("https://127.0.0.1:8443/in-app-subscriber-production"))));
}

TEST_F(LorewellAppTest, FeedbackIsCapturedOverTheUsableRootWithAThreefoldScreenshotWithoutTheForm) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    std::vector<FeedbackRecord> delivered;
    app->feedback().open([&](FeedbackRecord record) { delivered.push_back(std::move(record)); });
    ASSERT_TRUE(app->feedback().isOpen());
    CustomFeedbackForm* form = app->feedback().form();
    ASSERT_NE(form, nullptr);
    // Navigate mode: the application beneath still navigates while the form is open.
    app->go("/content_update");
    EXPECT_EQ(page(), "content_update_page");
    EXPECT_TRUE(app->feedback().isOpen());
    EXPECT_GT(app->feedback().geometry().top(), 0) << "the form covers only the bottom";

    form->textField()->setPlainText(QStringLiteral("The rain is too loud"));
    click(form->submitButton());
    ASSERT_EQ(delivered.size(), 1U);
    EXPECT_EQ(delivered[0].text, "The rain is too loud");
    EXPECT_FALSE(app->feedback().isOpen());
    QImage shot;
    ASSERT_TRUE(shot.loadFromData(delivered[0].screenshot, "PNG"));
    EXPECT_EQ(shot.size(), window->size() * 3);
}

// The menu's feedback once opened under the drawer and the Advanced dialog, which lie in
// the window beside the root: pressing Feedback seemed to do nothing.
TEST_F(LorewellAppTest, FeedbackFromTheMenuOpensAboveTheDrawerAndTheDialogTakesTheTypingAndUploads) {
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    Util::setConnectivityMonitor(std::make_shared<FixedConnectivity>(std::vector<std::string>{"wifi"}));
    const std::filesystem::path cloud = std::filesystem::path(home) / "cloud";
    struct CloudOfTheTest {
        ~CloudOfTheTest() { setCloudPlatform(nullptr); }
    } cloudOfTheTest;
    setCloudPlatform(std::make_shared<LocalCloudPlatform>(cloud));
    FeedbackOverlay::unsentText().clear();
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && topRoute() != nullptr; }));
    // The start-up chooser and its "No Universe Available" go first.
    ASSERT_TRUE(settleUntil([&] { return window->findChild<QWidget*>(QStringLiteral("no_universe_dialog")); }));
    removeAllRoutes();
    SoundboardScaffold* scaffold = soundboardScaffoldKey();
    ASSERT_NE(scaffold, nullptr);

    // Opens the form from the menu, types into whatever has the focus, and sends.
    const auto sendFromTheMenu = [&](const QString& typed) {
        scaffold->openDrawer();
        settleUntil([&] { return scaffold->isDrawerOpen(); });
        QWidget* advanced = window->findChild<QWidget*>(QStringLiteral("menu_advanced_button_key"));
        EXPECT_NE(advanced, nullptr);
        if (advanced == nullptr) return QString();
        click(advanced);
        settleUntil([&] { return topRoute() && topRoute()->findChild<QWidget*>("advanced_screen"); });
        OverlayRoute* dialog = topRoute();
        EXPECT_TRUE(dialog && dialog->findChild<QWidget*>("advanced_screen"));
        if (!dialog) return QString();
        click(dialog->findChild<QWidget*>(QStringLiteral("menu_feedback_button_key")));
        settleUntil([&] { return app->feedback().isOpen(); });
        CustomFeedbackForm* form = app->feedback().form();
        EXPECT_NE(form, nullptr);
        if (form == nullptr) return QString();
        // Both the drawer and the dialog stay open, and the form is what lies on top.
        EXPECT_TRUE(scaffold->isDrawerOpen());
        EXPECT_EQ(topRoute(), dialog);
        const QPoint inField = form->textField()->mapTo(window, form->textField()->rect().center());
        QWidget* hit = window->childAt(inField);
        EXPECT_TRUE(hit != nullptr && (hit == form->textField() || form->textField()->isAncestorOf(hit)))
            << (hit ? hit->metaObject()->className() : "nothing");
        const QString before = form->textField()->toPlainText();
        // Typed at the window, as the keyboard does: it reaches the form's field.
        for (const QChar c : typed) QTest::keyClick(window->windowHandle(), c.toLatin1());
        EXPECT_EQ(form->textField()->toPlainText(), before + typed);
        click(form->submitButton());
        EXPECT_FALSE(app->feedback().isOpen());
        return before;
    };
    const auto closeAll = [&] {
        removeAllRoutes();
        settleUntil([&] { return !scaffold->isDrawerOpen(); });
    };
    // The uploaded screenshots' texts: a short text is the object name's part after the
    // upload time.
    const auto uploaded = [&] {
        std::vector<std::string> texts;
        const std::filesystem::path folder = cloud / "storage" / "feedback";
        if (!std::filesystem::exists(folder)) return texts;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.starts_with("Text-") && name.find(':') != std::string::npos) {
                texts.push_back(name.substr(name.find(':') + 1));
            }
        }
        return texts;
    };

    // No support address in these settings: the e-mail cannot be made and the upload
    // carries the feedback.
    EXPECT_EQ(sendFromTheMenu(QStringLiteral("Rain too loud")), QString());
    ASSERT_TRUE(settleUntil([&] { return uploaded().size() == 1; })) << lastLog();
    EXPECT_EQ(uploaded(), std::vector<std::string>{"Rain too loud"});
    closeAll();

    // A refused upload shows its failure and keeps the text for the next form.
    auto refusing = std::make_shared<RecordingCloudPlatform>();
    refusing->failByteUploads = true;
    setCloudPlatform(refusing);
    sendFromTheMenu(QStringLiteral("Wind stops"));
    ASSERT_TRUE(settleUntil([&] {
        return topRoute() && topRoute()->findChild<QWidget*>(QStringLiteral("feedback_upload_failed_dialog"));
    }));
    EXPECT_EQ(FeedbackOverlay::unsentText(), "Wind stops");
    closeAll();

    // The next form the menu opens holds it; once sent it is let go.
    setCloudPlatform(std::make_shared<LocalCloudPlatform>(cloud));
    EXPECT_EQ(sendFromTheMenu(QStringLiteral(" again")), QStringLiteral("Wind stops"));
    ASSERT_TRUE(settleUntil([&] { return uploaded().size() == 2; })) << lastLog();
    const std::vector<std::string> texts = uploaded();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Wind stops again"), texts.end());
    EXPECT_TRUE(FeedbackOverlay::unsentText().empty());
}

TEST_F(LorewellAppTest, TheScreensTakeTheRootsThemeNotThePaletteOfTheMoment) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    const AppTheme& theme = loreWellTheme();
    // A palette switch after the root was built reaches the screens only after a restart.
    const bool legacyNow = MainColors::middle2 == 0xFF46454D;
    MainColors::applyPalette(!legacyNow);
    ASSERT_NE(MainColors::middle2, theme.snackBarBackground);
    EXPECT_EQ(appTheme().snackBarBackground, theme.snackBarBackground);
    EXPECT_EQ(appTheme().error, theme.error);

    noticeSink().showNotice(app, QStringLiteral("Logged out."), kLongNoticeMs);
    QWidget* bar = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>(QStringLiteral("menu_snack_bar"))) {
        if (!child->isHidden()) bar = child;
    }
    ASSERT_NE(bar, nullptr);
    const QImage picture = window->grab().toImage();
    const QPoint inside = bar->mapTo(window, QPoint(34, bar->height() / 2));
    EXPECT_EQ(picture.pixelColor(inside * picture.devicePixelRatio()).rgb() & 0xFFFFFF,
              theme.snackBarBackground & 0xFFFFFF);
    MainColors::applyPalette(legacyNow);
}

// The program against a session bus of the test's own, whose ScreenSaver service sees the
// program keep the machine awake.
class KeepAwakeBusIntegration : public LorewellAppTest {
protected:
    static void SetUpTestSuite() { PrivateSessionBus::instance(); }
    void SetUp() override {
        ASSERT_FALSE(PrivateSessionBus::instance().address().isEmpty()) << PrivateSessionBus::instance().failure();
        LorewellAppTest::SetUp();
        programMediaSession = true;
        ASSERT_TRUE(m_screenSaver.start());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(m_screenSaver.inhibitor.service()))
            << "this process's session bus is another one: run the suite in a process of its own";
    }

    // The answers come from another process: the bound is real time, virtual time runs too.
    bool busSettleUntil(const std::function<bool()>& done) { return settleUntil(done, std::chrono::seconds(15)); }

    // Runs playerctl against the program's media session while the loop answers it.
    void playerctl(const QString& command) {
        QProcess process;
        PrivateSessionBus::instance().startOnBus(process, QStringLiteral("playerctl"),
                                                 {QStringLiteral("--player=lorewell"), command});
        EXPECT_TRUE(busSettleUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    std::vector<std::string> screenSaverCalls() const { return m_screenSaver.inhibitor.calls(); }

private:
    FakeBusInhibitorService m_screenSaver{FakeBusInhibitor::Kind::screenSaver, QStringLiteral("lw-keep-awake-system")};
};

// Shown, the soundboard keeps the display awake through the shell's switch; playing, started
// by the system's media keys on the program's media session, takes the playback's own
// inhibitor, which pausing gives back while the soundboard's stays.
TEST_F(KeepAwakeBusIntegration, TheShownSoundboardAndPlayingInhibitSleepOnTheSessionBus) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    ASSERT_TRUE(busSettleUntil([&] { return screenSaverCalls().size() == 1; })) << lastLog();
    EXPECT_EQ(screenSaverCalls(), (std::vector<std::string>{"Inhibit 42 for Lorewell"}));

    std::shared_ptr<AudioServiceBloc> audio = app->providers().read<AudioServiceBloc>();
    ASSERT_TRUE(busSettleUntil([&] { return audio->state()->kind == AudioServiceState::Kind::paused; }));
    playerctl(QStringLiteral("play"));
    ASSERT_TRUE(busSettleUntil([&] { return audio->state()->kind == AudioServiceState::Kind::playing; }));
    ASSERT_TRUE(busSettleUntil([&] { return screenSaverCalls().size() == 2; }));
    EXPECT_EQ(screenSaverCalls().back(), "Inhibit 43 for Lorewell");

    playerctl(QStringLiteral("pause"));
    ASSERT_TRUE(busSettleUntil([&] { return screenSaverCalls().size() == 3; }));
    EXPECT_EQ(screenSaverCalls().back(), "UnInhibit 43") << "the soundboard's inhibitor stays while it shows";
}

// Quitting with a dialog open: the window goes with the dialog in it, then what is queued
// runs once more, as the program does when its application object goes. The coroutine that
// awaited the dialog ends by cancellation: none of its code after the dialog runs, and its
// frame is freed rather than left suspended past the program's end.
TEST_F(LorewellAppTest, QuittingWithADialogOpenEndsTheCoroutineThatAwaitsIt) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }));
    removeAllRoutes();
    settleUntil([&] { return false; }, std::chrono::milliseconds(200));

    struct FrameWatch {
        bool* gone;
        ~FrameWatch() { *gone = true; }
    };
    bool frameGone = false;
    bool ranOn = false;
    Lifetime owner;  // outlives the window, as the services that open dialogs do
    spawn(owner, [&]() -> Task<void> {
        FrameWatch watch{&frameGone};
        co_await showKitDialog(app, new QLabel(QStringLiteral("Still open at exit")), true);
        ranOn = true;
    });
    ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr; }));
    EXPECT_FALSE(frameGone);

    delete window;
    window = nullptr;
    app = nullptr;
    Dispatcher::instance().runPending();
    EXPECT_TRUE(frameGone);
    EXPECT_FALSE(ranOn);
}

// A start in demo mode computes the demo's content plan before it leaves the splash. Offline
// the plan cannot be had: the demo mode holder keeps its initial state, so neither the
// content update page nor the home page (and with it the quit button) is reached, and the
// set-aside account stays as it was stored.
TEST_F(LorewellAppTest, ADemoStartOfflineStaysOnTheSplashWhileItsPlanCannotBeComputed) {
    store->values[PersistentStorageKeys::demoModeCubitState] = "true";
    store->values[PersistentStorageKeys::preDemoUserCubitUserId] = "gm-1";
    store->values[PersistentStorageKeys::preDemoUserCubitUserEmail] = "gm@example.org";
    store->values[PersistentStorageKeys::preDemoUserCubitUserPassword] = "s3cret";
    store->values[PersistentStorageKeys::preDemoUserCubitUserIsAnon] = "false";
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "splash_page"; }));
    auto demo = app->providers().read<DemoModeBloc>();
    EXPECT_FALSE(settleUntil([&] { return page() != "splash_page"; }, std::chrono::seconds(5))) << page();
    EXPECT_NE(dynamic_cast<const DemoInitial*>(demo->state().get()), nullptr);
    EXPECT_FALSE(logged("Loaded user before demo: "));
    EXPECT_EQ(store->values[PersistentStorageKeys::demoModeCubitState], "true");
    EXPECT_EQ(store->values[PersistentStorageKeys::preDemoUserCubitUserEmail], "gm@example.org");
}

// The root provides its one gesture-exclusion holder to what it builds below it: the
// holder the pages' sliders find above them is the root's.
TEST_F(LorewellAppTest, TheGestureExclusionHolderFoundBelowTheRootIsTheRoots) {
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; })) << "shown: " << page();
    const std::shared_ptr<SysGestureExclusionBloc> root = app->providers().read<SysGestureExclusionBloc>();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(SysGestureExclusionBloc::providedAbove);
    EXPECT_EQ(SysGestureExclusionBloc::providedAbove(app), root);
    SoundboardScreen* soundboard = homeSoundboard();
    ASSERT_NE(soundboard, nullptr);
    EXPECT_EQ(SysGestureExclusionBloc::providedAbove(soundboard), root);
}

// In landscape, Escape leaves the preset manager as its close button does: after browsing,
// the universe and preset that play are the selected ones again.
// The root over the scripted fake engine, whose playback stacks the soundboard's resource
// loader finds, with the universe "demo" of two presets; the soundboard plays Demo Adventure.
class LorewellAppOnFakeEngine : public LorewellAppTest {
protected:
    void SetUp() override {
        LorewellAppTest::SetUp();
        resetBridge();
        VyxPlatform::instance().startup();
        VyxEngine::create(2, 48000, 1024)->startup();
        for (const auto& [name, linked] :
             {std::pair{PlaybackStackNames::locals, false}, std::pair{PlaybackStackNames::globals, false},
              std::pair{PlaybackStackNames::music, true}, std::pair{PlaybackStackNames::sounds, false}}) {
            stacks.push_back(VyxEngine::instance().playbackStackFactory.create(name, linked));
        }
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        finish(VaultUniverseDataProvider().create(demo.id().text(), demo));
        for (const auto& [n, name] : {std::pair{1, "Demo Adventure"}, std::pair{2, "Demo Dungeon"}}) {
            PresetData::Fields fields;
            fields.id = UuidValue(testUuid(n));
            fields.defaultDisplayName = name;
            fields.tags = {"category=Factory", "universe=demo"};
            finish(VaultPresetDataDataprovider().create(testUuid(n), PresetData(std::move(fields))));
        }
    }
    void TearDown() override {
        LorewellAppTest::TearDown();
        stacks.clear();
        resetBridge();
    }
    static void resetBridge() {
        VyxRegistries::reset();
        if (VyxEngine::exists()) VyxEngine::release(&VyxEngine::instance());
        VyxPlatform::resetInstance();
        DILogger::resetInstance();
    }

    // Starts the root, closes the start-up chooser and plays Demo Adventure.
    void startPlaying() {
        start();
        ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && topRoute() != nullptr; }));
        closeRoutes();
        app->providers().read<UniverseBloc>()->add(UniverseSelectEvent(demo));
        ASSERT_TRUE(settleUntil([&] { return highlighted() == "Demo Adventure"; }));
        const auto* adventure = dynamic_cast<const PresetSelectedState*>(presets()->state().get());
        app->providers().read<SelectionManagerBloc>()->add(SelectionManagerSelectEvent(demo, adventure->preset, false));
        ASSERT_TRUE(settleUntil([&] { return playing() == "Demo Adventure"; })) << lastLog();
    }
    void closeRoutes() {
        OverlayNavigator& navigator = OverlayNavigator::of(app);
        while (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        settleUntil([&] { return topRoute() == nullptr; });
    }
    std::shared_ptr<PresetBloc> presets() { return app->providers().read<PresetBloc>(); }
    // The preset holder's selection: the preset the manager highlights.
    std::string highlighted() {
        const auto* state = dynamic_cast<const PresetSelectedState*>(presets()->state().get());
        return state ? state->preset.name() : std::string();
    }
    std::string playing() {
        const auto* state = dynamic_cast<const SelectionManagerSelectedState*>(
            app->providers().read<SelectionManagerBloc>()->state().get());
        return state ? state->preset.name() : std::string();
    }
    // The preset manager as the main menu's entry opens it.
    ScenePresetScreen* openManager() {
        SoundboardScaffold* scaffold = soundboardScaffoldKey();
        if (scaffold == nullptr) return nullptr;
        scaffold->openDrawer();
        QWidget* entry = nullptr;
        settleUntil([&] { return (entry = window->findChild<QWidget*>("menu_presets_button_key")) != nullptr; });
        if (entry == nullptr) return nullptr;
        click(entry);
        ScenePresetScreen* screen = nullptr;
        settleUntil([&] {
            // One closed before may wait for its deletion.
            for (QWidget* widget : window->findChildren<QWidget*>("scene_preset_screen")) {
                auto* shown = dynamic_cast<ScenePresetScreen*>(widget);
                if (shown && shown->isVisible()) screen = shown;
            }
            return screen != nullptr && screen->highlightedPreset().has_value();
        });
        return screen;
    }
    static ExpansionSubtitle* row(ScenePresetScreen* screen, const QString& name) {
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            auto* row = dynamic_cast<ExpansionSubtitle*>(widget);
            if (row && row->isVisible() && row->viewModel().title == name) return row;
        }
        return nullptr;
    }

    const Universe demo = testUniverse(1, "demo");
    FakeVyxEngine fake;
    ScopedVyxSymbolResolver resolverScope{fake.resolver()};
    std::vector<VyxPlaybackStackPtr> stacks;
};

// In landscape, Escape leaves the preset manager as its close button does: after browsing,
// the universe and preset that play are the selected ones again.
TEST_F(LorewellAppOnFakeEngine, EscapeLeavesThePresetManagerShowingThePlayingPresetAgain) {
    startPlaying();
    QPointer<ScenePresetScreen> screen = openManager();
    ASSERT_NE(screen, nullptr);
    ExpansionSubtitle* dungeon = nullptr;
    ASSERT_TRUE(settleUntil([&] { return (dungeon = row(screen, "Demo Dungeon")) != nullptr; }));
    click(dungeon);
    ASSERT_TRUE(settleUntil([&] { return screen->highlightedPreset()->name() == "Demo Dungeon"; }));
    EXPECT_EQ(highlighted(), "Demo Dungeon");

    escape();
    ASSERT_TRUE(settleUntil([&] { return screen.isNull() || !screen->isVisible(); }));
    EXPECT_EQ(highlighted(), "Demo Adventure");
    closeRoutes();
    screen = openManager();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->highlightedPreset()->name(), "Demo Adventure");
    EXPECT_EQ(playing(), "Demo Adventure");
}

// A sideways drag of 180 in 270 ms that starts on Demo Dungeon highlights nothing, with the
// manager as a dialog and as a page of its own.
TEST_F(LorewellAppOnFakeEngine, ASidewaysDragOnAPresetRowHighlightsNothing) {
    startPlaying();
    for (const QSize size : {QSize(1280, 720), QSize(375, 667)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window->resize(size);
        QPointer<ScenePresetScreen> screen = openManager();
        ASSERT_NE(screen, nullptr);
        ExpansionSubtitle* dungeon = nullptr;
        ASSERT_TRUE(settleUntil([&] { return (dungeon = row(screen, "Demo Dungeon")) != nullptr; }));
        const QPoint from = dungeon->mapTo(window, dungeon->rect().center() - QPoint(90, 0));
        ASSERT_EQ(pressTarget(window, from), dungeon);
        dragOn(window, Drag{from, from + QPoint(180, 0), 10, 27, 0});
        settleUntil([] { return QScroller::activeScrollers().isEmpty(); });
        EXPECT_EQ(screen->highlightedPreset()->name(), "Demo Adventure");
        EXPECT_EQ(highlighted(), "Demo Adventure");
        closeRoutes();
    }
}

}  // namespace
}  // namespace lw::test
