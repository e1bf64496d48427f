/*
 * Describes the record layouts the migrations start from, in which aliases are referred to by
 * integer ids and scenes are records of their own. The schemas carry the stored class names,
 * without the Old of the C++ types, so they stand for the same tables as the current classes.
 * Records turn into ordered JSON from the top down: a preset's map pulls in those of its config
 * entries and linked scenes, and a scene's map that of its parameters. Each schema is a
 * function-local static, built on the first call and kept until the program ends, so references
 * and pointers to it stay valid.
 */
#include "database/vault_old_layouts.h"

#include "model/model_json.h"

namespace lw {

using ModelJson::orNull;

namespace {

// Starts from an explicit array so that an empty list is written as [] and not as null.
template <class Record>
OrderedJson vaultOldLayoutsMapsOf(const std::vector<Record>& records) {
    OrderedJson list = OrderedJson::array();
    for (const Record& record : records) {
        list.push_back(record.toMap());
    }
    return list;
}

// Missing parameters become a JSON null, so the key is still present in the scene's map.
OrderedJson parametersMap(const std::optional<ParametersSchemaOld>& parameters) {
    return parameters ? parameters->toMap() : OrderedJson();
}

}  // namespace

// The parameter order differs from the order of the schema and of the map: both lists come before
// the two intensities. Callers pass the values by position and must follow this order. The strings
// and lists are taken by value and moved in, so a caller that passes its own variables keeps them.
ParametersSchemaOld::ParametersSchemaOld(std::int64_t buttonIndex, std::string situation, std::string mood,
                                         std::vector<std::int64_t> globalsIndex, std::vector<double> trianglePosition,
                                         double intensity, double globalsIntensity)
    : buttonIndex(buttonIndex),
      situation(std::move(situation)),
      mood(std::move(mood)),
      intensity(intensity),
      globalsIndex(std::move(globalsIndex)),
      globalsIntensity(globalsIntensity),
      trianglePosition(std::move(trianglePosition)) {}

// Of the flags after the type, the first allows null and the second makes the property a list, so
// globalsIndex and trianglePosition are lists of plain numbers. The record is embedded: it lives
// inside its scene and has no row of its own.
const RecordSchema& ParametersSchemaOld::schema() {
    static const RecordSchema schema{"ParametersSchema",
                                     RecordKind::embedded,
                                     {{"buttonIndex", PropertyType::integer},
                                      {"situation", PropertyType::text},
                                      {"mood", PropertyType::text},
                                      {"intensity", PropertyType::real},
                                      {"globalsIndex", PropertyType::integer, false, true},
                                      {"globalsIntensity", PropertyType::real},
                                      {"trianglePosition", PropertyType::real, false, true}}};
    return schema;
}

// globalsIndex is written as the raw integer alias ids; translating them into production codes is
// left to the migration.
OrderedJson ParametersSchemaOld::toMap() const {
    return OrderedJson{{"buttonIndex", buttonIndex},
                       {"situation", situation},
                       {"mood", mood},
                       {"intensity", intensity},
                       {"globalsIndex", globalsIndex},
                       {"globalsIntensity", globalsIntensity},
                       {"trianglePosition", trianglePosition}};
}

// A top-level record, which presets reach through links, so several presets can list the same
// scene. It has no key and does not know its presets, which is why the repair migration has to
// start from the preset side.
const RecordSchema& SceneConfigSchemaOld::schema() {
    static const RecordSchema schema{"SceneConfigSchema",
                                     RecordKind::topLevel,
                                     {{"name", PropertyType::text},
                                      {"listPosition", PropertyType::integer},
                                      {"parameters", PropertyType::embeddedObject, true, false, "ParametersSchema"},
                                      {"updatedTime", PropertyType::timestamp}}};
    return schema;
}

// updatedTime is part of the schema but not of this map, so a scene cannot be fully restored from
// it.
OrderedJson SceneConfigSchemaOld::toMap() const {
    return OrderedJson{{"name", name}, {"listPosition", listPosition}, {"parameters", parametersMap(parameters)}};
}

// The holding table of the repair migration: the fields of a scene plus the id of the preset that
// listed it. presetId is plain text rather than a link or key, so many rows can carry the same
// one, one for each scene of the preset.
const RecordSchema& SceneConfigSchemaTemp::schema() {
    static const RecordSchema schema{"SceneConfigSchemaTemp",
                                     RecordKind::topLevel,
                                     {{"presetId", PropertyType::text},
                                      {"name", PropertyType::text},
                                      {"listPosition", PropertyType::integer},
                                      {"parameters", PropertyType::embeddedObject, true, false, "ParametersSchema"},
                                      {"updatedTime", PropertyType::timestamp}}};
    return schema;
}

// Like the scene's own map it leaves out updatedTime, though the stored row has it.
OrderedJson SceneConfigSchemaTemp::toMap() const {
    return OrderedJson{{"presetId", presetId},
                       {"name", name},
                       {"listPosition", listPosition},
                       {"parameters", parametersMap(parameters)}};
}

// aliasId is a required integer here. The re-key migration reads it by this property name and
// writes the matching production code into the current entry at the same position.
const RecordSchema& LocalConfigSchemaOld::schema() {
    static const RecordSchema schema{"LocalConfigSchema",
                                     RecordKind::embedded,
                                     {{"aliasId", PropertyType::integer},
                                      {"buttonIndex", PropertyType::integer},
                                      {"displayName", PropertyType::text, true}}};
    return schema;
}

// A missing displayName is written as null instead of being left out, so the map has the same keys
// for each entry.
OrderedJson LocalConfigSchemaOld::toMap() const {
    return OrderedJson{{"aliasId", aliasId}, {"buttonIndex", buttonIndex}, {"displayName", orNull(displayName)}};
}

// Unlike the local and sound entries, a global entry has no buttonIndex.
const RecordSchema& GlobalConfigSchemaOld::schema() {
    static const RecordSchema schema{"GlobalConfigSchema",
                                     RecordKind::embedded,
                                     {{"aliasId", PropertyType::integer}, {"displayName", PropertyType::text, true}}};
    return schema;
}

OrderedJson GlobalConfigSchemaOld::toMap() const {
    return OrderedJson{{"aliasId", aliasId}, {"displayName", orNull(displayName)}};
}

// Has the same properties as the local entry but its own class name, because the preset's schema
// refers to embedded classes by name.
const RecordSchema& SoundConfigSchemaOld::schema() {
    static const RecordSchema schema{"SoundConfigSchema",
                                     RecordKind::embedded,
                                     {{"aliasId", PropertyType::integer},
                                      {"buttonIndex", PropertyType::integer},
                                      {"displayName", PropertyType::text, true}}};
    return schema;
}

OrderedJson SoundConfigSchemaOld::toMap() const {
    return OrderedJson{{"aliasId", aliasId}, {"buttonIndex", buttonIndex}, {"displayName", orNull(displayName)}};
}

// The id is an alias id even though it is not called aliasId; the re-key migration translates it
// like those of the other lists and has to ask for it by this name.
const RecordSchema& SpecialConfigSchemaOld::schema() {
    static const RecordSchema schema{
        "SpecialConfigSchema", RecordKind::embedded, {{"id", PropertyType::integer}, {"type", PropertyType::text}}};
    return schema;
}

OrderedJson SpecialConfigSchemaOld::toMap() const { return OrderedJson{{"id", id}, {"type", type}}; }

// The last flag of id marks it as the key by which the migrations find a preset. The four config
// lists are embedded and live and die with the preset, whereas scenes is a list of links into a
// separate table. The class names at the end of these properties must match the names in the
// schemas above.
const RecordSchema& PresetDataSchemaOld::schema() {
    static const RecordSchema schema{"PresetDataSchema",
                                     RecordKind::topLevel,
                                     {
                                         {"id", PropertyType::text, false, false, {}, true},
                                         {"aliasId", PropertyType::integer, true},
                                         {"assetVariantId", PropertyType::integer, true},
                                         {"vornAssetVariantHash", PropertyType::text, true},
                                         {"vornAssetVariantProductionCode", PropertyType::text, true},
                                         {"defaultLocal", PropertyType::integer},
                                         {"soundPanelName", PropertyType::text},
                                         {"defaultSituation", PropertyType::text},
                                         {"defaultDisplayName", PropertyType::text},
                                         {"tags", PropertyType::text, false, true},
                                         {"locals", PropertyType::embeddedObject, false, true, "LocalConfigSchema"},
                                         {"globals", PropertyType::embeddedObject, false, true, "GlobalConfigSchema"},
                                         {"sounds", PropertyType::embeddedObject, false, true, "SoundConfigSchema"},
                                         {"scenes", PropertyType::link, false, true, "SceneConfigSchema"},
                                         {"special", PropertyType::embeddedObject, false, true, "SpecialConfigSchema"},
                                     }};
    return schema;
}

OrderedJson PresetDataSchemaOld::toMap() const {
    OrderedJson sceneMaps = OrderedJson::array();
    for (const VaultLink<SceneConfigSchemaOld>& scene : scenes) {
        // A link without a record becomes null instead of being skipped, so positions are kept: a
        // scene, an unset link and a scene give a map, null and a map.
        sceneMaps.push_back(scene ? scene->toMap() : OrderedJson());
    }
    OrderedJson map = OrderedJson::object();
    map["id"] = id;
    map["aliasId"] = orNull(aliasId);
    map["assetVariantId"] = orNull(assetVariantId);
    map["vornAssetVariantHash"] = orNull(vornAssetVariantHash);
    map["vornAssetVariantProductionCode"] = orNull(vornAssetVariantProductionCode);
    map["defaultLocal"] = defaultLocal;
    map["soundPanelName"] = soundPanelName;
    map["defaultSituation"] = defaultSituation;
    map["defaultDisplayName"] = defaultDisplayName;
    map["tags"] = tags;
    map["locals"] = vaultOldLayoutsMapsOf(locals);
    map["globals"] = vaultOldLayoutsMapsOf(globals);
    map["sounds"] = vaultOldLayoutsMapsOf(sounds);
    map["scenes"] = std::move(sceneMaps);
    map["special"] = vaultOldLayoutsMapsOf(special);
    return map;
}

// Holds one tag as plain text and the name as displayName; the universe migration turns them into
// a list of tags and defaultDisplayName.
const RecordSchema& UniverseSchemaOld::schema() {
    static const RecordSchema schema{"UniverseSchema",
                                     RecordKind::topLevel,
                                     {{"id", PropertyType::text, false, false, {}, true},
                                      {"displayName", PropertyType::text},
                                      {"tag", PropertyType::text}}};
    return schema;
}

// No property is marked as a key, so a row cannot be looked up by an id of its own. Both alias ids
// are required, while the two alias names may be null.
const RecordSchema& LocSitMusicMapSchemaOld::schema() {
    static const RecordSchema schema{"LocSitMusicMapSchema",
                                     RecordKind::topLevel,
                                     {{"locationAliasId", PropertyType::integer},
                                      {"situation", PropertyType::text},
                                      {"musicAliasId", PropertyType::integer},
                                      {"distance", PropertyType::real},
                                      {"locationAliasName", PropertyType::text, true},
                                      {"musicAliasName", PropertyType::text, true}}};
    return schema;
}

// Embedded entry that gives one situation a list of integer alias ids. The local assets hold such
// entries in musicAliasIds, and the migration reads aliasIds from each of them.
const RecordSchema& LocalSituationMusicSchemaOld::schema() {
    static const RecordSchema schema{
        "LocalSituationMusicSchema",
        RecordKind::embedded,
        {{"situation", PropertyType::text}, {"aliasIds", PropertyType::integer, false, true}}};
    return schema;
}

// Gathers the preset with the classes it embeds or links, including the parameters that are
// reached only through a scene. A class name used in one of these schemas needs its own schema in
// the list, so a new nested class has to be added here too. The pointers stay valid because they
// point to the static schemas.
const std::vector<const RecordSchema*>& presetDataSchemaOldConfig() {
    static const std::vector<const RecordSchema*> list = {
        &PresetDataSchemaOld::schema(),   &LocalConfigSchemaOld::schema(), &GlobalConfigSchemaOld::schema(),
        &SoundConfigSchemaOld::schema(),  &SceneConfigSchemaOld::schema(), &ParametersSchemaOld::schema(),
        &SpecialConfigSchemaOld::schema()};
    return list;
}

// Keyed by the integer id that the re-key migration replaces with a production code. That code is
// not a property here; the migration parses it from tags. The lambda allows the schema to be put
// together in steps and still be a const static that is built once.
const RecordSchema& AliasSchemaOld::schema() {
    static const RecordSchema schema = [] {
        RecordSchema built{"AliasSchema",
                           RecordKind::topLevel,
                           {{"id", PropertyType::integer, false, false, {}, true},
                            {"name", PropertyType::text},
                            {"comment", PropertyType::text, true},
                            {"tags", PropertyType::text, false, true},
                            {"assetVariantId", PropertyType::integer, true},
                            {"assetVariantProductionCode", PropertyType::text},
                            {"packageIds", PropertyType::integer, false, true}}};
        // The variant links are appended after the plain properties. They come from a shared
        // helper, which is given the class name that the preset records are stored under.
        for (RecordProperty& link : alias_record::variantLinks("PresetDataSchema")) {
            built.properties.push_back(std::move(link));
        }
        return built;
    }();
    return schema;
}

// The plain fields are copied as they are, with null for a missing comment or assetVariantId. The
// linked variants go through the helpers of alias_record, and the music map variant has a helper
// of its own, so it must not be handled like the six before it.
OrderedJson AliasSchemaOld::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["id"] = id;
    map["name"] = name;
    map["comment"] = ModelJson::orNull(comment);
    map["tags"] = tags;
    map["assetVariantId"] = ModelJson::orNull(assetVariantId);
    map["assetVariantProductionCode"] = assetVariantProductionCode;
    map["packageIds"] = packageIds;
    map["globalAssetVariant"] = alias_record::referenceOf(globalAssetVariant);
    map["localAssetVariant"] = alias_record::referenceOf(localAssetVariant);
    map["musicAssetVariant"] = alias_record::referenceOf(musicAssetVariant);
    map["soundAssetVariant"] = alias_record::referenceOf(soundAssetVariant);
    map["presetAssetVariant"] = alias_record::referenceOf(presetAssetVariant);
    map["skinAssetVariant"] = alias_record::referenceOf(skinAssetVariant);
    map["locSitMusicAssetVariant"] = alias_record::musicMapOf(locSitMusicAssetVariant);
    return map;
}

}  // namespace lw
