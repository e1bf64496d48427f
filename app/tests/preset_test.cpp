/*
 * Checks how a preset is read, copied and overwritten as a view over its record. The tests take
 * their records from one builder, which varies id, tags and name and keeps the rest fixed, so a
 * changed result can be traced to one input. Tags drive two of the answers, the factory flag and
 * the universe, while copying and overwriting decide which parts of a record survive. Results are
 * read back through the preset or its data.
 */
#include "presets/preset.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw::test {
namespace {

const std::string kPresetId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
const std::string kOtherId = "1d7f2f3b-1f0b-11ef-9a3c-0242ac120002";

// Unless a test replaces them, the fixed values here are what it sees: the expected error text
// further down repeats PRE-1, 42, AV-PRE-1 and the default name Night, so a change here must be
// carried over there.
PresetData record(const std::string& id, std::vector<std::string> tags, std::string name = "Night") {
    PresetData::Fields fields;
    fields.id = UuidValue(id);
    fields.defaultDisplayName = std::move(name);
    fields.aliasProductionCode = "PRE-1";
    fields.vornAssetVariantProductionCode = "AV-PRE-1";
    fields.assetVariantId = 42;
    fields.locals = {LocalConfig("LOC-1", 0)};
    fields.globals = {GlobalConfig("GLO-1")};
    // The losing special comes first and there are two winning ones. A lookup that ignored the
    // type would return LOSE-1 for a win, and one that kept the last match would return WIN-2.
    fields.specials = {std::make_shared<const SpecialConfig>("LOSE-1", SpecialType::loseCombat),
                       std::make_shared<const SpecialConfig>("WIN-1", SpecialType::winCombat),
                       std::make_shared<const SpecialConfig>("WIN-2", SpecialType::winCombat)};
    fields.tags = std::move(tags);
    return PresetData(std::move(fields));
}

class PresetViewTest : public AppTest {};

// The tag's value is compared as a whole word without regard to case: FACTORY counts, but
// Factorylike does not. An empty value or a missing category tag gives false, not an error.
TEST_F(PresetViewTest, TheCategoryTagDecidesWhetherAPresetIsAFactoryPreset) {
    const struct {
        const char* name;
        std::vector<std::string> tags;
        bool factory;
    } cases[] = {
        {"capitalised", {"category=Factory"}, true},
        {"lower case", {"category=factory"}, true},
        {"upper case", {"universe=Forest", "category=FACTORY"}, true},
        {"user", {"category=User"}, false},
        {"other word", {"category=Factorylike"}, false},
        {"empty", {"category="}, false},
        {"no category", {"universe=Forest"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Preset(record(kPresetId, c.tags)).isFactory(), c.factory) << c.name;
    }
}

TEST_F(PresetViewTest, ConvertingSetsTheCategoryToUserAndFailsWithoutACategoryTag) {
    // The category tag sits between two others, so the comparison below also shows that the new
    // value takes the old one's place and is not appended at the end.
    Preset factory(record(kPresetId, {"universe=Forest", "category=factory", "lwmapPriority=3"}));
    PresetHelper::convertToUserPreset(factory);
    EXPECT_EQ(factory.data().tags().asKeyValueList(),
              (std::vector<std::string>{"universe=Forest", "category=User", "lwmapPriority=3"}));
    EXPECT_FALSE(factory.isFactory());
    EXPECT_EQ(factory.id(), kPresetId);

    // Without a category tag there is nothing to replace, and the conversion throws.
    Preset untagged(record(kPresetId, {"universe=Forest"}));
    try {
        PresetHelper::convertToUserPreset(untagged);
        FAIL() << "a preset without category cannot be converted";
    } catch (const LWException& e) {
        // The whole text is compared, including its uneven commas and spaces, so any change to the
        // message format shows up here.
        EXPECT_EQ(e.message(),
                  "Factory tag not found in preset:preset aliasPC:PRE-1,  ,avId:42,  ,aliasName:AV-PRE-1,  "
                  ",displayName:Night,  ,id:" +
                      kPresetId);
    }
}

TEST_F(PresetViewTest, CopyingReplacesOnlyTheNamedValuesAndKeepsTheUniverse) {
    Universe::Fields universeFields;
    universeFields.id = UuidValue("7e000000-1f0b-11ef-9a3c-0242ac120002");
    universeFields.tagsAsStrings = std::vector<std::string>{"universe=Forest"};
    const Preset original(record(kPresetId, {"category=User", "universe=Forest"}), Universe(universeFields));

    // Members left unset in the changes keep the original's value; locals, specials and tags are
    // checked for that below.
    Preset::Changes changes;
    changes.id = UuidValue(kOtherId);
    changes.newPresetName = "Copy";
    changes.globals = std::vector<GlobalConfig>{GlobalConfig("GLO-7"), GlobalConfig("GLO-8")};
    const Preset copy = original.copyWith(std::move(changes));

    EXPECT_EQ(copy.id(), kOtherId);
    EXPECT_EQ(copy.name(), "Copy");
    EXPECT_EQ(copy.data().globals(), (std::vector<GlobalConfig>{GlobalConfig("GLO-7"), GlobalConfig("GLO-8")}));
    EXPECT_EQ(copy.data().locals(), original.data().locals());
    EXPECT_EQ(copy.data().specials(), original.data().specials());
    EXPECT_EQ(copy.data().tags().asKeyValueList(), original.data().tags().asKeyValueList());
    // A preset without a stored universe still answers universe() from its tags, so this makes
    // sure that the stored one was carried over before the ids are compared.
    ASSERT_TRUE(copy.storedUniverse().has_value());
    EXPECT_EQ(copy.universe().id(), original.universe().id());

    // A complete record takes precedence over the single values: newPresetName is set next to it
    // and has no effect.
    Preset::Changes replaceAll;
    replaceAll.data = record(kOtherId, {"category=Factory"}, "Whole");
    replaceAll.newPresetName = "ignored";
    const Preset whole = original.copyWith(std::move(replaceAll));
    EXPECT_EQ(whole.name(), "Whole");
    EXPECT_TRUE(whole.isFactory());
}

TEST_F(PresetViewTest, OverwritingGivesTheSourceContentUnderTheTargetId) {
    const Preset target(record(kPresetId, {"category=User"}, "Target"));
    const Preset source(record(kOtherId, {"category=Factory", "universe=Desert"}, "Source"));
    // The target is const and contributes its id alone; name and tags come from the source.
    const Preset result = target.overWriteWith(source);
    EXPECT_EQ(result.id(), kPresetId);
    EXPECT_EQ(result.name(), "Source");
    EXPECT_TRUE(result.isFactory());
    EXPECT_EQ(result, source.copyWith(Preset::Changes{.id = UuidValue(kPresetId)}));
    // The two differ just in their id, so this shows that the id takes part in equality.
    EXPECT_FALSE(result == source);
}

TEST_F(PresetViewTest, CombatSpecialsAreTheFirstOfTheirTypeAndTheUniverseComesFromTheTags) {
    const Preset preset(record(kPresetId, {"category=User", "universe=Forest"}));
    ASSERT_TRUE(preset.winCombat());
    EXPECT_EQ(preset.winCombat()->aliasProductionCode(), "WIN-1");
    EXPECT_EQ(preset.loseCombat()->aliasProductionCode(), "LOSE-1");
    // With no specials at all the lookup gives an empty pointer, which is why the test above
    // asserts the pointer before following it.
    EXPECT_FALSE(
        Preset(record(kPresetId, {}).copyWith(PresetData::Changes{.specials = std::vector<SpecialConfigRef>{}}))
            .winCombat());

    const Universe universe = preset.universe();
    EXPECT_EQ(universe.tag(), std::optional<std::string>("Forest"));
    EXPECT_EQ(universe.defaultDisplayName(), std::optional<std::string>("Forest"));
    // A universe object is returned even without a universe tag; its own tag is then empty.
    EXPECT_FALSE(Preset(record(kPresetId, {"category=User"})).universe().tag().has_value());
}

}  // namespace
}  // namespace lw::test
