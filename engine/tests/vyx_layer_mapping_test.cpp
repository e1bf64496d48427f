/*
 * Checks that a layer mapping keeps layers in the order they were first added and drops empty or
 * repeated ids.
 */
#include "model/vyx_layer_mapping.h"

#include <gtest/gtest.h>

using Vyx::Cre::VyxLayerMapping;

TEST(VyxLayerMapping, AddLayerIgnoresEmptyAndRepeatedIds) {
    VyxLayerMapping mapping("main");
    mapping.addLayer("a");
    mapping.addLayer("");
    mapping.addLayer("b");
    mapping.addLayer("a");
    EXPECT_EQ(mapping.getLayers(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mapping.getPatternId(), "main");
}
