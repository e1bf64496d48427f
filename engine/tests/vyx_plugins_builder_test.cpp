/*
 * Checks how plugin definitions become a chain of effect stages and how their default values reach
 * the stage parameters. The builder looks up a stage for each definition's numeric id, leaves out
 * what it cannot create, and returns the plugins together with the chain that processes audio.
 * Defaults are normalised from 0 to 1, and each parameter converts them to its own range. Warnings
 * are part of the expected result, so several tests capture the trace output. The chain runs in
 * the opposite direction to the definition list.
 */
#include "dsp/vyx_plugins_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dsp/vyx_render_parameter_group.h"
#include "dsp_test_signals.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

std::shared_ptr<VyxPlugin> definition(const std::string& id, int32_t pluginId) {
    return std::make_shared<VyxPlugin>(id, pluginId);
}

}  // namespace

TEST(VyxPluginsBuilder, CreatesEveryKnownEffect) {
    struct Case {
        int32_t pluginId;
        const char* id;
        int32_t parameters;
    };
    // Ids 1 and 3 yield stages with the same name and parameter count, so the name alone does not
    // identify the plugin id.
    const Case cases[] = {
        {1, "VyxShapeVol", 1},
        {2, "VyxShapePan", 2},
        {3, "VyxShapeVol", 1},
        {30, "Soft Clipper", 3},
        {61, "VyxShapeDistortion", 4},
        {62, "VyxShapeSimpleFilter", 2},
        {63, "VyxShapeTschebyFilterV2", 4},
        {91, "", 1},
    };
    for (const Case& c : cases) {
        auto stage = VyxPluginsBuilder::createPlugin(c.pluginId);
        ASSERT_TRUE(stage) << c.pluginId;
        EXPECT_EQ(stage->getId(), c.id) << c.pluginId;
        ASSERT_NE(stage->getParameterLayout(), nullptr);
        EXPECT_EQ(stage->getParameterLayout()->count(), c.parameters) << c.pluginId;
    }
}

TEST(VyxPluginsBuilder, UnknownIdIsIgnoredWithTwoWarnings) {
    TraceCapture capture({VYX_LOGICclient});
    auto definitions = std::make_shared<VyxPlugins>();
    definitions->add(definition("pan", 2));
    definitions->add(definition("mystery", 99));
    // A null entry yields neither a plugin nor a warning; both expected lines come from "mystery".
    definitions->add(nullptr);
    definitions->add(definition("volume", 1));

    auto plugins = VyxPluginsBuilder::build(definitions);
    ASSERT_EQ(plugins->getPlugins().size(), 2u);
    // The remaining plugins keep the order of their definitions, with no gap where an entry was
    // dropped.
    EXPECT_EQ(plugins->getPlugins()[0]->getRender()->getId(), "VyxShapePan");
    EXPECT_EQ(plugins->getPlugins()[1]->getRender()->getId(), "VyxShapeVol");
    EXPECT_EQ(plugins->getPlugins()[1]->getDefinition()->getId(), "volume");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // One unknown id is traced twice: the first line names just the id, the second also the
    // definition that asked for it.
    EXPECT_EQ(lines[0].message, "Plugin ignored! Plugin id :99 not defined as Plugin!");
    EXPECT_EQ(lines[1].message, "Plugin ignored! Plugin definition:mystery invalid to create plugin id:99");
    for (const auto& line : lines) {
        EXPECT_EQ(line.severity, VyxSeverity::Warning);
        EXPECT_EQ(line.channel, "VYX_LOGIC");
    }
}

TEST(VyxPluginsBuilder, ChainRunsTheLastDefinitionFirst) {
    // Distortion and volume do not commute, so the output tells the order.
    auto definitions = std::make_shared<VyxPlugins>();
    auto drive = definition("drive", 61);
    drive->setDefault(0, 1.0f);  // gain 50 dB
    drive->setDefault(3, 1.0f);  // fully wet
    auto volume = definition("volume", 1);
    volume->setDefault(0, 0.1f);  // 10 %
    definitions->add(drive);
    definitions->add(volume);

    auto plugins = VyxPluginsBuilder::build(definitions);
    // The chain is prepared for the sample rate and a block size of 64 before process runs with
    // that many frames.
    plugins->getChain().prepareToPlay(48000.0, 64);
    VyxAudioBuffer<float> buffer(2, 64);
    fillConstant(buffer, 1.0f);
    plugins->getChain().process(buffer, 0, 64);
    // Volume first (1.0 -> 0.1), then the drive bends 0.1 * 2^(50/6) softly above 1.
    const float e = 0.1f * std::exp2(50.0f / 6.0f);
    // With these numbers e is about 32.25, so the result is 1 + 31.25 / 95.25, about 1.328. In the
    // other order the drive would turn 1.0 into about 1.834 and the volume would cut that to about
    // 0.183, far outside the tolerance.
    const float expected = 1.0f + (e - 1.0f) / (64.0f + e - 1.0f);
    EXPECT_NEAR(buffer.getReadPointer(0)[10], expected, 1e-5f);
}

TEST(VyxPluginsBuilder, MissingListGivesAnEmptySet) {
    auto plugins = VyxPluginsBuilder::build(nullptr);
    ASSERT_TRUE(plugins);
    EXPECT_TRUE(plugins->getPlugins().empty());
    EXPECT_TRUE(plugins->getChain().empty());
    // A chain without stages has no start, which it reports as the undefined position, not as 0.
    EXPECT_EQ(plugins->getChain().getStart(), VyxRenderPositions::kVyxUndefinedPosition);
}

TEST(VyxPlayPlugin, DefaultOutOfRangeIsClampedWithAWarning) {
    TraceCapture capture({VYX_LOGICclient});
    struct Case {
        const char* name;
        float value;
        float volume;
        bool warns;
    };
    // The first number is the normalised default, the second the resulting volume in percent: 0.25
    // gives 25, while 1.5 is limited to 1 and gives 100. Not-a-number cannot be ordered against
    // the limits, and is expected to end at 0 with a warning.
    const Case cases[] = {
        {"in range", 0.25f, 25.0f, false},
        {"above", 1.5f, 100.0f, true},
        {"below", -0.5f, 0.0f, true},
        {"not a number", std::nanf(""), 0.0f, true},
    };
    for (const Case& c : cases) {
        auto volume = definition("volume", 1);
        volume->setDefault(0, c.value);
        // The in-range case expects no warning at all, which also proves that this unknown
        // parameter id stays silent.
        volume->setDefault(7, 0.5f);  // no such parameter: ignored silently
        // One capture spans all cases, so each case compares the growth in lines, not the total.
        const size_t before = capture.lines().size();
        VyxPlayPlugin plugin(VyxPluginsBuilder::createPlugin(1), volume);
        plugin.setPluginDefault();
        EXPECT_EQ(plugin.getRender()->getParameterLayout()->findById(0)->getValue(), c.volume) << c.name;
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size() - before, c.warns ? 1u : 0u) << c.name;
        if (c.warns) {
            EXPECT_EQ(lines.back().message, "Default out of range!");
        }
    }
}

TEST(VyxPlayPlugin, MissingPartsApplyNothing) {
    VyxPlayPlugin noDefinition(VyxPluginsBuilder::createPlugin(1), nullptr);
    noDefinition.setPluginDefault();
    // With no definition to apply, the parameter keeps the 100 it was created with.
    EXPECT_EQ(noDefinition.getRender()->getParameterLayout()->findById(0)->getValue(), 100.0f);

    auto volume = definition("volume", 1);
    volume->setDefault(0, 0.5f);
    VyxPlayPlugin noStage(nullptr, volume);
    // There is nothing to compare here; the call just has to return without a stage to write to.
    noStage.setPluginDefault();
}

TEST(VyxPlayPlugin, MasterChainDefaultsSelectChoices) {
    // The top render switches its effects on and off through normalised choices.
    auto on = definition("Master Clipper", 0);
    on->setDefault(0, 1.0f);
    VyxPlayPlugin clipper(VyxPluginsBuilder::createPlugin(30), on);
    clipper.setPluginDefault();
    EXPECT_EQ(clipper.getRender()->getParameterLayout()->findById(0)->getValue(), 1.0f);
}
