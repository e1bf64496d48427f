/*
 * Checks how VyxLuaRenderAdapter resolves dotted script paths to playback and render nodes. The
 * fixture builds a model tree, PlaybackTree derives playbacks and render nodes from it, and each
 * test binds adapters to nodes of that tree, calls them with a path and reads the effect back from
 * the tree. The trace capture shows which failures are reported: level and selection calls warn
 * about a path they cannot resolve, while parameter, plug-in and walk calls stay silent.
 */
#include "scripting/vyx_lua_render_adapter.h"

#include <gtest/gtest.h>

#include "dsp/vyx_render_parameter_group.h"
#include "playback_test_doubles.h"
#include "render/vyx_render_sequence_modules.h"
#include "render/vyx_render_sequence_patterns.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::addParameter;
using testing::addPlugin;
using testing::ModelTree;
using testing::PlaybackTree;
using testing::RecordingPlaybackControl;
using testing::TraceCapture;
using testing::valueParameter;

// proj / page / m1 (patterns a, b, x) , x (a module that shares its id with a
// pattern of m1), m2 (pattern c, plug-ins "vol" twice and "gain").
class LuaRenderAdapterTest : public ::testing::Test {
protected:
    // The order of the add calls matters: tests address patterns by position, as in m1->at(2) for
    // x, and m1 must precede module x for the ambiguous id to resolve to the pattern. The models
    // have to be complete before the playback tree is made from them.
    LuaRenderAdapterTest() {
        page = models.page("page");
        auto m1 = ModelTree::module(page, "m1");
        ModelTree::pattern(m1, "a");
        ModelTree::pattern(m1, "b");
        ModelTree::pattern(m1, "x");
        ModelTree::module(page, "x");
        auto m2 = ModelTree::module(page, "m2");
        ModelTree::pattern(m2, "c");
        addPlugin(m2, "vol", 1);
        addPlugin(m2, "vol", 1);
        addPlugin(m2, "gain", 3);
        addParameter(page, valueParameter("mood", true));
        addParameter(page, valueParameter("secret", false));
        addParameter(m1, valueParameter("intensity", true));
        tree = std::make_unique<PlaybackTree>(models.project(), control);
        tree->init();
    }

    VyxLuaRenderAdapter adapterOf(const std::string& id) { return VyxLuaRenderAdapter(tree->node(id)); }

    // The plugin argument is the position in m2 in the order of the addPlugin calls: 0 and 1 are
    // the two "vol", 2 is "gain".
    VyxRenderParameterI* pluginParameter(size_t plugin, int32_t index) {
        auto plugins = tree->render("m2")->getPlayPlugins();
        return plugins->getPlugins().at(plugin)->getRender()->getParameterLayout()->findById(index);
    }

    VyxRenderSequenceModules* modules() {
        return dynamic_cast<VyxRenderSequenceModules*>(
            dynamic_cast<VyxPlaybackRenderElement*>(tree->render("page"))->getSequencer());
    }

    // The casts are not checked, so the id must name a module; a page has the other kind of
    // sequencer.
    VyxRenderSequencePatterns* patterns(const std::string& module) {
        return dynamic_cast<VyxRenderSequencePatterns*>(
            dynamic_cast<VyxPlaybackRenderElement*>(tree->render(module))->getSequencer());
    }

    // Declared first, so it already captures while the tree is built and still exists while the
    // tree is torn down.
    TraceCapture capture{VYX_LUAclient};
    ModelTree models;
    std::shared_ptr<VyxPage> page;
    RecordingPlaybackControl control;
    // Declared last and therefore destroyed first, while the control and the models it was built
    // from are still alive.
    std::unique_ptr<PlaybackTree> tree;
};

TEST_F(LuaRenderAdapterTest, PathsAreRelativeToTheOwnNode) {
    auto adapter = adapterOf("page");
    struct Case {
        const char* path;
        VyxPlaybackI* expected;
    };
    VyxPlaybackI* m1 = tree->node("m1");
    // The own id works alone ("page") but not as the start of a longer path ("page.m1.a"). A bare
    // "c" is found two levels down, whereas "m1.c" fails because c belongs to m2. The empty path
    // is the own node, yet the empty segment after "m1." matches nothing.
    const Case cases[] = {
        {"", tree->node("page")}, {"page", tree->node("page")},
        {"m2", tree->node("m2")}, {"c", tree->node("c")},
        {"m1.a", m1->at(0)},      {"m1.x", m1->at(2)},
        {"page.m1.a", nullptr},   {"m1.c", nullptr},
        {"x", m1->at(2)},  // depth first, parents before children: m1's pattern x before module x
        {"nothing", nullptr},     {"m1.", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter.findPlayback(c.path), c.expected) << c.path;
    // From proj the page is a descendant, so here "page" may lead the path.
    EXPECT_EQ(adapterOf("proj").findPlayback("page.m1.a"), m1->at(0));
    // An adapter without a node answers even the empty path with null instead of dereferencing.
    EXPECT_EQ(VyxLuaRenderAdapter(nullptr).findPlayback(""), nullptr);
}

TEST_F(LuaRenderAdapterTest, ParametersAreTheLastSegmentPublicAndPrivateAlike) {
    auto adapter = adapterOf("page");
    adapter.setParameter("mood", 0.3f);
    adapter.setParameter("secret", 0.4f);
    adapter.setParameter("m1.intensity", 0.5f);
    // Splits into node "page", the own node, and parameter "mood", so it overwrites the 0.3 set
    // above with 0.6.
    adapter.setParameter("page.mood", 0.6f);
    // Here the node exists and the parameter does not; in the next call the node itself is
    // missing. Both are ignored without a trace.
    adapter.setParameter("m1.missing", 0.7f);
    adapter.setParameter("m9.intensity", 0.7f);
    EXPECT_FLOAT_EQ(tree->parameter("page", "mood")->getValue(), 0.6f);
    EXPECT_FLOAT_EQ(tree->parameter("page", "secret")->getValue(), 0.4f);
    EXPECT_FLOAT_EQ(tree->parameter("m1", "intensity")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(adapter.getParameter("m1.intensity"), 0.5f);
    // A parameter that is not found reads as 0, which a script cannot tell from a real 0.
    EXPECT_EQ(adapter.getParameter("m2.none"), 0.0f);
    EXPECT_EQ(adapterOf("m1").getParameter("intensity"), 0.5f);
    EXPECT_TRUE(capture.lines().empty()) << "parameters that are not found are not traced";
}

TEST_F(LuaRenderAdapterTest, VolumeReachesTheRenderNodeAndUnknownPathsAreTraced) {
    auto adapter = adapterOf("page");
    adapter.setVolume("m1", 0.5f, 0);
    adapter.setVolume("", 0.25f, 0);
    // The level is already in current although no audio was processed between the call and the
    // check.
    EXPECT_EQ(dynamic_cast<VyxPlaybackRenderElement*>(tree->render("m1"))->getChannelStrip().volume.current, 0.5f);
    EXPECT_EQ(dynamic_cast<VyxPlaybackRenderElement*>(tree->render("page"))->getChannelStrip().volume.current, 0.25f);
    // The percent sign shows that the path reaches the trace as plain text and is not interpreted
    // as a format string.
    adapter.setVolume("100%s", 0.5f, 0);
    adapter.setPan("m1.zzz", 0.5f, 0);
    adapter.setWidth("gone", 0.5f, 0);
    adapter.selectModuleInstant("gone", 0);
    adapter.selectPatternAdaptive("m1.zzz");
    // The path is reported whole, even when its first segment exists as in "m1.zzz", and runs
    // straight into "not found!" without a space.
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "Lua Render Adapter render:100%snot found!", "Lua Render Adapter render:m1.zzznot found!",
                  "Lua Render Adapter render:gonenot found!", "Lua Render Adapter render:gonenot found!",
                  "Lua Render Adapter render:m1.zzznot found!"}));
    for (const auto& line : capture.lines()) EXPECT_EQ(line.severity, VyxSeverity::Warning);
}

TEST_F(LuaRenderAdapterTest, PluginParametersOfEveryMatchingPlugin) {
    auto adapter = adapterOf("page");
    // Takes a normalised value: 0.25 becomes 25 and, further down, 0.5 becomes 50. getValue shows
    // the target at once although 500 is passed as the last argument.
    adapter.setPluginParameter("m2.vol", 0, 0.25f, 500);
    EXPECT_FLOAT_EQ(pluginParameter(0, 0)->getValue(), 25.0f);
    EXPECT_FLOAT_EQ(pluginParameter(1, 0)->getValue(), 25.0f) << "both plug-ins named vol";
    // Takes the value in the parameter's own scale, so 30 stays 30.
    adapter.setPluginParameterValue("m2.vol", 0, 30.0f, 0);
    EXPECT_FLOAT_EQ(pluginParameter(0, 0)->getValue(), 30.0f);
    EXPECT_FLOAT_EQ(pluginParameter(1, 0)->getValue(), 30.0f);
    // Remembered before the calls that must miss, to show that they do not spill over to the third
    // plug-in.
    const float gain = pluginParameter(2, 0)->getValue();
    // Four ways to miss: unknown parameter index, unknown plug-in, unknown module, and a bare
    // "vol", which from this adapter means a plug-in of the page, which has none.
    adapter.setPluginParameter("m2.vol", 7, 0.9f, 0);
    adapter.setPluginParameter("m2.none", 0, 0.9f, 0);
    adapter.setPluginParameter("m9.vol", 0, 0.9f, 0);
    adapter.setPluginParameter("vol", 0, 0.9f, 0);
    EXPECT_FLOAT_EQ(pluginParameter(0, 0)->getValue(), 30.0f);
    EXPECT_EQ(pluginParameter(2, 0)->getValue(), gain);
    EXPECT_TRUE(capture.lines().empty());
    adapterOf("m2").setPluginParameter("vol", 0, 0.5f, 0);
    EXPECT_FLOAT_EQ(pluginParameter(0, 0)->getValue(), 50.0f) << "a plug-in id alone names the own node's";
}

TEST_F(LuaRenderAdapterTest, SelectionsGoToTheSequencerThatOwnsTheNode) {
    auto adapter = adapterOf("page");
    adapter.selectModuleInstant("m2", 500);
    EXPECT_EQ(modules()->getSelection(), tree->render("m2"));
    EXPECT_EQ(modules()->getTransition().type, VyxTransition::Instant);
    EXPECT_EQ(modules()->getTransition().fadeMs, 500);
    // The path resolves to a node, so nothing is traced; that node is just not a module, and the
    // selection stays on m2.
    adapter.selectModuleAdaptive("x", false);
    EXPECT_EQ(modules()->getSelection(), tree->render("m2")) << "x names m1's pattern first, not a module";
    adapter.selectModuleAdaptive("m1", false);
    EXPECT_EQ(modules()->getSelection(), tree->render("m1"));
    EXPECT_EQ(modules()->getTransition().type, VyxTransition::Adaptive);
    EXPECT_FALSE(modules()->getTransition().fast);
    adapter.selectPatternInstant("m1.b", 300);
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_EQ(patterns("m1")->getSelection().size(), 1u);
    EXPECT_EQ(patterns("m1")->getSelection().at(0), tree->node("m1")->at(1)->getRender());
    EXPECT_EQ(patterns("m1")->getTransition().fadeMs, 300);
    adapter.selectPatternAdaptive("m1.a");
    EXPECT_EQ(patterns("m1")->getSelection().at(0), tree->node("m1")->at(0)->getRender());
    EXPECT_EQ(patterns("m1")->getTransition().type, VyxTransition::Adaptive);
    // The call above passes no flag, so a pattern selection is fast by default.
    EXPECT_TRUE(patterns("m1")->getTransition().fast);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LuaRenderAdapterTest, WalksSelectOneListOfOneModule) {
    auto adapter = adapterOf("page");
    VyxPlaybackI* m1 = tree->node("m1");
    // Traced step by step: a gives [a], b gives [a, b], "missing" is skipped, and the second a
    // moves behind b to give [b, a].
    adapter.selectPatternWalkAdaptive("m1", {"a", "b", "missing", "a"});
    const auto& selection = patterns("m1")->getSelection();
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(selection.at(0), m1->at(1)->getRender()) << "a repeated id moves to the end";
    EXPECT_EQ(selection.at(1), m1->at(0)->getRender());

    adapterOf("m1").selectPatternWalkAdaptive("", {"b", "x"});
    EXPECT_EQ(patterns("m1")->getSelection().at(0), m1->at(1)->getRender()) << "an empty path names the own node";
    EXPECT_EQ(patterns("m1")->getSelection().at(1), m1->at(2)->getRender());

    // One list can serve one sequencer only, so mixing modules cancels the call: m1 keeps [b, x]
    // from the walk before and m2 keeps c.
    adapter.selectPatternWalkAdaptive("", {"m1.a", "m2.c"});  // patterns of two modules
    EXPECT_EQ(patterns("m1")->getSelection().size(), 2u);
    EXPECT_EQ(patterns("m1")->getSelection().at(0), m1->at(1)->getRender()) << "nothing selected";
    EXPECT_EQ(patterns("m2")->getSelection().at(0), tree->render("c"));
    // A list in which nothing is found, like an empty list, leaves the previous walk in place.
    adapter.selectPatternWalkAdaptive("m1", {"nothing"});
    adapter.selectPatternWalkAdaptive("m1", {});
    EXPECT_EQ(patterns("m1")->getSelection().at(0), m1->at(1)->getRender());
    EXPECT_TRUE(capture.lines().empty());
}

// A node whose control-side playback has no render node cancels a walk.
class NodeWithoutRender : public VyxPlaybackBase {
public:
    // The null third argument is the absent render node.
    NodeWithoutRender(std::shared_ptr<VyxBase> model, VyxPlaybackControlI& control)
        : VyxPlaybackBase(std::move(model), control, nullptr) {}
};

TEST_F(LuaRenderAdapterTest, ANodeWithoutRenderNodeCancelsAWalkAndIsNotFoundForLevels) {
    auto model = std::make_shared<VyxPattern>();
    model->setId("ghost");
    auto* ghost = new NodeWithoutRender(model, control);
    // The test keeps ownership of the raw pointer, so it has to remove the node from m1 before
    // deleting it and before the tree goes away.
    tree->node("m1")->add(ghost);
    auto adapter = adapterOf("page");
    // Unlike an unknown id, which is skipped, a node that is found but has no render node drops
    // the whole list, including the valid b.
    adapter.selectPatternWalkAdaptive("m1", {"b", "ghost"});
    EXPECT_EQ(patterns("m1")->getSelection().at(0), tree->node("m1")->at(0)->getRender()) << "unchanged";
    // The path does lead to a playback, but a level needs the render node, so the call reports it
    // as not found.
    adapter.setVolume("m1.ghost", 1.0f, 0);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Lua Render Adapter render:m1.ghostnot found!"});
    tree->node("m1")->remove(ghost);
    delete ghost;
}

}  // namespace
}  // namespace Vyx::Cre
