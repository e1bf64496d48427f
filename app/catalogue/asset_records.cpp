#include "catalogue/asset_records.h"

#include "model/model_json.h"

namespace lw {

namespace {

using ModelJson::orNull;

// The identity fields that every asset record starts with.
std::vector<RecordProperty> identityProperties() {
    return {{"id", PropertyType::text, false, false, {}, true},
            {"vornAssetVariantId", PropertyType::integer, true},
            {"vornAssetVariantHash", PropertyType::text, true},
            {"vornAssetVariantProductionCode", PropertyType::text, true}};
}

RecordSchema topLevel(const char* name, std::vector<RecordProperty> further) {
    RecordSchema schema{name, RecordKind::topLevel, identityProperties()};
    schema.properties.insert(schema.properties.end(), further.begin(), further.end());
    return schema;
}

template <class Record>
OrderedJson mapsOf(const std::vector<Record>& records) {
    OrderedJson list = OrderedJson::array();
    for (const Record& record : records) {
        list.push_back(record.toMap());
    }
    return list;
}

template <class Record>
void putIdentity(OrderedJson& map, const Record& record) {
    map["id"] = record.id;
    map["vornAssetVariantId"] = orNull(record.vornAssetVariantId);
    map["vornAssetVariantHash"] = orNull(record.vornAssetVariantHash);
    map["vornAssetVariantProductionCode"] = orNull(record.vornAssetVariantProductionCode);
}

}  // namespace

const RecordSchema& LocalSituationSchema::schema() {
    static const RecordSchema schema{"LocalSituationSchema",
                                     RecordKind::embedded,
                                     {{"situation", PropertyType::text},
                                      {"pageUuid", PropertyType::text},
                                      {"layers", PropertyType::embeddedObject, false, true, "LayerSchema"}}};
    return schema;
}

OrderedJson LocalSituationSchema::toMap() const {
    return OrderedJson{{"situation", situation}, {"pageUuid", pageUuid}, {"layers", mapsOf(layers)}};
}

const RecordSchema& LocalSituationMusicSchema::schema() {
    static const RecordSchema schema{
        "LocalSituationMusicSchema",
        RecordKind::embedded,
        {{"situation", PropertyType::text}, {"aliasProductionCodes", PropertyType::text, false, true}}};
    return schema;
}

OrderedJson LocalSituationMusicSchema::toMap() const {
    return OrderedJson{{"situation", situation}, {"aliasProductionCodes", aliasProductionCodes}};
}

const RecordSchema& LocalAssetSchema::schema() {
    static const RecordSchema schema =
        topLevel("LocalAssetSchema",
                 {{"assetName", PropertyType::text},
                  {"defaultDisplayName", PropertyType::text},
                  {"description", PropertyType::text, true},
                  {"localSituations", PropertyType::embeddedObject, false, true, "LocalSituationSchema"},
                  {"musicAliasIds", PropertyType::embeddedObject, false, true, "LocalSituationMusicSchema"}});
    return schema;
}

OrderedJson LocalAssetSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    putIdentity(map, *this);
    map["assetName"] = assetName;
    map["defaultDisplayName"] = defaultDisplayName;
    map["description"] = orNull(description);
    map["localSituations"] = mapsOf(localSituations);
    map["musicAliasIds"] = mapsOf(musicAliasIds);
    return map;
}

const RecordSchema& GlobalAssetSchema::schema() {
    static const RecordSchema schema =
        topLevel("GlobalAssetSchema", {{"pageUuid", PropertyType::text},
                                       {"assetName", PropertyType::text},
                                       {"defaultDisplayName", PropertyType::text},
                                       {"layers", PropertyType::embeddedObject, false, true, "LayerSchema"}});
    return schema;
}

OrderedJson GlobalAssetSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    putIdentity(map, *this);
    map["pageUuid"] = pageUuid;
    map["assetName"] = assetName;
    map["defaultDisplayName"] = defaultDisplayName;
    map["layers"] = mapsOf(layers);
    return map;
}

const RecordSchema& MusicAssetSchema::schema() {
    static const RecordSchema schema =
        topLevel("MusicAssetSchema", {{"pageUuid", PropertyType::text},
                                      {"assetName", PropertyType::text},
                                      {"description", PropertyType::text, true},
                                      {"layers", PropertyType::embeddedObject, false, true, "LayerSchema"}});
    return schema;
}

OrderedJson MusicAssetSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    putIdentity(map, *this);
    map["pageUuid"] = pageUuid;
    map["assetName"] = assetName;
    map["description"] = orNull(description);
    map["layers"] = mapsOf(layers);
    return map;
}

const RecordSchema& SoundDensityLevelSchema::schema() {
    static const RecordSchema schema{"SoundDensityLevelSchema",
                                     RecordKind::embedded,
                                     {{"density", PropertyType::text}, {"pageUuid", PropertyType::text}}};
    return schema;
}

OrderedJson SoundDensityLevelSchema::toMap() const { return OrderedJson{{"density", density}, {"pageUuid", pageUuid}}; }

const RecordSchema& SoundAssetSchema::schema() {
    static const RecordSchema schema = topLevel(
        "SoundAssetSchema", {{"assetName", PropertyType::text},
                             {"defaultDisplayName", PropertyType::text},
                             {"description", PropertyType::text, true},
                             {"densityLevels", PropertyType::embeddedObject, false, true, "SoundDensityLevelSchema"}});
    return schema;
}

OrderedJson SoundAssetSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    putIdentity(map, *this);
    map["assetName"] = assetName;
    map["defaultDisplayName"] = defaultDisplayName;
    map["description"] = orNull(description);
    map["densityLevels"] = mapsOf(densityLevels);
    return map;
}

const RecordSchema& ColorSchema::schema() {
    static const RecordSchema schema{"ColorSchema",
                                     RecordKind::embedded,
                                     {{"color1", PropertyType::text},
                                      {"color2", PropertyType::text},
                                      {"foregroundColor", PropertyType::text, true}}};
    return schema;
}

OrderedJson ColorSchema::toMap() const {
    return OrderedJson{{"color1", color1}, {"color2", color2}, {"foregroundColor", orNull(foregroundColor)}};
}

const RecordSchema& SkinAssetSchema::schema() {
    static const RecordSchema schema =
        topLevel("SkinAssetSchema", {{"assetName", PropertyType::text},
                                     {"defaultDisplayName", PropertyType::text},
                                     {"backgroundOpacity", PropertyType::real},
                                     {"backgroundImage", PropertyType::text, true},
                                     {"iconImage", PropertyType::text, true},
                                     {"colors", PropertyType::embeddedObject, false, true, "ColorSchema"}});
    return schema;
}

OrderedJson SkinAssetSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    putIdentity(map, *this);
    map["assetName"] = assetName;
    map["defaultDisplayName"] = defaultDisplayName;
    map["backgroundOpacity"] = backgroundOpacity;
    map["backgroundImage"] = orNull(backgroundImage);
    map["iconImage"] = orNull(iconImage);
    map["colors"] = mapsOf(colors);
    return map;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::global() {
    static const std::vector<const RecordSchema*> list = {&GlobalAssetSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::local() {
    static const std::vector<const RecordSchema*> list = {&LocalAssetSchema::schema(), &LocalSituationSchema::schema(),
                                                          &LocalSituationMusicSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::music() {
    static const std::vector<const RecordSchema*> list = {&MusicAssetSchema::schema(), &LayerSchema::schema(),
                                                          &FormulaSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::sound() {
    static const std::vector<const RecordSchema*> list = {&SoundAssetSchema::schema(),
                                                          &SoundDensityLevelSchema::schema()};
    return list;
}

const std::vector<const RecordSchema*>& AssetSchemaConfig::skin() {
    static const std::vector<const RecordSchema*> list = {&SkinAssetSchema::schema(), &ColorSchema::schema()};
    return list;
}

}  // namespace lw
