/*
 * Checks that the soundboard cubits follow an applied scene and their own setters. The fixture
 * puts a scene on a stream that the cubits share and flushes the time, after which each cubit
 * holds its own part of it. Cubits made with a null stream change through their setters alone.
 */
#include "soundboard/soundboard_cubits.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw::test {
namespace {

Parameters sceneWith(const std::string& situation, const std::string& mood, double intensity) {
    return Parameters(2, situation, mood, intensity, {}, 1.0, {0.3, 0.3, 0.4});
}

class SoundboardCubitsTest : public AppTest {
protected:
    void apply(const Parameters& scene) {
        scenes.add(scene);
        time.flush();
    }
    SituationRepository situations;
    Stream<Parameters> scenes;
};

TEST_F(SoundboardCubitsTest, AppliedScenesSetSituationMoodAndIntensity) {
    struct Case {
        const char* situation;
        const char* mood;
        double intensity;
        SituationId expectedSituation;
        int expectedButton;
        int expectedMood;
        double expectedIntensity;
    };
    // The cubits live across the cases, so the last case also has to move them away from mystical,
    // 2 and 1.
    SituationCubit situation(situations.situation(SituationId::relaxed), situations, &scenes);
    SituationButtonCubit button(0, situations, &scenes);
    MoodCubit mood(1, &scenes);
    IntensityCubit intensity(0.5, &scenes);
    // Names match without regard to case, and 0.756 is rounded to 0.76. An unknown situation falls
    // back to relaxed and button 0, while an unknown mood gives -1.
    for (const Case& c : {Case{"action", "BRIGHT", 0.756, SituationId::combat, 1, 2, 0.76},
                          Case{"suspense", "neutral", 0.2, SituationId::mystical, 2, 1, 0.2},
                          Case{"nowhere", "gloomy", 1.0, SituationId::relaxed, 0, -1, 1.0}}) {
        SCOPED_TRACE(c.situation);
        apply(sceneWith(c.situation, c.mood, c.intensity));
        EXPECT_EQ(situation.state()->situationId(), c.expectedSituation);
        EXPECT_EQ(button.state(), c.expectedButton);
        EXPECT_EQ(mood.state(), c.expectedMood);
        EXPECT_DOUBLE_EQ(intensity.state(), c.expectedIntensity);
    }
}

TEST_F(SoundboardCubitsTest, IntensityIsRoundedToHundredthsAndIgnoredOnceClosed) {
    IntensityCubit intensity(0.5, nullptr);
    std::vector<double> heard;
    Subscription listening = intensity.stream().listen([&](const double& value) { heard.push_back(value); });
    intensity.setIntensity(0.333);
    intensity.setIntensity(0.3349);  // the same after rounding: not emitted again
    // The 0.33 set before closing is still expected although the flush comes later; the 0.9 set
    // afterwards changes neither the stream nor the state.
    intensity.close();
    intensity.setIntensity(0.9);
    time.flush();
    EXPECT_EQ(heard, (std::vector<double>{0.33}));
    EXPECT_DOUBLE_EQ(intensity.state(), 0.33);
}

TEST_F(SoundboardCubitsTest, MoodLabelsFollowTheIndex) {
    MoodCubit mood(0, nullptr);
    EXPECT_EQ(mood.getMoodLabel(), "Dark");
    mood.select(2);
    EXPECT_EQ(mood.getMoodLabel(), "Bright");
    EXPECT_EQ(moodIndexOf("nEuTrAl"), 1);
    EXPECT_EQ(moodIndexOf(""), -1);
}

}  // namespace
}  // namespace lw::test
