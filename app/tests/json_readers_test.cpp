/*
 * Checks the typed JSON field readers on small in-memory documents: the values they give, the
 * defaults they fall back on, and the type and exact text of the exceptions they throw. Most tests
 * read one constant block that holds a field of each needed kind and lacks the key "absent", so a
 * case is just a reader, a key and a block name. The tests change nothing they share and can run
 * in any order. The last ones cover the ordered document type, enum lookup by text and the making
 * of identifiers.
 */
#include "services/json_readers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace lw {
namespace {

// The keys tell the kind of value, and the tests depend on that. "text" holds "3" so that a reader
// which quietly turned digits into a number would be caught. "null" is a key that is present with
// a null value, which differs from "absent", a key that must never be added here. The upper-case
// "id" lets a test see that reading lowers it.
const OrderedJson kBlock = OrderedJson::parse(R"({
    "text": "3", "integer": 3, "real": 2.5, "null": null, "flag": true,
    "list": [1, 2.5], "mixed": [1, "a"], "texts": ["a", "b"], "textsWithNumber": ["a", 7],
    "object": {"a": 1}, "objects": [{"a": 1}, {"b": 2}], "objectsWithText": [{"a": 1}, "x"],
    "id": "9E1F7B2A-0000-1000-8000-00AABBCCDDEE"
})");

// The read is kept as a function so that it runs, and throws, inside the loop's try block and not
// while the table is being built.
struct ErrorCase {
    const char* name;
    std::function<void()> read;
    const char* text;
};

// The pairs of kinds are chosen where readers could be too lenient. The literal 3 is refused by
// getJsonField<double>, though getJsonDoubleField takes it. An optional field of the wrong kind is
// still an error. A wrong element is reported in two ways: lists of numbers or texts say the
// values cannot be converted, while a list of objects reports an unexpected type and names the
// kind of the offending element. A block that is not an object, such as an empty list, counts as
// one without the field.
TEST(JsonReadersTest, ErrorTextsNameTheFieldAndTheBlock) {
    const ErrorCase cases[] = {
        {"missing field", [] { (void)getJsonField<std::string>(kBlock, "absent", "scenes"); },
         "JsonFormatException: No field \"absent\" found inside block \"scenes\""},
        {"text is not an integer", [] { (void)getJsonField<std::int64_t>(kBlock, "text", "preset"); },
         "JsonFormatException: Field \"text\" found inside \"preset\" has an unexpected type (Expected: [integer], "
         "Found: [text])."},
        {"null is a wrong kind", [] { (void)getJsonField<std::string>(kBlock, "null", "preset"); },
         "JsonFormatException: Field \"null\" found inside \"preset\" has an unexpected type (Expected: [text], Found: "
         "[null])."},
        {"an integer literal is not a real", [] { (void)getJsonField<double>(kBlock, "integer", "parameters"); },
         "JsonFormatException: Field \"integer\" found inside \"parameters\" has an unexpected type (Expected: [real "
         "number], Found: [integer])."},
        {"optional of the wrong kind", [] { (void)getJsonOptionalField<bool>(kBlock, "text", "meta"); },
         "JsonFormatException: Field \"text\" found inside \"meta\" has an unexpected type (Expected: [boolean], "
         "Found: [text])."},
        {"double from text", [] { (void)getJsonDoubleField(kBlock, "text", "formula"); },
         "JsonFormatException: Field \"text\" found inside \"formula\" has an unexpected type (Expected: [real "
         "number], Found: [text])."},
        {"object expected", [] { (void)getJsonObjectField(kBlock, "list", "lwasset"); },
         "JsonFormatException: Field \"list\" found inside \"lwasset\" has an unexpected type (Expected: [object], "
         "Found: [list])."},
        {"list expected", [] { (void)getJsonListField(kBlock, "object", "scene"); },
         "JsonFormatException: Field \"object\" found inside \"scene\" has an unexpected type (Expected: [list], "
         "Found: [object])."},
        {"double list with a text", [] { (void)getJsonDoubleListField(kBlock, "mixed", "scene"); },
         "JsonFormatException: Field \"mixed\" contains values that cannot be converted to [list of real numbers]."},
        {"text list with a number", [] { (void)getJsonStringListField(kBlock, "textsWithNumber", "formula"); },
         "JsonFormatException: Field \"textsWithNumber\" contains values that cannot be converted to [list of texts].\n"
         "Reason: element 1 is integer, not text"},
        {"object list with a text", [] { (void)getJsonObjectListField(kBlock, "objectsWithText", "preset"); },
         "JsonFormatException: Field \"objectsWithText\" found inside \"preset\" has an unexpected type (Expected: "
         "[list of objects], Found: [list with text element])."},
        {"object list from an object", [] { (void)getJsonObjectListField(kBlock, "object", "preset"); },
         "JsonFormatException: Field \"object\" found inside \"preset\" has an unexpected type (Expected: [list of "
         "objects], Found: [object])."},
        {"uuid from a number", [] { (void)getJsonUuidField(kBlock, "integer", "scene"); },
         "JsonFormatException: Field \"integer\" found inside \"scene\" has an unexpected type (Expected: [text], "
         "Found: [integer])."},
        {"uuid missing", [] { (void)getJsonUuidField(kBlock, "absent", "scene"); },
         "JsonFormatException: No field \"absent\" found inside block \"scene\""},
        {"reading from a value that is not an object",
         [] { (void)getJsonField<int>(OrderedJson::array(), "a", "list block"); },
         "JsonFormatException: No field \"a\" found inside block \"list block\""},
    };
    for (const ErrorCase& c : cases) {
        try {
            c.read();
            // A non-fatal failure, so the remaining cases still run. An exception of a type other
            // than JsonFormatException would leave the loop and end the test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const JsonFormatException& e) {
            // The whole text is compared, prefix and punctuation included, so a change of wording
            // in the readers has to be made here too.
            EXPECT_EQ(e.toString(), c.text) << c.name;
        }
    }
}

// An accepted text is hexadecimal in groups of 8-4-4-4-12, with an optional "-p" at the end, and
// comes back in lower case. Some refused texts come close on purpose: "dashes moved" has the right
// 36 characters, so checking the length is not enough, and "uuid then a path" begins with a
// complete identifier, so the match must cover the text to its end.
TEST(JsonReadersTest, UuidFieldTakesOnlyTheIdentifierForm) {
    struct Case {
        const char* name;
        std::string text;
        const char* read;  // nullptr: refused
    };
    const std::vector<Case> cases = {
        {"upper case", "9E1F7B2A-0000-1000-8000-00AABBCCDDEE", "9e1f7b2a-0000-1000-8000-00aabbccddee"},
        {"private ending", "9e1f7b2a-0000-1000-8000-00aabbccddee-p", "9e1f7b2a-0000-1000-8000-00aabbccddee-p"},
        {"parent folders", "../../escaped", nullptr},
        {"absolute path", "/tmp/escaped", nullptr},
        {"empty", "", nullptr},
        {"short", "9e1f7b2a-0000-1000-8000", nullptr},
        {"not hexadecimal", "9e1f7b2a-0000-1000-8000-00aabbccddeg", nullptr},
        {"dashes moved", "9e1f7b2a0-000-1000-8000-00aabbccddee", nullptr},
        {"uuid then a path", "9e1f7b2a-0000-1000-8000-00aabbccddee/../x", nullptr},
        {"other ending", "9e1f7b2a-0000-1000-8000-00aabbccddee-q", nullptr},
    };
    for (const Case& c : cases) {
        // The JSON library reads a braced list of pairs that start with a text as an object, so
        // this is {"id": ...} and not a list.
        const OrderedJson block = {{"id", c.text}};
        if (c.read != nullptr) {
            EXPECT_EQ(getJsonUuidField(block, "id", "global").text(), c.read) << c.name;
            continue;
        }
        try {
            (void)getJsonUuidField(block, "id", "global");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const JsonFormatException& e) {
            // Only the first sentence is looked for, which leaves open whether a reason or the
            // input follows it.
            EXPECT_NE(e.message().find("Field \"id\" contains values that cannot be converted to [UUID]."),
                      std::string::npos)
                << c.name << ": " << e.message();
        }
    }
}

// A missing key, a value of the wrong kind and a list with an element that cannot be converted
// each have their own type. Callers can tell them apart, or catch them together as
// JsonFormatException, as the tables above do.
TEST(JsonReadersTest, ExceptionTypesMatchTheFailure) {
    EXPECT_THROW((void)getJsonField<int>(kBlock, "absent", "b"), NoFieldInBlockException);
    EXPECT_THROW((void)getJsonField<int>(kBlock, "text", "b"), UnexceptedFieldTypeException);
    EXPECT_THROW((void)getJsonDoubleListField(kBlock, "mixed", "b"), DataConvertFailedException);
}

// Reason and input each get a line of their own after the first sentence. The "mixed" case in the
// error table ends after that sentence, so the lines appear only when there is something to put in
// them.
TEST(JsonReadersTest, DataConvertFailedCarriesReasonAndInput) {
    EXPECT_EQ(
        DataConvertFailedException("k", "T", "why", "input").toString(),
        "JsonFormatException: Field \"k\" contains values that cannot be converted to [T].\nReason: why\nInput: input");
}

TEST(JsonReadersTest, ValuesOfTheWantedKind) {
    EXPECT_EQ(getJsonField<std::string>(kBlock, "text", "b"), "3");
    EXPECT_EQ(getJsonField<std::int64_t>(kBlock, "integer", "b"), 3);
    EXPECT_EQ(getJsonField<double>(kBlock, "real", "b"), 2.5);
    EXPECT_TRUE(getJsonField<bool>(kBlock, "flag", "b"));
    EXPECT_TRUE(getJsonField<OrderedJson>(kBlock, "null", "b").is_null());
    EXPECT_EQ(getJsonDoubleField(kBlock, "integer", "b"), 3.0);
    EXPECT_EQ(getJsonDoubleListField(kBlock, "list", "b"), (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(getJsonStringListField(kBlock, "texts", "b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(getJsonObjectListField(kBlock, "objects", "b").size(), 2u);
    EXPECT_EQ(getJsonListField(kBlock, "mixed", "b").size(), 2u);
    EXPECT_EQ(getJsonObjectField(kBlock, "object", "b")["a"], 1);
    EXPECT_EQ(getJsonUuidField(kBlock, "id", "b").text(), "9e1f7b2a-0000-1000-8000-00aabbccddee");
}

TEST(JsonReadersTest, DefaultsOnlyForAbsentKeys) {
    EXPECT_EQ(getJsonField<std::string>(kBlock, "absent", "b", std::string("fallback")), "fallback");
    // The key exists but holds 3, so the default must not hide the wrong kind.
    EXPECT_THROW((void)getJsonField<std::string>(kBlock, "integer", "b", std::string("fallback")),
                 UnexceptedFieldTypeException);
    EXPECT_EQ(getJsonDoubleField(kBlock, "absent", "b", 0.5), 0.5);
    // For an optional field a null value means the same as a missing key, whereas
    // getJsonField<std::string> refuses null in the error table.
    EXPECT_EQ(getJsonOptionalField<std::string>(kBlock, "null", "b"), std::nullopt);
    EXPECT_EQ(getJsonOptionalField<std::string>(kBlock, "absent", "b"), std::nullopt);
    EXPECT_EQ(getJsonOptionalField<std::string>(kBlock, "text", "b"), "3");
}

// With sorted keys "a" would come first in the dump. The literal 1.0 must be written back as 1.0,
// because as 1 it would be read as an integer next time, and getJsonField<double> refuses
// integers.
TEST(JsonReadersTest, OrderedDocumentsKeepKeyOrderAndRealLiterals) {
    const OrderedJson document = OrderedJson::parse(R"({"z": 1.0, "a": 2})");
    EXPECT_EQ(document.dump(), R"({"z":1.0,"a":2})");
    EXPECT_TRUE(document["z"].is_number_float());
    EXPECT_TRUE(document["a"].is_number_integer());
}

enum class JsonReadersKind { preset, lwconfig };
// Gives the texts the enum lookup below is matched against.
std::string asString(JsonReadersKind k) { return k == JsonReadersKind::preset ? "preset" : "lwconfig"; }

// The lookup compares exact texts, so "LWConfig" doesn't find lwconfig and gives no value instead
// of an error. The converter lowers the text but doesn't demand the identifier form: "ABC" passes
// here, though getJsonUuidField would refuse it. Without a text it makes a new identifier.
TEST(JsonReadersTest, EnumParsingAndUuidConverter) {
    const std::array<JsonReadersKind, 2> values{JsonReadersKind::preset, JsonReadersKind::lwconfig};
    EXPECT_EQ(EnumParsing::tryParse<JsonReadersKind>(values, "lwconfig", asString), JsonReadersKind::lwconfig);
    EXPECT_EQ(EnumParsing::tryParse<JsonReadersKind>(values, "LWConfig", asString), std::nullopt);
    EXPECT_EQ(UuidNullConverter::fromJson(std::string("ABC")).text(), "abc");
    const std::string generated = UuidNullConverter::fromJson(std::nullopt).text();
    // Fatal on purpose, since the next check reads index 14 and needs the full length.
    ASSERT_EQ(generated.size(), 36u);
    // Index 14 is the first character of the third group, after 8 digits, a dash, 4 digits and a
    // dash; it holds the version.
    EXPECT_EQ(generated[14], '1');  // time-based
    EXPECT_EQ(LWJsonKeys::instance().lwasset.productionCode, std::string("productionCode"));
}

}  // namespace
}  // namespace lw
