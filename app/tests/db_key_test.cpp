#include "storage/db_key.h"

#include <gtest/gtest.h>

#include "fake_secure_store.h"
#include "test_support.h"

namespace lw::test {
namespace {

class DbKeyTest : public AppTest {
protected:
    std::vector<int> read() {
        Task<std::vector<int>> task = DbKeySetting::read(store);
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }
    InMemorySecureStore store;
};

TEST_F(DbKeyTest, TheSettingIsReadAsCommaSeparatedIntegers) {
    store.values["dbKey"] = "12, 0,255 ,7";
    EXPECT_EQ(read(), (std::vector<int>{12, 0, 255, 7}));
    EXPECT_EQ(store.values["dbKey"], "12, 0,255 ,7");
}

TEST_F(DbKeyTest, AMachineWithoutTheSettingKeepsTheBuiltInValueAsItsSetting) {
    const std::vector<int> first = read();
    ASSERT_TRUE(store.values.count("dbKey"));
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(DbKeySetting::parse(store.values["dbKey"]), first);
    EXPECT_EQ(read(), first);
    EXPECT_EQ(std::count(store.journal.begin(), store.journal.end(), "begin write dbKey=" + store.values["dbKey"]), 1);
}

TEST_F(DbKeyTest, PiecesThatAreNoIntegersFailWithoutShowingThem) {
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
