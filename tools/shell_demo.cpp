// shell-demo: renders the shell's pages offscreen to PNG files at 1280×720, 1920×1080 and
// 375×667: the splash page with the icon and the product name, the home screen hosting the
// soundboard with the demo universe, the demo mode page of a valid demo link and the
// refusal of a link made with another key, the home screen with the info banner dialog
// open (the program's banner web view on Qt WebEngine, its page served by the stand-in
// backend on loopback), and the dialogs over the splash page and home: the version check (with and without
// developer mode), the close confirmation of home and the download page's close-app
// question. With --check it also probes the pictures at points computed from the layout.
//
//   shell-demo --shot DIR [--check]

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "backend/backend_server.h"
#include "backend/http_remote_client.h"
#include "demo_shots.h"
#include "demo_soundboard.h"
#include "runtime/event_wait.h"
#include "services/asset_loader.h"
#include "services/global_data.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "shell/demo_mode_bloc.h"
#include "shell/demo_mode_page.h"
#include "shell/exception_handler_dialog.h"
#include "shell/home_screen.h"
#include "shell/lorewell_router.h"
#include "shell/lw_web_view_screen.h"
#include "shell/splash_page.h"
#include "shell/startup_steps.h"
#include "shell/update_page_dialogs.h"
#include "shell/version_check_screen.h"
#include "storage/preferences.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kit_fonts.h"
#include "uikit/navigator.h"
#include "uikit/web_engine_view.h"

namespace {

using namespace lw;
using demo::Demo;
using demo::DemoUniverse;
using demo::distance;
using demo::Probe;

// A finished run: the soundboard keeps the foreground and nothing is started.
class RestingUpdate : public IHomeUpdateOrchestration {
public:
    Phase phase() const override { return Phase::completed; }
    Stream<Phase>& phaseStream() override { return m_stream; }
    void start(bool, bool) override {}
    void reset() override {}

private:
    // Nothing is ever sent on it; it exists so that the home screen has a stream to listen to.
    Stream<Phase> m_stream;
};

// The banner page, served with its version tag.
class BannerPages : public IHttpClient {
public:
    // Ignores the request and gives the same successful answer to every address, so collecting
    // banners needs no network.
    Task<HttpResponse> send(HttpRequest) override {
        HttpResponse response;
        response.statusCode = 200;
        response.body = R"(<html><head><meta lwversion="news_7"></head></html>)";
        co_return response;
    }
};

// The banners as the holder collected them, their pages on the stand-in banner site: the
// backend on loopback over plain HTTP, in place of the banner host's HTTPS.
class LoopbackBanners : public ILWBannerActive {
public:
    // Rewrites the addresses on copies: the structured binding takes each pair by value, so the
    // cubit's own data stays as collected. Only the path is kept, so "/news/page" becomes siteBase
    // followed by "/news/page"; siteBase must not end in a slash. The list is a snapshot, and
    // banners collected after construction are not in it.
    LoopbackBanners(LWBannerActiveCubit& banners, std::string siteBase) : m_banners(banners) {
        for (auto [type, data] : banners.collected()) {
            const QUrl page(QString::fromStdString(data.pageAddress));
            data.pageAddress = siteBase + page.path().toStdString();
            m_collected.emplace_back(type, std::move(data));
        }
    }
    const std::vector<std::pair<LWBannerType, LWBannerData>>& collected() const override { return m_collected; }
    // State and marks go straight to the cubit, so that showing a banner from the rewritten list
    // still counts in the real holder.
    LWBannerActiveStates bannerState() const override { return m_banners.bannerState(); }
    Stream<LWBannerActiveStates>& bannerStates() override { return m_banners.bannerStates(); }
    void markAsShown(LWBannerType type, int seconds) override { m_banners.markAsShown(type, seconds); }

private:
    // Held by reference: the cubit has to outlive this object.
    LWBannerActiveCubit& m_banners;
    std::vector<std::pair<LWBannerType, LWBannerData>> m_collected;
};

// Runs the loop, with virtual time, until `done` or a real-time bound: the web engine
// loads and draws in its own time.
bool settleUntil(VirtualTimeSource& time, const std::function<bool()>& done,
                 std::chrono::seconds bound = std::chrono::seconds(60)) {
    // The steady clock is used so that a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        waitForEvents();
        Dispatcher::instance().runPending();
        // Virtual time moves by 20 ms for each pass, however long the pass really took, so timers
        // of the page keep firing while the engine works at its own speed.
        time.advance(std::chrono::milliseconds(20));
    }
    // Asks once more, so success on the last pass still counts. The condition is therefore
    // evaluated again after it has already held, and must bear being called repeatedly.
    return done();
}

// Reports an empty result at once, which gives the demo mode bloc a planner without any content to
// fetch.
class NoPlan : public IDemoContentPlanner {
public:
    Task<std::any> checkForChangesFiltered() override { co_return std::any(); }
};

// The point is rounded to the nearest pixel. Outside the image Qt returns an invalid colour, whose
// channels read as 0.
QColor at(const QImage& image, QPointF point) { return image.pixelColor(point.toPoint()); }

// Paints the widget with its children into an image, with no screen involved, and converts it to
// one fixed format so that the probes and files do not depend on the backing store's.
QImage grabWindow(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The home screen over the demo's soundboard environment.
struct Home {
    // Builds the whole home page on the demo's environment and settles it, so a caller can grab it
    // right away. The banner and its content are optional; by default there is no banner holder.
    Home(const DemoUniverse& universe, QSize size, Cubit<LWBannerActiveStates>* banner = nullptr,
         std::function<QWidget*(std::function<void()>)> bannerContent = {})
        : demo(universe, size, false) {
        HomeScreenContext context;
        context.selection = demo.env.selectionManager.get();
        context.user = &user;
        context.banner = banner;
        context.exceptionCounter = &exceptions;
        context.relocationInfo = &relocation;
        context.update = std::make_shared<RestingUpdate>();
        context.storage = &demo.storage;
        // Answers that there is no connection, so nothing shown here depends on the machine's
        // network.
        context.hasInternetConnection = []() -> Task<bool> { co_return false; };
        // The factory captures this object and the context holds the addresses of its members, so
        // a Home has to stay where it was built and must not be copied or moved.
        context.soundboard = [this] { return new SoundboardScreen(demo.env); };
        context.bannerContent = std::move(bannerContent);
        page = std::make_unique<HomePage>(context);
        page->resize(size);
        page->show();
        settle();
    }
    // Takes things down from the top: overlays first, then the side panels, then the page.
    // Settling after the page is gone lets the work its removal queued run while the demo's
    // environment and the holders are still there.
    ~Home() {
        while (OverlayNavigator::of(page.get()).top()) OverlayNavigator::of(page.get()).pop();
        settle();
        SoundboardSidePanels::closeAll();
        page.reset();
        settle();
    }
    void settle() { demo::settle(demo.time); }

    Demo demo;
    demo::FixedHolder<UserStatePtr> user{std::make_shared<const UserInitial>()};
    Cubit<int> exceptions{0};
    RelocatonInfoCubit relocation;
    // Declared last, because it uses pointers to the members above and so has to be destroyed
    // before them.
    std::unique_ptr<HomePage> page;
};

// The kit's buttons carry no meta-object of their own, so they are told apart by their type.
int kitButtonsIn(QWidget* root) {
    // Searches all levels below root and counts hidden buttons and subclasses of RoundTextButton
    // as well; root itself is not counted.
    int count = 0;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (dynamic_cast<RoundTextButton*>(child) != nullptr) ++count;
    return count;
}

// Checks from the outside in: the soundboard, its size, its body, then the wheels. Without a
// soundboard the rest has nothing to look at, so the list ends with that failed probe.
std::vector<Probe> probeHome(Home& home, const QImage& image) {
    std::vector<Probe> probes;
    QWidget* soundboard = home.page->screen()->soundboard();
    probes.push_back({"the home screen hosts the soundboard", soundboard != nullptr, QColor()});
    if (soundboard == nullptr) return probes;
    // geometry() is relative to the parent, so equality with the page's rect demands the position
    // 0, 0 as well as the full size.
    probes.push_back({"the soundboard fills the page", soundboard->geometry() == home.page->rect(), QColor()});
    auto* screen = dynamic_cast<SoundboardScreen*>(soundboard);
    probes.push_back({"the soundboard's body is shown", screen && screen->body(), QColor()});
    // A resting ring sector of a visible wheel shows the face colour.
    const QColor face = QColor::fromRgba(MainColors::middle1);
    bool wheelSeen = false;
    for (QWidget* child : soundboard->findChildren<QWidget*>()) {
        auto* wheel = dynamic_cast<SoundboardControlWheelView*>(child);
        // Being visible to Qt is not enough: a wheel that is wholly clipped or covered has an
        // empty visible region and would give the colour of something else.
        if (!wheel || !wheel->isVisible() || wheel->visibleRegion().isEmpty()) continue;
        const QPoint origin = wheel->mapTo(home.page.get(), QPoint(0, 0));
        // Leaves out wheels parked beyond the right edge: on a page 375 wide, one starting at x =
        // 375 has no pixel in the picture.
        if (origin.x() >= home.page->width()) continue;
        wheelSeen = true;
        const QRectF r = wheel->wheelRect();
        // A third of the height below the centre lies on the ring: for a wheel 300 high this is 99
        // pixels down, with the rim at 150.
        const QPointF south = QPointF(origin) + r.center() + QPointF(0, r.height() * 0.33);
        const QColor seen = at(image, south);
        probes.push_back({"a resting ring sector shows its face colour", distance(seen, face) < 40, seen});
    }
    // A probe of its own, since with no wheel found the loop adds nothing and the absence would go
    // unnoticed.
    probes.push_back({"a wheel is shown", wheelSeen, QColor()});
    return probes;
}

// The widgets of `root` (a dialog's route included) whose accessible name is `label`.
QWidget* labelled(QWidget& root, const QString& label) {
    // Gives the first visible match, or null if there is none. Hidden widgets with the same name
    // are passed over, so a result is something the user could see.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (widget->accessibleName() == label && widget->isVisible()) return widget;
    }
    return nullptr;
}

// The demo mode page of `link`, over holders whose links are read with `cipher`, shown at
// `size` and settled.
struct DemoPage {
    // The cipher goes both to the bloc and to the page's own link settings, so the two read the
    // link the same way. The bloc is settled before the page is made, so the page starts from a
    // holder at rest.
    DemoPage(const LWDemoLinkCipher& cipher, const std::string& link, QSize size)
        : demoMode(std::make_shared<NoPlan>(), std::make_shared<test::FakePresetStore>(),
                   std::make_shared<RecoverService>(), storage, LWUrlParameterSettings{"", cipher}),
          user(std::make_shared<const UserInitial>()) {
        DemoModePageContext context;
        context.demoMode = &demoMode;
        context.user = &user;
        context.linkSettings = LWUrlParameterSettings{"", cipher};
        demo::settle(time);
        page = std::make_unique<DemoModeScreen>(link, context);
        page->resize(size);
        page->show();
        demo::settle(time);
    }

    PersistentStorage storage{std::make_shared<test::InMemorySecureStore>()};
    // A fixed start time keeps whatever depends on the clock the same in each run.
    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    // Stands before the bloc and the page so that the virtual clock is in force when they are
    // constructed and still in force when they are destroyed.
    ScopedTimeSource timeScope{time};
    DemoModeBloc demoMode;
    demo::FixedHolder<UserStatePtr> user;
    std::unique_ptr<DemoModeScreen> page;
};

// A dialog over the splash page: the page, the dialog opened by `open` over it, settled.
struct DialogOverSplash {
    // Lays out the splash page first and opens the dialog over it afterwards, so that the dialog
    // is placed against the final size. The virtual clock is installed only for the length of the
    // constructor and again in the destructor.
    DialogOverSplash(const QByteArray& icon, QSize size, const std::function<void(QWidget*)>& open)
        : splash(icon, SplashPageContext{}) {
        ScopedTimeSource scope(time);
        // Stops the animation at a fixed moment, which makes the page behind the dialog the same
        // in each picture.
        splash.freezeAnimationAt(2.0);
        splash.resize(size);
        splash.show();
        QApplication::processEvents();
        open(&splash);
        demo::settle(time);
    }
    // Closing a dialog can start timed work too, so the virtual clock is put back before the
    // overlays are popped and then run until things settle.
    ~DialogOverSplash() {
        ScopedTimeSource scope(time);
        while (OverlayNavigator::of(&splash).top()) OverlayNavigator::of(&splash).pop();
        demo::settle(time);
    }
    // Null when nothing is open, which the callers test before they look inside.
    OverlayRoute* route() { return OverlayNavigator::of(&splash).top(); }

    VirtualTimeSource time{std::chrono::system_clock::from_time_t(1741190820)};
    SecondarySplashPage splash;
};

// A dialog's probes: it is open, its card is painted in the dialog colour at its middle
// top, and each named button is shown inside the card.
std::vector<Probe> probeDialog(DialogOverSplash& d, const QImage& image, const QStringList& buttons) {
    // Works in the route's coordinates and reads the image at the same points, which relies on the
    // route covering the page from its top left corner.
    std::vector<Probe> probes;
    OverlayRoute* route = d.route();
    probes.push_back({"the dialog is open", route != nullptr, QColor()});
    if (route == nullptr) return probes;
    const QRect card = route->contentRect();
    // Four pixels below the top edge, halfway across: inside the card, yet away from its corners
    // and above its text.
    const QColor rim = at(image, QPointF(card.center().x(), card.top() + 4));
    probes.push_back(
        {"the card is painted in the dialog colour", distance(rim, QColor::fromRgba(MainColors::middle1)) < 40, rim});
    for (const QString& label : buttons) {
        QWidget* button = labelled(*route, label);
        // The button's whole rectangle has to lie in the card, so one that sticks out by a pixel
        // fails just like one that was not found.
        const bool inside =
            button != nullptr && card.contains(QRect(button->mapTo(route, QPoint(0, 0)), button->size()));
        probes.push_back({("button \"" + label + "\" is shown in the card").toStdString(), inside, QColor()});
    }
    return probes;
}

}  // namespace

int main(int argc, char** argv) {
    demo::preferOffscreen();
    // Stands before QApplication, because what Qt WebEngine needs, such as shared OpenGL contexts,
    // has to be arranged before the application object exists.
    prepareWebEngine();
    registerWebEngineView();
    // The pages read and write the preferences: a private home keeps the user's own.
    QTemporaryDir home;
    // Set before the application and the preferences are created, so that neither can have looked
    // up the real home already. The folder is declared ahead of them and is therefore removed
    // after them.
    qputenv("HOME", home.path().toLocal8Bit());
    // These variables take precedence over HOME where they are set, and would lead back to the
    // user's own folders.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) qunsetenv(name);
    QApplication app(argc, argv);
    std::optional<demo::ShotWriter> writer = demo::ShotWriter::fromArguments(argc, argv, "shell-demo");
    if (!writer) {
        return 2;
    }
    loadKitFonts();
    QTemporaryDir scratch;
    // Declared outside the try block because each later Home is built from it. A failure to
    // generate it ends the program with 1, while unusable arguments end it with 2.
    DemoUniverse universe;
    try {
        universe = demo::loadDemoUniverse(scratch.path().toStdString());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "could not generate the demo universe: %s\n", error.what());
        return 1;
    }
    Preferences preferences;
    {
        Task<void> loading = preferences.load();
        // No event loop is started in this program, so the load gets on only if events and the
        // dispatcher are run by hand until the task is done.
        while (!loading.isDone()) {
            waitForEvents();
            Dispatcher::instance().runPending();
        }
        loading.result();
    }
    const std::optional<std::string> icon = assetLoader().loadString(MiscellaneousStartup::kLauncherIconAsset);
    // Copied with its explicit size, since image data may contain zero bytes. If the asset is
    // missing the array is empty, the pages are still drawn, and the probe for the launcher icon
    // fails.
    const QByteArray iconBytes = icon ? QByteArray(icon->data(), static_cast<qsizetype>(icon->size())) : QByteArray();

    // The banner site's pages, on loopback only.
    LwBackend::StandIn bannerSite{LwBackend::Settings()};
    // Has to be running before httpBase() is asked for the address that the banner pages are moved
    // to.
    bannerSite.start();

    const QSize sizes[] = {QSize(1280, 720), QSize(1920, 1080), QSize(375, 667)};
    for (const QSize size : sizes) {
        // Sets the sizes apart in the file names, as in "shell_home_1280x720".
        const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        {
            // The splash page at full opacity of the name; without checks to run.
            SecondarySplashPage splash(iconBytes, SplashPageContext{});
            splash.freezeAnimationAt(2.0);
            splash.resize(size);
            splash.show();
            QApplication::processEvents();
            const QImage image = grabWindow(splash);
            // This callback, like the others below, captures the locals by reference, so it can be
            // used only while the enclosing block lasts.
            writer->write(QStringLiteral("shell_splash") + suffix, image, [&] {
                std::vector<Probe> probes;
                probes.push_back({"the launcher icon is loaded", !iconBytes.isEmpty(), QColor()});
                const QRectF iconRect = splash.iconRect();
                const QColor iconCentre = at(image, iconRect.center());
                // The background at the same height, two pixels from the left edge, serves as the
                // reference, so the probe needs no knowledge of the icon's colours.
                const QColor beside = at(image, QPointF(2, iconRect.center().y()));
                probes.push_back({"the icon is drawn", distance(iconCentre, beside) > 30, iconCentre});
                // The name's text is white somewhere along its middle line.
                const QRectF name = splash.nameRect();
                bool white = false;
                // Letters leave gaps, so no single point is sure to be hit; the whole middle line
                // is walked pixel by pixel and one near-white pixel is enough.
                for (double x = name.left(); x < name.right(); x += 1) {
                    if (distance(at(image, QPointF(x, name.center().y())), Qt::white) < 60) white = true;
                }
                probes.push_back({"the product name is drawn in white", white, QColor()});
                // One pixel of overlap is let through, as the two rectangles have fractional
                // coordinates.
                probes.push_back({"the name lies below the icon", name.top() >= iconRect.bottom() - 1, QColor()});
                return probes;
            });
        }
        {
            Home home(universe, size);
            const QImage image = grabWindow(*home.page);
            writer->write(QStringLiteral("shell_home") + suffix, image, [&] { return probeHome(home, image); });
        }
        {
            // The demo mode page of a valid link (the test key and initialisation vector).
            DemoPage demo(
                {"0123456789abcdef0123456789ABCDEF", "fedcba9876543210"},
                "/demo_mode?version=2&user=demo@vorn.invalid&password=qCtIuk70WykiVzNQ9sImjk==&preset_alias_pc=PRS-3",
                size);
            DemoModeScreen& page = *demo.page;
            const QImage image = grabWindow(page);
            writer->write(QStringLiteral("shell_demo_mode") + suffix, image, [&] {
                std::vector<Probe> probes;
                probes.push_back({"the link is valid", page.parseResult().valid, QColor()});
                GradientElevatedButton* button = page.continueButton();
                probes.push_back({"the continue button is shown", button && button->isVisible(), QColor()});
                if (button) {
                    // The colour at the button's centre is compared with the page at the same
                    // height near the left edge, so any clear difference shows that the button was
                    // painted.
                    const QPoint centre = button->mapTo(&page, QPoint(button->width() / 2, button->height() / 2));
                    const QColor face = at(image, centre);
                    probes.push_back({"the continue button is painted",
                                      distance(face, at(image, QPointF(2, centre.y()))) > 30, face});
                }
                const QRectF headline = page.headlineRect();
                bool lit = false;
                for (double x = headline.left(); x < headline.right(); x += 1) {
                    if (distance(at(image, QPointF(x, headline.center().y())), Qt::white) < 90) lit = true;
                }
                probes.push_back({"the headline is drawn", lit, QColor()});
                return probes;
            });
        }
        {
            // The version check: only "Close Lorewell", centred; in developer mode
            // "Continue" beside it.
            for (const bool developer : {false, true}) {
                // The task behind the dialog would end with the user's answer. It is detached
                // because no answer comes, and the dialog stays open for the picture.
                DialogOverSplash d(iconBytes, size, [developer](QWidget* page) {
                    LWVersionCheckScreen::show(page, "1.40.0", "1.41", developer).detach();
                });
                const QImage image = grabWindow(d.splash);
                const QString name =
                    developer ? QStringLiteral("shell_version_check_developer") : QStringLiteral("shell_version_check");
                writer->write(name + suffix, image, [&] {
                    QStringList buttons{QStringLiteral("Close Lorewell")};
                    // Developer mode offers both buttons. Their order in this list has no effect,
                    // as probeDialog looks each one up by its label.
                    if (developer) buttons.prepend(QStringLiteral("Continue"));
                    std::vector<Probe> probes = probeDialog(d, image, buttons);
                    if (!developer && d.route()) {
                        QWidget* close = labelled(*d.route(), QStringLiteral("Close Lorewell"));
                        // A missing button gives -1, which is far from any card's centre and fails
                        // the probe. Two pixels of deviation are allowed for rounding in the
                        // layout.
                        const int middle = close ? close->mapTo(d.route(), close->rect().center()).x() : -1;
                        probes.push_back({"\"Close Lorewell\" is centred",
                                          std::abs(middle - d.route()->contentRect().center().x()) <= 2, QColor()});
                    }
                    return probes;
                });
            }
        }
        {
            // Escape on home with nothing open: the close confirmation.
            DialogOverSplash d(iconBytes, size, [](QWidget* page) { showCloseConfirmation(page).detach(); });
            const QImage image = grabWindow(d.splash);
            writer->write(QStringLiteral("shell_close_confirmation") + suffix, image, [&] {
                // Labels are matched exactly against the accessible names, so a change of wording
                // in the dialog has to be repeated here.
                return probeDialog(d, image, {QStringLiteral("Yes"), QStringLiteral("No")});
            });
        }
        {
            // The download page's "Later" on a first installation.
            DialogOverSplash d(iconBytes, size, [](QWidget* page) { CloseAppDialog::show(page).detach(); });
            const QImage image = grabWindow(d.splash);
            writer->write(QStringLiteral("shell_close_app") + suffix, image, [&] {
                return probeDialog(d, image, {QStringLiteral("Download"), QStringLiteral("Close app")});
            });
        }
        // The exception handler's dialogs over home: the severe one a user meets, and the
        // developer one with its details.
        for (const bool developer : {false, true}) {
            Home home(universe, size);
            // This setting is global and outlives the Home, so it is switched on before the error
            // is reported and switched off again at the end of the pass; otherwise the pictures
            // that follow would be taken in developer mode.
            GlobalData::instance().general.setDevMenuEnabled(developer);
            LWExceptionHandler handler;
            ExceptionHandlerDialog dialogs(home.page.get());
            if (developer) {
                // An ordinary exception with a message of its own stands for the developer's case,
                // and the severe exception type for the user's. The expected titles below follow
                // from this choice.
                handler.reportError(Error::of(std::runtime_error("The music map names no location")),
                                    "Loading the preset failed");
            } else {
                handler.reportError(Error::of(LWSevereErrorException("The audio engine stopped")));
            }
            handler.presentation().showException(dialogs).detach();
            // The dialog is shown by a detached task, so the page has to settle before the overlay
            // can be found and grabbed.
            home.settle();
            const QImage image = grabWindow(*home.page);
            writer->write(
                QString::fromLatin1(developer ? "shell_error_dev" : "shell_error_severe") + suffix, image, [&] {
                    std::vector<Probe> probes;
                    // Found by its object name under the page and not through the navigator, in
                    // contrast to the other dialogs.
                    QWidget* overlay = home.page->findChild<QWidget*>(ExceptionHandlerDialog::kOverlayName);
                    probes.push_back({"the dialog is open", overlay != nullptr, QColor()});
                    if (overlay == nullptr) return probes;
                    auto* title = overlay->findChild<QLabel*>(ExceptionHandlerDialog::kTitleName);
                    const QString expected = developer ? QStringLiteral("Error (Dev)") : QStringLiteral("Severe Error");
                    probes.push_back({"its title reads as it should", title && title->text() == expected, QColor()});
                    probes.push_back({"the title is in the kit's font",
                                      title && title->font().family() == QStringLiteral("Poppins"), QColor()});
                    probes.push_back({"the panel is painted",
                                      overlay->findChild<QWidget*>("exception_dialog_panel") != nullptr, QColor()});
                    // Comparing the label's presence with the flag tests both ways: the details
                    // must exist in developer mode and must not exist without it.
                    probes.push_back(
                        {"the details show only in developer mode",
                         (overlay->findChild<QLabel*>(ExceptionHandlerDialog::kDetailsName) != nullptr) == developer,
                         QColor()});
                    probes.push_back(
                        {"its buttons are the kit's", kitButtonsIn(overlay) == (developer ? 3 : 2), QColor()});
                    return probes;
                });
            while (home.page->findChild<QWidget*>(ExceptionHandlerDialog::kOverlayName))
                delete home.page->findChild<QWidget*>(ExceptionHandlerDialog::kOverlayName);
            // The overlays are deleted directly, and each one leaves its parent at once, so the
            // search above comes to an end. Work that is still queued is then run while the page
            // exists.
            home.settle();
            GlobalData::instance().general.setDevMenuEnabled(false);
        }
        {
            // A link whose password was made with another key: refused, and "Click to
            // continue." names the invalid parameter.
            DemoPage demo({"X123456789abcdef0123456789ABCDEF", "fedcba9876543210"},
                          "/demo_mode?version=2&user=demo@vorn.invalid&password=qCtIuk70WykiVzNQ9sImjk==", size);
            DemoModeScreen& page = *demo.page;
            // Presses continue from code: the link was already judged when the page was built, but
            // the dialog with the reason appears only on this step.
            page.onContinue();
            demo::settle(demo.time);
            const QImage image = grabWindow(page);
            writer->write(QStringLiteral("shell_demo_refused") + suffix, image, [&] {
                std::vector<Probe> probes;
                probes.push_back({"the link is refused", !page.parseResult().valid, QColor()});
                OverlayRoute* route = OverlayNavigator::of(&page).top();
                probes.push_back({"the failure dialog is open", route != nullptr, QColor()});
                bool named = false;
                if (route) {
                    // The wording is spread over several labels, so one label that contains the
                    // parameter's name is enough.
                    for (QLabel* label : route->findChildren<QLabel*>()) {
                        named |= label->text().contains(QStringLiteral("password (invalid)"));
                    }
                }
                probes.push_back({"the dialog names the invalid password", named, QColor()});
                return probes;
            });
            while (OverlayNavigator::of(&page).top()) OverlayNavigator::of(&page).pop();
            // Lets the closing finish while the page and its bloc are still alive; the block ends
            // right after.
            demo::settle(demo.time);
        }
        {
            // The home screen with the banner dialog open and revealed.
            auto bannerStore = std::make_shared<test::InMemorySecureStore>();
            PersistentStorage bannerStorage(bannerStore);
            // A signed-in state, in contrast to the initial user state that the Home itself uses.
            demo::FixedHolder<UserStatePtr> account(std::make_shared<const UserReadyState>(User()));
            LWBannerActiveCubit banner(std::make_shared<LWAppUtilService>(bannerStorage), account, bannerStorage,
                                       std::make_shared<BannerPages>(), "news.lorewell.invalid");
            // Has to come before LoopbackBanners, which copies what is collected at that moment.
            // The task is kept and not awaited; a probe below checks that it is done.
            Task<void> collecting = banner.forceCollect();
            LoopbackBanners pages(banner, bannerSite.httpBase());
            // The content is built by this factory when the dialog needs it. The banner, the
            // rewritten list and the site are declared earlier than the Home and so outlive the
            // page that refers to them.
            Home home(universe, size, &banner, [&pages, &bannerSite](std::function<void()>) {
                LWWebViewScreenContext context;
                context.banners = &pages;
                // Only the host part of the site's address, so that it agrees with the rewritten
                // page addresses.
                context.bannerHost = QUrl(QString::fromStdString(bannerSite.httpBase())).host().toStdString();
                return new LWWebViewScreen(std::move(context));
            });
            // Lets three seconds of virtual time pass at once, so delays before the banner appears
            // cost no real waiting.
            home.demo.time.advance(std::chrono::seconds(3));
            home.settle();
            // Each step down to the web view may yield null, when nothing is open or the overlay
            // is of another type; the later steps and probes allow for that.
            auto* dialog = dynamic_cast<PreloadHiddenBanner*>(OverlayNavigator::of(home.page.get()).top());
            auto* screen = dialog ? dynamic_cast<LWWebViewScreen*>(dialog->content()) : nullptr;
            QWebEngineView* view = nullptr;
            // The page's amber band, once the engine has drawn it.
            const QColor amber(0xff, 0xb7, 0x4d);
            QImage image;
            QPoint band;
            // The condition also leaves its findings behind: view, image and band keep the values
            // of the last pass, and the probes use them. The image saved is thus the very one in
            // which the band was seen.
            settleUntil(home.demo.time, [&] {
                view =
                    screen && screen->webView() ? qobject_cast<QWebEngineView*>(screen->webView()->widget()) : nullptr;
                // The banner site's pages name themselves in their title once loaded.
                if (!view || (view->title() != QLatin1String("Report a problem with content") &&
                              view->title() != QLatin1String("Lorewell on Linux"))) {
                    // Returning before the grab saves painting the whole page on each pass while
                    // the engine is still loading.
                    return false;
                }
                image = grabWindow(*home.page);
                // The middle of the view's width, 62 pixels below its top, mapped to the page
                // because the image shows the page.
                band = view->mapTo(home.page.get(), QPoint(view->width() / 2, 32 + 30));
                return image.rect().contains(band) && distance(image.pixelColor(band), amber) < 40;
            });
            // If the title never matched, no grab was made; one is taken now so that a failed run
            // leaves a picture to look at as well.
            if (image.isNull()) image = grabWindow(*home.page);
            writer->write(QStringLiteral("shell_banner") + suffix, image, [&] {
                std::vector<Probe> probes;
                // Both conditions are needed: the collection has finished, and its outcome is to
                // show the banner.
                probes.push_back({"the banner holder decided to show",
                                  collecting.isDone() && banner.state() == LWBannerActiveStates::show, QColor()});
                probes.push_back({"the banner dialog is open", dialog != nullptr, QColor()});
                if (!dialog) return probes;
                probes.push_back({"the banner is revealed", dialog->isRevealed(), QColor()});
                const QRect content = dialog->contentRect();
                // QRect's bottom() is the last row inside, hence the + 1. At a height of 720 the
                // edges are expected at 72 and 648, at 667 at 66 and 600; the one pixel of
                // tolerance covers the integer division.
                probes.push_back({"the banner takes the middle 80 % of the height",
                                  std::abs(content.top() - size.height() / 10) <= 1 &&
                                      std::abs(content.bottom() + 1 - size.height() * 9 / 10) <= 1,
                                  QColor()});
                // The card's rim is the dialog colour.
                const QColor rim = at(image, QPointF(content.center().x(), content.top() + 6));
                probes.push_back({"the card is painted in the dialog colour",
                                  distance(rim, QColor::fromRgba(MainColors::middle1)) < 30, rim});
                probes.push_back({"the program's banner web view shows", screen != nullptr, QColor()});
                probes.push_back({"its page loaded from the banner site", view != nullptr, QColor()});
                // If the band's point falls outside the image, the invalid colour stands in for
                // it; its channels read as 0, far from amber, so the probe fails without reading
                // past the edge.
                const QColor seen = image.rect().contains(band) ? image.pixelColor(band) : QColor();
                probes.push_back({"the page's amber band is drawn", view && distance(seen, amber) < 40, seen});
                probes.push_back({"Ok is under the page",
                                  screen && view && screen->okButton()->geometry().top() > view->geometry().bottom(),
                                  QColor()});
                return probes;
            });
        }
    }
    // The writer has gathered the outcome of each picture, and its verdict becomes the exit code.
    return writer->finish();
}
