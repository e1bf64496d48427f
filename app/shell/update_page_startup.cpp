/*
 * Connects the page's hooks to the start-up cubit. The closures share ownership of the cubit, so
 * it lives as long as the hooks, and they read its state at the time of the call.
 */
#include "shell/update_page_startup.h"

namespace lw {

namespace {

// The holder stays until the preference is stored, even when the page has gone.
Task<void> markCompleted(std::shared_ptr<StartupCubit> startup) { co_await startup->markInstallationCompleted(); }

}  // namespace

void bindStartupState(UpdatePageHooks& hooks, std::shared_ptr<StartupCubit> startup) {
    // Not yet known counts as not the first installation.
    hooks.isFirstInstallation = [startup] { return startup->state().isFirstInstallation.value_or(false); };
    hooks.markInstallationCompleted = [startup] { markCompleted(startup).detach(); };
    hooks.isDbEmpty = [startup] { return startup->state().isDbEmpty; };
    hooks.overlayVisible = [startup] { return startup->state().overlayVisible; };
    hooks.toggleOverlay = [startup] { startup->toggleOverlay(); };
    hooks.listenStartupState = [startup](QObject* context, std::function<void()> changed) {
        // The new state is not passed on; the listener reads it again through the hooks.
        return startup->stream().listen(context, [changed = std::move(changed)](const StartupState&) { changed(); });
    };
}

}  // namespace lw
