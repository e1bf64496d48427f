/*
 * Drives the start of the program from one page: the constructor subscribes to the demo and
 * account streams, starts the checks and updates as coroutines, and puts steps that need a shown
 * page behind afterFrame(). startUpCheck() leads to updateStates(), which schedules resolve();
 * that pass settles one failed check at a time and starts the account once both have passed and
 * demo mode is off. onDemoState() and onUserState() do the navigating, held apart by
 * m_demoHandedOver and m_sharedPresetOpened. The coroutines, the stream callbacks and the painting
 * share the page's members, so flags are set before the call or wait they guard.
 */
#include "shell/splash_page.h"

#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "runtime/time_source.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "shell/lorewell_router.h"
#include "storage/preferences.h"
#include "uikit/app_theme.h"
#include "uikit/colors.h"

namespace lw {

namespace {

void splashPageTrace(const std::string& text) { Logger::instance().trace(LogModule::startup, text); }

// A state that is neither enabled nor disabled, such as DemoInitial or a null pointer, gives false
// for both values of `enabled`. So `!isDemo(state, true)` does not mean that demo mode is off.
bool isDemo(const DemoModeStatePtr& state, bool enabled) {
    return enabled ? dynamic_cast<const DemoEnabled*>(state.get()) != nullptr
                   : dynamic_cast<const DemoDisabled*>(state.get()) != nullptr;
}

constexpr double kCycleSeconds = 3.0;
constexpr double kPauseSeconds = 1.0;

}  // namespace

double splashNameOpacity(double seconds) {
    const double t = std::fmod(std::max(0.0, seconds), kCycleSeconds + kPauseSeconds);
    if (t >= kCycleSeconds) {
        return 0.0;
    }
    const double fraction = t / kCycleSeconds;
    if (fraction < 0.5) {
        return fraction / 0.5;
    }
    if (fraction < 0.8) {
        return 1.0;
    }
    return 1.0 - (fraction - 0.8) / 0.2;
}

SecondarySplashPage::SecondarySplashPage(QByteArray launcherIcon, SplashPageContext context, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)) {
    splashPageTrace("created");
    // Data that cannot be decoded leaves m_icon null, and paintEvent() then leaves the icon out.
    m_icon.loadFromData(launcherIcon);
    setAutoFillBackground(false);
    // About 30 repaints a second. The timer only asks for a repaint: the opacity comes from the
    // clock in paintEvent(), so a late tick does not slow the fade.
    m_tick.setInterval(33);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] { update(); });
    m_tick.start();

    if (m_context.demoMode != nullptr) {
        // Takes the enabled states that arrive from now on; one reached before the page was made
        // is picked up by handleDemoIfReady() in the first frame.
        m_demoSubscription = m_context.demoMode->stream().listen(this, [this](const DemoModeStatePtr& state) {
            if (isDemo(state, true)) {
                onDemoState(state);
            }
        });
    }
    if (m_context.user != nullptr) {
        m_userSubscription =
            m_context.user->stream().listen(this, [this](const UserStatePtr& state) { onUserState(state); });
    }
    // The configuration check runs after the first frame, by when the migration, whose
    // store answers without waiting, has stored the new marker: it compares the marker the
    // page started with, so that a new version applies both updates.
    m_markerAtStart = Preferences::instance().isDefaultConfigUpdated();
    spawn(m_lifetime, [this] { return startUpCheck(); });
    spawn(m_lifetime, [this] { return winLoseCheck(); });
    splashPageTrace("dependency changed");
    if (m_context.startup != nullptr) {
        spawn(m_lifetime, [this] { return m_context.startup->checkDatabaseIsEmpty(); });
    }
    afterFrame([this] { spawn(m_lifetime, [this] { return firstFrame(); }); });
}

// Members are destroyed in reverse order of declaration, so m_lifetime goes first and the
// subscriptions next, while the flags and m_context that their work uses still exist. Keep them
// last in the class.
SecondarySplashPage::~SecondarySplashPage() = default;

// Runs `step` from the event loop, after the current call has returned. A step whose page is gone
// or no longer the shown route is dropped, not kept for later.
void SecondarySplashPage::afterFrame(std::function<void()> step) {
    QPointer<SecondarySplashPage> self(this);
    QTimer::singleShot(0, this, [self, step = std::move(step)] {
        // Every scheduled step checks that the page is still shown.
        if (self && isShownRoute(self)) {
            step();
        }
    });
}

Task<void> SecondarySplashPage::firstFrame() {
    // The link comes first because it sets m_sharedPresetOpened, which handleDemoIfReady() reads.
    // The configuration check comes last because it may wait, and would hold up the other two.
    handleInitialLink();
    handleDemoIfReady();
    co_await configCheck();
}

// The page may go while a check or its dialog is awaited; the wait then ends by unwinding
// the frames. Each await therefore goes into a local, never straight into a member: g++ 12
// reads the object of such an assignment even on the unwinding path. The checks are held
// by the frame, so they outlive their own waits.

Task<void> SecondarySplashPage::startUpCheck() {
    // Plain ifs: g++ 12 mishandles the frame of an await inside the conditional operator
    // (the branch without the await then reads outside the frame).
    const std::shared_ptr<LWStartupCheckTOS> terms = m_context.termsCheck;
    const std::shared_ptr<LWStartupCheckVersion> version = m_context.versionCheck;
    // A check that was not supplied counts as passed, so resolve() cannot reach startUpResolve()
    // on a null pointer.
    bool termsPassed = true;
    if (terms) {
        termsPassed = co_await terms->startupCheck();
    }
    m_termsPassed = termsPassed;
    bool versionPassed = true;
    if (version) {
        versionPassed = co_await version->startupCheck();
    }
    m_versionPassed = versionPassed;
    updateStates();
}

// Every change of the two results ends here. The next resolve() is scheduled even when nothing is
// pending, since that same pass goes on to the demo state and the account.
void SecondarySplashPage::updateStates() {
    m_checksPending = !(m_termsPassed && m_versionPassed);
    splashPageTrace(std::string("update states pending checks:") + (m_checksPending ? "true" : "false"));
    update();
    afterFrame([this] { spawn(m_lifetime, [this] { return resolve(); }); });
}

// Each pass settles at most one failed check and then returns through updateStates(). With both
// failed, the first pass shows the version dialog, the second the terms dialog and the third looks
// at the demo state. A refusal leaves its flag false, so the account is not started.
Task<void> SecondarySplashPage::resolve() {
    splashPageTrace("resolve");
    if (!m_versionPassed) {
        const std::shared_ptr<LWStartupCheckVersion> version = m_context.versionCheck;
        const bool passed = co_await version->startUpResolve();
        m_versionPassed = passed;
        updateStates();
        co_return;
    }
    if (!m_termsPassed) {
        const std::shared_ptr<LWStartupCheckTOS> terms = m_context.termsCheck;
        const bool passed = co_await terms->startUpResolve();
        m_termsPassed = passed;
        updateStates();
        co_return;
    }
    if (m_checksPending || m_demoHandedOver || m_accountStarted || m_context.demoMode == nullptr) {
        co_return;
    }
    DemoModeStatePtr demo = m_context.demoMode->state();
    if (dynamic_cast<const DemoInitial*>(demo.get()) != nullptr) {
        // The account has to wait until it is known whether demo mode is on.
        demo = co_await m_context.demoMode->stream().firstWhere(
            [](const DemoModeStatePtr& s) { return dynamic_cast<const DemoInitial*>(s.get()) == nullptr; });
        // All conditions are tested again, because onDemoState() may have handed over and started
        // the account during the wait.
        co_await resolve();
        co_return;
    }
    // An enabled state is left to onDemoState(), which navigates before it starts the account.
    if (isDemo(demo, false)) {
        startAccountOnce();
    }
}

void SecondarySplashPage::startAccountOnce() {
    if (m_accountStarted) {
        return;
    }
    // Set before the call, so that a state sent from inside startAccount() cannot start the
    // account a second time. Both resolve() and onDemoState() come through here.
    m_accountStarted = true;
    if (m_context.startAccount) {
        m_context.startAccount();
    }
}

void SecondarySplashPage::handleInitialLink() {
    if (m_initialLinkHandled) {
        return;
    }
    m_initialLinkHandled = true;
    const std::optional<std::string> link = m_context.initialLink ? m_context.initialLink() : std::nullopt;
    // rfind() with position 0 matches only at the beginning, so this is a prefix test. Links with
    // other schemes are not handled here, and the start goes on as usual.
    if (!link || (link->rfind("content://", 0) != 0 && link->rfind("file://", 0) != 0)) {
        return;
    }
    // Set at once so that account states arriving before the next frame are ignored too.
    m_sharedPresetOpened = true;
    afterFrame([this, address = *link] {
        Logger::instance().info(LogModule::startup, "Opening shared preset (cold): " + address);
        m_context.go("/shared_preset_screen?filePath=" +
                         QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(address))).toStdString(),
                     {});
    });
}

void SecondarySplashPage::handleDemoIfReady() {
    if (m_sharedPresetOpened || m_context.demoMode == nullptr) {
        return;
    }
    const DemoModeStatePtr state = m_context.demoMode->state();
    if (isDemo(state, true)) {
        onDemoState(state);
    }
}

void SecondarySplashPage::onDemoState(const DemoModeStatePtr& state) {
    if (!isShownRoute(this)) {
        return;
    }
    const auto* enabled = dynamic_cast<const DemoEnabled*>(state.get());
    if (enabled == nullptr) {
        return;
    }
    // Enabled states can arrive more than once, from the stream and from handleDemoIfReady(). Only
    // the first one navigates; the account is started in demo mode too, after the hand-over.
    if (!m_demoHandedOver) {
        m_demoHandedOver = true;
        navigateToUpdate(enabled->planResult);
    }
    startAccountOnce();
}

void SecondarySplashPage::navigateToUpdate(const std::any& plan) {
    const std::optional<std::string> code = Preferences::instance().deeplinkPresetProductionCode();
    if (code && !code->empty()) {
        m_context.go("/content_update?presetPC=" + *code, plan);
    } else {
        m_context.go("/content_update", plan);
    }
}

void SecondarySplashPage::onUserState(const UserStatePtr& state) {
    // Once the demo or a shared preset has chosen the destination, an account state must not
    // navigate away from it.
    if (m_demoHandedOver || m_sharedPresetOpened || !isShownRoute(this)) {
        return;
    }
    if (dynamic_cast<const UserReLoginState*>(state.get()) != nullptr) {
        Logger::instance().info(LogModule::startup, "Re-login required");
        if (m_context.showReLogin) {
            m_context.showReLogin();
        }
        return;
    }
    if (const auto* initialError = dynamic_cast<const UserInitialError*>(state.get())) {
        // A network failure leads to "/" just as a ready account does, so the program can be
        // entered without a connection. Other initial errors leave the page where it is.
        if (initialError->error.as<LWNetworkException>() != nullptr) {
            m_context.go("/", {});
        }
        return;
    }
    if (dynamic_cast<const UserReadyState*>(state.get()) != nullptr) {
        m_context.go("/", {});
    }
}

// A page without the repositories (the one the root shows while the first start's content
// is prepared) leaves both updates, and with them the marker, to the page that follows it:
// a marker stored without the migration would skip the migration for good.

Task<void> SecondarySplashPage::winLoseCheck() {
    // A marker that was never stored is an empty optional, which differs from the constant, so the
    // migration runs then as well as after a version change.
    if (!m_context.migrateWinLoseMusic ||
        Preferences::instance().isDefaultConfigUpdated() == std::optional<std::string>(kDefaultConfigMarker)) {
        co_return;
    }
    Logger::instance().info(LogModule::startup, "Updating presets without winLose definition");
    co_await m_context.migrateWinLoseMusic();
    // Stored only after the migration has finished: if the page goes during the wait, the old
    // marker stays and the next start migrates again.
    co_await Preferences::instance().setDefaultConfigUpdated();
}

Task<void> SecondarySplashPage::configCheck() {
    // Tests the copy taken in the constructor, since winLoseCheck() may have stored the new marker
    // by now. This method stores no marker of its own.
    if (!m_context.applyDefaultConfig || m_markerAtStart == std::optional<std::string>(kDefaultConfigMarker)) {
        co_return;
    }
    Logger::instance().info(LogModule::config, "Updating default config");
    co_await m_context.applyDefaultConfig();
}

// `seconds` must be 0 or more, because paintEvent() takes a negative m_frozenAt as "not frozen"
// and reads the clock.
void SecondarySplashPage::freezeAnimationAt(double seconds) {
    m_frozenAt = seconds;
    m_tick.stop();
    update();
}

// The icon, a gap of 0.6 name heights and the name are centred as one block, hence the factor 1.6.
// In a page of 800 x 600 the side is 168, the name height 60.48 and the top 167.6. nameRect()
// repeats the factors 0.36 and 0.6, so change them together.
QRectF SecondarySplashPage::iconRect() const {
    const double side = std::clamp(std::min(width(), height()) * 0.28, 64.0, 220.0);
    const double nameHeight = side * 0.36;
    const double top = (height() - side - nameHeight * 1.6) / 2.0;
    return QRectF((width() - side) / 2.0, top, side, side);
}

QRectF SecondarySplashPage::nameRect() const {
    const QRectF icon = iconRect();
    const double nameHeight = icon.height() * 0.36;
    return QRectF(0, icon.bottom() + nameHeight * 0.6, width(), nameHeight);
}

void SecondarySplashPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), GradientColors::background(QRectF(rect())));

    const QRectF icon = iconRect();
    if (!m_icon.isNull()) {
        painter.drawImage(icon, m_icon);
    }
    // The phase comes from the clock's epoch, not from the page's creation, so the name may first
    // appear in the middle of a fade.
    const double seconds =
        m_frozenAt >= 0 ? m_frozenAt : std::chrono::duration<double>(timeSource().now().time_since_epoch()).count();
    const QRectF name = nameRect();
    QFont font(appTheme().fontFamily);
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(12, static_cast<int>(name.height() * 0.8)));
    painter.setFont(font);
    // Set after the icon is drawn, so that only the name fades.
    painter.setOpacity(splashNameOpacity(seconds));
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    painter.drawText(name, Qt::AlignCenter, QStringLiteral("Lorewell"));
}

}  // namespace lw
