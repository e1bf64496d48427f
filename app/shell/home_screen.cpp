/*
 * Runs the soundboard's home page from its first frame on, and decides when the update page, the
 * universe chooser and the info banner may take the user's attention. The constructor subscribes
 * to the user, error, update and banner holders, then queues the start-up work, which checks for
 * updates, loads the skin and creates the chooser's handler. Banner and chooser depend on shared
 * flags: a banner due while the chooser is open or still to come is held back and tried again
 * afterwards. Since waits can outlast the page, steps test again whether the screen is still
 * shown.
 */
#include "shell/home_screen.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "backend/vorn_api.h"
#include "runtime/bounded_wait.h"
#include "services/date_time.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/type_name.h"
#include "services/util.h"
#include "shell/lorewell_router.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"

namespace lw {

namespace {

using Phase = IMenuContentUpdate::Phase;

// 24 × 3,600 × 1,000,000, which is too large for 32 bits.
constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;
// Limits only how long the start-up work waits for the pass to complete; nothing here stops the
// pass itself.
constexpr auto kEnforcementWait = std::chrono::seconds(20);
constexpr auto kBannerCollectingWait = std::chrono::seconds(3);

void logStartup(const std::string& text) { Logger::instance().info(LogModule::startup, text); }
void warnStartup(const std::string& text) { Logger::instance().warning(LogModule::startup, text); }
void logBanner(const std::string& text) { Logger::instance().info(LogModule::banner, text); }
void logRecover(const std::string& text) {
    Logger::instance().info(LogModule::selectionManager, "[NoUniverseDbg] RecoverHandler: " + text);
}

// A null state gives "none", so the log lines can name a holder that is absent.
template <class T>
std::string stateType(const std::shared_ptr<const T>& state) {
    return state ? typeName(*state) : std::string("none");
}

bool isNetworkFailure(const Error& error) { return error.as<LWNetworkException>() != nullptr; }

void reportNotMounted() { LWExceptionHandler::instance().reportError(Error("Not mounted")); }

}  // namespace

// The page switch, the banner and the chooser all rest on this one test. A phase added here keeps
// the home screen in front and lets dialogs open during it.
bool isQuietUpdatePhase(Phase phase) {
    return phase == Phase::idle || phase == Phase::completed || phase == Phase::backgroundDownload;
}

bool isContentEnforcementDue(std::optional<WallTime> last, WallTime now) {
    if (!last) {
        return true;
    }
    // The division drops the part day. A check 6 days and 23 hours ago gives 6 and is not due; one
    // exactly 7 days ago gives 7 and is. A last check in the future gives zero or less, so it is
    // not due either.
    const auto micros = std::chrono::duration_cast<Microseconds>(now - *last).count();
    return micros / kMicrosecondsPerDay > 6;
}

// -- LWDialogManager ----------------------------------------------------------------------

void LWDialogManager::showDialogIfNotShowing(const QWidget* context, Opener opener) {
    // The opener is queued even when nothing is showing, so there is one path to the screen and
    // the order of requests holds.
    m_queue.push_back(std::move(opener));
    _processQueue(context);
}

// Has to be called when a dialog has ended: until then m_showing stays set and the later openers
// wait in the queue.
void LWDialogManager::dismissDialog(const QWidget* context) {
    m_showing = false;
    _processQueue(context);
}

void LWDialogManager::_processQueue(const QWidget* context) {
    if (m_showing || m_queue.empty()) {
        return;
    }
    // The flag is set and the opener taken off the queue before it runs, so an opener that asks
    // for another dialog queues it instead of starting itself again. The opener gets the context
    // of the call that released it, which need not be the one it was queued with.
    m_showing = true;
    Opener opener = std::move(m_queue.front());
    m_queue.pop_front();
    opener(context);
}

// -- RecoverHandler -----------------------------------------------------------------------

RecoverHandler::RecoverHandler(QWidget* context, Bloc<SelectionManagerStatePtr>& selection, ShowChooser showChooser,
                               std::function<void()> dialogClosed)
    : m_context(context), m_showChooser(std::move(showChooser)), m_dialogClosed(std::move(dialogClosed)) {
    m_subscription =
        selection.stream().listen(context, [this](const SelectionManagerStatePtr& state) { handle(state); });
    // The present state is handled directly, so the chooser can open at once without waiting for
    // the selection to change.
    handle(selection.state());
}

RecoverHandler::~RecoverHandler() { dispose(); }

// Runs twice when the home screen goes, from its destructor and from this class's own; the second
// run only replaces an empty subscription.
void RecoverHandler::dispose() { m_subscription = Subscription(); }

bool RecoverHandler::opensChooserFor(const SelectionManagerStatePtr& state) {
    // A null state passes both casts as "not this type" and therefore opens the chooser, as the
    // initial state does.
    return dynamic_cast<const SelectionManagerSuspendedState*>(state.get()) == nullptr &&
           dynamic_cast<const SelectionManagerSelectedState*>(state.get()) == nullptr;
}

void RecoverHandler::handle(const SelectionManagerStatePtr& state) {
    const std::string type = stateType(state);
    // A state that arrives while the chooser is open is dropped, not kept: closing the chooser
    // does not look at the selection again, only the next state does.
    if (m_universeDialogOpen) {
        logRecover("universe dialog already open → ignoring " + type);
        return;
    }
    if (!opensChooserFor(state)) {
        logRecover(type + " → no universe dialog");
        return;
    }
    logRecover(type + " → showing the universe dialog");
    // Set before the task is spawned, so a further state cannot start a second chooser while the
    // first is still opening.
    m_universeDialogOpen = true;
    spawn(m_lifetime, [this] { return showChooser(); });
}

Task<void> RecoverHandler::showChooser() {
    if (m_context && m_showChooser) {
        co_await m_showChooser(m_context);
    }
    // Cleared before the callback, because the banner it brings back is refused while
    // universeDialogOpen() is true. Both steps also run when there was no chooser to show, so the
    // flag cannot stay set.
    m_universeDialogOpen = false;
    logRecover("universe dialog closed");
    if (m_dialogClosed) {
        m_dialogClosed();
    }
}

// -- HomeScreen ---------------------------------------------------------------------------

HomeScreen::HomeScreen(HomeScreenContext context, QWidget* parent) : QWidget(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("home_screen"));
    if (!m_context.hasInternetConnection) {
        m_context.hasInternetConnection = [] { return Util::hasInternetConnection(); };
    }
    if (m_context.soundboard) {
        m_soundboard = m_context.soundboard();
        if (m_soundboard != nullptr) {
            m_soundboard->setParent(this);
            m_soundboard->setGeometry(rect());
        }
    }
    if (m_context.user != nullptr) {
        m_userSubscription =
            m_context.user->stream().listen(this, [this](const UserStatePtr& state) { onUserState(state); });
    }
    if (m_context.exceptionCounter != nullptr) {
        // The new count is ignored; the change is only the signal to show the next error. A change
        // in any other phase shows nothing, and the phase reaching completed does not make up for
        // it here.
        m_exceptionSubscription = m_context.exceptionCounter->stream().listen(this, [this](const int&) {
            if (isShown() && phase() == Phase::completed && m_context.showNextException) {
                m_context.showNextException(this);
            }
        });
    }
    if (m_context.update) {
        m_phaseSubscription =
            m_context.update->phaseStream().listen(this, [this](const Phase& next) { onPhase(next); });
    }
    if (m_context.banner != nullptr) {
        m_bannerSubscription = m_context.banner->stream().listen(
            this, [this](const LWBannerActiveStates& state) { onBannerState(state); });
    }

    if (m_context.loadConfiguration) {
        m_context.loadConfiguration();
    }
    // The stream reports later changes, so a banner that is already due when the screen is built
    // is picked up here.
    if (bannerState() == LWBannerActiveStates::show) {
        afterFrame([this] { _showBannerDialog(); });
    }
    // The start-up work runs after the first frame even when the screen is gone by then:
    // it is its first step that tells so.
    QPointer<HomeScreen> self(this);
    QTimer::singleShot(0, qApp, [self] {
        if (!self) {
            reportNotMounted();
            return;
        }
        // Set before the start-up work is spawned, so a run which that work starts switches the
        // page at once rather than being put off by onPhase().
        self->m_firstFrameSeen = true;
        spawn(self->m_lifetime, [screen = self.data()] { return screen->startupWork(); });
    });
}

HomeScreen::~HomeScreen() {
    // The handler is declared above the subscriptions and m_lifetime, so as a member it would be
    // destroyed after them. Disposing of it here ends its listening before any member goes.
    if (m_recoverHandler) {
        m_recoverHandler->dispose();
    }
}

// Runs the step on a later pass of the event loop. Qt drops the timer if the screen is destroyed
// first, and isShown() is asked when the timer fires, so a page replaced in the meantime skips the
// step.
void HomeScreen::afterFrame(std::function<void()> step) {
    QPointer<HomeScreen> self(this);
    QTimer::singleShot(0, this, [self, step = std::move(step)] {
        if (self && self->isShown()) {
            step();
        }
    });
}

bool HomeScreen::isShown() const { return isShownRoute(this); }

bool HomeScreen::demoEnabled() const {
    return m_context.demoMode != nullptr &&
           dynamic_cast<const DemoEnabled*>(m_context.demoMode->state().get()) != nullptr;
}

// Also true when demo mode was never on, so the start-up work asks it only after it has found demo
// mode on at its start.
bool HomeScreen::demoLeft() const {
    return !demoEnabled() || (m_context.demoLeaveRequested && m_context.demoLeaveRequested());
}

// Without an orchestrator the phase counts as idle, which is a quiet phase, so banner and chooser
// still work.
Phase HomeScreen::phase() const { return m_context.update ? m_context.update->phase() : Phase::idle; }

LWBannerActiveStates HomeScreen::bannerState() const {
    return m_context.banner != nullptr ? m_context.banner->state() : LWBannerActiveStates::disabled;
}

// Takes phase, selection and demo state as they are before the first wait, and goes by these later
// even if the holders have moved on. Only the question whether a run is busy is asked afresh, just
// before the banner and chooser step.
Task<void> HomeScreen::startupWork() {
    if (!isShown()) {
        reportNotMounted();
        co_return;
    }
    const DemoModeStatePtr demoState = m_context.demoMode != nullptr ? m_context.demoMode->state() : nullptr;
    const bool demo = dynamic_cast<const DemoEnabled*>(demoState.get()) != nullptr;
    const Phase capturedPhase = phase();
    const bool demoDownloaded =
        Preferences::hasInstance() && Preferences::instance().demoContentDownloaded().value_or(false);
    const SelectionManagerStatePtr selectionState =
        m_context.selection != nullptr ? m_context.selection->state() : nullptr;
    // Quit Demo confirmed while this work waits: the quit's content update takes the screen
    // over, and the home screen it returns to sets up anew. Going on would open the universe
    // chooser above the quit dialog and mark the demo content downloaded again.
    const auto goesOn = [this, demo] {
        // Asked again after the waits, since each one gives the router or the user time to replace
        // the page or leave demo mode.
        if (!isShown()) {
            return false;
        }
        if (demo && demoLeft()) {
            logStartup("Home start-up stopped: demo mode is being left");
            // This work will open no chooser any more, so chooserPending() must not go on holding
            // banners back for one.
            m_recoverDecided = true;
            return false;
        }
        return true;
    };
    if (m_context.ratePrompt) {
        co_await m_context.ratePrompt->recordAppOpen();
    }
    if (!goesOn()) {
        co_return;
    }
    logStartup("Home start-up: orchestrator phase=" + phaseName(capturedPhase) +
               ", selection state=" + stateType(selectionState) + ", demo state=" + stateType(demoState));

    if (!demo) {
        co_await triggerCheckForUpdates();
    }
    if (!goesOn()) {
        co_return;
    }
    co_await _applyStoredSkin();

    const bool nothingSelected = dynamic_cast<const SelectionManagerInitialState*>(selectionState.get()) != nullptr;
    bool chooserLeftToTheNextScreen = false;
    // A selection that is already set, with the phase idle at the start, skips the whole block: no
    // handler is created and the chooser does not open from this screen.
    if (capturedPhase == Phase::completed || capturedPhase == Phase::backgroundDownload || nothingSelected) {
        if (demo && !demoDownloaded && Preferences::hasInstance()) {
            co_await Preferences::instance().setDemoContentDownloaded(true);
        }
        if (!goesOn()) {
            co_return;
        }
        // Read anew because the update check above may have started a run. Example: captured idle
        // with nothing selected, automatic check on, run now busy; then the chooser is left to the
        // next home screen and m_recoverDecided stays false, which holds the banner back too.
        const Phase now = phase();
        if (isQuietUpdatePhase(now)) {
            co_await _ensureBannerPushedBeforeUniverse();
            if (!goesOn()) {
                co_return;
            }
            if (!m_recoverHandler && m_context.selection != nullptr) {
                m_recoverHandler = std::make_unique<RecoverHandler>(
                    this, *m_context.selection, m_context.showUniverseChooser, [this] { _maybeShowDeferredBanner(); });
            }
        } else {
            warnStartup("[NoUniverseDbg] initState: update is running (phase=" + phaseName(now) +
                        ") → skipping banner + RecoverHandler / universe dialog");
            // The run's page takes this screen's place and the home screen after it opens the
            // chooser. The run can end, and the banner be decided, while this screen still
            // shows: a banner opened here would lie under that chooser, and Restore, which
            // closes only the chooser, would leave it over the board. It waits for the chooser.
            chooserLeftToTheNextScreen = true;
        }
    } else {
        warnStartup(
            "[NoUniverseDbg] initState: universe/banner setup block SKIPPED — RecoverHandler not created "
            "(orchPhase=" +
            phaseName(capturedPhase) + ", selectionState=" + stateType(selectionState) + ")");
    }
    m_recoverDecided = !chooserLeftToTheNextScreen;
    // A banner held back for a chooser that did not open after all.
    if (!(m_recoverHandler && m_recoverHandler->universeDialogOpen())) {
        // With the chooser open nothing is done here, as its closing calls the same method.
        _maybeShowDeferredBanner();
    }
    if (m_context.relocationInfo != nullptr && isShown()) {
        m_context.relocationInfo->refresh();
    }
    m_startupWorkDone = true;
}

bool HomeScreen::chooserPending() const {
    // Once the handler exists this is false, and universeDialogOpen() answers for the chooser
    // instead.
    return !m_recoverDecided && !m_recoverHandler && m_context.selection != nullptr &&
           RecoverHandler::opensChooserFor(m_context.selection->state());
}

Task<void> HomeScreen::triggerCheckForUpdates() {
    // Not an await inside the conditional operator: g++ 12 mishandles its frame.
    bool autoCheck = true;
    // Without storage the automatic check counts as on.
    if (m_context.storage != nullptr) {
        autoCheck = co_await m_context.storage->loadAutoContentUpdateCheckEnabled();
    }
    logStartup(std::string("autoContentUpdateCheckEnabled: ") + (autoCheck ? "true" : "false"));
    if (!autoCheck) {
        co_await _runThrottledEnforcementOrComplete();
        co_return;
    }
    const Phase current = phase();
    if (current != Phase::idle) {
        warnStartup(
            "[NoUniverseDbg] triggerCheckForUpdates: NOT dispatching StartUpdateOrchestrationEvent — "
            "orchestrator not idle (phase=" +
            phaseName(current) + "); content-update screen will not be forced");
        co_return;
    }
    if (m_context.update) {
        // Asks for a full run without a summary and does not wait for it. The move to the update
        // page comes through onPhase() when the phase changes.
        m_context.update->start(false, false);
    }
}

Task<void> HomeScreen::_runThrottledEnforcementOrComplete() {
    if (!m_context.update || phase() != Phase::idle) {
        co_return;
    }
    std::optional<WallTime> last;
    if (m_context.storage != nullptr) {
        if (const auto stored = co_await m_context.storage->loadLastContentEnforcementCheck()) {
            last = WallTime{} + std::chrono::milliseconds(stored->toMSecsSinceEpoch());
        }
    }
    const WallTime now = timeSource().wallNow();
    // An empty `last` is always due, so the log line below can read `*last` without a test.
    if (!isContentEnforcementDue(last, now)) {
        logStartup("Auto check off; content enforcement not due yet (last: " +
                   DateTime::fromWallTime(*last, true).toIso8601String() + ") — fast start");
        m_context.update->reset();
        co_return;
    }
    // Asked only when a pass is due, so an ordinary start with the automatic check off makes no
    // connection test. The constructor has filled the function in if the caller left it empty.
    if (!co_await m_context.hasInternetConnection()) {
        logStartup("Auto check off; enforcement due but offline — skipping");
        m_context.update->reset();
        co_return;
    }
    logStartup("Auto check off; running throttled deletes-only enforcement pass");
    // Listening before the event goes out: a pass that ends at once is still seen.
    Task<Phase> completed = firstWhereWithin<Phase>(
        m_context.update->phaseStream(), [](const Phase& next) { return next == Phase::completed; },
        std::chrono::duration_cast<Microseconds>(kEnforcementWait), "Deletes-only enforcement pass timed out");
    m_context.update->start(false, true);
    try {
        co_await std::move(completed);
    } catch (const WaitTimedOut&) {
        // A timeout is logged and not passed on, so the skin, banner and chooser still follow when
        // the pass is slow.
        warnStartup("Deletes-only enforcement pass timed out");
    }
}

Task<void> HomeScreen::_applyStoredSkin() {
    if (m_context.loadSkin) {
        m_context.loadSkin();
    }
    // Makes this a coroutine although it waits for nothing; the loading it sets off is not
    // awaited.
    co_return;
}

// Gives a banner that is still being collected up to three seconds to be decided. It opens here
// only if no chooser is to come; otherwise _showBannerDialog() defers it, and it follows when the
// chooser closes.
Task<void> HomeScreen::_ensureBannerPushedBeforeUniverse() {
    if (demoEnabled()) {
        logBanner("Banner skipped — demo mode is active");
        co_return;
    }
    if (m_context.banner == nullptr) {
        co_return;
    }
    if (m_context.banner->state() == LWBannerActiveStates::collecting) {
        try {
            co_await firstWhereWithin<LWBannerActiveStates>(
                m_context.banner->stream(),
                [](const LWBannerActiveStates& state) { return state != LWBannerActiveStates::collecting; },
                std::chrono::duration_cast<Microseconds>(kBannerCollectingWait),
                "Banner cubit still collecting after 3s");
        } catch (const WaitTimedOut&) {
            logBanner("Banner cubit still collecting after 3s — proceeding without it");
            // The banner is not lost: if it becomes due later, onBannerState() shows it.
            co_return;
        }
    }
    // The wait may end after the router has replaced the page but before Qt deletes it: a
    // banner opened then would lie over the page that replaced this one.
    if (isShown() && m_context.banner->state() == LWBannerActiveStates::show) {
        _showBannerDialog();
    }
}

// Every request for the banner ends here, so the conditions are tested in one place. A refusal
// keeps no request of its own: the deferred cases rely on _maybeShowDeferredBanner(), which asks
// the banner holder again.
void HomeScreen::_showBannerDialog() {
    if (m_bannerDialogOpen) {
        return;
    }
    const Phase current = phase();
    if (!isQuietUpdatePhase(current)) {
        logBanner("Banner requested while update is running (phase=" + phaseName(current) + ") — skipped");
        return;
    }
    if (demoEnabled()) {
        logBanner("Banner requested while demo mode is active — skipped");
        return;
    }
    if (m_recoverHandler && m_recoverHandler->universeDialogOpen()) {
        logBanner("Banner requested while universe dialog is open — deferred until the dialog closes");
        return;
    }
    // A banner opened now would lie under the chooser that the start-up work is about to
    // open; Load in the chooser closes every route, the banner's too, and the banner would
    // come back and count as shown a second time. It follows the chooser instead.
    if (chooserPending()) {
        logBanner("Banner requested while the universe dialog is about to open — deferred until the dialog closes");
        return;
    }
    // Set when the banner is queued, not when it appears, so a repeated request cannot queue it
    // twice while another dialog is showing.
    m_bannerDialogOpen = true;
    m_dialogs.showDialogIfNotShowing(this, [this](const QWidget* context) {
        spawn(m_lifetime, [this, context] { return openBannerDialog(context); });
    });
}

Task<void> HomeScreen::openBannerDialog(const QWidget* context) {
    // The content keeps `close` and may call it late, so the navigator is held through a pointer
    // that turns null when it is destroyed.
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(context));
    auto close = [navigator] {
        if (navigator) navigator->pop();
    };
    QWidget* content = m_context.bannerContent ? m_context.bannerContent(close) : new QWidget();
    // Resumes only when the route has closed, whether through `close`, a click on the backdrop or
    // the navigator. The lines below are therefore the single place that clears the flag.
    co_await navigator->push(new PreloadHiddenBanner(content));
    m_bannerDialogOpen = false;
    m_dialogs.dismissDialog(this);
    // A holder that still says `show` after the dialog has closed gets its banner opened again on
    // a later pass, through all the tests of _showBannerDialog().
    if (bannerState() == LWBannerActiveStates::show) {
        afterFrame([this] { _showBannerDialog(); });
    }
}

void HomeScreen::_maybeShowDeferredBanner() {
    if (bannerState() == LWBannerActiveStates::show) {
        // Put off to a later pass so that a chooser that is just closing is finished first; the
        // conditions are tested when the step runs.
        afterFrame([this] { _showBannerDialog(); });
    }
}

void HomeScreen::_showInternetErrorDialog() {
    QPointer<OverlayNavigator> navigator(&OverlayNavigator::of(this));
    auto onContinue = [navigator] {
        if (navigator) navigator->pop();
    };
    // Does nothing without a remembered login. Otherwise the name and password are copied into the
    // task, so they outlive this call.
    auto onRetry = [this] {
        if (!m_context.lastLogin || !m_context.logIn) {
            return;
        }
        const auto login = m_context.lastLogin();
        if (!login) {
            return;
        }
        spawn(m_lifetime, [this, login] {
            return LWRetryHandler::tryAction<void>(
                [this, login]() -> Task<void> {
                    m_context.logIn(login->first, login->second);
                    co_return;
                },
                std::chrono::duration_cast<Microseconds>(std::chrono::seconds(1)));
        });
    };
    spawn(m_lifetime,
          [this, onContinue, onRetry]() -> Task<void> { co_await showInternetErrorDialog(this, onContinue, onRetry); });
}

// Only network failures bring up the retry dialog; other account errors are passed over here.
void HomeScreen::onUserState(const UserStatePtr& state) {
    if (!isShown()) {
        return;
    }
    if (const auto* initialError = dynamic_cast<const UserInitialError*>(state.get())) {
        if (isNetworkFailure(initialError->error)) {
            _showInternetErrorDialog();
        }
        return;
    }
    if (const auto* authorizedError = dynamic_cast<const UserAuthorizedError*>(state.get())) {
        if (isNetworkFailure(authorizedError->error)) {
            _showInternetErrorDialog();
        }
    }
}

void HomeScreen::onPhase(Phase next) {
    if (!isShown()) {
        return;
    }
    if (isQuietUpdatePhase(next) || !m_context.go) {
        return;
    }
    if (!m_firstFrameSeen) {
        // A run that starts while the screen is being built (a login on the splash page's
        // prompt starts one as it hands over to home) is followed after the first frame, so
        // the screen and its sliders are not gone before their first-frame steps.
        afterFrame([this] {
            // The phase is read again, since a run that ended before the first frame no longer
            // needs the update page.
            if (!isQuietUpdatePhase(phase()) && m_context.go) m_context.go("/content_update");
        });
        return;
    }
    m_context.go("/content_update");
}

void HomeScreen::onBannerState(LWBannerActiveStates state) {
    if (!isShown()) {
        return;
    }
    if (state == LWBannerActiveStates::show) {
        _showBannerDialog();
    } else if (state == LWBannerActiveStates::confirmed) {
        m_dialogs.dismissDialog(this);
    }
}

void HomeScreen::resizeEvent(QResizeEvent*) {
    if (m_soundboard != nullptr) {
        m_soundboard->setGeometry(rect());
    }
}

void HomeScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

// -- HomePage -----------------------------------------------------------------------------

HomePage::HomePage(HomeScreenContext context, QWidget* parent)
    : QWidget(parent), m_screen(new HomeScreen(std::move(context), this)) {
    setObjectName(QStringLiteral("home_page"));
}

// The screen is a plain child without a layout, so the page has to pass on its size itself.
void HomePage::resizeEvent(QResizeEvent*) { m_screen->setGeometry(rect()); }

// -- PreloadHiddenBanner ------------------------------------------------------------------

namespace {

OverlayRoute::Options bannerOptions() {
    OverlayRoute::Options options;
    // A click on the backdrop closes the banner, unlike the error dialogs. The alpha of 77 out of
    // 255 darkens the page by about 30 %.
    options.barrierDismissible = true;
    options.barrierColor = QColor(0, 0, 0, 77);
    options.backdropBlurSigma = PreloadHiddenBanner::kBlurSigma;
    return options;
}

}  // namespace

PreloadHiddenBanner::PreloadHiddenBanner(QWidget* content) : OverlayRoute(bannerOptions()), m_content(content) {
    setObjectName(QStringLiteral("banner_dialog"));
    if (m_content) {
        m_content->setParent(this);
        // Needed after setParent(): Qt shows a child along with its parent unless the child was
        // hidden explicitly, so without this the content would appear as soon as the route does.
        m_content->hide();
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
}

PreloadHiddenBanner::~PreloadHiddenBanner() {
    if (m_host) {
        m_host->removeEventFilter(this);
    }
}

void PreloadHiddenBanner::didPush() {
    // The parent is looked up here and not in the constructor, which passes none. Watching it is
    // how this route learns of routes added beside it.
    m_host = parentWidget();
    if (m_host) {
        m_host->installEventFilter(this);
    }
    m_revealTimer.start(std::chrono::duration_cast<Microseconds>(kRevealDelay), [this] { reveal(); });
}

void PreloadHiddenBanner::reveal() {
    // The timer, the event filter and outside callers can all get here; only the first call has an
    // effect.
    if (m_revealed) {
        return;
    }
    m_revealed = true;
    // After an early reveal neither the timer nor the watch on the host has anything left to do.
    m_revealTimer.cancel();
    if (m_host) {
        m_host->removeEventFilter(this);
    }
    if (m_content) {
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_content->show();
    }
}

bool PreloadHiddenBanner::eventFilter(QObject* watched, QEvent* event) {
    // A route pushed above the dialog (a link the page opens) would otherwise sit over a
    // blank dialog until the timer runs out.
    if (watched == m_host && event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        // The cast works only for a route that gets its parent after it is fully built. If the
        // parent were passed to a base constructor, the event would arrive before the object
        // counts as an OverlayRoute.
        if (child != this && dynamic_cast<OverlayRoute*>(child) != nullptr) {
            reveal();
        }
    }
    // The filter only watches; whether the event goes on is left to the base class.
    return OverlayRoute::eventFilter(watched, event);
}

QRect PreloadHiddenBanner::contentRect() const {
    const int top = static_cast<int>(height() * 0.1);
    const int contentHeight = height() - 2 * top;
    // Example: 1200 × 1000 gives top 100, height 800 and width 720, placed at x = 240. The
    // 16-pixel margin on each side wins over the minimum of 320: a 300-pixel-wide window gets a
    // width of 268.
    const int contentWidth = std::min(width() - 32, std::max(320, static_cast<int>(contentHeight * 0.9)));
    return QRect((width() - contentWidth) / 2, top, contentWidth, contentHeight);
}

void PreloadHiddenBanner::layoutContent() {
    if (m_content) {
        m_content->setGeometry(contentRect());
    }
}

}  // namespace lw
