/*
 * Checks the stereo gains that four pan laws give, how the stage moves between them, and the text
 * form of the pan value. Feeding a constant 1.0 makes the output samples equal the gains, which is
 * how the tests read them. Parameters set before prepareToPlay apply from the first frame, while
 * later changes glide over 96 samples. Blocks that are not stereo must come out unchanged.
 */
#include "dsp/vyx_shaper_pan.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

struct Gains {
    float left;
    float right;
};

// Gains of a freshly prepared stage: no ramp, so the first frame shows them.
Gains gainsOf(float pan, float law) {
    VyxShapePan stage;
    stage.getParameterLayout()->findById(VyxShapePan::Pan)->setValue(pan);
    stage.getParameterLayout()->findById(VyxShapePan::Type)->setValue(law);
    // Must follow both setValue calls: otherwise frame 0 would still show the gains of the default
    // pan and law.
    stage.prepareToPlay(48000.0, 64);
    VyxAudioBuffer<float> buffer(2, 4);
    fillConstant(buffer, 1.0f);
    stage.process(buffer, 0, 4);
    return {buffer.getReadPointer(0)[0], buffer.getReadPointer(1)[0]};
}

}  // namespace

TEST(VyxShapePan, PanLaws) {
    // Tolerance: single-precision rounding of the laws' sine and square root.
    struct Case {
        const char* name;
        float pan;
        // Value of the Type parameter: 0 balanced, 1 linear, 2 sin3dB, 3 squareRoot3dB.
        float law;
        float left;
        float right;
    };
    // Each law gives 1 on both sides at the centre. Balanced only lowers the far side, linear uses
    // 1 - pan and 1 + pan, and the two 3 dB laws keep the sum of the squared gains at 2:
    // squareRoot3dB at -0.5 gives about 1.2247 and 0.7071, whose squares are 1.5 and 0.5.
    const Case cases[] = {
        {"balanced centre", 0.0f, 0, 1.0f, 1.0f},
        {"balanced hard left", -1.0f, 0, 1.0f, 0.0f},
        {"balanced half left", -0.5f, 0, 1.0f, 0.5f},
        {"balanced hard right", 1.0f, 0, 0.0f, 1.0f},
        {"linear centre", 0.0f, 1, 1.0f, 1.0f},
        {"linear half left", -0.5f, 1, 1.5f, 0.5f},
        {"linear hard left", -1.0f, 1, 2.0f, 0.0f},
        {"sin3dB centre", 0.0f, 2, 1.0f, 1.0f},
        {"sin3dB hard left", -1.0f, 2, 1.4142135f, 0.0f},
        {"sin3dB half right", 0.5f, 2, 1.4142135f * std::sin(0.25f * 1.5707964f),
         1.4142135f * std::sin(0.75f * 1.5707964f)},
        {"squareRoot3dB centre", 0.0f, 3, 1.0f, 1.0f},
        {"squareRoot3dB hard left", -1.0f, 3, 1.4142135f, 0.0f},
        {"squareRoot3dB half left", -0.5f, 3, 1.4142135f * std::sqrt(0.75f), 1.4142135f * std::sqrt(0.25f)},
    };
    for (const Case& c : cases) {
        const Gains gains = gainsOf(c.pan, c.law);
        EXPECT_NEAR(gains.left, c.left, 1e-6f) << c.name;
        EXPECT_NEAR(gains.right, c.right, 1e-6f) << c.name;
    }
}

TEST(VyxShapePan, NonStereoBlocksPassUntouched) {
    VyxShapePan stage;
    stage.getParameterLayout()->findById(VyxShapePan::Pan)->setValue(-1.0f);
    stage.prepareToPlay(48000.0, 64);
    // Hard left would silence the second channel of a stereo pair, so a stage that panned the
    // first two of six channels would fail here.
    for (int channels : {1, 6}) {
        VyxAudioBuffer<float> buffer(channels, 8);
        fillConstant(buffer, 0.5f);
        stage.process(buffer, 0, 8);
        for (int c = 0; c < channels; ++c) EXPECT_EQ(peak(buffer, c, 0, 8), 0.5f) << channels;
        EXPECT_EQ(buffer.getReadPointer(channels - 1)[7], 0.5f);
    }
}

TEST(VyxShapePan, ChangingTheLawGlidesOverNinetySixSamples) {
    VyxShapePan stage;
    stage.getParameterLayout()->findById(VyxShapePan::Pan)->setValue(-0.5f);
    stage.prepareToPlay(48000.0, 64);                                         // balanced: (1, 0.5)
    stage.getParameterLayout()->findById(VyxShapePan::Type)->setValue(1.0f);  // linear: (1.5, 0.5)
    VyxAudioBuffer<float> buffer(2, 128);
    fillConstant(buffer, 1.0f);
    stage.process(buffer, 0, 128);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[0], 1.0f);  // use, then advance
    // The gains themselves glide: the left one is at 1 + 0.5 * 48 / 96 = 1.25.
    EXPECT_NEAR(buffer.getReadPointer(0)[48], 1.25f, 1e-5f);
    EXPECT_NEAR(buffer.getReadPointer(0)[96], 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(buffer.getReadPointer(0)[127], 1.5f);
    // Both laws give 0.5 on the right at this pan, so that side must not move even in the middle
    // of the glide.
    EXPECT_FLOAT_EQ(buffer.getReadPointer(1)[60], 0.5f);
}

TEST(VyxShapePan, Texts) {
    EXPECT_EQ(VyxShapePan::panToString(0.25f, 0), "0.250000Right");
    EXPECT_EQ(VyxShapePan::panToString(-0.5f, 0), "-0.500000Left");
    EXPECT_EQ(VyxShapePan::panToString(0.0f, 0), "Center");
    // NaN is neither above, below nor equal to zero, so it gets no side name and no "Center".
    EXPECT_EQ(VyxShapePan::panToString(std::nanf(""), 0), "");
    EXPECT_EQ(VyxShapePan::stringToPan("-0.500000Left"), -0.5f);
    // Parsing reads the leading number, ignores the side name and limits the result to the pan
    // range.
    EXPECT_EQ(VyxShapePan::stringToPan("7"), 1.0f);
    VyxShapePan stage;
    auto* pan = stage.getParameterLayout()->findById(VyxShapePan::Pan);
    EXPECT_EQ(pan->valueToString(0.25f, 0), "0.250000Right");
    EXPECT_EQ(stage.getParameterLayout()->findById(VyxShapePan::Type)->valueToString(3.0f, 0), "squareRoot3dB");
    EXPECT_EQ(stage.getId(), "VyxShapePan");
}
