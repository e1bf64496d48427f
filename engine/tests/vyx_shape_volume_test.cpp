/*
 * Checks a volume stage whose gain is Vol / 100. A change of Vol made after prepareToPlay is
 * reached by a ramp of 96 samples, while a stage that was never prepared jumps to it. The order of
 * those two calls therefore decides what the first samples of a block look like.
 */
#include "dsp/vyx_shape_volume.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

TEST(VyxShapeVolume, DefaultLeavesSamplesUnchanged) {
    VyxShapeVolume stage;
    EXPECT_EQ(stage.getId(), "VyxShapeVol");
    auto* volume = stage.getParameterLayout()->findById(VyxShapeVolume::Vol);
    EXPECT_EQ(volume->getName(), "Vol");
    EXPECT_EQ(volume->getValue(), 100.0f);
    EXPECT_EQ(volume->getSuffix(), "%");
    stage.prepareToPlay(48000.0, 64);
    VyxAudioBuffer<float> buffer(3, 64);
    fillSine(buffer, 440.0, 0.7f);
    VyxAudioBuffer<float> reference(3, 64);
    fillSine(reference, 440.0, 0.7f);
    stage.process(buffer, 0, 64);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer.getReadPointer(c)[i], reference.getReadPointer(c)[i]);
}

TEST(VyxShapeVolume, HalvingRampsLinearlyOverNinetySixSamples) {
    VyxShapeVolume stage;
    stage.prepareToPlay(48000.0, 64);
    // Set after prepareToPlay, which fixed the start of the ramp at 1.0: sample 48 is then at 1 -
    // 0.5 * 48 / 96 = 0.75.
    stage.getParameterLayout()->findById(VyxShapeVolume::Vol)->setValue(50.0f);
    VyxAudioBuffer<float> buffer(2, 200);
    fillConstant(buffer, 1.0f);
    stage.process(buffer, 0, 200);
    // Tolerance: accumulated single-precision steps of 1/192.
    for (int i : {0, 1, 48, 95}) EXPECT_NEAR(buffer.getReadPointer(1)[i], 1.0f - 0.5f * i / 96.0f, 1e-5f) << i;
    EXPECT_NEAR(buffer.getReadPointer(0)[96], 0.5f, 1e-5f);
    // Exact on purpose: after the ramp the gain must be the target itself, without the rounding
    // its steps gathered.
    EXPECT_EQ(buffer.getReadPointer(0)[199], 0.5f);
}

TEST(VyxShapeVolume, WithoutPreparationTheTargetAppliesAtOnce) {
    VyxShapeVolume stage;
    stage.getParameterLayout()->findById(VyxShapeVolume::Vol)->setValue(25.0f);
    VyxAudioBuffer<float> buffer(2, 8);
    fillConstant(buffer, 1.0f);
    stage.process(buffer, 0, 8);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.25f);
}
