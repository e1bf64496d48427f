#include "services/json_document.h"

#include <gtest/gtest.h>

#include <string>

namespace lw {
namespace {

// Lists and objects nested as deep as the limit read; one level more is refused before the
// parser runs, whatever brackets texts hold.
TEST(JsonDocumentTest, DocumentsNestedBeyondTheLimitAreRefused) {
    const auto nested = [](std::size_t depth) {
        std::string text = R"({"note": "[[[[\"{{", "deep": )";
        for (std::size_t i = 1; i < depth; ++i) {
            text += i % 2 ? "[" : "{\"a\": ";
        }
        text += "1";
        for (std::size_t i = depth - 1; i >= 1; --i) {
            text += i % 2 ? "]" : "}";
        }
        return text + "}";
    };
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

}  // namespace
}  // namespace lw
