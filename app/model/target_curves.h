#pragma once

// The configuration's target curves: the overall loudness that the layers of a page are
// balanced to. Music is balanced to combatMusic while the situation is "combat" and to
// music otherwise; locations to locals, global ambiences to globals; each evaluated at the
// intensity that applies, without mood and initial volume. An immutable value owned by the
// configuration asset.

#include <optional>

#include "model/formula.h"
#include "model/i_mapper.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

class TargetCurves {
public:
    TargetCurves(Formula music, Formula combatMusic, Formula locals, Formula globals);

    // Four curves of type none: every target is 1.0.
    static TargetCurves defaults();
    // Block "targetCurves": "music", "combatMusic", "locals" and "globals" all required.
    static TargetCurves fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    const Formula& music() const { return m_music; }
    const Formula& combatMusic() const { return m_combatMusic; }
    const Formula& locals() const { return m_locals; }
    const Formula& globals() const { return m_globals; }

    bool operator==(const TargetCurves& other) const = default;

private:
    Formula m_music;
    Formula m_combatMusic;
    Formula m_locals;
    Formula m_globals;
};

// Embedded record, inside the configuration record.
struct TargetCurvesSchema {
    std::optional<FormulaSchema> music;
    std::optional<FormulaSchema> combatMusic;
    std::optional<FormulaSchema> locals;
    std::optional<FormulaSchema> globals;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("music", self.music);
        visit("combatMusic", self.combatMusic);
        visit("locals", self.locals);
        visit("globals", self.globals);
    }
    bool operator==(const TargetCurvesSchema& other) const = default;
};

class TargetCurvesMapper : public IMapper<TargetCurves, TargetCurvesSchema> {
public:
    // Fails when one of the four formulas is missing.
    TargetCurves mapToA(const TargetCurvesSchema& record) const override;
    TargetCurvesSchema mapToB(const TargetCurves& model) const override;

private:
    FormulaMapper m_formulaMapper;
};

}  // namespace lw
