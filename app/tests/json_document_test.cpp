#include "services/json_document.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace lw {
namespace {

// An object whose lists and objects nest `depth` levels deep, with brackets in a text beside.
std::string nestedJsonDocumentText(std::size_t depth) {
    std::string text = R"({"note": "[[[[\"{{", "deep": )";
    for (std::size_t i = 1; i < depth; ++i) {
        text += i % 2 ? "[" : "{\"a\": ";
    }
    text += "1";
    for (std::size_t i = depth - 1; i >= 1; --i) {
        text += i % 2 ? "]" : "}";
    }
    return text + "}";
}

// Lists and objects nested as deep as the limit read; one level more is refused before the
// parser runs, whatever brackets texts hold.
TEST(JsonDocumentTest, DocumentsNestedBeyondTheLimitAreRefused) {
    const auto nested = nestedJsonDocumentText;
    EXPECT_TRUE(jsonNestingWithin(nested(kMaxJsonNestingDepth)));
    EXPECT_NO_THROW((void)parseJsonDocument(nested(kMaxJsonNestingDepth)));
    for (const std::size_t depth : {kMaxJsonNestingDepth + 1, std::size_t{30000}}) {
        EXPECT_FALSE(jsonNestingWithin(nested(depth))) << depth;
        try {
            (void)parseJsonDocument(nested(depth));
            FAIL() << "no failure at depth " << depth;
        } catch (const OrderedJson::parse_error& error) {
            EXPECT_STREQ(error.what(),
                         "[json.exception.parse_error.101] parse error: lists and objects nest deeper "
                         "than 512 levels");
        }
    }
    EXPECT_THROW((void)parseJsonDocument("{\"a\": "), OrderedJson::parse_error);
}

// Readers that take a malformed document for a missing one, and readers of files, keep the same
// bound.
TEST(JsonDocumentTest, LenientAndFileReadsKeepTheBound) {
    EXPECT_TRUE(parseJsonDocumentIfValid(nestedJsonDocumentText(kMaxJsonNestingDepth)).has_value());
    EXPECT_FALSE(parseJsonDocumentIfValid(nestedJsonDocumentText(17000)).has_value());
    EXPECT_FALSE(parseJsonDocumentIfValid("{\"a\": ").has_value());
    EXPECT_EQ(parseJsonDocumentIfValid("[1, 2]"), OrderedJson::parse("[1, 2]"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    std::ofstream(root / "deep.json") << nestedJsonDocumentText(17000);
    std::ofstream(root / "plain.json") << R"({"b": 1, "a": [2.0]})";
    std::ofstream(root / "empty.json");
    try {
        (void)readJsonDocumentFile(root / "deep.json");
        FAIL() << "a deep file was read";
    } catch (const OrderedJson::parse_error& error) {
        EXPECT_STREQ(error.what(),
                     "[json.exception.parse_error.101] parse error: lists and objects nest deeper than 512 levels");
    }
    EXPECT_EQ(readJsonDocumentFile(root / "plain.json").dump(), R"({"b":1,"a":[2.0]})");
    EXPECT_THROW((void)readJsonDocumentFile(root / "empty.json"), OrderedJson::parse_error);
    try {
        (void)readJsonDocumentFile(root / "missing.json");
        FAIL() << "a missing file was read";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read " + (root / "missing.json").string());
    }
}

}  // namespace
}  // namespace lw
