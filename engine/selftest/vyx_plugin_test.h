#pragma once

// Developer routine over the engine's effect plug-ins: every parameter is set to its
// extremes and middle and read back, then each plug-in's processing is timed. All
// it observes goes to VYX_TEST for a developer to read; nothing is compared.

#include <cstdint>

#include "selftest/vyx_test_entry.h"

namespace Vyx::Cre {

extern "C" {
VYX_TEST_ENTRY void pluginTest();
VYX_TEST_ENTRY void testPlugins();
}  // extern "C"

// The same with another number of processed blocks per plug-in (the routine itself
// processes 10000).
void testPluginsWithBlocks(int32_t iterations);

}  // namespace Vyx::Cre
