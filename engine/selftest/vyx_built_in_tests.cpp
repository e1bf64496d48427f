// The entry that runs the engine's six built-in unit tests.

#include "selftest/vyx_unit_test.h"
#include "selftest/vyx_unit_test_regions.h"
#include "selftest/vyx_unit_test_render_pattern.h"
#include "selftest/vyx_unit_test_resampler.h"

namespace Vyx::Cre {

void runTests() {
    // Registered in this order; destroyed in reverse, leaving the registry as it was.
    VyxUnitTestResamplerV2 resampler;
    VyxUnitTestLoop loop;
    VyxUnitTestPattern pattern;
    VyxUnitTestRegionFinder regionFinder;
    VyxUnitTestPlaybackRenderPattern renderPattern;
    VyxUnitTestPerformanceRenderPattern performance;
    runAllUnitTests(new VyxUnitTestLoggerTrace());
}

}  // namespace Vyx::Cre
