#pragma once

// The page of the route "/": the soundboard screen and, around it, what belongs to a
// running soundboard. After its first frame it starts the content update that a start
// needs (or, with the automatic check off, a deletes-only pass at most once a week), loads
// the stored skin, opens a due info banner before the universe chooser and lets the
// chooser appear when nothing is selected. While it is shown it hands over to the content
// update page whenever a run needs the foreground, offers a retry when an account request
// failed for lack of network and shows queued errors once no run is busy.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QPointer>
#include <QWidget>

#include "backend/user_bloc.h"
#include "devtools/rate_prompt_service.h"
#include "menus/menu_hooks.h"
#include "presets/selection_manager_bloc.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "shell/demo_mode_bloc.h"
#include "shell/lw_banner.h"
#include "uikit/navigator.h"

namespace lw {

class PersistentStorage;

// Always 0: relocating content is not a concern of this platform, so `refresh` has nothing
// to find. The home screen still asks, as the other platforms do.
class RelocatonInfoCubit : public Cubit<int> {
public:
    RelocatonInfoCubit() : Cubit(0) {}
    void refresh() {}
};

// The update orchestrator as the home screen drives it: its phase and two events.
class IHomeUpdateOrchestration {
public:
    using Phase = IMenuContentUpdate::Phase;

    virtual ~IHomeUpdateOrchestration() = default;
    virtual Phase phase() const = 0;
    virtual Stream<Phase>& phaseStream() = 0;
    // StartUpdateOrchestrationEvent without a plan.
    virtual void start(bool showSummary, bool deletesOnly) = 0;
    // ResetOrchestrationPhaseEvent.
    virtual void reset() = 0;
};

// The phases in which the soundboard keeps the foreground.
bool isQuietUpdatePhase(IMenuContentUpdate::Phase phase);

// The deletes-only pass with the automatic check off: due when it never ran or more than
// six whole days have passed since.
bool isContentEnforcementDue(std::optional<WallTime> last, WallTime now);

// Dialogs opened through it show one at a time, in the order they were asked for.
class LWDialogManager {
public:
    using Opener = std::function<void(const QWidget* context)>;

    void showDialogIfNotShowing(const QWidget* context, Opener opener);
    void dismissDialog(const QWidget* context);
    bool isShowing() const { return m_showing; }
    std::size_t pending() const { return m_queue.size(); }

private:
    void _processQueue(const QWidget* context);

    std::deque<Opener> m_queue;
    bool m_showing = false;
};

// Follows the selection manager on the home screen: whenever nothing is selected (and
// the player is not merely suspended) and no chooser is open, it opens the universe
// chooser for start-up; when the chooser closes it calls `dialogClosed`.
class RecoverHandler {
public:
    using ShowChooser = std::function<Task<void>(const QWidget* context)>;

    RecoverHandler(QWidget* context, Bloc<SelectionManagerStatePtr>& selection, ShowChooser showChooser,
                   std::function<void()> dialogClosed);
    ~RecoverHandler();
    RecoverHandler(const RecoverHandler&) = delete;
    RecoverHandler& operator=(const RecoverHandler&) = delete;

    bool universeDialogOpen() const { return m_universeDialogOpen; }
    void dispose();
    // Whether the chooser opens for this selection state.
    static bool opensChooserFor(const SelectionManagerStatePtr& state);

private:
    void handle(const SelectionManagerStatePtr& state);
    Task<void> showChooser();

    QPointer<QWidget> m_context;
    ShowChooser m_showChooser;
    std::function<void()> m_dialogClosed;
    Subscription m_subscription;
    bool m_universeDialogOpen = false;
    Lifetime m_lifetime;
};

// What the home screen reaches of the holders and services around it.
struct HomeScreenContext {
    Bloc<DemoModeStatePtr>* demoMode = nullptr;
    // Whether leaving demo mode has been asked for, ahead of the holder's DemoDisabled.
    std::function<bool()> demoLeaveRequested;
    Bloc<SelectionManagerStatePtr>* selection = nullptr;
    Bloc<UserStatePtr>* user = nullptr;
    Cubit<LWBannerActiveStates>* banner = nullptr;
    Cubit<int>* exceptionCounter = nullptr;
    RelocatonInfoCubit* relocationInfo = nullptr;
    std::shared_ptr<IHomeUpdateOrchestration> update;
    PersistentStorage* storage = nullptr;
    std::shared_ptr<RatePromptService> ratePrompt;
    // Util::hasInternetConnection when empty.
    std::function<Task<bool>()> hasInternetConnection;
    // SkinLoad to the skin holder; ConfigurationLoadEvent to the configuration holder.
    std::function<void()> loadSkin;
    std::function<void()> loadConfiguration;
    // The router's go.
    std::function<void(std::string location)> go;
    // The e-mail and password of the account holder's last named login, if it has them,
    // and the login itself (UserIndividualLoggedIn).
    std::function<std::optional<std::pair<std::string, std::string>>()> lastLogin;
    std::function<void(std::string loginName, std::string password)> logIn;
    // The exception presentation's next queued error.
    std::function<void(const QWidget* context)> showNextException;
    // The universe chooser for start-up as a dialog; ends when it has closed.
    RecoverHandler::ShowChooser showUniverseChooser;
    // The banner screen inside the banner dialog; `close` closes the dialog.
    std::function<QWidget*(std::function<void()> close)> bannerContent;
    // The soundboard screen.
    std::function<QWidget*()> soundboard;
};

class HomeScreen : public QWidget {
public:
    explicit HomeScreen(HomeScreenContext context, QWidget* parent = nullptr);
    ~HomeScreen() override;

    LWDialogManager& dialogManager() { return m_dialogs; }
    RecoverHandler* recoverHandler() const { return m_recoverHandler.get(); }
    bool bannerDialogOpen() const { return m_bannerDialogOpen; }
    bool startupWorkDone() const { return m_startupWorkDone; }
    QWidget* soundboard() const { return m_soundboard; }
    // Not once the router has replaced the page.
    bool isShown() const;

    // With the automatic check on, starts a full run when the orchestrator is idle;
    // with it off, the throttled deletes-only pass.
    Task<void> triggerCheckForUpdates();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> startupWork();
    Task<void> _runThrottledEnforcementOrComplete();
    Task<void> _applyStoredSkin();
    Task<void> _ensureBannerPushedBeforeUniverse();
    void _showBannerDialog();
    Task<void> openBannerDialog(const QWidget* context);
    void _maybeShowDeferredBanner();
    void _showInternetErrorDialog();
    void onUserState(const UserStatePtr& state);
    void onPhase(IMenuContentUpdate::Phase phase);
    void onBannerState(LWBannerActiveStates state);
    bool demoEnabled() const;
    // Demo mode is off, or leaving it has been asked for.
    bool demoLeft() const;
    IMenuContentUpdate::Phase phase() const;
    LWBannerActiveStates bannerState() const;
    void afterFrame(std::function<void()> step);
    // The chooser is still to come while nothing is selected: the start-up work has yet to
    // decide about it, or left it to the home screen after the run that took the foreground.
    bool chooserPending() const;

    HomeScreenContext m_context;
    LWDialogManager m_dialogs;
    std::unique_ptr<RecoverHandler> m_recoverHandler;
    bool m_bannerDialogOpen = false;
    bool m_recoverDecided = false;
    bool m_startupWorkDone = false;
    bool m_firstFrameSeen = false;
    QWidget* m_soundboard = nullptr;
    Subscription m_userSubscription;
    Subscription m_exceptionSubscription;
    Subscription m_phaseSubscription;
    Subscription m_bannerSubscription;
    Lifetime m_lifetime;
};

// The route page of "/": the home screen, full size.
class HomePage : public QWidget {
public:
    explicit HomePage(HomeScreenContext context, QWidget* parent = nullptr);
    HomeScreen* screen() const { return m_screen; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    HomeScreen* m_screen;
};

// The banner dialog's route: a blurred, darkened backdrop and the banner screen in the
// middle 80 % of the height. The content stays invisible and ignores input while its page
// loads: it is revealed 2 seconds after it opened, or as soon as a route opens above it.
class PreloadHiddenBanner : public OverlayRoute {
public:
    static constexpr double kBlurSigma = 2.0;
    static constexpr auto kRevealDelay = std::chrono::seconds(2);

    explicit PreloadHiddenBanner(QWidget* content);
    ~PreloadHiddenBanner() override;
    QWidget* content() const { return m_content; }
    bool isRevealed() const { return m_revealed; }
    void reveal();
    QRect contentRect() const override;

protected:
    void didPush() override;
    void layoutContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_host;
    bool m_revealed = false;
    Timer m_revealTimer;
};

}  // namespace lw
