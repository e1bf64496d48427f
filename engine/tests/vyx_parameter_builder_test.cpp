/*
 * Checks how model parameters become active ones and how reference parameters find the play
 * plug-ins they drive. The builder works on a VyxPlaybackParameterOwner, which wraps a playback
 * node and is also where plug-ins are searched. A PlaybackTree already has its active parameters
 * once constructed, so tests add parameters and plug-ins to the model first. Refusals appear twice
 * over: in what the builder returns, and in the traces collected by the fixture.
 */
#include "parameters/vyx_parameter_builder.h"

#include <gtest/gtest.h>

#include "playback_test_doubles.h"
#include "scripting_test_support.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::addParameter;
using testing::addPlugin;
using testing::ModelTree;
using testing::PlaybackTree;
using testing::RecordingPlaybackControl;
using testing::refParameter;
using testing::TraceCapture;
using testing::valueParameter;

// Reports a type for which the builder has no active counterpart, which drives it into its refusal
// branch. StrangeDestination does the same for destinations.
class StrangeParameter : public VyxParameter {
public:
    VyxParameterType getType() const override { return Undefined; }
    std::string toString() const override { return "strange"; }
};

class StrangeDestination : public VyxParameterDestination {
public:
    VyxDestinationType getType() const override { return static_cast<VyxDestinationType>(7); }
    std::string toString() const override { return "strange"; }
};

class ParameterBuilderTest : public ::testing::Test {
protected:
    ParameterBuilderTest() {
        page = models.page("page");
        module = ModelTree::module(page, "m1");
        pattern = ModelTree::pattern(module, "a");
    }

    // Runs the builder again for a node the tree has already served, so a test can look at the
    // returned list itself. Traces from building are therefore recorded a second time.
    std::shared_ptr<VyxActiveParameters> buildFor(VyxPlaybackI* node) {
        return VyxParameterBuilder::build(std::make_shared<VyxPlaybackParameterOwner>(node));
    }

    // Declared first, so it is constructed before the model and destroyed after it. Traces from
    // the fixture's own setup would be caught as well.
    TraceCapture capture{VYX_PARAMETERclient};
    ModelTree models;
    std::shared_ptr<VyxPage> page;
    std::shared_ptr<VyxModule> module;
    std::shared_ptr<VyxPattern> pattern;
    RecordingPlaybackControl control;
};

// The pattern and the module get the same kind of parameter, but the pattern's node ends up with a
// null list. The page also has null, for a different reason: its model has no parameters at all.
TEST_F(ParameterBuilderTest, ParametersOfPatternsNeverBecomeActive) {
    addParameter(pattern, valueParameter("p", true, 0.5f));
    addParameter(module, valueParameter("m", true, 0.5f));
    PlaybackTree tree(page, control);
    EXPECT_EQ(tree.node("a")->getParameters(), nullptr);
    ASSERT_NE(tree.node("m1")->getParameters(), nullptr);
    EXPECT_EQ(tree.node("m1")->getParameters()->count(), 1u);
    EXPECT_EQ(tree.node("page")->getParameters(), nullptr) << "no parameters, no list";
}

// Callers have to tell two results apart: null when the model has no parameters, and an empty list
// when it had some but none was accepted.
TEST_F(ParameterBuilderTest, AListWhoseParametersWereAllRefusedIsEmptyButPresent) {
    addParameter(page, std::make_shared<StrangeParameter>());
    PlaybackTree tree(page, control);
    auto built = buildFor(tree.node("page"));
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(built->empty());
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u) << "once for the tree, once here";
    EXPECT_EQ(lines[0].channel, "VYX_PARAMETER");
    EXPECT_EQ(lines[0].severity, VyxSeverity::Warning);
    EXPECT_EQ(lines[0].message, "createActiveParameter not supported type");
}

// Three destinations are defined and the middle one names a plug-in that does not exist. The
// active list closes up, so gain moves from index 2 in the model to index 1 here; indices of the
// two lists must not be mixed. The first trace comes from the failed lookup, the second adds the
// parameter it belongs to, with the model's count of 3.
TEST_F(ParameterBuilderTest, RefusedDestinationLeavesNoGapAndTracesTwice) {
    addPlugin(module, "vol", 1);
    addPlugin(module, "gain", 3);
    addParameter(page, refParameter("mix", true, -1.0f, {{"m1.vol", 0}, {"m1.missing", 0}, {"m1.gain", 0}}));
    PlaybackTree tree(page, control);
    auto* mix = dynamic_cast<VyxActiveRefParameter*>(tree.parameter("page", "mix").get());
    ASSERT_NE(mix, nullptr);
    ASSERT_EQ(mix->getDestinations().size(), 2u);
    auto pluginOf = [&](size_t i) {
        return dynamic_cast<VyxActiveDestinationPluginParameter*>(mix->getDestinations()[i].get())
            ->getPlayPlugin()
            ->getDefinition()
            ->getId();
    };
    EXPECT_EQ(pluginOf(0), "vol");
    EXPECT_EQ(pluginOf(1), "gain");
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "createDestination destination plugin not found VyxParameterDestinationPluginParameter:{Plugin "
                  "reference combined Id:m1.missing, Plugin Parameter Id:0}",
                  "createActiveParameter destination invalid ! Parameter:VyxReferenceParameter:{Id::mix, "
                  "Destinations:3} Destination:VyxParameterDestinationPluginParameter:{Plugin reference combined "
                  "Id:m1.missing, Plugin Parameter Id:0}"}));
}

TEST_F(ParameterBuilderTest, MissingAndStrangeInputsAreRefusedWithTheirTraces) {
    auto owner = std::make_shared<VyxPlaybackParameterOwner>(nullptr);
    EXPECT_EQ(VyxParameterBuilder::createActiveParameter(owner, nullptr, true), nullptr);
    EXPECT_EQ(VyxParameterBuilder::createDestination(owner, nullptr), nullptr);
    EXPECT_EQ(VyxParameterBuilder::createDestination(owner, std::make_shared<StrangeDestination>()), nullptr);
    // A missing parameter and a missing destination produce the same text, so the first two
    // messages are equal. They are compared before build() runs below, which leaves open whether
    // build() itself traces for an owner without a node.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"createActiveParameters Parameter definition null!",
                                                            "createActiveParameters Parameter definition null!",
                                                            "createDestination not supported type"}));
    EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Error);
    EXPECT_EQ(VyxParameterBuilder::build(owner), nullptr);
    EXPECT_EQ(owner->getModel(), nullptr);
}

TEST_F(ParameterBuilderTest, ReferenceParameterWithoutDestinationFlagHasNone) {
    addPlugin(module, "vol", 1);
    auto model = refParameter("mix", true, -1.0f, {{"m1.vol", 0}});
    PlaybackTree tree(page, control);
    auto owner = std::make_shared<VyxPlaybackParameterOwner>(tree.node("page"));
    // The last argument decides whether destinations are resolved. The model parameter is not
    // attached to the page, so the owner's node is what leads to m1.vol.
    auto active = VyxParameterBuilder::createActiveParameter(owner, model, false);
    EXPECT_TRUE(dynamic_cast<VyxActiveRefParameter*>(active.get())->getDestinations().empty());
    active = VyxParameterBuilder::createActiveParameter(owner, model, true);
    EXPECT_EQ(dynamic_cast<VyxActiveRefParameter*>(active.get())->getDestinations().size(), 1u);
}

TEST_F(ParameterBuilderTest, PlayPluginsAreFoundByDefinitionIdentityOwnNodeFirstThenDepthFirst) {
    // Added before the tree is constructed so that m2 gets a node, and after m1 so that m1 is
    // searched first.
    auto second = ModelTree::module(page, "m2");
    auto shared = addPlugin(module, "fx", 1);
    PlaybackTree tree(page, control);
    // Give m2 and the page plug-ins of the same definition object, built apart.
    auto pagePlugins = VyxPluginsBuilder::build([&] {
        auto list = std::make_shared<VyxPlugins>();
        list->add(shared);
        return list;
    }());
    auto m2Plugins = VyxPluginsBuilder::build([&] {
        auto list = std::make_shared<VyxPlugins>();
        list->add(shared);
        return list;
    }());
    tree.render("m2")->setPlugins(m2Plugins);

    auto fromPage = VyxPlaybackParameterOwner::findPlayPluginTopDown(tree.node("page"), shared);
    EXPECT_EQ(fromPage, tree.render("m1")->getPlayPlugins()->getPlugins()[0]) << "m1 comes before m2";
    EXPECT_EQ(VyxPlaybackParameterOwner::findPlayPluginTopDown(tree.node("m2"), shared), m2Plugins->getPlugins()[0]);
    tree.render("page")->setPlugins(pagePlugins);
    EXPECT_EQ(VyxPlaybackParameterOwner::findPlayPluginTopDown(tree.node("page"), shared), pagePlugins->getPlugins()[0])
        << "the owner's own node wins over its children";
    // Same id and same second argument as the shared definition, but a different object, so the
    // search must not accept it.
    auto lookalike = std::make_shared<VyxPlugin>("fx", 1);
    EXPECT_EQ(VyxPlaybackParameterOwner::findPlayPluginTopDown(tree.node("page"), lookalike), nullptr)
        << "identity, not id";
    EXPECT_EQ(VyxPlaybackParameterOwner::findPlayPluginTopDown(tree.node("page"), nullptr), nullptr);
}

}  // namespace
}  // namespace Vyx::Cre
