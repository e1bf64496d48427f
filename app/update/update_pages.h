#pragma once

// The pages of a content update run: the download page (with the welcome page as the face of
// a first installation), the install page, the summary, and the route screen that shows the
// page of the orchestrator's phase. The body pages are views of one holder state each; what
// they send and what they read of the rest of the application comes through UpdatePageHooks.

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/asset_rows.h"
#include "content/install_bloc.h"
#include "uikit/buttons.h"
#include "uikit/tutorial_pager.h"
#include "update/download_bloc.h"
#include "update/update_orchestration_bloc.h"

class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace lw {

struct UpdatePageHooks {
    std::function<bool()> isFirstInstallation;
    std::function<bool()> demoModeEnabled;
    std::function<std::vector<Alias>()> deletedAliases;
    std::function<void()> goHome;
    std::function<void(std::string)> reportUsage;
    // The terms, asked when not accepted in their current version; true once accepted.
    std::function<Task<bool>(const QWidget*)> acceptTerms;
    // The close-app dialog of a first installation: true for "Download".
    std::function<Task<bool>(const QWidget*)> closeAppDialog;
    std::function<void()> killApp;
    std::function<void()> clearAllDownloads;
    std::function<bool(const std::string& hash)> isFileDownloaded;
    std::function<void()> keepAwake;
    // The start-up state's end of the first installation (its summary was reached).
    std::function<void()> markInstallationCompleted;
    // The rest of the start-up state the route screen reads: the database has no configuration
    // yet (its user presets are installed from their documents), and the developer's switch of
    // the tutorial overlay with its toggle.
    std::function<bool()> isDbEmpty;
    std::function<bool()> overlayVisible;
    std::function<void()> toggleOverlay;
    // Calls `changed` on every new start-up state while the subscription lives (and `context`,
    // when given, exists); the route screen rebuilds its overlay part on each.
    std::function<Subscription(QObject* context, std::function<void()> changed)> listenStartupState;
    AliasItemTextListBuilder rows;

    bool firstInstallation() const { return isFirstInstallation && isFirstInstallation(); }
    bool demoMode() const { return demoModeEnabled && demoModeEnabled(); }
    bool dbEmpty() const { return isDbEmpty && isDbEmpty(); }
    bool overlayOn() const { return overlayVisible && overlayVisible(); }
};

// The texts of the pages, exactly as shown.
QString downloadConfirmationText(std::size_t count, std::int64_t totalBytes);  // rich text
QString downloadProgressText(std::size_t done, std::size_t all);
QString installReadyText(std::size_t queued);
QString installProgressText(std::size_t done, std::size_t all);
QString welcomeDownloadText(std::int64_t totalBytes);  // rich text
// The welcome page's compact sizes apply below this height.
inline constexpr int kWelcomeCompactBelow = 620;

// A page that rebuilds its column from scratch on every state. The column fills the page;
// when what it holds needs more height than the page has (a small window, the developer's
// cache overview opened), the column scrolls as a whole.
class UpdateBodyPage : public QWidget {
public:
    explicit UpdateBodyPage(QWidget* parent = nullptr);

protected:
    QVBoxLayout* freshColumn();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitBody();

    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
};

class WelcomePage : public QWidget {
public:
    WelcomePage(std::vector<DownloadCandidatePtr> candidates, std::int64_t totalSize, UpdatePageHooks hooks,
                std::function<void(std::vector<DownloadCandidatePtr>)> startDownloads, QWidget* parent = nullptr);
    bool compact() const { return height() < kWelcomeCompactBelow; }
    // A new download state of the same plan: the page stays (a "Download" waiting for the
    // terms goes on with it) and shows the new candidates and size.
    void setPlan(std::vector<DownloadCandidatePtr> candidates, std::int64_t totalSize);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    Task<void> download();

    std::vector<DownloadCandidatePtr> m_candidates;
    std::int64_t m_totalSize;
    UpdatePageHooks m_hooks;
    std::function<void(std::vector<DownloadCandidatePtr>)> m_startDownloads;
    QWidget* m_body = nullptr;
    std::optional<bool> m_builtCompact;
};

class DownloadPage : public UpdateBodyPage {
public:
    struct Actions {
        std::function<void(std::vector<DownloadCandidatePtr>)> start;
        std::function<void()> cancelDownloads;
        std::function<void()> moveToBackground;
        std::function<void()> retry;
        std::function<void()> skip;
        // "Cancel" of the progress view: cancel and go home once the run has ended.
        std::function<void()> cancelAndReturnHome;
    };
    DownloadPage(UpdatePageHooks hooks, Actions actions, QWidget* parent = nullptr);
    void setState(DownloadStatePtr state);

private:
    void confirmation(QVBoxLayout* column);
    void progress(QVBoxLayout* column);
    // Developers see which packages are already in the download folder.
    QWidget* cacheOverview();
    Task<void> later(std::vector<DownloadCandidatePtr> candidates);

    UpdatePageHooks m_hooks;
    Actions m_actions;
    DownloadStatePtr m_state;
    bool m_cacheOpen = false;
    // The welcome page while the confirmation shows it.
    QPointer<WelcomePage> m_welcome;
};

class InstallUpdatePage : public UpdateBodyPage {
public:
    struct Actions {
        std::function<void()> installNow;
        std::function<void()> later;
        std::function<void()> retry;
        std::function<void()> skip;
    };
    InstallUpdatePage(UpdatePageHooks hooks, Actions actions, QWidget* parent = nullptr);
    void setState(InstallStatePtr state);

private:
    UpdatePageHooks m_hooks;
    Actions m_actions;
};

class InstallSummaryPage : public UpdateBodyPage {
public:
    InstallSummaryPage(UpdatePageHooks hooks, std::function<void()> close, QWidget* parent = nullptr);
    void setState(InstallStatePtr state);

private:
    UpdatePageHooks m_hooks;
    std::function<void()> m_close;
};

// How far the running pass is, as the tutorial card shows it: the tasks that are done (completed
// or failed) of all tasks, "downloaded" while the downloads are in progress and "installed"
// while the installation is (the installation wins when both are). None when neither is.
struct TutorialProgress {
    double fraction = 0;
    QString word;
};
std::optional<TutorialProgress> tutorialProgress(const DownloadState& downloads, const InstallState& installs);
// "37.5% downloaded"
QString tutorialProgressText(const TutorialProgress& progress);

// The tutorial over the page while packages download or install: a dark barrier that a tap
// does not close, and a card with the tutorial pager, a progress bar and the progress line.
class TutorialOverlay : public QWidget {
public:
    TutorialOverlay(TutorialType type, QWidget* parent = nullptr);
    void setProgress(const TutorialProgress& progress);
    TutorialType type() const { return m_type; }
    QString progressText() const { return m_text; }
    double fraction() const { return m_fraction; }
    TutorialWidget* pager() const { return m_pager; }
    QRect cardRect() const;
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TutorialType m_type;
    TutorialWidget* m_pager = nullptr;
    double m_fraction = 0;
    QString m_text;
};

// The route screen's dark page and its app bar title; the body goes below kUpdateAppBarHeight.
inline constexpr int kUpdateAppBarHeight = 56;
void paintUpdatePageFrame(QPainter& painter, const QRect& rect);
// Where the app bar's leading button sits.
QRect updateAppBarLeadingSlot();

// The developer's switch of the tutorial overlay: a crossed-out eye while the overlay is on
// (pressing it hides the overlay), an open eye while it is off.
class OverlaySwitchButton : public MyIconButton {
public:
    explicit OverlaySwitchButton(std::function<void()> toggle, QWidget* parent = nullptr);
    void setOverlayVisible(bool visible);
    bool showsCrossedOutEye() const { return m_crossedOut; }

private:
    bool m_crossedOut = false;
};

// The screen of the route "/content_update".
class UpdateOrchestratorPage : public QWidget {
public:
    struct Holders {
        std::shared_ptr<UpdateOrchestrationBloc> orchestrator;
        std::shared_ptr<DownloadHolder> downloads;
        std::shared_ptr<InstallHolder> installs;
    };
    UpdateOrchestratorPage(Holders holders, UpdatePageHooks hooks, std::optional<std::string> presetPC = std::nullopt,
                           std::optional<AssetSyncPlanResult> planResult = std::nullopt, QWidget* parent = nullptr);

    QWidget* body() const { return m_body; }
    const UpdatePageHooks& hooks() const { return m_hooks; }
    // The tutorial card, while it is shown.
    TutorialOverlay* overlay() const;
    // The developer's overlay switch in the app bar; none outside developer mode.
    OverlaySwitchButton* overlaySwitch() const { return m_overlaySwitch; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onState(const UpdateOrchestrationStatePtr& state);
    void showBody(UpdateOrchestrationPhase phase);
    void refreshBody();
    void refreshOverlay();
    void buildOverlayPart();
    QRect bodyRect() const {
        return QRect(0, kUpdateAppBarHeight, width(), std::max(0, height() - kUpdateAppBarHeight));
    }
    void startIfResting();
    Task<void> cancelAndReturnHome();
    Task<void> laterAndReturnHome();
    Task<void> showStorageDialog(DiskSpaceInfo info);
    Task<void> showNetworkDialog(std::exception_ptr error, bool noInternet);
    void retry();

    Holders m_holders;
    UpdatePageHooks m_hooks;
    std::optional<std::string> m_presetPC;
    std::optional<AssetSyncPlanResult> m_planResult;
    UpdateOrchestrationPhase m_shownPhase = UpdateOrchestrationPhase::idle;
    QWidget* m_body = nullptr;
    TutorialOverlay* m_overlay = nullptr;
    OverlaySwitchButton* m_overlaySwitch = nullptr;
    Subscription m_orchestration;
    Subscription m_startupStates;
    Subscription m_downloadStates;
    Subscription m_installStates;
};

}  // namespace lw
