// Shows the engine's build and its trace channels. Each channel that the engine
// installs at start-up writes one line to the console.

#include <cstdio>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_tracer.h"
#include "foundation/vyx_uuid.h"

using namespace Vyx::Cre;

int main() {
    std::printf("VyxEngine %s\n", VYX_ENGINE_VERSION);
    std::printf("trace channels:\n");
    for (VyxTraceClient* client : kAllTraceClients) {
        const bool installedAtStart = client != VYX_PARAMETERclient && client != VYX_PLAY_PATTERNclient;
        std::printf("  %-24s %s\n", client->getName(), installedAtStart ? "installed" : "not installed");
        if (!installedAtStart) continue;
        VyxTrace::install(client);
        client->setLevel(client == VYX_MEASSUREclient ? VyxSeverity::Info : VyxSeverity::Debug);
    }
    VYX_PLATFORMclient->traces(VyxSeverity::Info, "engine identifier sample: " + VyxUuid::create().toString());
    VYX_RENDERclient->traces(VyxSeverity::Warning, "a warning line looks like this");
    VYX_DEVICEclient->traces(VyxSeverity::Error, "an error line looks like this");
    VyxTracer::clear();
    return 0;
}
