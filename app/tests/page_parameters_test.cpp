/*
 * Checks how a mood index, layer levels and volume settings become the numbers handed to the sound
 * engine. The calculations are called directly with small inputs, while the fixture tests create a
 * page playback on a fake engine and compare the calls it recorded as text, handles and order
 * included. In the volume lists the position is the slot number and -1.0 marks a slot without a
 * layer, a marker that has to survive scaling and be dropped before the engine is called.
 */
#include "soundboard/page_parameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "soundboard/load_asset_strategy.h"
#include "soundboard_test_support.h"

namespace lw::test {
namespace {

Layer plainLayer(std::int64_t slot, double include = 1.0) {
    return Layer(std::nullopt, slot, Formula::defaults(), include);
}

// A curve clamped to an upper bound of 0: silent at every intensity.
Layer silentLayer(std::int64_t slot) {
    Formula::Constants constants;
    constants.set("min", 0.0);
    constants.set("max", 0.0);
    return Layer(1.0, slot, Formula(1.0, FormulaType::type1, 1.0, {}, constants));
}

// Indices 0, 1 and 2 spread evenly over 0 to 1, and any other index tried falls back to the middle
// value 0.5. Only -1 moves the win/lose value away from 0.5, to 0.0.
TEST(PageParameterValues, MoodAndWinLoseFollowTheMoodIndex) {
    struct Case {
        int mood;
        double moodValue;
        double winLose;
    };
    for (const Case& c :
         {Case{0, 0.0, 0.5}, Case{1, 0.5, 0.5}, Case{2, 1.0, 0.5}, Case{-1, 0.5, 0.0}, Case{7, 0.5, 0.5}}) {
        SCOPED_TRACE(c.mood);
        EXPECT_EQ(moodParameterValue(c.mood), c.moodValue);
        EXPECT_EQ(winLoseParameterValue(c.mood), c.winLose);
    }
}

TEST(BalancedLayerVolumes, ListCoversEverySlotUpToTheLastLayerWithGapsMarked) {
    const std::vector<Layer> layers = {plainLayer(0), plainLayer(1), plainLayer(3)};
    // Volumes pair with layers by order but land by slot: the third, 2.0 * 2.0 = 4.0, goes to
    // index 3, and index 2 keeps the marker.
    EXPECT_EQ(LayersExtension::getBalancedLayerVolumes(layers, {0.5, 1.0, 2.0}, 2.0),
              (std::vector<double>{1.0, 2.0, -1.0, 4.0}));
    EXPECT_TRUE(LayersExtension::getBalancedLayerVolumes(layers, {}, 2.0).empty());
    // A layer without a slot has no place in the list, so it throws instead of being skipped.
    EXPECT_THROW(
        LayersExtension::getBalancedLayerVolumes({Layer(std::nullopt, std::nullopt, Formula::defaults())}, {1.0}, 1.0),
        std::out_of_range);
}

TEST(BalancedLayerVolumes, IncludedLayersMeetTheTargetAndSilentLayersDoNotDivideByZero) {
    // Two plain layers: each 1/sqrt(2) of the target.
    const std::vector<double> two = balancedLayerVolumes({plainLayer(0), plainLayer(1)}, 1, 0.5, 1.0);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0], 0.70711, 1e-5);
    EXPECT_NEAR(std::sqrt(two[0] * two[0] + two[1] * two[1]), 1.0, 1e-12);

    // A layer with include factor 0 gets its volume but does not count in the norm.
    const std::vector<double> excluded = balancedLayerVolumes({plainLayer(0), plainLayer(1, 0.0)}, 1, 0.5, 0.8);
    // Only the first layer is in the norm, so both equal levels come out at the full 0.8; counting
    // both would give about 0.566 each.
    EXPECT_NEAR(excluded[0], 0.8, 1e-12);
    EXPECT_NEAR(excluded[1], 0.8, 1e-12);

    // All levels 0: the norm becomes 0.01 and every volume is 0.
    const std::vector<double> silent = balancedLayerVolumes({silentLayer(0), silentLayer(1)}, 1, 0.5, 1.0);
    EXPECT_EQ(silent, (std::vector<double>{0.0, 0.0}));
}

TEST(BalancedLayerVolumes, GroupNormalisationLeavesUnusedSlotsOut) {
    // The marker must stay out of the sum as well: counted in, it would turn the first group's 1.4
    // into 0.4 and make every volume too loud.
    std::vector<std::vector<double>> lists = {{0.6, -1.0, 0.8}, {1.0}};
    normaliseGroupVolumes(lists, 1.0);
    // Sums 1.4 and 1.0: C = sqrt(1.96 + 1) = 1.72047...
    const double k = 1.0 / std::sqrt(1.4 * 1.4 + 1.0);
    EXPECT_NEAR(lists[0][0], 0.6 * k, 1e-12);
    EXPECT_EQ(lists[0][1], -1.0) << "an unused slot is no volume and is not scaled";
    EXPECT_NEAR(lists[0][2], 0.8 * k, 1e-12);
    EXPECT_NEAR(lists[1][0], k, 1e-12);

    std::vector<std::vector<double>> silent = {{0.0, -1.0}};
    normaliseGroupVolumes(silent, 1.0);
    // A total of zero must leave the list as it was; a NaN from 0/0 would fail here, since it
    // equals nothing.
    EXPECT_EQ(silent[0], (std::vector<double>{0.0, -1.0}));
}

TEST(VolumeFactors, CurvesAreClampedAndFollowTheirShape) {
    struct Case {
        double in;
        double main;
        double sound;
    };
    for (const Case& c : {Case{-0.5, 0.0, 0.0}, Case{0.0, 0.0, 0.0}, Case{0.25, 0.25, 0.111}, Case{0.5, 0.5, 0.260},
                          Case{0.8, 0.8, 0.553}, Case{0.9, 0.9, 0.721}, Case{1.0, 1.0, 1.0}, Case{1.7, 1.0, 1.0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mainVolumeFactor(c.in), c.main);
        // The expected sound values are rounded to three decimals, hence the tolerance.
        EXPECT_NEAR(soundVolumeFactor(c.in), c.sound, 5e-4);
    }
}

class PageParameterSetterTest : public BridgeTest {
protected:
    std::shared_ptr<VyxPagePlayback> playback() {
        VyxPlaybackStackPtr stack = makeStack(PlaybackStackNames::locals);
        return VyxPage::withUuid(uuidOf(1), stack)->createPlayback();
    }
};

TEST_F(PageParameterSetterTest, SettersReachOnlyTheParametersThePageHas) {
    fake.parameterNames = {"mood", "intensity", "mood"};
    std::shared_ptr<VyxPagePlayback> p = playback();
    // Drops whatever creating the playback recorded, so the exact comparison below sees the
    // setters' calls alone.
    fake.calls.clear();
    VyxPagePlaybackExtension::setSoundboardParameterValues(*p, 0.875, 0.0);
    VyxPagePlaybackExtension::setSoundBoardMoodParameterValue(*p, 2);
    VyxPagePlaybackExtension::setSoundBoardGlobalIntensityParameterValue(*p, 0.3);
    VyxPagePlaybackExtension::setSoundBoardIntensityParameterValue(*p, 0.25);
    // The first "mood" only; no situation, win_lose or ga_intensity on this page.
    EXPECT_EQ(
        fake.callsOf("VyxParameter_SetValue"),
        (std::vector<std::string>{"VyxParameter_SetValue(36864, 1.000000)", "VyxParameter_SetValue(36865, 0.250000)"}));
}

TEST_F(PageParameterSetterTest, LayerVolumesOfUnusedSlotsNeverReachTheEngine) {
    std::shared_ptr<VyxPagePlayback> p = playback();
    fake.calls.clear();
    setLayerVolumes(*p, {0.5, -1.0, 0.25});
    const std::string strip = std::to_string(p->stack()->handle() + 0x20);
    const std::string h = std::to_string(p->handle());
    // The slot number is the list index, not a running count: 0.25 still goes to layer 2 although
    // the entry before it is skipped.
    EXPECT_EQ(fake.callsOf("VyxChannelStrip_SetLayerVolume"),
              (std::vector<std::string>{"VyxChannelStrip_SetLayerVolume(" + strip + ", " + h + ", 0, 0.500000, 0)",
                                        "VyxChannelStrip_SetLayerVolume(" + strip + ", " + h + ", 2, 0.250000, 0)"}));
}

}  // namespace
}  // namespace lw::test
