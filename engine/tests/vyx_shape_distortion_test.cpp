/*
 * Checks a distortion stage that drives the signal, bends what exceeds a ceiling and mixes the
 * result with the dry sample, first against worked values and then bit for bit against a plain
 * reference. Settings come from the stage's parameter group: those made before prepareToPlay apply
 * at once, later ones are approached over 96 samples. The reference reads the same group, so one
 * change steers both.
 */
#include "dsp/vyx_shape_distortion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/vyx_glide.h"
#include "dsp_test_signals.h"
#include "effect_reference_support.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Each call processes one frame and so moves a running glide by one step; results are comparable
// only once the settings have settled.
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

// Drive and ceiling are both 1 at the defaults. A sample of exactly 1.0 is not bent yet, and
// negative samples mirror positive ones.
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
    // Set before prepareToPlay, so no glide runs and the mix is exactly 0. Then x * 1 + y * 0
    // gives x without rounding, which permits the exact comparison despite the strong drive and
    // low ceiling.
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
    // 1.030303 is 3.0 bent at the default settings, so sample 0 comes to about 2.0254. Sample 95
    // takes the 96th step, where the mix reaches 0 and the dry 3.0 remains.
    EXPECT_NEAR(buffer.getReadPointer(0)[0], 3.0f * (1 - wetFirst) + 1.030303f * wetFirst, 1e-5f);
    EXPECT_NEAR(buffer.getReadPointer(0)[95], 3.0f, 1e-5f);
}

namespace {

// The stage's algorithm as it ran before settled powers were reused: three powers of
// two on every sample.
class PerSampleDistortion {
public:
    explicit PerSampleDistortion(VyxRenderParameterGroupI* group) : m_group(group) {
        for (int32_t id = 0; id < 4; ++id) m_glides[id].reset(value(id), 96);
    }

    void process(VyxAudioBuffer<float>& buffer, int32_t n) {
        for (int32_t id = 0; id < 4; ++id) m_glides[id].setTarget(value(id));
        for (int32_t i = 0; i < n; ++i) {
            // Glides step once per frame, outside the channel loop, so the channels of a frame
            // share the same settings.
            for (VyxGlide& glide : m_glides) glide.advance();
            const float drive = std::exp2(m_glides[0].current / 6.0f);
            const float hardness = std::exp2(m_glides[1].current);
            const float ceiling = std::exp2(m_glides[2].current / 6.0f);
            const float wet = m_glides[3].current / 100.0f;
            for (int32_t c = 0; c < buffer.getNumChannels(); ++c) {
                float* samples = buffer.getWritePointer(c);
                const float x = samples[i];
                const float e = drive * x;
                const float magnitude = std::fabs(e);
                float y = e;
                if (magnitude > ceiling) {
                    // Squeezes the excess over the ceiling to less than 1. With drive 16, x = 0.5,
                    // ceiling 1 and hardness 64, e is 8 and y = 1 + 7 / 71, about 1.0986. The
                    // magnitude has lost the sign, so it is taken back from x; the drive is
                    // positive and cannot flip it.
                    y = ceiling + (magnitude - ceiling) / (hardness + magnitude - ceiling);
                    if (x < 0.0f) y = -y;
                }
                // Keep this form: x + (y - x) * wet is equal on paper but can round differently,
                // and the comparison is by bits.
                samples[i] = x * (1.0f - wet) + y * wet;
            }
        }
    }

private:
    float value(int32_t id) const { return m_group->findById(id)->getValue(); }

    // Not owned: the stage that provides the group must outlive this object.
    VyxRenderParameterGroupI* m_group;
    VyxGlide m_glides[4];
};

}  // namespace

TEST(VyxShapeDistortion, MatchesThePerSampleAlgorithmBitForBit) {
    using D = VyxShapeDistortion;
    // Block lengths are chosen around the 96-step glides: after the 50-frame block 46 steps run on
    // into the 77-frame block, and the one-frame block leaves 95 steps for the last one.
    const std::vector<ScriptedBlock> script = {
        {"steady start", 512, {}},
        {"drive glides", 100, {{D::Gain, 24.0f}}},
        {"drive glide ends in the block", 64, {}},
        {"steady driven", 1024, {}},
        {"ceiling, hardness and mix glide together", 50, {{D::Max, -30.0f}, {D::Hardness, 2.0f}, {D::Mix, 100.0f}}},
        {"glides cross a block border", 77, {}},
        {"steady", 512, {}},
        {"one-frame block", 1, {{D::Gain, 3.0f}}},
        {"steady to the end", 1024, {}},
    };
    D stage;
    stage.prepareToPlay(48000.0, 512);
    // Made after prepareToPlay and before the script changes a setting, so both sides start
    // settled on the same values.
    PerSampleDistortion reference(stage.getParameterLayout());
    expectSameBitsAsReference(stage, reference, script);
}
