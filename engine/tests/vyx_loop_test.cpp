/*
 * Checks how regions, allow zones and loops settle their begin, end and length when the given
 * positions are reversed or undefined. Reversed positions are corrected in the constructor with
 * one warning on the model channel, while undefined ones wait for sanitizeRegion, which takes them
 * from a loop.
 */
#include "model/vyx_loop.h"

#include <gtest/gtest.h>

#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::TraceCapture;

TEST(VyxLoop, RegionEndBeforeBeginKeepsTheBegin) {
    TraceCapture capture({VYX_MODELclient});
    // The arguments are begin, end and group. The end is raised to the begin, so 500 to 100
    // becomes an empty region at 500.
    VyxRegion region(500, 100, 3);
    EXPECT_EQ(region.begin, 500u);
    EXPECT_EQ(region.end, 500u);
    EXPECT_EQ(region.length, 0);
    EXPECT_EQ(region.group, 3);
    EXPECT_EQ(region.offset, 0u);
    EXPECT_EQ(region.fadePercentage, 1.0f);
    EXPECT_EQ(region.fadeShape, 0.5f);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, VyxSeverity::Warning);
    EXPECT_EQ(lines[0].channel, "VYX_MODEL");
    EXPECT_EQ(lines[0].message, "Region end < begin detected. corrected to begin = end!");
}

TEST(VyxLoop, AllowZoneEndBeforeBeginKeepsTheEnd) {
    TraceCapture capture({VYX_MODELclient});
    // Here the opposite side gives way: the begin is lowered to the end, so the same numbers leave
    // an empty zone at 100.
    VyxAllowZone zone(500, 100);
    EXPECT_EQ(zone.begin, 100u);
    EXPECT_EQ(zone.end, 100u);
    EXPECT_EQ(zone.length, 0u);
    EXPECT_EQ(zone.group, 0);
    EXPECT_EQ(zone.fadeShape, 0.5f);
    EXPECT_EQ(zone.fadePercentage, 1.0f);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Allow Zone end < begin detected. corrected to begin = end!"});
}

TEST(VyxLoop, SanitizeCompletesRegionsFromTheLoop) {
    // Each undefined side is filled from the same side of the loop and given sides stay. With
    // begin 100, no end and a loop up to 500, the region becomes 100 to 500 and its length is
    // recomputed as 400.
    const struct {
        const char* name;
        uint64_t begin, end;
        VyxLoop loop;
        uint64_t expectedBegin, expectedEnd;
        int64_t expectedLength;
    } cases[] = {
        {"both undefined", VyxModelPositions::kVyxUndefinedPosition, VyxModelPositions::kVyxUndefinedPosition,
         VyxLoop(true, 0, 48000), 0, 48000, 48000},
        {"end undefined", 100, VyxModelPositions::kVyxUndefinedPosition, VyxLoop(true, 0, 500), 100, 500, 400},
        {"both given", 10, 20, VyxLoop(true, 0, 500), 10, 20, 10},
    };
    for (const auto& c : cases) {
        VyxRegion region(c.begin, c.end, 0);
        sanitizeRegion(region, c.loop);
        EXPECT_EQ(region.begin, c.expectedBegin) << c.name;
        EXPECT_EQ(region.end, c.expectedEnd) << c.name;
        EXPECT_EQ(region.length, c.expectedLength) << c.name;
    }
}

TEST(VyxLoop, RegionLengthIsThe32BitDifference) {
    // The full difference is 2^32 + 5, of which the low 32 bits are 5. Positions keep all 64 bits,
    // so the length cannot be used to get from begin to end in regions this long.
    VyxRegion region(0, (uint64_t{1} << 32) + 5, 0);
    EXPECT_EQ(region.length, 5);
}

TEST(VyxLoop, ToStringHasNoBlankAfterTheSecondColon) {
    EXPECT_EQ(VyxLoop(true, 0, 96000).toString(), "VyxLoop {b: 0, e:96000}");
}
