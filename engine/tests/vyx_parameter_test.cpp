/*
 * Checks the numeric rules and texts of parameters: how a default is limited, how a list refuses a
 * second entry with the same id, and how the two converters treat inputs that lie outside their
 * range or are not a number. The list test reads trace lines through a TraceCapture, which has to
 * exist before the calls whose lines it should hold.
 */
#include "model/vyx_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trace_capture.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::TraceCapture;

TEST(VyxParameter, DefaultIsLimitedAndNaNCountsAsPresent) {
    VyxValueParameter parameter;
    EXPECT_FALSE(parameter.existsDefault());
    // An unset default reads -1. Set values are limited, so 1.7 is stored as 1 and -0.2 as 0.
    EXPECT_EQ(parameter.getDefault(), -1.0f);
    parameter.setDefault(1.7f);
    EXPECT_EQ(parameter.getDefault(), 1.0f);
    parameter.setDefault(-0.2f);
    EXPECT_EQ(parameter.getDefault(), 0.0f);
    // NaN passes the limiting unchanged and counts as set. It never equals itself, so the check
    // needs isnan.
    parameter.setDefault(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(parameter.getDefault()));
    EXPECT_TRUE(parameter.existsDefault());
}

TEST(VyxParameter, Texts) {
    VyxValueParameter value;
    value.setId("vol");
    value.setDefault(0.25f);
    EXPECT_EQ(value.toString(), "VyxValueParameter:{Id:vol, Default:0.250000}");
    VyxReferenceParameter reference;
    reference.setId("ref");
    reference.addDestination(std::make_shared<VyxParameterDestinationPluginParameterPath>());
    EXPECT_EQ(reference.toString(), "VyxReferenceParameter:{Id::ref, Destinations:1}");
    VyxParameterDestinationPluginParameterPath destination;
    destination.setPluginPath("m1.p1.f1");
    destination.setPluginParameterId(3);
    EXPECT_EQ(destination.toString(),
              "VyxParameterDestinationPluginParameter:{Plugin reference combined Id:m1.p1.f1, Plugin Parameter Id:3}");
    EXPECT_EQ(value.getType(), VyxParameter::Value);
    EXPECT_EQ(reference.getType(), VyxParameter::Reference);
    EXPECT_EQ(destination.getType(), VyxParameterDestination::PluginParameter);
}

TEST(VyxParameter, RepeatedIdKeepsTheFirstAndTracesOneError) {
    TraceCapture capture({VYX_MODELclient});
    VyxParameters parameters;
    auto first = std::make_shared<VyxValueParameter>();
    first->setId("a");
    auto second = std::make_shared<VyxReferenceParameter>();
    second->setId("a");
    EXPECT_TRUE(parameters.add(first));
    EXPECT_FALSE(parameters.add(second));
    ASSERT_EQ(parameters.count(), 1u);
    EXPECT_EQ(parameters.getParameters()[0], first);
    // Taken before the null add below, which traces a line of its own.
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, VyxSeverity::Error);
    EXPECT_EQ(lines[0].message, "Parameter existing with Id:a add not possible!");
    EXPECT_FALSE(parameters.add(nullptr));
    EXPECT_EQ(capture.messages().back(), "Parameter error add not possible!");
}

TEST(VyxParameter, MappingConverter) {
    VyxValueConverterMapping mapping;
    EXPECT_EQ(mapping.convert(0.3f), 0.3f);
    mapping.setPoint(0.0f, 0.5f);
    EXPECT_EQ(mapping.convert(0.3f), 0.3f) << "one point passes the input through";
    mapping.setPoint(1.0f, 1.0f);
    // Between the points (0, 0.5) and (1, 1) the output is 0.5 + in * 0.5, so 0.25 gives 0.625.
    // Inputs beyond either end take that end's output: -3 gives 0.5 and 7 gives 1.
    const struct {
        float in, out;
    } cases[] = {{0.5f, 0.75f}, {-3.0f, 0.5f}, {7.0f, 1.0f}, {0.0f, 0.5f}, {1.0f, 1.0f}, {0.25f, 0.625f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(mapping.convert(c.in), c.out) << c.in;
    EXPECT_EQ(mapping.convert(std::numeric_limits<float>::quiet_NaN()), 0.5f);
    // A point set last is still placed by its input. 0.75 now lies halfway between (0.5, 0) and
    // (1, 1) and gives 0.5.
    mapping.setPoint(0.5f, 0.0f);
    EXPECT_EQ(mapping.convert(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(mapping.convert(0.75f), 0.5f);
    EXPECT_EQ(mapping.getType(), VyxValueConverter::Mapping);
}

TEST(VyxParameter, InverterConverter) {
    VyxValueConverterInverter inverter;
    EXPECT_EQ(inverter.convert(0.25f), 0.75f);
    // The result stays within 0 to 1: -1 gives 1 rather than 2, and 2 gives 0 rather than -1.
    EXPECT_EQ(inverter.convert(-1.0f), 1.0f);
    EXPECT_EQ(inverter.convert(2.0f), 0.0f);
    EXPECT_EQ(inverter.convert(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(inverter.getType(), VyxValueConverter::Inverter);
}
