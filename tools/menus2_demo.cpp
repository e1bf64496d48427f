// menus2-demo: the menu screens beside the main menu's own, offscreen at 1280×720,
// 1920×1080 and 375×667: the account panel (login form, account view, logout question),
// the audio output choice (two devices, and none), the settings, the advanced screen and
// the feedback form, about, the licence list, a licence page, the privacy policy, the
// database reset question and the version dialog, the content library's overview (in
// developer mode) and a category's asset list, the tutorial, and the banner web view on
// Qt WebEngine showing the banner page that the stand-in backend serves on loopback. With
// --check it probes the pictures where the screens' geometry says.
//
//   menus2-demo --shot DIR [--check]

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <vector>

#include "backend/backend_server.h"
#include "backend/user_bloc.h"
#include "banner_test_support.h"
#include "bridge/audio_device_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/universe_bloc.h"
#include "demo_alias_store.h"
#include "demo_shots.h"
#include "fake_secure_store.h"
#include "menus/about_screen.h"
#include "menus/account_screen.h"
#include "menus/advanced_screen.h"
#include "menus/audio_device_screen.h"
#include "menus/content_library.h"
#include "menus/menu_parts.h"
#include "menus/menu_text_field.h"
#include "menus/settings_screen.h"
#include "menus/skin_screen.h"
#include "menus/tutorial.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "runtime/time_source.h"
#include "screens/scene_details_config.h"
#include "selection_fakes.h"
#include "services/global_data.h"
#include "services/lw_exceptions.h"
#include "shell/lorewell_app.h"
#include "shell/lw_web_view_screen.h"
#include "storage/persistent_storage.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "uikit/popup.h"
#include "uikit/web_engine_view.h"

using namespace lw;
using namespace lw::demo;

namespace {

// The program's clock: virtual, advanced as the event loop runs, so the dialogs' transitions
// end while the web engine works in real time.
VirtualTimeSource* g_time = nullptr;

// One turn lets Qt work for up to 5 ms, runs the dispatcher's pending tasks and moves the virtual
// clock on by 20 ms. The default 40 rounds therefore cover 800 ms of virtual time, however little
// real time passes.
void drain(int rounds = 40) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The program never enters QApplication::exec(), so objects given to deleteLater() are
        // deleted by asking for their events explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Dispatcher::instance().runPending();
        if (g_time) g_time->advance(std::chrono::milliseconds(20));
    }
}

// Runs the event loop until `done` or a real-time bound; the web engine draws in its own time.
bool drainUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    // The bound is taken from the steady clock because the program's own clock is virtual: it runs
    // ahead by 20 ms a turn and says nothing about how long the web engine has really had.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        waitForEvents();
        drain(1);
    }
    // The condition is asked once more, so one that came true in the last turn still counts. Its
    // side effects run again too, which matters for conditions that render or assign variables.
    return done();
}

// The account holder at one state.
class FixedUserBloc : public Bloc<UserStatePtr> {
public:
    // The one event of this bloc. Its handler passes the carried state on unchanged, so a screen
    // can be put into a state without any login taking place.
    struct Set {
        UserStatePtr state;
    };
    explicit FixedUserBloc(UserStatePtr state) : Bloc<UserStatePtr>(std::move(state)) {
        on<Set>([](const Set& e, Emit& emit) -> Task<void> {
            emit(e.state);
            co_return;
        });
    }
    // Goes through the bloc's event queue like a real change of state. Callers render afterwards,
    // which gives the handler and the listening screen their turns before anything is probed.
    void set(UserStatePtr state) { add(Set{std::move(state)}); }
};

// A signed-in user, with whom the account panel is expected to open on its account view rather
// than on the login form.
User namedUser() {
    User user;
    user.id = "42";
    user.email = "ada@example.org";
    user.userName = "Ada";
    return user;
}

// The counterpart of namedUser(): with the anonymous id and flag set, the panel is expected to
// open on the login form.
User anonymous() {
    User user;
    user.id = User::kAnonymousId;
    user.email = "anonymous_lwa";
    user.isAnonymous = true;
    return user;
}

// The engine's list as a desktop's sound server gives it: the device names are the bytes
// of their ids. (SDL's test drivers "disk" and "dummy" are no devices a user would meet.)
class DemoDevices : public IAudioDeviceService {
public:
    // With none set the list stays empty, which is the case of a platform without device
    // selection. Otherwise it holds two devices, the first marked as the default.
    explicit DemoDevices(bool none) {
        if (!none) devices = {device("Built-in Audio Analog Stereo", true), device("USB Audio Interface", false)};
    }
    static VyxAudioDeviceInfo device(const std::string& name, bool isDefault) {
        return {name, std::vector<std::uint8_t>(name.begin(), name.end()), isDefault};
    }
    std::vector<VyxAudioDeviceInfo> enumerateDevices() override { return devices; }
    // Takes the second entry, whatever it is called, so that the selection differs from the
    // default device. With the two demo devices that is the USB interface; with an empty list the
    // result keeps no device and no saved name.
    SelectedAudioDevice resolveSelection(const std::vector<VyxAudioDeviceInfo>& list) override {
        SelectedAudioDevice selected;
        if (list.size() > 1) {
            selected.device = list[1];
            selected.savedName = list[1].name;
        }
        return selected;
    }
    // Nothing is stored, so a choice made on the screen would not reach a later run. The co_return
    // is what makes this empty body a coroutine that completes.
    Task<void> persistSelection(std::optional<VyxAudioDeviceInfo>) override { co_return; }
    std::vector<VyxAudioDeviceInfo> devices;
};

// The soundboard's background behind the dialogs.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), GradientColors::background(QRectF(rect())));
    }
};

Probe near(const QImage& image, QPoint at, QColor expected, double tolerance, std::string what) {
    // A point outside the picture yields an invalid colour, and the probe then fails instead of
    // reading a pixel that does not exist.
    const QColor seen = image.rect().contains(at) ? image.pixelColor(at) : QColor();
    return {std::move(what), seen.isValid() && distance(seen, expected) <= tolerance, seen};
}

// Samples the centre of the widget, mapped into the window's coordinates, and wants a lightness
// above 60 of 255. A grey of 30 fails, as a button lost in the dark background would. A null
// widget becomes a failed probe marked as missing, so callers can pass the result of findChild()
// directly.
Probe lit(const QImage& image, const QWidget* widget, const QWidget* window, std::string what) {
    if (!widget) return {std::move(what) + " (missing)", false, QColor()};
    const QPoint at = widget->mapTo(window, widget->rect().center());
    const QColor seen = image.rect().contains(at) ? image.pixelColor(at) : QColor();
    return {std::move(what), seen.isValid() && seen.lightness() > 60, seen};
}

// For statements that no pixel can prove. The colour stays invalid because nothing was sampled.
Probe fact(std::string what, bool ok) { return {std::move(what), ok, QColor()}; }

// An alias of the demo universe's catalogue, by the names the content generator gives.
Alias demoAlias(int n, const std::string& name, const std::string& kind, const std::string& universe) {
    std::vector<std::string> tags = {"aliasProductionCode=DEMO-" + std::to_string(n)};
    if (!universe.empty()) tags.push_back("universe=" + universe);
    AliasModel::Named named;
    named.assetTypeAsString = kind;
    return Alias(AliasModel("DAV-" + std::to_string(n), name, std::nullopt, tags, named), nullptr);
}

// The stage for one picture: a window with the backdrop, and a small catalogue in memory. Each
// scenario gets its own, so no dialog or alias is carried from one to the next; what does outlive
// it are the globals and the objects main holds.
struct Demo {
    explicit Demo(QSize size) {
        window.resize(size);
        window.show();
        Universe::Fields fields;
        fields.id = UuidValue(lw::test::testUuid(901));
        fields.tagsAsStrings = std::vector<std::string>{"universe=Demo", "displayPriority=1"};
        fields.defaultDisplayName = "Demo";
        universeRepository->all = {Universe(std::move(fields))};
        universes = std::make_shared<UniverseBloc>(universeRepository);
        // The probes depend on these entries. Of the three locations two belong to Demo and one to
        // no universe, which gives the headings "Demo (2)" and "All Universe (1)"; adding or
        // retagging a location changes both the list and its probe.
        aliases->aliases = {demoAlias(1, "Harbour at dawn", "Location", "Demo"),
                            demoAlias(2, "Dragon's lair", "Location", "Demo"),
                            demoAlias(3, "Old road", "Location", ""),
                            demoAlias(4, "Rain", "Global", "Demo"),
                            demoAlias(5, "Calm", "Music", ""),
                            demoAlias(6, "Combat", "Music", ""),
                            demoAlias(7, "Door knock", "Sound", "Demo"),
                            demoAlias(8, "Demo Adventure", "Preset", "Demo"),
                            demoAlias(9, "Demo Dungeon", "Preset", "Demo"),
                            demoAlias(10, "Night", "Skin", "Demo"),
                            demoAlias(11, "Demo map", "LWMap", "Demo"),
                            demoAlias(12, "Demo", "Universe", "Demo")};
        drain();
    }
    ~Demo() {
        // The order matters: routes are taken off from the top down while the window and the
        // universe bloc still exist, the drain lets their deferred deletions and tasks finish, and
        // only then is the bloc closed.
        OverlayNavigator& navigator = OverlayNavigator::of(&window);
        while (OverlayRoute* top = navigator.top()) navigator.removeRoute(top);
        drain();
        universes->close();
    }
    QImage render() {
        // Draining first gives detached dialogs the turns to appear and 800 ms of virtual time for
        // their transitions, so the picture shows them at rest.
        drain();
        return renderWidget(window);
    }
    template <class T>
    T* find() const {
        // Returns the last match, or null if there is none. Scenarios look a screen up after a
        // render, since a dialog shown by a detached task need not exist before the event loop has
        // run.
        const auto all = descendantsOf<T>(&window);
        return all.empty() ? nullptr : all.back();
    }
    ContentLibraryServices library() {
        // The content folder is a path that is not there, so there are no files to add up and the
        // library's size line is expected to read 0.00 MB.
        return {std::make_shared<AliasRepository>(aliases), universes, std::filesystem::path("/nonexistent")};
    }

    // Declared first and so destroyed last: the repositories and the bloc below go while the
    // window is still whole.
    Backdrop window;
    std::shared_ptr<lw::test::FakeUniverseRepository> universeRepository =
        std::make_shared<lw::test::FakeUniverseRepository>();
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<MemoryAliasStore> aliases = std::make_shared<MemoryAliasStore>();
};

}  // namespace

int main(int argc, char** argv) {
    // These calls and the HOME setting stand before QApplication on purpose: Qt picks its platform
    // plugin when the application object is built, and the web engine has to be prepared before
    // that as well.
    preferOffscreen();
    prepareWebEngine();
    registerWebEngineView();
    // A temporary home keeps whatever is written under HOME away from the user's own files. The
    // folder is removed when main returns, after the application object is gone, as it is declared
    // earlier.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    std::optional<ShotWriter> shots = ShotWriter::fromArguments(argc, argv, "menus2-demo");
    if (!shots) return 2;
    loadKitFonts();
    // A fixed start time, so that a time shown on a screen does not depend on when the program is
    // run. The object lives until the end of main, which the pointer in g_time relies on.
    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    ScopedTimeSource timeScope{time};
    g_time = &time;

    LwBackend::StandIn server{LwBackend::Settings()};
    // The server has to run before its base address is read, and it stays up for the whole program
    // because the banner scenario comes round once for each window size.
    server.start();
    const QString bannerBase = QString::fromStdString(server.httpBase());

    // Storage sits on a store in memory, so the pictures do not depend on settings saved on this
    // machine. One storage object serves every scenario, and anything a screen saved would be seen
    // by the later ones.
    auto secure = std::make_shared<lw::test::InMemorySecureStore>();
    PersistentStorage storage{secure};
    SceneDetailsConfig details{&storage};

    // The account panel over the demo window, its user holder (kept for the program's life, as
    // the panel's task refers to it) starting with `user` signed in.
    const auto showAccount = [&](Demo& d, const User& user) {
        static std::vector<std::shared_ptr<FixedUserBloc>> kept;
        kept.push_back(std::make_shared<FixedUserBloc>(std::make_shared<const UserReadyState>(user)));
        AccountScreenContext context;
        context.userBloc = kept.back().get();
        context.storage = &storage;
        AccountScreen::show(&d.window, context).detach();
        // Handing the holder back lets a scenario drive the panel through further states, as the
        // login error does.
        return kept.back();
    };
    using Shot = std::function<std::vector<Probe>(Demo&)>;
    // Each entry is the name used for the picture file and a function that brings the screen up in
    // the given Demo and returns its probes. The picture that is saved is rendered later, after
    // the function has returned, so whatever a screen still points to must outlive the call.
    const std::vector<std::pair<QString, Shot>> screens = {
        {"account_login",
         [&](Demo& d) {
             const std::shared_ptr<FixedUserBloc> bloc = showAccount(d, anonymous());
             const QImage image = d.render();
             auto* screen = d.find<AccountScreen>();
             if (!screen) return std::vector<Probe>{fact("the account panel shows", false)};
             // Three pixels below the panel's top edge, at half its width, the sample falls on
             // bare panel above the title.
             return std::vector<Probe>{fact("the login form is titled Login", screen->titleText() == "Login"),
                                       near(image, screen->mapTo(&d.window, QPoint(screen->width() / 2, 3)),
                                            QColor::fromRgba(MainColors::dark), 60, "the panel is dark")};
         }},
        // A login that ran into a network error: the error under the form and the button
        // there to try again.
        {"account_login_error",
         [&](Demo& d) {
             const std::shared_ptr<FixedUserBloc> bloc = showAccount(d, anonymous());
             d.render();
             auto* screen = d.find<AccountScreen>();
             if (!screen) return std::vector<Probe>{fact("the account panel shows", false)};
             screen->emailField()->setText(QStringLiteral("ada@example.org"));
             screen->passwordField()->setText(QStringLiteral("secret"));
             // The bloc goes through the logging-in state first, with a render in between, so the
             // panel meets the error in the order a real attempt would bring it.
             bloc->set(std::make_shared<const UserIndividualLogging>(anonymous(), namedUser()));
             d.render();
             // The wrapped exception decides the text: an LWNetworkException is expected to give a
             // line starting with "Network error", which is probed below.
             bloc->set(std::make_shared<const UserAuthorizedError>(
                 anonymous(), Error::of(LWNetworkException(Error::of(std::runtime_error("offline")), StackTrace()))));
             const QImage image = d.render();
             QWidget* button = screen->loginButton();
             // Both rectangles are in window coordinates, so the probe can demand that the whole
             // button lies within the panel. The error line takes room above it, and in the
             // 375×667 window that is where a button would be pushed out.
             const QRect panel(screen->mapTo(&d.window, QPoint()), screen->size());
             return std::vector<Probe>{
                 fact("the network error is shown", screen->errorLine().startsWith(QStringLiteral("Network error"))),
                 fact("the login button lies inside the panel",
                      button && button->isVisible() &&
                          panel.contains(QRect(button->mapTo(&d.window, QPoint()), button->size()))),
                 lit(image, button, &d.window, "Login is lit")};
         }},
        {"account_view",
         [&](Demo& d) {
             const std::shared_ptr<FixedUserBloc> bloc = showAccount(d, namedUser());
             const QImage image = d.render();
             auto* screen = d.find<AccountScreen>();
             if (!screen) return std::vector<Probe>{fact("the account panel shows", false)};
             return std::vector<Probe>{fact("the account view is titled Account", screen->titleText() == "Account"),
                                       lit(image, d.window.findChild<QWidget*>(QStringLiteral("logout_button_key")),
                                           &d.window, "Log Out is lit")};
         }},
        {"logout_question",
         [&](Demo& d) {
             // Shown straight over the window, without the account panel beneath it, so the probe
             // concerns the question alone.
             LogoutConfirmDialog::show(&d.window).detach();
             const QImage image = d.render();
             return std::vector<Probe>{
                 lit(image, d.window.findChild<QWidget*>(QStringLiteral("logout_confirm_yes_button_key")), &d.window,
                     "Yes is lit")};
         }},
        {"audio_output",
         [&](Demo& d) {
             // Static because the screen holds a raw pointer to the bloc and is drawn again after
             // this function returns. The next run replaces it, by which time the earlier Demo has
             // removed its routes.
             static std::shared_ptr<AudioDeviceBloc> bloc;
             bloc = std::make_shared<AudioDeviceBloc>(std::make_shared<DemoDevices>(false));
             auto* screen = new AudioDeviceScreen({bloc.get(), [] {}});
             showKitDialog(&d.window, screen, true).detach();
             const QImage image = d.render();
             const auto rows = screen->rows();
             // Row 0 is the system default and the devices follow in list order, so the second
             // device, which DemoDevices selects, is row 2. The size is tested first to keep the
             // indexing within range.
             return std::vector<Probe>{fact("system default and the two devices are offered", rows.size() == 3),
                                       fact("the USB interface is selected",
                                            rows.size() == 3 && rows[2]->isSelected() && !rows[0]->isSelected())};
         }},
        {"audio_output_none",
         [&](Demo& d) {
             static std::shared_ptr<AudioDeviceBloc> bloc;
             // The same screen with an empty device list, where a sentence takes the place of the
             // choice.
             bloc = std::make_shared<AudioDeviceBloc>(std::make_shared<DemoDevices>(true));
             auto* screen = new AudioDeviceScreen({bloc.get(), [] {}});
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             return std::vector<Probe>{
                 fact("no device: the text says so",
                      screen->bodyText().startsWith("Device selection is not supported on this platform."))};
         }},
        {"settings",
         [&](Demo& d) {
             SettingsScreenContext context;
             context.storage = &storage;
             context.sceneDetails = &details;
             auto* screen = new SettingsScreen(context);
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             return std::vector<Probe>{fact("the settings are loaded", screen->isLoaded())};
         }},
        {"advanced",
         [&](Demo& d) {
             // The developer flag is global and outlives the Demo. It is set before the screen is
             // built and taken back after the render, so that the scenarios that follow start
             // without it.
             GlobalData::instance().general.setDevMenuEnabled(true);
             auto* screen = new AdvancedScreen(AdvancedScreenContext{});
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             GlobalData::instance().general.setDevMenuEnabled(false);
             return std::vector<Probe>{fact("three entries in developer mode", screen->buttonLabels().size() == 3)};
         }},
        {"feedback_form",
         [&](Demo& d) {
             // As the program opens it from the advanced screen: the root's capture, a sheet
             // over the bottom of the window above the dialog, which stays usable above it.
             auto* capture = new FeedbackCapture(&d.window);
             AdvancedScreenContext context;
             // Stands in for the hook of the running program: it passes the deliver callback on to
             // the capture widget. The raw pointer holds because the window, as its parent, owns
             // the capture.
             context.openFeedbackOverlay = [capture](const QWidget*, std::function<void(FeedbackRecord)> deliver) {
                 capture->open(std::move(deliver));
             };
             auto* screen = new AdvancedScreen(context);
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             // Called as the button would, so the route through the context's callback is
             // exercised and not just the form by itself.
             screen->sendFeedback();
             const QImage image = d.render();
             CustomFeedbackForm* form = capture->form();
             // The capture is a child of the window, so its geometry is already in window
             // coordinates. QRect::bottom() is the last row inside the rectangle, hence the height
             // less one: 719 in a window 720 high.
             const QRect sheet = capture->geometry();
             QLabel* question = nullptr;
             for (QLabel* label : capture->findChildren<QLabel*>()) {
                 if (label->text() == QStringLiteral("What's wrong?")) question = label;
             }
             return std::vector<Probe>{
                 fact("the form shows", form != nullptr && capture->isVisible()),
                 fact("it asks what's wrong", question != nullptr && question->isVisible()),
                 fact("it lies on the window's bottom edge, across its width",
                      sheet.bottom() == d.window.height() - 1 && sheet.width() == d.window.width()),
                 fact("the advanced screen stays above it",
                      screen->isVisible() && screen->mapTo(&d.window, QPoint(0, 0)).y() < sheet.top()),
                 lit(image, form ? form->submitButton() : nullptr, &d.window, "Submit is lit")};
         }},
        {"about",
         [&](Demo& d) {
             AboutScreenContext context;
             context.engineVersion = [] { return std::string("1.0.0"); };
             auto* screen = new AboutScreen(context);
             showKitDialog(&d.window, screen, true).detach();
             const QImage image = d.render();
             return std::vector<Probe>{lit(image, d.window.findChild<QWidget*>(QStringLiteral("version_button_key")),
                                           &d.window, "Version is lit")};
         }},
        {"licences",
         [&](Demo& d) {
             auto* screen = new LicensesScreen();
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             return std::vector<Probe>{
                 fact("the licences are listed", screen->errorText().isEmpty() && screen->tileTitles().size() > 10)};
         }},
        {"licence_page",
         [&](Demo& d) {
             auto* list = new LicensesScreen();
             showKitDialog(&d.window, list, true).detach();
             d.render();
             // The engine's licences are expected in the last tile, so the index follows the
             // length of the list and survives added licences.
             list->openTile(list->tileTitles().size() - 1);
             d.render();
             auto* page = d.find<LicenceDetailPage>();
             return std::vector<Probe>{fact("the engine licences open", page && page->title() == "Engine Licenses")};
         }},
        {"privacy_policy",
         [&](Demo& d) {
             DocumentDialog::show(&d.window, KitDocument::privacy).detach();
             const QImage image = d.render();
             auto* dialog = d.find<PopupDialogLayout>();
             return std::vector<Probe>{fact("the privacy policy shows", dialog != nullptr),
                                       near(image, dialog->mapTo(&d.window, QPoint(dialog->width() / 2, 3)),
                                            QColor::fromRgba(MainColors::dark), 60, "the popup is dark")};
         }},
        {"database_reset",
         [&](Demo& d) {
             // The confirm callback is empty, so no database is touched even if the button were
             // pressed.
             DatabaseResetDialog::show(&d.window, [] {}).detach();
             const QImage image = d.render();
             return std::vector<Probe>{lit(image, d.find<GradientElevatedButton>(), &d.window, "Delete is lit")};
         }},
        {"version",
         [&](Demo& d) {
             auto* screen = new VersionsScreen({nullptr, [] { return std::string("1.0.0"); }});
             showKitDialog(&d.window, screen, true).detach();
             d.render();
             // Only the first line is probed; it carries the application's version, not the engine
             // version handed in above, so a new release has to change the text here.
             const auto lines = screen->lineTexts();
             return std::vector<Probe>{
                 fact("the version line comes first", !lines.empty() && lines.front() == "Lore Well Version: 1.40.0")};
         }},
        {"content_library",
         [&](Demo& d) {
             GlobalData::instance().general.setDevMenuEnabled(true);
             ContentLibraryScreen::show(&d.window, d.library()).detach();
             // Loading and measuring finish separately. The first wait ends when the screen exists
             // and has its entries, the second when the placeholder for the size has been
             // replaced; probing after the first alone could meet the placeholder.
             drainUntil([&] { return d.find<ContentLibraryScreen>() && !d.find<ContentLibraryScreen>()->isLoading(); });
             auto* screen = d.find<ContentLibraryScreen>();
             drainUntil([&] { return screen->sizeText() != "Calculating total asset size..."; });
             const QImage image = d.render();
             GlobalData::instance().general.setDevMenuEnabled(false);
             std::vector<Probe> probes = {
                 fact("seven tiles in developer mode", screen->tiles().size() == 7),
                 fact("the size line reads 0.00 MB", screen->sizeText() == "Total Content Folder Size: 0.00 MB")};
             // Tile 1 is expected to be Locations. The veil changes how bright its colour is, so
             // the probe compares channels instead of matching a colour: (40, 90, 50) passes, as
             // 90 is more than 20 above both others.
             if (screen->tiles().size() > 1) {
                 // Above the label, left of the icon: the green of Locations under the veil.
                 const QWidget* tile = screen->tiles()[1];
                 const QPoint at = tile->mapTo(&d.window, QPoint(tile->width() / 5, tile->height() / 5));
                 const QColor seen = image.rect().contains(at) ? image.pixelColor(at) : QColor();
                 probes.push_back({"the Locations tile is green",
                                   seen.isValid() && seen.green() > seen.red() + 20 && seen.green() > seen.blue() + 20,
                                   seen});
             }
             return probes;
         }},
        {"content_library_locations",
         [&](Demo& d) {
             ContentLibraryScreen::show(&d.window, d.library()).detach();
             drainUntil([&] { return d.find<ContentLibraryScreen>() && !d.find<ContentLibraryScreen>()->isLoading(); });
             d.find<ContentLibraryScreen>()->openCategory(ContentLibraryCategory::local);
             // The list page opens and loads in its own time. The first half of the condition
             // guards the second while the page does not exist yet.
             drainUntil([&] {
                 return d.find<ContentLibraryAssetListScreen>() &&
                        !d.find<ContentLibraryAssetListScreen>()->isLoading();
             });
             auto* list = d.find<ContentLibraryAssetListScreen>();
             d.render();
             return std::vector<Probe>{
                 fact("Demo first, then All Universe",
                      list->headingTexts() == std::vector<QString>{"Demo (2)", "All Universe (1)"})};
         }},
        {"snack_bar",
         [&](Demo& d) {
             noticeSink().showNotice(&d.window, QStringLiteral("Logged out."), kLongNoticeMs);
             const QImage image = d.render();
             QWidget* bar = d.window.findChild<QWidget*>(QStringLiteral("menu_snack_bar"));
             if (!bar) return std::vector<Probe>{fact("the snack bar shows", false)};
             // Inside the bar, clear of its rounded ends and its text.
             const QPoint inside = bar->geometry().topLeft() + QPoint(14 + 6, bar->height() / 2);
             return std::vector<Probe>{
                 fact("the snack bar reads the notice", shownMenuSnackBar(&d.window) == QStringLiteral("Logged out.")),
                 near(image, inside, QColor::fromRgba(MainColors::middle2), 12, "the bar has the theme's colour")};
         }},
        {"tutorial",
         [&](Demo& d) {
             TutorialScreen::show(&d.window).detach();
             const QImage image = d.render();
             auto* screen = d.find<TutorialScreen>();
             return std::vector<Probe>{
                 fact("the manual opens on its first page",
                      screen && screen->pager()->errorText().isEmpty() && screen->pager()->counterText() == "1/5"),
                 lit(image, d.window.findChild<QWidget*>(QStringLiteral("tutorial_forward_button")), &d.window,
                     "the forward button is lit")};
         }},
        {"banner_web_view",
         [&](Demo& d) {
             // Static for the same reason as the audio bloc: the web view screen keeps a raw
             // pointer to it and is rendered again after this function has returned.
             static std::unique_ptr<lw::test::MemoryBanners> banners;
             banners = std::make_unique<lw::test::MemoryBanners>(std::vector<std::pair<LWBannerType, std::string>>{
                 {LWBannerType::assetReportInfo, (bannerBase + "/in-app-subscriber-production").toStdString()}});
             LWWebViewScreenContext context;
             context.banners = banners.get();
             // Only the host name goes in, without scheme or port, while the banner entry above
             // carries the full address of the page.
             context.bannerHost = QUrl(bannerBase).host().toStdString();
             auto* screen = new LWWebViewScreen(std::move(context));
             LWWebViewScreen::show(&d.window, screen).detach();
             QWebEngineView* view = nullptr;
             // The screen may not have its web view yet, so the pointer is fetched again on each
             // turn. The page counts as there once its title has arrived from the engine.
             drainUntil([&] {
                 view = screen->webView() ? qobject_cast<QWebEngineView*>(screen->webView()->widget()) : nullptr;
                 return view && view->title() == "Report a problem with content";
             });
             // The band at the top of the page, amber, once the engine has drawn it.
             QPoint at;
             QImage image;
             const QColor amber(0xff, 0xb7, 0x4d);
             // A title can arrive before the page is drawn, so this waits for the amber itself, 62
             // pixels below the view's top. Each attempt renders anew and leaves image and point
             // behind for the probes. Without a view it runs into its 30 real seconds and the
             // probes report the failure.
             drainUntil(
                 [&] {
                     if (!view) return false;
                     image = d.render();
                     at = view->mapTo(&d.window, QPoint(view->width() / 2, 32 + 30));
                     return image.rect().contains(at) && distance(image.pixelColor(at), amber) < 40;
                 },
                 std::chrono::seconds(30));
             return std::vector<Probe>{fact("the banner page loaded", view != nullptr),
                                       near(image, at, amber, 40, "the page's amber band is drawn"),
                                       lit(image, screen->okButton(), &d.window, "Ok is lit")};
         }},
    };

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        for (const auto& [name, run] : screens) {
            Demo demo(size);
            const std::vector<Probe> probes = run(demo);
            // Rendered afresh after the probes were gathered. With the first size and the "about"
            // entry the file name starts as menus2_1280x720_about.
            const QImage image = demo.render();
            shots->write(QStringLiteral("menus2_%1x%2_%3").arg(size.width()).arg(size.height()).arg(name), image,
                         [&] { return probes; });
        }
    }
    // The screens whose controls carry the skin's accent, once more under the Night skin.
    KitSkinAccentColors accents;
    // Done only after the first round, so those pictures keep the default accent. The gradient is
    // updated after the colours it is to follow have been changed.
    accents.changeColor("#5A6CE0", "#232A6E", "#B8C4FF");
    accents.updateGradientAccent();
    for (const QSize size : sizes) {
        for (const auto& [name, run] : screens) {
            // Four screens in three sizes add twelve pictures. Their probes run again under the
            // new accent, and the suffix in the name keeps them from overwriting the first set.
            if (name != "settings" && name != "advanced" && name != "account_login_error" && name != "tutorial")
                continue;
            Demo demo(size);
            const std::vector<Probe> probes = run(demo);
            const QImage image = demo.render();
            shots->write(QStringLiteral("menus2_%1x%2_%3_night").arg(size.width()).arg(size.height()).arg(name), image,
                         [&] { return probes; });
        }
    }
    // Stopped only now that no scenario can ask for the banner page any more; the writer then
    // gives the program's exit code.
    server.stop();
    return shots->finish();
}
