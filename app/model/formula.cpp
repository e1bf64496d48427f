/*
 * Computes a layer's volume from an input x and a mood, and converts formulas and layers between
 * JSON, model and database record. Evaluation gathers the named constants, picks one of nine
 * curves and clamps the result to bounds scaled by the mood multiplier. Constants travel outside
 * the model as two parallel lists, names and values, which are paired again by position on the way
 * in. A layer adds an optional starting volume and a sort number to its formula.
 */
#include "model/formula.h"
#include "services/ascii_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace lw {

std::atomic<bool> useAlternativeFormula8{false};

namespace {
constexpr const char* kFormulaBlock = "formula";
constexpr const char* kLayersBlock = "layers";

std::string numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

FormulaType requireFormulaType(const std::string& text) {
    if (auto type = FormulaTypes::parse(text)) {
        return *type;
    }
    throw std::runtime_error("Unknown type value \"" + text + "\"");
}

Formula::Constants pairConstants(const std::vector<std::string>& names, const std::vector<double>& values) {
    if (names.size() != values.size()) {
        throw std::runtime_error("The number of 'constantNames' and 'constantValues' do not match.");
    }
    Formula::Constants constants;
    // Position alone links the lists: names d, s with values 0.5, 2 give d = 0.5 and s = 2. Hence
    // the length check above.
    for (std::size_t i = 0; i < names.size(); ++i) {
        constants.set(names[i], values[i]);
    }
    return constants;
}

// Optional number lists read as empty when absent or null.
std::vector<double> optionalDoubleList(const OrderedJson& json, std::string_view key, std::string_view block) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return {};
    }
    return getJsonDoubleListField(json, key, block);
}

OrderedJson doubleList(const std::vector<double>& values) {
    OrderedJson list = OrderedJson::array();
    for (double value : values) {
        list.push_back(value);
    }
    return list;
}

// Total order of the clamping rule: −0.0 below +0.0, NaN above everything else.
int compareNumbers(double a, double b) {
    if (std::isnan(a)) {
        return std::isnan(b) ? 0 : 1;
    }
    if (std::isnan(b)) {
        return -1;
    }
    if (a < b) {
        return -1;
    }
    if (a > b) {
        return 1;
    }
    // The numbers compare equal by now, and only zeros can still differ, by their sign bit.
    if (a == 0.0) {
        const bool aNegative = std::signbit(a);
        const bool bNegative = std::signbit(b);
        return aNegative == bNegative ? 0 : (aNegative ? -1 : 1);
    }
    return 0;
}
}  // namespace

std::string FormulaTypes::name(FormulaType type) {
    if (type == FormulaType::none) {
        return "none";
    }
    // The digit is the enumerator's numeric value, so renumbering the enum changes the texts
    // written to JSON and records and makes stored ones mean another type.
    return "type" + std::to_string(static_cast<int>(type));
}

std::string FormulaTypes::toString(FormulaType type) { return "FormulaType." + name(type); }

std::optional<FormulaType> FormulaTypes::parse(std::string_view text) {
    const std::string lower = asciiLowerCased(text);
    for (FormulaType type : values) {
        if (name(type) == lower) {
            return type;
        }
    }
    return std::nullopt;
}

FormulaBoundsError::FormulaBoundsError(double lowerBound, double upperBound)
    : std::invalid_argument("Invalid argument: lower bound " + numberText(lowerBound) + " is above upper bound " +
                            numberText(upperBound)),
      m_lowerBound(lowerBound) {}

double FormulaArithmetic::power(double a, double b) {
    // A zero exponent gives 1 for every base, NaN included, so this test has to stay ahead of the
    // NaN test.
    if (b == 0.0) {
        return 1.0;
    }
    if (b == 1.0) {
        return a;
    }
    if (b == 2.0) {
        return a * a;
    }
    if (b == 3.0) {
        return a * a * a;
    }
    if (a == 1.0) {
        return 1.0;
    }
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (b == 0.5) {
        if (a == 0.0) {
            return 0.0;
        }
        // Negative infinity goes on to std::pow, which gives +infinity for the exponent 0.5; sqrt
        // would give NaN.
        if (a != -std::numeric_limits<double>::infinity()) {
            return std::sqrt(a);
        }
    }
    return std::pow(a, b);
}

double FormulaArithmetic::clampToBounds(double v, double lb, double ub) {
    if (lb > ub) {
        throw FormulaBoundsError(lb, ub);
    }
    if (std::isnan(lb)) {
        return lb;
    }
    if (compareNumbers(v, lb) < 0) {
        return lb;
    }
    // A NaN value ends at the upper bound. It gets past the lower test because compareNumbers
    // ranks it above every other number.
    if (std::isnan(v) || compareNumbers(v, ub) > 0) {
        return ub;
    }
    return v;
}

Formula::Formula(double initialVolume, FormulaType type, double moodFactor, std::vector<double> moodFactors,
                 Constants constants)
    : m_initialVolume(initialVolume),
      m_type(type),
      m_moodFactor(moodFactor),
      m_moodFactors(std::move(moodFactors)),
      m_constants(std::move(constants)) {}

Formula Formula::defaults() { return Formula(0.0, FormulaType::none, 1.0, {}, {}); }

Formula Formula::fromJson(const OrderedJson& json) {
    const FormulaType type = requireFormulaType(getJsonField<std::string>(json, "type", kFormulaBlock));
    const double initialVolume = getJsonDoubleField(json, "initialVolume", kFormulaBlock, 1.0);
    const double moodFactor = getJsonDoubleField(json, "moodFactor", kFormulaBlock, 1.0);
    std::vector<double> moodFactors = optionalDoubleList(json, "moodFactors", kFormulaBlock);
    const std::vector<std::string> names = getJsonStringListField(json, "constantNames", kFormulaBlock);
    const std::vector<double> values = getJsonDoubleListField(json, "constantValues", kFormulaBlock);
    return Formula(initialVolume, type, moodFactor, std::move(moodFactors), pairConstants(names, values));
}

OrderedJson Formula::toJson() const {
    OrderedJson names = OrderedJson::array();
    OrderedJson values = OrderedJson::array();
    for (const auto& [name, value] : m_constants) {
        names.push_back(name);
        values.push_back(value);
    }
    OrderedJson json = OrderedJson::object();
    json["initialVolume"] = m_initialVolume;
    json["type"] = FormulaTypes::name(m_type);
    json["moodFactor"] = m_moodFactor;
    json["constantNames"] = std::move(names);
    json["constantValues"] = std::move(values);
    return json;
}

double Formula::evaluate(double x, std::optional<double> initialVolume, int mood) const {
    using FormulaArithmetic::power;

    const double d = m_constants.get("d").value_or(1.0);
    const double s = m_constants.get("s").value_or(1.0);
    // The caller's starting volume wins, then the constant "lo", then the formula's own value.
    const double L = initialVolume ? *initialVolume : m_constants.get("lo").value_or(m_initialVolume);
    const double lowerFactor = m_constants.get("min").value_or(0.0);
    const double upperFactor = m_constants.get("max").value_or(1.0);
    const bool moodKnown = mood >= 0 && static_cast<std::size_t>(mood) < m_moodFactors.size();
    // The per-mood factor multiplies the shared one: 0.5 with a list holding only 0.8 gives 0.4
    // for mood 0, and 0.5 for mood 1, which lies outside the list.
    const double m = m_moodFactor * (moodKnown ? m_moodFactors[static_cast<std::size_t>(mood)] : 1.0);

    // Returns before the clamp, so neither the mood factors nor the "min" and "max" constants
    // affect this type.
    if (m_type == FormulaType::none) {
        return 1.0;
    }

    // For positive s, E is 1 where x = 5d/6, grows quickly below that and nears 0 above it.
    // Dividing by 10E + 1 therefore makes a smooth switch: with d = s = 1, 1/(10E + 1) is about 0
    // at x = 0, 0.09 at x = 0.833 and 0.94 at x = 1.
    const double E = std::exp(25.0 * d * s - 30.0 * s * x);
    double v = 0.0;
    switch (m_type) {
        case FormulaType::none: break;
        // With d, s, m and L all 1, x = 0 gives 1/11 - 1/11 = 0, x = 0.5 gives 1 - 0.125/11, about
        // 0.989, and x = 1 gives 22, which the clamp cuts to 1.
        case FormulaType::type1:
            v = (m * L + d * m * x * (2.0 * x - 1.0)) * power(10.0 * s + 1.0, 2.0 * x - 1.0) -
                power(1.0 - x, 3.0) * m * L / (10.0 * s + 1.0);
            break;
        case FormulaType::type2:
            v = power(10.0 * s + 1.0, 1.0 - 2.0 * x) * L * m + d * m * x * (2.0 * x - 1.0) -
                L * m * power(x, 3.0) / (10.0 * s + 1.0);
            break;
        // The subtracted term holds the curve at the lower bound until x is large enough: with d,
        // s, m and L all 1, 3x^10.2 passes 1 only near x = 0.9.
        case FormulaType::type3:
            v = (2.0 * d + 1.0) * m * L * power(x, 10.0 * s + 0.2) - L * m * power(d, 10.0 * s + 0.2);
            break;
        // For d = s = 1 the divisor is x to the 9th, so x = 0 gives infinity when L * m is
        // positive, and the clamp turns that into the upper bound.
        case FormulaType::type4: v = L * m / power(1.0 + x - d, 10.0 * s - d) - L * m * d * x; break;
        // Rises with x as E shrinks. The term taken off makes the result slightly negative at x =
        // 0, about -0.009 when d, s, m and L are all 1, and the clamp lifts it to 0.
        case FormulaType::type5:
            v = m * L / (10.0 * E + 1.0) - m * L * power(1.0 - x, 3.0) / (100.0 * d * s + 10.0 * m * L + 1.0);
            break;
        // Subtracts type5's first term from m * L, so the curve starts near m * L and fades as E
        // shrinks.
        case FormulaType::type6:
            v = m * L - m * L / (10.0 * E + 1.0) -
                m * L * power(x, 3.0) / (20.0 * (s - d * s) + 4.0 * s + 4.1 - 4.0 * m * power(L, 2.0));
            break;
        // At x = 0 with positive s only d * m remains: d = 0.5 with s, m and L at 1 gives 0.5
        // there and 1.5 at x = 1, cut to 1.
        case FormulaType::type7: v = 2.0 * m * (1.0 - d) * L * power(x, 10.0 * s) + d * m; break;
        case FormulaType::type8: {
            // T is the level left while E is large. With L = 0.4 and m = 0.5 it is 0.4, or 0.2
            // when the switch is on. Relaxed order is enough here, since only the flag's own value
            // is used.
            const double T = useAlternativeFormula8.load(std::memory_order_relaxed) ? m * L : L;
            v = (1.02 - L) * m / (10.0 * E + 1.0) + T;
            break;
        }
        // A bell curve in x centred on d, less a term that does not depend on x. The 0.001 keeps
        // the exponent's divisor above 0 when s is 0.
        case FormulaType::type9:
            v = 2.0 * power(m * L, 2.0) *
                    std::exp(-power(x - d, 2.0) / ((0.9 - L * 2.0 / 3.0) * power(s, 2.0) + 0.001)) -
                (1.02 - m * L) / (50.0 * power(1.2 - m * L, 2.0));
            break;
    }
    // Both bounds scale with m, so with the default factors 0 and 1 a multiplier of 0.5 limits the
    // result to 0..0.5. A negative m would then put the lower bound above the upper one, which
    // throws FormulaBoundsError.
    return FormulaArithmetic::clampToBounds(v, lowerFactor * m, upperFactor * m);
}

Layer::Layer(std::optional<double> initialVolume, std::optional<std::int64_t> layer, Formula formula,
             double balancerIncludeFactor, std::vector<double> balancerIncludeFactors)
    : m_initialVolume(initialVolume),
      m_layer(layer),
      m_formula(std::move(formula)),
      m_balancerIncludeFactor(balancerIncludeFactor),
      m_balancerIncludeFactors(std::move(balancerIncludeFactors)) {}

Layer Layer::fromJson(const OrderedJson& json) {
    const std::optional<double> initialVolume = getJsonOptionalField<double>(json, "initialVolume", kLayersBlock);
    const std::optional<std::int64_t> layer = getJsonOptionalField<std::int64_t>(json, "layer", kLayersBlock);
    Formula formula = Formula::fromJson(getJsonObjectField(json, "formula", kLayersBlock));
    const double balancerIncludeFactor = getJsonDoubleField(json, "balancerIncludeFactor", kLayersBlock, 1.0);
    std::vector<double> balancerIncludeFactors = optionalDoubleList(json, "balancerIncludeFactors", kLayersBlock);
    return Layer(initialVolume, layer, std::move(formula), balancerIncludeFactor, std::move(balancerIncludeFactors));
}

double Layer::evaluateFormula(int mood, double x) const { return m_formula.evaluate(x, m_initialVolume, mood); }

// A listed factor replaces the shared one here, unlike the mood factors in Formula::evaluate,
// which multiply.
double Layer::balancerIncludeFactorForMood(int mood) const {
    if (mood >= 0 && static_cast<std::size_t>(mood) < m_balancerIncludeFactors.size()) {
        return m_balancerIncludeFactors[static_cast<std::size_t>(mood)];
    }
    return m_balancerIncludeFactor;
}

Layer Layer::copyWith(std::optional<std::int64_t> layer) const {
    Layer copy = *this;
    if (layer) {
        copy.m_layer = layer;
    }
    return copy;
}

std::vector<Layer> LayersConverter::convert(const std::vector<OrderedJson>& list) {
    std::vector<Layer> layers;
    layers.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Layer layer = Layer::fromJson(list[i]);
        // An entry without a number takes its list index: numbers 2, none, 0 become 2, 1, 0 and
        // sort to 0, 1, 2. The sort dereferences the number, so it has to be filled in first.
        layers.push_back(layer.layer() ? std::move(layer) : layer.copyWith(static_cast<std::int64_t>(i)));
    }
    // The sort is stable, so layers that share a number keep their document order.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return *a.layer() < *b.layer(); });
    return layers;
}

const RecordSchema& FormulaSchema::schema() {
    static const RecordSchema schema{"FormulaSchema",
                                     RecordKind::embedded,
                                     {
                                         {"initialVolume", PropertyType::real},
                                         {"type", PropertyType::text},
                                         {"moodFactor", PropertyType::real},
                                         {"moodFactors", PropertyType::real, false, true},
                                         {"constantNames", PropertyType::text, false, true},
                                         {"constantValues", PropertyType::real, false, true},
                                     }};
    return schema;
}

OrderedJson FormulaSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["initialVolume"] = initialVolume;
    map["type"] = type;
    map["moodFactor"] = moodFactor;
    map["moodFactors"] = doubleList(moodFactors);
    map["constantNames"] = constantNames;
    map["constantValues"] = doubleList(constantValues);
    return map;
}

const RecordSchema& LayerSchema::schema() {
    // The first flag marks the properties that may be empty, the second the lists.
    static const RecordSchema schema{"LayerSchema",
                                     RecordKind::embedded,
                                     {
                                         {"initialVolume", PropertyType::real, true},
                                         {"layer", PropertyType::integer, true},
                                         {"formula", PropertyType::embeddedObject, true, false, "FormulaSchema"},
                                         {"balancerIncludeFactor", PropertyType::real},
                                         {"balancerIncludeFactors", PropertyType::real, false, true},
                                     }};
    return schema;
}

OrderedJson LayerSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["initialVolume"] = initialVolume ? OrderedJson(*initialVolume) : OrderedJson();
    map["layer"] = layer ? OrderedJson(*layer) : OrderedJson();
    map["formula"] = formula ? formula->toMap() : OrderedJson();
    map["balancerIncludeFactor"] = balancerIncludeFactor;
    map["balancerIncludeFactors"] = doubleList(balancerIncludeFactors);
    return map;
}

Formula FormulaMapper::mapToA(const FormulaSchema& record) const {
    return Formula(record.initialVolume, requireFormulaType(record.type), record.moodFactor, record.moodFactors,
                   pairConstants(record.constantNames, record.constantValues));
}

FormulaSchema FormulaMapper::mapToB(const Formula& model) const {
    FormulaSchema record;
    record.initialVolume = model.initialVolume();
    record.type = FormulaTypes::name(model.type());
    record.moodFactor = model.moodFactor();
    record.moodFactors = model.moodFactors();
    for (const auto& [name, value] : model.constants()) {
        record.constantNames.push_back(name);
        record.constantValues.push_back(value);
    }
    return record;
}

Layer LayerMapper::mapToA(const LayerSchema& record) const {
    // The record allows an empty formula but the model does not, so this is checked before the
    // dereference.
    if (!record.formula) {
        throw std::runtime_error("A layer record has no formula");
    }
    return Layer(record.initialVolume, record.layer, m_formulaMapper.mapToA(*record.formula),
                 record.balancerIncludeFactor, record.balancerIncludeFactors);
}

LayerSchema LayerMapper::mapToB(const Layer& model) const {
    LayerSchema record;
    record.initialVolume = model.initialVolume();
    record.layer = model.layer();
    record.formula = m_formulaMapper.mapToB(model.formula());
    record.balancerIncludeFactor = model.balancerIncludeFactor();
    record.balancerIncludeFactors = model.balancerIncludeFactors();
    return record;
}

}  // namespace lw
