#pragma once

// Developer routine over the engine's effect plug-ins: every parameter is set to its
// extremes and middle and read back, then each plug-in's processing is timed. All
// it observes goes to VYX_TEST for a developer to read; nothing is compared.

#include <cstdint>

namespace Vyx::Cre {

void pluginTest();
void testPlugins();
// The same with another number of processed blocks per plug-in (the routine itself
// processes 10000).
void testPlugins(int32_t iterations);

}  // namespace Vyx::Cre
