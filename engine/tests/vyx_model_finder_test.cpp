/*
 * Builds a small page tree and looks up plug-in definitions by a dotted path that starts below the
 * given page.
 */
#include "model/vyx_model_finder.h"

#include <gtest/gtest.h>

#include "model/vyx_model.h"
#include "model_test_support.h"

using namespace Vyx::Cre;

namespace {

using Vyx::Cre::testing::makeModel;

// Adds to an existing plug-in list and creates one otherwise, so earlier definitions survive.
template <typename T>
std::shared_ptr<VyxPlugin> giveDefinition(const std::shared_ptr<T>& object, const std::string& id) {
    auto plugins = object->getPlugins() ? object->getPlugins() : std::make_shared<VyxPlugins>();
    auto plugin = std::make_shared<VyxPlugin>(id, 1);
    plugins->add(plugin);
    object->setPlugins(plugins);
    return plugin;
}

}  // namespace

TEST(VyxModelFinder, FindsDefinitionsByDottedPath) {
    auto page = makeModel<VyxPage>("g");
    auto m0 = makeModel<VyxModule>("m0");
    auto m1 = makeModel<VyxModule>("m1");
    auto p1 = makeModel<VyxPattern>("p1");
    add(page, m0);
    add(page, m1);
    add(m1, p1);
    auto own = giveDefinition(page, "f1");
    // Shares its id with the page's definition, so a search ending at the wrong level returns the
    // wrong object.
    auto deep = giveDefinition(p1, "f1");
    auto moduleLevel = giveDefinition(m1, "f2");

    VyxModelFinder finder;
    EXPECT_EQ(finder.findPlugin(page, "m1.p1.f1"), deep);
    // The stack starts with the page's id, which the path leaves out.
    EXPECT_EQ(finder.getStack(), (std::vector<std::string>{"g", "m1", "p1", "f1"}));
    EXPECT_EQ(finder.findPlugin(page, "f1"), own);
    EXPECT_EQ(finder.findPlugin(page, "m1.f2"), moduleLevel);
    // p1 exists, but under m1; the search does not look elsewhere.
    EXPECT_FALSE(finder.findPlugin(page, "m0.p1.f1"));
    EXPECT_FALSE(finder.findPlugin(page, "m1.p1.f9"));
    EXPECT_FALSE(finder.findPlugin(nullptr, "f1"));
    page->destroy();
}
