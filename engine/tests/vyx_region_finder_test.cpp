/*
 * Asks where a looping pattern may next be left, given a start position and the time elapsed
 * since. Specs become patterns through makePattern, and the finder returns the nearest region.
 * Begin and end stay positions inside the loop, while offset holds the length of the passes before
 * the region's own. Allow zones and out-regions compete, and the loop end is the fallback.
 */
#include "render/vyx_region_finder.h"

#include <gtest/gtest.h>

#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::makePattern;
using testing::PatternSpec;
using testing::region;
using testing::zone;

// One pass lasts 60 - 10 = 50, the unit of the offsets expected below.
PatternSpec loop10to60() {
    PatternSpec spec;
    spec.id = "p";
    spec.loop = VyxLoop(true, 10, 60);
    return spec;
}

TEST(VyxRegionFinderTest, AllowZonesAcrossLoopPasses) {
    PatternSpec spec = loop10to60();
    spec.zones = {zone(10, 30, 5), zone(50, 60, 5)};
    const auto pattern = makePattern(spec);
    struct Case {
        uint64_t elapsed;
        uint64_t begin;
        uint64_t end;
        uint64_t offset;
    };
    // The position is 10 plus elapsed, and 5 must still fit before the zone's end. Elapsed 15
    // gives 25, which just fits up to 30; 16 gives 26, so the zone at 50 answers. Elapsed 46 gives
    // 56, too late for 60, so the next pass is used.
    const Case cases[] = {
        {0, 10, 15, 0}, {15, 25, 30, 0}, {16, 50, 55, 0}, {45, 55, 60, 0}, {46, 10, 15, 50}, {56, 16, 21, 50},
    };
    for (const auto& c : cases) {
        const VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*pattern, 10, c.elapsed);
        EXPECT_EQ(r.begin, c.begin) << "elapsed " << c.elapsed;
        EXPECT_EQ(r.end, c.end) << "elapsed " << c.elapsed;
        EXPECT_EQ(r.offset, c.offset) << "elapsed " << c.elapsed;
        EXPECT_EQ(r.length, 5) << "elapsed " << c.elapsed;
    }
}

TEST(VyxRegionFinderTest, EqualEndsPreferGroupZero) {
    PatternSpec spec = loop10to60();
    spec.out = {region(20, 25, 1), region(15, 25, 0)};
    const VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(spec), 10, 0);
    EXPECT_EQ(r.begin, 15u);
    EXPECT_EQ(r.end, 25u);
    EXPECT_EQ(r.group, 0);
}

TEST(VyxRegionFinderTest, OutRegionOfTheNextPass) {
    PatternSpec spec = loop10to60();
    spec.out = {region(20, 25, 3)};
    const VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(spec), 10, 30);
    EXPECT_EQ(r.begin, 20u);
    EXPECT_EQ(r.offset, 50u);
    EXPECT_EQ(r.group, 3);
}

TEST(VyxRegionFinderTest, NothingFoundLeavesAtTheLoopEndOfThePass) {
    // 10 + 120 is 130, or 30 in the third pass: two full passes give the offset of 100.
    const VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(loop10to60()), 10, 120);
    EXPECT_EQ(r.begin, 60u);
    EXPECT_EQ(r.end, 60u);
    EXPECT_EQ(r.offset, 100u);
    EXPECT_EQ(r.length, 0);
}

TEST(VyxRegionFinderTest, IntroIgnoresAllowZones) {
    PatternSpec spec = loop10to60();
    spec.type = VyxPattern::Intro;
    spec.zones = {zone(10, 30, 5)};
    const VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(spec), 10, 0);
    EXPECT_EQ(r.begin, 60u);
    EXPECT_EQ(r.end, 60u);
}

TEST(VyxRegionFinderTest, EarlierZoneBeatsLaterOutRegionAndTiesGoToTheOutRegion) {
    PatternSpec spec = loop10to60();
    spec.zones = {zone(20, 40, 5, 2)};
    spec.out = {region(30, 35, 1)};
    VyxRegion r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(spec), 10, 0);
    EXPECT_EQ(r.begin, 20u);
    EXPECT_EQ(r.group, 2);

    // Both candidates now begin at 20, so the group tells which one was chosen.
    spec.out = {region(20, 25, 1)};
    r = VyxRegionFinder::findNextPossibleOutRegion(*makePattern(spec), 10, 0);
    EXPECT_EQ(r.begin, 20u);
    EXPECT_EQ(r.group, 1);
}

TEST(VyxRegionFinderTest, ZoneLongerThanItsEndDoesNotQualifyFromInside) {
    PatternSpec spec = loop10to60();
    spec.zones = {zone(10, 20, 30)};
    // Asks the zone search alone, since the full search would answer with the loop end instead of
    // a miss.
    const VyxRegion r = VyxRegionFinder::findOutRegionFromAllowZones(*makePattern(spec), 10, 5);
    // An out-region of 30 never fits a zone ending at 20.
    EXPECT_FALSE(VyxRegionFinder::isFound(r));
}

}  // namespace
}  // namespace Vyx::Cre
