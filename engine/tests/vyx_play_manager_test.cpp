/*
 * Checks how the play manager turns dotted paths into calls on playback nodes. Nodes are first
 * registered under the path of their model ids. Volume and pan calls then look the node up and end
 * in the recording control, while a plugin parameter is written to the node's own plugin. A path
 * that leads to no node or plugin leaves a warning and reaches no control.
 */
#include "control/vyx_play_manager.h"

#include <gtest/gtest.h>

#include "control/vyx_playback_base.h"
#include "dsp/vyx_plugins_builder.h"
#include "dsp/vyx_render_parameter_group.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render_element.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;
using testing::TraceCapture;

// Holds one project with one page that carries a vol plugin. Two nodes share that page, and so
// also one path; a third stands for the project and has no plugins.
class PlayManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = std::make_shared<VyxProject>();
        project->setId("proj");
        page = std::make_shared<VyxPage>();
        page->setId("page");
        add(project, page);
        testing::addPlugin(page, "vol", 1);
        pageNode = node(page, true);
        secondNode = node(page, true);
        projectNode = node(project, false);
    }

    void TearDown() override { project->destroy(); }

    std::unique_ptr<VyxPlaybackBase> node(const std::shared_ptr<VyxBase>& model, bool withPlugins) {
        // The render element passes to the node, and the test keeps no pointer to it.
        auto* render = new VyxPlaybackRenderElement(model);
        if (withPlugins) render->setPlugins(VyxPluginsBuilder::build(page->getPlugins()));
        return std::make_unique<VyxPlaybackBase>(model, control, render);
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> result;
        for (const auto& line : capture.lines())
            if (line.severity == VyxSeverity::Warning) result.push_back(line.message);
        return result;
    }

    TraceCapture capture{VYX_LOGICclient};
    // Declared before the nodes, which are constructed with it, so it outlives them.
    RecordingPlaybackControl control;
    std::shared_ptr<VyxProject> project;
    std::shared_ptr<VyxPage> page;
    std::unique_ptr<VyxPlaybackBase> pageNode;
    std::unique_ptr<VyxPlaybackBase> secondNode;
    std::unique_ptr<VyxPlaybackBase> projectNode;
    // Declared last, so it is destroyed before the nodes whose raw pointers were registered with
    // it.
    VyxPlayManager manager;
};

TEST_F(PlayManagerTest, PathsRunFromTheProjectAndKeepTheFirstPlayback) {
    EXPECT_EQ(VyxPlayManager::buildPath(pageNode.get()), "proj.page");
    EXPECT_EQ(VyxPlayManager::buildPath(projectNode.get()), "proj");
    EXPECT_EQ(VyxPlayManager::buildPluginPath("proj.page", "vol"), "proj.page.vol");
    // Either part may be empty, and then no dot is added.
    EXPECT_EQ(VyxPlayManager::buildPluginPath("", "vol"), "vol");
    EXPECT_EQ(VyxPlayManager::buildPluginPath("proj", ""), "proj");

    manager.registerPlayback(pageNode.get());
    manager.registerPlayback(secondNode.get());
    manager.registerPlayback(projectNode.get());
    EXPECT_EQ(manager.findPlayback("proj.page"), pageNode.get());
    EXPECT_EQ(manager.findPlayback("proj"), projectNode.get());
    // Both page nodes lead to proj.page.vol, which counts once.
    EXPECT_EQ(manager.countPlugins(), 1u);

    // Removal goes by path: secondNode was not the one held, yet taking it out clears the entry
    // that pageNode had, together with its plugin.
    manager.unRegisterPlayback(secondNode.get());
    EXPECT_EQ(manager.findPlayback("proj.page"), nullptr);
    EXPECT_EQ(manager.countPlugins(), 0u);
}

TEST_F(PlayManagerTest, LevelsGoToTheRegisteredPlaybackOrWarn) {
    manager.registerPlayback(pageNode.get());
    manager.setVolume("proj.page", 0.5f, 100);
    manager.setPan("proj.page", -0.25f, 100);
    ASSERT_EQ(control.levels.size(), 2u);
    EXPECT_EQ(control.levels[0].what, "volume");
    EXPECT_EQ(control.levels[0].playback, pageNode.get());
    EXPECT_EQ(control.levels[1].what, "pan");

    manager.setVolume("proj.none", 0.5f, 100);
    manager.setPan("proj.none", 0.5f, 100);
    // The page is registered but has no plugin called none, so the whole plugin path goes into the
    // warning.
    manager.setPluginParameter("proj.page.none", 0, 0.5f, 0);
    EXPECT_EQ(control.levels.size(), 2u);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "set volume element 'proj.none' not existing!",
                              "set pan element 'proj.none' not existing!",
                              "set plugin parameter  'proj.page.none' not existing!",
                          }));
}

TEST_F(PlayManagerTest, PluginParameterIsSetByIndexAndMissingIndicesAreSkipped) {
    manager.registerPlayback(pageNode.get());
    auto plugin = pageNode->getPlugins()->getPlugins().front();
    VyxRenderParameterI* first = plugin->getRender()->getParameterLayout()->findById(0);
    ASSERT_NE(first, nullptr);
    // Taken from the parameter's own range, so the value read back can be expected to equal it.
    const float target = first->getNormalisableRange().maximum;
    manager.setPluginParameter("proj.page.vol", 0, target, 500);
    EXPECT_FLOAT_EQ(first->getValue(), target);
    // A known plugin with an unknown index is passed over without a warning, unlike an unknown
    // plugin path.
    manager.setPluginParameter("proj.page.vol", 200, 0.1f, 0);
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
}  // namespace Vyx::Cre
