#pragma once

// The content update route screen reads the start-up state through its hooks: the first
// installation and its end, the empty database, and the developer's overlay switch.

#include <memory>

#include "shell/startup_checks.h"
#include "update/update_pages.h"

namespace lw {

void bindStartupState(UpdatePageHooks& hooks, std::shared_ptr<StartupCubit> startup);

}  // namespace lw
