/*
 * Checks dotted paths in both directions: building one by walking from an object up to an ancestor
 * of a requested type, and taking the last segment off again. The objects have to be linked with
 * add first, because the walk follows their parents.
 */
#include "model/vyx_path_generator.h"

#include <gtest/gtest.h>

#include "model/vyx_model.h"
#include "model_test_support.h"

using namespace Vyx::Cre;

namespace {
using Vyx::Cre::testing::makeModel;

}  // namespace

TEST(VyxPathGenerator, CombinedIdFromTheRequestedAncestor) {
    auto project = makeModel<VyxProject>("pr");
    auto page = makeModel<VyxPage>("pg");
    auto module = makeModel<VyxModule>("mo");
    auto pattern = makeModel<VyxPattern>("pa");
    add(project, page);
    add(page, module);
    add(module, pattern);

    const struct {
        VyxBase::Type type;
        VyxBasePtr object;
        std::string prefix;
        std::string expected;
    } cases[] = {
        {VyxBase::Type::Project, pattern, "", "pr.pg.mo.pa"}, {VyxBase::Type::Page, pattern, "", "pg.mo.pa"},
        {VyxBase::Type::Pattern, pattern, "", "pa"},          {VyxBase::Type::Model, module, "", "pr.pg.mo"},
        {VyxBase::Type::Page, module, "x", "xpg.mo"},         {VyxBase::Type::Project, nullptr, "keep", "keep"},
    };
    for (const auto& c : cases) {
        std::string text = c.prefix;
        // The path is appended to what the text already holds, with no dot between: prefix x and
        // path pg.mo give xpg.mo. A null object leaves the text as it was.
        VyxPathGenerator::buildCombinedId(c.type, c.object, text);
        EXPECT_EQ(text, c.expected);
    }
    std::string alone;
    // With no project above the page, the path starts at the topmost object there is.
    VyxPathGenerator::buildCombinedId(VyxBase::Type::Project, makeModel<VyxPage>("solo"), alone);
    EXPECT_EQ(alone, "solo");
    project->destroy();
}

TEST(VyxPathGenerator, LastIdAndRemoveLastId) {
    EXPECT_EQ(VyxPathGenerator::getLastId("a.b.c"), "c");
    // A trailing dot does not count as an empty last segment.
    EXPECT_EQ(VyxPathGenerator::getLastId("a.b."), "b");
    EXPECT_EQ(VyxPathGenerator::getLastId("abc"), "abc");
    EXPECT_EQ(VyxPathGenerator::getLastId(""), "");
    EXPECT_EQ(VyxPathGenerator::removeLastId("a.b.cc", "cc"), "a.b");
    EXPECT_EQ(VyxPathGenerator::removeLastId("abc", "abc"), "");
    // A segment longer than the text removes nothing.
    EXPECT_EQ(VyxPathGenerator::removeLastId("ab", "abc"), "ab");
    // Only the length of the segment counts.
    EXPECT_EQ(VyxPathGenerator::removeLastId("a.b.cc", "zz"), "a.b");
}
