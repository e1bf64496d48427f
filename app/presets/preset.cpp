/*
 * Answers questions about one preset record and derives changed copies of it. A Preset pairs its
 * record with an optional universe, and copyWith is where both come together: it builds the new
 * record and passes the universe on, and overWriteWith goes through it. Origin and combat specials
 * are worked out from the record at each call, with nothing cached. convertToUserPreset is the one
 * function here that assigns to the preset it is given.
 */
#include "presets/preset.h"

#include <algorithm>
#include <cctype>

#include "services/ascii_text.h"

namespace lw {

namespace {

std::string orNull(const std::optional<std::string>& value) { return value ? *value : std::string("null"); }
std::string orNull(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
}

// Null entries in the list are skipped and the first match in list order wins. A null result
// passes straight out of winCombat() and loseCombat(), so their callers must test for it.
SpecialConfigRef firstSpecial(const PresetData& data, SpecialType type) {
    for (const SpecialConfigRef& special : data.specials()) {
        if (special && special->type() == type) {
            return special;
        }
    }
    return nullptr;
}

}  // namespace

Preset::Preset(PresetData data, std::optional<Universe> universe)
    : m_data(std::move(data)), m_universe(std::move(universe)) {}

Universe Preset::universe() const {
    if (m_universe) {
        return *m_universe;
    }
    Universe::Fields fields;
    fields.tagsAsStrings = m_data.tags().asKeyValueList();
    // The universe below reports a missing tag itself; reporting here too would say it twice.
    fields.defaultDisplayName = LWAliasTagGetter(m_data.tags()).getUniverseTagValue(std::nullopt, false);
    return Universe(std::move(fields));
}

bool Preset::isFactory() const {
    std::string category = LWAliasTagGetter(m_data.tags()).getValueAsString(LWAliasTag::category).value_or("");
    if (!category.empty()) {
        // The first letter is raised and the rest lowered, so "FACTORY" and "fACTORY" both become
        // "Factory". The check above guards category[0] and begin() + 1; a missing tag stays empty
        // and counts as not factory.
        category[0] = static_cast<char>(asciiToUpper(static_cast<unsigned char>(category[0])));
        std::transform(category.begin() + 1, category.end(), category.begin() + 1,
                       [](unsigned char c) { return static_cast<char>(asciiToLower(c)); });
    }
    return category == "Factory";
}

SpecialConfigRef Preset::winCombat() const { return firstSpecial(m_data, SpecialType::winCombat); }
SpecialConfigRef Preset::loseCombat() const { return firstSpecial(m_data, SpecialType::loseCombat); }

Preset Preset::copyWith(Changes changes) const {
    if (changes.data) {
        return Preset(std::move(*changes.data), m_universe);
    }
    PresetData::Changes record;
    record.id = std::move(changes.id);
    record.defaultLocalButtonInt = changes.defaultLocalButtonInt;
    record.defaultDisplayName = std::move(changes.newPresetName);
    record.soundPanelName = std::move(changes.soundPanelName);
    record.locals = std::move(changes.locals);
    record.sounds = std::move(changes.sounds);
    record.scenes = std::move(changes.scenes);
    record.globals = std::move(changes.globals);
    record.tagsAsStringList = m_data.tags().asKeyValueList();
    return Preset(m_data.copyWith(std::move(record)), m_universe);
}

Preset Preset::overWriteWith(const Preset& source) const {
    Changes changes;
    // copyWith runs on the source, so the result carries the source's universe too; this preset
    // gives nothing but its id.
    changes.id = UuidValue(m_data.id().text());
    return source.copyWith(std::move(changes));
}

std::string Preset::toString() const {
    return "preset aliasPC:" + orNull(m_data.aliasProductionCode()) + ",  ,avId:" + orNull(m_data.assetVariantId()) +
           ",  ,aliasName:" + orNull(m_data.vornAssetVariantProductionCode()) +
           ",  ,displayName:" + m_data.defaultDisplayName() + ",  ,id:" + m_data.id().text();
}

std::string Preset::summary() const {
    return "AliasPC:" + orNull(m_data.aliasProductionCode()) + ", AVId:" + orNull(m_data.assetVariantId()) +
           ", AliasName:" + orNull(m_data.vornAssetVariantProductionCode()) +
           ", DisplayName:" + m_data.defaultDisplayName() + ", AV:" + m_data.id().text();
}

void PresetHelper::convertToUserPreset(Preset& preset) {
    const LWAliasTagItemList& tags = preset.data().tags();
    const LWAliasTagItem* category = tags.getTagItem(LWTagQueryInput(LWAliasTag::category));
    if (category == nullptr) {
        throw LWException("Factory tag not found in preset:" + preset.toString());
    }
    std::vector<std::string> texts;
    texts.reserve(tags.items().size());
    for (const LWAliasTagItem& item : tags.items()) {
        // The item is recognised by its address, so getTagItem must return a pointer into items().
        // The tag is rewritten in its place, and the other tags keep their order and values.
        texts.push_back(&item == category ? LWAliasTags::createKeyValueString(LWAliasTag::category, "User")
                                          : item.key() + "=" + item.valueAsString());
    }
    PresetData::Changes changes;
    changes.tagsAsStringList = std::move(texts);
    // The new record is complete before the assignment, which replaces what `tags` and `category`
    // refer to; neither may be used after this line.
    preset = preset.copyWith(Preset::Changes{.data = preset.data().copyWith(std::move(changes))});
}

}  // namespace lw
