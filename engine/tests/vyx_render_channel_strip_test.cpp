#include "dsp/vyx_render_channel_strip.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// The owner's ramp: target, ramp length and the step per sample.
void rampTo(VyxRenderChannelStrip& strip, float target, int32_t samples) {
    VyxGlide& volume = strip.volume;
    volume.target = target;
    volume.rampLength = samples;
    volume.step = (target - volume.current) / static_cast<float>(samples);
}

}  // namespace

TEST(VyxRenderChannelStrip, UnityAtConstruction) {
    VyxRenderChannelStrip strip;
    EXPECT_EQ(strip.getId(), "VyxChannelStripMix");
    EXPECT_EQ(strip.volume.current, 1.0f);
    strip.setName("intro");
    EXPECT_EQ(strip.getName(), "intro");
    EXPECT_EQ(strip.getId(), "VyxChannelStripMix");
    VyxAudioBuffer<float> buffer(2, 16);
    fillConstant(buffer, 0.3f);
    strip.process(buffer, 0, 16);
    EXPECT_EQ(buffer.getReadPointer(1)[15], 0.3f);
}

TEST(VyxRenderChannelStrip, HalvesLinearlyOverOneSecond) {
    VyxRenderChannelStrip strip;
    rampTo(strip, 0.5f, 48000);
    VyxAudioBuffer<float> buffer(2, 48000);
    fillConstant(buffer, 1.0f);
    strip.process(buffer, 0, 48000);
    // Tolerance 1e-3: the glide adds 48000 single-precision steps, which drift by a
    // few parts in ten thousand before the target clamps them.
    for (int i : {0, 12000, 24000, 47999}) EXPECT_NEAR(buffer.getReadPointer(0)[i], 1.0f - 0.5f * i / 48000.0f, 1e-3f) << i;
    VyxAudioBuffer<float> after(2, 16);
    fillConstant(after, 1.0f);
    strip.process(after, 48000, 16);
    EXPECT_EQ(after.getReadPointer(1)[0], 0.5f);
}

TEST(VyxRenderChannelStrip, PositionGainMultipliesAtItsOwnPositions) {
    VyxRenderChannelStrip strip;
    rampTo(strip, 0.5f, 48000);
    auto layer = std::make_shared<VyxRenderSmoothAbsValue>();
    layer->setValueAt(0, 0.5f, 0);
    strip.setPositionGain(layer);
    VyxAudioBuffer<float> buffer(2, 48000);
    fillConstant(buffer, 1.0f);
    strip.process(buffer, 0, 48000);
    EXPECT_NEAR(buffer.getReadPointer(0)[24000], 0.75f * 0.5f, 1e-3f);

    // A layer ramp from 1 to 0 over 10 ms starting at sample 1000: 0.5 at 1240.
    VyxRenderChannelStrip plain;
    auto fade = std::make_shared<VyxRenderSmoothAbsValue>();
    fade->setValueAt(1000, 0.0f, 10);
    plain.setPositionGain(fade);
    VyxAudioBuffer<float> block(2, 512);
    fillConstant(block, 1.0f);
    plain.process(block, 1000, 512);
    EXPECT_EQ(block.getReadPointer(1)[0], 1.0f);
    EXPECT_NEAR(block.getReadPointer(1)[240], 0.5f, 1e-6f);
    EXPECT_EQ(block.getReadPointer(1)[480], 0.0f);
}

TEST(VyxRenderChannelStrip, OnlyChannelsZeroAndOne) {
    VyxRenderChannelStrip strip;
    strip.volume.current = 0.5f;
    strip.volume.target = 0.5f;
    VyxAudioBuffer<float> buffer(3, 8);
    fillConstant(buffer, 1.0f);
    strip.process(buffer, 0, 8);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.5f);
    EXPECT_EQ(buffer.getReadPointer(1)[0], 0.5f);
    EXPECT_EQ(buffer.getReadPointer(2)[0], 1.0f);
    VyxAudioBuffer<float> mono(1, 8);
    fillConstant(mono, 1.0f);
    strip.process(mono, 0, 8);
    EXPECT_EQ(mono.getReadPointer(0)[7], 0.5f);
}
