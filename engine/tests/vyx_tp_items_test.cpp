/*
 * Checks that add() keeps a pointer once and skips null, while copy() takes a list over unchanged.
 */
#include "foundation/vyx_tp_items.h"

#include <gtest/gtest.h>

namespace Vyx::Cre {
namespace {

TEST(VyxTPItemsTest, AddMovesAnItemToTheEndExactlyOnce) {
    int a = 0, b = 0, c = 0;
    VyxTPItems<int> items;
    items.add(&a);
    items.add(&b);
    items.add(&c);
    items.add(nullptr);
    // Moves a from the front to the end, which gives b, c, a.
    items.add(&a);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.at(0), &b);
    EXPECT_EQ(items.last(), &a);
}

TEST(VyxTPItemsTest, CopyTakesEntriesAsTheyAre) {
    int a = 0;
    VyxTPItems<int> source{&a, nullptr, &a};
    // copy() replaces this entry rather than appending, hence three items and not four.
    VyxTPItems<int> target{&a};
    target.copy(source);
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target.at(1), nullptr);
    EXPECT_EQ(target.at(2), &a);
}

}  // namespace
}  // namespace Vyx::Cre
