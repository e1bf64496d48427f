/*
 * Checks OutsideNames::isBelow on a table of folder and path pairs, with nested files, trailing
 * slashes, a dot segment and look-alike names.
 */
#include "services/outside_input.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(OutsideNamesTest, IsBelowComparesWholeNamesAndNeverCountsTheFolderItself) {
    struct Case {
        const char* folder;
        const char* path;
        bool below;
    };
    // "/data/downloads-old/a.zip" starts with the folder's text but has another name at that
    // level, so it is not below. A trailing slash on the folder changes nothing.
    const Case cases[] = {
        {"/data/downloads", "/data/downloads/a.zip", true},
        {"/data/downloads", "/data/downloads/sub/a.zip", true},
        {"/data/downloads/", "/data/downloads/a.zip", true},
        {"/data/./downloads", "/data/downloads/a.zip", true},
        {"/data/downloads", "/data/downloads", false},
        {"/data/downloads", "/data/downloads/", false},
        {"/data/downloads", "/data/downloads-old/a.zip", false},
        {"/data/downloads", "/data/a.zip", false},
        {"/data/downloads", "/elsewhere/data/downloads/a.zip", false},
        {"/data/downloads", "/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutsideNames::isBelow(c.folder, c.path), c.below) << c.folder << " ? " << c.path;
    }
}

}  // namespace
}  // namespace lw
