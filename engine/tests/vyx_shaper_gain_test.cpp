/*
 * Checks a gain stage whose factor is Gain / 100, limited to 400 percent, and which ramps over 96
 * samples once it has been prepared.
 */
#include "dsp/vyx_shaper_gain.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

TEST(VyxShaperGain, Parameter) {
    VyxShaperGain stage;
    // The same id as VyxShapeVolume returns, so the id alone does not tell the two stages apart.
    EXPECT_EQ(stage.getId(), "VyxShapeVol");
    auto* gain = stage.getParameterLayout()->findById(VyxShaperGain::Gain);
    EXPECT_EQ(gain->getName(), "Gain");
    EXPECT_EQ(gain->getValue(), 100.0f);
    gain->setValue(900.0f);
    EXPECT_EQ(gain->getValue(), 400.0f);
    EXPECT_EQ(gain->valueToString(400.0f, 0), "400.00");
}

TEST(VyxShaperGain, WithoutPreparationTheTargetAppliesAtOnce) {
    VyxShaperGain stage;  // its glide starts at 0 with no ramp
    VyxAudioBuffer<float> buffer(2, 8);
    fillConstant(buffer, 0.5f);
    stage.process(buffer, 0, 8);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.5f);
    stage.getParameterLayout()->findById(VyxShaperGain::Gain)->setValue(400.0f);
    // Refilled because the stage writes in place; 0.5 at 400 percent must then give 2.0 from the
    // first frame, with no ramp.
    fillConstant(buffer, 0.5f);
    stage.process(buffer, 8, 8);
    EXPECT_EQ(buffer.getReadPointer(1)[0], 2.0f);
}

TEST(VyxShaperGain, RaisingRampsOverNinetySixSamples) {
    VyxShaperGain stage;
    stage.prepareToPlay(48000.0, 64);
    stage.getParameterLayout()->findById(VyxShaperGain::Gain)->setValue(300.0f);
    VyxAudioBuffer<float> buffer(1, 128);
    fillConstant(buffer, 1.0f);
    stage.process(buffer, 0, 128);
    EXPECT_EQ(buffer.getReadPointer(0)[0], 1.0f);
    // Halfway through the ramp: 1 + 2 * 48 / 96 = 2. Frame 0 above still has the old gain, since
    // the ramp advances after use.
    EXPECT_NEAR(buffer.getReadPointer(0)[48], 2.0f, 1e-5f);
    EXPECT_NEAR(buffer.getReadPointer(0)[100], 3.0f, 1e-5f);
}
