#pragma once

// Built-in tests of one pattern's render (category "RENDER"): create, start, render
// and stop pattern renders over a fake reader whose samples equal their positions,
// and time the rendering of one pattern. No project, bank or device is involved.

#include <cstdint>
#include <memory>

#include "selftest/vyx_unit_test.h"

namespace Vyx::Cre {

class VyxPattern;
class VyxPlaybackRenderPattern;

class VyxUnitTestPlaybackRenderPattern : public VyxUnitTest {
public:
    VyxUnitTestPlaybackRenderPattern() : VyxUnitTest("VyxPlaybackRenderPatternTest", "RENDER") {}
    std::string getDescription() const override { return "Simple VyxPlaybackRenderPatternTest"; }
    void runTest() override;

    // A started-ready render over a fake reader as long as the pattern's loop end.
    static std::shared_ptr<VyxPlaybackRenderPattern> createPatternRender(const std::shared_ptr<VyxPattern>& pattern);
};

class VyxUnitTestPerformanceRenderPattern : public VyxUnitTest {
public:
    VyxUnitTestPerformanceRenderPattern() : VyxUnitTest("VyxUnitTestPerformanceRenderPattern", "RENDER") {}
    std::string getDescription() const override { return "Simple VyxUnitTestPerformanceRenderPattern"; }
    void runTest() override;

    static std::shared_ptr<VyxPlaybackRenderPattern> createPatternRender(const std::shared_ptr<VyxPattern>& pattern);
};

}  // namespace Vyx::Cre
