#pragma once

// The three situations of the control wheel, owned once for the whole process. Presets,
// scenes and the recovery snapshot store a situation as text; the repository translates
// between those texts, the wheel's buttons and the shared situation objects, and carries
// the display names that the selected preset gives the situations. The names are changed
// on the shared objects, so every holder that keeps a situation sees a new name at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/slot_configs.h"
#include "runtime/reactive.h"

namespace lw {

enum class SituationId { relaxed, mystical, combat };

// "SituationId." + the member's name.
std::string toString(SituationId id);

class Situation {
public:
    Situation(SituationId situationId, std::string id, double value, std::string displayName);

    SituationId situationId() const { return m_situationId; }
    // "relaxed", "combat" or "mystical": the form stored in presets and the snapshot.
    const std::string& id() const { return m_id; }
    // The value of the engine's `situation` page parameter.
    double value() const { return m_value; }
    const std::string& displayName() const { return m_displayName; }
    const std::vector<std::string>& moodNames() const { return m_moodNames; }

private:
    friend class SituationRepository;

    SituationId m_situationId;
    std::string m_id;
    double m_value;
    std::string m_displayName;
    std::vector<std::string> m_moodNames;
};

using SituationRef = std::shared_ptr<const Situation>;

class SituationRepository {
public:
    SituationRepository();

    // The situation of a lookup key ("relaxed"; "suspense", "mystical"; "action",
    // "combat"); any other text, capitalised ones included, gives relaxed.
    SituationRef situationWithId(std::string_view key) const;
    SituationRef situation(SituationId id) const;
    // The wheel's button index (0 relaxed, 1 combat, 2 mystical) of a lookup key.
    int buttonIndexForSituationId(std::string_view key) const;
    // -1 when no situation has the given situation's id.
    int buttonIndexForSituation(const Situation& situation) const;
    // Indexes outside 0..2 give relaxed.
    SituationRef situationAtButtonIndex(int index) const;

    // Takes the display names of the first mapping (the default names for an empty list);
    // an empty name gives the situation its default name back. Always raises the revision.
    void apply(const std::vector<SituationMappingConfigRef>& mappings);

    // The text under which a scene stores the situation so that situationWithId gives it
    // back: the lower-cased display name while that is one of the lookup keys of this
    // situation (the default names), else the situation's id, since a preset's own names
    // are unknown to the lookup.
    std::string sceneKeyFor(const Situation& situation) const;

    const SituationMappingConfig& defaultNames() const { return m_defaultNames; }

    // Counts the applied name changes; listeners hear every new value.
    int revision() const { return m_revision; }
    Stream<int>& revisionStream() { return m_revisionStream; }

private:
    std::array<std::shared_ptr<Situation>, 3> m_situations;  // by SituationId
    SituationMappingConfig m_defaultNames;
    int m_revision = 0;
    Stream<int> m_revisionStream;
};

}  // namespace lw
