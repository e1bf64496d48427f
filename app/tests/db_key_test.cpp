/*
 * Checks that the database key setting is read as integers with blanks around them allowed, and
 * that bad pieces fail with one fixed message.
 */
#include "storage/db_key.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw::test {
namespace {

class DbKeyTest : public AppTest {};

TEST_F(DbKeyTest, TheSettingIsReadAsCommaSeparatedIntegers) {
    EXPECT_EQ(DbKeySetting::parse("12, 0,255 ,7"), (std::vector<int>{12, 0, 255, 7}));
}

TEST_F(DbKeyTest, PiecesThatAreNoIntegersFailWithoutShowingThem) {
    // The last piece is too large for a 32-bit int.
    for (const char* text : {"", "1,,2", "1,x", "1.5", "99999999999"}) {
        try {
            DbKeySetting::parse(text);
            ADD_FAILURE() << text;
        } catch (const FormatException& error) {
            EXPECT_EQ(error.message(), "The database key setting holds a piece that is no integer") << text;
        }
    }
}

}  // namespace
}  // namespace lw::test
