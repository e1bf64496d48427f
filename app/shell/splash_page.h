#pragma once

// The splash page: the first page of the router and the page of every unknown address.
// While it shows the application icon and the fading product name it runs the two
// start-up checks and resolves a failed one with its dialog, applies the once-per-version
// updates, opens a shared preset whose file started the program, waits for the demo
// state, starts the account and hands over: to "/" when the account is ready, or in
// demo mode to the content update page with the demo's plan.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "backend/user_bloc.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "shell/demo_mode_bloc.h"
#include "shell/startup_checks.h"

namespace lw {

// What the page reaches of the holders and services around it.
struct SplashPageContext {
    std::shared_ptr<LWStartupCheckTOS> termsCheck;
    std::shared_ptr<LWStartupCheckVersion> versionCheck;
    Bloc<DemoModeStatePtr>* demoMode = nullptr;
    Bloc<UserStatePtr>* user = nullptr;
    StartupCubit* startup = nullptr;
    // Sends UserInitiated to the account holder.
    std::function<void()> startAccount;
    // Navigates (the router's go) with an extra value.
    std::function<void(std::string location, std::any extra)> go;
    // The link that started the program, if any.
    std::function<std::optional<std::string>()> initialLink;
    std::function<Task<void>()> migrateWinLoseMusic;
    std::function<Task<void>()> applyDefaultConfig;
    // The account screen as a dialog, titled "Login failed. Please log in again.".
    std::function<void()> showReLogin;
};

// The product name's opacity `seconds` into the animation: in over the first half of the
// 3-second cycle, out from 80 % of it, then 1 second hidden before the next cycle.
double splashNameOpacity(double seconds);

class SecondarySplashPage : public QWidget {
public:
    SecondarySplashPage(QByteArray launcherIcon, SplashPageContext context, QWidget* parent = nullptr);
    ~SecondarySplashPage() override;

    // Stops the clock at `seconds` into the animation (pictures of one moment).
    void freezeAnimationAt(double seconds);

    bool checksPending() const { return m_checksPending; }
    bool demoHandedOver() const { return m_demoHandedOver; }
    bool accountStarted() const { return m_accountStarted; }
    bool sharedPresetOpened() const { return m_sharedPresetOpened; }
    // The icon's and the name's rectangles in the page.
    QRectF iconRect() const;
    QRectF nameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> startUpCheck();
    Task<void> winLoseCheck();
    Task<void> configCheck();
    Task<void> firstFrame();
    void updateStates();
    Task<void> resolve();
    void handleInitialLink();
    void handleDemoIfReady();
    void navigateToUpdate(const std::any& plan);
    void onDemoState(const DemoModeStatePtr& state);
    void onUserState(const UserStatePtr& state);
    void startAccountOnce();
    void afterFrame(std::function<void()> step);

    QImage m_icon;
    SplashPageContext m_context;
    bool m_checksPending = true;
    bool m_termsPassed = false;
    bool m_versionPassed = false;
    bool m_demoHandedOver = false;
    bool m_accountStarted = false;
    bool m_initialLinkHandled = false;
    bool m_sharedPresetOpened = false;
    bool m_resolving = false;
    std::optional<std::string> m_markerAtStart;
    double m_frozenAt = -1;
    QTimer m_tick;
    Subscription m_demoSubscription;
    Subscription m_userSubscription;
    Lifetime m_lifetime;
};

}  // namespace lw
