/*
 * The strip multiplies samples by a gliding volume and, if one is set, by a position gain looked
 * up per absolute sample position. The glide lives in the strip and goes on from block to block,
 * while the position gain depends on the position passed to process. The main test rebuilds the
 * product frame by frame beside the strip and demands equal bits.
 */
#include "dsp/vyx_render_channel_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dsp/vyx_smooth_abs_value.h"

namespace Vyx::Cre {
namespace {

TEST(VyxRenderChannelStripTest, GlidesTheVolumeAndAppliesThePositionGain) {
    VyxRenderChannelStrip strip;
    EXPECT_EQ(strip.getId(), "VyxChannelStripMix");
    strip.volume.target = 0.5f;
    strip.volume.rampLength = 48000;
    // The glide is filled in by hand: -0.5 spread over 48000 frames, so frame 24000 has reached 1
    // - 0.25 = 0.75.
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
    // The volume has stayed at 0.5 since the first block, and 0.5 * 0.5 gives 0.25.
    EXPECT_NEAR(buffer.getReadPointer(0)[0], 0.25f, 1e-3f);
}

// The strip scales a block in one pass when neither gain moves; the samples must be those
// of the product taken frame by frame, to the bit, whichever way the block lies.
TEST(VyxRenderChannelStripTest, EveryBlockMatchesTheFrameByFrameProductToTheBit) {
    struct Case {
        const char* name;
        float volume, volumeTarget;
        bool positionGain;
        uint64_t position;
    };
    // The position gain goes from 0.8 to 0.3 over 480 frames from frame 1000.
    const Case cases[] = {
        {"unity, no position gain", 1.0f, 1.0f, false, 0},
        {"a steady volume, no position gain", 0.7f, 0.7f, false, 0},
        {"a steady volume before the position gain moves", 0.7f, 0.7f, true, 0},
        {"a steady volume over the position gain's ramp", 0.7f, 0.7f, true, 900},
        {"a steady volume after the ramp", 0.7f, 0.7f, true, 2000},
        {"unity volume after the ramp", 1.0f, 1.0f, true, 2000},
        {"a gliding volume", 0.7f, 0.2f, false, 0},
        {"a gliding volume over the ramp", 0.7f, 0.2f, true, 900},
    };
    // From position 900 this covers 900 to 1155, so one block holds both the steady stretch and
    // the start of the ramp at 1000.
    constexpr int kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VyxRenderChannelStrip strip;
        strip.volume.reset(c.volume, 100);
        strip.volume.setTarget(c.volumeTarget);
        auto gain = std::make_shared<VyxRenderSmoothAbsValue>();
        gain->setValueAt(0, 0.8f, 0);
        gain->setValueAt(1000, 0.3f, 10);
        if (c.positionGain) strip.setPositionGain(gain);

        VyxAudioBuffer<float> buffer(2, kFrames);
        std::vector<float> expected[2];
        // Copied before process runs, since processing moves the strip's own glide.
        VyxGlide reference = strip.volume;
        for (int ch = 0; ch < 2; ++ch) expected[ch].resize(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            // The frame takes the gain as it stands before the step; the two gains are multiplied
            // first and the sample last, because another grouping of float products can round
            // differently.
            float g = reference.current;
            reference.advance();
            if (c.positionGain) g *= gain->getValueAt(c.position + static_cast<uint64_t>(i));
            for (int ch = 0; ch < 2; ++ch) {
                const float sample = 0.37f * static_cast<float>(ch + 1) - 0.0031f * static_cast<float>(i);
                buffer.getWritePointer(ch)[i] = sample;
                expected[ch][i] = sample * g;
            }
        }
        strip.process(buffer, c.position, kFrames);
        // Compares bytes, as == on floats would accept 0.0 for -0.0.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(std::memcmp(buffer.getReadPointer(ch), expected[ch].data(), sizeof(float) * kFrames), 0)
                << "channel " << ch;
        EXPECT_EQ(strip.volume.current, reference.current) << "the volume glided as far";
    }
}

TEST(VyxRenderChannelStripTest, EmptyBlockDoesNothing) {
    VyxRenderChannelStrip strip;
    // At volume 0 a single processed frame would turn the 1.0 into silence.
    strip.volume.reset(0.0f, 0);
    VyxAudioBuffer<float> buffer(2, 4);
    buffer.getWritePointer(0)[0] = 1.0f;
    strip.process(buffer, 0, 0);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);
}

}  // namespace
}  // namespace Vyx::Cre
