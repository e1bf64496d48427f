#include "services/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lw {
namespace {

TEST(UnicodeTextTest, TrimsUnicodeWhiteSpaceAtTheEndsOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"ASCII blanks", " \t x y \r\n", "x y"},
        {"no-break, em and ideographic spaces", "\u00A0\u2003x\u00A0y\u3000", "x\u00A0y"},
        {"byte-order mark", "\uFEFFx", "x"},
        {"letters beyond ASCII", " \u00E9t\u00E9 ", "\u00E9t\u00E9"},
        {"only blanks", "\u00A0 \u3000", ""},
        {"empty", "", ""},
        // Broken UTF-8 is not white space, and the bytes are kept as they are.
        {"a stray continuation byte", " \x80x\xC3 ", "\x80x\xC3"},
    };
    for (const Case& c : cases) EXPECT_EQ(unicodeTrimmed(c.text), c.trimmed) << c.name;
}

TEST(UnicodeTextTest, MapsTheCaseOfEveryLetter) {
    EXPECT_EQ(unicodeLowerCased("\u00C9PIQUE Universe"), "\u00E9pique universe");
    EXPECT_EQ(unicodeCapitalised("\u00E9PIQUE"), "\u00C9pique");
    EXPECT_EQ(unicodeCapitalised("fACTORY"), "Factory");
    // A first letter outside the basic plane (Deseret) is one character.
    EXPECT_EQ(unicodeCapitalised("\U00010428\U00010400"), "\U00010400\U00010428");
    EXPECT_EQ(unicodeCapitalised(""), "");
}

}  // namespace
}  // namespace lw
