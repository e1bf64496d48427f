// A content update of the program as the root builds it, against the stand-in backend on
// loopback: the demo universe's catalogue, with download links whose hashes the backend
// wrote in upper-case digits and one whose hash is no digest at all.

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>

#include "banner_test_support.h"
#include "catalogue/alias_repository.h"
#include "catalogue/vorn_asset_metadata_service.h"
#include "presets/preset_metadata_repository.h"
#include "screens/app_bar_buttons.h"
#include "services/outside_input.h"
#include "shell/demo_content_installer.h"
#include "shell/shared_preset_page.h"
#include "stand_in_root_fixture.h"
#include "storage/preferences_store.h"
#include "uikit/indicators.h"
#include "widget_queries.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

nlohmann::json readJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return nlohmann::json::parse(in);
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// One package of the served catalogue: its variant and the name of its one alias.
struct ServedPackage {
    std::int64_t variantId = 0;
    std::int64_t aliasId = 0;
    std::string aliasName;
    std::string hash;  // as generated: lower-case hex
};

class ContentUpdateIntegration : public StandInRootTest {
protected:
    // The demo universe's catalogue as the generator wrote it; packages are read in place.
    static nlohmann::json demoCatalogue() {
        nlohmann::json catalogue = readJsonFile(fs::path(LW_DEMO_UNIVERSE) / "backend-catalogue.json");
        catalogue["folder"] = LW_DEMO_UNIVERSE;
        return catalogue;
    }

    // The packages of one asset type, or of one alias name, in catalogue order.
    static std::vector<ServedPackage> packages(const nlohmann::json& catalogue, const std::string& type,
                                               const std::string& aliasName = {}) {
        std::set<std::int64_t> assetIds;
        for (const auto& asset : catalogue["assets"]) {
            if (asset["assetType"] == type) assetIds.insert(asset["id"].get<std::int64_t>());
        }
        std::vector<ServedPackage> found;
        for (const auto& variant : catalogue["assetVariants"]) {
            if (!assetIds.contains(variant["assetId"].get<std::int64_t>())) continue;
            ServedPackage package{variant["id"].get<std::int64_t>(), 0, "", variant["fileHash"].get<std::string>()};
            for (const auto& alias : catalogue["aliases"]) {
                if (alias["assetVariantId"] != package.variantId) continue;
                package.aliasId = alias["id"].get<std::int64_t>();
                package.aliasName = alias["name"];
            }
            if (aliasName.empty() || package.aliasName == aliasName) found.push_back(package);
        }
        return found;
    }

    // The backend lists this package's hash as `hash`, in its variant and its download link.
    static void serveWithHash(nlohmann::json& catalogue, const ServedPackage& package, const std::string& hash) {
        for (auto& variant : catalogue["assetVariants"]) {
            if (variant["id"] == package.variantId) variant["fileHash"] = hash;
        }
        for (auto& entry : catalogue["packages"]) {
            if (entry["assetVariantId"] == package.variantId) entry["hash"] = hash;
        }
    }

    // The accounts no longer own this package's alias.
    static void disown(nlohmann::json& catalogue, const ServedPackage& package) {
        auto& owned = catalogue["owned"]["*"];
        owned.erase(std::remove(owned.begin(), owned.end(), nlohmann::json(package.aliasId)), owned.end());
    }

    // The last made shown widget whose accessible name is `text` (buttons carry their label).
    QWidget* shownNamed(const QString& text) const {
        QWidget* last = nullptr;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->accessibleName() == text) last = widget;
        }
        return last;
    }

    bool press(const QString& text, std::chrono::seconds bound = std::chrono::seconds(60)) {
        if (!settleUntil([&] { return shownNamed(text) != nullptr; }, bound)) return false;
        click(shownNamed(text));
        return true;
    }

    QWidget* shownObject(const QString& name) const {
        for (QWidget* widget : window->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) return widget;
        }
        return nullptr;
    }
    bool clickObject(const QString& name, std::chrono::seconds bound = std::chrono::seconds(60)) {
        if (!settleUntil([&] { return shownObject(name) != nullptr; }, bound)) return false;
        click(shownObject(name));
        return true;
    }

    // A start in demo mode with `before` set aside as the account of before the demo,
    // through the demo's own content update (each of its steps taken once) to home.
    // `beforeClose` runs just before the update's summary is closed.
    void startInDemoUntilHome(const BackendStandInAccount& before, const std::function<void()>& beforeClose = {}) {
        standIn->loadCatalogue(demoCatalogue());
        store->values[PersistentStorageKeys::demoModeCubitState] = "true";
        store->values[PersistentStorageKeys::preDemoUserCubitUserId] = before.id.empty() ? "gm-alice" : before.id;
        store->values[PersistentStorageKeys::preDemoUserCubitUserEmail] = before.email;
        store->values[PersistentStorageKeys::preDemoUserCubitUserPassword] = before.password;
        store->values[PersistentStorageKeys::preDemoUserCubitUserIsAnon] = "false";
        start();
        auto demo = app->providers().read<DemoModeBloc>();
        ASSERT_TRUE(settleUntil([&] { return dynamic_cast<const DemoEnabled*>(demo->state().get()) != nullptr; },
                                std::chrono::seconds(60)))
            << page() << "\n"
            << lastLog();
        ASSERT_TRUE(settleUntil([&] { return page() == "content_update_page"; }, std::chrono::seconds(60)))
            << page() << "\n"
            << lastLog();
        std::set<QWidget*> pressed;
        const auto pressOnce = [&](QWidget* widget) {
            if (widget != nullptr && pressed.insert(widget).second) click(widget);
        };
        ASSERT_TRUE(settleUntil(
            [&] {
                if (page() != "content_update_page") return true;
                pressOnce(shownNamed("Download"));
                pressOnce(shownNamed("ACCEPT & CONTINUE"));
                if (QWidget* close = shownObject("menu_content_update_close_button_key");
                    close != nullptr && !pressed.contains(close) && beforeClose) {
                    beforeClose();
                }
                pressOnce(shownObject("menu_content_update_close_button_key"));
                return false;
            },
            std::chrono::seconds(300)))
            << lastLog();
        ASSERT_TRUE(settleUntil([&] { return page() == "home_page"; }, std::chrono::seconds(60))) << page();
    }

    // "Quit Demo", then "Confirm" in its dialog (`route`, `dialog`), the set-aside account's
    // login held by the stand-in until the test releases it; ends once that login is held.
    void confirmQuitWithTheLoginHeld(QWidget* quit, OverlayRoute*& route, QPointer<QuitDemoDialog>& dialog) {
        click(quit);
        ASSERT_TRUE(
            settleUntil([&] { return topRoute() != nullptr && childOf<QuitDemoDialog>(topRoute()) != nullptr; }));
        route = topRoute();
        dialog = childOf<QuitDemoDialog>(route);
        standIn->clearRequests();
        standIn->injectFault({.path = standIn->tokenPath(), .method = "POST", .body = {}, .hold = true, .count = -1});
        click(findText<GradientElevatedButton>(dialog, QStringLiteral("Confirm")));
        ASSERT_TRUE(dialog->isQuitting());
        // The control calls block: the loop sends the login while the test polls for it.
        ASSERT_TRUE(settleUntil([&] {
            for (const BackendStandInRequest& request : standIn->requests().to(standIn->tokenPath())) {
                if (request.status == 0) return true;
            }
            return false;
        })) << lastLog();
    }
};

TEST_F(ContentUpdateIntegration, UpperCaseDigestsAreTheSameDigestAndANonHexHashSkipsOnlyItsPackage) {
    nlohmann::json catalogue = demoCatalogue();
    const std::vector<ServedPackage> sounds = packages(catalogue, "Sound");
    ASSERT_GE(sounds.size(), 2u);
    const ServedPackage upperSound = sounds[0];
    const ServedPackage refusedSound = sounds[1];
    const std::vector<ServedPackage> jig = packages(catalogue, "Music", "Tavern Jig");
    ASSERT_EQ(jig.size(), 1u);
    const ServedPackage upperMusic = jig[0];
    // Two links in upper-case digits: an owned sound, and the music the music map names,
    // which the program fetches by the catalogue's hash from the asset host.
    serveWithHash(catalogue, upperSound, upper(upperSound.hash));
    serveWithHash(catalogue, upperMusic, upper(upperMusic.hash));
    const std::string notADigest = "sha256:" + refusedSound.hash;
    serveWithHash(catalogue, refusedSound, notADigest);
    // Music the music map names and the accounts do not own, whose catalogue hash is no
    // digest: only that title is left out.
    const std::vector<ServedPackage> omen = packages(catalogue, "Music", "Dark Omen");
    ASSERT_EQ(omen.size(), 1u);
    const ServedPackage refusedMusic = omen[0];
    disown(catalogue, refusedMusic);
    serveWithHash(catalogue, refusedMusic, "not-a-digest");
    standIn->loadCatalogue(catalogue);

    start();
    ASSERT_TRUE(press("Download", std::chrono::seconds(120))) << page() << "\n" << lastLog();
    ASSERT_TRUE(press("ACCEPT & CONTINUE")) << lastLog();
    ASSERT_TRUE(settleUntil([&] { return app->findChild<QWidget*>("menu_content_update_close_button_key") != nullptr; },
                            std::chrono::seconds(600)))
        << lastLog();

    // Every package but the refused one is installed; the upper-case ones under the
    // lower-case form of their digest.
    const std::vector<Alias> installed = finish(app->providers().read<IAliasRepository>()->getAllAliases());
    std::map<std::string, std::optional<std::string>> hashByName;
    for (const Alias& alias : installed) hashByName[alias.model().name()] = alias.assetVariantHash();
    EXPECT_EQ(installed.size(), catalogue["packages"].size() - 2);
    EXPECT_EQ(hashByName[upperSound.aliasName], upperSound.hash);
    EXPECT_EQ(hashByName[upperMusic.aliasName], upperMusic.hash);
    EXPECT_FALSE(hashByName.contains(refusedSound.aliasName));
    EXPECT_FALSE(hashByName.contains(refusedMusic.aliasName));
    EXPECT_FALSE(logged("Failed to install"));

    // No file anywhere is named after a hash that is not lower-case hex.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, upper(upperSound.hash)) << entry.path();
        EXPECT_NE(name, upper(upperMusic.hash)) << entry.path();
        EXPECT_EQ(name.find("sha256:"), std::string::npos) << entry.path();
        EXPECT_NE(name, "not-a-digest") << entry.path();
    }

    // The refusal is no network failure: no call was repeated, and the list of links was
    // answered once (a first answer 401 only asks for the token).
    EXPECT_FALSE(logged("Action failed. Exception:"));
    const BackendStandInLog requests = standIn->requests();
    const std::vector<BackendStandInRequest> links = requests.to("/api/v1/avdl");
    EXPECT_EQ(std::count_if(links.begin(), links.end(), [](const auto& request) { return request.status == 200; }), 1);
    EXPECT_EQ(requests.to("/" + upper(upperSound.hash)).size(), 1u);
    EXPECT_EQ(requests.to("/" + upper(upperMusic.hash)).size(), 1u);
    EXPECT_TRUE(requests.to("/" + notADigest).empty());
    EXPECT_TRUE(requests.to("/not-a-digest").empty());

    // The skipped packages are named in the log and in the developers' update log.
    auto devLog =
        std::dynamic_pointer_cast<DevContentUpdateInfo>(ServiceLocator::instance().get<LWIContentUpdateInfo>());
    ASSERT_NE(devLog, nullptr);
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {"Skipped " + refusedSound.aliasName + " (APC:",
         "): the hash of its download link is not a hexadecimal digest: \"" + notADigest + "\""},
        {"Skipped music " + refusedMusic.aliasName + " (APC:",
         "): its content hash is not a hexadecimal digest: \"not-a-digest\""},
    };
    for (const auto& [name, reason] : skipped) {
        EXPECT_TRUE(logged(name)) << name;
        EXPECT_TRUE(logged(reason)) << reason;
        EXPECT_NE(devLog->text().find(name), std::string::npos) << devLog->text();
        EXPECT_NE(devLog->text().find(reason), std::string::npos) << devLog->text();
    }
}

// A start in demo mode, the account of before the demo set aside: the demo's content update
// runs first, then the soundboard's app bar offers "Quit Demo". Its dialog, over the root's
// holders, shows its loading face while the set-aside account logs in again, then leaves
// demo mode, which the next start remembers, and starts the content update of that account.
TEST_F(ContentUpdateIntegration, TheQuitButtonOfADemoStartLeavesDemoModeThroughTheRootsHolders) {
    const BackendStandInAccount alice = standIn->account("gm_alice");
    startInDemoUntilHome(alice);
    if (HasFatalFailure()) return;
    auto demo = app->providers().read<DemoModeBloc>();

    ASSERT_TRUE(
        settleUntil([&] { return shownObject("demo_mode_quit_button_key") != nullptr; }, std::chrono::seconds(60)))
        << lastLog();
    auto* quit = dynamic_cast<GradientElevatedButton*>(shownObject("demo_mode_quit_button_key"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit Demo"));
    // The home page's start-up work ends with the universe chooser of a first start. This
    // root has no engine to load a preset with: the chooser is put out of the way instead.
    ASSERT_TRUE(settleUntil([&] {
        auto* home = dynamic_cast<HomePage*>(app->content());
        return home != nullptr && home->screen()->startupWorkDone() && shownObject("universe_screen") != nullptr;
    })) << lastLog();
    while (topRoute() != nullptr) {
        OverlayNavigator::of(app).removeRoute(topRoute());
        settleUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    // The login of the set-aside account is held on its way: the loading face meanwhile.
    OverlayRoute* route = nullptr;
    QPointer<QuitDemoDialog> dialog;
    confirmQuitWithTheLoginHeld(quit, route, dialog);
    if (HasFatalFailure()) return;
    settleUntil([] { return false; }, std::chrono::milliseconds(300));
    auto* logo = childOf<StatefulLWLogo>(dialog);
    auto* dots = childOf<DotsAnimatedText>(dialog);
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(dots, nullptr);
    ASSERT_TRUE(logo->isVisible() && dots->isVisible());
    const QRect face(dialog->mapTo(window, QPoint()), dialog->size());
    const QRect logoBox(logo->mapTo(window, QPoint()), logo->size());
    const QRect textBox(dots->mapTo(window, QPoint()), dots->size());
    EXPECT_EQ(logo->height(), 116);
    EXPECT_TRUE(face.contains(logoBox)) << "logo cut by the dialog";
    EXPECT_TRUE(face.contains(textBox)) << "text cut by the dialog";
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto brightIn = [&shot](const QRect& box) { return brightPixelsIn(shot, box, 200); };
    EXPECT_GT(brightIn(textBox), 40) << "the \"Loading\" line is painted";
    EXPECT_EQ(brightIn(textBox.translated(0, textBox.height() + 4)), 0);
    EXPECT_EQ(topRoute(), route) << "open while the login is on its way";
    standIn->clearFaults();
    standIn->releaseHeld();

    ASSERT_TRUE(
        settleUntil([&] { return logged("Demo Mode Button: Trigger content download."); }, std::chrono::seconds(60)))
        << lastLog();
    EXPECT_NE(dynamic_cast<const DemoDisabled*>(demo->state().get()), nullptr) << "the leave request was sent";
    EXPECT_EQ(store->values[PersistentStorageKeys::demoModeCubitState], "false");
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull() || !dialog->isVisible(); })) << "the dialog closed";
    const auto* ready = dynamic_cast<const UserReadyState*>(app->providers().read<UserBloc>()->state().get());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->user.email, alice.email) << "the set-aside account is back";
    bool passwordGrant = false;
    for (const BackendStandInRequest& request : standIn->requests().to(standIn->tokenPath())) {
        for (const auto& [key, value] : request.form()) passwordGrant |= key == "username" && value == alice.email;
    }
    EXPECT_TRUE(passwordGrant);
    EXPECT_FALSE(logged("Quit demo failed"));
}

// The set-aside account's login fails for want of network: the home page's internet dialog
// opens above the quit dialog, and the quit dialog closes all the same, under it; demo mode
// is left and no content update starts.
TEST_F(ContentUpdateIntegration, AQuitWhoseLoginFailsClosesItsDialogUnderTheInternetDialog) {
    const BackendStandInAccount alice = standIn->account("gm_alice");
    startInDemoUntilHome(alice);
    if (HasFatalFailure()) return;
    auto* home = dynamic_cast<HomePage*>(app->content());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(settleUntil([&] { return home->screen()->startupWorkDone(); })) << lastLog();
    while (topRoute() != nullptr) {
        OverlayNavigator::of(app).removeRoute(topRoute());
        settleUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    click(shownObject("demo_mode_quit_button_key"));
    ASSERT_TRUE(settleUntil([&] { return topRoute() != nullptr && childOf<QuitDemoDialog>(topRoute()) != nullptr; }));
    QPointer<QuitDemoDialog> dialog = childOf<QuitDemoDialog>(topRoute());
    standIn->injectFault({.path = standIn->tokenPath(), .method = "POST", .body = {}, .drop = true, .count = -1});
    click(findText<GradientElevatedButton>(dialog, QStringLiteral("Confirm")));
    ASSERT_TRUE(settleUntil([&] { return logged("Demo Mode Button: Re-login of previous user failed."); },
                            std::chrono::seconds(60)))
        << lastLog();
    ASSERT_TRUE(settleUntil([&] {
        return findText<QLabel>(window, QStringLiteral("Internet Not Available")) != nullptr;
    })) << "the internet dialog is shown";
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull() || !dialog->isVisible(); })) << "the quit dialog closed";
    EXPECT_FALSE(logged("Demo Mode Button: Trigger content download."));
    const auto demo = app->providers().read<DemoModeBloc>();
    EXPECT_TRUE(settleUntil([&] { return dynamic_cast<const DemoDisabled*>(demo->state().get()) != nullptr; }));
    standIn->clearFaults();
}

// Holds the preferences file's writes on its worker until released; whatever waits on one
// waits with it. Released at the latest when it goes.
class PreferencesWritesHeld {
public:
    PreferencesWritesHeld() {
        PreferencesFileStore::setWriteInterruptionForTesting([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~PreferencesWritesHeld() {
        release();
        PreferencesFileStore::setWriteInterruptionForTesting({});
    }
    void release() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Quit Demo confirmed while the home page's start-up work still waits (here on the
// preferences file), the set-aside account's login on its way: the start-up work, taken up
// again, opens no universe chooser above the quit dialog and does not mark the demo content
// downloaded again; the quit's content update takes the screen over.
TEST_F(ContentUpdateIntegration, AQuitConfirmedWhileHomeStartsUpOpensNoChooserAboveTheQuitDialog) {
    const BackendStandInAccount alice = standIn->account("gm_alice");
    std::optional<PreferencesWritesHeld> held;
    startInDemoUntilHome(alice, [&] { held.emplace(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(
        settleUntil([&] { return shownObject("demo_mode_quit_button_key") != nullptr; }, std::chrono::seconds(60)))
        << lastLog();
    auto* home = dynamic_cast<HomePage*>(app->content());
    ASSERT_NE(home, nullptr);
    // Its first open of the run is recorded in the preferences file: held, the work cannot end.
    ASSERT_FALSE(home->screen()->startupWorkDone());

    OverlayRoute* route = nullptr;
    QPointer<QuitDemoDialog> dialog;
    confirmQuitWithTheLoginHeld(shownObject("demo_mode_quit_button_key"), route, dialog);
    if (HasFatalFailure()) return;

    // The start-up work goes on while the login is still held.
    held->release();
    const auto demo = app->providers().read<DemoModeBloc>();
    settleUntil([&] {
        return dynamic_cast<const DemoDisabled*>(demo->state().get()) != nullptr &&
               (logged("Home start-up stopped") || logged("RecoverHandler: "));
    });
    settleUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(shownObject("universe_screen"), nullptr) << lastLog();
    EXPECT_EQ(topRoute(), route) << "the quit dialog is the top route while the login is on its way";
    EXPECT_TRUE(dialog && dialog->isVisible() && dialog->isQuitting());
    EXPECT_FALSE(logged("RecoverHandler: ")) << lastLog();
    EXPECT_FALSE(preferences->demoContentDownloaded().value_or(false)) << "demo content marked downloaded again";

    standIn->clearFaults();
    standIn->releaseHeld();
    ASSERT_TRUE(
        settleUntil([&] { return logged("Demo Mode Button: Trigger content download."); }, std::chrono::seconds(60)))
        << lastLog();
    EXPECT_TRUE(settleUntil([&] { return dialog.isNull() || !dialog->isVisible(); })) << "the dialog closed";
    EXPECT_TRUE(settleUntil([&] { return page() == "content_update_page"; }, std::chrono::seconds(60))) << page();
    EXPECT_FALSE(logged("Quit demo failed"));
}

// A first start that imports the demo universe from the private install folder, online to
// the stand-in backend but with no content update: no catalogue query is built yet.
class ContentUpdateIntegrationImported : public ContentUpdateIntegration {
protected:
    void SetUp() override {
        ::setenv(DemoContentInstaller::kUniverseVariable, LW_DEMO_UNIVERSE, 1);
        ContentUpdateIntegration::SetUp();
    }
    void TearDown() override {
        ContentUpdateIntegration::TearDown();
        ::unsetenv(DemoContentInstaller::kUniverseVariable);
    }
};

// A shared preset of the old format, which names its entries by backend alias ids, opened
// through the root's shared preset page: its install asks the backend's catalogue once, as no
// query was built yet, and the installed preset names the production codes of those aliases;
// an id the backend does not know is dropped.
TEST_F(ContentUpdateIntegrationImported, ALegacySharedPresetIsResolvedAgainstACatalogueNotQueriedYet) {
    const nlohmann::json catalogue = demoCatalogue();
    standIn->loadCatalogue(catalogue);
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();
    ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && app->contentReady(); }, std::chrono::seconds(120)))
        << page() << "\n"
        << lastLog();
    const auto metadata = ServiceLocator::instance().get<IVornAssetMetadataService>();
    ASSERT_NE(metadata, nullptr);
    ASSERT_FALSE(metadata->isLoaded()) << "no query before the install";
    while (topRoute() != nullptr) {
        OverlayNavigator::of(app).removeRoute(topRoute());
        settleUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    // The shipped user preset, its references turned into the backend's alias ids.
    std::map<std::string, std::int64_t> idByCode;
    for (const auto& alias : catalogue["aliases"]) idByCode[alias["assetVariantProductionCode"]] = alias["id"];
    fs::path source;
    for (const auto& entry : fs::directory_iterator(fs::path(LW_DEMO_UNIVERSE) / "user-presets")) source = entry.path();
    nlohmann::json document = readJsonFile(source);
    nlohmann::json& preset = document["preset"];
    preset["defaultDisplayName"] = "Old Evening";
    std::vector<std::string> expectedLocals;
    for (auto& local : preset["locals"]) {
        const std::string code = local["aliasProductionCode"];
        ASSERT_TRUE(idByCode.contains(code)) << code;
        expectedLocals.push_back(code);
        local.erase("aliasProductionCode");
        local["id"] = idByCode[code];
    }
    // One entry the backend never had.
    nlohmann::json unknown = preset["locals"].back();
    unknown["id"] = 999999;
    unknown["buttonIndex"] = 7;
    preset["locals"].push_back(unknown);
    std::ofstream(home + "/Old Evening.lwpreset") << document.dump();
    standIn->clearRequests();

    app->go("file://" + home + "/Old%20Evening.lwpreset");
    ASSERT_TRUE(settleUntil([&] {
        auto* shared = dynamic_cast<SharedPresetPage*>(app->content());
        return shared != nullptr && shared->isPrepared() && shownNamed("Install") != nullptr;
    })) << page();
    ASSERT_TRUE(press("Install"));
    ASSERT_TRUE(settleUntil([&] { return shownNamed("Finish") != nullptr; }, std::chrono::seconds(60))) << lastLog();
    EXPECT_TRUE(metadata->isLoaded()) << "the install built the query";
    EXPECT_FALSE(standIn->requests().requests.empty()) << "the catalogue was asked";
    EXPECT_TRUE(logged("PresetJsonUpgrader: could not resolve alias id 999999 in \"locals\" - entry removed"));
    EXPECT_TRUE(logged("PresetJsonUpgrader: translated legacy alias references - "));
    EXPECT_FALSE(logged("Could not fetch VORN alias data for preset upgrade"));

    const std::vector<Preset> all = finish(app->providers().read<PresetMetadataRepository>()->loadAllPresets());
    const auto installed =
        std::find_if(all.begin(), all.end(), [](const Preset& p) { return p.name() == "Old Evening"; });
    ASSERT_NE(installed, all.end());
    std::vector<std::string> locals;
    for (const LocalConfig& local : installed->data().locals()) locals.push_back(local.aliasProductionCode());
    EXPECT_EQ(locals, expectedLocals);
    ASSERT_TRUE(press("Finish"));
    EXPECT_TRUE(settleUntil([&] { return page() == "home_page"; })) << page();
}

// The first start again, with the banner site on the stand-in: the banner is due once the
// account is ready, while the universe chooser is about to open over the freshly installed
// content. Load in the preset manager closes every route above the soundboard.
class ContentUpdateIntegrationBanner : public ContentUpdateIntegration {
protected:
    std::shared_ptr<ILWSIH> protectedSettings() override {
        const std::shared_ptr<ILWSIH> base = ContentUpdateIntegration::protectedSettings();
        nlohmann::json file = readJsonFile(home + "/backend.json");
        file["entries"]["BannerPagesHost"] = standIn->assetHost();
        std::ofstream(home + "/backend.json") << file.dump();
        return BackendSettingsOverride::fromFile(settings, home + "/backend.json");
    }

    int bannerEvents() const {
        const std::vector<std::string> lines = logLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("App event: BannerShown") != std::string::npos;
        }));
    }
    // Runs the loop through `span` of virtual time, a frame's worth at a time: long enough
    // for a dialog closed at its start to come back and report itself again.
    void runFor(std::chrono::milliseconds span) {
        for (std::chrono::milliseconds passed{0}; passed < span; passed += std::chrono::milliseconds(50)) {
            time.advance(std::chrono::milliseconds(50));
            for (int round = 0; round < 4; ++round) {
                waitForEvents();
                Dispatcher::instance().runPending();
            }
        }
    }
    // The banner's part of the log, for a failure's message.
    std::string bannerLog() const {
        std::string text;
        for (const std::string& line : logLines()) {
            if (line.find("anner") != std::string::npos || line.find("RecoverHandler") != std::string::npos)
                text += line + "\n";
        }
        return text;
    }
    // Shown ones: a closed dialog is only hidden until the loop deletes it.
    int bannerDialogs() const {
        const QList<QWidget*> dialogs = window->findChildren<QWidget*>("banner_dialog");
        return static_cast<int>(
            std::count_if(dialogs.begin(), dialogs.end(), [](QWidget* w) { return w->isVisible(); }));
    }

    // A view that loads nothing: the banner's page is not what this test looks at.
    struct NoWebEngine {
        WebViewFactory before = webViewFactory();
        NoWebEngine() {
            webViewFactory() = [](const QUrl& initial, WebViewEvents events, QWidget* parent) {
                return std::make_unique<RecordingWebView>(initial, std::move(events), parent);
            };
        }
        ~NoWebEngine() { webViewFactory() = before; }
    };
};

TEST_F(ContentUpdateIntegrationBanner, AFirstStartShowsTheBannerOnceAndReportsItOnce) {
    NoWebEngine noWebEngine;
    standIn->loadCatalogue(demoCatalogue());
    start();
    ASSERT_TRUE(press("Download", std::chrono::seconds(120))) << page() << "\n" << lastLog();
    ASSERT_TRUE(press("ACCEPT & CONTINUE")) << lastLog();
    ASSERT_TRUE(clickObject("menu_content_update_close_button_key", std::chrono::seconds(600))) << lastLog();

    // Home again: the universe chooser of the first start, and the banner due.
    ASSERT_TRUE(clickObject("universe_tile_Demo")) << page() << "\n" << lastLog();
    ASSERT_TRUE(settleUntil([&] { return shownObject("scene_preset_screen") != nullptr; })) << lastLog();
    ASSERT_TRUE(press("Demo Adventure")) << lastLog();
    ASSERT_TRUE(clickObject("menu_presets_load_button_key")) << lastLog();
    ASSERT_TRUE(settleUntil([&] { return shownObject("scene_preset_screen") == nullptr; })) << lastLog();
    ASSERT_TRUE(settleUntil([&] { return bannerDialogs() == 1; })) << bannerLog();
    runFor(std::chrono::seconds(3));
    EXPECT_EQ(bannerEvents(), 1) << bannerLog();
    EXPECT_EQ(bannerDialogs(), 1);

    // This root has no engine, so the loaded preset cannot play and the chooser comes back,
    // above the banner. Out of the way, it leaves the banner, whose "Ok" confirms it: the
    // dialog goes, and no banner follows.
    while (topRoute() != nullptr && topRoute()->objectName() != QStringLiteral("banner_dialog")) {
        OverlayNavigator::of(app).removeRoute(topRoute());
        settleUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    ASSERT_NE(topRoute(), nullptr);
    ASSERT_TRUE(clickObject("banner_screen_ok_button_key")) << lastLog();
    ASSERT_TRUE(settleUntil([&] { return bannerDialogs() == 0; })) << bannerLog();
    runFor(std::chrono::seconds(3));
    EXPECT_EQ(bannerDialogs(), 0);
    EXPECT_EQ(bannerEvents(), 1) << bannerLog();
}

}  // namespace
}  // namespace lw::test
