/*
 * Pins down how VyxUuid converts between text, raw bytes and streams, and how it compares. Text
 * that does not parse yields an invalid identifier rather than an error, so the tests check
 * isValid() after creating one. Byte order in text and in raw() agree, but ordering works on
 * 64-bit words and can differ from a byte-wise comparison.
 */
#include "foundation/vyx_uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

using Vyx::Cre::VyxUuid;

TEST(VyxUuid, NullIdentifierPrintsZerosAndIsInvalid) {
    const VyxUuid null;
    EXPECT_EQ(null.toString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(null.isValid());
    EXPECT_FALSE(VyxUuid::create(null.toString()).isValid());
}

TEST(VyxUuid, TextRoundTripKeepsBytesInOrder) {
    const std::string text = "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b";
    const VyxUuid uuid = VyxUuid::create(text);
    ASSERT_TRUE(uuid.isValid());
    EXPECT_EQ(uuid.toString(), text);
    // Each pair of hex digits is one byte and dashes are skipped, so byte 4 is the 45 after the
    // first dash.
    EXPECT_EQ(uuid.raw()[0], 0x01);
    EXPECT_EQ(uuid.raw()[4], 0x45);
    EXPECT_EQ(uuid.raw()[15], 0x7b);
    EXPECT_EQ(std::string(uuid), text);
}

TEST(VyxUuid, UpperCaseTextIsAcceptedAndPrintedLowerCase) {
    EXPECT_EQ(VyxUuid::create("0123ABCD-4567-89EF-0A1B-2C3D4E5F6A7B").toString(),
              "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b");
}

// The misplaced dash, braces and leading space cases are all 36 characters long, like a valid
// text, so a length check alone would not reject them.
TEST(VyxUuid, MalformedTextGivesNullIdentifier) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"not hexadecimal", "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7g"},
        {"letters", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"},
        {"too short", "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7"},
        {"too long", "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b0"},
        {"dash misplaced", "0123abc-d4567-89ef-0a1b-2c3d4e5f6a7b"},
        {"no dashes", "0123abcd456789ef0a1b2c3d4e5f6a7b"},
        {"braces", "{0123abcd-4567-89ef-0a1b-2c3d4e5f6a}"},
        {"spaces", " 0123abcd-4567-89ef-0a1b-2c3d4e5f6a7"},
    };
    for (const auto& c : cases) EXPECT_FALSE(VyxUuid::create(c.text).isValid()) << c.name;
}

TEST(VyxUuid, RandomIdentifiersAreValidAndDistinct) {
    const VyxUuid a = VyxUuid::create();
    const VyxUuid b = VyxUuid::create();
    EXPECT_TRUE(a.isValid());
    EXPECT_NE(a, b);
    EXPECT_EQ(VyxUuid::create(a.toString()), a);
}

TEST(VyxUuid, RawBytesRoundTrip) {
    uint8_t bytes[16];
    // Gives 0x00, 0x11 up to 0xff (15 * 17 = 255), all different, so swapped bytes would show.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 17);
    const VyxUuid uuid = VyxUuid::create(bytes);
    uint8_t copy[16] = {};
    uuid.copyTo(copy);
    EXPECT_EQ(0, std::memcmp(bytes, copy, 16));
}

TEST(VyxUuid, OrdersByLittleEndianWordsNotBytes) {
    uint8_t low[16] = {};
    uint8_t high[16] = {};
    low[0] = 0xff;   // larger first byte ...
    high[7] = 0x01;  // ... but byte 7 is the most significant of word 0
    // Word 0 is 255 in low and 2^56 in high, whereas memcmp would order them the other way.
    EXPECT_LT(VyxUuid::create(low), VyxUuid::create(high));
    EXPECT_FALSE(VyxUuid::create(high) < VyxUuid::create(low));

    // Word 1 is 1 and word 0 is 0: enough to exceed the null identifier, but less than high, since
    // word 0 is compared first.
    uint8_t secondWord[16] = {};
    secondWord[8] = 0x01;
    EXPECT_LT(VyxUuid(), VyxUuid::create(secondWord));
    EXPECT_LT(VyxUuid::create(secondWord), VyxUuid::create(high));
}

TEST(VyxUuid, StreamReadsOneWord) {
    std::istringstream in("0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b nonsense");
    VyxUuid first;
    // Starts out valid, so the final check proves that reading "nonsense" overwrote it.
    VyxUuid second = VyxUuid::create();
    in >> first >> second;
    EXPECT_EQ(first.toString(), "0123abcd-4567-89ef-0a1b-2c3d4e5f6a7b");
    EXPECT_FALSE(second.isValid());
}
