#include "dsp/vyx_render_channel_strip.h"

#include <gtest/gtest.h>

#include "dsp/vyx_smooth_abs_value.h"

namespace Vyx::Cre {
namespace {

TEST(VyxRenderChannelStripTest, GlidesTheVolumeAndAppliesThePositionGain) {
    VyxRenderChannelStrip strip;
    EXPECT_EQ(strip.getId(), "VyxChannelStripMix");
    strip.volume.target = 0.5f;
    strip.volume.rampLength = 48000;
    strip.volume.step = (0.5f - 1.0f) / 48000.0f;
    VyxAudioBuffer<float> buffer(2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i) buffer.getWritePointer(c)[i] = 1.0f;
    strip.process(buffer, 0, 48000);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);
    EXPECT_NEAR(buffer.getReadPointer(1)[24000], 0.75f, 1e-3f);
    EXPECT_NEAR(buffer.getReadPointer(0)[47999], 0.5f, 1e-3f);

    auto gain = std::make_shared<VyxRenderSmoothAbsValue>();
    gain->setValueAt(0, 0.5f, 0);
    strip.setPositionGain(gain);
    for (int i = 0; i < 16; ++i) buffer.getWritePointer(0)[i] = 1.0f;
    strip.process(buffer, 48000, 16);
    EXPECT_NEAR(buffer.getReadPointer(0)[0], 0.25f, 1e-3f);
}

TEST(VyxRenderChannelStripTest, EmptyBlockDoesNothing) {
    VyxRenderChannelStrip strip;
    strip.volume.reset(0.0f, 0);
    VyxAudioBuffer<float> buffer(2, 4);
    buffer.getWritePointer(0)[0] = 1.0f;
    strip.process(buffer, 0, 0);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);
}

}  // namespace
}  // namespace Vyx::Cre
