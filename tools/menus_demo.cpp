// menus-demo: renders the main menu (also in developer mode, scrolled to its end), the
// universe chooser, the preset manager, the create-preset dialog and the skin chooser
// offscreen to PNG files at 1280×720, 1920×1080 and 375×667, with the demo universe's
// catalogue (the universe "Demo", its two factory presets, the user preset and the two
// skins, by the names and colours the content generator gives them) in in-memory stores.
// With --check it probes the pictures where the geometry says the menu, the tiles, the
// buttons and the dialogs are.
//
//   menus-demo --shot DIR [--check]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "menus/main_menu.h"
#include "menus/preset_manager.h"
#include "menus/skin_screen.h"
#include "menus/universe_screen.h"
#include "presets/category_bloc.h"
#include "presets/scene_bloc.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/time_source.h"
#include "screens/create_preset_dialog.h"
#include "selection_fakes.h"
#include "services/global_data.h"
#include "skin_test_support.h"
#include "storage/preferences.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"

using namespace lw;
using namespace lw::test;

namespace {

// Takes the place of a running event loop, as the program never calls exec(). Each of the 40
// rounds handles what is queued and then moves the virtual clock on by 50 ms, so one call covers
// 2000 ms of virtual time without sleeping. Anything that waits longer than that needs a further
// call.
void drain(VirtualTimeSource& time) {
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents();
        // Outside exec(), processEvents() leaves objects given to deleteLater() alone, so their
        // deletion has to be sent by hand. Without this, closed screens would stay alive and
        // findChild() could still meet them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Handlers resumed here may post new events or start new waits; the next round picks those
        // up, which is why one pass is not enough.
        Dispatcher::instance().runPending();
        time.advance(std::chrono::milliseconds(50));
    }
}

// The id goes into both the id field and the production code tag, so "1" gives
// "aliasProductionCode=DSKN-1". The name serves as the asset name too, and the skin gets exactly
// one set of colours.
Skin demoSkin(const std::string& id, const std::string& name, SkinColors colors) {
    Skin::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.assetName = name;
    fields.tags = {"aliasProductionCode=DSKN-" + id, "universe=Demo"};
    fields.colors = {std::move(colors)};
    return Skin(std::move(fields));
}

// The number n fixes the id through testUuid(n), so a record can be found again later by the same
// number, as the Demo constructor does with 3. Numbers must therefore differ between records.
PresetData demoPreset(int n, const std::string& name, const std::string& category) {
    PresetData::Fields fields;
    fields.id = UuidValue(testUuid(n));
    fields.defaultDisplayName = name;
    fields.tags = {"category=" + category, "universe=Demo"};
    return PresetData(std::move(fields));
}

// The soundboard's background behind the menus.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The gradient is laid over the whole widget, so it stretches with the window instead of
        // being cut off when a shot resizes it.
        p.fillRect(rect(), GradientColors::background(QRectF(rect())));
    }
};

// The outcome of one check, worked out while the shot runs and held by value, so it stays valid
// after the widgets change. Checks on geometry or text have no pixel to show and leave seen as an
// invalid colour, which the failure message prints as #ff000000.
struct Probe {
    std::string what;
    bool ok;
    QColor seen;
};

// Straight-line distance in 8-bit RGB: 0 for equal colours, about 441 between black and white.
// Alpha does not count. The tolerances of the probes are in this unit.
double distance(const QColor& a, const QColor& b) {
    return std::sqrt(std::pow(a.red() - b.red(), 2) + std::pow(a.green() - b.green(), 2) +
                     std::pow(a.blue() - b.blue(), 2));
}

// Passes when the pixel lies within the tolerance, the limit included. A point outside the picture
// gives an invalid colour and so a failed probe, even where black would have been expected.
Probe near(const QImage& image, QPoint at, QColor expected, double tolerance, std::string what) {
    const QColor seen = image.rect().contains(at) ? image.pixelColor(at) : QColor();
    return {std::move(what), seen.isValid() && distance(seen, expected) <= tolerance, seen};
}

// Compares the HSL lightness, the mean of the largest and smallest channel on a scale of 0 to 255,
// and needs strictly more than the limit. It suits places where only "lit or not" is known and not
// the exact colour. A point outside the picture fails.
Probe brighterThan(const QImage& image, QPoint at, int lightness, std::string what) {
    const QColor seen = image.rect().contains(at) ? image.pixelColor(at) : QColor();
    return {std::move(what), seen.isValid() && seen.lightness() > lightness, seen};
}

// The widget must be a descendant of the window, as mapTo() demands. The result may lie outside
// the window when the widget is scrolled away, and the "inside the window" probes rely on that.
QPoint centreIn(const QWidget* widget, const QWidget* window) { return widget->mapTo(window, widget->rect().center()); }

// One window with the menus' holders over the demo universe.
struct Demo {
    // Brings the holders to a settled state: the Demo universe chosen and "My Demo Evening"
    // selected in it. The stores are filled first, because no load event is sent here afterwards;
    // a shot that adds records later has to send one itself.
    explicit Demo(QSize size) {
        window.resize(size);
        window.show();
        store->records = {demoPreset(1, "Demo Adventure", "Factory"), demoPreset(2, "Demo Dungeon", "Factory"),
                          demoPreset(3, "My Demo Evening", "User")};
        universes->all = {demo};
        // The holders are built in order of need: presets take the universe holder, categories and
        // scenes take the preset holder, and the manager takes nearly all of them. Their pointers
        // are null until assigned, so moving a line up would hand a null pointer on.
        universeBloc = std::make_shared<UniverseBloc>(universes);
        presetBloc = std::make_shared<PresetBloc>(repository, service, sceneRepository, universeBloc);
        categoryBloc = std::make_shared<CategoryBloc>(presetBloc, repository);
        sceneBloc = std::make_shared<SceneBloc>(presetBloc, sceneRepository);
        manager = std::make_shared<SelectionManagerBloc>(loader, deepLink, presetBloc, recover, sceneBloc, situations,
                                                         skinApplier, universeBloc);
        skinRepository->all = {demoSkin("1", "Default", {"#4A74B8", "#1E3050", "#F2E8D5"}),
                               demoSkin("2", "Night", {"#5A6CE0", "#232A6E", "#B8C4FF"})};
        skinBloc = std::make_shared<SkinBloc>(skinRepository, std::make_shared<KitSkinAccentColors>());
        drain(time);
        // The universe comes first and is drained before the preset is selected, so the second
        // selection starts from a settled universe rather than racing the first.
        universeBloc->add(UniverseSelectEvent(demo));
        drain(time);
        // Record 3 must be in the store, since the result of find() is dereferenced at once. This
        // selection is what makes the preset manager read "Reload" and the create dialog propose
        // "My Demo Evening #1".
        manager->add(SelectionManagerSelectEvent(demo, Preset(*store->find(testUuid(3)), demo), false));
        drain(time);
    }
    // Takes the screens down before the holders they use. Removing the top route until none is
    // left also covers dialogs lying over a screen, and the drain then deletes the widgets while
    // the holders are still open. The holders close after that, those that depend on others first:
    // categories, then presets, then universes.
    ~Demo() {
        OverlayNavigator& navigator = OverlayNavigator::of(&window);
        while (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        drain(time);
        skinBloc->close();
        categoryBloc->close();
        presetBloc->close();
        universeBloc->close();
        // Closing cancels handlers still waiting (a skin's preference write, say); they
        // unwind only when the loop runs them, and would otherwise outlive the demo.
        drain(time);
    }

    // Hands out the shared holders, not copies, so the menu shows the same selection the
    // constructor made. The update object is the one the universe chooser gets as well.
    MainMenuDependencies menuDependencies() {
        MainMenuDependencies d;
        d.update = update;
        d.universes = universeBloc;
        d.selection = manager;
        d.skins = skinBloc;
        d.demoEnabled = [] { return false; };
        d.storeAddress = QUrl(QStringLiteral("https://store.lorewell.invalid"));
        return d;
    }
    UniverseScreenServices universeServices() {
        UniverseScreenServices s;
        s.universes = universeBloc;
        s.selection = manager;
        s.recover = recover;
        s.presetStore = store;
        s.update = update;
        return s;
    }
    // The values are matched by position, so their order has to follow the fields of
    // PresetManagerHolders.
    PresetManagerHolders presetHolders() { return {universeBloc, categoryBloc, presetBloc, manager, nullptr}; }

    // Drains before drawing, so layouts, animations and handlers get 2000 ms of virtual time to
    // settle. Shots also call it just for that and drop the picture. The image takes the window's
    // current size, so it follows a resize made by the shot.
    QImage render() {
        drain(time);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        window.render(&image);
        return image;
    }

    // The clock starts at a fixed instant, which keeps the pictures from depending on when the
    // program runs. It and timeScope stand first among the members: they are built before the
    // window and the holders and destroyed after them.
    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    ScopedTimeSource timeScope{time};
    // Declared ahead of the holders, so it is destroyed after them; the destructor body has
    // removed the routes over it by then.
    Backdrop window;
    // Initialised in place because the constructor body already needs it, for the repository and
    // for both selections. Its id number, 901, stays clear of the presets' 1 to 3 and of the
    // universes that shots add from 910 and 930.
    Universe demo = [] {
        Universe::Fields fields;
        fields.id = UuidValue(testUuid(901));
        fields.tagsAsStrings = std::vector<std::string>{"universe=Demo", "displayPriority=1"};
        fields.defaultDisplayName = "Demo";
        return Universe(std::move(fields));
    }();
    // One store is shared by the repository, the service and the scene repository, so a record put
    // into it is there for all three. Members are initialised in the order of declaration, so
    // store must stay above those that take it, and repository above service.
    std::shared_ptr<FakePresetStore> store = std::make_shared<FakePresetStore>();
    std::shared_ptr<FakePresetRepository> repository = std::make_shared<FakePresetRepository>(store);
    std::shared_ptr<FakePresetService> service = std::make_shared<FakePresetService>(repository, store);
    std::shared_ptr<SceneRepository> sceneRepository = std::make_shared<SceneRepository>(store);
    std::shared_ptr<FakeUniverseRepository> universes = std::make_shared<FakeUniverseRepository>();
    std::shared_ptr<RecoverService> recover =
        std::make_shared<RecoverService>(std::make_shared<MemorySnapshotPreference>());
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    std::shared_ptr<FakeResourceLoader> loader = std::make_shared<FakeResourceLoader>();
    std::shared_ptr<FakeDeepLinkRecovery> deepLink = std::make_shared<FakeDeepLinkRecovery>();
    std::shared_ptr<FakeSkinApplier> skinApplier = std::make_shared<FakeSkinApplier>();
    std::shared_ptr<MemorySkinRepository> skinRepository = std::make_shared<MemorySkinRepository>();
    std::shared_ptr<IdleContentUpdate> update = std::make_shared<IdleContentUpdate>();
    // The holders stay null here and are made in the constructor body, once the stores have their
    // records.
    std::shared_ptr<UniverseBloc> universeBloc;
    std::shared_ptr<PresetBloc> presetBloc;
    std::shared_ptr<CategoryBloc> categoryBloc;
    std::shared_ptr<SceneBloc> sceneBloc;
    std::shared_ptr<SelectionManagerBloc> manager;
    std::shared_ptr<SkinBloc> skinBloc;
};

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is built, so this must come before it. A
    // platform set by the caller is kept; otherwise "offscreen" lets the program run without a
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The skin holder reads the preferences: a throw-away home keeps the person's own.
    QTemporaryDir home;
    // Set before anything looks for its files. The directory is removed when home is destroyed at
    // the end of main, and being declared before app it outlasts it.
    qputenv("HOME", home.path().toUtf8());
    // The XDG variables take precedence over HOME, so leaving them set would lead back to the
    // person's real directories.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    Preferences preferences;
    {
        // Loading runs as a task that only advances while events and the dispatcher are served,
        // hence the loop. It gives up after 1000 rounds instead of hanging, and the demo then goes
        // on with whatever has been loaded.
        Task<void> loading = preferences.load();
        for (int i = 0; i < 1000 && !loading.isDone(); ++i) {
            waitForEvents();
            Dispatcher::instance().runPending();
        }
    }
    QString out;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // A --shot without a directory after it matches neither branch and is passed over, as are
        // unknown arguments; the empty out then leads to the usage text. If --shot is given twice,
        // the last one counts.
        if (arg == QLatin1String("--shot") && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--check")) {
            check = true;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: menus-demo --shot DIR [--check]\n");
        // 2 means a wrong call, distinct from the 1 for failed pictures or probes.
        return 2;
    }
    // Creates missing parents too. If the directory cannot be made, this shows later as pictures
    // that could not be written.
    QDir().mkpath(out);
    // Fonts can be registered only once the application object exists, and must be there before
    // the first text is laid out.
    loadKitFonts();
    const QColor dark = QColor::fromRgba(MainColors::dark);

    using Shot = std::function<std::vector<Probe>(Demo&)>;
    // Each entry pairs the name used in the file name with a function that gets a fresh Demo,
    // brings it to the state to be pictured and returns its probes. The state it leaves matters,
    // because main renders the window again for the file.
    const std::vector<std::pair<const char*, Shot>> shots = {
        {"main_menu",
         [dark](Demo& d) {
             auto* drawer = new DrawerScreen(d.menuDependencies());
             // The task is detached because this function cannot wait for it: the loop turns only
             // inside render(), so the screen opens during the next drain.
             DrawerScreen::open(&d.window, drawer).detach();
             const QImage image = d.render();
             const QWidget* store = d.window.findChild<QWidget*>(QStringLiteral("visit_store"));
             const QWidget* preset = d.window.findChild<QWidget*>(QStringLiteral("menu_presets_button_key"));
             // The first point is 3 pixels from the right edge at half height, (1277, 360) at
             // 1280×720, where the drawer lies. The second probe turns the comparison round: the
             // centre of the store picture must differ from the drawer's colour by more than 12,
             // or nothing was drawn there.
             std::vector<Probe> probes = {
                 near(image, QPoint(d.window.width() - 3, d.window.height() / 2), dark, 12, "the drawer is dark"),
                 {"the store picture shows", distance(image.pixelColor(centreIn(store, &d.window)), dark) > 12,
                  image.pixelColor(centreIn(store, &d.window))}};
             // The probe is added only if the entry exists, so a menu without it is not counted as
             // a failure.
             if (preset != nullptr) {
                 probes.push_back({"the preset entry is inside the window",
                                   d.window.rect().contains(centreIn(preset, &d.window)), QColor()});
             }
             return probes;
         }},
        // Opened in a small window and scrolled to its end, then the window grows to the
        // shot's size: the list is back within reach, its top showing.
        {"main_menu_grown",
         [](Demo& d) {
             const QSize full = d.window.size();
             d.window.resize(375, 420);
             auto* drawer = new DrawerScreen(d.menuDependencies());
             DrawerScreen::open(&d.window, drawer).detach();
             // Lays the drawer out at the small size first; before that there is no scroll range
             // to move through.
             d.render();
             // Far more than the list is long, so it stands for "the end" at whatever length the
             // list has.
             drawer->menu()->scrollTo(100000);
             d.render();
             d.window.resize(full);
             // The resize takes effect on the layout during this drain, so the scroll position may
             // be read only after it.
             d.render();
             // A window that is still too low for the whole list keeps what is left to scroll.
             if (full.height() < 720) return std::vector<Probe>{};
             const QWidget* store = d.window.findChild<QWidget*>(QStringLiteral("visit_store"));
             return std::vector<Probe>{{"the menu is scrolled back to its top", drawer->menu()->atTop(), QColor()},
                                       {"the store picture's top is below the app bar",
                                        store && store->mapTo(&d.window, QPoint()).y() >= 56, QColor()}};
         }},
        {"main_menu_developer",
         [dark](Demo& d) {
             // The setting belongs to the whole process and not to the Demo. It has to be on
             // before the drawer is built, and is switched off again below so that later shots
             // show the ordinary menu.
             GlobalData::instance().general.setDevMenuEnabled(true);
             auto* drawer = new DrawerScreen(d.menuDependencies());
             DrawerScreen::open(&d.window, drawer).detach();
             // The developer entry is the list's last: scrolled to the end it shows.
             d.render();
             drawer->menu()->scrollTo(100000);
             const QImage image = d.render();
             GlobalData::instance().general.setDevMenuEnabled(false);
             const QWidget* entry = d.window.findChild<QWidget*>(QStringLiteral("menu_developer_menu_button_key"));
             // Without the entry there is nothing to measure, so the shot reports that one failure
             // and skips the rest.
             if (entry == nullptr) return std::vector<Probe>{{"the developer entry is offered", false, QColor()}};
             return std::vector<Probe>{
                 {"the developer entry is inside the window", d.window.rect().contains(centreIn(entry, &d.window)),
                  QColor()},
                 near(image, QPoint(d.window.width() - 3, d.window.height() / 2), dark, 12, "the drawer is dark")};
         }},
        {"universe_chooser",
         [dark](Demo& d) {
             auto* screen = new UniverseScreen(true, false, d.universeServices());
             UniverseScreen::show(&d.window, screen).detach();
             const QImage image = d.render();
             std::vector<Probe> probes = {near(image, QPoint(d.window.width() - 6, 30), dark, 40, "the title bar")};
             // An empty list becomes a failed probe here, because front() on it would be
             // undefined.
             if (screen->tiles().empty()) {
                 probes.push_back({"the Demo tile is listed", false, QColor()});
             } else {
                 // The tile's gradient is at least 100 per channel under a 30 % black veil.
                 probes.push_back(
                     brighterThan(image, centreIn(screen->tiles().front(), &d.window), 60, "the Demo tile's picture"));
             }
             return probes;
         }},
        // Eight universes, more than the phone-sized window has rows for, scrolled to the end.
        {"universe_chooser_scrolled",
         [](Demo& d) {
             const char* names[] = {"Frostmark", "Ashen Coast", "Clockwork City", "Sunken Isles",
                                    "Starfall",  "Old Forest",  "Iron Wastes"};
             // Seven universes join Demo to make the eight tiles expected below. Their ids, 910 to
             // 916, must not meet those of other records.
             for (int i = 0; i < 7; ++i) {
                 Universe::Fields fields;
                 fields.id = UuidValue(testUuid(910 + i));
                 fields.tagsAsStrings = std::vector<std::string>{"universe=" + std::string(names[i])};
                 fields.defaultDisplayName = names[i];
                 d.universes->all.push_back(Universe(std::move(fields)));
             }
             // The records went straight into the repository, which the holder does not notice by
             // itself. The load event makes it read them again, and the drain in render() finishes
             // that before the screen is built.
             d.universeBloc->add(UniverseLoadEvent());
             d.render();
             auto* screen = new UniverseScreen(true, false, d.universeServices());
             UniverseScreen::show(&d.window, screen).detach();
             d.render();
             QScrollBar* bar = screen->gridArea()->verticalScrollBar();
             // The maximum is known only once the tiles are laid out, so the render() above is
             // needed; the one below moves the tiles to their scrolled places before they are
             // measured.
             bar->setValue(bar->maximum());
             d.render();
             if (screen->tiles().size() != 8) return std::vector<Probe>{{"eight tiles", false, QColor()}};
             const QWidget* last = screen->tiles().back();
             // The whole rectangle is tested and not just the centre, so a last row cut off at the
             // window's edge fails.
             const QRect inWindow(last->mapTo(&d.window, QPoint()), last->size());
             return std::vector<Probe>{
                 {"the last tile is inside the window", d.window.rect().contains(inWindow), QColor()}};
         }},
        {"preset_manager",
         [dark](Demo& d) {
             auto* screen = new ScenePresetScreen(d.presetHolders(), {});
             ScenePresetScreen::show(&d.window, screen).detach();
             const QImage image = d.render();
             const QWidget* load = d.window.findChild<QWidget*>(QStringLiteral("menu_presets_load_button_key"));
             // The dark probe looks 4 pixels below the panel's top edge, at half its width.
             // "Reload" depends on the Demo constructor having selected the very preset that the
             // list highlights.
             return std::vector<Probe>{
                 near(image, screen->mapTo(&d.window, QPoint(screen->width() / 2, 4)), dark, 30, "the panel is dark"),
                 {"the list shows", screen->listRegionState() == "list", QColor()},
                 {"the playing preset reads Reload", screen->loadLabel() == "Reload", QColor()},
                 brighterThan(image, centreIn(load, &d.window), 60, "the Load button is lit")};
         }},
        // A universe without presets: its categories, closed and empty, and Load, which only
        // closes the screen.
        {"preset_manager_empty_universe",
         [dark](Demo& d) {
             Universe::Fields fields;
             // The three presets are tagged universe=Demo, so none belongs to this universe.
             fields.id = UuidValue(testUuid(930));
             fields.tagsAsStrings = std::vector<std::string>{"universe=Frostmark"};
             fields.defaultDisplayName = "Frostmark";
             const Universe empty(std::move(fields));
             d.universes->all.push_back(empty);
             // Loading is drained before the selection is sent, so the holder already knows the
             // universe it is asked to select.
             d.universeBloc->add(UniverseLoadEvent());
             d.render();
             d.universeBloc->add(UniverseSelectEvent(empty));
             d.render();
             auto* screen = new ScenePresetScreen(d.presetHolders(), {});
             ScenePresetScreen::show(&d.window, screen).detach();
             const QImage image = d.render();
             const QWidget* load = d.window.findChild<QWidget*>(QStringLiteral("menu_presets_load_button_key"));
             // An empty universe still counts as the state "list", so that state alone would not
             // tell it from a filled one; universeWithoutPresets() makes the difference.
             return std::vector<Probe>{
                 near(image, screen->mapTo(&d.window, QPoint(screen->width() / 2, 4)), dark, 30, "the panel is dark"),
                 {"the empty list shows", screen->universeWithoutPresets() && screen->listRegionState() == "list",
                  QColor()},
                 {"nothing highlighted reads Load", screen->loadLabel() == "Load", QColor()},
                 brighterThan(image, centreIn(load, &d.window), 60, "the Load button is lit")};
         }},
        {"create_preset",
         [](Demo& d) {
             auto* screen = new ScenePresetScreen(d.presetHolders(), {});
             ScenePresetScreen::show(&d.window, screen).detach();
             d.render();
             // The dialog is opened through the manager's screen, which therefore has to be shown
             // and drained first.
             screen->showCreatePresetDialog(false).detach();
             const QImage image = d.render();
             auto* dialog = d.window.findChild<CreatePresetScreen*>(QStringLiteral("create_preset_screen"));
             // The proposed name is the selected preset's name with a number added: "My Demo
             // Evening" becomes "My Demo Evening #1".
             return std::vector<Probe>{
                 {"the copy is proposed", dialog != nullptr && dialog->panel()->text() == "My Demo Evening #1",
                  QColor()},
                 brighterThan(image, centreIn(dialog->panel()->actionButton(), &d.window), 60, "Save is lit")};
         }},
        {"skin_chooser",
         [](Demo& d) {
             auto* screen = new SkinScreen({d.skinBloc, d.presetBloc, d.universeBloc, nullptr}, {});
             SkinScreen::show(&d.window, screen).detach();
             const QImage image = d.render();
             const QWidget* button = d.window.findChild<QWidget*>(QStringLiteral("skin_button_default"));
             // 15 % along the Default skin's gradient from #4A74B8 to #1E3050, left of the label.
             return std::vector<Probe>{
                 {"Default and Night are offered",
                  screen->buttonLabels() == std::vector<QString>{QStringLiteral("Default"), QStringLiteral("Night")},
                  QColor()},
                 near(image, button->mapTo(&d.window, QPoint(button->width() * 15 / 100, button->height() / 2)),
                      QColor(67, 106, 168), 45, "the Default gradient")};
         }},
    };

    // Counts unwritten pictures and, with --check, failed probes together.
    int failures = 0;
    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        for (const auto& [name, run] : shots) {
            // A new Demo for each picture, so that universes added or selections changed by one
            // shot do not reach the next. It is destroyed at the end of the round, also on
            // continue.
            Demo demo(size);
            const std::vector<Probe> probes = run(demo);
            // Drawn anew after another drain, so the file shows the state the shot left behind,
            // 2000 ms of virtual time after its last render().
            const QImage image = demo.render();
            // Gives names such as menus_375x667_skin_chooser.png, so sizes and shots do not
            // overwrite each other.
            const QString file =
                QStringLiteral("%1/menus_%2x%3_%4.png").arg(out).arg(size.width()).arg(size.height()).arg(name);
            // A picture that cannot be written counts as one failure and its probes are not
            // reported; the remaining pictures are still made.
            if (!image.save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                ++failures;
                continue;
            }
            // The probes are worked out in either case; without --check they are dropped, and the
            // exit code tells only whether the pictures were written.
            if (check) {
                for (const Probe& p : probes) {
                    if (!p.ok) {
                        ++failures;
                        std::fprintf(stderr, "FAIL %s: %s (seen %s)\n", qPrintable(file), p.what.c_str(),
                                     qPrintable(p.seen.name(QColor::HexArgb)));
                    }
                }
            }
        }
    }
    std::printf("menus-demo: pictures written to %s\n", qPrintable(out));
    return failures == 0 ? 0 : 1;
}
