#include "dsp/vyx_smooth_abs_value.h"

#include <gtest/gtest.h>

namespace Vyx::Cre {
namespace {

TEST(VyxRenderSmoothAbsValueTest, RampsLinearlyInAbsoluteTime) {
    VyxRenderSmoothAbsValue value;
    EXPECT_EQ(value.getValueAt(0), 1.0f);
    value.setValueAt(1000, 0.0f, 10);  // 480 samples
    EXPECT_EQ(value.getValueAt(999), 1.0f);
    EXPECT_EQ(value.getValueAt(1000), 1.0f);
    EXPECT_FLOAT_EQ(value.getValueAt(1240), 0.5f);
    EXPECT_EQ(value.getValueAt(1480), 0.0f);
    EXPECT_EQ(value.getValueAt(5000), 0.0f);
    EXPECT_FALSE(value.changesIn(1480, 512));
    EXPECT_TRUE(value.changesIn(1000, 512));
}

TEST(VyxRenderSmoothAbsValueTest, NewRampStartsFromTheValueReached) {
    VyxRenderSmoothAbsValue value;
    value.setValueAt(0, 0.0f, 10);    // 1.0 -> 0.0 over 480
    value.setValueAt(240, 1.0f, 10);  // from 0.5 at 240 back to 1.0
    EXPECT_FLOAT_EQ(value.getValueAt(240), 0.5f);
    EXPECT_FLOAT_EQ(value.getValueAt(480), 0.75f);
    EXPECT_EQ(value.getValueAt(720), 1.0f);
}

TEST(VyxRenderSmoothAbsValueTest, ZeroMillisecondsJumpsAtThePosition) {
    VyxRenderSmoothAbsValue value;
    value.setValueAt(100, 0.25f, 0);
    EXPECT_EQ(value.getValueAt(100), 1.0f);
    EXPECT_EQ(value.getValueAt(101), 0.25f);
    // A value set before the change position becomes the start value.
    value.setValueAt(50, 0.5f, 0);
    EXPECT_EQ(value.getValueAt(50), 0.5f);
}

}  // namespace
}  // namespace Vyx::Cre
