/*
 * Sets up patterns with a loop, out regions and allow zones, and calls the region finder at chosen
 * playback positions. Small helpers build the patterns and findAll makes the calls, while
 * beginTest names the sections in the log. Results are dropped and expect is not called, so a case
 * can fail only by throwing, which the runner reports in the section open at that moment.
 */
#include "selftest/vyx_unit_test_regions.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "model/vyx_model.h"
#include "render/vyx_region_finder.h"

namespace Vyx::Cre {

namespace {

using Call = std::pair<uint64_t, uint64_t>;

std::shared_ptr<VyxPattern> loopPattern(uint64_t begin, uint64_t end) {
    auto pattern = std::make_shared<VyxPattern>();
    pattern->setLoop(VyxLoop(true, begin, end));
    return pattern;
}

void addOutRegion(VyxPattern& pattern, uint64_t begin, uint64_t end, uint8_t group = 0) {
    pattern.getOutRegions().push_back(VyxRegion(begin, end, group));
}

// The length is a number of its own, not end - begin: the zone from 10 to 30 is used with length
// 5.
void addAllowZone(VyxPattern& pattern, uint64_t begin, uint64_t end, uint64_t length, int8_t group = 0) {
    VyxAllowZone zone(begin, end);
    zone.group = group;
    zone.length = length;
    pattern.getAllowZones().push_back(zone);
}

// (start position, samples played since the start); every result is dropped.
void findAll(const VyxPattern& pattern, std::initializer_list<Call> calls) {
    const VyxRegionFinder finder;
    for (const auto& [start, played] : calls) {
        const VyxRegion region = finder.findNextPossibleOutRegion(pattern, start, played);
        (void)region;
    }
}

}  // namespace

// ---- loop -------------------------------------------------------------------

void VyxUnitTestLoop::runTest() {
    rundLoopDataTests();
    runLoopCountAndPositionTest();
}

void VyxUnitTestLoop::rundLoopDataTests() {
    beginTest("Default Loop Data values of a loop");
    const VyxLoop defaults;
    (void)defaults;

    const VyxLoop standard(true, 0, 48000);
    beginTest("Standard Loop:" + standard.toString());

    const VyxLoop shifted(true, 100, 48100);
    beginTest("Standard Loop:" + shifted.toString());

    const VyxLoop copy = shifted;
    beginTest("Standard Loop Copy test begin:" + std::to_string(copy.begin) + " end:" + std::to_string(copy.end));
}

void VyxUnitTestLoop::runLoopCountAndPositionTest() {
    loopPattern(0, 48000).reset();
    beginTest("Find loop counts and position for same start and different playback duration...");
    // Call holds a loop's begin and end here, not start and played. 10 to 48010 has the same
    // length of 48000 as 0 to 48000, moved by 10.
    for (const auto& [begin, end] : {Call{0, 48000}, Call{10, 48010}, Call{10, 48010}}) {
        auto pattern = loopPattern(begin, end);
        beginTest("Find loop counts and position for loop:" + pattern->getLoop().toString());
    }
}

// ---- pattern ----------------------------------------------------------------

void VyxUnitTestPattern::runTest() {
    runStdTest();
    runSpecialTest();
}

void VyxUnitTestPattern::runStdTest() {
    {
        auto pattern = loopPattern(10, 110);
        beginTest("Find invalid out region");
        beginTest("Find invalid when no region region installed");
    }
    {
        auto pattern = loopPattern(10, 110);
        addOutRegion(*pattern, 10, 20);
        addOutRegion(*pattern, 15, 25);
        addOutRegion(*pattern, 100, 110);
        beginTest("Find different OUT REGIONS");
    }
    {
        auto pattern = loopPattern(10, 110);
        addOutRegion(*pattern, 10, 20, 0);
        addOutRegion(*pattern, 15, 25, 1);
        addOutRegion(*pattern, 100, 110, 2);
        beginTest("Find different OUT REGIONS Group ALL");
        beginTest("Find different OUT REGIONS Groups ALL,1 and 2");
    }
    {
        auto pattern = loopPattern(10, 110);
        addAllowZone(*pattern, 10, 20, 5);
        addAllowZone(*pattern, 15, 30, 5);
        addAllowZone(*pattern, 100, 110, 5);
        beginTest("Find different ALLOW ZONES");
    }
    {
        auto pattern = loopPattern(10, 110);
        addAllowZone(*pattern, 10, 20, 5, 0);
        addAllowZone(*pattern, 15, 30, 5, 1);
        addAllowZone(*pattern, 100, 110, 5, 2);
        beginTest("Find different ALLOW ZONES");
    }
}

void VyxUnitTestPattern::runSpecialTest() {
    // Calls one sample before, at and one sample after the loop end.
    auto pattern = loopPattern(768000, 7219201);
    // One zone covers the whole loop, whose length is 7219201 - 768000 = 6451201; the last three
    // calls use that number minus 1, exact and plus 1. No section is opened, so this runs in the
    // last one of runStdTest.
    addAllowZone(*pattern, 768000, 7219201, 159637);
    findAll(*pattern, {{768000, 0}, {768000, 1}, {768000, 6451200}, {768000, 6451201}, {768000, 6451202}});
}

// ---- region finder ----------------------------------------------------------

void VyxUnitTestRegionFinder::runTest() {
    runDefaultHandling();
    runLoopPosLoopCountTest();
    runLoopTest0To100StartBegin();
    runLoopTest10To100StartBegin();
    runLoopTest10To110StartMiddle();
    runOutRegionTest();
    runAllowZoneTest();
    runOutRegionAllowZoneTest();
}

void VyxUnitTestRegionFinder::runDefaultHandling() {
    auto pattern = loopPattern(10, 110);
    beginTest("RegionFinder default loop end (No Regions or Zones,start at 10)");
    // The loop is 110 - 10 = 100 samples long, so 101 is one sample more than a full round.
    findAll(*pattern, {{10, 101}});
}

void VyxUnitTestRegionFinder::runLoopPosLoopCountTest() {
    beginTest("Find loop counts and position for same start and different playback duration...");
    beginTest("Find loop counts different playback positions...");
    beginTest("Find loop counts different start positions...");
    beginTest("Find loop counts different start and playbacks positions...");
}

void VyxUnitTestRegionFinder::runLoopTest0To100StartBegin() {
    auto pattern = loopPattern(0, 100);
    beginTest("RegionFinder Loop Default Stop Test (0-100) (No Regions or Zones,start at 0)");
    // Played 100 is exactly one loop length and 101 one sample more; 0 and 1 cover the very start.
    findAll(*pattern, {{0, 0}, {0, 1}, {0, 100}, {0, 101}});
}

void VyxUnitTestRegionFinder::runLoopTest10To100StartBegin() {
    auto pattern = loopPattern(10, 100);
    beginTest("RegionFinder Loop Default Stop Test (10-100) (No Regions or Zones,start at 10)");
    // The length is 90 here, not the end position 100, hence 90 and 91.
    findAll(*pattern, {{10, 0}, {10, 1}, {10, 90}, {10, 91}});
}

void VyxUnitTestRegionFinder::runLoopTest10To110StartMiddle() {
    auto pattern = loopPattern(10, 100);
    beginTest("RegionFinder Loop Default Stop Test (10-100) (No Regions or Zones,start at 20)");
    // From 20 the loop end at 100 comes after 80 samples; 90 is a whole loop length, which leads
    // back to 20, and 91 is one more.
    findAll(*pattern, {{20, 0}, {20, 1}, {20, 90}, {20, 91}});
}

void VyxUnitTestRegionFinder::runOutRegionTest() {
    auto pattern = loopPattern(0, 60);
    addOutRegion(*pattern, 0, 10);
    addOutRegion(*pattern, 10, 20);
    addOutRegion(*pattern, 30, 40);
    addOutRegion(*pattern, 50, 60);
    beginTest("Find out regions (basic)");
    // Start 15 lies inside the region 10 to 20, and 55 inside the last one, which ends with the
    // loop.
    findAll(*pattern, {{0, 0}, {0, 1}, {15, 0}, {55, 0}});
}

void VyxUnitTestRegionFinder::runAllowZoneTest() {
    auto pattern = loopPattern(10, 60);
    addAllowZone(*pattern, 10, 30, 5);
    addAllowZone(*pattern, 50, 60, 5);
    beginTest("Find out allow zone (basic)");
    // Start 10 plus 15 is 25, exactly the length 5 before the first zone's end at 30, and 16 is
    // one later. 40 reaches the second zone at 50, and 50 the loop end at 60. The later values run
    // past the end: 10 + 70 = 80, less the loop length 50, is 30.
    findAll(*pattern, {{10, 0}, {10, 1}, {10, 15}, {10, 16}, {10, 40}, {10, 50}, {10, 55}, {10, 56}, {10, 70}});
}

void VyxUnitTestRegionFinder::runOutRegionAllowZoneTest() {
    {
        auto pattern = loopPattern(0, 60);
        addOutRegion(*pattern, 10, 20);
        addOutRegion(*pattern, 30, 40);
        addOutRegion(*pattern, 50, 60);
        addAllowZone(*pattern, 0, 30, 5);
        addAllowZone(*pattern, 50, 60, 5);
        // From 30, 60 samples are one whole loop, back to 30, where the first zone ends and the
        // second region begins.
        findAll(*pattern, {{0, 0}, {0, 1}, {15, 0}, {55, 0}, {30, 60}});
    }
    {
        auto pattern = loopPattern(10, 50);
        addOutRegion(*pattern, 10, 20);
        addOutRegion(*pattern, 20, 30);
        addOutRegion(*pattern, 40, 50);
        addAllowZone(*pattern, 10, 30, 5);
        addAllowZone(*pattern, 50, 60, 5);
        // Start 0 lies before the loop begin at 10. 40 + 10 is the loop end at 50, where the
        // second zone begins, and 20 + 20 is the begin of the last region.
        findAll(*pattern, {{0, 0}, {0, 1}, {10, 0}, {10, 10}, {20, 20}, {40, 10}, {10, 10}});
    }
}

}  // namespace Vyx::Cre
