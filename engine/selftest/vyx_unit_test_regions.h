#pragma once

// Built-in tests of loops, patterns and the out-region search (category "LOGIC").
// They walk the finder through chosen positions and record no checks: a section
// closes successfully when its calls complete.

#include "selftest/vyx_unit_test.h"

namespace Vyx::Cre {

class VyxUnitTestLoop : public VyxUnitTest {
public:
    VyxUnitTestLoop() : VyxUnitTest("Loop Data Test", "LOGIC") {}
    std::string getDescription() const override {
        return "Simple VyxLoop Data Container Test with different loop definitions";
    }
    void runTest() override;

private:
    void rundLoopDataTests();
    void runLoopCountAndPositionTest();
};

class VyxUnitTestPattern : public VyxUnitTest {
public:
    VyxUnitTestPattern() : VyxUnitTest("Pattern Data Test", "LOGIC") {}
    void runTest() override;

private:
    void runStdTest();
    void runSpecialTest();
};

class VyxUnitTestRegionFinder : public VyxUnitTest {
public:
    VyxUnitTestRegionFinder() : VyxUnitTest("RegionFinder Loop Position Tests", "LOGIC") {}
    void runTest() override;

private:
    void runDefaultHandling();
    void runLoopPosLoopCountTest();
    void runLoopTest0To100StartBegin();
    void runLoopTest10To100StartBegin();
    void runLoopTest10To110StartMiddle();
    void runOutRegionTest();
    void runAllowZoneTest();
    void runOutRegionAllowZoneTest();
};

}  // namespace Vyx::Cre
