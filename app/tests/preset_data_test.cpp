/*
 * Checks how a preset travels between its JSON text and PresetData, and how it behaves in memory.
 * PresetDocument::read parses the text and builds the object, toJson and PresetDocument::write
 * turn it back, and the tests compare both ends down to the byte. Faults in the text itself
 * surface as FormatException, while a wrong field inside a parsed document surfaces as
 * LWWrappedException around the error that caused it. Further tests cover copying, equality, the
 * empty preset and the asynchronous loading of factory presets. Many inputs are built from the
 * shared constants below, so a change there moves several tests at once.
 */
#include "model/preset_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/lw_exception_handler.h"
#include "test_support.h"

namespace lw {
namespace {

// A document with every field, written the way the document store writes it (compact,
// keys in document order). Backend-link keys are null: reading ignores them.
const std::string kFullDocument =
    R"({"meta":{"type":"preset","version":2},"preset":{"id":"0c6f1e2a-1f0b-11ef-9a3c-0242ac120002","aliasProductionCode":null,)"
    R"("vornAssetVariantHash":null,"vornAssetVariantProductionCode":null,"defaultLocal":3,"soundPanelName":"Effects",)"
    R"("locsitPanelName":"Places","defaultSituation":"mystical","defaultDisplayName":"Café ☕ Night",)"
    R"("skinAliasProductionCode":"SKIN-2","tags":["category=User","universe=Forest","colour=red"],)"
    R"("locals":[{"aliasProductionCode":"LOC-1","buttonIndex":0,"displayName":"Inn"},)"
    R"({"aliasProductionCode":"LOC-2","buttonIndex":8,"displayName":null}],)"
    R"("globals":[{"aliasProductionCode":"GLO-1","displayName":null}],)"
    R"("sounds":[{"aliasProductionCode":"SND-1","buttonIndex":11,"displayName":"Bell"}],)"
    R"("scenes":[{"id":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","name":"Ambush","listPosition":1,)"
    R"("parameters":{"buttonIndex":3,"situation":"combat","mood":"Dark","intensity":0.75,"globalsProductionCodes":["GLO-1"],)"
    R"("globalsIntensity":1.0,"trianglePosition":[0.25,1.5e-07,0.0],"musicAliasProductionCode":null},)"
    R"("updatedTime":"2025-03-04T05:06:07.089123Z"}],)"
    R"("special":[{"aliasProductionCode":"OTQU06-A1","type":"winCombat"},{"aliasProductionCode":"DPFP07-A1","type":"loseCombat"}],)"
    R"("situationMapping":[{"relaxed":"Calm","mystical":"Eerie","combat":"Fight"}]}})";

// Puts the text of some members, without braces, into a preset document. The text goes in as it
// stands, so the caller has to separate the members with commas and leave none at either end.
std::string minimalPreset(const std::string& members) {
    return R"({"meta":{"type":"preset","version":2},"preset":{)" + members + "}}";
}

// The members besides the id that a preset cannot be read without, as the missing-field cases
// further down show. "sounds" is left out because a document without it still reads and gives an
// empty list.
const std::string kRequiredRest = R"("locals":[],"globals":[],"scenes":[],"special":[])";
// The id is in upper case, so a test that reads it back sees the lower-case form. kRequiredRest
// has to stay defined above, because such constants are initialised in the order of their
// definition within a source file. The helpers of the broken-document test cut this text by
// position and rely on its having no spaces around commas and colons.
const std::string kRequired = R"("id":"ABCDEF01-0000-1000-8000-00AABBCCDDEE",)" + kRequiredRest;

class PresetDataTest : public test::AppTest {};

TEST_F(PresetDataTest, DocumentWithEveryFieldRoundTripsByteForByte) {
    const PresetData preset = PresetDocument::read(kFullDocument);
    // Equal text asks for more than equal values: the order of the keys, the null entries, the
    // non-ASCII name and the form of numbers such as 1.5e-07 must come out as they went in.
    EXPECT_EQ(PresetDocument::write(preset), kFullDocument);
    // A second pass through reader and writer must change nothing further, so a preset does not
    // drift when it is stored repeatedly.
    EXPECT_EQ(PresetDocument::write(PresetDocument::read(PresetDocument::write(preset))), kFullDocument);

    EXPECT_EQ(preset.defaultLocalButtonInt(), 3);
    EXPECT_EQ(preset.locsitPanelName(), "Places");
    EXPECT_EQ(preset.defaultDisplayName(), "Café ☕ Night");
    // ASSERT rather than EXPECT, because the next check indexes the list and would read past its
    // end if the scene were missing.
    ASSERT_EQ(preset.scenes().size(), 1U);
    EXPECT_EQ(preset.scenes()[0]->parameters().trianglePosition()[1], 1.5e-07);
    ASSERT_EQ(preset.specials().size(), 2U);
    EXPECT_EQ(preset.specials()[1]->type(), SpecialType::loseCombat);
    ASSERT_EQ(preset.situationMapping().size(), 1U);
    EXPECT_EQ(preset.situationMapping()[0]->mystical(), "Eerie");
    EXPECT_EQ(preset.getAssetVariantType(), AssetVariantType::preset);
}

TEST_F(PresetDataTest, MinimalDocumentReadsWithTheDefaults) {
    // Only the required members are given, so apart from the id the values checked below come from
    // the reader's defaults.
    const PresetData preset = PresetDocument::read(minimalPreset(kRequired));
    EXPECT_EQ(preset.id().text(), "abcdef01-0000-1000-8000-00aabbccddee");
    EXPECT_EQ(preset.defaultLocalButtonInt(), 0);
    EXPECT_EQ(preset.soundPanelName(), "Sounds");
    EXPECT_EQ(preset.locsitPanelName(), "Locations");
    EXPECT_EQ(preset.defaultSituation(), "relaxed");
    EXPECT_EQ(preset.defaultDisplayName(), "My Preset");
    EXPECT_TRUE(preset.sounds().empty());
    EXPECT_TRUE(preset.situationMapping().empty());
    EXPECT_TRUE(preset.tags().items().empty());
    EXPECT_FALSE(preset.skinAliasProductionCode());
    // Writing spells the defaults out: the five members given come back together with the optional
    // ones, where an absent code becomes null and an absent list becomes [].
    EXPECT_EQ(
        PresetDocument::write(preset),
        R"({"meta":{"type":"preset","version":2},"preset":{"id":"abcdef01-0000-1000-8000-00aabbccddee","aliasProductionCode":null,"vornAssetVariantHash":null,)"
        R"("vornAssetVariantProductionCode":null,"defaultLocal":0,"soundPanelName":"Sounds","locsitPanelName":"Locations",)"
        R"("defaultSituation":"relaxed","defaultDisplayName":"My Preset","skinAliasProductionCode":null,"tags":[],"locals":[],)"
        R"("globals":[],"sounds":[],"scenes":[],"special":[],"situationMapping":[]}})");

    // For these three lists null counts the same as a missing member. That is no general rule:
    // null for "locals" or for "soundPanelName" is refused in the broken-document cases.
    const PresetData nulls =
        PresetDocument::read(minimalPreset(kRequired + R"(,"sounds":null,"situationMapping":null,"tags":null)"));
    EXPECT_TRUE(nulls.sounds().empty());
    EXPECT_TRUE(nulls.situationMapping().empty());
    EXPECT_TRUE(nulls.tags().items().empty());
    // The value 1 differs from the default 0, so this shows that a given button wins over the
    // default.
    EXPECT_EQ(PresetDocument::read(minimalPreset(kRequired + R"(,"defaultLocal":1)")).defaultLocalButtonInt(), 1);
}

TEST_F(PresetDataTest, UpperCaseIdReadsAsTheSamePreset) {
    const PresetData upper =
        PresetDocument::read(minimalPreset(R"("id":"0C6F1E2A-1F0B-11EF-9A3C-0242AC120002",)" + kRequiredRest));
    const PresetData lower =
        PresetDocument::read(minimalPreset(R"("id":"0c6f1e2a-1f0b-11ef-9a3c-0242ac120002",)" + kRequiredRest));
    // The id is brought to lower case on the way in, so two spellings of one UUID compare equal
    // and the written document carries the lower-case one.
    EXPECT_EQ(upper.id(), lower.id());
    EXPECT_EQ(upper.toJson()["id"], "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002");
}

// The innermost error of a chain of wrapped exceptions, and how many wraps led to it.
std::pair<std::string, int> presetDataInnermost(const LWWrappedException& error) {
    // Counting starts at 1 because the error passed in is a wrapper already. A sound without a
    // button gives 2: the wrapper of the preset holds another wrapper, and that one holds the
    // JsonFormatException.
    int depth = 1;
    Error inner = error.error();
    // The cast gives a null pointer once the held error is of another type. That ends the walk,
    // and inner is then the root cause.
    while (const auto* next = inner.as<LWWrappedException>()) {
        inner = next->error();
        ++depth;
    }
    return {inner.text(), depth};
}

TEST_F(PresetDataTest, BrokenDocumentsGiveTheReadersTexts) {
    // One broken document, the text expected of its innermost error and the number of wrappers
    // around it. The name only goes into failure messages, to tell the cases of the loop apart.
    struct Case {
        const char* name;
        std::string document;
        std::string text;
        int wraps;
    };
    // The fault of this scene is "intensity":1. Without a decimal point JSON parsing yields an
    // integer, and the reader insists on a real number; 0.5 for "globalsIntensity" has the right
    // type.
    const std::string scene =
        R"({"name":"A","listPosition":1,"updatedTime":"2025-03-04T05:06:07.000Z","parameters":{"buttonIndex":0,)"
        R"("situation":"relaxed","mood":"Dark","intensity":1,"globalsIntensity":0.5,"trianglePosition":[]}})";
    // Cuts one list member out of kRequired together with the comma before it. For "locals" the
    // member is 11 characters long, so its closing bracket lies 10 after its start, and 10 + 2 =
    // 12 characters go, beginning at the comma. The search for ']' makes this fit for list members
    // only; for "id" it would run on to the bracket of the following list.
    const auto without = [](const std::string& key) {
        std::string members = kRequired;
        const std::size_t at = members.find("\"" + key + "\"");
        const std::size_t end = members.find(']', at);
        members.erase(at == 0 ? at : at - 1, end - at + 2);
        return minimalPreset(members);
    };
    // Appends optional members after the required ones. The joining comma is added here, so the
    // argument must not begin with one.
    const auto with = [](const std::string& extra) { return minimalPreset(kRequired + "," + extra); };
    // Swaps the value of one member of kRequired. The value starts after the key, its two quotes
    // and the colon: for "id" at position 0 that is 0 + 2 + 3 = 5. It ends before the next comma
    // or brace, so an old value must not contain either; "special" comes last and has neither
    // after it, which is why npos stands for the end of the text.
    const auto replacing = [](const std::string& key, const std::string& value) {
        std::string members = kRequired;
        const std::size_t at = members.find("\"" + key + "\":");
        const std::size_t start = at + key.size() + 3;
        const std::size_t end = members.find_first_of(",}", start);
        members.replace(start, (end == std::string::npos ? members.size() : end) - start, value);
        return minimalPreset(members);
    };
    // The wrap count tells which readers add a layer. A bad sound, scene or special entry gives 2,
    // one for the entry and one for the preset, while a bad location or situation entry gives 1
    // like a bad field of the preset itself. The block named in a text is the one that holds the
    // field, so a missing sound button names "sounds" and not "preset".
    const std::vector<Case> cases = {
        {"no preset block", R"({"meta":{"type":"preset","version":2}})",
         R"(JsonFormatException: No field "preset" found inside block "preset")", 1},
        {"preset block not an object", R"({"preset":[]})",
         R"(JsonFormatException: Field "preset" found inside "preset" has an unexpected type (Expected: [object], Found: [list]).)",
         1},
        {"no id", minimalPreset(kRequiredRest), R"(JsonFormatException: No field "id" found inside block "preset")", 1},
        {"number id", replacing("id", "5"),
         R"(JsonFormatException: Field "id" found inside "preset" has an unexpected type (Expected: [text], Found: [integer]).)",
         1},
        {"no locals", without("locals"), R"(JsonFormatException: No field "locals" found inside block "preset")", 1},
        {"null locals", replacing("locals", "null"),
         R"(JsonFormatException: Field "locals" found inside "preset" has an unexpected type (Expected: [list of objects], Found: [null]).)",
         1},
        {"location not an object", replacing("locals", "[5]"),
         R"(JsonFormatException: Field "locals" found inside "preset" has an unexpected type (Expected: [list of objects], Found: [list with integer element]).)",
         1},
        {"no globals", without("globals"), R"(JsonFormatException: No field "globals" found inside block "preset")", 1},
        {"no scenes", without("scenes"), R"(JsonFormatException: No field "scenes" found inside block "preset")", 1},
        {"no combat music", without("special"),
         R"(JsonFormatException: No field "special" found inside block "preset")", 1},
        {"real default location", with(R"("defaultLocal":1.0)"),
         R"(JsonFormatException: Field "defaultLocal" found inside "preset" has an unexpected type (Expected: [integer], Found: [real number]).)",
         1},
        {"null panel name", with(R"("soundPanelName":null)"),
         R"(JsonFormatException: Field "soundPanelName" found inside "preset" has an unexpected type (Expected: [text], Found: [null]).)",
         1},
        {"number skin", with(R"("skinAliasProductionCode":4)"),
         R"(JsonFormatException: Field "skinAliasProductionCode" found inside "preset" has an unexpected type (Expected: [text], Found: [integer]).)",
         1},
        {"tags not a list", with(R"("tags":"category=User")"),
         R"(JsonFormatException: Field "tags" found inside "preset" has an unexpected type (Expected: [list], Found: [text]).)",
         1},
        {"number tag", with(R"("tags":["category=User",7])"),
         "JsonFormatException: Field \"tags\" contains values that cannot be converted to [list of texts].\nReason: "
         "element 1 is integer, not text",
         1},
        {"sounds not a list", with(R"("sounds":{})"),
         R"(JsonFormatException: Field "sounds" found inside "preset" has an unexpected type (Expected: [list of objects], Found: [object]).)",
         1},
        {"location button out of range", replacing("locals", R"([{"aliasProductionCode":"L","buttonIndex":9}])"),
         R"(Unknown buttonIndex value "9")", 1},
        {"sound without button", with(R"("sounds":[{"aliasProductionCode":"S"}])"),
         R"(JsonFormatException: No field "buttonIndex" found inside block "sounds")", 2},
        {"scene with integer intensity", replacing("scenes", "[" + scene + "]"),
         R"(JsonFormatException: Field "intensity" found inside "scenes" has an unexpected type (Expected: [real number], Found: [integer]).)",
         2},
        {"unknown combat music type", replacing("special", R"([{"aliasProductionCode":"M","type":"draw"}])"),
         R"(Invalid combat music type "draw"; supported values are "winCombat" and "loseCombat")", 2},
        {"situation names without combat", with(R"("situationMapping":[{"relaxed":"a","mystical":"b"}])"),
         R"(JsonFormatException: No field "combat" found inside block "situationMapping")", 1},
    };
    for (const Case& c : cases) {
        // The text is parsed here and handed to fromJson directly, so the check of data() below
        // can compare with the dump of the very document that was read.
        const OrderedJson document = OrderedJson::parse(c.document);
        try {
            (void)PresetData::fromJson(document);
            // Recorded without leaving the loop, so a case that unexpectedly reads well does not
            // hide the results of the cases after it.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const LWWrappedException& error) {
            const auto [text, wraps] = presetDataInnermost(error);
            EXPECT_EQ(text, c.text) << c.name;
            EXPECT_EQ(wraps, c.wraps) << c.name;
            // The outermost wrapper carries the whole document, even where the failure happened
            // deep inside a single entry.
            EXPECT_EQ(error.data(), document.dump()) << c.name;
        }
    }
}

TEST_F(PresetDataTest, WrappedFailureTextNamesTheDocumentAndTheError) {
    // The id is valid, so the first required member found missing is "locals". The text is already
    // in compact form, which lets it stand unchanged after "Data: " in the expected message.
    const std::string document = R"({"preset":{"id":"0c6f1e2a-1f0b-11ef-9a3c-0242ac120002"}})";
    try {
        (void)PresetDocument::read(document);
        FAIL() << "no failure";
    } catch (const LWWrappedException& error) {
        EXPECT_EQ(error.toString(),
                  "Data: " + document +
                      "\nWrapped exception: JsonFormatException: No field \"locals\" found inside block \"preset\"");
    }
}

TEST_F(PresetDataTest, UndecodableDocumentsAreFormatErrors) {
    // Nested far too deep to walk: refused before the parser runs.
    const std::string deep = R"({"preset": )" + std::string(40000, '[') + std::string(40000, ']') + "}";
    EXPECT_THROW((void)PresetDocument::read(deep), FormatException);
    // Three more ways to fail before any field is looked at: text that breaks off, valid JSON
    // whose top level is a list instead of an object, and a string holding the byte 0xFF, which
    // never occurs in UTF-8. None of them is wrapped, unlike the field errors above.
    EXPECT_THROW((void)PresetDocument::read("{\"preset\":"), FormatException);
    EXPECT_THROW((void)PresetDocument::read("[1, 2]"), FormatException);
    EXPECT_THROW((void)PresetDocument::read("{\"preset\": \"\xff\"}"), FormatException);
}

TEST_F(PresetDataTest, BackendLinkFieldsAreNotReadAndTheVariantIdIsNotWritten) {
    // The backend links are set through copyWith because the reader ignores them, so no document
    // could bring them in.
    const PresetData linked = PresetDocument::read(kFullDocument)
                                  .copyWith({.aliasProductionCode = "PRE-1",
                                             .assetVariantId = 77,
                                             .vornAssetVariantHash = "hash",
                                             .vornAssetVariantProductionCode = "PC-1"});
    const OrderedJson written = linked.toJson();
    EXPECT_EQ(written["aliasProductionCode"], "PRE-1");
    EXPECT_EQ(written["vornAssetVariantHash"], "hash");
    // The variant id lives in memory only, whereas the production code and the hash are written.
    EXPECT_FALSE(written.contains("assetVariantId"));
    EXPECT_EQ(linked.toString(), "{ AVId:77, PC:PC-1, hash: hash, uuid: 0c6f1e2a-1f0b-11ef-9a3c-0242ac120002 }");

    // The text now holds real link values instead of nulls, and reading must still leave them
    // unset. The checks after these four make sure that the user's own content survives the same
    // trip.
    const PresetData reread = PresetDocument::read(PresetDocument::write(linked));
    EXPECT_FALSE(reread.aliasProductionCode());
    EXPECT_FALSE(reread.assetVariantId());
    EXPECT_FALSE(reread.vornAssetVariantHash());
    EXPECT_FALSE(reread.vornAssetVariantProductionCode());
    EXPECT_EQ(reread.locsitPanelName(), "Places");
    EXPECT_EQ(reread.specials().size(), 2U);
    EXPECT_EQ(reread.situationMapping().size(), 1U);
    EXPECT_EQ(reread.tags().asKeyValueList(),
              (std::vector<std::string>{"category=User", "universe=Forest", "colour=red"}));
}

TEST_F(PresetDataTest, MalformedTagIsReportedAndDroppedOnTheNextWrite) {
    // The handler is a process-wide instance whose queue may already hold entries, so the checks
    // count from its present size instead of from zero.
    const std::size_t before = LWExceptionHandler::instance().presentation().queue().size();
    // A tag needs exactly one '=' between key and value: "broken" has none and "a=b=c" has two.
    // Neither makes the read fail.
    const PresetData preset = PresetDocument::read(
        minimalPreset(kRequired + R"(,"defaultDisplayName":"Woods","tags":["category=User","broken","a=b=c"])"));
    EXPECT_EQ(preset.toJson()["tags"], OrderedJson::parse(R"(["category=User"])"));
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    // One report per malformed tag, in document order. The size is asserted first because the
    // queue is indexed right after; the display name "Woods" in the texts tells which preset the
    // tag came from.
    ASSERT_EQ(queue.size(), before + 2);
    EXPECT_EQ(queue[before]->error.text(),
              "LWAliasTagHandler: Malformed alias tag: broken DiagnosticData:  Data:Woods");
    EXPECT_EQ(queue[before + 1]->error.text(),
              "LWAliasTagHandler: Malformed alias tag: a=b=c DiagnosticData:  Data:Woods");
}

TEST_F(PresetDataTest, EqualityLeavesOutPanelNameSpecialsAndTagsAndComparesScenesByIdentity) {
    const PresetData preset = PresetDocument::read(kFullDocument);
    // Replaces the specials and the tags and leaves the rest as it was, so the equality below
    // shows that neither of the two takes part in it.
    const PresetData retagged = preset.copyWith({.specials = std::vector<SpecialConfigRef>{},
                                                 .tagsAsStringList = std::vector<std::string>{"category=Factory"}});
    EXPECT_EQ(preset, retagged);
    // Equal presets must hash alike, or a hashed container would treat them as different keys.
    // Anything left out of equality therefore has to stay out of hashCode too.
    EXPECT_EQ(preset.hashCode(), retagged.hashCode());

    // Another panel name only through a new preset: copyWith keeps it.
    const PresetData otherPanel =
        PresetDocument::read(std::string(kFullDocument).replace(kFullDocument.find("\"Places\""), 8, "\"Elsewhere\""));
    EXPECT_EQ(otherPanel.locsitPanelName(), "Elsewhere");
    // Its scenes are new objects, so it differs; with the same scene objects it is equal.
    EXPECT_NE(preset, otherPanel);
    // The copy takes over the scene and situation objects of the first preset while its panel is
    // still called "Elsewhere". That the two are equal now shows that the panel name does not
    // count.
    EXPECT_EQ(preset, otherPanel.copyWith({.scenes = preset.scenes(), .situationMapping = preset.situationMapping()}));

    EXPECT_EQ(preset, preset.copyWith());
    EXPECT_EQ(std::hash<PresetData>{}(preset), std::hash<PresetData>{}(preset.copyWith()));
    // The one location given matches the first of the original two, so the difference here is the
    // missing second one.
    EXPECT_NE(preset, preset.copyWith({.locals = std::vector<LocalConfig>{LocalConfig("LOC-1", 0, "Inn")}}));
    EXPECT_NE(preset, preset.copyWith({.defaultDisplayName = "Other"}));
}

TEST_F(PresetDataTest, CopyKeepsWhatIsNotGiven) {
    const PresetData preset = PresetDocument::read(kFullDocument).copyWith({.assetVariantId = 9});
    // nullopt means "not given", so the copy keeps "SKIN-2"; a code cannot be cleared this way. An
    // empty list, by contrast, is a given value and does replace the sounds.
    const PresetData copy =
        preset.copyWith({.skinAliasProductionCode = std::nullopt, .sounds = std::vector<SoundConfig>{}});
    EXPECT_EQ(copy.skinAliasProductionCode(), "SKIN-2");
    EXPECT_EQ(copy.assetVariantId(), 9);
    EXPECT_TRUE(copy.sounds().empty());
    EXPECT_EQ(copy.locals(), preset.locals());
    // The scenes are held by pointer, and the copy shares the same scene object instead of cloning
    // it.
    EXPECT_EQ(copy.scenes()[0], preset.scenes()[0]);
    EXPECT_EQ(copy.locsitPanelName(), "Places");
    EXPECT_EQ(copy.defaultSituation(), "mystical");
    EXPECT_EQ(copy.tags().asKeyValueList(), preset.tags().asKeyValueList());
    // The re-parsed tags carry the copy's diagnostic data.
    EXPECT_EQ(copy.tags().diagnosticData().assetVariantId, 9);
}

TEST_F(PresetDataTest, EmptyPresetOfAUniverse) {
    const PresetData preset = PresetData::empty("Forest");
    // The name of the new preset is derived from the test clock, so the clock must read the same
    // here as when the preset was made; nothing may advance it in between.
    const std::uint64_t micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time.wallNow().time_since_epoch()).count());
    // The microseconds are folded to 30 bits: the part above bit 29 is XORed onto the low part and
    // the mask drops the rest. For 1073741824, which is 2^30, the shift gives 1, the XOR
    // 1073741825 and the mask 1, so the name would be "Empty Preset 1". The number stays between 0
    // and 1073741823.
    EXPECT_EQ(preset.defaultDisplayName(), "Empty Preset " + std::to_string((micros ^ (micros >> 30)) & 0x3FFFFFFF));
    EXPECT_EQ(preset.tags().asKeyValueList(), (std::vector<std::string>{"category=User", "universe=Forest"}));
    ASSERT_EQ(preset.specials().size(), 2U);
    EXPECT_EQ(preset.specials()[0]->aliasProductionCode(), "OTQU06-A1");
    EXPECT_EQ(preset.specials()[1]->aliasProductionCode(), "DPFP07-A1");
    EXPECT_EQ(preset.id().text().size(), 36U);
    // In the text form of a UUID, 8 and 4 digits with their hyphens take up positions 0 to 13, so
    // position 14 holds the version digit; '1' marks a time-based id.
    EXPECT_EQ(preset.id().text()[14], '1');
    EXPECT_TRUE(preset.locals().empty() && preset.globals().empty() && preset.sounds().empty() &&
                preset.scenes().empty());
    EXPECT_EQ(preset.locsitPanelName(), "Locations");
    EXPECT_EQ(preset.soundPanelName(), "Sounds");
    EXPECT_EQ(preset.defaultSituation(), "relaxed");
    // Asking twice for the same universe must still give two distinct ids.
    EXPECT_NE(PresetData::empty("Forest").id(), preset.id());
}

TEST_F(PresetDataTest, FactoryPresetCarriesOnlyTheFactoryTag) {
    const std::string path = home + "/factory.lwpreset";
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the load begins.
    std::ofstream(path, std::ios::binary) << kFullDocument;
    Task<PresetData> task = PresetData::fromFactoryPreset(path);
    // Loading is asynchronous and needs the event loop to run. The result is taken only after
    // isDone, and the assertion stops the test if that never comes.
    ASSERT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
    const PresetData preset = task.result();
    // The document brings three tags, among them category=User. Loading it as a factory preset
    // replaces the whole list instead of adding to it.
    EXPECT_EQ(preset.tags().asKeyValueList(), (std::vector<std::string>{"category=Factory"}));
    EXPECT_EQ(preset.defaultDisplayName(), "Café ☕ Night");

    std::ofstream(home + "/list.lwpreset", std::ios::binary) << "[]";
    std::ofstream(home + "/broken.lwpreset", std::ios::binary) << R"({"preset":{}})";
    // The three loads are started together and waited for together, so one failing must not keep
    // the others from finishing.
    Task<PresetData> missing = PresetData::fromFactoryPreset(home + "/absent.lwpreset");
    Task<PresetData> list = PresetData::fromFactoryPreset(home + "/list.lwpreset");
    Task<PresetData> broken = PresetData::fromFactoryPreset(home + "/broken.lwpreset");
    ASSERT_TRUE(test::pumpUntil([&] { return missing.isDone() && list.isDone() && broken.isDone(); }));
    // A failure inside a task stays there until result() throws it. The type tells the stage: an
    // absent file gives a runtime_error, a document that is no object a FormatException, and an
    // object with an empty preset block a wrapped field error.
    EXPECT_THROW((void)missing.result(), std::runtime_error);
    EXPECT_THROW((void)list.result(), FormatException);
    EXPECT_THROW((void)broken.result(), LWWrappedException);
}

}  // namespace
}  // namespace lw
