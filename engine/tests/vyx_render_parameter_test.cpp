/*
 * Pins down the parameter kinds: one bounded by a range, one choosing from a list and one without
 * bounds. Values enter through setValue in their own unit or setNormalized as a proportion, and
 * registered listeners hear of the result. The two differ in when they notify, which the tests
 * measure with a recording listener. Text conversion, skewed ranges and the lookup of parameters
 * by id are checked as well.
 */
#include "dsp/vyx_render_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/vyx_render_parameter_group.h"

using namespace Vyx::Cre;

namespace {

class ParameterRecorder : public VyxRenderParameterI::Listener {
public:
    // Keeps the calls in order with the value passed along, so a test can tell a repeated
    // notification from a missing one.
    void parameterChanged(VyxRenderParameterI* parameter, float value) override { calls.push_back({parameter, value}); }
    struct Call {
        VyxRenderParameterI* parameter;
        float value;
    };
    std::vector<Call> calls;
};

}  // namespace

TEST(VyxRenderParameterRanged, DefaultAndNormalisedForm) {
    VyxRenderParameterRanged parameter("BrickWall", 1, -3.0f, 0.0f, -0.5f, "dB");
    EXPECT_EQ(parameter.getValue(), -0.5f);
    EXPECT_EQ(parameter.getDefault(), -0.5f);
    // (-0.5 - -3) / (0 - -3) = 2.5 / 3, about 0.833.
    EXPECT_NEAR(parameter.getNormalised(), 2.5f / 3.0f, 1e-6f);
    EXPECT_EQ(parameter.getId(), 1);
    EXPECT_EQ(parameter.getName(), "BrickWall");
    EXPECT_EQ(parameter.getSuffix(), "dB");
    EXPECT_EQ(parameter.getType(), 1);
}

TEST(VyxRenderParameterRanged, DefaultIsClamped) {
    VyxRenderParameterRanged parameter("x", 0, 0.0f, 1.0f, 7.0f);
    EXPECT_EQ(parameter.getValue(), 1.0f);
    // The stored default is clamped along with the value, so going back to the default cannot
    // leave the range.
    EXPECT_EQ(parameter.getDefault(), 1.0f);
}

TEST(VyxRenderParameterRanged, SetValueClampsAndNotifiesOnlyOnChange) {
    VyxRenderParameterRanged parameter("x", 0, 0.0f, 1.0f, 0.5f);
    ParameterRecorder first;
    ParameterRecorder second;
    parameter.addListener(&first);
    parameter.addListener(&second);
    parameter.addListener(&first);  // already registered: ignored
    parameter.addListener(nullptr);

    parameter.setValue(5.0f);
    EXPECT_EQ(parameter.getValue(), 1.0f);
    // One call although the listener was added twice. The listener gets the clamped 1, not the 5
    // that was passed in.
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0].value, 1.0f);
    EXPECT_EQ(first.calls[0].parameter, &parameter);
    EXPECT_EQ(second.calls.size(), 1u);

    // The comparison is made after clamping: 5 becomes 1, which is already the value.
    parameter.setValue(5.0f);  // clamps to the same value: nobody hears of it
    EXPECT_EQ(first.calls.size(), 1u);

    parameter.removeListener(&first);
    parameter.removeListener(nullptr);
    parameter.setValue(0.25f);
    // A removed listener stays at one call while the remaining one goes on to two.
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST(VyxRenderParameterRanged, SetNormalizedAlwaysNotifiesAndClampsItsArgument) {
    VyxRenderParameterRanged parameter("x", 0, 0.0f, 100.0f, 50.0f);
    ParameterRecorder recorder;
    parameter.addListener(&recorder);
    // 0.5 of the range 0 to 100 is 50, the value already held, and yet the listener is called.
    parameter.setNormalized(0.5f);
    parameter.setNormalized(1.7f);
    // NaN counts as proportion 0, so the parameter lands on its minimum and does not store NaN.
    parameter.setNormalized(std::nanf(""));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].value, 50.0f);
    EXPECT_EQ(recorder.calls[1].value, 100.0f);
    EXPECT_EQ(recorder.calls[2].value, 0.0f);
}

TEST(VyxRenderParameterRanged, TextConversions) {
    VyxRenderParameterRanged plain("x", 0, 0.0f, 1.0f, 0.5f);
    // A length of 0 means no limit; otherwise the text is cut to that many characters.
    EXPECT_EQ(plain.valueToString(0.5f, 0), "0.500000");
    EXPECT_EQ(plain.valueToString(0.5f, 3), "0.5");
    EXPECT_EQ(plain.stringToValue("0.25 and more"), 0.25f);
    // Text without a leading number gives 0, the same as the text of zero.
    EXPECT_EQ(plain.stringToValue("nothing"), 0.0f);

    // The two functions handed over replace the built-in conversion, which shows in two decimals
    // instead of six.
    VyxRenderParameterRanged shared("x", 0, 0.0f, 20000.0f, 20000.0f, "Hz", valueToString, stringToValue);
    EXPECT_EQ(shared.valueToString(20000.0f, 0), "20000.00");
    EXPECT_EQ(shared.valueToString(-0.5f, 0), "-0.50");
}

TEST(VyxRenderParameterShared, ValueToStringCutsToTheMaximumLength) {
    // The cut is made on the finished text and does not round: 1234.57 cut to four characters is
    // 1234.
    EXPECT_EQ(valueToString(1234.5678f, 4), "1234");
    EXPECT_EQ(valueToString(1234.5678f, 0), "1234.57");
    EXPECT_EQ(stringToValue("-12.5dB"), -12.5f);
    EXPECT_EQ(stringToValue("  +3"), 3.0f);
}

TEST(VyxRenderParameterChoise, TwoChoicesRoundDown) {
    VyxRenderParameterChoise parameter("Enable", 0, VyxStringArray("OFF", "On"), 0);
    struct Case {
        float normalised;
        float index;
    };
    // The proportion times the last index is cut down, not rounded: 0.999 * 1 gives index 0, and
    // the second choice needs a full 1.
    const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.999f, 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        parameter.setNormalized(c.normalised);
        EXPECT_EQ(parameter.getValue(), c.index) << c.normalised;
    }
    EXPECT_EQ(parameter.valueToString(1.0f, 0), "On");
    EXPECT_EQ(parameter.valueToString(0.0f, 0), "OFF");
    EXPECT_EQ(parameter.stringToValue("On"), 1.0f);
    // Text that matches no choice gives index 0, which is also the first choice.
    EXPECT_EQ(parameter.stringToValue("on"), 0.0f);  // exact comparison
    // Relies on the last case above having left the parameter at index 1.
    EXPECT_EQ(parameter.getNormalised(), 1.0f);
    const auto range = parameter.getNormalisableRange();
    EXPECT_EQ(range.minimum, 0.0f);
    EXPECT_EQ(range.maximum, 1.0f);
    EXPECT_EQ(range.interval, 1.0f);
}

TEST(VyxRenderParameterChoise, FourChoices) {
    VyxRenderParameterChoise parameter("Type", 1, VyxStringArray("a", "b", "c", "d"), 0);
    parameter.setNormalized(0.5f);
    // 0.5 * 3 = 1.5 is cut to 1, and 0.7 * 3 = 2.1 to 2.
    EXPECT_EQ(parameter.getValue(), 1.0f);
    parameter.setNormalized(0.7f);
    EXPECT_EQ(parameter.getValue(), 2.0f);
    parameter.setValue(9.0f);
    // setValue clamps to the last index, 3 for four choices.
    EXPECT_EQ(parameter.getValue(), 3.0f);
    EXPECT_EQ(parameter.valueToString(2.9f, 0), "c");
    // An index outside the list names no choice.
    EXPECT_EQ(parameter.valueToString(4.0f, 0), "");
    EXPECT_EQ(parameter.valueToString(-1.0f, 0), "");
    EXPECT_EQ(parameter.valueToString(std::nanf(""), 0), "");
    // The range's own snapping rounds to the nearest index, 1.6 to 2, unlike the cutting down in
    // setNormalized and valueToString.
    EXPECT_EQ(parameter.getNormalisableRange().legalValueFunction(0.0f, 3.0f, 1.6f), 2.0f);
}

TEST(VyxRenderParameterChoise, DefaultIndexIsNotClamped) {
    VyxRenderParameterChoise parameter("x", 0, VyxStringArray("a", "b"), 5);
    // Unlike the ranged kind, the index is taken as given, so value and default can both lie past
    // the end of the list.
    EXPECT_EQ(parameter.getValue(), 5.0f);
    EXPECT_EQ(parameter.getDefault(), 5.0f);
}

TEST(VyxRenderParameterSimple, AcceptsAnyValue) {
    VyxRenderParameterSimple parameter(0, 0.9f);
    ParameterRecorder recorder;
    parameter.addListener(&recorder);
    EXPECT_EQ(parameter.getValue(), 0.9f);
    EXPECT_EQ(parameter.getDefault(), 0.9f);
    EXPECT_EQ(parameter.getName(), "");
    parameter.setValue(3.5f);
    // No conversion takes place: the normalised form is the value itself, even above 1.
    EXPECT_EQ(parameter.getNormalised(), 3.5f);
    parameter.setValue(3.5f);
    EXPECT_EQ(recorder.calls.size(), 1u);
    parameter.setNormalized(3.5f);
    // As with the ranged kind, setValue keeps quiet about an unchanged value and setNormalized
    // does not.
    EXPECT_EQ(recorder.calls.size(), 2u);
    const auto range = parameter.getNormalisableRange();
    EXPECT_EQ(range.minimum, 0.0f);
    // The reported range is 0 to 1 although 3.5 was accepted; it is not enforced.
    EXPECT_EQ(range.maximum, 1.0f);
    EXPECT_FALSE(range.fromNormalisedFunction);
}

TEST(VyxNormalisableRange, SkewedConversionsRoundTrip) {
    VyxNormalisableRange<float> range(0.0f, 100.0f);
    range.skew = 0.5f;
    EXPECT_NEAR(range.convertFrom0to1(0.5f), 25.0f, 1e-4f);  // 0.5^(1/0.5)
    // The way back raises to the skew itself: 0.25 to the power 0.5 is 0.5.
    EXPECT_NEAR(range.convertTo0to1(25.0f), 0.5f, 1e-6f);
    EXPECT_EQ(range.convertFrom0to1(-1.0f), 0.0f);
    EXPECT_EQ(range.convertFrom0to1(2.0f), 100.0f);

    VyxNormalisableRange<float> symmetric(-1.0f, 1.0f);
    symmetric.skew = 2.0f;
    symmetric.symmetricSkew = true;
    // A symmetric skew bends both halves outward from the middle, so proportion 0.5 stays at the
    // centre whatever the skew.
    EXPECT_EQ(symmetric.convertFrom0to1(0.5f), 0.0f);
    // -0.5 lies at proportion 0.25, half way from the centre to the lower end. That distance 0.5
    // squared is 0.25, and (1 - 0.25) / 2 gives 0.375.
    EXPECT_NEAR(symmetric.convertTo0to1(-0.5f), (1.0f - std::pow(0.5f, 2.0f)) / 2.0f, 1e-6f);
    for (float p : {0.1f, 0.3f, 0.8f})
        EXPECT_NEAR(symmetric.convertTo0to1(symmetric.convertFrom0to1(p)), p, 1e-5f) << p;
}

TEST(VyxRenderParameterGroupArray, FindsBySlotAndRejectsOtherIds) {
    VyxRenderParameterRanged a("a", 0, 0.0f, 1.0f, 0.0f);
    VyxRenderParameterRanged b("b", 2, 0.0f, 1.0f, 0.0f);
    VyxRenderParameterGroupArray<VyxRenderParameter, 3> group;
    group.add(&a);
    group.add(&b);
    // Counts the slots, not the two parameters added. An id is the slot index, so id 1 is an empty
    // slot and -1 and 3 lie outside; all three give null.
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.findById(0), &a);
    EXPECT_EQ(group.findById(1), nullptr);
    EXPECT_EQ(group.findById(2), &b);
    EXPECT_EQ(group.findById(-1), nullptr);
    EXPECT_EQ(group.findById(3), nullptr);
}
