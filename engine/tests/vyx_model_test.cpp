/*
 * Builds small model trees by hand and checks how they link, what a fresh pattern contains, how a
 * module resolves its layer mappings, and how a tree comes apart. Objects are joined with add(),
 * which also sets the parent, and mappings are attached later with setLayerMappings(). Mappings
 * hold pattern ids, so a result depends both on the mapping's order and on the patterns the module
 * holds. Tests that build a tree finish by calling destroy() on its root.
 */
#include "model/vyx_model.h"

#include <gtest/gtest.h>

#include "model/vyx_bank.h"
#include "model_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;

namespace {

using Vyx::Cre::testing::makeModel;

std::shared_ptr<VyxModule> moduleWithPatterns(const std::vector<std::string>& ids) {
    auto module = makeModel<VyxModule>("m");
    for (const auto& id : ids) add(module, makeModel<VyxPattern>(id));
    return module;
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<VyxPattern>>& patterns) {
    std::vector<std::string> result;
    for (const auto& p : patterns) result.push_back(p->getId());
    return result;
}

}  // namespace

// The twin repeats the id "m" under the same page, so add() answers false. A refused object must
// keep an empty parent, otherwise it would point at a page that does not list it.
TEST(VyxModel, LinkingSetsTheParentOnlyWhenAccepted) {
    Vyx::Cre::testing::TraceCapture capture({VYX_MODELclient});
    auto page = makeModel<VyxPage>("g");
    auto module = makeModel<VyxModule>("m");
    auto twin = makeModel<VyxModule>("m");
    EXPECT_TRUE(add(page, module));
    EXPECT_EQ(module->getParent(), page);
    EXPECT_FALSE(add(page, twin));
    EXPECT_FALSE(twin->getParent());
    page->destroy();
}

TEST(VyxModel, PatternDefaults) {
    VyxPattern pattern;
    EXPECT_EQ(pattern.getPatternType(), VyxPattern::Main);
    EXPECT_TRUE(pattern.getLoop().enabled);
    EXPECT_EQ(pattern.getLoop().begin, 0u);
    EXPECT_EQ(pattern.getLoop().end, 0u);
    EXPECT_TRUE(pattern.getInRegions().empty());
    EXPECT_TRUE(pattern.getAllowZones().empty());
    ASSERT_TRUE(pattern.getChannelStrip());
    EXPECT_EQ(pattern.getChannelStrip()->width, 1.0f);
    EXPECT_EQ(pattern.getChannelStrip()->pan, 0.5f);
    EXPECT_EQ(pattern.getChannelStrip()->volume, 1.0f);
    EXPECT_FALSE(pattern.getPlugins());
    EXPECT_FALSE(pattern.getParameters());
    EXPECT_FALSE(pattern.createReader());
    EXPECT_FALSE(pattern.getBank());
}

// The mapping for "main" is passed over because it names a pattern. The first one without an id
// supplies the layers: l2, missing, l1 becomes l2, l1, since an id with no pattern is dropped and
// the mapping's order wins over the module's.
TEST(VyxModel, ModuleLayersComeFromTheFirstMappingWithoutPatternId) {
    auto module = moduleWithPatterns({"main", "l1", "l2", "l3"});
    EXPECT_TRUE(module->getModuleLayers().empty());

    auto mappings = std::make_shared<VyxLayerMappings>();
    auto forMain = std::make_shared<VyxLayerMapping>("main");
    forMain->addLayer("l1");
    auto own = std::make_shared<VyxLayerMapping>();
    own->addLayer("l2");
    own->addLayer("missing");
    own->addLayer("l1");
    auto laterOwn = std::make_shared<VyxLayerMapping>();
    laterOwn->addLayer("l3");
    mappings->add(forMain);
    mappings->add(own);
    mappings->add(laterOwn);
    module->setLayerMappings(mappings);

    EXPECT_EQ(ids(module->getModuleLayers()), (std::vector<std::string>{"l2", "l1"}));
    module->destroy();
}

// A digit in the id gives the number, otherwise the zero-based place in the mapping. layer2 at
// place 0 gets 2 and x7y at place 5 gets 7. alpha and beta get 3 and 4, so the unresolved nothere
// at place 2 still counts. layer10 ends in 0 yet expects 1, which is its place.
TEST(VyxModel, AllLayersNumberByLastDigitOrPosition) {
    auto module = moduleWithPatterns({"main", "layer2", "layer10", "alpha", "beta", "x7y", "other"});
    auto main = std::static_pointer_cast<VyxPattern>(module->find("main"));
    EXPECT_TRUE(module->getAllLayers(main).empty());

    auto mappings = std::make_shared<VyxLayerMappings>();
    auto mapping = std::make_shared<VyxLayerMapping>("main");
    for (const char* id : {"layer2", "layer10", "nothere", "alpha", "beta", "x7y"}) mapping->addLayer(id);
    // A second mapping for the same pattern adds nothing, so "other" must not appear in the
    // result.
    auto ignored = std::make_shared<VyxLayerMapping>("main");
    ignored->addLayer("other");
    mappings->add(mapping);
    mappings->add(ignored);
    module->setLayerMappings(mappings);

    const auto layers = module->getAllLayers(main);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {2, "layer2"}, {1, "layer10"}, {3, "alpha"}, {4, "beta"}, {7, "x7y"}};
    ASSERT_EQ(layers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layers[i].first, expected[i].first) << i;
        EXPECT_EQ(layers[i].second->getId(), expected[i].second) << i;
    }
    EXPECT_TRUE(module->getAllLayers(nullptr).empty());
    module->destroy();
}

TEST(VyxModel, DestroyLeavesNoLinksAndFreesTheTree) {
    std::vector<VyxBasePtr> held;
    auto project = makeModel<VyxProject>("p");
    held.push_back(project);
    for (int g = 0; g < 2; ++g) {
        auto page = makeModel<VyxPage>("g" + std::to_string(g));
        add(project, page);
        held.push_back(page);
        for (int m = 0; m < 2; ++m) {
            auto module = makeModel<VyxModule>("m" + std::to_string(m));
            add(page, module);
            held.push_back(module);
            for (int p = 0; p < 2; ++p) {
                auto pattern = makeModel<VyxPattern>("p" + std::to_string(p));
                add(module, pattern);
                held.push_back(pattern);
                auto bank = std::make_shared<VyxBankFile>("/banks/b.vyxb", "clip", 10, 20);
                bank->setId("b.vyxb");
                ASSERT_TRUE(add(pattern, bank));
                ASSERT_EQ(bank->getParent(), pattern);
                ASSERT_EQ(pattern->getBank(), bank);
                held.push_back(bank);
            }
        }
    }
    // Drops the last local reference outside held. After held.clear(), nothing but a leftover link
    // inside the tree could then keep an object alive.
    project.reset();
    std::vector<std::weak_ptr<VyxBase>> watched(held.begin(), held.end());

    held.front()->destroy();
    // One destroy() on the project must reach all 23 objects: 1 project, 2 pages, 4 modules, 8
    // patterns and 8 banks.
    for (const auto& object : held) {
        EXPECT_FALSE(object->getParent()) << object->getId();
        EXPECT_TRUE(object->empty()) << object->getId();
    }
    held.clear();
    for (const auto& weak : watched) EXPECT_TRUE(weak.expired());
}
