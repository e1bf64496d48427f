/*
 * Copies the asset description with a new hash and maps it to and from its stored record, field by
 * field.
 */
#include "catalogue/loc_sit_music_map_asset.h"

namespace lw {

LocSitMusicMapAsset LocSitMusicMapAsset::copyWith(std::optional<std::string> vornAssetVariantHash) const {
    Fields fields = m_fields;
    // None means "keep the present hash", so this method cannot clear one.
    if (vornAssetVariantHash) {
        fields.vornAssetVariantHash = std::move(vornAssetVariantHash);
    }
    return LocSitMusicMapAsset(std::move(fields));
}

LocSitMusicMapAsset LocSitMusicMapAssetMapper::mapToA(const LocSitMusicMapAssetSchema& record) const {
    // Filled by position, as in mapToB: the order here must follow the declaration of the fields.
    return LocSitMusicMapAsset({record.vornAssetVariantId, record.vornAssetVariantHash, record.productionCode,
                                record.variantName, record.assetName});
}

LocSitMusicMapAssetSchema LocSitMusicMapAssetMapper::mapToB(const LocSitMusicMapAsset& model) const {
    const auto& fields = model.fields();
    return LocSitMusicMapAssetSchema{fields.vornAssetVariantId, fields.vornAssetVariantHash, fields.productionCode,
                                     fields.variantName, fields.assetName};
}

}  // namespace lw
