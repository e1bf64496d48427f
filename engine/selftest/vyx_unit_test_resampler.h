#pragma once

// Built-in test of the test resampler's input indexes (category "RENDER"): every
// output size from 100 to 2098 frames for three device rates, on silent buffers
// sized so that every index the resampler computes lies inside its input.

#include <string>

#include "selftest/vyx_unit_test.h"

namespace Vyx::Cre {

class VyxUnitTestResamplerV2 : public VyxUnitTest {
public:
    VyxUnitTestResamplerV2() : VyxUnitTest("VyxResampleV2", "RENDER") {}
    std::string getDescription() const override { return "ResampleV2 test to check indexes (no audio)"; }
    void runTest() override;

private:
    void runRate(const std::string& title, double step, double reciprocal);
};

}  // namespace Vyx::Cre
