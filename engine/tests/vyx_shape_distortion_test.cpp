#include "dsp/vyx_shape_distortion.h"

#include <gtest/gtest.h>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

float distort(VyxShapeDistortion& stage, float x) {
    VyxAudioBuffer<float> buffer(1, 1);
    buffer.getWritePointer(0)[0] = x;
    stage.process(buffer, 0, 1);
    return buffer.getReadPointer(0)[0];
}

}  // namespace

TEST(VyxShapeDistortion, Parameters) {
    VyxShapeDistortion stage;
    EXPECT_EQ(stage.getId(), "VyxShapeDistortion");
    auto* group = stage.getParameterLayout();
    ASSERT_EQ(group->count(), 4);
    struct Case {
        int32_t id;
        const char* name;
        float value;
        const char* suffix;
    };
    const Case cases[] = {{0, "Gain", 0, "Db"}, {1, "Hardness", 6, ""}, {2, "Max", 0, "%"}, {3, "Mix", 50, "%"}};
    for (const Case& c : cases) {
        EXPECT_EQ(group->findById(c.id)->getName(), c.name);
        EXPECT_EQ(group->findById(c.id)->getValue(), c.value) << c.name;
        EXPECT_EQ(group->findById(c.id)->getSuffix(), c.suffix) << c.name;
    }
}

TEST(VyxShapeDistortion, DefaultsBendOnlyAboveTheCeiling) {
    VyxShapeDistortion stage;
    stage.prepareToPlay(48000.0, 64);
    struct Case {
        float in;
        float out;
    };
    // y = 1 + 2 / (64 + 2) for 3.0, mixed half and half with the dry sample.
    const Case cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {-0.8f, -0.8f}, {3.0f, 2.0151515f}, {-3.0f, -2.0151515f}};
    for (const Case& c : cases) EXPECT_NEAR(distort(stage, c.in), c.out, 1e-6f) << c.in;
}

TEST(VyxShapeDistortion, MixZeroLeavesTheSignal) {
    VyxShapeDistortion stage;
    auto* group = stage.getParameterLayout();
    group->findById(VyxShapeDistortion::Mix)->setValue(0.0f);
    group->findById(VyxShapeDistortion::Gain)->setValue(40.0f);
    group->findById(VyxShapeDistortion::Max)->setValue(-30.0f);
    stage.prepareToPlay(48000.0, 64);
    VyxAudioBuffer<float> buffer(2, 64), reference(2, 64);
    fillSine(buffer, 440.0, 1.0f);
    fillSine(reference, 440.0, 1.0f);
    stage.process(buffer, 0, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer.getReadPointer(1)[i], reference.getReadPointer(1)[i]);
}

TEST(VyxShapeDistortion, SettingsGlide) {
    VyxShapeDistortion stage;
    stage.prepareToPlay(48000.0, 64);
    stage.getParameterLayout()->findById(VyxShapeDistortion::Mix)->setValue(0.0f);
    VyxAudioBuffer<float> buffer(1, 96);
    fillConstant(buffer, 3.0f);
    stage.process(buffer, 0, 96);
    // Advance, then use: the first sample already moved one step from 50 % wet.
    const float wetFirst = (50.0f - 50.0f / 96.0f) / 100.0f;
    EXPECT_NEAR(buffer.getReadPointer(0)[0], 3.0f * (1 - wetFirst) + 1.030303f * wetFirst, 1e-5f);
    EXPECT_NEAR(buffer.getReadPointer(0)[95], 3.0f, 1e-5f);
}
