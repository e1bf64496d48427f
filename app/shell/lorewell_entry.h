#pragma once

// What the host program and the App library hand each other. The host looks up the one
// exported entry point by name after opening the library, fills a context and calls it;
// the App fills in its answers (the toolkit error sink, the link receiver) before it
// returns. Both sides are built by the same compiler from this header.

#include "vyx_bridge/vyx_plugin_registrar.h"

class QWidget;

namespace lw {

struct LorewellHostContext {
    static constexpr int kVersion = 1;
    int version = kVersion;

    // Filled by the host.
    QWidget* mainWindow = nullptr;
    // Registers the host's plug-ins, in their fixed order, with the registrar of the
    // App's method channels.
    void (*registerPlugins)(const VyxPluginRegistrar* registrar) = nullptr;
    // The link or file address the program was started with (already normalised), or null.
    const char* initialLink = nullptr;
    // Test builds of the host only: the start-up runs a step that throws this text
    // after the given step number (1 to 15); 0 for none.
    int failAfterStep = 0;
    const char* failureText = nullptr;

    // Filled by the App.
    // An exception that escaped Qt's event dispatch (the current exception).
    void (*reportToolkitError)() = nullptr;
    // A link or file address that a later start of the program forwarded.
    void (*openLink)(const char* link) = nullptr;
};

}  // namespace lw

// The App's one exported entry point: sets up the guarded zone and starts the start-up
// on the event loop, then returns at once. Returns 0, or non-zero when the context's
// version is not the App's.
extern "C" int LorewellApp_main(lw::LorewellHostContext* context);
