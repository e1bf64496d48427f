#pragma once

// The host's native plug-ins, registered with the App's method channels in a fixed order
// before the App's start-up runs. The engine callback plug-in comes last. The platform
// services of the other rows are realised inside the App on this platform (Qt, D-Bus,
// the Secret Service, files), so their registrations carry no native part.

#include <string>
#include <vector>

#include "vyx_bridge/vyx_plugin_registrar.h"

namespace lw::host {

struct PluginRegistration {
    const char* name;
    // Null for a plug-in without a native part on this platform.
    VyxPluginRegisterFunction registerWithRegistrar;
};

// The registrations in their order.
const std::vector<PluginRegistration>& generatedPlugins();

// Registers every plug-in in order; returns their names in the order registered.
std::vector<std::string> RegisterGeneratedPlugins(const VyxPluginRegistrar* registry);

}  // namespace lw::host
