/*
 * Checks active parameters against a volume plug-in: the values they hold before and after
 * initialisation, how a reference parameter's value travels through converter and destination to
 * the plug-in, and the exact text forms. The fixture builds only the model; its tests add their
 * parameters first and then build a PlaybackTree, because active parameters are created from the
 * model at that moment. The last two tests cover free functions and need no fixture.
 */
#include "parameters/vyx_active_parameter.h"

#include <gtest/gtest.h>

#include "dsp/vyx_play_plugin.h"
#include "dsp/vyx_render_parameter_group.h"
#include "playback_test_doubles.h"
#include "scripting_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::addParameter;
using testing::addPlugin;
using testing::DestinationSpec;
using testing::ModelTree;
using testing::PlaybackTree;
using testing::RecordingPlaybackControl;
using testing::refParameter;
using testing::valueParameter;

// A module with a volume plug-in "vol" (its one parameter runs 0..100 %).
class ActiveParameterTest : public ::testing::Test {
protected:
    // "vol" is the module's only plug-in, which volume() relies on when it takes position 0.
    ActiveParameterTest() {
        page = models.page("page");
        module = ModelTree::module(page, "m1");
        addPlugin(module, "vol", 1);
    }

    // Goes from the module's render node to its first play plug-in and looks up parameter id 0.
    // The pointer leads into the given tree, so use it only while that tree lives.
    VyxRenderParameterI* volume(PlaybackTree& tree) {
        auto plugins = tree.render("m1")->getPlayPlugins();
        return plugins->getPlugins().at(0)->getRender()->getParameterLayout()->findById(0);
    }

    // Playback trees are locals of the tests and are gone before these members, of which the model
    // tree is destroyed last.
    ModelTree models;
    std::shared_ptr<VyxPage> page;
    std::shared_ptr<VyxModule> module;
    RecordingPlaybackControl control;
};

// The parameters are initialised one by one, without tree.init(). The -1 marker of "plain" must
// not become its value, which stays 0.
TEST_F(ActiveParameterTest, ValueParameterTakesItsDeclaredDefaultAtInit) {
    addParameter(page, valueParameter("plain", true));
    addParameter(page, valueParameter("mood", false, 0.75f));
    PlaybackTree tree(page, control);
    auto plain = tree.parameter("page", "plain");
    auto mood = tree.parameter("page", "mood");
    EXPECT_EQ(mood->getValue(), 0.0f) << "0 until the node is initialised";
    plain->init();
    mood->init();
    EXPECT_EQ(plain->getValue(), 0.0f);
    EXPECT_EQ(mood->getValue(), 0.75f);
    EXPECT_EQ(plain->getType(), 0);
    EXPECT_TRUE(plain->isPublic());
    EXPECT_FALSE(mood->isPublic());
    mood->setValue(0.3f);
    EXPECT_EQ(mood->getDefaultValue(), 0.75f) << "the default stays the model's";
    EXPECT_EQ(plain->getDefaultValue(), -1.0f) << "the model's no-default marker";
}

// The default 0.5 reaches the plug-in scaled to its range of 0..100, hence 50.
TEST_F(ActiveParameterTest, InitialisingThePlaybackTreeInitialisesEveryParameterInOrder) {
    addParameter(page, valueParameter("mood", true, 0.75f));
    addParameter(module, refParameter("level", true, 0.5f, {{"vol", 0}}));
    PlaybackTree tree(page, control);
    tree.init();
    EXPECT_EQ(tree.parameter("page", "mood")->getValue(), 0.75f);
    EXPECT_EQ(tree.parameter("m1", "level")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(volume(tree)->getValue(), 50.0f);
}

// Unlike a value parameter, a reference parameter does take -1 as its value at init, but must not
// push it: the 42 set beforehand has to survive.
TEST_F(ActiveParameterTest, ReferenceParameterWithoutDefaultHoldsTheMarkerAndLeavesThePlugin) {
    addParameter(module, refParameter("level", true, -1.0f, {{"vol", 0}}));
    PlaybackTree tree(page, control);
    auto level = tree.parameter("m1", "level");
    volume(tree)->setValue(42.0f);
    level->init();
    EXPECT_EQ(level->getValue(), -1.0f);
    EXPECT_EQ(volume(tree)->getValue(), 42.0f);
}

// The parameter keeps the raw 0.2 while the plug-in gets 1 - 0.2 = 0.8, which the text form shows
// as 80.00%.
TEST_F(ActiveParameterTest, ReferenceParameterPushesEveryValueThroughItsConverter) {
    addParameter(module,
                 refParameter("level", true, -1.0f, {{"vol", 0, std::make_shared<VyxValueConverterInverter>()}}));
    PlaybackTree tree(page, control);
    auto level = tree.parameter("m1", "level");
    level->setValue(0.2f);
    EXPECT_EQ(level->getValue(), 0.2f);
    EXPECT_FLOAT_EQ(volume(tree)->getNormalised(), 0.8f) << "the inverter's result, not 0.2";
    EXPECT_EQ(level->getValueStr(), "0.200000->80.00% ");
}

// The layout has only parameter 0, so -1 and 1 miss it on either side. The destination object
// still exists, but setting 0.9 leaves the plug-in at 42 and its text is empty.
TEST_F(ActiveParameterTest, DestinationOutsideTheLayoutWritesNothing) {
    addParameter(module, refParameter("none", true, -1.0f, {{"vol", -1}}));
    addParameter(module, refParameter("beyond", true, -1.0f, {{"vol", 1}}));
    PlaybackTree tree(page, control);
    volume(tree)->setValue(42.0f);
    for (const char* id : {"none", "beyond"}) {
        auto parameter = tree.parameter("m1", id);
        auto* ref = dynamic_cast<VyxActiveRefParameter*>(parameter.get());
        ASSERT_EQ(ref->getDestinations().size(), 1u) << id;
        parameter->setValue(0.9f);
        EXPECT_EQ(volume(tree)->getValue(), 42.0f) << id;
        EXPECT_EQ(ref->getDestinations()[0]->getValueStr(), "") << id;
    }
}

// The "%s" inside the id has to come out as plain characters, which would fail if the id were used
// as a format string. The strings are compared in full, so a change in punctuation or spacing
// breaks this test.
TEST_F(ActiveParameterTest, TextForms) {
    addParameter(page, valueParameter("mo%sod", true, 0.5f));
    addParameter(module, refParameter("level", true, -1.0f, {{"vol", 0}}));
    addParameter(module, refParameter("bare", true, -1.0f, {}));
    PlaybackTree tree(page, control);
    auto mood = tree.parameter("page", "mo%sod");
    mood->setValue(0.25f);
    EXPECT_EQ(mood->toString(),
              "VyxActiveValueParameter:{id:mo%sod, owner:page, Value:0.250000, Default Value:0.500000}");
    EXPECT_EQ(mood->getValueStr(), "0.250000");
    auto level = tree.parameter("m1", "level");
    EXPECT_EQ(level->toString(),
              "VyxActiveRefParameter:{VyxReferenceParameter:{Id::level, Destinations:1}, "
              "Destinations:1}");
    auto* ref = dynamic_cast<VyxActiveRefParameter*>(level.get());
    EXPECT_EQ(ref->getDestinations()[0]->toString(),
              "VyxActiveDestinationPluginParameter:{Plugin:{Id:volPlugin Parameter Id:0}}");
    EXPECT_EQ(ref->getDestinations()[0]->getType(), 1);
    EXPECT_EQ(tree.parameter("m1", "bare")->getValueStr(), "0.000000->empty");
    VyxActiveDestinationPluginParameter orphan(nullptr, nullptr, 3);
    EXPECT_EQ(orphan.toString(), "VyxActiveDestinationPluginParameter:{null}");
    orphan.setValue(0.5f);  // no plug-in: nothing happens
}

// The shared pointer is the test's own hold on the parameter after the tree has deleted its nodes,
// so the text, including the owner's name, must not depend on the node. The value is 0 because
// init() never ran.
TEST_F(ActiveParameterTest, ValueParameterOutlivesItsNode) {
    addParameter(page, valueParameter("mood", true, 0.5f));
    std::shared_ptr<VyxActiveParameter> kept;
    {
        PlaybackTree tree(page, control);
        kept = tree.parameter("page", "mood");
    }
    EXPECT_EQ(kept->toString(),
              "VyxActiveValueParameter:{id:mood, owner:page, Value:0.000000, Default Value:0.500000}");
}

// A pattern can hold a parameter list too, as addParameter succeeds on it, yet getParameters
// answers null for it, just as for a plain model and for a null object.
TEST(ActiveParameterFreeFunctionTest, OnlyProjectsPagesAndModulesHandOutTheirContainer) {
    for (std::shared_ptr<VyxBase> object : std::vector<std::shared_ptr<VyxBase>>{
             std::make_shared<VyxProject>(), std::make_shared<VyxPage>(), std::make_shared<VyxModule>()}) {
        addParameter(object, valueParameter("x", true));
        EXPECT_NE(getParameters(object), nullptr);
    }
    auto pattern = std::make_shared<VyxPattern>();
    addParameter(pattern, valueParameter("x", true));
    EXPECT_EQ(getParameters(pattern), nullptr);
    EXPECT_EQ(getParameters(std::make_shared<VyxModel>()), nullptr);
    EXPECT_EQ(getParameters(nullptr), nullptr);
}

// NaN compares false with both bounds, so two plain comparisons would let it through; the function
// has to turn it into 0.
TEST(ActiveParameterClampTest, ClampsToTheUnitRangeAndSendsNaNToZero) {
    EXPECT_EQ(vyxClampUnit(1.7f), 1.0f);
    EXPECT_EQ(vyxClampUnit(-0.2f), 0.0f);
    EXPECT_EQ(vyxClampUnit(0.4f), 0.4f);
    EXPECT_EQ(vyxClampUnit(std::nanf("")), 0.0f);
}

}  // namespace
}  // namespace Vyx::Cre
