#pragma once

// The main menu of the running program. The menus and the developer tools are built over
// interfaces and hooks so that their tests and demos can hand them small holders; this is
// where the program hands them its own: the application-wide state holders, repositories
// and services of the root providers and the service locator. Every entry of the drawer
// opens its screen over those instances, and in developer mode the developer menu and
// its tools reach the same ones.
//
// What only the shell knows comes in as hooks: the content update holder, the router's
// navigation and how the application ends. Everything else is read from the root when a
// screen opens, so a holder that nobody has used yet is created only when it is needed.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "menus/advanced_screen.h"
#include "menus/main_menu.h"
#include "menus/menu_hooks.h"
#include "menus/universe_screen.h"
#include "runtime/reactive.h"
#include "shell/root_providers.h"
#include "update/update_orchestration_bloc.h"

namespace lw {

class EditModeBloc;

struct MenuWiringHooks {
    // The content update: its phase, the runs the menus start and the way back to a
    // background download. None: an update that has completed and never runs again.
    std::shared_ptr<IMenuContentUpdate> update;
    // The router's navigation by address ("/content_update"). None: the hand-over to the
    // content update page does nothing.
    std::function<void(std::string location)> go;
    // The edit-mode holder of the soundboard beside the menu; the skin chooser tells it
    // about a new skin. May be none.
    std::shared_ptr<EditModeBloc> editMode;
    // Ends the application at the user's request. None: Util::killApp.
    std::function<void()> killApp;
    // Opens the root's feedback capture with a delivery. None: the advanced screen's own
    // feedback dialog.
    std::function<void(const QWidget*, std::function<void(FeedbackRecord)>)> openFeedback;
};

// The content update holder as the menus see it.
class OrchestratorMenuUpdate : public IMenuContentUpdate {
public:
    explicit OrchestratorMenuUpdate(std::shared_ptr<Bloc<UpdateOrchestrationStatePtr>> orchestrator);

    Phase phase() const override;
    Stream<Phase>& phaseStream() override { return m_phases; }
    // StartUpdateOrchestrationEvent without a plan or preset, not deletes-only.
    void start(bool summaryWhenNothingChanged) override;
    // ResumeBackgroundDownloadEvent.
    void resumeBackgroundDownload() override;

private:
    std::shared_ptr<Bloc<UpdateOrchestrationStatePtr>> m_orchestrator;
    Stream<Phase> m_phases;
    Subscription m_subscription;
};

// The drawer's dependencies over the root: every entry opens its real screen, and the
// developer menu's tools reach the root's instances (installDeveloperToolServices).
MainMenuDependencies mainMenuDependencies(RootProviders& root, MenuWiringHooks hooks);

// What the soundboard's menu button runs: builds the menu over the root with the
// soundboard's edit-mode holder, opens it as the drawer over the window of `context` and
// returns the drawer (closing its route closes it).
using MainMenuOpener = std::function<QWidget*(const QWidget* context, std::shared_ptr<EditModeBloc> editMode)>;
MainMenuOpener mainMenuOpener(RootProviders& root, MenuWiringHooks hooks);

// The "Quit Demo" button over the root's demo mode, account and content update holders,
// for the main menu and the soundboard's app bar.
std::function<QWidget*()> quitDemoButtonMaker(RootProviders& root, const MenuWiringHooks& hooks);

// The universe chooser's services over the root; a pick opens the preset manager, whose
// Load closes every route above the soundboard. Also what the start-up chooser needs.
UniverseScreenServices universeScreenServices(RootProviders& root, const MenuWiringHooks& hooks);

// Fills the developer tools' process-wide services (devToolsServices()) from the root
// and the service locator; the developer menu entry does it each time it opens. They hold
// the root's instances: the root's owner clears them before the root shuts down.
void installDeveloperToolServices(RootProviders& root, const MenuWiringHooks& hooks);
void clearDeveloperToolServices();

// The content of the home screen's banner dialog: the banner web view over the root's
// banner holder and the protected banner host.
std::function<QWidget*(std::function<void()> close)> bannerWebViewContent(RootProviders& root);

}  // namespace lw
