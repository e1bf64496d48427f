// A page whose script steers its modules, patterns, parameters and volumes, played
// through a stack's render control and the top render's processor root block by
// block. The patterns' clips come from the fake reader, so each output sample is the
// playing clip's content position times the gains on its way: the slope of the
// output tells which gain applies, and the render states tell which pattern plays.

#include <gtest/gtest.h>

#include "dsp/vyx_render_parameter_group.h"
#include "parameters/vyx_parameter_manager.h"
#include "playback_test_doubles.h"
#include "render/vyx_render_sequence_patterns.h"
#include "render_test_support.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::addParameter;
using testing::addPlugin;
using testing::DestinationSpec;
using testing::isBudgetError;
using testing::ModelTree;
using testing::PlaybackTree;
using testing::RecordingPlaybackControl;
using testing::refParameter;
using testing::setScript;
using testing::StackHarness;
using testing::TraceCapture;
using testing::valueParameter;

// proj / page (script; mood, level -> m2.vol) / m1 (a, b; tempo) , m2 (c; plug-in vol)
class ScriptedPageTest : public ::testing::Test {
protected:
    // Completes the model before the playback tree is made from it. Making and initialising the
    // tree already executes the script's chunk, so a test may check the chunk's effects right
    // after this call. The project is installed before it and then the page are selected.
    void build(const std::string& script) {
        page = models.page("page");
        auto m1 = ModelTree::module(page, "m1");
        ModelTree::pattern(m1, "a");
        ModelTree::pattern(m1, "b");
        auto m2 = ModelTree::module(page, "m2");
        ModelTree::pattern(m2, "c");
        addPlugin(m2, "vol", 1);
        addParameter(page, valueParameter("mood", true, 0.25f));
        addParameter(page, refParameter("level", true, -1.0f, {DestinationSpec("m2.vol", 0)}));
        addParameter(m1, valueParameter("tempo", true));
        setScript(page, script);
        tree = std::make_unique<PlaybackTree>(models.project(), control, &manager);
        tree->init();
        harness.control().install(true, nullptr, tree->render("proj"));
        harness.control().select(tree->render("proj"), true, VyxTransition::instant(0));
        harness.control().select(tree->render("page"), true, VyxTransition::instant(0));
    }

    // The render control was given the project's render, so that is taken out while the tree still
    // exists: members are destroyed only after this body. Without a call to build there is no tree
    // to take out.
    ~ScriptedPageTest() override {
        if (tree) harness.control().install(false, nullptr, tree->render("proj"));
    }

    // The change of the output from one sample to the next in the middle of the
    // latest block: the gain applied to the playing clip.
    float slope() {
        // Half a block back from the end keeps clear of the block borders. The clip rises by 1 per
        // sample, so a gain of 0.25 gives a slope of 0.25. Call run first: with no output the
        // unsigned index would wrap.
        const auto& left = harness.left();
        const size_t i = left.size() - static_cast<size_t>(harness.block()) / 2;
        return left[i + 1] - left[i];
    }

    // Counts from the current time, so successive runs add up.
    void run(int blocks) { harness.runUntil(harness.now() + static_cast<uint64_t>(blocks * harness.block())); }

    VyxRenderState state(const std::string& id) { return tree->render(id)->getState(); }

    // Declared first, so it catches lines traced while the tree is built and outlives the tree,
    // which is declared last and destroyed before the manager and control it was made with.
    TraceCapture capture{VYX_LUAclient, VYX_PARAMETERclient};
    ModelTree models;
    std::shared_ptr<VyxPage> page;
    RecordingPlaybackControl control;
    VyxParameterMananager manager;
    StackHarness harness{false};
    std::unique_ptr<PlaybackTree> tree;
};

TEST_F(ScriptedPageTest, ScriptSelectsModulesAndPatternsAndSetsParametersAndVolumes) {
    // The global blocks keeps its value between updates and serves both as the clock for the
    // switch at call 40 and as the source of m1.tempo.
    build(
        "blocks = 0\n"
        "function init(t)\n"
        "  selectModuleInstant('m2', 0)\n"
        "  setParameter('mood', 0.75)\n"
        "  setParameter('level', 0.5)\n"
        "  setVolume('m2', 0.5)\n"
        "end\n"
        "function update(t)\n"
        "  blocks = blocks + 1\n"
        "  setParameter('m1.tempo', blocks / 100)\n"
        "  if blocks == 40 then\n"
        "    selectModuleInstant('m1', 0)\n"
        "    selectPatternInstant('m1.b', 0)\n"
        "  end\n"
        "end");
    auto lua = tree->lua("page");
    ASSERT_NE(lua, nullptr);
    ASSERT_TRUE(lua->hasInit() && lua->hasUpdate());

    run(20);
    EXPECT_EQ(state("c"), VyxRenderState::Playing);
    EXPECT_NE(state("a"), VyxRenderState::Playing);
    EXPECT_NE(state("b"), VyxRenderState::Playing);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.mood"), 0.75f);
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.level"), 0.5f);
    EXPECT_NEAR(slope(), 0.5f * 0.5f, 1e-3f) << "module volume 0.5 times its volume plug-in at 50 %";

    // The application moves the same reference parameter through the manager.
    manager.setParameterValue("proj.page.level", true, 1.0f);
    // The script sets level only in init, so the manager's 1.0 stays. It opens the volume plug-in
    // fully and leaves the module volume: 0.5 * 1.0 = 0.5.
    run(5);
    EXPECT_NEAR(slope(), 0.5f, 1e-3f);

    // 25 blocks have run so far; 20 more take the script past call 40, where it moves to m1 and b.
    run(20);
    EXPECT_EQ(state("b"), VyxRenderState::Playing);
    EXPECT_NE(state("a"), VyxRenderState::Playing);
    EXPECT_EQ(state("c"), VyxRenderState::Stopped);
    EXPECT_NEAR(slope(), 1.0f, 1e-3f) << "m1 plays at full volume";
    const float tempo = manager.getParameterValue("proj.page.m1.tempo");
    // Call 40 sets exactly 0.4, so a higher value proves that update kept running after the
    // switch.
    EXPECT_GT(tempo, 0.4f);
    EXPECT_FLOAT_EQ(tempo, tree->parameter("m1", "tempo")->getValue());
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(capture.lines().empty()) << capture.messages().front();
}

TEST_F(ScriptedPageTest, ScriptErrorsAndForbiddenAccessAreTracedWhileTheEngineKeepsRendering) {
    // The unknown module in init costs one trace line and no Lua error. Indexing io, which is nil
    // for scripts, aborts update and adds three: the failed call, the status and Lua's own text.
    build(
        "function init(t) setVolume('m9', 1) end\n"
        "function update(t) local f = io.open('/etc/passwd') end");
    run(10);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Lua Render Adapter render:m9not found!");
    EXPECT_EQ(messages[1], "lua call update script 'page' fails!");
    EXPECT_EQ(messages[2], "lua status:LUA_ERRRUN");
    EXPECT_NE(messages[3].find("attempt to index a nil value (global 'io')"), std::string::npos) << messages[3];
    // The script selected nothing, so the page's default plays: the first pattern of the first
    // module, at gain 1.
    EXPECT_EQ(state("a"), VyxRenderState::Playing);
    EXPECT_NEAR(slope(), 1.0f, 1e-3f);
    run(10);
    EXPECT_EQ(capture.messages().size(), 4u) << "the failed update is not called again";
    EXPECT_NEAR(slope(), 1.0f, 1e-3f);
}

TEST_F(ScriptedPageTest, AScriptThatNeverReturnsIsStoppedAndPlaybackGoesOn) {
    // The endless loop must be cut off for run to return at all. Like an ordinary script error it
    // leaves three trace lines, the last one naming the budget.
    build("function update(t) while true do end end");
    run(4);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(isBudgetError(messages[2])) << messages[2];
    run(4);
    EXPECT_EQ(state("a"), VyxRenderState::Playing);
    EXPECT_NEAR(slope(), 1.0f, 1e-3f);
}

TEST_F(ScriptedPageTest, WalkThroughPatternsOfAModule) {
    build(
        "function init(t)\n"
        "  selectPatternWalk('m1', {'b', 'a'})\n"
        "end");
    run(4);
    auto* element = dynamic_cast<VyxPlaybackRenderElement*>(tree->render("m1"));
    auto* sequencer = dynamic_cast<VyxRenderSequencePatterns*>(element->getSequencer());
    ASSERT_EQ(sequencer->getSelection().size(), 2u);
    // The selection follows the order of the script's list, b then a, not the order in which build
    // added the patterns.
    EXPECT_EQ(sequencer->getSelection().at(0), tree->render("b"));
    EXPECT_EQ(sequencer->getSelection().at(1), tree->render("a"));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ScriptedPageTest, TheChunkActsOnTheTreeBeforeItIsRendered) {
    // No block is rendered in this test, so both values come from the chunk. The 30 goes straight
    // to parameter 0 of the plug-in; level refers to that same parameter and must not overwrite it
    // during the build.
    build(
        "setParameter('mood', 0.9)\n"
        "setPluginParameterValue('m2.vol', 0, 30)\n");
    EXPECT_FLOAT_EQ(manager.getParameterValue("proj.page.mood"), 0.9f)
        << "parameters take their defaults before the script's chunk runs";
    auto plugins = tree->render("m2")->getPlayPlugins();
    EXPECT_FLOAT_EQ(plugins->getPlugins()[0]->getRender()->getParameterLayout()->findById(0)->getValue(), 30.0f);
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace Vyx::Cre
