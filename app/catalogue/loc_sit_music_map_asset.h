#pragma once

// One installed music-map package as an asset variant. It has no id of its own and lives
// in the database only inside its alias record. A private map has neither a backend id nor
// a hash; a hash of "dirty" marks a public map for reinstallation.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/loc_sit_music_map_schema.h"
#include "model/asset_variant.h"
#include "model/i_mapper.h"

namespace lw {

class LocSitMusicMapAsset final : public AssetVariant {
public:
    struct Fields {
        std::optional<std::int64_t> vornAssetVariantId{};
        std::optional<std::string> vornAssetVariantHash{};
        std::string productionCode{};
        std::string variantName{};
        std::string assetName{};
    };

    explicit LocSitMusicMapAsset(Fields fields) : m_fields(std::move(fields)) {}

    LocSitMusicMapAsset copyWith(std::optional<std::string> vornAssetVariantHash) const;

    std::optional<UuidValue> uuid() const override { return std::nullopt; }
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_fields.vornAssetVariantId; }
    std::optional<std::string> vornAssetVariantHash() const override { return m_fields.vornAssetVariantHash; }
    std::optional<std::string> vornAssetVariantProductionCode() const override { return m_fields.productionCode; }
    AssetVariantType getAssetVariantType() const override { return AssetVariantType::lwmap; }

    const Fields& fields() const { return m_fields; }
    const std::string& productionCode() const { return m_fields.productionCode; }
    const std::string& variantName() const { return m_fields.variantName; }
    const std::string& assetName() const { return m_fields.assetName; }

private:
    Fields m_fields;
};

class LocSitMusicMapAssetMapper : public IMapper<LocSitMusicMapAsset, LocSitMusicMapAssetSchema> {
public:
    LocSitMusicMapAsset mapToA(const LocSitMusicMapAssetSchema& record) const override;
    LocSitMusicMapAssetSchema mapToB(const LocSitMusicMapAsset& model) const override;
};

}  // namespace lw
