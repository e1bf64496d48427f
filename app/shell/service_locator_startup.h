#pragma once

// The start-up step that registers the shared services in the locator, in the order the
// screens and later steps rely on: the protected settings handler, the backend
// environments, the user factory, the content folder's file manager, the audio device
// service and the lifecycle service. It also reads the database key.

#include "runtime/i_startup.h"

namespace lw {

class ServiceLocatorStartup : public IStartup {
public:
    Task<void> start() override;

    Task<void> registerSIH();
    Task<void> setUpVornEnvironment();
};

}  // namespace lw
