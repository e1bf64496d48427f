// The developer screens offscreen, in developer mode, over a small database of our own:
// the developer menu, its settings, the internal values with their three tabs, a value
// editor and the date picker, the exception test, the build information, the log
// sending, the database overview and a data view, the alias audit, the music player and
// the four views of the private install, at three window sizes, to PNG files. With
// --check it probes the pictures where the screens' geometry says what must be there.

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "catalogue/alias_repository.h"
#include "database/vault_startup.h"
#include "demo_alias_store.h"
#include "devtools/dev_screens.h"
#include "devtools/value_editors.h"
#include "runtime/dispatcher.h"
#include "screens/slider_views.h"
#include "services/device_info.h"
#include "services/global_data.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/popup.h"

namespace {

using namespace lw;

// The secure store of a fresh installation: nothing stored, so the switches show their
// defaults.
class DemoSecureStore : public ISecureKeyValueStore {
public:
    Task<std::optional<std::string>> read(std::string key) override {
        const auto found = values.find(key);
        // A key that is absent gives none, which a caller can tell from a stored empty string.
        co_return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    Task<void> write(std::string key, std::string value) override {
        // Writing a key again replaces its value.
        values[key] = value;
        co_return;
    }
    Task<bool> containsKey(std::string key) override { co_return values.contains(key); }
    Task<void> remove(std::string key) override {
        values.erase(key);
        co_return;
    }
    Task<std::map<std::string, std::string>> readAll() override { co_return values; }
    // Open to the outside, so main can lay down the starting entries without running a coroutine
    // for each.
    std::map<std::string, std::string> values;
};

// The stored preferences as the key/value tab shows them.
class DemoPreferences : public LWSimpleMapDevDataProvider {
public:
    std::string getTitle() const override { return "Shared Preferences"; }
    Task<LWDevDataItems> getItems() override {
        // The list is built anew on each call and mixes text, a number and a switch, so the tab
        // has different kinds of value to draw.
        co_return LWDevDataItems{{"selectedVornEnvironment", LWDevDataValue(std::string("Production"))},
                                 {"appOpenCount", LWDevDataValue(std::int64_t{12})},
                                 {"firstAppOpenDate", LWDevDataValue(std::string("2026-03-07T09:05:02.123Z"))},
                                 {"autoContentUpdateCheckEnabled", LWDevDataValue(true)}};
    }
    // Removing and changing complete at once and alter nothing: the next getItems returns the same
    // four entries.
    Task<void> removeValue(std::string) override { co_return; }
    Task<void> changeValue(std::string, LWDevDataValue) override { co_return; }
};

// Builds a music alias whose code, asset name and tag agree: music("MUS-SEA", "Sea Shanty")
// carries the tag "aliasProductionCode=MUS-SEA". The asset id is the same for each alias made
// here, so only the code tells them apart.
Alias music(const std::string& code, const std::string& name) {
    MusicAssetFields fields;
    fields.id = UuidValue("bbbbbbbb-0000-4000-8000-00000000000b");
    fields.assetName = code;
    return Alias(AliasModel(code, name, std::nullopt, {"aliasProductionCode=" + code}),
                 std::make_shared<const MusicAsset>(MusicAsset(fields)));
}

// Alternates between Qt's events and the dispatcher's queue, because work in one may post work to
// the other. The ten rounds are a fixed bound rather than a wait for idleness, so a send that is
// kept waiting on purpose cannot hang the program. No clock is moved forward here.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        Dispatcher::instance().runPending();
    }
}

// `seen` is left as a default QColor by probes that look at widgets rather than at a single pixel;
// the colour printed for such a failure carries no information. `what` is a bare pointer, so it
// has to point at text that outlives the probe, as the literals used below do.
struct Probe {
    const char* what;
    bool ok;
    QColor seen;
};

// Compares channel by channel and ignores alpha. With the default tolerance a colour that is 6 off
// in all three channels still passes, while one that is 7 off in a single channel does not.
bool near(QColor a, QRgb b, int tolerance = 6) {
    const QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance &&
           std::abs(a.blue() - c.blue()) <= tolerance;
}

// Whether any pixel of `area` is close to `color` (text strokes are thin and antialiased).
bool anyNear(const QImage& image, QRect area, QColor color, int tolerance = 40) {
    // Clipping keeps pixelColor inside the image. An area wholly outside becomes empty, the loops
    // do not run and the answer is false, so a widget pushed out of the picture fails its probe.
    area = area.intersected(image.rect());
    // QRect's bottom and right are the last row and column inside the rectangle, hence the `<=`
    // here and below.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

// Makes an install state with one candidate per task, in the order given. The names repeat after
// three, so a fourth task would be shown for forest_pack.zip again.
LocalInstallStatePtr stateOf(std::vector<LocalInstallTask> tasks, std::vector<AliasModel> models = {}) {
    auto state = std::make_shared<LocalInstallState>();
    const char* names[] = {"forest_pack.zip", "harbour_pack.ZIP", "tavern.lwalias"};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        state->localTasks.emplace_back(
            std::make_shared<const LocalCandidate>(LocalCandidate{std::string("/private/") + names[i % 3]}), tasks[i]);
    }
    // Left empty unless the caller passes models; only the completed install's shot does.
    state->installedAliasModels = std::move(models);
    return state;
}

}  // namespace

// Fills the shared services with fixed data first, then goes through each window size and each
// shot: build the screen, settle, prepare it, settle, draw it, save it and, with --check, probe
// the picture and the still living widgets. The widgets must therefore stay until the probes are
// done.
int main(int argc, char** argv) {
    // Qt reads the platform when the application object is made, so this has to come before it. A
    // platform already set by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QString out;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // A trailing "--shot" without a folder is passed over, which leaves `out` empty and leads
        // to the usage text. The increment below consumes the folder, so it is not read as an
        // option itself.
        if (arg == QLatin1String("--shot") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--check")) {
            check = true;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: devtools-demo --shot DIR [--check]\n");
        // 2 marks a wrong command line, apart from the 1 returned for failed pictures or probes.
        return 2;
    }
    // Creates missing parent folders too; a folder that already exists is no obstacle.
    QDir().mkpath(out);
    loadKitFonts();
    // The title bar and body probes compare with MainColors, so the palette is settled before the
    // first screen is built.
    MainColors::applyPalette(false);
    GlobalData::instance().general.setDevMenuEnabled(true);
    // These paths are only text for the screens to show. The vault opened below lies in the
    // scratch folder, not at databasePath.
    GlobalData::instance().filePaths.contentPath = "/home/gm/.local/share/Lorewell/content";
    GlobalData::instance().filePaths.databasePath = "/home/gm/.local/share/Lorewell/lorewell.vault";
    GlobalData::instance().cloud.storage = true;

    // A database of our own with one of each kind of audit finding and a small music map.
    QTemporaryDir scratch;
    VaultConfiguration config;
    // The schema list and the schema version both come from VaultStartup, so the new file is laid
    // out as the current version expects.
    config.schemas = VaultStartup::latestSchemaList();
    config.path = (scratch.path() + "/demo.vault").toStdString();
    config.schemaVersion = VaultStartup::latestValidSchemaVersion;
    config.encryptionKey = {9};
    std::shared_ptr<Vault> vault = Vault::open(config);
    // All the rows go in through this one write call, before any screen can look at the vault.
    vault->write([&] {
        // The code inside the tag is passed separately from the alias's own code, so that a row
        // can be made in which the two disagree.
        const auto add = [&](std::string code, std::string name, std::string tag, std::string variant) {
            AliasSchema alias;
            alias.aliasProductionCode = std::move(code);
            alias.name = std::move(name);
            alias.tags = {"aliasProductionCode=" + tag, "universe=fantasy"};
            alias.assetVariantProductionCode = std::move(variant);
            vault->add(alias);
        };
        add("LOC-HARBOUR", "Harbour", "LOC-HARBOUR", "V-HARBOUR");
        add("LOC-FOREST", "Forest", "LOC-FOREST", "V-FOREST");
        // The alias is MUS-SEA but its tag says MUS-SEA-2, one of the findings the audit shot
        // needs.
        add("MUS-SEA", "Sea Shanty", "MUS-SEA-2", "V-SEA");
        // V-FOREST is already held by LOC-FOREST, so two aliases now name the same variant.
        // Changing it to a variant of its own would take this finding from the audit.
        add("MUS-DRUMS", "Orc Drums", "MUS-DRUMS", "V-FOREST");
        // The data_view shot opens this schema, so without these map rows it would have nothing to
        // unfold.
        vault->add(LocSitMusicMapSchema{"LOC-HARBOUR", "relaxed", "MUS-SEA", 0.5, std::string("Harbour"),
                                        std::string("Sea Shanty")});
        vault->add(LocSitMusicMapSchema{"LOC-FOREST", "combat", "MUS-DRUMS", 1.0, std::string("Forest"),
                                        std::string("Orc Drums")});
    });

    // Most shots build their screen without arguments, so what the screens show reaches them
    // through this shared object. It has to be filled before the loop starts.
    DevToolsServices& services = devToolsServices();
    services.vault = vault;
    // The secure store holds the developer-mode switch and the start time of the run, as
    // after a start in developer mode; the developer switches are absent (their defaults).
    auto secure = std::make_shared<DemoSecureStore>();
    // Both the persistent storage and the persistent data provider below are given this same
    // store, so they see the same entries.
    secure->values = {{"devMenu", "true"}, {"appUtilStartDateTime", "1764146467000"}, {"sceneBlurEnabled", "true"}};
    PersistentStorage demoStorage(secure);
    // Handed over by address, so demoStorage must outlive the screens; as a local of main it does,
    // since the loop deletes each of them.
    services.storage = &demoStorage;
    services.persistentData = std::make_shared<LWProviderPersistentData>(secure);
    services.nextEnvironmentName = [] { return QStringLiteral("Staging"); };
    services.preferences = std::make_shared<DemoPreferences>();
    // The lambda captures nothing, so its coroutine depends on no local of main while it runs.
    services.buildInfo = []() -> Task<std::optional<TextMap>> {
        co_return TextMap{{"Version", "1.40.0.152703"},
                          {"Engine", "3.2.1"},
                          {"Build", "Developer"},
                          {"Signed", "false"},
                          {"Timestamp", "20261216-2330"},
                          {"Backend", "Production"},
                          {"Device Id", "0123456789abcdef"},
                          {"Obfuscated", "false"}};
    };
    // The device id the internal values show is the run's own.
    DeviceIdStorage::instance().setDeviceId("0123456789abcdef");
    services.currentUser = [] {
        return std::optional<DevToolsServices::UserFacts>(
            DevToolsServices::UserFacts{false, "gamemaster", "gm@example.org"});
    };
    // A fixed figure keeps the picture independent of the disk of the machine it is made on.
    services.systemFreeDiskSpaceMB = [] { return std::optional<std::int64_t>(48213); };
    services.privateInstallFolder = []() -> Task<std::filesystem::path> {
        co_return std::filesystem::path("/home/gm/.local/share/Lorewell/private_install");
    };
    // The same three names in the same order as stateOf uses, so the idle picture and the ones
    // with a state speak of the same packages.
    services.privateInstallCandidates = []() -> Task<std::vector<LocalCandidatePtr>> {
        co_return std::vector<LocalCandidatePtr>{
            std::make_shared<const LocalCandidate>(LocalCandidate{"/private/forest_pack.zip"}),
            std::make_shared<const LocalCandidate>(LocalCandidate{"/private/harbour_pack.ZIP"}),
            std::make_shared<const LocalCandidate>(LocalCandidate{"/private/tavern.lwalias"})};
    };

    auto store = std::make_shared<demo::MemoryAliasStore>();
    // Deliberately not in sorted order, and with one name in lower case. The play_music probe
    // expects "Heroes Rise" first, which holds when capitals sort before small letters; ignoring
    // case would put "calm waters" on top. The count of four is probed as well, so adding a title
    // here means changing that probe.
    store->aliases = {music("MUS-SEA", "Sea Shanty"), music("MUS-DRUMS", "Orc Drums"), music("MUS-CALM", "calm waters"),
                      music("MUS-HERO", "Heroes Rise")};
    auto aliases = std::make_shared<AliasRepository>(store);
    // The history's names come from the same store; MUS-GONE stands for a deleted alias.
    services.aliases = aliases;
    services.musicHistory = [] { return std::vector<std::string>{"MUS-SEA", "MUS-DRUMS", "MUS-GONE"}; };
    // Each call makes a new controller and smoother, so one window size does not inherit the
    // player state of the one before. Only the alias repository is shared.
    const auto player = [&] {
        return std::make_shared<PlayMusicController>(aliases, nullptr, nullptr, TargetCurves::defaults(),
                                                     std::make_shared<PlaybackLevelsSmoother>(),
                                                     AppPlaybackConfig::defaults());
    };

    // Tests that the screens' code reads what it must: filled before the first shot.
    struct Shot {
        // Goes into the file name and also selects the probes further down, so renaming a shot
        // without changing the comparisons there silently drops its checks.
        const char* name;
        // Returns a new screen without a parent on each call, as it is called once per window
        // size; the loop takes over the ownership.
        std::function<QWidget*()> build;
        // Runs after the screen has been shown and settled. It may be empty, and the loop tests
        // for that.
        std::function<void(QWidget*)> prepare;
    };
    // An imported alias as the install leaves it: private, with the kind its package named.
    const auto privateKind = [](const char* kind) {
        AliasModel::Named named;
        named.aliasIsPrivate = true;
        named.assetTypeAsString = kind;
        return named;
    };
    // Turns a state into a `prepare` step. The state is captured by value because the step runs
    // long after this call has returned. The cast is unchecked, so the step may only be paired
    // with a build that makes a PrivateInstallScreen.
    const auto privateInstall = [](LocalInstallStatePtr state) {
        return [state](QWidget* w) {
            auto* screen = static_cast<PrivateInstallScreen*>(w);
            // Work the screen has queued for itself runs first, so that it does not come after the
            // state shown next and replace it.
            settle();
            // A null state leaves the screen as it came up, which is the idle picture.
            if (state) screen->showState(state);
        };
    };
    // Declared before the shots because the send_log hook refers to it, and kept until after the
    // loop, where the waiting sends are answered.
    std::vector<Completer<bool>> pendingNetwork;
    const std::vector<Shot> shots = {
        {"menu", [] { return new DevMenu({}); }, {}},
        {"settings", [] { return new DevSettingsScreen; }, {}},
        {"internal_values", [] { return new LWInternalValuesScreen; }, {}},
        {"internal_values_history", [] { return new InternalValuesScreen; },
         [](QWidget* w) {
             settle();
             // Scroll the playlist figures and the history to the top of the list.
             for (QWidget* child : w->findChildren<QWidget*>()) {
                 // The row is found by its type and title rather than by position, so rows added
                 // above it do not matter. A changed title would leave the list unscrolled.
                 auto* row = dynamic_cast<DevTextRow*>(child);
                 if (row == nullptr || row->title() != QStringLiteral("Playlist Size")) continue;
                 if (auto* scroll = w->findChild<QScrollArea*>()) {
                     // The row's y within the scrolled content, less 60 pixels of room above it: a
                     // row at 900 scrolls to 840. The scroll bar clamps to its range, so a row at
                     // 40 gives 0 and not -20.
                     scroll->verticalScrollBar()->setValue(row->mapTo(scroll->widget(), QPoint(0, 0)).y() - 60);
                 }
             }
         }},
        {"internal_values_preferences", [] { return new LWInternalValuesScreen; },
         [](QWidget* w) { static_cast<LWInternalValuesScreen*>(w)->showPage(1); }},
        {"internal_values_persistent_data", [] { return new LWInternalValuesScreen; },
         [](QWidget* w) { static_cast<LWInternalValuesScreen*>(w)->showPage(2); }},
        {"exception", [] { return new ExceptionScreen; }, {}},
        // The build information is a popup over the developer menu.
        {"build_information", [] { return new DevMenu({}); }, [](QWidget* w) { BuildScreen::show(w).detach(); }},
        {"send_log",
         [&] {
             return new SendEngineLogScreen(std::make_shared<EngineLogSender>(
                 EngineLogSender::Hooks{[&pendingNetwork]() -> Task<bool> {
                                            // Stays sending for the picture.
                                            pendingNetwork.emplace_back();
                                            // The coroutine waits on its own copy and not on a
                                            // reference into the vector, since a later
                                            // emplace_back may move the elements while this one is
                                            // suspended.
                                            Completer<bool> answer = pendingNetwork.back();
                                            co_return co_await answer;
                                        },
                                        {},
                                        {},
                                        std::nullopt}));
         },
         {}},
        // The send has ended without a connection: the two-line status is shown whole.
        {"send_log_outcome",
         [] {
             EngineLogSender::Hooks hooks;
             // Answers at once, so the send reaches its end within the settling rounds and the
             // picture shows the outcome instead of the wait.
             hooks.hasInternet = []() -> Task<bool> { co_return false; };
             return new SendEngineLogScreen(std::make_shared<EngineLogSender>(hooks));
         },
         {}},
        {"vault_database", [] { return new VaultInformationScreen; }, {}},
        {"data_view", [] { return new DataDisplayScreen("LocSitMusicMapSchema"); },
         [](QWidget* w) { static_cast<DevTreeView*>(w)->toggle("/0"); }},
        {"audit", [] { return new AliasProductionCodeAuditScreen; },
         [](QWidget* w) {
             for (DevExpandableSection* s : static_cast<AliasProductionCodeAuditScreen*>(w)->sections()) {
                 // The sections are opened before the picture is taken, so their entries are drawn
                 // too.
                 s->setExpanded(true);
             }
         }},
        {"play_music", [&] { return new PlayMusicScreen(player()); }, {}},
        // The key/value tab's editor and the free disk space override, open over their screens.
        {"value_editor", [] { return new LWInternalValuesScreen; },
         [](QWidget* w) {
             static_cast<LWInternalValuesScreen*>(w)->showPage(1);
             // The value is the one the preferences tab lists for appOpenCount. The dialog's task
             // is detached because nobody will close the dialog: waiting for its answer would
             // never end.
             showValuePicker(w, LWDevDataValue(std::int64_t{12}), "appOpenCount").detach();
         }},
        {"disk_space_override", [] { return new InternalValuesScreen; },
         [](QWidget* w) { static_cast<InternalValuesScreen*>(w)->showDiskSpaceOverride(); }},
        // The date picker of a stored date and time, open over the persistent data tab.
        {"date_picker", [] { return new LWInternalValuesScreen; },
         [](QWidget* w) {
             static_cast<LWInternalValuesScreen*>(w)->showPage(2);
             // The day matches the stored appUtilStartDateTime read as milliseconds, so the
             // calendar agrees with the tab behind it. The chosen day goes nowhere.
             showKitDialog(w, new DevDatePicker(QDate(2025, 11, 26), [](QDate) {}), true).detach();
         }},
        {"private_install_idle", [] { return new PrivateInstallScreen; }, privateInstall(nullptr)},
        {"private_install_progress", [] { return new PrivateInstallScreen; },
         privateInstall(stateOf({LocalInstallCompleted{}, LocalInstallStarted{}, LocalInstallQueued{}}))},
        {"private_install_completed", [] { return new PrivateInstallScreen; },
         privateInstall(
             stateOf({LocalInstallCompleted{}, LocalInstallCompleted{}},
                     {AliasModel("LOC-FOREST-P", "Forest (private)", std::nullopt,
                                 {"aliasProductionCode=LOC-FOREST", "universe=fantasy"}, privateKind("location")),
                      AliasModel("MUS-DRUMS-P", "Orc Drums (private)", std::nullopt,
                                 {"aliasProductionCode=MUS-DRUMS", "universe=fantasy"}, privateKind("music"))}))},
        {"private_install_failed", [] { return new PrivateInstallScreen; },
         privateInstall(stateOf({LocalInstallCompleted{}, LocalInstallFailed{Error("No .lwalias found for harbour")},
                                 LocalInstallCompleted{}}))},
    };

    // Counts pictures that could not be saved as well as failed probes; either makes the exit code
    // 1.
    int failures = 0;
    int written = 0;
    // Two wide windows and a narrow one; the settings and player probes expect other contents on
    // the small size.
    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        for (const Shot& shot : shots) {
            // A new window for each shot, so a dialog left open over one screen cannot appear in
            // the next picture.
            QWidget window;
            window.resize(size);
            window.show();
            QWidget* screen = shot.build();
            screen->setParent(&window);
            screen->setGeometry(0, 0, size.width(), size.height());
            // Giving a widget a new parent hides it, so it has to be shown again even though the
            // window is already visible.
            screen->show();
            // Loading started by the build ends before `prepare` looks for rows or opens a dialog;
            // the second settle does the same for what `prepare` started.
            settle();
            if (shot.prepare) shot.prepare(screen);
            settle();
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds undefined pixels, so it is filled before drawing; parts the
            // window leaves transparent come out over black.
            image.fill(Qt::black);
            window.render(&image);
            // For example devtools_1280x720_menu.png, so the sizes do not overwrite each other's
            // pictures.
            const QString file = QStringLiteral("%1/devtools_%2x%3_%4.png")
                                     .arg(out)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QString::fromLatin1(shot.name));
            if (!image.save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                ++failures;
                // The screen is a child of the window, which deletes it as the scope ends here.
                continue;
            }
            ++written;
            if (!check) {
                delete screen;
                // Lets work that the deletion left behind run before the next window is made.
                settle();
                continue;
            }
            std::vector<Probe> probes;
            // Turns a point in a widget's own coordinates into a pixel of the picture. This works
            // because the image has the window's size and the window was drawn at its origin.
            const auto at = [&](QWidget* w, QPoint p) { return image.pixelColor(w->mapTo(&window, p)); };
            const std::string name = shot.name;
            // Every screen: the title bar's tone across the top, the dark body below it.
            const bool dialog = name == "value_editor" || name == "disk_space_override";
            // Shots with a dialog or popup over the screen are left out, as their edges need not
            // show the plain tones. The two send log shots are only written and get no probes at
            // all.
            if (name != "send_log" && name != "send_log_outcome" && name != "date_picker" &&
                name != "build_information" && !dialog) {
                const QColor bar = image.pixelColor(size.width() - 3, 3);
                probes.push_back({"title bar", near(bar, MainColors::middle2), bar});
                // The completed install's entries reach the middle of a narrow window; below them
                // the body shows.
                const int bodyY = name == "private_install_completed" ? size.height() - 3 : size.height() / 2;
                // Three pixels in from the right edge, at half the height: y is 360 in a 1280x720
                // window. For the completed install it is 717 instead.
                const QColor bodyPixel = image.pixelColor(size.width() - 3, bodyY);
                probes.push_back({"dark body",
                                  near(bodyPixel, MainColors::dark) || near(bodyPixel, MainColors::bottomDrawerColor),
                                  bodyPixel});
            }
            if (name == "internal_values_history") {
                // Rows are looked up by title; if two share one, the later one found stays in the
                // map.
                std::map<QString, DevTextRow*> rows;
                for (QWidget* child : screen->findChildren<QWidget*>()) {
                    if (auto* row = dynamic_cast<DevTextRow*>(child)) rows[row->title()] = row;
                }
                // A title that is not there makes the probe fail instead of reading past the map's
                // end. isVisible stays true for a row scrolled out of view, so this checks the
                // contents and not the scroll position.
                const auto shows = [&](const QString& title, const QString& subtitle) {
                    const auto it = rows.find(title);
                    return it != rows.end() && it->second->subtitle() == subtitle && it->second->isVisible();
                };
                probes.push_back({"history names, the deleted one as unknown",
                                  shows(QStringLiteral("MUS-SEA"), QStringLiteral("Sea Shanty")) &&
                                      shows(QStringLiteral("MUS-GONE"), QStringLiteral("Unknown Alias ID MUS-GONE")),
                                  {}});
                probes.push_back({"playlist figures",
                                  rows.contains(QStringLiteral("Playlist Size")) &&
                                      rows.contains(QStringLiteral("RepeatBlocker Size")),
                                  {}});
            }
            if (name == "settings") {
                auto* settings = static_cast<DevSettingsScreen*>(screen);
                const std::vector<DevSwitchTile*> tiles = settings->tiles();
                // The 375x667 window counts as small through its height, since 375 is not below
                // 375. It is expected to have five rows and the two larger ones three.
                const bool small = size.width() < 375 || size.height() < 700;
                probes.push_back({"four or five switch rows by window size", tiles.size() == (small ? 5u : 3u), {}});
                for (DevSwitchTile* tile : tiles) {
                    GradientSwitch* s = tile->kitSwitch();
                    // The sampled spot depends on the switch's value: 8 pixels from the left when
                    // on, 36 when off, 12 down in both cases.
                    const QColor track = at(s, QPoint(s->value() ? 8 : 36, 12));
                    // Saturation tells a coloured track from a greyish one without fixing the
                    // exact tone. Values from 30 to 60 fail either way, so a half-faded track is
                    // not accepted as on or off.
                    probes.push_back({s->value() ? "switch on shows the accent" : "switch off shows the middle tone",
                                      s->value() ? track.saturation() > 60 : track.saturation() < 30, track});
                }
            }
            if (name == "audit") {
                auto* audit = static_cast<AliasProductionCodeAuditScreen*>(screen);
                DevTextRow* summary = audit->summary();
                // The text's colour is searched for over the whole row with the wide tolerance,
                // since its strokes blend into the background.
                probes.push_back({"orange verdict",
                                  anyNear(image, QRect(summary->mapTo(&window, QPoint(0, 0)), summary->size()),
                                          QColor(0xF0, 0x9A, 0x3E)),
                                  {}});
                const std::vector<DevExpandableSection*> sections = audit->sections();
                // Missing is empty (green), the other three hold findings (orange).
                DevTextRow* missing = sections[0]->header();
                probes.push_back({"empty section green",
                                  anyNear(image, QRect(missing->mapTo(&window, QPoint(0, 0)), missing->size()),
                                          QColor(0x4C, 0xC3, 0x5A)),
                                  {}});
            }
            if (dialog) {
                // The dialog's buttons: "Save" drawn where the layout put it, over the backdrop.
                QWidget* save = nullptr;
                // The search starts at the window because a dialog may hang beside the screen
                // rather than under it.
                for (QWidget* child : window.findChildren<QWidget*>()) {
                    if (auto* picker = dynamic_cast<DevValuePicker*>(child)) save = picker->saveButton();
                    if (auto* override = dynamic_cast<DevDiskSpaceOverrideDialog*>(child))
                        save = override->saveButton();
                }
                // When neither kind of dialog is found this fails and the label probe below is
                // skipped, so the null button is not used.
                probes.push_back({"dialog open", save != nullptr && save->isVisible(), {}});
                if (save != nullptr) {
                    const QRect box(save->mapTo(&window, QPoint(0, 0)), save->size());
                    probes.push_back(
                        {"Save label in the lightest tone", anyNear(image, box, QColor(0xFF, 0xFF, 0xFF)), {}});
                }
            }
            if (name == "date_picker") {
                QWidget* calendar = nullptr;
                for (QWidget* child : window.findChildren<QWidget*>()) {
                    // Stays null without a picker, which the probe below reports as a failure.
                    if (auto* picker = dynamic_cast<DevDatePicker*>(child)) calendar = picker->calendar();
                }
                probes.push_back({"the calendar is open", calendar != nullptr && calendar->isVisible(), {}});
            }
            if (name == "build_information") {
                BuildScreen* build = nullptr;
                for (QWidget* child : window.findChildren<QWidget*>()) {
                    if (auto* found = dynamic_cast<BuildScreen*>(child)) build = found;
                }
                // The popup's whole rectangle has to fit, so one that sticks out on the narrow
                // window fails. The null test comes first and makes a popup that is not there a
                // failed probe rather than a crash.
                probes.push_back(
                    {"the build information popup lies inside the window",
                     build && window.rect().contains(QRect(build->mapTo(&window, QPoint()), build->size())),
                     {}});
                probes.push_back(
                    {"a row per entry", build && build->table() && !build->table()->entries().empty(), {}});
            }
            if (name == "play_music") {
                auto* music = static_cast<PlayMusicScreen*>(screen);
                probes.push_back({"four titles listed", music->rows().size() == 4u, {}});
                // Reading the first row needs at least one; an empty list has already failed the
                // count above.
                if (!music->rows().empty()) {
                    probes.push_back(
                        {"sorted by name", music->rows()[0]->title() == QStringLiteral("Heroes Rise"), {}});
                }
                // The closed sheet holds the intensity panel on small windows only.
                DevIntensityControlsView* intensity = nullptr;
                for (QWidget* child : music->findChildren<QWidget*>()) {
                    if (auto* found = dynamic_cast<DevIntensityControlsView*>(child)) intensity = found;
                }
                // Both sides have to agree: a panel that is there when the controls say it is not
                // fails just as a lacking one does.
                probes.push_back({"the closed sheet shows the intensity panel only on small windows",
                                  (intensity != nullptr) == music->controls()->showsIntensityWhenClosed(),
                                  {}});
                // "Low", "Medium" and "High" stand under the slider's start, middle and end (the
                // compact layout of small windows shows none).
                if (intensity != nullptr && !intensity->isCompact()) {
                    const std::vector<QLabel*>& labels = intensity->endLabels();
                    // A strip as wide as the intensity panel and as high as one label, starting at
                    // the first label's corner.
                    const QRect row(labels[0]->mapTo(&window, QPoint(0, 0)),
                                    QSize(intensity->width(), labels[0]->height()));
                    // A strip 300 wide is searched in parts starting at 0, 100 and 200. The
                    // whole-number division may leave up to two pixels at the right end
                    // unsearched.
                    const int third = row.width() / 3;
                    const char* where[] = {"\"Low\" under the slider's start", "\"Medium\" under its middle",
                                           "\"High\" under its end"};
                    for (int i = 0; i < 3; ++i) {
                        // A lit label is drawn lighter than the others.
                        const QRect part(row.left() + i * third, row.top(), third, row.height());
                        const bool lit = labels[i]->property("highlighted").toBool();
                        const QColor text = QColor::fromRgba(lit ? MainColors::light3 : MainColors::light1);
                        // Each part is searched on its own, so a label drawn in another's third
                        // does not make up for one that is absent.
                        probes.push_back({where[i], anyNear(image, part, text), {}});
                    }
                }
            }
            for (const Probe& p : probes) {
                if (!p.ok) {
                    ++failures;
                    std::fprintf(stderr, "FAIL %s: %s (seen %s)\n", qPrintable(file), p.what,
                                 qPrintable(p.seen.name(QColor::HexArgb)));
                }
            }
            // Only now, since the probes above read from the screen's widgets.
            delete screen;
            settle();
        }
    }
    // The sends shown while waiting end offline, after their dialogs have gone.
    for (Completer<bool>& answer : pendingNetwork) answer.complete(false);
    settle();
    std::printf("%d pictures written to %s, %d failures\n", written, qPrintable(out), failures);
    return failures == 0 ? 0 : 1;
}
