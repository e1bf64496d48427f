#pragma once

// The plug-in object the host registers under "VyxBridgePlugin". Its method channel
// "vyx_bridge" only answers; the work goes through the exported functions.

#include <string>

#include "vyx_bridge/vyx_plugin_registrar.h"

namespace Vyx::Bridge {

class VyxBridgePlugin {
public:
    static constexpr const char* kChannelName = "vyx_bridge";

    // Installs one plug-in object as the handler of the channel; the host releases it.
    // A null or incompatible registrar is ignored.
    static void registerWithRegistrar(const VyxPluginRegistrar* registrar);

    void handle(const VyxMethodCall& call, const VyxMethodResult& result) const;

    // "Linux " and the kernel release, e.g. "Linux 6.1.0-13-amd64".
    static std::string getPlatformVersion();
};

}  // namespace Vyx::Bridge
