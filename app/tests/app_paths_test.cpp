/*
 * Checks how the application's directories follow from the home directory and the XDG variables,
 * and how a data path is normalized and given its `Lorewell` folder. The first test changes the
 * environment halfway, so its checks depend on their order: defaults first, then the overridden
 * values.
 */
#include "services/app_paths.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace lw::test {
namespace {

class AppPathsTest : public AppTest {};

TEST_F(AppPathsTest, StandardDirectoriesFollowXdg) {
    EXPECT_EQ(AppPaths::getApplicationDocumentsDirectory(), home + "/Documents");
    EXPECT_EQ(AppPaths::getApplicationSupportDirectory(), home + "/.local/share/lorewell");
    EXPECT_EQ(AppPaths::getApplicationCacheDirectory(), home + "/.cache/lorewell");
    EXPECT_EQ(AppPaths::getApplicationStateDirectory(), home + "/.local/state/lorewell");
    EXPECT_EQ(AppPaths::getTemporaryDirectory(), home + "/tmp");
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    EXPECT_EQ(AppPaths::getApplicationSupportDirectory(), home + "/data/lorewell");
    // The relative value set above does not count, so the cache stays under `home`, while the two
    // absolute values take effect.
    EXPECT_EQ(AppPaths::getApplicationCacheDirectory(), home + "/.cache/lorewell");
    EXPECT_EQ(AppPaths::getApplicationStateDirectory(), home + "/state/lorewell");
}

TEST_F(AppPathsTest, AddLorewellToPathAndNormalize) {
    LWAppPathProvider provider;
    const std::pair<std::string, std::string> cases[] = {
        {"/data/Lorewell", "/data/Lorewell"},          {"/data/Lorewell/", "/data/Lorewell"},
        {"/data/./x/../Lorewell", "/data/Lorewell"},   {"/data", "/data/Lorewell"},
        {"/data//content/", "/data/content/Lorewell"}, {"/data/lorewell", "/data/lorewell/Lorewell"},
    };
    // The folder name is matched with its case: `/data/lorewell` still gets a `Lorewell` below it.
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(provider.addLorewellToPath(input).string(), expected) << input;
    }
    EXPECT_EQ(provider.normalizePath("").string(), "");
    EXPECT_EQ(provider.normalizePath("a//b/./c/../d").string(), "a/b/d");
    // `provider` is still alive here, and a second one beside it is refused.
    EXPECT_THROW(LWAppPathProvider second, std::logic_error);
}

}  // namespace
}  // namespace lw::test
