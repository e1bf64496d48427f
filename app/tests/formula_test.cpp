/*
 * Pins the numbers, error texts and stored forms of formulas and of the layers that hold them. The
 * curve tests build a Formula through one helper, evaluate it at a point x and compare with
 * reference values or with cases worked out by hand, where m is the mood factor in force and L the
 * initial volume in force. Other tests feed JSON to the readers, number and sort layers through
 * the converter, and send objects through the mappers to records and back. The type8 switch is
 * state shared by the whole process, so a test that depends on it sets it through a guard for one
 * scope.
 */
#include "model/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Six decimal places, as the reference values are given.
constexpr double kSixPlaces = 5e-7;

// Sets the process-wide type8 switch for one scope and puts the earlier value back at its end,
// also when the scope is left by a return or an exception. Without that, a test that turned the
// switch on would change the type8 results of tests run after it.
class SwitchGuard {
public:
    // The initializer list runs before the body, so the old value is read before the new one
    // overwrites it.
    explicit SwitchGuard(bool on) : m_previous(useAlternativeFormula8.load()) { useAlternativeFormula8 = on; }
    ~SwitchGuard() { useAlternativeFormula8 = m_previous; }

private:
    bool m_previous;
};

// Puts the type and the constants first because nearly every test varies those. What a test leaves
// out is neutral: m = 1, no factors per mood, L = 1.
Formula formula(FormulaType type, Formula::Constants constants, double moodFactor = 1.0,
                std::vector<double> moodFactors = {}, double initialVolume = 1.0) {
    return Formula(initialVolume, type, moodFactor, std::move(moodFactors), std::move(constants));
}

// "lo" takes precedence over the formula's own initial volume, so curves built with these
// constants run at L = 0.8 and not at the helper's 1.0.
const Formula::Constants kReferenceConstants{{"d", 0.5}, {"s", 0.3}, {"lo", 0.8}};

// The 1.0 for type1 is the upper bound rather than the curve's own value; the next test shows what
// lies above it.
TEST(FormulaTest, EveryCurveGivesItsReferenceValue) {
    struct Case {
        FormulaType type;
        double expected;
    };
    const Case cases[] = {
        {FormulaType::type1, 1.0},      {FormulaType::type2, 0.623087}, {FormulaType::type3, 0.224980},
        {FormulaType::type4, 0.390388}, {FormulaType::type5, 0.271792}, {FormulaType::type6, 0.495970},
        {FormulaType::type7, 0.672800}, {FormulaType::type8, 0.875330}, {FormulaType::type9, 0.926342},
    };
    // One table serves both switch positions, type8 included: the switch trades L for m·L, and
    // with m = 1 the two are equal.
    for (bool alternative : {false, true}) {
        SwitchGuard guard(alternative);
        for (const Case& c : cases) {
            EXPECT_NEAR(formula(c.type, kReferenceConstants).evaluate(0.6), c.expected, kSixPlaces)
                << FormulaTypes::toString(c.type) << " alternative " << alternative;
        }
    }
}

TEST(FormulaTest, Type1IsClampedToTheUpperBound) {
    // Unclamped the curve gives 1.121977; a higher "max" lets it through.
    Formula::Constants wide = kReferenceConstants;
    // Changes a copy, so the shared constants keep the default upper bound of 1·m. Here the bound
    // becomes 2.0 · 1 = 2.0, which leaves 1.121977 alone.
    wide.set("max", 2.0);
    EXPECT_NEAR(formula(FormulaType::type1, wide).evaluate(0.6), 1.121977, kSixPlaces);
    // An exact comparison is right here, since clamping returns the bound itself and not a
    // computed value near it.
    EXPECT_EQ(formula(FormulaType::type1, kReferenceConstants).evaluate(0.6), 1.0);
}

// With m = 0.9 and L = 0.8 the level term is 0.8 with the switch off and 0.9 · 0.8 = 0.72 with it
// on. The two expected values differ by just that 0.08.
TEST(FormulaTest, Type8SwitchChangesTheLevelTerm) {
    const Formula scaled = formula(FormulaType::type8, kReferenceConstants, 0.9);
    {
        SwitchGuard guard(false);
        EXPECT_NEAR(scaled.evaluate(0.6), 0.867797, kSixPlaces);
    }
    {
        SwitchGuard guard(true);
        EXPECT_NEAR(scaled.evaluate(0.6), 0.787797, kSixPlaces);
    }

    // m = 1, L = 0.5, d = 1, s = 1 at x = 0: the same with the switch on and off.
    const Formula unit = formula(FormulaType::type8, {{"d", 1.0}, {"s", 1.0}}, 1.0, {}, 0.5);
    // 10·e^25 is about 7.2e11, so the first term is only about 7e-13. EXPECT_DOUBLE_EQ allows four
    // units in the last place, far less than that near 0.5, so the term still has to be present.
    const double expected = 0.52 / (10.0 * std::exp(25.0) + 1.0) + 0.5;
    for (bool alternative : {false, true}) {
        SwitchGuard guard(alternative);
        EXPECT_DOUBLE_EQ(unit.evaluate(0.0), expected) << alternative;
    }

    // m = 2: T is L with the switch off and m·L with it on.
    const Formula doubled = formula(FormulaType::type8, {{"d", 1.0}, {"s", 1.0}}, 2.0, {}, 0.5);
    {
        // The 1e-9 tolerance covers the tiny logistic term, leaving the level term alone to be
        // compared: 0.5, or 2 · 0.5 = 1.0. The upper bound is 1·m = 2 here, so 1.0 is not a
        // clamped result.
        SwitchGuard guard(false);
        EXPECT_NEAR(doubled.evaluate(0.0), 0.5, 1e-9);
    }
    {
        SwitchGuard guard(true);
        EXPECT_NEAR(doubled.evaluate(0.0), 1.0, 1e-9);
    }
}

TEST(FormulaTest, TypeNoneIsOneWhateverTheBounds) {
    // For any other curve these settings would fail: the bounds become 2 · -4 = -8 and 3 · -4 =
    // -12, the lower above the upper. Type none gives 1.0 without regard to bounds, mood or
    // volume.
    const Formula none = formula(FormulaType::none, {{"min", 2.0}, {"max", 3.0}}, -4.0);
    for (double x : {-1.0, 0.0, 0.5, 7.0}) {
        EXPECT_EQ(none.evaluate(x), 1.0);
        EXPECT_EQ(none.evaluate(x, 0.2, 1), 1.0);
    }
    // The default formula has initial volume 0.0, which does not matter to type none.
    EXPECT_EQ(Formula::defaults().evaluate(0.3), 1.0);
}

TEST(FormulaTest, MoodIndexPicksItsFactorOrOne) {
    // type7 with d = 0 and s = 0.1 is 2·m·L·x: with L = 0.5 it gives m·x.
    const Formula curve =
        formula(FormulaType::type7, {{"d", 0.0}, {"s", 0.1}, {"max", 10.0}}, 1.0, {0.5, 1.5, 2.0}, 0.5);
    struct Case {
        int mood;
        double expected;
    };
    // An index outside the three-entry list, negative or past the end, counts as factor 1 and
    // gives 1 · 0.25. Index 3 is the first one past the end. Inside the list, index 1 gives 1.5 ·
    // 0.25 = 0.375.
    const Case cases[] = {{-1, 0.25}, {-3, 0.25}, {0, 0.125}, {1, 0.375}, {2, 0.5}, {3, 0.25}, {40, 0.25}};
    for (const Case& c : cases) {
        // No volume argument is passed, so the formula's own L = 0.5 stays in force and only the
        // mood changes the result.
        EXPECT_DOUBLE_EQ(curve.evaluate(0.25, std::nullopt, c.mood), c.expected) << "mood " << c.mood;
    }
}

// The three sources hold different volumes, 0.3, 0.25 and 0.4, and the curve returns L itself at x
// = 0.5, so each result tells which source was used.
TEST(FormulaTest, InitialVolumeArgumentWinsOverLoWhichWinsOverTheFormulasOwn) {
    // 2·m·L·x at x = 0.5 is L.
    const Formula withLo = formula(FormulaType::type7, {{"d", 0.0}, {"s", 0.1}, {"lo", 0.25}}, 1.0, {}, 0.4);
    EXPECT_DOUBLE_EQ(withLo.evaluate(0.5), 0.25);
    EXPECT_DOUBLE_EQ(withLo.evaluate(0.5, 0.3), 0.3);
    const Formula withoutLo = formula(FormulaType::type7, {{"d", 0.0}, {"s", 0.1}}, 1.0, {}, 0.4);
    EXPECT_DOUBLE_EQ(withoutLo.evaluate(0.5), 0.4);
    EXPECT_DOUBLE_EQ(withoutLo.evaluate(0.5, 0.3), 0.3);
}

// "min" and "max" default to 0 and 1 and are multiplied by m, so m = 0.7 gives the range 0 to 0.7.
// The type3 curve reaches 2 · 0.7 = 1.4 and is cut to 0.7.
TEST(FormulaTest, NoConstantsMeansDAndSOneAndBoundsZeroToM) {
    // type7 with d = 1 is d·m; type3 at x = 1, L = 1 is 3m − m = 2m, clamped to m.
    EXPECT_DOUBLE_EQ(formula(FormulaType::type7, {}, 0.7).evaluate(0.4), 0.7);
    EXPECT_DOUBLE_EQ(formula(FormulaType::type3, {}, 0.7).evaluate(1.0), 0.7);
    // type5 far below its logistic step is negative, clamped to 0.
    EXPECT_EQ(formula(FormulaType::type5, {}, 0.7).evaluate(0.0), 0.0);
}

// With m = 0 both default bounds are 0, so clamping leaves nothing but 0, whatever the curve
// gives. Type none is the exception because it is not clamped.
TEST(FormulaTest, MoodFactorZeroGivesZeroForEveryCurveButNone) {
    for (FormulaType type : FormulaTypes::values) {
        const double value = formula(type, {}, 0.0).evaluate(0.5);
        EXPECT_EQ(value, type == FormulaType::none ? 1.0 : 0.0) << FormulaTypes::toString(type);
    }
}

// Multiplying by m = -1 turns the ordered bounds 0.2 and 0.9 into -0.2 and -0.9, which puts the
// lower above the upper. The error carries the multiplied bound, not the "min" that was given.
TEST(FormulaTest, NegativeMoodFactorWithOrderedBoundsFailsWithTheLowerBound) {
    for (FormulaType type : FormulaTypes::values) {
        const Formula curve = formula(type, {{"min", 0.2}, {"max", 0.9}}, -1.0);
        if (type == FormulaType::none) {
            EXPECT_EQ(curve.evaluate(0.5), 1.0);
            continue;
        }
        try {
            (void)curve.evaluate(0.5);
            ADD_FAILURE() << FormulaTypes::toString(type) << " did not fail";
        } catch (const FormulaBoundsError& error) {
            EXPECT_DOUBLE_EQ(error.lowerBound(), -0.2) << FormulaTypes::toString(type);
            // Code that catches std::invalid_argument must get this failure too.
            EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&error), nullptr);
        }
    }
}

TEST(FormulaTest, NotANumberYieldsTheUpperBound) {
    // type4: 1 + x − d = −0.5 raised to 10·s − d = 0.5 is NaN.
    const Formula curve = formula(FormulaType::type4, {{"d", 2.0}, {"s", 0.25}, {"max", 0.8}});
    // The 0.8 is "max" · m. It differs from the default bound of 1, so the result shows that the
    // formula's own bound replaces the NaN.
    EXPECT_DOUBLE_EQ(curve.evaluate(0.5), 0.8);
}

TEST(FormulaTest, ClampingRule) {
    struct Case {
        const char* name;
        double v, lb, ub;
        double expected;
        // -0.0 and +0.0 compare equal, so EXPECT_EQ on the result cannot tell them apart; the sign
        // bit is checked separately against this flag.
        bool negativeZero;
    };
    const Case cases[] = {
        {"inside", 0.4, 0.0, 1.0, 0.4, false},
        {"below", -0.1, 0.0, 1.0, 0.0, false},
        {"above", 1.5, 0.0, 1.0, 1.0, false},
        {"NaN value", kNaN, 0.2, 0.7, 0.7, false},
        {"equal bounds", 0.3, 0.5, 0.5, 0.5, false},
        {"-0.0 is below +0.0", -0.0, 0.0, 1.0, 0.0, false},
        {"+0.0 is above -0.0", 0.0, -1.0, -0.0, -0.0, true},
        {"-0.0 inside", -0.0, -1.0, 0.0, -0.0, true},
        {"infinite value", kInf, 0.0, 2.0, 2.0, false},
    };
    for (const Case& c : cases) {
        const double result = FormulaArithmetic::clampToBounds(c.v, c.lb, c.ub);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(std::signbit(result), c.negativeZero) << c.name;
    }

    // A NaN lower bound (0·∞) comes back as it is.
    EXPECT_TRUE(std::isnan(FormulaArithmetic::clampToBounds(0.5, kNaN, kInf)));
    // A NaN bound does not count as bounds in the wrong order: the call returns NaN and does not
    // throw.
    EXPECT_TRUE(std::isnan(FormulaArithmetic::clampToBounds(0.5, kNaN, kNaN)));
    // A lower bound above the upper one fails, whatever the value.
    EXPECT_THROW((void)FormulaArithmetic::clampToBounds(0.5, 0.6, 0.4), FormulaBoundsError);
    // The check of the bounds wins over the rule for NaN values, which would otherwise return the
    // upper bound -1.0.
    EXPECT_THROW((void)FormulaArithmetic::clampToBounds(kNaN, 1.0, -1.0), FormulaBoundsError);
    // Needs no ADD_FAILURE for a call that returns, because EXPECT_THROW has just covered the same
    // arguments. This block looks only at what the error carries.
    try {
        (void)FormulaArithmetic::clampToBounds(0.5, 0.6, 0.4);
    } catch (const FormulaBoundsError& error) {
        EXPECT_EQ(error.lowerBound(), 0.6);
        EXPECT_STREQ(error.what(), "Invalid argument: lower bound 0.6 is above upper bound 0.4");
    }
}

TEST(FormulaTest, NegativeZeroResultIsRaisedToTheLowerBound) {
    // type7 with d = −0.0 and L = −0.0 is −0.0 + −0.0: below the lower bound +0.0.
    const Formula curve = formula(FormulaType::type7, {{"d", -0.0}, {"s", 0.1}, {"lo", -0.0}});
    const double value = curve.evaluate(0.5);
    EXPECT_EQ(value, 0.0);
    // The comparison above would also pass for -0.0; only the sign bit shows that the bound's +0.0
    // came back.
    EXPECT_FALSE(std::signbit(value));
}

// The results follow std::pow: exponent 0 and base 1 give 1.0 even when the other operand is NaN.
// Minus infinity to the power 0.5 is plus infinity, whereas std::sqrt would give NaN, so a square
// root alone cannot stand in for exponent 0.5.
TEST(FormulaTest, PowerRule) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {
        {kNaN, 0.0, 1.0}, {2.0, 2.0, 4.0},    {-2.0, 3.0, -8.0},
        {1.0, kNaN, 1.0}, {1.0, 2.7, 1.0},    {4.0, 0.5, 2.0},
        {0.0, 0.5, 0.0},  {-kInf, 0.5, kInf}, {2.0, 0.25, std::pow(2.0, 0.25)},
    };
    for (const Case& c : cases) {
        // Compared exactly, so 2^0.25 has to match std::pow to the last bit.
        EXPECT_EQ(FormulaArithmetic::power(c.a, c.b), c.expected) << c.a << "^" << c.b;
    }
    EXPECT_TRUE(std::isnan(FormulaArithmetic::power(kNaN, 0.5)));
    EXPECT_TRUE(std::isnan(FormulaArithmetic::power(2.0, kNaN)));
    EXPECT_TRUE(std::isnan(FormulaArithmetic::power(-4.0, 0.5)));
    EXPECT_TRUE(std::isnan(FormulaArithmetic::power(kNaN, 1.0)));
}

TEST(FormulaTest, ReadsAndWritesFormulaObjects) {
    // Covers the lenient side of the reader: an upper-case type name, whole numbers where reals
    // are meant, a repeated constant name and a name no curve test uses.
    const Formula read = Formula::fromJson(OrderedJson::parse(R"({
        "type": "TYPE9", "initialVolume": 1, "moodFactor": 0.5, "moodFactors": [1, 0.5],
        "constantNames": ["d", "s", "d", "extra"], "constantValues": [0.1, 2, 0.3, 7]
    })"));
    EXPECT_EQ(read.type(), FormulaType::type9);
    EXPECT_EQ(read.initialVolume(), 1.0);
    EXPECT_EQ(read.moodFactors(), (std::vector<double>{1.0, 0.5}));
    // A repeated name keeps its first place and takes the last value.
    EXPECT_EQ(read.constants(), (Formula::Constants{{"d", 0.3}, {"s", 2.0}, {"extra", 7.0}}));
    // The written object uses the lower-case type name and real numbers, and leaves out the mood
    // factors that were read. Its text is compared whole, so the order of the fields counts as
    // well.
    EXPECT_EQ(
        read.toJson().dump(),
        R"({"initialVolume":1.0,"type":"type9","moodFactor":0.5,"constantNames":["d","s","extra"],"constantValues":[0.3,2.0,7.0]})");

    // Only the type and the two constant lists are required. A missing initial volume or mood
    // factor reads as 1.0.
    const Formula minimal =
        Formula::fromJson(OrderedJson::parse(R"({"type": "none", "constantNames": [], "constantValues": []})"));
    EXPECT_EQ(minimal.initialVolume(), 1.0);
    EXPECT_EQ(minimal.moodFactor(), 1.0);
    EXPECT_TRUE(minimal.moodFactors().empty());

    // The default formula has initial volume 0.0, unlike the 1.0 that a missing field reads as.
    EXPECT_EQ(Formula::defaults().toJson().dump(),
              R"({"initialVolume":0.0,"type":"none","moodFactor":1.0,"constantNames":[],"constantValues":[]})");
}

// One broken input and the complete message expected for it; the name only labels a failure in the
// test output.
struct JsonErrorCase {
    const char* name;
    const char* json;
    const char* text;
};

// Takes the reader as a parameter so that formulas and layers share the loop. It catches
// std::exception and compares only the message, so the class of the error is not checked here. A
// case that does not fail is recorded and the loop goes on to the next.
template <class Read>
void expectErrorTexts(const std::vector<JsonErrorCase>& cases, Read read) {
    for (const JsonErrorCase& c : cases) {
        try {
            (void)read(OrderedJson::parse(c.json));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.text) << c.name;
        }
    }
}

// Each case breaks one thing, so the message can be traced to it. For a bad constant name the
// message gives the element, counted from 0: in ["d", 2] it is element 1. For a bad number in a
// list it names only the field.
TEST(FormulaTest, BrokenFormulaObjectsGiveTheReadersTexts) {
    expectErrorTexts(
        {
            {"no type", R"({"constantNames": [], "constantValues": []})",
             R"(JsonFormatException: No field "type" found inside block "formula")"},
            {"unknown type", R"({"type": "type10", "constantNames": [], "constantValues": []})",
             R"(Unknown type value "type10")"},
            {"type not a text", R"({"type": 3, "constantNames": [], "constantValues": []})",
             R"(JsonFormatException: Field "type" found inside "formula" has an unexpected type (Expected: [text], Found: [integer]).)"},
            {"initial volume text",
             R"({"type": "type1", "initialVolume": "1", "constantNames": [], "constantValues": []})",
             R"(JsonFormatException: Field "initialVolume" found inside "formula" has an unexpected type (Expected: [real number], Found: [text]).)"},
            {"no names", R"({"type": "type1", "constantValues": []})",
             R"(JsonFormatException: No field "constantNames" found inside block "formula")"},
            {"no values", R"({"type": "type1", "constantNames": []})",
             R"(JsonFormatException: No field "constantValues" found inside block "formula")"},
            {"name not a text", R"({"type": "type1", "constantNames": ["d", 2], "constantValues": [1, 2]})",
             "JsonFormatException: Field \"constantNames\" contains values that cannot be converted to [list of "
             "texts].\n"
             "Reason: element 1 is integer, not text"},
            {"value not a number", R"({"type": "type1", "constantNames": ["d"], "constantValues": ["1"]})",
             R"(JsonFormatException: Field "constantValues" contains values that cannot be converted to [list of real numbers].)"},
            {"mood factor not a number",
             R"({"type": "type1", "moodFactors": [true], "constantNames": [], "constantValues": []})",
             R"(JsonFormatException: Field "moodFactors" contains values that cannot be converted to [list of real numbers].)"},
            {"lists of different lengths", R"({"type": "type1", "constantNames": ["d", "s"], "constantValues": [1]})",
             "The number of 'constantNames' and 'constantValues' do not match."},
        },
        [](const OrderedJson& json) { return Formula::fromJson(json); });
}

// The smallest object the formula reader accepts for a curve with a constant, reused wherever a
// layer test needs some valid formula.
const char* const kFormulaObject = R"({"type": "type7", "constantNames": ["d"], "constantValues": [0.0]})";

// Builds a layer from the given members plus the formula. The comma is added only when there are
// members, since "{, " would not parse.
OrderedJson layerObject(const std::string& members) {
    return OrderedJson::parse("{" + members + (members.empty() ? "" : ", ") + "\"formula\": " + kFormulaObject + "}");
}

TEST(LayerTest, ReadsLayerObjects) {
    const Layer layer = Layer::fromJson(layerObject(R"("initialVolume": 1.0, "layer": 3, "balancerIncludeFactor": 2,
                                                       "balancerIncludeFactors": [0.5, 1])"));
    EXPECT_EQ(layer.initialVolume(), 1.0);
    EXPECT_EQ(layer.layer(), 3);
    EXPECT_EQ(layer.formula().type(), FormulaType::type7);
    EXPECT_EQ(layer.balancerIncludeFactor(), 2.0);
    EXPECT_EQ(layer.balancerIncludeFactors(), (std::vector<double>{0.5, 1.0}));

    const Layer plain = Layer::fromJson(layerObject(""));
    // Missing volume and number stay empty instead of getting a default. The empty volume lets the
    // formula's own choice of L apply, and the empty number is what the converter fills in.
    EXPECT_FALSE(plain.initialVolume());
    EXPECT_FALSE(plain.layer());
    EXPECT_EQ(plain.balancerIncludeFactor(), 1.0);
    EXPECT_TRUE(plain.balancerIncludeFactors().empty());
}

// A layer is stricter than a formula about its initial volume: the whole number 1 is refused here
// but accepted there. Errors in the layer's own fields name "layers", while those from within the
// nested formula name "formula".
TEST(LayerTest, BrokenLayerObjectsGiveTheReadersTexts) {
    expectErrorTexts(
        {
            {"whole-number initial volume",
             R"({"initialVolume": 1, "formula": {"type": "none", "constantNames": [], "constantValues": []}})",
             R"(JsonFormatException: Field "initialVolume" found inside "layers" has an unexpected type (Expected: [real number], Found: [integer]).)"},
            {"real layer number",
             R"({"layer": 1.0, "formula": {"type": "none", "constantNames": [], "constantValues": []}})",
             R"(JsonFormatException: Field "layer" found inside "layers" has an unexpected type (Expected: [integer], Found: [real number]).)"},
            {"no formula", R"({"layer": 1})", R"(JsonFormatException: No field "formula" found inside block "layers")"},
            {"formula not an object", R"({"formula": []})",
             R"(JsonFormatException: Field "formula" found inside "layers" has an unexpected type (Expected: [object], Found: [list]).)"},
            {"broken formula", R"({"formula": {"type": "none"}})",
             R"(JsonFormatException: No field "constantNames" found inside block "formula")"},
        },
        [](const OrderedJson& json) { return Layer::fromJson(json); });
}

TEST(LayerTest, EvaluatesWithItsOwnInitialVolumeAndMoodWeights) {
    // type7 with d = 0 and s = 0.1 is 2·m·L·x.
    const Formula curve = formula(FormulaType::type7, {{"d", 0.0}, {"s", 0.1}, {"lo", 0.25}}, 1.0, {2.0});
    const Layer withVolume(0.5, 0, curve, 0.7, {0.1, 0.2});
    // The mood comes first and x second, the reverse of Formula::evaluate. Mood -1 gives 2 · 1 ·
    // 0.5 · 0.5 = 0.5; mood 0 takes the formula's factor 2 and gives 2 · 2 · 0.5 · 0.25 = 0.5. The
    // layer's volume 0.5 overrides "lo" = 0.25.
    EXPECT_DOUBLE_EQ(withVolume.evaluateFormula(-1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(withVolume.evaluateFormula(0, 0.25), 0.5);
    const Layer withoutVolume(std::nullopt, 0, curve);
    EXPECT_DOUBLE_EQ(withoutVolume.evaluateFormula(-1, 0.5), 0.25);

    // An entry of the list replaces the layer's single factor and is not multiplied by it: mood 0
    // gives 0.1, not 0.07. Outside the list the single factor 0.7 applies, and a layer built
    // without one has 1.0.
    EXPECT_EQ(withVolume.balancerIncludeFactorForMood(0), 0.1);
    EXPECT_EQ(withVolume.balancerIncludeFactorForMood(1), 0.2);
    EXPECT_EQ(withVolume.balancerIncludeFactorForMood(2), 0.7);
    EXPECT_EQ(withVolume.balancerIncludeFactorForMood(-1), 0.7);
    EXPECT_EQ(withoutVolume.balancerIncludeFactorForMood(0), 1.0);
}

TEST(LayerTest, ConverterNumbersAndSortsLayers) {
    // Dereferences the number without a check, which holds only because the converter gives a
    // number to each layer that came without one.
    const auto numbers = [](const std::vector<Layer>& layers) {
        std::vector<std::int64_t> result;
        for (const Layer& layer : layers) {
            result.push_back(*layer.layer());
        }
        return result;
    };
    // The factor serves as a tag that tells which input layer ended up at which place.
    const auto factors = [](const std::vector<Layer>& layers) {
        std::vector<double> result;
        for (const Layer& layer : layers) {
            result.push_back(layer.balancerIncludeFactor());
        }
        return result;
    };

    const std::vector<Layer> unnumbered = LayersConverter::convert({layerObject(R"("balancerIncludeFactor": 0.1)"),
                                                                    layerObject(R"("balancerIncludeFactor": 0.2)"),
                                                                    layerObject(R"("balancerIncludeFactor": 0.3)")});
    EXPECT_EQ(numbers(unnumbered), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(factors(unnumbered), (std::vector<double>{0.1, 0.2, 0.3}));

    // The third layer has no number and takes its index in the input, 2, which the first layer
    // already has. Both are kept, and sorting gives 0, 2, 2.
    const std::vector<Layer> shuffled = LayersConverter::convert(
        {layerObject(R"("layer": 2, "balancerIncludeFactor": 0.1)"),
         layerObject(R"("layer": 0, "balancerIncludeFactor": 0.2)"), layerObject(R"("balancerIncludeFactor": 0.3)")});
    EXPECT_EQ(numbers(shuffled), (std::vector<std::int64_t>{0, 2, 2}));
    // Only the first place is checked, because the two layers numbered 2 tie and their order is
    // left open.
    EXPECT_EQ(factors(shuffled)[0], 0.2);

    EXPECT_TRUE(LayersConverter::convert(std::vector<OrderedJson>{}).empty());
}

// Going to a record splits the constants into two parallel lists; coming back pairs them by
// position. The type travels as text, so an unknown name or lists of unequal length can appear
// only on the way back, and both throw.
TEST(FormulaMapperTest, RecordsRoundTripAndRebuildTheConstants) {
    const FormulaMapper mapper;
    const Formula original = formula(FormulaType::type6, {{"d", 0.2}, {"lo", 0.9}}, 0.8, {1.0, 0.5}, 0.6);
    const FormulaSchema record = mapper.mapToB(original);
    EXPECT_EQ(record.type, "type6");
    EXPECT_EQ(record.constantNames, (std::vector<std::string>{"d", "lo"}));
    EXPECT_EQ(record.constantValues, (std::vector<double>{0.2, 0.9}));
    EXPECT_EQ(mapper.mapToA(record), original);

    // Follows the same rules as the JSON reader: an upper-case type name is accepted, and the
    // repeated "s" keeps its first place but takes the last value, 0.3.
    FormulaSchema stored = record;
    stored.type = "TYPE2";
    stored.constantNames = {"s", "d", "s"};
    stored.constantValues = {0.1, 0.2, 0.3};
    const Formula read = mapper.mapToA(stored);
    EXPECT_EQ(read.type(), FormulaType::type2);
    EXPECT_EQ(read.constants(), (Formula::Constants{{"s", 0.3}, {"d", 0.2}}));

    FormulaSchema unknown = record;
    unknown.type = "spline";
    EXPECT_THROW((void)mapper.mapToA(unknown), std::runtime_error);
    FormulaSchema uneven = record;
    uneven.constantValues.pop_back();
    EXPECT_THROW((void)mapper.mapToA(uneven), std::runtime_error);

    // A new record starts with the same 1.0 values that a JSON formula without these fields reads
    // as.
    const FormulaSchema fresh;
    EXPECT_EQ(fresh.initialVolume, 1.0);
    EXPECT_EQ(fresh.moodFactor, 1.0);
}

TEST(LayerMapperTest, RecordsRoundTripAndRequireTheFormula) {
    const LayerMapper mapper;
    const Layer original(0.4, 2, formula(FormulaType::type3, {{"s", 0.5}}), 0.9, {0.3});
    const LayerSchema record = mapper.mapToB(original);
    // ASSERT ends the test here if the formula is missing, since the checks below depend on it.
    ASSERT_TRUE(record.formula);
    EXPECT_EQ(mapper.mapToA(record), original);
    // Unlike a formula's own JSON, the record's map writes the mood factors too, even when the
    // list is empty.
    EXPECT_EQ(
        record.toMap().dump(),
        R"({"initialVolume":0.4,"layer":2,"formula":{"initialVolume":1.0,"type":"type3","moodFactor":1.0,"moodFactors":[],)"
        R"("constantNames":["s"],"constantValues":[0.5]},"balancerIncludeFactor":0.9,"balancerIncludeFactors":[0.3]})");

    LayerSchema withoutFormula = record;
    withoutFormula.formula.reset();
    // A layer cannot be rebuilt without its formula, yet such a record can still be turned into a
    // map.
    EXPECT_THROW((void)mapper.mapToA(withoutFormula), std::runtime_error);
    EXPECT_EQ(withoutFormula.toMap()["formula"], OrderedJson());

    // An empty volume and number must come back empty, not as 0 or 1.0.
    const Layer bare(std::nullopt, std::nullopt, Formula::defaults());
    EXPECT_EQ(mapper.mapToA(mapper.mapToB(bare)), bare);
}

}  // namespace
}  // namespace lw
