/*
 * Moves the four target curves between their in-memory value, the JSON block and the embedded
 * database record. Each curve is a Formula, and its own conversions do the inner work, while the
 * code here fixes the key names and insists that no curve is missing. JSON is checked field by
 * field on reading, and a record is checked in the mapper, because its formulas are optional
 * there.
 */
#include "model/target_curves.h"

#include <stdexcept>

namespace lw {

namespace {
constexpr const char* kTargetCurvesBlock = "targetCurves";
}

TargetCurves::TargetCurves(Formula music, Formula combatMusic, Formula locals, Formula globals)
    : m_music(std::move(music)),
      m_combatMusic(std::move(combatMusic)),
      m_locals(std::move(locals)),
      m_globals(std::move(globals)) {}

TargetCurves TargetCurves::defaults() {
    return TargetCurves(Formula::defaults(), Formula::defaults(), Formula::defaults(), Formula::defaults());
}

// The formulas are read into named locals because the evaluation order of function arguments is
// unspecified. Read this way, a block with several bad fields fails on the first one in the order
// music, combatMusic, locals, globals.
TargetCurves TargetCurves::fromJson(const OrderedJson& json) {
    Formula music = Formula::fromJson(getJsonObjectField(json, "music", kTargetCurvesBlock));
    Formula combatMusic = Formula::fromJson(getJsonObjectField(json, "combatMusic", kTargetCurvesBlock));
    Formula locals = Formula::fromJson(getJsonObjectField(json, "locals", kTargetCurvesBlock));
    Formula globals = Formula::fromJson(getJsonObjectField(json, "globals", kTargetCurvesBlock));
    return TargetCurves(std::move(music), std::move(combatMusic), std::move(locals), std::move(globals));
}

OrderedJson TargetCurves::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["music"] = m_music.toJson();
    json["combatMusic"] = m_combatMusic.toJson();
    json["locals"] = m_locals.toJson();
    json["globals"] = m_globals.toJson();
    return json;
}

// Built once, on the first call, and shared afterwards. The four property names are the ones
// TargetCurvesSchema::vaultFields visits, so a renamed field has to change in both places.
const RecordSchema& TargetCurvesSchema::schema() {
    static const RecordSchema schema{"TargetCurvesSchema",
                                     RecordKind::embedded,
                                     {
                                         {"music", PropertyType::embeddedObject, true, false, "FormulaSchema"},
                                         {"combatMusic", PropertyType::embeddedObject, true, false, "FormulaSchema"},
                                         {"locals", PropertyType::embeddedObject, true, false, "FormulaSchema"},
                                         {"globals", PropertyType::embeddedObject, true, false, "FormulaSchema"},
                                     }};
    return schema;
}

TargetCurves TargetCurvesMapper::mapToA(const TargetCurvesSchema& record) const {
    // Turns one optional record field into a Formula. A record without combatMusic fails with "A
    // target curves record has no combatMusic formula".
    const auto formula = [&](const std::optional<FormulaSchema>& stored, const char* name) {
        if (!stored) {
            throw std::runtime_error(std::string("A target curves record has no ") + name + " formula");
        }
        return m_formulaMapper.mapToA(*stored);
    };
    Formula music = formula(record.music, "music");
    Formula combatMusic = formula(record.combatMusic, "combatMusic");
    Formula locals = formula(record.locals, "locals");
    Formula globals = formula(record.globals, "globals");
    return TargetCurves(std::move(music), std::move(combatMusic), std::move(locals), std::move(globals));
}

// Fills all four optionals, so a record made here passes the presence checks of mapToA.
TargetCurvesSchema TargetCurvesMapper::mapToB(const TargetCurves& model) const {
    return TargetCurvesSchema{m_formulaMapper.mapToB(model.music()), m_formulaMapper.mapToB(model.combatMusic()),
                              m_formulaMapper.mapToB(model.locals()), m_formulaMapper.mapToB(model.globals())};
}

}  // namespace lw
