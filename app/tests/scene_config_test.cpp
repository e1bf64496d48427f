/*
 * Pins down the JSON form of scenes, their mapping to storage records, and the DateTime text
 * format that both use. The scene tests read objects with SceneConfig::fromJson() and compare the
 * values, the written JSON and the error texts. The mapper test turns such a scene into a record
 * and back. The DateTime tests work on microseconds since 1970 with a flag for UTC, and cover
 * accepted forms, malformed texts and the limits of the range.
 */
#include "model/scene_config.h"

#include <gtest/gtest.h>

#include "runtime/time_source.h"

namespace lw {
namespace {

const char* const kParameters = R"({"buttonIndex": 2, "situation": "combat", "mood": "Dark", "intensity": 0.75,
    "globalsProductionCodes": ["G-1", "G-2"], "globalsIntensity": 1.0, "trianglePosition": [0.25, 0.5, 0.25],
    "musicAliasProductionCode": "MUS-3"})";

// `id` is a complete member with its trailing comma, so it can be left out whole and the rest is
// still valid JSON.
OrderedJson sceneObject(const std::string& parameters = kParameters,
                        const std::string& id = R"("id": "4A1B2C3D-0000-1000-8000-00AABBCCDDEE", )") {
    return OrderedJson::parse("{" + id + R"("name": "Ambush", "listPosition": 3, "parameters": )" + parameters +
                              R"(, "updatedTime": "2025-03-04T05:06:07.089123Z"})");
}

bool isTimeBasedUuid(const std::string& text) {
    // The length test comes first and keeps the fixed indexes within the text. Index 14 holds the
    // UUID version, and the last comparison requires the form that UuidValue itself gives, with
    // lower-case letters.
    return text.size() == 36 && text[8] == '-' && text[13] == '-' && text[14] == '1' && text == UuidValue(text).text();
}

TEST(SceneConfigTest, ReadsAndWritesTheSceneObject) {
    const SceneConfig scene = SceneConfig::fromJson(sceneObject());
    EXPECT_EQ(scene.id().text(), "4a1b2c3d-0000-1000-8000-00aabbccddee");
    EXPECT_EQ(scene.parameters().intensity(), 0.75);
    EXPECT_EQ(scene.parameters().globalsProductionCodes(), (std::vector<std::string>{"G-1", "G-2"}));
    EXPECT_EQ(scene.updatedTime(), DateTime(1741064767089123, true));
    EXPECT_EQ(
        scene.toJson().dump(),
        R"({"id":"4a1b2c3d-0000-1000-8000-00aabbccddee","name":"Ambush","listPosition":3,"parameters":{"buttonIndex":2,)"
        R"("situation":"combat","mood":"Dark","intensity":0.75,"globalsProductionCodes":["G-1","G-2"],"globalsIntensity":1.0,)"
        R"("trianglePosition":[0.25,0.5,0.25],"musicAliasProductionCode":"MUS-3"},"updatedTime":"2025-03-04T05:06:07.089123Z"})");
    EXPECT_EQ(scene.toString(), "scene: id:4a1b2c3d-0000-1000-8000-00aabbccddee name:Ambush listPosition:3");
    EXPECT_EQ(scene.parameters().toString(),
              "Parameters(buttonIndex: 2, situation: combat, mood: Dark, intensity: 0.75, globalsProductionCodes: "
              "[G-1, G-2], globalsIntensity: 1.0, trianglePosition: [0.25, 0.5, 0.25], musicAliasProductionCode: "
              "MUS-3)");
}

TEST(SceneConfigTest, MissingOrNullIdGetsANewTimeBasedId) {
    // Covers a missing member and an explicit null. Reading the same object twice gives two ids,
    // so a caller that needs a stable identity has to keep the scene from the first read.
    for (const char* id : {"", R"("id": null, )"}) {
        const SceneConfig first = SceneConfig::fromJson(sceneObject(kParameters, id));
        const SceneConfig second = SceneConfig::fromJson(sceneObject(kParameters, id));
        EXPECT_TRUE(isTimeBasedUuid(first.id().text())) << first.id().text();
        EXPECT_NE(first.id(), second.id());
        // The new id is fixed at reading; writing does not make another one.
        EXPECT_EQ(first.toJson()["id"], first.id().text());
    }
}

TEST(SceneConfigTest, OptionalParameterValues) {
    // Here the globals are missing and the music is null; the next object swaps the two. Both must
    // read alike, as an empty list of codes and no music.
    const SceneConfig scene =
        SceneConfig::fromJson(sceneObject(R"({"buttonIndex": 0, "situation": "relaxed", "mood": "Neutral",
        "intensity": 1.0, "globalsIntensity": 0.0, "trianglePosition": [], "musicAliasProductionCode": null})"));
    EXPECT_TRUE(scene.parameters().globalsProductionCodes().empty());
    EXPECT_FALSE(scene.parameters().musicAliasProductionCode());
    const SceneConfig withoutMusic =
        SceneConfig::fromJson(sceneObject(R"({"buttonIndex": 0, "situation": "relaxed", "mood": "Neutral",
        "intensity": 1.0, "globalsProductionCodes": null, "globalsIntensity": 0.0, "trianglePosition": []})"));
    EXPECT_FALSE(withoutMusic.parameters().musicAliasProductionCode());
    EXPECT_TRUE(withoutMusic.parameters().globalsProductionCodes().empty());
    // Reals are written as reals.
    EXPECT_EQ(withoutMusic.parameters().toJson().dump(),
              R"({"buttonIndex":0,"situation":"relaxed","mood":"Neutral","intensity":1.0,"globalsProductionCodes":[],)"
              R"("globalsIntensity":0.0,"trianglePosition":[],"musicAliasProductionCode":null})");
    EXPECT_EQ(withoutMusic.parameters().toString(),
              "Parameters(buttonIndex: 0, situation: relaxed, mood: Neutral, intensity: 1.0, globalsProductionCodes: "
              "[], globalsIntensity: 0.0, trianglePosition: [], musicAliasProductionCode: null)");
}

TEST(SceneConfigTest, BrokenScenesGiveTheReadersTextsWrappedWithTheObject) {
    struct Case {
        const char* name;
        OrderedJson json;
        const char* text;
    };
    const auto parameters = [](const std::string& members) { return sceneObject("{" + members + "}"); };
    // Lacks the required intensity and trianglePosition and ends in a comma, so that each case can
    // add its own members and bring in one fault.
    const std::string base =
        R"("buttonIndex": 0, "situation": "relaxed", "mood": "Neutral", "globalsIntensity": 0.5, )";
    // With several faults, the first in reading order is reported: the object without a name also
    // lacks the list position, and the one with a real list position also lacks parameters, yet
    // neither text mentions the second fault. Elements count from 0, so [0.5, 0] fails at element
    // 1.
    const std::vector<Case> cases = {
        {"integer intensity", parameters(base + R"("intensity": 1, "trianglePosition": [])"),
         R"(JsonFormatException: Field "intensity" found inside "scenes" has an unexpected type (Expected: [real number], Found: [integer]).)"},
        {"no triangle position", parameters(base + R"("intensity": 1.0)"),
         R"(JsonFormatException: No field "trianglePosition" found inside block "scenes")"},
        {"integer in the triangle position", parameters(base + R"("intensity": 1.0, "trianglePosition": [0.5, 0])"),
         "JsonFormatException: Field \"trianglePosition\" contains values that cannot be converted to [list of real "
         "numbers].\n"
         "Reason: element 1 is integer, not real number"},
        {"number among the globals",
         parameters(base + R"("intensity": 1.0, "trianglePosition": [], "globalsProductionCodes": ["G", 1])"),
         "JsonFormatException: Field \"globalsProductionCodes\" contains values that cannot be converted to [list of "
         "texts].\n"
         "Reason: element 1 is integer, not text"},
        {"no parameters",
         OrderedJson::parse(R"({"name": "A", "listPosition": 1, "updatedTime": "2025-03-04T05:06:07.000Z"})"),
         R"(JsonFormatException: No field "parameters" found inside block "scenes")"},
        {"real list position", OrderedJson::parse(R"({"name": "A", "listPosition": 1.0})"),
         R"(JsonFormatException: Field "listPosition" found inside "scenes" has an unexpected type (Expected: [integer], Found: [real number]).)"},
        {"no name", OrderedJson::parse(R"({"id": "x"})"),
         R"(JsonFormatException: No field "name" found inside block "scenes")"},
        {"unparsable time",
         OrderedJson::parse(std::string(R"({"name": "A", "listPosition": 1, "parameters": )") + kParameters +
                            R"(, "updatedTime": "yesterday"})"),
         R"(FormatException: Invalid date format "yesterday")"},
    };
    for (const Case& c : cases) {
        try {
            (void)SceneConfig::fromJson(c.json);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const LWWrappedException& error) {
            EXPECT_EQ(error.error().text(), c.text) << c.name;
            // The wrapper carries the whole scene object, even when the fault lies inside its
            // parameters.
            EXPECT_EQ(error.data(), c.json.dump()) << c.name;
        }
    }
}

TEST(SceneConfigTest, CopyKeepsIdentityAndStampsTheCurrentTime) {
    // The start of 2026 in UTC plus 123456 microseconds. While the scope lives this is the current
    // time that copyWith() stamps, so the expected value can be exact.
    VirtualTimeSource time(WallTime(std::chrono::microseconds(1767225600123456)));
    ScopedTimeSource scope(time);
    const SceneConfig scene = SceneConfig::fromJson(sceneObject());

    // The scene already has this name; the copy gets a new time even so.
    const SceneConfig renamed = scene.copyWith({.name = "Ambush"});
    EXPECT_EQ(renamed.id(), scene.id());
    EXPECT_EQ(renamed.name(), "Ambush");
    EXPECT_EQ(renamed.listPosition(), 3);
    EXPECT_EQ(renamed.parameters().trianglePosition(), scene.parameters().trianglePosition());
    EXPECT_NE(&renamed.parameters().trianglePosition(), &scene.parameters().trianglePosition());
    EXPECT_EQ(renamed.updatedTime(), DateTime(1767225600123456, false));

    const Parameters calm(1, "relaxed", "Bright", 0.1, {}, 0.2, {1.0});
    const SceneConfig moved = scene.copyWith({.listPosition = 7, .parameters = calm});
    EXPECT_EQ(moved.name(), "Ambush");
    EXPECT_EQ(moved.listPosition(), 7);
    EXPECT_EQ(moved.parameters().mood(), "Bright");
}

TEST(SceneConfigMapperTest, RecordsRoundTrip) {
    const SceneConfigMapper mapper;
    const SceneConfig scene = SceneConfig::fromJson(sceneObject());
    const SceneConfigSchema record = mapper.mapToB(scene);
    EXPECT_EQ(record.id, "4a1b2c3d-0000-1000-8000-00aabbccddee");
    ASSERT_TRUE(record.parameters);
    EXPECT_EQ(record.parameters->trianglePosition, (std::vector<double>{0.25, 0.5, 0.25}));
    EXPECT_EQ(mapper.mapToA(record).toJson(), scene.toJson());

    // A record may hold an upper-case id. It must map to the same scene id, or one scene would
    // count as two.
    SceneConfigSchema upper = record;
    upper.id = "4A1B2C3D-0000-1000-8000-00AABBCCDDEE";
    EXPECT_EQ(mapper.mapToA(upper).id(), scene.id());

    // The record has a layout of its own: the time is under "updateTime", not "updatedTime", and
    // stands before the parameters.
    EXPECT_EQ(
        record.toMap().dump(),
        R"({"id":"4a1b2c3d-0000-1000-8000-00aabbccddee","name":"Ambush","listPosition":3,)"
        R"("updateTime":"2025-03-04T05:06:07.089123Z","parameters":{"buttonIndex":2,"situation":"combat","mood":"Dark",)"
        R"("intensity":0.75,"globalsProductionCodes":["G-1","G-2"],"globalsIntensity":1.0,"trianglePosition":[0.25,0.5,0.25],)"
        R"("musicAliasProductionCode":"MUS-3"}})");

    // Parameters may be absent in a record but not in a scene: the record's map gives null for
    // them, while mapping to a scene throws.
    SceneConfigSchema withoutParameters = record;
    withoutParameters.parameters.reset();
    EXPECT_THROW((void)mapper.mapToA(withoutParameters), std::runtime_error);
    EXPECT_EQ(withoutParameters.toMap()["parameters"], OrderedJson());
}

TEST(DateTimeTest, WritesMillisecondsAndMicrosecondsOnlyWhenNeeded) {
    // At least three decimals are written, even for .000; six appear only when the microseconds
    // are not a multiple of 1000.
    EXPECT_EQ(DateTime(1714558830123000, true).toIso8601String(), "2024-05-01T10:20:30.123Z");
    EXPECT_EQ(DateTime(1714558830123456, true).toIso8601String(), "2024-05-01T10:20:30.123456Z");
    EXPECT_EQ(DateTime(1714558830000000, true).toIso8601String(), "2024-05-01T10:20:30.000Z");
    // One microsecond before 1970. The split must round down, to second -1 and fraction 999999;
    // cutting towards zero would leave a negative fraction.
    EXPECT_EQ(DateTime(-1, true).toIso8601String(), "1969-12-31T23:59:59.999999Z");
    // A local time has no suffix; its text reads back as the same instant.
    const DateTime local(1714558830123456, false);
    const std::string text = local.toIso8601String();
    EXPECT_EQ(text.size(), 26U);
    EXPECT_EQ(DateTime::parse(text), local);
}

TEST(DateTimeTest, ParsesTheExtendedAndBasicForms) {
    struct Case {
        const char* text;
        std::int64_t micros;
    };
    // A seventh decimal is dropped, not rounded; a comma may replace the point and a blank the T.
    // Offsets are removed to reach UTC: 12:20:30+02:00 and 08:50:30-0130 both give 10:20:30.
    // Missing minutes and seconds count as zero, so T10Z lies 1230 seconds before 10:20:30.
    const Case utc[] = {
        {"2024-05-01T10:20:30.123456Z", 1714558830123456},
        {"2024-05-01T10:20:30.1234567Z", 1714558830123456},
        {"2024-05-01 10:20:30,5z", 1714558830500000},
        {"20240501T102030Z", 1714558830000000},
        {"2024-05-01T12:20:30+02:00", 1714558830000000},
        {"2024-05-01T08:50:30-0130", 1714558830000000},
        {"2024-05-01T10Z", 1714557600000000},
        {"+002024-05-01T10:20:30Z", 1714558830000000},
        {"2024-02-29T00:00:00Z", 1709164800000000},
    };
    for (const Case& c : utc) {
        const DateTime parsed = DateTime::parse(c.text);
        EXPECT_TRUE(parsed.isUtc()) << c.text;
        EXPECT_EQ(parsed.microsecondsSinceEpoch(), c.micros) << c.text;
    }
    EXPECT_FALSE(DateTime::parse("2024-05-01").isUtc());
    EXPECT_EQ(DateTime::parse("2024-05-01").toIso8601String(), "2024-05-01T00:00:00.000");

    // Values out of range are refused, not carried into the next unit: month 13, 29 February in a
    // common year, hour 24, minute 60, an offset of 25 hours. Single-digit months and a point
    // without decimals fail as well.
    for (const char* bad :
         {"yesterday", "2024-13-01T00:00:00Z", "2023-02-29", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
          "2024-05-01T10:20:30+25:00", "2024-5-1", "2024-05-01T10:20:30.Z", ""}) {
        EXPECT_THROW((void)DateTime::parse(bad), FormatException) << bad;
    }
}

// Texts from outside: a date of any length is read in one pass, and a year whose instant
// lies beyond what a DateTime holds (100,000,000 days from 1970) is refused, not wrapped.
TEST(DateTimeTest, LongTextsAndYearsOutOfRangeAreFormatErrors) {
    const std::string digits(200000, '1');
    // Year 300000 lies about 9.4e18 microseconds from 1970, above the 64-bit maximum of about
    // 9.2e18, so unchecked arithmetic would overflow. +275760-09-13 plus one millisecond is just
    // past the limit. The last text has no zone, so the limit is also tested for local time.
    for (const std::string& bad : std::vector<std::string>{
             "2024-05-01T10:20:30." + digits + "x", digits, "2024-05-01T" + digits, "+300000-01-01T00:00:00Z",
             "-300000-01-01T00:00:00Z", "+275760-09-13T00:00:00.001Z", "+300000-01-01"}) {
        EXPECT_THROW((void)DateTime::parse(bad), FormatException) << bad.substr(0, 40);
    }
    // Only the first six decimals count, hence 111111.
    EXPECT_EQ(DateTime::parse("2024-05-01T10:20:30." + digits + "Z").microsecondsSinceEpoch(), 1714558830111111);
    // The limits themselves are allowed: 100,000,000 days of 86,400,000,000 microseconds make
    // 8.64e18 on either side.
    EXPECT_EQ(DateTime::parse("+275760-09-13T00:00:00Z").microsecondsSinceEpoch(), 8640000000000000000);
    EXPECT_EQ(DateTime::parse("-271821-04-20T00:00:00Z").microsecondsSinceEpoch(), -8640000000000000000);
    // A year of more than four digits is written with a sign and six digits, a form the parser
    // reads too.
    EXPECT_EQ(DateTime::parse("+100000-01-01T00:00:00Z").toIso8601String(), "+100000-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace lw
