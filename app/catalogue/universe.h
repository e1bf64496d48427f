#pragma once

// A universe: the top level of the catalogue. Presets, aliases and skins name theirs with
// a "universe" tag, and a universe is known by the value of its own such tag. Universes
// come from installed universe packages (with a content hash) or are made plainly from the
// universe tags of the installed presets (without one).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe_schema.h"
#include "model/asset_variant.h"
#include "model/i_mapper.h"
#include "model/lw_alias_tag.h"
#include "services/json_readers.h"
#include "services/uuid_value.h"

namespace lw {

class Universe : public AssetVariant {
public:
    struct Fields {
        // Held as its lower-case text; empty for a universe read from tags alone.
        UuidValue id;
        std::optional<std::int64_t> vornAssetVariantId;
        std::optional<std::string> vornAssetVariantHash;
        std::optional<std::string> productionCode;
        std::optional<std::vector<std::string>> tagsAsStrings;
        std::optional<std::string> defaultDisplayName;
        // Whether a missing "universe" tag is reported when tags are given.
        bool reportMissingUniverseTag = true;
    };

    explicit Universe(Fields fields);

    // The "universe" block of a universe file: "id" and the optional "defaultDisplayName".
    // Such a universe has no tags until its installation gives it those of its alias.
    static Universe fromJson(const OrderedJson& json);

    // Keeps the id and the display name; every value not given stays as it was.
    Universe copyWith(std::optional<std::string> productionCode = std::nullopt,
                      std::optional<std::vector<std::string>> tags = std::nullopt,
                      std::optional<std::string> vornAssetVariantHash = std::nullopt,
                      std::optional<std::int64_t> vornAssetVariantId = std::nullopt) const;

    const UuidValue& id() const { return m_id; }
    const std::optional<std::string>& productionCode() const { return m_productionCode; }
    // The value of the universe's own "universe" tag; none without tags or without that tag.
    const std::optional<std::string>& tag() const { return m_tag; }
    const std::optional<std::vector<std::string>>& tagsAsStrings() const { return m_tagsAsStrings; }
    const std::optional<std::string>& defaultDisplayName() const { return m_defaultDisplayName; }
    // The parsed tags; none when the universe was made without tags.
    const std::optional<LWAliasTagItemList>& tagItemList() const { return m_tagItemList; }

    std::optional<UuidValue> uuid() const override;
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_vornAssetVariantId; }
    std::optional<std::string> vornAssetVariantHash() const override { return m_vornAssetVariantHash; }
    std::optional<std::string> vornAssetVariantProductionCode() const override { return m_productionCode; }
    AssetVariantType getAssetVariantType() const override { return AssetVariantType::universe; }
    std::string toString() const override;

    // The same universe: equal ids.
    bool operator==(const Universe& other) const { return m_id == other.m_id; }

private:
    Fields fields() const;

    UuidValue m_id;
    std::optional<std::int64_t> m_vornAssetVariantId;
    std::optional<std::string> m_vornAssetVariantHash;
    std::optional<std::string> m_productionCode;
    std::optional<std::string> m_tag;
    std::optional<std::vector<std::string>> m_tagsAsStrings;
    std::optional<std::string> m_defaultDisplayName;
    std::optional<LWAliasTagItemList> m_tagItemList;
};

class UniverseMapper : public IMapper<Universe, UniverseSchema> {
public:
    // The stored id is lower-cased into the universe's id.
    Universe mapToA(const UniverseSchema& record) const override;
    // Fails (std::invalid_argument) for a universe without display name or without tags.
    UniverseSchema mapToB(const Universe& universe) const override;
};

}  // namespace lw
