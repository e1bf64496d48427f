#pragma once

// Mixing formulas and the layers that carry them.
//
// A formula turns an input level x (the soundboard's intensity, 0 to 1) and a mood index
// (0 "Dark", 1 "Neutral", 2 "Bright") into a volume factor. Every layer of a location
// situation, a global ambience or a music asset has one, and the configuration's target
// curves are four more. The playback control balances the layers of a page with them; the
// arithmetic here is what makes two machines play a page at the same levels, so it follows
// the curve table to the letter, including its power and clamping rules.
//
// Formulas and layers are immutable values; every operation builds a new value or fails
// before returning one. Everything runs on the application's event loop.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/i_mapper.h"
#include "model/insertion_ordered_map.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

// The variant of the type8 curve: on, the level term T is m·L; off, it is L. Set once at
// start from the secure-storage switch "devUseAlternativeFormula8" and by the developer
// settings; read at every type8 evaluation, so a toggle applies to the next one.
extern std::atomic<bool> useAlternativeFormula8;

enum class FormulaType { none = 0, type1, type2, type3, type4, type5, type6, type7, type8, type9 };

namespace FormulaTypes {
inline constexpr std::array<FormulaType, 10> values = {
    FormulaType::none,  FormulaType::type1, FormulaType::type2, FormulaType::type3, FormulaType::type4,
    FormulaType::type5, FormulaType::type6, FormulaType::type7, FormulaType::type8, FormulaType::type9};
// "none", "type1" ... "type9": the form in documents and records.
std::string name(FormulaType type);
// "FormulaType." followed by the name.
std::string toString(FormulaType type);
// The value whose name equals the text without regard to letter case.
std::optional<FormulaType> parse(std::string_view text);
}  // namespace FormulaTypes

// An evaluation whose lower clamp bound lies above its upper one.
class FormulaBoundsError : public std::invalid_argument {
public:
    FormulaBoundsError(double lowerBound, double upperBound);
    double lowerBound() const { return m_lowerBound; }

private:
    double m_lowerBound;
};

namespace FormulaArithmetic {
// a^b with the curve table's exact cases: b of 0, 1, 2 or 3 multiplies out; a of 1 gives 1;
// a NaN operand gives NaN; b of 0.5 is the square root (0 for a = 0, pow for a = −∞);
// everything else is pow(a, b).
double power(double a, double b);
// v limited to [lb, ub]: lb above ub throws FormulaBoundsError; a NaN lb is returned as it
// is; v below lb gives lb; v above ub, or NaN, gives ub. −0.0 counts as below +0.0.
double clampToBounds(double v, double lb, double ub);
}  // namespace FormulaArithmetic

class Formula {
public:
    using Constants = InsertionOrderedMap<double>;

    Formula(double initialVolume, FormulaType type, double moodFactor, std::vector<double> moodFactors,
            Constants constants);

    // initialVolume 0.0, type none, moodFactor 1.0, no mood factors, no constants.
    static Formula defaults();
    // A formula object (block "formula"): "type" required, case ignored; "initialVolume" and
    // "moodFactor" numbers, 1.0 when absent; "moodFactors" an optional list of numbers;
    // "constantNames" and "constantValues" required lists of equal length.
    static Formula fromJson(const OrderedJson& json);
    // "initialVolume", "type", "moodFactor", "constantNames", "constantValues".
    OrderedJson toJson() const;

    // The curve at x. `initialVolume` overrides the level scale; `mood` below 0 or past the
    // per-mood factors uses the factor 1.0. Type none is 1.0 whatever the bounds.
    double evaluate(double x, std::optional<double> initialVolume = std::nullopt, int mood = -1) const;

    double initialVolume() const { return m_initialVolume; }
    FormulaType type() const { return m_type; }
    double moodFactor() const { return m_moodFactor; }
    const std::vector<double>& moodFactors() const { return m_moodFactors; }
    const Constants& constants() const { return m_constants; }

    bool operator==(const Formula& other) const = default;

private:
    double m_initialVolume;
    FormulaType m_type;
    double m_moodFactor;
    std::vector<double> m_moodFactors;
    Constants m_constants;
};

class Layer {
public:
    Layer(std::optional<double> initialVolume, std::optional<std::int64_t> layer, Formula formula,
          double balancerIncludeFactor = 1.0, std::vector<double> balancerIncludeFactors = {});

    // A layer object (block "layers"): "initialVolume" a real literal (a whole-number literal
    // is rejected), "layer" a whole number, "formula" required, "balancerIncludeFactor" a
    // number (1.0 when absent), "balancerIncludeFactors" an optional list of numbers.
    static Layer fromJson(const OrderedJson& json);

    double evaluateFormula(int mood, double x) const;
    double balancerIncludeFactorForMood(int mood) const;
    Layer copyWith(std::optional<std::int64_t> layer) const;

    const std::optional<double>& initialVolume() const { return m_initialVolume; }
    const std::optional<std::int64_t>& layer() const { return m_layer; }
    const Formula& formula() const { return m_formula; }
    double balancerIncludeFactor() const { return m_balancerIncludeFactor; }
    const std::vector<double>& balancerIncludeFactors() const { return m_balancerIncludeFactors; }

    bool operator==(const Layer& other) const = default;

private:
    std::optional<double> m_initialVolume;
    std::optional<std::int64_t> m_layer;
    Formula m_formula;
    double m_balancerIncludeFactor;
    std::vector<double> m_balancerIncludeFactors;
};

namespace LayersConverter {
// The list under a descriptor's "layers": each element read as a layer, a layer without a
// number numbered by its place in the list, the result sorted by layer number.
std::vector<Layer> convert(const std::vector<OrderedJson>& list);
}  // namespace LayersConverter

// Embedded database records (no key of their own; they live inside their owner).
struct FormulaSchema {
    double initialVolume = 1.0;
    std::string type;
    double moodFactor = 1.0;
    std::vector<double> moodFactors;
    std::vector<std::string> constantNames;
    std::vector<double> constantValues;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("initialVolume", self.initialVolume);
        visit("type", self.type);
        visit("moodFactor", self.moodFactor);
        visit("moodFactors", self.moodFactors);
        visit("constantNames", self.constantNames);
        visit("constantValues", self.constantValues);
    }
    OrderedJson toMap() const;
    bool operator==(const FormulaSchema& other) const = default;
};

struct LayerSchema {
    std::optional<double> initialVolume;
    std::optional<std::int64_t> layer;
    std::optional<FormulaSchema> formula;
    double balancerIncludeFactor = 1.0;
    std::vector<double> balancerIncludeFactors;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("initialVolume", self.initialVolume);
        visit("layer", self.layer);
        visit("formula", self.formula);
        visit("balancerIncludeFactor", self.balancerIncludeFactor);
        visit("balancerIncludeFactors", self.balancerIncludeFactors);
    }
    OrderedJson toMap() const;
    bool operator==(const LayerSchema& other) const = default;
};

class FormulaMapper : public IMapper<Formula, FormulaSchema> {
public:
    // Fails on a type name that names no curve and on constant lists of different lengths.
    Formula mapToA(const FormulaSchema& record) const override;
    FormulaSchema mapToB(const Formula& model) const override;
};

class LayerMapper : public IMapper<Layer, LayerSchema> {
public:
    // Fails on a record without its formula.
    Layer mapToA(const LayerSchema& record) const override;
    LayerSchema mapToB(const Layer& model) const override;

private:
    FormulaMapper m_formulaMapper;
};

}  // namespace lw
