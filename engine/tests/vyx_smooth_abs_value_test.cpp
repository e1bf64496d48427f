/*
 * Checks a value that moves in a straight line between two absolute sample positions. Each test
 * schedules changes with setValueAt() and reads the result by position. The block queries
 * changesIn() and holdsOver() are tried around the start and end of a ramp, where an answer off by
 * one sample would show.
 */
#include "dsp/vyx_smooth_abs_value.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vyx::Cre {
namespace {

TEST(VyxRenderSmoothAbsValueTest, RampsLinearlyInAbsoluteTime) {
    VyxRenderSmoothAbsValue value;
    EXPECT_EQ(value.getValueAt(0), 1.0f);
    // At 48 samples per millisecond the ramp covers 1000 to 1480. Position 1000 still reads the
    // old value, and 1240, halfway, reads 1 - 240 / 480 = 0.5.
    value.setValueAt(1000, 0.0f, 10);  // 480 samples
    EXPECT_EQ(value.getValueAt(999), 1.0f);
    EXPECT_EQ(value.getValueAt(1000), 1.0f);
    EXPECT_FLOAT_EQ(value.getValueAt(1240), 0.5f);
    EXPECT_EQ(value.getValueAt(1480), 0.0f);
    EXPECT_EQ(value.getValueAt(5000), 0.0f);
    // The end position already counts as settled: a block from 1480 on sees nothing but the
    // target.
    EXPECT_FALSE(value.changesIn(1480, 512));
    EXPECT_TRUE(value.changesIn(1000, 512));
}

TEST(VyxRenderSmoothAbsValueTest, NewRampStartsFromTheValueReached) {
    VyxRenderSmoothAbsValue value;
    value.setValueAt(0, 0.0f, 10);    // 1.0 -> 0.0 over 480
    // Replaces the unfinished ramp and starts from the value it had reached, so there is no step
    // at 240. The new ramp ends at 240 + 480 = 720; 480 is halfway, 0.5 + 0.5 * 0.5 = 0.75.
    value.setValueAt(240, 1.0f, 10);  // from 0.5 at 240 back to 1.0
    EXPECT_FLOAT_EQ(value.getValueAt(240), 0.5f);
    EXPECT_FLOAT_EQ(value.getValueAt(480), 0.75f);
    EXPECT_EQ(value.getValueAt(720), 1.0f);
}

TEST(VyxRenderSmoothAbsValueTest, ZeroMillisecondsJumpsAtThePosition) {
    VyxRenderSmoothAbsValue value;
    value.setValueAt(100, 0.25f, 0);
    // Even without a ramp the change position itself keeps the old value; the new one begins a
    // sample later.
    EXPECT_EQ(value.getValueAt(100), 1.0f);
    EXPECT_EQ(value.getValueAt(101), 0.25f);
    // A value set before the change position becomes the start value.
    value.setValueAt(50, 0.5f, 0);
    EXPECT_EQ(value.getValueAt(50), 0.5f);
}

// A block said to hold reads the same bits at every position; one that does not hold reads
// two values. Checked against every position of the block.
TEST(VyxRenderSmoothAbsValueTest, HoldsOverABlockExactlyWhenEveryPositionReadsTheSameValue) {
    struct Case {
        const char* name;
        float start, target;
        uint16_t ms;
        uint64_t position;
        int frames;
    };
    // The change is at 1000; 10 ms ramp to 1480.
    const Case cases[] = {
        {"wholly before the change", 1.0f, 0.5f, 10, 0, 1000},
        {"ends one past the change", 1.0f, 0.5f, 10, 0, 1002},
        {"wholly past the ramp", 1.0f, 0.5f, 10, 1480, 1024},
        {"starts on the ramp's last step", 1.0f, 0.5f, 10, 1479, 16},
        {"inside the ramp", 1.0f, 0.5f, 10, 1200, 64},
        {"a jump inside the block", 1.0f, 0.5f, 0, 990, 20},
        {"a jump just before the block", 1.0f, 0.5f, 0, 1001, 20},
        {"a ramp between equal values", 0.5f, 0.5f, 10, 900, 1024},
        {"a ramp from negative to positive zero", -0.0f, 0.0f, 10, 900, 1024},
        {"a ramp from positive to negative zero", 0.0f, -0.0f, 10, 900, 1024},
        {"a one-frame block", 1.0f, 0.5f, 10, 1200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VyxRenderSmoothAbsValue value;
        // This jump gives the next call its start value, because 1000 lies past it.
        value.setValueAt(0, c.start, 0);
        value.setValueAt(1000, c.target, c.ms);
        bool same = true;
        const float first = value.getValueAt(c.position);
        for (int i = 1; i < c.frames; ++i) {
            const float v = value.getValueAt(c.position + static_cast<uint64_t>(i));
            // Compares bits because -0.0f == 0.0f is true, which would hide the change of sign in
            // the two zero cases.
            same = same && std::memcmp(&v, &first, sizeof v) == 0;
        }
        EXPECT_EQ(value.holdsOver(c.position, c.frames), same);
    }
}

}  // namespace
}  // namespace Vyx::Cre
