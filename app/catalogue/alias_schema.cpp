/*
 * Describes the alias record to the database and renders it as JSON. The schema joins the plain
 * properties, the links that variantLinks supplies for both alias layouts, and two links added
 * here; its property names and order match what vaultFields visits in the header. The JSON view is
 * built from the same members, and an unset link becomes null through referenceOf or musicMapOf.
 */
#include "catalogue/alias_schema.h"

#include "model/model_json.h"

namespace lw {

namespace alias_record {

// A default-built OrderedJson is null, so an alias without a music map still gets a value under
// that key.
OrderedJson musicMapOf(const std::optional<LocSitMusicMapAssetSchema>& asset) {
    return asset ? asset->toAliasMap() : OrderedJson();
}

// The music map is an embedded object because AliasSchema holds it by value in an optional; the
// other six entries are links to records of the named class.
std::vector<RecordProperty> variantLinks(const char* presetClass) {
    return {{"globalAssetVariant", PropertyType::link, true, false, "GlobalAssetSchema"},
            {"localAssetVariant", PropertyType::link, true, false, "LocalAssetSchema"},
            {"musicAssetVariant", PropertyType::link, true, false, "MusicAssetSchema"},
            {"soundAssetVariant", PropertyType::link, true, false, "SoundAssetSchema"},
            {"presetAssetVariant", PropertyType::link, true, false, presetClass},
            {"skinAssetVariant", PropertyType::link, true, false, "SkinAssetSchema"},
            {"locSitMusicAssetVariant", PropertyType::embeddedObject, true, false, "LocSitMusicMapAssetSchema"}};
}

}  // namespace alias_record

using alias_record::musicMapOf;
using alias_record::referenceOf;
using alias_record::variantLinks;

const RecordSchema& AliasSchema::schema() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const RecordSchema schema = [] {
        RecordSchema built{"AliasSchema",
                           RecordKind::topLevel,
                           {{"aliasProductionCode", PropertyType::text, false, false, {}, true},
                            {"aliasIsPrivate", PropertyType::boolean},
                            {"name", PropertyType::text},
                            {"comment", PropertyType::text, true},
                            {"tags", PropertyType::text, false, true},
                            {"assetVariantProductionCode", PropertyType::text},
                            {"assetVariantIsPrivate", PropertyType::boolean},
                            {"packageIds", PropertyType::integer, false, true}}};
        // The loop keeps the temporary vector alive until it ends, so its elements can be moved
        // out.
        for (RecordProperty& link : variantLinks("PresetDataSchema")) {
            built.properties.push_back(std::move(link));
        }
        built.properties.push_back(
            {"configurationAssetVariant", PropertyType::link, true, false, "ConfigurationSchema"});
        built.properties.push_back({"universeAssetVariant", PropertyType::link, true, false, "UniverseSchema"});
        return built;
    }();
    return schema;
}

OrderedJson AliasSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["aliasProductionCode"] = aliasProductionCode;
    map["aliasIsPrivate"] = aliasIsPrivate;
    map["name"] = name;
    map["comment"] = ModelJson::orNull(comment);
    map["tags"] = tags;
    map["assetVariantProductionCode"] = assetVariantProductionCode;
    map["assetVariantIsPrivate"] = assetVariantIsPrivate;
    map["packageIds"] = packageIds;
    // An alias linked only to a sound asset gives one map and seven nulls from here on; one linked
    // only to a configuration gives eight nulls.
    map["globalAssetVariant"] = referenceOf(globalAssetVariant);
    map["localAssetVariant"] = referenceOf(localAssetVariant);
    map["musicAssetVariant"] = referenceOf(musicAssetVariant);
    map["soundAssetVariant"] = referenceOf(soundAssetVariant);
    map["presetAssetVariant"] = referenceOf(presetAssetVariant);
    map["skinAssetVariant"] = referenceOf(skinAssetVariant);
    map["locSitMusicAssetVariant"] = musicMapOf(locSitMusicAssetVariant);
    map["universeAssetVariant"] = referenceOf(universeAssetVariant);
    return map;
}

}  // namespace lw
