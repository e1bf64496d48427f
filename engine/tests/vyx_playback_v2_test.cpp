/*
 * Builds small trees of playback nodes over a model and checks how calls on the nodes change their
 * own state, the render tree and the playback control. A recording control stands in for the real
 * one: it logs installs, resets, selections and level changes, and the tests read those lists back
 * in call order. The first fixture has one module with one pattern; the second adds layer mappings
 * and three patterns, to show which render node each layer ends up under. Both create the model
 * first, then the render objects and nodes on top, and take them down in reverse.
 */
#include "control/vyx_playback_v2.h"

#include <gtest/gtest.h>

#include "model/vyx_layer_mapping.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"
#include "render_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::fakeClip;
using testing::makePattern;
using testing::PatternSpec;
using testing::RecordingPlaybackControl;
using testing::region;

class PlaybackV2Test : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_shared<VyxModule>();
        module->setId("module");
        PatternSpec spec;
        spec.id = "main";
        // The region starting at 1000 is listed second, so the prepare test can tell a real choice
        // from simply taking the first entry.
        spec.in = {region(3000, 5000, 1), region(1000, 2000, 2)};
        pattern = makePattern(spec);
        add(module, pattern);
        auto* render = new VyxPlaybackRenderPattern(pattern, fakeClip(200000));
        moduleNode = std::make_unique<VyxPlaybackElementV2>(module, control, new VyxPlaybackRenderElement(module));
        patternNode = new VyxPlaybackPatternV2(pattern, control, render);
        // The fixture keeps a bare pointer to the pattern node and does not delete it; TearDown
        // releases just moduleNode.
        moduleNode->add(patternNode);
    }

    void TearDown() override {
        // The nodes go first, while the model they were built from is still intact. Destroying the
        // module before them would leave nodes standing on a dismantled model.
        moduleNode.reset();
        module->destroy();
    }

    // Declared before moduleNode, so it is destroyed after it and the nodes can report to it for
    // their whole life.
    RecordingPlaybackControl control;
    std::shared_ptr<VyxModule> module;
    std::shared_ptr<VyxPattern> pattern;
    std::unique_ptr<VyxPlaybackElementV2> moduleNode;
    VyxPlaybackPatternV2* patternNode = nullptr;
};

TEST_F(PlaybackV2Test, InitWiresTheRenderTree) {
    moduleNode->init();
    VyxPlaybackRenderI* render = moduleNode->getRender();
    ASSERT_EQ(render->getChilds().size(), 1u);
    EXPECT_EQ(render->getChilds()[0], patternNode->getRender());
    EXPECT_TRUE(patternNode->getRender()->getConnection()->isConnected());
    // The render node can be reached directly or through the pattern render; both ways have to
    // lead to the same object.
    EXPECT_EQ(patternNode->getRender(), patternNode->getPatternRender()->getPlaybackRender());
    moduleNode->deInit();
}

TEST_F(PlaybackV2Test, PrepareInstallsOnceAndChoosesTheInRegion) {
    patternNode->prepare(moduleNode.get(), true);
    // A repeated prepare with the same flag changes nothing, so the log still holds one install.
    patternNode->prepare(moduleNode.get(), true);
    ASSERT_EQ(control.installs.size(), 1u);
    EXPECT_TRUE(control.installs[0].on);
    EXPECT_EQ(control.installs[0].parent, moduleNode.get());
    EXPECT_EQ(patternNode->getInRegion().begin, 1000u);
    EXPECT_EQ(patternNode->getPattern(), pattern);

    // Switching off is logged as a second install entry with on set to false. It also drops the
    // pattern and puts the in region back to its undefined start.
    patternNode->prepare(moduleNode.get(), false);
    ASSERT_EQ(control.installs.size(), 2u);
    EXPECT_FALSE(control.installs[1].on);
    EXPECT_EQ(patternNode->getPattern(), nullptr);
    EXPECT_EQ(patternNode->getInRegion().begin, testing::U);
    EXPECT_FALSE(patternNode->getState().prepared);
}

TEST_F(PlaybackV2Test, ResetMakesTheNextPrepareInstallAgain) {
    patternNode->prepare(moduleNode.get(), true);
    // A selection with instant(50) comes first, so the checks after reset look at a state that has
    // been used, not at a fresh one.
    patternNode->select(true, VyxTransition::instant(50));
    patternNode->reset();
    EXPECT_FALSE(patternNode->getState().prepared);
    EXPECT_EQ(patternNode->getState().transition.type, VyxTransition::Instant);
    EXPECT_EQ(patternNode->getState().transition.fadeMs, 0);
    ASSERT_EQ(control.resets.size(), 1u);
    // No prepare(false) came in between, yet this call installs again because reset cleared the
    // prepared flag. The total of 2 also shows that reset itself logs no install.
    patternNode->prepare(moduleNode.get(), true);
    EXPECT_EQ(control.installs.size(), 2u);
}

TEST_F(PlaybackV2Test, SelectRecordsTheFlagAndPassesTheTransitionOn) {
    patternNode->select(true, VyxTransition::adaptive(true));
    EXPECT_TRUE(patternNode->getState().selected);
    ASSERT_EQ(control.selects.size(), 1u);
    EXPECT_EQ(control.selects[0].playback, patternNode);
    EXPECT_EQ(control.selects[0].transition.type, VyxTransition::Adaptive);
}

TEST_F(PlaybackV2Test, ElementLevelsGoThroughThePlaybackControl) {
    moduleNode->setVolume(0.5f, 200);
    moduleNode->setLayerVolume(3, 0.25f, 100);
    // Each setter produces one record in call order, so index 1 is the layer volume.
    ASSERT_EQ(control.levels.size(), 2u);
    EXPECT_EQ(control.levels[1].what, "layer");
    EXPECT_EQ(control.levels[1].layer, 3);
    EXPECT_EQ(moduleNode->findPlayback(std::static_pointer_cast<VyxBase>(pattern)), patternNode);
    // The module has no layer mappings here, so the count is 0, although the level for layer 3 was
    // still passed on to the control.
    EXPECT_EQ(moduleNode->getLayerCount(), 0);
}

class PlaybackV2LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_shared<VyxModule>();
        module->setId("module");
        auto mappings = std::make_shared<VyxLayerMappings>();
        auto own = std::make_shared<VyxLayerMapping>();
        own->addLayer("layer1");
        // The mapping built without an id holds the module's own layer, while the one built with
        // "main" belongs to the pattern of that id. The init test relies on this split.
        auto forMain = std::make_shared<VyxLayerMapping>("main");
        forMain->addLayer("layer3");
        mappings->add(own);
        mappings->add(forMain);
        module->setLayerMappings(mappings);
        moduleNode = std::make_unique<VyxPlaybackElementV2>(module, control, new VyxPlaybackRenderElement(module));
        // The order of ids fixes the indexes used below: nodes[0] is main, nodes[1] is layer1 and
        // nodes[2] is layer3.
        for (const char* id : {"main", "layer1", "layer3"}) {
            PatternSpec spec;
            spec.id = id;
            spec.type = std::string(id) == "main" ? VyxPattern::Main : VyxPattern::Layer;
            auto pattern = makePattern(spec);
            add(module, pattern);
            auto* node =
                new VyxPlaybackPatternV2(pattern, control, new VyxPlaybackRenderPattern(pattern, fakeClip(200000)));
            moduleNode->add(node);
            nodes.push_back(node);
        }
    }

    void TearDown() override {
        moduleNode.reset();
        module->destroy();
    }

    RecordingPlaybackControl control;
    std::shared_ptr<VyxModule> module;
    std::unique_ptr<VyxPlaybackElementV2> moduleNode;
    std::vector<VyxPlaybackI*> nodes;
};

TEST_F(PlaybackV2LayerTest, InitRegistersModuleLayersAndThePatternsMappedLayers) {
    moduleNode->init();
    auto* moduleRender = moduleNode->getRender();
    // All three patterns were added to the module node, but its layer list holds layer1 alone;
    // layer3 is listed under main's render instead.
    ASSERT_EQ(moduleRender->getLayers().size(), 1u);
    EXPECT_EQ(moduleRender->getLayers()[0], nodes[1]->getRender());
    auto* mainRender = nodes[0]->getRender();
    ASSERT_EQ(mainRender->getLayers().size(), 1u);
    EXPECT_EQ(mainRender->getLayers()[0], nodes[2]->getRender());
    // Both layers are the sole entry of their list, yet one reports 3 and the other 0, so the
    // layer index is not the position in that list.
    EXPECT_EQ(static_cast<VyxPlaybackRenderBase*>(nodes[2]->getRender())->getLayerIndex(), 3);
    EXPECT_EQ(static_cast<VyxPlaybackRenderBase*>(nodes[1]->getRender())->getLayerIndex(), 0);
    EXPECT_EQ(moduleNode->getLayerCount(), 1);
    moduleNode->deInit();
}

}  // namespace
}  // namespace Vyx::Cre
