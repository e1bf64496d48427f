/*
 * Tests the slot configurations: reading them from JSON and writing them back, comparing them,
 * building them from linked aliases, and turning them into records and back. Location slots and
 * situation names let a read failure through as it is, while sound, ambience and combat slots wrap
 * it together with the slot object. failureOf() brings both kinds into one Failure, so the tests
 * can compare text, wrapping and data.
 */
#include "model/slot_configs.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace lw {
namespace {

// OrderedJson keeps keys in the order they were written, so dumps can be compared as plain text.
OrderedJson parse(const char* text) { return OrderedJson::parse(text); }

// The text of a failure and whether it came wrapped (with the slot object as data).
struct Failure {
    std::string text;
    bool wrapped = false;
    std::optional<std::string> data;
};

// Runs read and gives back nullopt when it succeeds. The handler for wrapped failures comes first
// because handlers are tried in order, and the general one would also match if the wrapped type
// derives from std::exception. An exception of any other type passes through and fails the test.
template <class Read>
std::optional<Failure> failureOf(Read read) {
    try {
        read();
    } catch (const LWWrappedException& error) {
        return Failure{error.error().text(), true, error.data()};
    } catch (const std::exception& error) {
        return Failure{error.what(), false, std::nullopt};
    }
    return std::nullopt;
}

TEST(SlotConfigsTest, LocationSlotButtonIndexMustLieFromZeroToEight) {
    const LocalConfig last =
        LocalConfig::fromJson(parse(R"({"aliasProductionCode": "LOC-1", "buttonIndex": 8, "displayName": "Inn"})"));
    EXPECT_EQ(last.buttonIndex(), 8);
    EXPECT_EQ(last.displayName(), "Inn");

    struct Case {
        const char* json;
        const char* text;
    };
    // 9 and -1 lie just outside the range and are quoted in the failure. 1.0 is refused as a real
    // number, though its value is whole. That row also has no code, yet the failure is about the
    // button: a missing code is no error.
    const Case cases[] = {
        {R"({"aliasProductionCode": "LOC-1", "buttonIndex": 9})", R"(Unknown buttonIndex value "9")"},
        {R"({"aliasProductionCode": "LOC-1", "buttonIndex": -1})", R"(Unknown buttonIndex value "-1")"},
        {R"({"aliasProductionCode": "LOC-1"})",
         R"(JsonFormatException: No field "buttonIndex" found inside block "locals")"},
        {R"({"buttonIndex": 1.0})",
         R"(JsonFormatException: Field "buttonIndex" found inside "locals" has an unexpected type (Expected: [integer], Found: [real number]).)"},
        {R"({"buttonIndex": 1, "displayName": 5})",
         R"(JsonFormatException: Field "displayName" found inside "locals" has an unexpected type (Expected: [text], Found: [integer]).)"},
    };
    for (const Case& c : cases) {
        const auto failure = failureOf([&] { (void)LocalConfig::fromJson(parse(c.json)); });
        ASSERT_TRUE(failure) << c.json;
        EXPECT_EQ(failure->text, c.text) << c.json;
        EXPECT_FALSE(failure->wrapped) << "location slots pass failures on as they are: " << c.json;
    }
}

// A code that is null and one that is left out end up the same, as empty text. A missing display
// name stays null for location and sound slots instead. The sound slot takes index 40, so the
// upper limit for locations does not hold there.
TEST(SlotConfigsTest, NullAliasCodeReadsAndWritesAsEmptyText) {
    const LocalConfig local = LocalConfig::fromJson(parse(R"({"aliasProductionCode": null, "buttonIndex": 0})"));
    EXPECT_EQ(local.toJson().dump(), R"({"aliasProductionCode":"","buttonIndex":0,"displayName":null})");
    const SoundConfig sound = SoundConfig::fromJson(parse(R"({"buttonIndex": 40})"));
    EXPECT_EQ(sound.toJson().dump(), R"({"aliasProductionCode":"","buttonIndex":40,"displayName":null})");
    const GlobalConfig global =
        GlobalConfig::fromJson(parse(R"({"aliasProductionCode": null, "displayName": "Rain"})"));
    EXPECT_EQ(global.toJson().dump(), R"({"aliasProductionCode":"","displayName":"Rain"})");
    const SpecialConfig special = SpecialConfig::fromJson(parse(R"({"type": "loseCombat"})"));
    EXPECT_EQ(special.toJson().dump(), R"({"aliasProductionCode":"","type":"loseCombat"})");
}

// The expected data is the whole slot object as compact text, so the spaces of the input are gone
// from it.
TEST(SlotConfigsTest, SoundAmbienceAndCombatFailuresAreWrappedWithTheObject) {
    struct Case {
        const char* name;
        std::function<void()> read;
        const char* text;
        const char* data;
    };
    // JSON takes the combat type only in its exact case, so "WinCombat" is refused and quoted
    // back; a missing type and a null one share a message without a value.
    const Case cases[] = {
        {"sound without button", [] { (void)SoundConfig::fromJson(parse(R"({"aliasProductionCode": "S-1"})")); },
         R"(JsonFormatException: No field "buttonIndex" found inside block "sounds")",
         R"({"aliasProductionCode":"S-1"})"},
        {"sound with text button", [] { (void)SoundConfig::fromJson(parse(R"({"buttonIndex": "3"})")); },
         R"(JsonFormatException: Field "buttonIndex" found inside "sounds" has an unexpected type (Expected: [integer], Found: [text]).)",
         R"({"buttonIndex":"3"})"},
        {"ambience with number code", [] { (void)GlobalConfig::fromJson(parse(R"({"aliasProductionCode": 7})")); },
         R"(JsonFormatException: Field "aliasProductionCode" found inside "globals" has an unexpected type (Expected: [text], Found: [integer]).)",
         R"({"aliasProductionCode":7})"},
        {"combat type in other case",
         [] { (void)SpecialConfig::fromJson(parse(R"({"aliasProductionCode": "M", "type": "WinCombat"})")); },
         R"(Invalid combat music type "WinCombat"; supported values are "winCombat" and "loseCombat")",
         R"({"aliasProductionCode":"M","type":"WinCombat"})"},
        {"combat type missing", [] { (void)SpecialConfig::fromJson(parse(R"({"aliasProductionCode": "M"})")); },
         R"(No combat music type given; supported values are "winCombat" and "loseCombat")",
         R"({"aliasProductionCode":"M"})"},
        {"combat type null", [] { (void)SpecialConfig::fromJson(parse(R"({"type": null})")); },
         R"(No combat music type given; supported values are "winCombat" and "loseCombat")", R"({"type":null})"},
    };
    for (const Case& c : cases) {
        const auto failure = failureOf(c.read);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_TRUE(failure->wrapped) << c.name;
        EXPECT_EQ(failure->text, c.text) << c.name;
        EXPECT_EQ(failure->data, c.data) << c.name;
    }
}

// Required means present, not filled: the empty "mystical" is accepted and written back, while
// leaving out "combat" fails.
TEST(SlotConfigsTest, SituationNamesAreAllRequired) {
    const SituationMappingConfig names =
        SituationMappingConfig::fromJson(parse(R"({"relaxed": "Calm", "mystical": "", "combat": "Battle"})"));
    EXPECT_EQ(names.toJson().dump(), R"({"relaxed":"Calm","mystical":"","combat":"Battle"})");
    const auto failure =
        failureOf([] { (void)SituationMappingConfig::fromJson(parse(R"({"relaxed": "Calm", "mystical": "Odd"})")); });
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->wrapped);
    EXPECT_EQ(failure->text, R"(JsonFormatException: No field "combat" found inside block "situationMapping")");
}

// The display name counts in the comparison, and a missing one differs from an empty one, as
// GlobalConfig("G", "") shows. Equal slots must hash alike, or the set could keep both copies of
// "G" and hold three entries instead of two.
TEST(SlotConfigsTest, ValueSlotsCompareAndHashByValue) {
    const LocalConfig named("LOC-1", 2, "Inn");
    const LocalConfig unnamed("LOC-1", 2);
    EXPECT_NE(named, unnamed);
    EXPECT_EQ(named, LocalConfig("LOC-1", 2, "Inn"));
    EXPECT_EQ(std::hash<LocalConfig>{}(named), std::hash<LocalConfig>{}(LocalConfig("LOC-1", 2, "Inn")));
    EXPECT_NE(LocalConfig("LOC-1", 2), LocalConfig("LOC-1", 3));
    EXPECT_EQ(SoundConfig("S", 1, "x"), SoundConfig("S", 1, "x"));
    EXPECT_NE(SoundConfig("S", 1, "x"), SoundConfig("S", 1, "y"));
    EXPECT_EQ(GlobalConfig("G"), GlobalConfig("G"));
    EXPECT_NE(GlobalConfig("G"), GlobalConfig("G", ""));
    const std::unordered_set<GlobalConfig> globals{GlobalConfig("G"), GlobalConfig("G"), GlobalConfig("H")};
    EXPECT_EQ(globals.size(), 2U);
}

// The order is part of the result: the winning slot comes first. toString() puts the type's name
// in front, unlike the bare "loseCombat" in JSON and records, so the two texts are not
// interchangeable.
TEST(SlotConfigsTest, DefaultCombatMusicSlots) {
    const std::vector<SpecialConfigRef> specials = ConstantsGlobal::defaultSpecial();
    ASSERT_EQ(specials.size(), 2U);
    EXPECT_EQ(specials[0]->aliasProductionCode(), "OTQU06-A1");
    EXPECT_EQ(specials[0]->type(), SpecialType::winCombat);
    EXPECT_EQ(specials[1]->aliasProductionCode(), "DPFP07-A1");
    EXPECT_EQ(specials[1]->type(), SpecialType::loseCombat);
    EXPECT_EQ(SpecialTypes::toString(SpecialType::loseCombat), "SpecialType.loseCombat");
}

// These local types hold all that fromLinkedAlias() needs: a model with a code and a name. The
// name becomes the display name, and the button index comes from the caller.
TEST(SlotConfigsTest, SlotsFromLinkedAliases) {
    struct Model {
        std::string aliasProductionCode;
        std::string name;
    };
    struct Alias {
        Model model;
    };
    const Alias alias{{"LOC-7", "Harbour"}};
    EXPECT_EQ(LocalConfig::fromLinkedAlias(4, alias), LocalConfig("LOC-7", 4, "Harbour"));
    EXPECT_EQ(SoundConfig::fromLinkedAlias(11, alias), SoundConfig("LOC-7", 11, "Harbour"));
}

// mapToB() makes the record and mapToA() the configuration again. The sound slot has no display
// name, so its round trip also shows that a missing name survives.
TEST(SlotConfigMappersTest, RecordsRoundTripAndCombatTypeIgnoresCase) {
    const LocalConfig local("LOC-1", 3, "Inn");
    EXPECT_EQ(LocalConfigMapper().mapToA(LocalConfigMapper().mapToB(local)), local);
    EXPECT_EQ(LocalConfigMapper().mapToB(local).toMap().dump(),
              R"({"aliasProductionCode":"LOC-1","buttonIndex":3,"displayName":"Inn"})");
    const SoundConfig sound("S-1", 12);
    EXPECT_EQ(SoundConfigMapper().mapToA(SoundConfigMapper().mapToB(sound)), sound);
    const GlobalConfig global("G-1", "Rain");
    EXPECT_EQ(GlobalConfigMapper().mapToA(GlobalConfigMapper().mapToB(global)), global);

    const SpecialConfigMapper specials;
    const SpecialConfigSchema record = specials.mapToB(SpecialConfig("M-1", SpecialType::loseCombat));
    EXPECT_EQ(record, (SpecialConfigSchema{"M-1", "loseCombat"}));
    // Reading a record ignores case, unlike reading JSON: "WINCOMBAT" is taken, but an unknown
    // word such as "draw" throws.
    EXPECT_EQ(specials.mapToA(SpecialConfigSchema{"M-2", "WINCOMBAT"}).type(), SpecialType::winCombat);
    EXPECT_THROW((void)specials.mapToA(SpecialConfigSchema{"M-2", "draw"}), std::invalid_argument);

    // Three different letters are used so that a swap of two names would show.
    const SituationMappingConfigSchema names =
        SituationMappingConfigMapper().mapToB(SituationMappingConfig("a", "b", "c"));
    EXPECT_EQ(names, (SituationMappingConfigSchema{"a", "b", "c"}));
    EXPECT_EQ(SituationMappingConfigMapper().mapToA(names).combat(), "c");
    EXPECT_EQ(names.toMap().dump(), R"({"relaxed":"a","mystical":"b","combat":"c"})");
}

TEST(SlotConfigMappersTest, SchemasNameTheirClassAndProperties) {
    const RecordSchema& local = LocalConfigSchema::schema();
    EXPECT_EQ(local.name, "LocalConfigSchema");
    EXPECT_EQ(local.kind, RecordKind::embedded);
    ASSERT_EQ(local.properties.size(), 3U);
    EXPECT_EQ(local.properties[2].name, "displayName");
    EXPECT_TRUE(local.properties[2].optional);
    // The addresses are compared: schema() must return the same object again, not an equal copy.
    EXPECT_EQ(&LocalConfigSchema::schema(), &local);
    EXPECT_EQ(SpecialConfigSchema::schema().properties[1].name, "type");
}

}  // namespace
}  // namespace lw
