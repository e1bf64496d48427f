/*
 * Checks the upgrade of old preset documents, in which locations, sounds and music are referenced
 * by integer alias ids, to documents that use production codes. The fixture hands the upgrader a
 * resolver backed by a small map, runs the asynchronous upgrade to its end and returns the new
 * document with its statistics. The tests then compare the document, the counts and the installer
 * log lines, and cover the documents that pass untouched or are refused.
 */
#include "presets/preset_json_upgrader.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

namespace lw::test {
namespace {

using Json = OrderedJson;

class PresetJsonUpgraderTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
    }

    // Ids missing from the map resolve to nullopt. The upgrader is a local variable, so the task
    // has to finish before this method returns; result() also passes on an exception thrown by the
    // upgrade.
    std::pair<Json, PresetJsonUpgradeStats> upgrade(const Json& document) {
        PresetJsonUpgrader upgrader([this](std::int64_t id) -> Task<std::optional<std::string>> {
            auto it = codes.find(id);
            co_return it == codes.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        Task<std::pair<Json, PresetJsonUpgradeStats>> task = upgrader.upgrade(document);
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    std::vector<std::string> installerLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("[Installer] ");
            if (at != std::string::npos) {
                // Keeps the three characters before the tag, which are the level mark, as in "W:
                // [Installer] ...".
                found.push_back(line.substr(at - 3));
            }
        }
        return found;
    }

    // Id 4 has an empty code, which the upgrader must treat like an unknown id. Ids 8 and 9 are
    // absent and so cannot be resolved.
    std::map<std::int64_t, std::string> codes = {{1, "LOC-1"}, {2, "GLB-1"}, {3, "MUS-1"}, {4, ""}};
};

TEST_F(PresetJsonUpgraderTest, LegacyReferencesAreResolvedOrDroppedWithWarnings) {
    const Json document = Json::parse(R"({"meta":{"version":1},"preset":{
        "locals":[{"id":1,"buttonIndex":0},{"id":9,"buttonIndex":1},{"aliasProductionCode":"KEPT","id":1},"odd"],
        "globals":[{"id":2}],"sounds":[{"id":4}],"special":[{"id":3,"type":"winCombat"}],
        "scenes":[{"parameters":{"musicAliasId":3,"globalsIndex":[2,8]}},
                  {"parameters":{"musicAliasId":9,"musicAliasProductionCode":"SET","globalsIndex":[1],"globalsProductionCodes":["X"]}}]}})");
    const auto [upgraded, stats] = upgrade(document);

    // Total 8: ids 1 and 9 in the locals, 2, 4 and 3 in the next three lists, then 3, 2 and 8 in
    // the first scene. Dropped are 9, 4 and 8, which leaves 5 resolved. Entries that already have
    // a production code are not counted, nor is the text "odd".
    EXPECT_EQ(stats, (PresetJsonUpgradeStats{8, 5, 3}));
    EXPECT_EQ(upgraded["preset"]["locals"], Json::parse(R"([{"buttonIndex":0,"aliasProductionCode":"LOC-1"},
                                                             {"aliasProductionCode":"KEPT","id":1},"odd"])"));
    EXPECT_EQ(upgraded["preset"]["sounds"], Json::array()) << "an empty code counts as unresolved";
    EXPECT_EQ(upgraded["preset"]["special"], Json::parse(R"([{"type":"winCombat","aliasProductionCode":"MUS-1"}])"));
    EXPECT_EQ(upgraded["preset"]["scenes"][0]["parameters"],
              Json::parse(R"({"musicAliasProductionCode":"MUS-1","globalsProductionCodes":["GLB-1"]})"));
    // This scene already has both kinds of production codes, so its old ids are neither resolved
    // nor removed, although 9 is unknown.
    EXPECT_EQ(upgraded["preset"]["scenes"][1]["parameters"], document["preset"]["scenes"][1]["parameters"]);
    EXPECT_EQ(document["preset"]["locals"][0]["id"], 1) << "the input stays as it was";
    EXPECT_EQ(installerLines(),
              (std::vector<std::string>{
                  "W: [Installer] PresetJsonUpgrader: could not resolve alias id 9 in \"locals\" - entry removed",
                  "W: [Installer] PresetJsonUpgrader: could not resolve alias id 4 in \"sounds\" - entry removed",
                  "W: [Installer] PresetJsonUpgrader: could not resolve global alias id 8 in scene - reference removed",
                  "I: [Installer] PresetJsonUpgrader: translated legacy alias references - "
                  "PresetJsonUpgradeStats(total: 8, resolved: 5, dropped: 3)"}));
}

TEST_F(PresetJsonUpgraderTest, ADocumentWithoutPresetPassesUnchangedAndOneWithoutAnyResolvedReferenceFails) {
    const Json other = Json::parse(R"({"meta":{"version":1},"preset":[1]})");
    const auto [same, stats] = upgrade(other);
    EXPECT_EQ(same, other);
    EXPECT_EQ(stats, PresetJsonUpgradeStats{});

    try {
        // With 0 of 2 references resolved the upgrade throws instead of returning a preset emptied
        // of its content. A mixed result, as in the test above, only logs warnings.
        upgrade(Json::parse(R"({"preset":{"locals":[{"id":70},{"id":71}]}})"));
        FAIL();
    } catch (const PresetJsonUpgradeException& error) {
        const std::string message =
            "Preset uses legacy int alias references (2 found) and none could be resolved to alias "
            "production codes. The preset is too old to be installed.";
        EXPECT_EQ(error.message(), message);
        EXPECT_EQ(error.toString(), "PresetJsonUpgradeException: " + message);
        EXPECT_EQ(Error(std::current_exception()).text(), "PresetJsonUpgradeException: " + message);
    }
}

}  // namespace
}  // namespace lw::test
