/*
 * Holds one shared object per situation and translates between the texts, enum values and button
 * positions that refer to it. The constructor creates the three objects and no later call replaces
 * them: apply rewrites only their display names and then announces a new revision, so a reference
 * handed out earlier shows the new name. sceneKeyFor goes the opposite way to situationWithId,
 * from a situation to a text.
 */
#include "presets/situation_repository.h"

#include <QString>

namespace lw {

namespace {

std::string lowerCasedName(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// The wheel's order of the situations.
constexpr std::array<SituationId, 3> kButtonOrder = {SituationId::relaxed, SituationId::combat, SituationId::mystical};

// The array follows the enum's order, not the wheel's: combat is slot 2 but button 1.
std::size_t situationRepositorySlot(SituationId id) { return static_cast<std::size_t>(id); }

bool isLookupKey(std::string_view text) {
    return text == "relaxed" || text == "suspense" || text == "mystical" || text == "action" || text == "combat";
}

}  // namespace

std::string toString(SituationId id) {
    switch (id) {
        case SituationId::relaxed: return "SituationId.relaxed";
        case SituationId::mystical: return "SituationId.mystical";
        case SituationId::combat: return "SituationId.combat";
    }
    return "SituationId.relaxed";
}

Situation::Situation(SituationId situationId, std::string id, double value, std::string displayName)
    : m_situationId(situationId),
      m_id(std::move(id)),
      m_value(value),
      m_displayName(std::move(displayName)),
      m_moodNames{"Dark", "Neutral", "Bright"} {}

SituationRepository::SituationRepository() : m_defaultNames("Relaxed", "Suspense", "Action") {
    m_situations[situationRepositorySlot(SituationId::relaxed)] =
        std::make_shared<Situation>(SituationId::relaxed, "relaxed", 0.125, m_defaultNames.relaxed());
    m_situations[situationRepositorySlot(SituationId::combat)] =
        std::make_shared<Situation>(SituationId::combat, "combat", 0.875, m_defaultNames.combat());
    m_situations[situationRepositorySlot(SituationId::mystical)] =
        std::make_shared<Situation>(SituationId::mystical, "mystical", 0.375, m_defaultNames.mystical());
}

SituationRef SituationRepository::situation(SituationId id) const { return m_situations[situationRepositorySlot(id)]; }

SituationRef SituationRepository::situationWithId(std::string_view key) const {
    if (key == "suspense" || key == "mystical") {
        return situation(SituationId::mystical);
    }
    if (key == "action" || key == "combat") {
        return situation(SituationId::combat);
    }
    // Unknown text ends here too, so the result is never null and buttonIndexForSituationId can
    // dereference it unchecked.
    return situation(SituationId::relaxed);
}

int SituationRepository::buttonIndexForSituationId(std::string_view key) const {
    return buttonIndexForSituation(*situationWithId(key));
}

int SituationRepository::buttonIndexForSituation(const Situation& situation) const {
    for (std::size_t index = 0; index < kButtonOrder.size(); ++index) {
        // Ids are compared, not addresses, so a Situation object made outside the repository also
        // finds its button.
        if (this->situation(kButtonOrder[index])->id() == situation.id()) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

SituationRef SituationRepository::situationAtButtonIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(kButtonOrder.size())) {
        return situation(SituationId::relaxed);
    }
    return situation(kButtonOrder[static_cast<std::size_t>(index)]);
}

void SituationRepository::apply(const std::vector<SituationMappingConfigRef>& mappings) {
    // Only the first mapping counts; a null first entry is treated like an empty list.
    const SituationMappingConfig& names = mappings.empty() || !mappings.front() ? m_defaultNames : *mappings.front();
    const auto take = [](const std::string& name, const std::string& fallback) {
        return name.empty() ? fallback : name;
    };
    m_situations[situationRepositorySlot(SituationId::relaxed)]->m_displayName =
        take(names.relaxed(), m_defaultNames.relaxed());
    m_situations[situationRepositorySlot(SituationId::mystical)]->m_displayName =
        take(names.mystical(), m_defaultNames.mystical());
    m_situations[situationRepositorySlot(SituationId::combat)]->m_displayName =
        take(names.combat(), m_defaultNames.combat());
    // Raised after all three names are set, so that a listener reading them sees the complete new
    // set.
    ++m_revision;
    m_revisionStream.add(m_revision);
}

std::string SituationRepository::sceneKeyFor(const Situation& situation) const {
    std::string name = lowerCasedName(situation.displayName());
    // The first test keeps a custom name such as "Calm" from being stored for relaxed, although
    // situationWithId answers relaxed for any unknown text. The second refuses another situation's
    // key: mystical displayed as "Action" would be read back as combat, so its id "mystical" is
    // stored instead.
    if (isLookupKey(name) && situationWithId(name)->id() == situation.id()) {
        return name;
    }
    return situation.id();
}

}  // namespace lw
