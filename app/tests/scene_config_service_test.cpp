/*
 * Checks how SceneConfigService builds a scene from the soundboard's current state, and that the
 * stored situation text leads back to the same situation. A fake soundboard supplies plain values,
 * which a test can change before it calls createScene(); the outcome is read from the returned
 * scene and from the log. Fixture and service share one situation repository, whose names decide
 * which text is stored. The later tests therefore compare default and custom names, one of them
 * through a written and reread preset document.
 */
#include "presets/scene_config_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/preset_data.h"
#include "test_support.h"

namespace lw::test {
namespace {

// The soundboard holders' state as plain values.
class FakeSoundboard : public ISoundboardStateProvider {
public:
    std::int64_t locationButtonIndex() const override { return buttonIndex; }
    SituationRef currentSituation() const override { return situation; }
    std::int64_t moodIndex() const override { return mood; }
    double intensity() const override { return intensityValue; }
    std::vector<std::string> globalAmbienceProductionCodes() const override { return repositoryCodes; }
    bool isGlobalAmbienceSelected(const std::string& code) const override { return selected.contains(code); }
    double globalAmbienceIntensity() const override { return globalsIntensity; }
    TriangleVolumes triangleVolumes() const override { return triangle; }
    std::optional<SceneMusic> musicForSituation(const Situation& asked) const override {
        // The same music is returned for whatever situation; the id is kept so that a test can
        // check which one the service asked about. The field is mutable because this method is
        // const.
        askedSituation = asked.id();
        return music;
    }

    std::int64_t buttonIndex = 4;
    SituationRef situation;
    std::int64_t mood = 2;
    double intensityValue = 0.75;
    // The order differs from that of `selected`, so the result shows how the two are combined:
    // walking this list and keeping the selected codes gives GLO-C, GLO-B, while the sorted set
    // would give GLO-B, GLO-C. GLO-X is selected but not listed here, so it must not be captured.
    std::vector<std::string> repositoryCodes{"GLO-C", "GLO-A", "GLO-B", "GLO-D"};
    std::set<std::string> selected{"GLO-B", "GLO-C", "GLO-X"};
    double globalsIntensity = 0.5;
    TriangleVolumes triangle{0.5, 0.25, 0.25};
    std::optional<SceneMusic> music = SceneMusic{"Music(MUS-7, Storm)", "MUS-7"};
    mutable std::string askedSituation;
};

class SceneConfigServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // musicLines() reads the log, so logging has to be set up before a scene is captured.
        initLogger();
        soundboard->situation = situations->situation(SituationId::combat);
    }

    std::vector<std::string> musicLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (line.find("[SceneMusic]") != std::string::npos) {
                found.push_back(line.substr(line.find(" I: ") + 4));
            }
        }
        return found;
    }

    // The scene as the preset's document stores and reads it.
    static SceneConfig throughPresetDocument(const SceneConfig& scene) {
        PresetData::Fields fields;
        fields.id = UuidValue("0c6f1e2a-1f0b-11ef-9a3c-0242ac120002");
        fields.scenes = {std::make_shared<const SceneConfig>(scene)};
        const PresetData read = PresetDocument::read(PresetDocument::write(PresetData(std::move(fields))));
        return *read.scenes().front();
    }

    std::shared_ptr<FakeSoundboard> soundboard = std::make_shared<FakeSoundboard>();
    std::shared_ptr<SituationRepository> situations = std::make_shared<SituationRepository>();
    // Built from the two members above, so it must stay below them.
    SceneConfigService service{soundboard, situations};
};

TEST_F(SceneConfigServiceTest, TheCapturedSceneHoldsTheSoundboardState) {
    const SceneConfig scene = service.createScene();

    EXPECT_EQ(scene.name(), "Current Snapshot Scene");
    EXPECT_EQ(scene.listPosition(), 0);
    EXPECT_EQ(scene.updatedTime(), DateTime::fromWallTime(time.wallNow()));
    const std::string& id = scene.id().text();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 is the first character of the third group (8 + 1 + 4 + 1), where a UUID carries its
    // version; 1 is the time-based one.
    EXPECT_EQ(id[14], '1') << "a time-based identifier";
    EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));

    const Parameters& parameters = scene.parameters();
    EXPECT_EQ(parameters.buttonIndex(), 4);
    // The situation's id is "combat", but under the default names "action" is stored. The music
    // lookup receives the situation itself, so the fake records "combat".
    EXPECT_EQ(parameters.situation(), "action");
    EXPECT_EQ(parameters.mood(), "bright");
    EXPECT_EQ(parameters.intensity(), 0.75);
    EXPECT_EQ(parameters.globalsProductionCodes(), (std::vector<std::string>{"GLO-C", "GLO-B"}));
    EXPECT_EQ(parameters.globalsIntensity(), 0.5);
    EXPECT_EQ(parameters.trianglePosition(), (std::vector<double>{0.5, 0.25, 0.25}));
    EXPECT_EQ(parameters.musicAliasProductionCode(), "MUS-7");
    EXPECT_EQ(soundboard->askedSituation, "combat");
    EXPECT_EQ(musicLines(),
              (std::vector<std::string>{"[MusicSelection] [SceneMusic] createScene: situation=Action, "
                                        "currentMusic=Music(MUS-7, Storm), musicAliasProductionCode=MUS-7"}));
}

TEST_F(SceneConfigServiceTest, NoMusicNoSlotAndEveryMoodAreCapturedAsTheyStand) {
    soundboard->music.reset();
    soundboard->buttonIndex = -1;
    soundboard->selected.clear();
    soundboard->situation = situations->situation(SituationId::relaxed);

    // Moods 0 to 2 have names; -1 and 3 lie just outside on either side and are captured without
    // an error.
    const std::pair<std::int64_t, const char*> moods[] = {
        {0, "dark"}, {1, "neutral"}, {2, "bright"}, {-1, ""}, {3, ""}};
    for (const auto& [index, name] : moods) {
        SCOPED_TRACE(index);
        soundboard->mood = index;
        const SceneConfig scene = service.createScene();
        EXPECT_EQ(scene.parameters().mood(), name);
        EXPECT_EQ(scene.parameters().buttonIndex(), -1);
        EXPECT_FALSE(scene.parameters().musicAliasProductionCode().has_value());
        EXPECT_TRUE(scene.parameters().globalsProductionCodes().empty());
    }
    // A capture writes one such line, and the mood is not part of it, so the first line can stand
    // for all five.
    EXPECT_EQ(musicLines().front(),
              "[MusicSelection] [SceneMusic] createScene: situation=Relaxed, currentMusic=null, "
              "musicAliasProductionCode=null");
}

TEST_F(SceneConfigServiceTest, ACapturedSituationReadsBackAsItselfWithDefaultAndCustomNames) {
    struct Row {
        const char* name;
        std::vector<SituationMappingConfigRef> names;
        SituationId situation;
        const char* stored;
    };
    const auto custom = std::vector<SituationMappingConfigRef>{
        std::make_shared<const SituationMappingConfig>("Calm", "Eerie", "Fight")};
    // Under default names the stored text is the default name in lower case, such as "action" for
    // combat. Under custom names it is the fixed id, so "combat" is stored and not "fight".
    const Row rows[] = {
        {"default relaxed", {}, SituationId::relaxed, "relaxed"},
        {"default mystical", {}, SituationId::mystical, "suspense"},
        {"default combat", {}, SituationId::combat, "action"},
        {"custom relaxed", custom, SituationId::relaxed, "relaxed"},
        {"custom mystical", custom, SituationId::mystical, "mystical"},
        {"custom combat", custom, SituationId::combat, "combat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty list of names gives the defaults. The situation is fetched afterwards, so the
        // soundboard holds it as it stands under these names.
        situations->apply(row.names);
        soundboard->situation = situations->situation(row.situation);

        const SceneConfig stored = throughPresetDocument(service.createScene());

        EXPECT_EQ(stored.parameters().situation(), row.stored);
        // The situation holder reads a scene's situation through the lookup.
        EXPECT_EQ(situations->situationWithId(stored.parameters().situation()), situations->situation(row.situation));
    }
}

TEST_F(SceneConfigServiceTest, ScenesCapturedWithTheDefaultNamesStillReadBackUnderCustomNames) {
    situations->apply({std::make_shared<const SituationMappingConfig>("Calm", "Eerie", "Fight")});
    // These are the texts a capture stores under the default names. The lookup has to accept them
    // beside the ids, because a saved scene keeps "suspense" even after the situations are
    // renamed.
    const std::pair<const char*, SituationId> older[] = {
        {"relaxed", SituationId::relaxed}, {"suspense", SituationId::mystical}, {"action", SituationId::combat}};
    for (const auto& [stored, situation] : older) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(situations->situationWithId(stored), situations->situation(situation));
    }
}

}  // namespace
}  // namespace lw::test
