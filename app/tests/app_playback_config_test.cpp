/*
 * Pins how playback settings and target curves are read from JSON, written back, and mapped to and
 * from records. The two ways in treat gaps differently: `fromJson` throws for a missing required
 * key or a wrong type, while the playback mapper fills unset values with defaults. They also
 * settle repeated shuffle situations differently, the last duration winning in JSON and the first
 * in a record. Inputs are joined from text fragments that `playback` encloses in braces, so the
 * fragments have to bring the commas between them.
 */
#include "model/app_playback_config.h"
#include "model/map_helper.h"
#include "model/target_curves.h"

#include <gtest/gtest.h>

#include <functional>

namespace lw {
namespace {

using Durations = InsertionOrderedMap<std::int64_t>;

// No comma follows the block, so it must come last or be followed by a fragment that starts with
// one. Its 1000 and 250 differ from the defaults 2000 and 500, so a test that sees them knows they
// were read from here.
const char* const kStackVolume = R"("stackVolume": {"duration": 1000, "interval": 250})";

OrderedJson playback(const std::string& members) { return OrderedJson::parse("{" + members + "}"); }

// `extra` lands straight after the stack volume block and must start with its own comma, as `,
// "maxAmount": null` does. Shuffle carries a `durations` list even in this smallest form because
// an empty shuffle object is refused; the transitions and smoothing may be empty objects.
std::string minimalMembers(const std::string& extra = {}) {
    return std::string(R"("decisiveTransitions": {}, "indecisiveTransitions": {}, "shuffle": {"durations": []},
                          "smoothing": {}, )") +
           kStackVolume + extra;
}

TEST(AppPlaybackConfigTest, MinimalBlockReadsWithTheDefaults) {
    const AppPlaybackConfig config = AppPlaybackConfig::fromJson(playback(minimalMembers()));
    EXPECT_EQ(config.decisiveTransitions().duration, 4000);
    EXPECT_EQ(config.indecisiveTransitions().duration, 15000);
    EXPECT_TRUE(config.shuffle().durations.empty());
    EXPECT_EQ(config.smoothing().duration, 2000);
    EXPECT_EQ(config.smoothing().interval, 50);
    EXPECT_EQ(config.stackVolume().duration, 1000);
    EXPECT_EQ(config.stackVolume().interval, 250);
    EXPECT_EQ(config.maxAmount().locals, 3);
    EXPECT_EQ(config.maxAmount().music, 2);

    // An explicit null counts as an absent block and gives 3 and 2. An object that lacks a member
    // is different: that member then stays unset, as the next test shows.
    const AppPlaybackConfig nullMax = AppPlaybackConfig::fromJson(playback(minimalMembers(R"(, "maxAmount": null)")));
    EXPECT_EQ(nullMax.maxAmount().locals, 3);
    EXPECT_EQ(nullMax.maxAmount().music, 2);
}

TEST(AppPlaybackConfigTest, MaxAmountMembersMayBeUnset) {
    const AppPlaybackConfig config =
        AppPlaybackConfig::fromJson(playback(minimalMembers(R"(, "maxAmount": {"locals": 5})")));
    EXPECT_EQ(config.maxAmount().locals, 5);
    EXPECT_EQ(config.maxAmount().music, std::nullopt);
    // The unset member is written as null rather than left out.
    EXPECT_EQ(config.maxAmount().toJson().dump(), R"({"locals":5,"music":null})");
}

TEST(AppPlaybackConfigTest, RepeatedSituationKeepsItsPlaceAndTakesTheLastDuration) {
    const AppPlaybackConfig config = AppPlaybackConfig::fromJson(playback(R"(
        "decisiveTransitions": {"duration": 3000}, "indecisiveTransitions": {"duration": 9000},
        "shuffle": {"durations": [{"situation": "combat", "duration": 100}, {"situation": "relaxed", "duration": 200},
                                  {"situation": "combat", "duration": 300}]},
        "smoothing": {"duration": 10, "interval": 5}, "stackVolume": {"duration": 1, "interval": 2})"));
    // The second `combat` entry replaces 100 with 300, yet `combat` still stands ahead of
    // `relaxed`, where its first entry put it.
    EXPECT_EQ(config.shuffle().durations, (Durations{{"combat", 300}, {"relaxed", 200}}));
    EXPECT_EQ(config.decisiveTransitions().duration, 3000);
    EXPECT_EQ(config.indecisiveTransitions().duration, 9000);
    EXPECT_EQ(config.smoothing().duration, 10);
    EXPECT_EQ(config.smoothing().interval, 5);

    // The same lists stored in a record keep the first duration.
    AppPlaybackConfigSchema record;
    // The record holds two parallel lists paired by index. `combat` stands at 0 and 2, so its
    // candidates are 100 and 300, and the mapper keeps the 100.
    record.shuffle = AppPlaybackShuffleConfigSchema{{"combat", "relaxed", "combat"}, {100, 200, 300}};
    EXPECT_EQ(AppPlaybackConfigMapper().mapToA(record).shuffle().durations,
              (Durations{{"combat", 100}, {"relaxed", 200}}));
}

TEST(AppPlaybackConfigTest, DefaultsWriteTheFourSituationsInOrder) {
    // The comparison is on text, so key order and spacing count as much as the values. The
    // adjacent literals join into one line without breaks.
    EXPECT_EQ(
        AppPlaybackConfig::defaults().toJson().dump(),
        R"({"decisiveTransitions":{"duration":4000},"indecisiveTransitions":{"duration":15000},)"
        R"("shuffle":{"durations":[{"situation":"relaxed","duration":900},{"situation":"sinister","duration":600},)"
        R"({"situation":"mystical","duration":600},{"situation":"combat","duration":300}]},)"
        R"("smoothing":{"duration":2000,"interval":50},"stackVolume":{"duration":2000,"interval":500},)"
        R"("maxAmount":{"locals":3,"music":2}})");
    // What is written reads back as the same value.
    EXPECT_EQ(AppPlaybackConfig::fromJson(AppPlaybackConfig::defaults().toJson()), AppPlaybackConfig::defaults());
}

// The innermost error of a chain of wrapped exceptions, and how many wraps led to it.
std::pair<std::string, int> innermost(const std::exception& error) {
    // The pointer form of the cast gives null for any other exception type instead of throwing,
    // which is the case of zero wraps.
    const auto* wrapped = dynamic_cast<const LWWrappedException*>(&error);
    if (wrapped == nullptr) {
        return {error.what(), 0};
    }
    // The outermost wrapper is already counted here. A wrapper that directly holds a format error
    // therefore skips the loop and returns 1; a wrapper inside a wrapper runs it once and returns
    // 2.
    int depth = 1;
    Error inner = wrapped->error();
    while (const auto* next = inner.as<LWWrappedException>()) {
        inner = next->error();
        ++depth;
    }
    return {inner.text(), depth};
}

TEST(AppPlaybackConfigTest, BrokenBlocksGiveTheReadersTexts) {
    // `wraps` is the number of `LWWrappedException` layers expected around the error whose text is
    // `text`.
    struct Case {
        const char* name;
        std::string members;
        std::string text;
        int wraps;
    };
    // This fragment ends in a comma, so another member has to follow it, whereas `kStackVolume`
    // can close the object.
    const std::string shuffle = R"("shuffle": {"durations": []}, )";
    // Failures inside `stackVolume` or `maxAmount` arrive in one wrapper. Those from the other
    // blocks arrive bare, and so does a `maxAmount` that is no object, since the outer block
    // checks that itself. The second case has two faults, a text duration and no stack volume; the
    // missing key is the one reported. Whole-valued reals such as 4000.0 are refused as integers.
    // Where no `std::string` takes part in the joining, `kStackVolume` is converted first, because
    // two character pointers cannot be added.
    const std::vector<Case> cases = {
        {"no decisive transitions",
         R"("indecisiveTransitions": {}, )" + shuffle + R"("smoothing": {}, )" + kStackVolume,
         R"(JsonFormatException: No field "decisiveTransitions" found inside block "playback")", 0},
        {"keys are looked up before objects are read",
         R"("decisiveTransitions": {"duration": "x"}, "indecisiveTransitions": {}, )" + shuffle + R"("smoothing": {})",
         R"(JsonFormatException: No field "stackVolume" found inside block "playback")", 0},
        {"real decisive duration",
         R"("decisiveTransitions": {"duration": 4000.0}, "indecisiveTransitions": {}, )" + shuffle +
             R"("smoothing": {}, )" + kStackVolume,
         R"(JsonFormatException: Field "duration" found inside "decisiveTransitions" has an unexpected type (Expected: [integer], Found: [real number]).)",
         0},
        {"indecisive not an object",
         R"("decisiveTransitions": {}, "indecisiveTransitions": 5, )" + shuffle + R"("smoothing": {}, )" + kStackVolume,
         R"(JsonFormatException: Field "indecisiveTransitions" found inside "playback" has an unexpected type (Expected: [object], Found: [integer]).)",
         0},
        {"shuffle without durations",
         R"("decisiveTransitions": {}, "indecisiveTransitions": {}, "shuffle": {}, "smoothing": {}, )" +
             std::string(kStackVolume),
         R"(JsonFormatException: No field "durations" found inside block "shuffle")", 0},
        {"shuffle entry without situation",
         R"("decisiveTransitions": {}, "indecisiveTransitions": {}, "shuffle": {"durations": [{"duration": 5}]}, "smoothing": {}, )" +
             std::string(kStackVolume),
         R"(JsonFormatException: No field "situation" found inside block "shuffle")", 0},
        {"real smoothing interval",
         R"("decisiveTransitions": {}, "indecisiveTransitions": {}, )" + shuffle +
             R"("smoothing": {"interval": 0.5}, )" + kStackVolume,
         R"(JsonFormatException: Field "interval" found inside "smoothing" has an unexpected type (Expected: [integer], Found: [real number]).)",
         0},
        {"stack volume without interval",
         R"("decisiveTransitions": {}, "indecisiveTransitions": {}, )" + shuffle +
             R"("smoothing": {}, "stackVolume": {"duration": 1})",
         R"(JsonFormatException: No field "interval" found inside block "stackVolume")", 1},
        {"max amount not an object", minimalMembers(R"(, "maxAmount": [])"),
         R"(JsonFormatException: Field "maxAmount" found inside "playback" has an unexpected type (Expected: [object], Found: [list]).)",
         0},
        {"max amount member text", minimalMembers(R"(, "maxAmount": {"music": "2"})"),
         R"(JsonFormatException: Field "music" found inside "maxAmount" has an unexpected type (Expected: [integer], Found: [text]).)",
         1},
    };
    for (const Case& c : cases) {
        try {
            (void)AppPlaybackConfig::fromJson(playback(c.members));
            // Unlike `FAIL`, this records the failure without leaving the test, so the remaining
            // cases still run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::exception& error) {
            // Bare errors are described by `what()` and wrapped ones by `text()`; the expected
            // texts rely on both starting with the exception's type name.
            const auto [text, wraps] = innermost(error);
            EXPECT_EQ(text, c.text) << c.name;
            EXPECT_EQ(wraps, c.wraps) << c.name;
        }
    }
}

TEST(AppPlaybackConfigTest, WrappedFailuresCarryTheObjectsText) {
    try {
        (void)AppPlaybackStackVolumeConfig::fromJson(OrderedJson::parse(R"({"duration": 1.5, "interval": 3})"));
        FAIL() << "no failure";
    } catch (const LWWrappedException& error) {
        // The data is the object written out again in compact form, so the spaces of the input are
        // gone.
        EXPECT_EQ(error.data(), R"({"duration":1.5,"interval":3})");
        EXPECT_EQ(error.toString(),
                  "Data: {\"duration\":1.5,\"interval\":3}\nWrapped exception: JsonFormatException: Field \"duration\" "
                  "found inside "
                  "\"stackVolume\" has an unexpected type (Expected: [integer], Found: [real number]).");
    }
}

TEST(AppPlaybackConfigMapperTest, RecordsRoundTrip) {
    const AppPlaybackConfigMapper mapper;
    // The numbers all differ from the defaults, so a field the mappers dropped would come back as
    // something else and break the final comparison.
    const AppPlaybackConfig config(
        AppPlaybackDecisiveTransitionsConfig{100}, AppPlaybackIndecisiveTransitionsConfig{200},
        AppPlaybackShuffleConfig{Durations{{"combat", 30}, {"relaxed", 90}}}, AppPlaybackSmoothingConfig{300, 10},
        AppPlaybackStackVolumeConfig{400, 20}, AppPlaybackMaxAmountConfig{4, 1});
    const AppPlaybackConfigSchema record = mapper.mapToB(config);
    // The lines below dereference the sub-record, so the test has to stop here if it is absent.
    ASSERT_TRUE(record.shuffle);
    // The map is split into two lists in its own order: index 0 is `combat` with 30 and index 1 is
    // `relaxed` with 90.
    EXPECT_EQ(record.shuffle->situations, (std::vector<std::string>{"combat", "relaxed"}));
    EXPECT_EQ(record.shuffle->durations, (std::vector<std::int64_t>{30, 90}));
    EXPECT_EQ(mapper.mapToA(record), config);

    // Unset maximum members stay unset in the record and read back as 3 and 2.
    const AppPlaybackConfig unset(AppPlaybackDecisiveTransitionsConfig{}, AppPlaybackIndecisiveTransitionsConfig{},
                                  AppPlaybackShuffleConfig{}, AppPlaybackSmoothingConfig{},
                                  AppPlaybackStackVolumeConfig{},
                                  AppPlaybackMaxAmountConfig{std::nullopt, std::nullopt});
    const AppPlaybackConfigSchema unsetRecord = mapper.mapToB(unset);
    ASSERT_TRUE(unsetRecord.maxAmount);
    EXPECT_EQ(unsetRecord.maxAmount->locals, std::nullopt);
    EXPECT_EQ(unsetRecord.maxAmount->music, std::nullopt);
    EXPECT_EQ(mapper.mapToA(unsetRecord).maxAmount(), (AppPlaybackMaxAmountConfig{3, 2}));
}

TEST(AppPlaybackConfigMapperTest, MissingSubRecordsTakeTheDefaultsButShuffleIsEmpty) {
    const AppPlaybackConfig config = AppPlaybackConfigMapper().mapToA(AppPlaybackConfigSchema{});
    EXPECT_EQ(config.decisiveTransitions().duration, 4000);
    EXPECT_EQ(config.indecisiveTransitions().duration, 15000);
    // A record without shuffle gives no situations at all, not the four that `defaults()` carries.
    EXPECT_TRUE(config.shuffle().durations.empty());
    EXPECT_EQ(config.smoothing(), (AppPlaybackSmoothingConfig{2000, 50}));
    EXPECT_EQ(config.stackVolume(), (AppPlaybackStackVolumeConfig{2000, 500}));
    EXPECT_EQ(config.maxAmount(), (AppPlaybackMaxAmountConfig{3, 2}));

    // Here the sub-records exist but their values are unset, and the defaults are filled in member
    // by member: 7 and unset become 7 and 2. Reading JSON does not do this; there `{"locals": 5}`
    // leaves `music` unset.
    AppPlaybackConfigSchema withoutValues;
    withoutValues.decisiveTransitions = AppPlaybackDecisiveTransitionsConfigSchema{std::nullopt};
    withoutValues.indecisiveTransitions = AppPlaybackIndecisiveTransitionsConfigSchema{std::nullopt};
    withoutValues.maxAmount = AppPlaybackMaxAmountConfigSchema{7, std::nullopt};
    const AppPlaybackConfig partial = AppPlaybackConfigMapper().mapToA(withoutValues);
    EXPECT_EQ(partial.decisiveTransitions().duration, 4000);
    EXPECT_EQ(partial.indecisiveTransitions().duration, 15000);
    EXPECT_EQ(partial.maxAmount(), (AppPlaybackMaxAmountConfig{7, 2}));

    // A new record carries the defaults of its class.
    EXPECT_EQ(AppPlaybackDecisiveTransitionsConfigSchema{}.duration, 4000);
    EXPECT_EQ(AppPlaybackStackVolumeConfigSchema{}.interval, 500);
    EXPECT_EQ(AppPlaybackMaxAmountConfigSchema{}.music, 2);
}

TEST(AppPlaybackConfigMapperTest, ShortDurationsListIsAnIndexErrorLongerOneIsCut) {
    AppPlaybackConfigSchema record;
    // The situations drive the pairing. `combat` at index 1 finds no duration in a list of one,
    // and the bounds-checked access throws instead of inventing a value.
    record.shuffle = AppPlaybackShuffleConfigSchema{{"relaxed", "combat"}, {900}};
    EXPECT_THROW((void)AppPlaybackConfigMapper().mapToA(record), std::out_of_range);
    // The reverse is tolerated: 300 at index 1 has no situation and is dropped.
    record.shuffle = AppPlaybackShuffleConfigSchema{{"relaxed"}, {900, 300}};
    EXPECT_EQ(AppPlaybackConfigMapper().mapToA(record).shuffle().durations, (Durations{{"relaxed", 900}}));
}

TEST(MapHelperTest, FirstOccurrenceWins) {
    // A repeated key is skipped together with its value, so later pairs stay aligned: the second
    // `a` uses up 3, and `c` still gets 4.
    EXPECT_EQ(MapHelper::combineTwoList<int>({"a", "b", "a", "c"}, {1, 2, 3, 4}),
              (InsertionOrderedMap<int>{{"a", 1}, {"b", 2}, {"c", 4}}));
    EXPECT_TRUE(MapHelper::combineTwoList<int>({}, {1}).empty());
}

const char* const kCurve = R"({"type": "type2", "constantNames": ["d"], "constantValues": [0.5]})";

TEST(TargetCurvesTest, ReadsWritesAndMapsTheFourCurves) {
    const std::string text = std::string(R"({"music": )") + kCurve + R"(, "combatMusic": )" + kCurve +
                             R"(, "locals": )" + kCurve +
                             R"(, "globals": {"type": "type7", "constantNames": [], "constantValues": []}})";
    const TargetCurves curves = TargetCurves::fromJson(OrderedJson::parse(text));
    EXPECT_EQ(curves.music().type(), FormulaType::type2);
    EXPECT_EQ(curves.globals().type(), FormulaType::type7);
    // Equality after a second reading shows that `toJson` writes what `fromJson` needs.
    EXPECT_EQ(TargetCurves::fromJson(curves.toJson()), curves);

    const TargetCurvesMapper mapper;
    EXPECT_EQ(mapper.mapToA(mapper.mapToB(curves)), curves);
    TargetCurvesSchema missing = mapper.mapToB(curves);
    // Curves have no fallback in the mapper: one absent sub-record makes the whole mapping throw,
    // unlike the playback settings, where defaults step in.
    missing.combatMusic.reset();
    EXPECT_THROW((void)mapper.mapToA(missing), std::runtime_error);
}

TEST(TargetCurvesTest, DefaultCurvesAreOneEverywhere) {
    const TargetCurves curves = TargetCurves::defaults();
    // The addresses point into `curves`, which has to outlive the loop. The comparison is exact,
    // without a tolerance, so the default formula must give precisely 1.0 at both ends and in
    // between.
    for (const Formula* curve : {&curves.music(), &curves.combatMusic(), &curves.locals(), &curves.globals()}) {
        for (double x : {0.0, 0.25, 0.5, 1.0}) {
            EXPECT_EQ(curve->evaluate(x), 1.0);
        }
    }
}

TEST(TargetCurvesTest, MissingCurveNamesTheBlock) {
    const std::string text =
        std::string(R"({"music": )") + kCurve + R"(, "combatMusic": )" + kCurve + R"(, "locals": )" + kCurve + "}";
    try {
        (void)TargetCurves::fromJson(OrderedJson::parse(text));
        FAIL() << "no failure";
    } catch (const NoFieldInBlockException& error) {
        // The text names the enclosing block, `targetCurves`, and the missing key, the last of the
        // four.
        EXPECT_EQ(error.toString(), R"(JsonFormatException: No field "globals" found inside block "targetCurves")");
    }
    // `music` lacks its constants here, and `locals` and `globals` are absent too. Only the
    // exception type is pinned, so which field is reported first stays open.
    const std::string broken = std::string(R"({"music": {"type": "type2"}, "combatMusic": )") + kCurve + "}";
    EXPECT_THROW((void)TargetCurves::fromJson(OrderedJson::parse(broken)), NoFieldInBlockException);
}

}  // namespace
}  // namespace lw
