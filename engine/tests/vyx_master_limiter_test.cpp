/*
 * Runs VyxMasterLimiter on generated stereo blocks and compares the output with a ceiling and
 * threshold computed here from the default dB parameters. The limiter starts disabled, so the
 * audio tests enable it and call prepareToPlay before process; the last test leaves out one
 * condition at a time and expects the block untouched.
 */
#include "dsp/vyx_master_limiter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp_test_signals.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Turns dB into linear gain as exp(dB / kK): the -1 dB limit gives about 0.891 and the -10 dB
// threshold about 0.315.
constexpr float kK = 8.65617f;

void enable(VyxMasterLimiter& limiter) {
    limiter.getParameterLayout()->findById(VyxMasterLimiter::Enable)->setValue(1.0f);
}

}  // namespace

TEST(VyxMasterLimiter, Parameters) {
    VyxMasterLimiter limiter;
    EXPECT_EQ(limiter.getId(), "Main Limiter");
    auto* group = limiter.getParameterLayout();
    ASSERT_EQ(group->count(), 7);
    struct Case {
        int32_t id;
        const char* name;
        float value;
        const char* suffix;
    };
    // Names are compared letter for letter, so their spelling is part of what callers rely on.
    const Case cases[] = {{0, "Enable", 0, ""},     {1, "Threshhold", -10, "dB"}, {2, "LookAHead", 500, "us"},
                          {3, "Attack", 100, "us"}, {4, "Hold", 0, "ms"},         {5, "Release", 250, ""},
                          {6, "Limit", -1, "dB"}};
    for (const Case& c : cases) {
        EXPECT_EQ(group->findById(c.id)->getName(), c.name);
        EXPECT_EQ(group->findById(c.id)->getValue(), c.value) << c.name;
        EXPECT_EQ(group->findById(c.id)->getSuffix(), c.suffix) << c.name;
    }
}

TEST(VyxMasterLimiter, ImpulseComesOutOneFrameLateAtTheCeiling) {
    VyxMasterLimiter limiter;
    enable(limiter);
    // With no attack time, the gain reduction must already hold for an impulse of a single frame.
    limiter.getParameterLayout()->findById(VyxMasterLimiter::Attack)->setValue(0.0f);
    limiter.prepareToPlay(48000.0, 256);
    VyxAudioBuffer<float> buffer(2, 256);
    fillConstant(buffer, 0.0f);
    buffer.getWritePointer(0)[0] = 1.0f;
    buffer.getWritePointer(1)[0] = -1.0f;
    limiter.process(buffer, 0, 256);

    const float ceiling = std::exp(-1.0f / kK);
    // The delay is one frame, although LookAHead stays at its default of 500 us, which would be 24
    // frames at 48 kHz.
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0f);
    EXPECT_NEAR(buffer.getReadPointer(0)[1], ceiling, 1e-6f);
    EXPECT_NEAR(buffer.getReadPointer(1)[1], -ceiling, 1e-6f);
    EXPECT_LE(peak(buffer, 0, 0, 256), ceiling);
    EXPECT_LE(peak(buffer, 1, 0, 256), ceiling);
    EXPECT_EQ(buffer.getReadPointer(0)[2], 0.0f);
}

TEST(VyxMasterLimiter, LoudSineStaysUnderTheCeiling) {
    VyxMasterLimiter limiter;
    enable(limiter);
    limiter.prepareToPlay(48000.0, 480);
    const float ceiling = std::exp(-1.0f / kK);
    VyxAudioBuffer<float> buffer(2, 480);
    for (int block = 0; block < 50; ++block) {
        fillSine(buffer, 440.0, 1.0f, block * 480);
        limiter.process(buffer, static_cast<uint64_t>(block) * 480, 480);
        EXPECT_LE(peak(buffer, 0, 0, 480), ceiling) << block;
    }
    // A quiet signal below the threshold gets the make-up gain C/T once released.
    const float threshold = std::exp(-10.0f / kK);
    // One second of quiet signal lets the reduction left by the loud sine decay.
    for (int block = 0; block < 100; ++block) {
        fillSine(buffer, 440.0, 0.1f, block * 480);
        limiter.process(buffer, static_cast<uint64_t>(block) * 480, 480);
    }
    // The make-up gain is 0.891 / 0.315, about 2.83, so a peak of 0.1 rises to about 0.283.
    EXPECT_NEAR(peak(buffer, 0, 0, 480), 0.1f * ceiling / threshold, 0.01f);
}

TEST(VyxMasterLimiter, NonStereoDisabledOrUnpreparedLeaveTheBlock) {
    struct Case {
        const char* name;
        int channels;
        bool enabled;
        bool prepared;
    };
    const Case cases[] = {
        {"mono", 1, true, true},
        {"three channels", 3, true, true},
        {"disabled", 2, false, true},
        {"unprepared", 2, true, false},
    };
    for (const Case& c : cases) {
        VyxMasterLimiter limiter;
        if (c.enabled) enable(limiter);
        if (c.prepared) limiter.prepareToPlay(48000.0, 64);
        VyxAudioBuffer<float> buffer(c.channels, 64);
        // 0.9 lies just above the ceiling of about 0.891, so a limiter at work would alter it.
        fillConstant(buffer, 0.9f);
        limiter.process(buffer, 0, 64);
        for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(peak(buffer, ch, 0, 64), 0.9f) << c.name;
        // Also rules out the one-frame delay, which would leave silence in frame 0.
        EXPECT_EQ(buffer.getReadPointer(0)[0], 0.9f) << c.name;
    }
}
