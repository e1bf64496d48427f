/*
 * Describes the two music-map records to the storage layer and turns them into ordered JSON. The
 * property names repeat those that vaultFields visits in the header, in the same order, so a field
 * that is added or renamed has to change in the schema, in vaultFields and in the JSON methods
 * together.
 */
#include "catalogue/loc_sit_music_map_schema.h"

#include "model/model_json.h"

namespace lw {

using ModelJson::orNull;

const RecordSchema& LocSitMusicMapSchema::schema() {
    // Built on the first call and shared from then on, so the returned reference stays valid. The
    // trailing `true` stands on just those properties whose members are std::optional.
    static const RecordSchema schema{"LocSitMusicMapSchema",
                                     RecordKind::topLevel,
                                     {{"locationAliasProductionCode", PropertyType::text},
                                      {"situation", PropertyType::text},
                                      {"musicAliasProductionCode", PropertyType::text},
                                      {"distance", PropertyType::real},
                                      {"locationAliasName", PropertyType::text, true},
                                      {"musicAliasName", PropertyType::text, true}}};
    return schema;
}

// The key order differs from the schema's: the two optional names stand beside the situation,
// ahead of the production codes.
OrderedJson LocSitMusicMapSchema::toMap() const {
    return OrderedJson{{"locationAliasName", orNull(locationAliasName)},
                       {"situation", situation},
                       {"musicAliasName", orNull(musicAliasName)},
                       {"locationAliasProductionCode", locationAliasProductionCode},
                       {"musicAliasProductionCode", musicAliasProductionCode},
                       {"distance", distance}};
}

const RecordSchema& LocSitMusicMapAssetSchema::schema() {
    // This record is stored inside another one, hence `embedded` where the entry record above is
    // `topLevel`.
    static const RecordSchema schema{"LocSitMusicMapAssetSchema",
                                     RecordKind::embedded,
                                     {{"vornAssetVariantId", PropertyType::integer, true},
                                      {"vornAssetVariantHash", PropertyType::text, true},
                                      {"productionCode", PropertyType::text},
                                      {"variantName", PropertyType::text},
                                      {"assetName", PropertyType::text}}};
    return schema;
}

OrderedJson LocSitMusicMapAssetSchema::toMap() const {
    return OrderedJson{{"vornAssetVariantId", orNull(vornAssetVariantId)},
                       {"vornAssetVariantHash", orNull(vornAssetVariantHash)},
                       {"productionCode", productionCode},
                       {"variantName", variantName},
                       {"assetName", assetName}};
}

// Written out separately from toMap, so a new field that an alias record should show must be added
// here as well.
OrderedJson LocSitMusicMapAssetSchema::toAliasMap() const {
    return OrderedJson{{"vornAssetVariantId", orNull(vornAssetVariantId)},
                       {"productionCode", productionCode},
                       {"variantName", variantName},
                       {"assetName", assetName}};
}

}  // namespace lw
