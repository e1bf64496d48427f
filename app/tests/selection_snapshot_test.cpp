/*
 * Checks how a mood text becomes a number and how a recover snapshot is filled, from a preset's
 * defaults or by laying a scene over a snapshot that exists already. Expected values start from a
 * fresh RecoverSnapshot, so a field that a test does not set must still hold its default. The
 * functions are called directly, with no waiting and no events.
 */
#include "presets/selection_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace lw::test {
namespace {

class SelectionSnapshotTest : public AppTest {};

TEST_F(SelectionSnapshotTest, MoodTextOfADemoLinkSceneFallsBackToNeutral) {
    struct Case {
        const char* text;
        std::int64_t mood;
    };
    // Case does not matter: "dark" gives 0 and "BRIGHT" gives 2. An unmatched text such as "Calm"
    // gives 1, the same as "Neutral".
    const Case cases[] = {{"Dark", 0}, {"dark", 0}, {"BRIGHT", 2}, {"Neutral", 1}, {"Calm", 1}, {"", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(moodFromSceneText(c.text), c.mood) << c.text;
    }
}

TEST_F(SelectionSnapshotTest, DefaultSnapshotTakesOnlyThePresetsSituationAndSlot) {
    PresetData::Fields fields;
    fields.id = UuidValue("6f1c1d0e-0000-1000-8000-00000000000a");
    fields.defaultSituation = "combat";
    fields.defaultLocalButtonInt = 4;
    const RecoverSnapshot snapshot = defaultSnapshotFor(PresetData(fields));
    RecoverSnapshot expected;
    expected.situation = "combat";
    expected.location = 4;
    EXPECT_EQ(snapshot, expected);
}

TEST_F(SelectionSnapshotTest, ASceneSetsItsValuesAndKeepsTheOthers) {
    const SceneConfig scene(UuidValue("6f1c1d0e-0000-1000-8000-0000000000bb"), "Ambush", 1,
                            Parameters(3, "combat", "Bright", 0.75, {"G1", "G2", "G1"}, 0.4, {0.5, 0.3, 0.2}),
                            DateTime::now());
    RecoverSnapshot snapshot;
    // The old entry has to vanish: a scene's globals replace the earlier ones instead of joining
    // them, and the repeated "G1" is dropped, so G1, G2, G1 ends as G1, G2.
    snapshot.globals = {"OLD"};
    applySceneToSnapshot(snapshot, scene);

    RecoverSnapshot expected;
    expected.situation = "combat";
    expected.location = 3;
    expected.mood = 2;
    expected.intensity = 0.75;
    expected.globalAmbienceIntensity = 0.4;
    expected.globals = {"G1", "G2"};
    expected.musicVolume = 0.5;
    expected.localVolume = 0.3;
    expected.globalVolume = 0.2;
    expected.sceneId = "6f1c1d0e-0000-1000-8000-0000000000bb";
    EXPECT_EQ(snapshot, expected);
}

TEST_F(SelectionSnapshotTest, AShortTriangleLeavesTheMissingVolumesAtTheirDefaults) {
    // Volumes are taken in the order music, local, global, so the single 0.9 reaches the music
    // volume alone.
    const SceneConfig scene(UuidValue("6f1c1d0e-0000-1000-8000-0000000000cc"), "Short", 1,
                            Parameters(0, "relaxed", "dark", 0.5, {}, 1.0, {0.9}), DateTime::now());
    RecoverSnapshot snapshot;
    applySceneToSnapshot(snapshot, scene);
    EXPECT_DOUBLE_EQ(snapshot.musicVolume, 0.9);
    EXPECT_DOUBLE_EQ(snapshot.localVolume, RecoverSnapshot().localVolume);
    EXPECT_DOUBLE_EQ(snapshot.globalVolume, RecoverSnapshot().globalVolume);
}

}  // namespace
}  // namespace lw::test
