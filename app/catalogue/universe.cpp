/*
 * Builds universes from JSON, from stored records or from other universes, and turns them back
 * into records. Each of these paths fills a Fields value and ends in the one constructor, which
 * parses the tags and derives the universe's own tag from them. The derived values are not stored;
 * they are worked out again whenever a universe is built.
 */
#include "catalogue/universe.h"

#include <stdexcept>

namespace lw {

Universe::Universe(Fields fields)
    : m_id(std::move(fields.id)),
      m_vornAssetVariantId(fields.vornAssetVariantId),
      m_vornAssetVariantHash(std::move(fields.vornAssetVariantHash)),
      m_productionCode(std::move(fields.productionCode)),
      m_tagsAsStrings(std::move(fields.tagsAsStrings)),
      m_defaultDisplayName(std::move(fields.defaultDisplayName)) {
    // The texts have been moved out of `fields` by now, so the members are read instead. Only
    // missing tags skip the parsing; a list that is present but empty is still parsed.
    if (m_tagsAsStrings) {
        m_tagItemList = LWAliasTagHandler::instance().parseTags(LWTagParserInput{
            m_tagsAsStrings,
            LWAliasTagDiagnosticData{std::nullopt, m_vornAssetVariantId, m_defaultDisplayName.value_or("")}});
        m_tag = LWAliasTagGetter(*m_tagItemList).getUniverseTagValue(std::nullopt, fields.reportMissingUniverseTag);
    }
}

Universe Universe::fromJson(const OrderedJson& json) {
    Fields fields;
    fields.id = getJsonUuidField(json, "id", "universe");
    fields.defaultDisplayName = getJsonOptionalField<std::string>(json, "defaultDisplayName", "universe");
    return Universe(std::move(fields));
}

// Leaves out the tag and the parsed list, because the constructor derives both from the tag texts.
// The reporting flag is not kept in the object and takes its default here.
Universe::Fields Universe::fields() const {
    return Fields{
        m_id, m_vornAssetVariantId, m_vornAssetVariantHash, m_productionCode, m_tagsAsStrings, m_defaultDisplayName};
}

// An argument without a value means "keep", so a copy cannot clear a field. Given tags replace the
// whole list, even when that list is empty, and the constructor parses the result anew, so tag and
// texts stay in step.
Universe Universe::copyWith(std::optional<std::string> productionCode, std::optional<std::vector<std::string>> tags,
                            std::optional<std::string> vornAssetVariantHash,
                            std::optional<std::int64_t> vornAssetVariantId) const {
    Fields copy = fields();
    if (productionCode) {
        copy.productionCode = std::move(productionCode);
    }
    if (tags) {
        copy.tagsAsStrings = std::move(tags);
    }
    if (vornAssetVariantHash) {
        copy.vornAssetVariantHash = std::move(vornAssetVariantHash);
    }
    if (vornAssetVariantId) {
        copy.vornAssetVariantId = vornAssetVariantId;
    }
    return Universe(std::move(copy));
}

std::optional<UuidValue> Universe::uuid() const {
    // An empty id text marks a universe without an id, which callers of the base interface see as
    // no value.
    return m_id.text().empty() ? std::nullopt : std::optional<UuidValue>(m_id);
}

std::string Universe::toString() const {
    const auto orNull = [](const std::optional<std::string>& value) { return value ? *value : std::string("null"); };
    return "Universe{ id: " + m_id.text() + ", tag: " + orNull(m_tag) + ", name: " + orNull(m_defaultDisplayName) +
           ", AVId: " + (m_vornAssetVariantId ? std::to_string(*m_vornAssetVariantId) : std::string("null")) +
           ", hash: " + orNull(m_vornAssetVariantHash) + ", PC: " + orNull(m_productionCode) + " }";
}

Universe UniverseMapper::mapToA(const UniverseSchema& record) const {
    Universe::Fields fields;
    fields.id = UuidValue(record.id);  // lower-cased by UuidValue
    fields.vornAssetVariantId = record.vornAssetVariantId;
    fields.vornAssetVariantHash = record.vornAssetVariantHash;
    fields.productionCode = record.productionCode;
    fields.tagsAsStrings = record.tags;
    fields.defaultDisplayName = record.defaultDisplayName;
    return Universe(std::move(fields));
}

// The record holds plain values for tags and display name, so both are checked before they are
// dereferenced below. An empty name or an empty tag list passes, since only a missing one is
// refused.
UniverseSchema UniverseMapper::mapToB(const Universe& universe) const {
    if (!universe.defaultDisplayName()) {
        throw std::invalid_argument("A universe needs a display name to be stored: " + universe.toString());
    }
    if (!universe.tagsAsStrings()) {
        throw std::invalid_argument("A universe needs its tags to be stored: " + universe.toString());
    }
    return UniverseSchema{universe.id().text(),      universe.vornAssetVariantId(), universe.vornAssetVariantHash(),
                          universe.productionCode(), *universe.tagsAsStrings(),     *universe.defaultDisplayName()};
}

}  // namespace lw
