#pragma once

// The application's root screen once the start-up succeeded. It holds the root providers
// (the shared repositories, services and application-wide state holders every page reads
// by type), the deep-link listener and the router, whose first page is the splash page:
// the start-up checks run there and hand over to the home screen (or, in demo mode, to
// the content update page). On a first start without content the generated demo universe
// is imported while the splash page shows, before its checks start and before anything
// reads the repositories, so that every page meets it. The exception handler's dialogs sit
// over whatever is shown.

#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "menus/advanced_screen.h"
#include "services/lw_exception_handler.h"
#include "shell/exception_handler_dialog.h"
#include "shell/home_screen.h"
#include "shell/lorewell_router.h"
#include "shell/root_providers.h"
#include "shell/splash_page.h"

namespace lw {

class DesktopDeepLinkListener;
class IKeepAwake;
class PageGate;
class SoundboardScreen;

// What the root meets of the platform beyond the state holders' platform.
struct LorewellAppPlatform {
    RootPlatform root;
    // The splash page's icon; the launcher icon that start-up loaded when empty.
    QByteArray launcherIcon;
    // The soundboard screen of the home page; the real one over the root when empty.
    std::function<QWidget*(RootProviders& root)> soundboard;
    // The application's forced shut-down (the back guard's confirmed close and a refused
    // start-up check); Util::shutDown when empty.
    std::function<void()> shutDown;
    // Told of every page the router shows; the program leaves it empty.
    std::function<void(const RouteState&)> navigated;
};

// The screenshot-and-text feedback capture around the root. In its navigate mode the form
// lies over the bottom of the application, above every dialog, while the application
// stays usable above it, so the user can go to what the feedback is about; the screenshot
// shows the window without the form, at three times its pixels. A text whose delivery
// failed opens the next form.
class FeedbackCapture : public QWidget {
public:
    static constexpr double kScreenshotPixelRatio = 3;

    explicit FeedbackCapture(QWidget* root);

    // Shows a new form; its submission closes it and hands the text and the screenshot to
    // `deliver`.
    void open(std::function<void(FeedbackRecord)> deliver);
    void dismiss();
    bool isOpen() const { return m_form != nullptr; }
    CustomFeedbackForm* form() const { return m_form; }
    // Keeps the panel over the bottom of the root.
    void place();

    static QByteArray screenshot(QWidget* window, double pixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_root;
    CustomFeedbackForm* m_form = nullptr;
};

class EditModeBloc;

class LorewellApp : public QWidget {
public:
    explicit LorewellApp(QWidget* parent = nullptr, LorewellAppPlatform platform = {});
    ~LorewellApp() override;

    RootProviders& providers() { return *m_providers; }
    LoreWellRouter& router() { return *m_router; }
    // The page the router shows now.
    QWidget* content() const;
    // Whether the first start's demo import has ended (soon when there is nothing to
    // import); until then the splash page only shows itself and navigations wait.
    bool contentReady() const { return m_contentReady; }

    FeedbackCapture& feedback() { return *m_feedback; }

    // Navigates as the pages do; held back until the content is ready.
    void go(std::string location, std::any extra = {});

    // Closes the shown page and the state holders; the program calls it before the
    // engine stops, so that nothing still waits on the engine's playbacks.
    void shutDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> prepareContent();
    void configureRoutes();
    QWidget* splashPage(const RouteState& state);
    QWidget* homePage(const RouteState& state);
    QWidget* contentUpdatePage(const RouteState& state);
    QWidget* demoModePage(const RouteState& state);
    QWidget* sharedPresetPage(const RouteState& state);
    SplashPageContext splashContext(const PageGate& gate);
    HomeScreenContext homeContext(const PageGate& gate);
    void onPlatformLink(const std::string& link);
    // A back request of the window, wherever the keyboard focus is: the error dialogs on
    // top first, then the feedback sheet, then the router and its page's guard.
    void backRequested();
    void forcedShutDown();
    std::shared_ptr<IKeepAwake> keepAwake();
    // Closing the window while edit mode holds unsaved changes asks first, as leaving edit
    // mode does; "Yes" closes it.
    bool closeWaitsForAnswer();
    SoundboardScreen* homeSoundboard() const;
    Task<void> askBeforeClosing(std::shared_ptr<EditModeBloc> editMode);

    LorewellAppPlatform m_platform;
    std::unique_ptr<RootProviders> m_providers;
    ExceptionHandlerDialog m_dialogs;
    LoreWellRouter* m_router = nullptr;
    DesktopDeepLinkListener* m_deepLinks = nullptr;
    QPointer<FeedbackCapture> m_feedback;
    std::unique_ptr<HomeBackGuard> m_backGuard;
    QPointer<QWidget> m_watchedWindow;
    bool m_askingToClose = false;
    bool m_closeConfirmed = false;
    std::shared_ptr<IKeepAwake> m_keepAwake;
    bool m_contentReady = false;
    std::optional<std::pair<std::string, std::any>> m_heldNavigation;
    Subscription m_exceptionSubscription;
    Subscription m_platformLinks;
    Lifetime m_lifetime;
};

// The exception handler's settings that depend on developer mode: the database's own
// errors count as severe, and their dialog offers to delete the database.
void configureExceptionHandlerForMode();

}  // namespace lw
