/*
 * Checks cutting and joining text at a separator character and conversion between UTF-8 and wide
 * strings, using tables of cases and round trips through a function and its inverse.
 */
#include "foundation/vyx_string_conversion.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vyx::Cre;
using Pieces = std::vector<std::string>;

TEST(VyxSplit, Cases) {
    const struct {
        const char* name;
        std::string text;
        // Limits the cuts, not the pieces: 1 leaves the rest whole as "b,c", and -1 sets no limit.
        int maxCuts;
        Pieces expected;
    } cases[] = {
        {"no limit", "a,b,c", -1, {"a", "b", "c"}},
        {"one cut", "a,b,c", 1, {"a", "b,c"}},
        {"zero cuts", "a,b,c", 0, {"a,b,c"}},
        {"trailing separator", "a,", -1, {"a", ""}},
        {"empty text", "", -1, {""}},
        {"leading separator", ",a", -1, {"", "a"}},
        {"more cuts than separators", "a,b", 5, {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text, ',', c.maxCuts), c.expected) << c.name;
}

TEST(VyxJoin, Cases) {
    EXPECT_EQ(join({}, '.'), "");
    EXPECT_EQ(join({"only"}, '.'), "only");
    EXPECT_EQ(join({"p", "page", "module"}, '.'), "p.page.module");
    EXPECT_EQ(join(split("x.y..z", '.'), '.'), "x.y..z");
}

TEST(VyxUtf8, RoundTripIncludingSurrogatePairs) {
    // The literal is broken after \x9F because the hex escape would otherwise take the following e
    // as another digit.
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x8E\xB2";  // "Grüße 🎲"
    const std::wstring wide = convertFromUtf8(utf8);
    ASSERT_EQ(wide.size(), 8u);  // the die takes two UTF-16 units
    // U+1F3B2 less 0x10000 is 0xF3B2. Its upper bits 0x3C are added to 0xD800, its lower ten bits
    // 0x3B2 to 0xDC00.
    EXPECT_EQ(wide[6], static_cast<wchar_t>(0xD83C));
    EXPECT_EQ(wide[7], static_cast<wchar_t>(0xDFB2));
    EXPECT_EQ(convertToUtf8(wide), utf8);
}

TEST(VyxUtf8, MalformedInputThrowsRangeError) {
    // 0xC3 must be followed by a continuation byte, which ( is not; 0xFF occurs nowhere in UTF-8.
    EXPECT_THROW(convertFromUtf8("\xC3("), std::range_error);
    EXPECT_THROW(convertFromUtf8("\xFF\xFE"), std::range_error);
}
