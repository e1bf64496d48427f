/*
 * Describes the preset record to the database and carries presets between that record form and the
 * PresetData model. The schema gives the property layout, and toMap renders a loaded record as
 * JSON. The mapper's mapToB turns a model into a record and mapToA builds a model back. Both
 * directions copy the plain fields themselves and pass the embedded slots, scenes and situation
 * names, item by item, to the mappers of those types, so a failure in one embedded item stops the
 * whole preset. The class list gathers this schema with those of the records nested in it.
 */
#include "model/preset_data_schema.h"

#include <memory>

#include "model/model_json.h"

namespace lw {

namespace {

// Builds a JSON array with each record's own toMap view, in the order of the vector. Starting from
// array() rather than a default value makes an empty list show as [] and not as null.
template <class Record>
OrderedJson mapsOf(const std::vector<Record>& records) {
    OrderedJson list = OrderedJson::array();
    for (const Record& record : records) {
        list.push_back(record.toMap());
    }
    return list;
}

// Converts a list item by item, keeping order and length, so item 2 of the result comes from item
// 2 of the source. Only To has to be named by the caller; From and Map are deduced from the
// arguments. If map throws, the partly filled list is dropped and the exception reaches the
// caller.
template <class To, class From, class Map>
std::vector<To> mapAll(const std::vector<From>& from, Map map) {
    std::vector<To> to;
    to.reserve(from.size());
    for (const From& item : from) {
        to.push_back(map(item));
    }
    return to;
}

}  // namespace

// The values after the type go by position: optional, list, embedded class name, primary key. So
// {"id", text, false, false, {}, true} is a required single text that serves as the key, and
// "locals" is a list of LocalConfigSchema. The names, and which of them are optional, have to
// agree with the struct's members and with vaultFields.
const RecordSchema& PresetDataSchema::schema() {
    // Built once, on the first call, and kept until the program ends, so its address can be handed
    // out as a pointer.
    static const RecordSchema schema{
        "PresetDataSchema",
        RecordKind::topLevel,
        {
            {"id", PropertyType::text, false, false, {}, true},
            {"aliasProductionCode", PropertyType::text, true},
            {"assetVariantId", PropertyType::integer, true},
            {"vornAssetVariantHash", PropertyType::text, true},
            {"vornAssetVariantProductionCode", PropertyType::text, true},
            {"defaultLocal", PropertyType::integer},
            {"soundPanelName", PropertyType::text},
            {"locsitPanelName", PropertyType::text},
            {"defaultSituation", PropertyType::text},
            {"defaultDisplayName", PropertyType::text},
            {"skinAliasProductionCode", PropertyType::text, true},
            {"tags", PropertyType::text, false, true},
            {"locals", PropertyType::embeddedObject, false, true, "LocalConfigSchema"},
            {"globals", PropertyType::embeddedObject, false, true, "GlobalConfigSchema"},
            {"sounds", PropertyType::embeddedObject, false, true, "SoundConfigSchema"},
            {"scenes", PropertyType::embeddedObject, false, true, "SceneConfigSchema"},
            {"special", PropertyType::embeddedObject, false, true, "SpecialConfigSchema"},
            {"situationMapping", PropertyType::embeddedObject, false, true, "SituationMappingConfigSchema"},
        }};
    return schema;
}

// Keys are the property names of the schema. The optional members pass through orNull and are
// assigned in every case, so their keys are present even when there is no value.
OrderedJson PresetDataSchema::toMap() const {
    using ModelJson::orNull;
    OrderedJson map = OrderedJson::object();
    map["id"] = id;
    map["aliasProductionCode"] = orNull(aliasProductionCode);
    map["assetVariantId"] = orNull(assetVariantId);
    map["vornAssetVariantHash"] = orNull(vornAssetVariantHash);
    map["vornAssetVariantProductionCode"] = orNull(vornAssetVariantProductionCode);
    map["defaultLocal"] = defaultLocal;
    map["soundPanelName"] = soundPanelName;
    map["locsitPanelName"] = locsitPanelName;
    map["defaultSituation"] = defaultSituation;
    map["defaultDisplayName"] = defaultDisplayName;
    map["skinAliasProductionCode"] = orNull(skinAliasProductionCode);
    map["tags"] = tags;
    map["locals"] = mapsOf(locals);
    map["globals"] = mapsOf(globals);
    map["sounds"] = mapsOf(sounds);
    map["scenes"] = mapsOf(scenes);
    map["special"] = mapsOf(special);
    map["situationMapping"] = mapsOf(situationMapping);
    return map;
}

// ParametersSchema is listed although no preset property names it: it is reached through the
// "parameters" property of SceneConfigSchema. A new embedded record type needs an entry here as
// well as its mention in the owning schema. The pointers stay valid because each schema() returns
// a static object.
const std::vector<const RecordSchema*>& presetDataSchemaConfig() {
    static const std::vector<const RecordSchema*> list = {
        &PresetDataSchema::schema(),    &LocalConfigSchema::schema(),           &GlobalConfigSchema::schema(),
        &SoundConfigSchema::schema(),   &SceneConfigSchema::schema(),           &ParametersSchema::schema(),
        &SpecialConfigSchema::schema(), &SituationMappingConfigSchema::schema()};
    return list;
}

// Two properties change name on the way: defaultLocalButtonInt becomes defaultLocal, and specials
// becomes special.
PresetDataSchema PresetDataMapper::mapToB(const PresetData& model) const {
    PresetDataSchema record;
    record.id = model.id().text();
    record.aliasProductionCode = model.aliasProductionCode();
    record.assetVariantId = model.assetVariantId();
    record.vornAssetVariantHash = model.vornAssetVariantHash();
    record.vornAssetVariantProductionCode = model.vornAssetVariantProductionCode();
    record.defaultLocal = model.defaultLocalButtonInt();
    record.soundPanelName = model.soundPanelName();
    record.locsitPanelName = model.locsitPanelName();
    record.defaultSituation = model.defaultSituation();
    record.defaultDisplayName = model.defaultDisplayName();
    record.skinAliasProductionCode = model.skinAliasProductionCode();
    record.tags = model.tags().asKeyValueList();
    record.locals =
        mapAll<LocalConfigSchema>(model.locals(), [&](const LocalConfig& slot) { return m_localMapper.mapToB(slot); });
    record.globals = mapAll<GlobalConfigSchema>(model.globals(),
                                                [&](const GlobalConfig& slot) { return m_globalMapper.mapToB(slot); });
    record.sounds =
        mapAll<SoundConfigSchema>(model.sounds(), [&](const SoundConfig& slot) { return m_soundMapper.mapToB(slot); });
    // Scenes, specials and situation names are held through shared pointers, so the lambdas
    // dereference them before mapping. The pointers must not be null, as nothing here tests them.
    record.scenes = mapAll<SceneConfigSchema>(
        model.scenes(), [&](const SceneConfigRef& scene) { return m_sceneMapper.mapToB(*scene); });
    record.special = mapAll<SpecialConfigSchema>(
        model.specials(), [&](const SpecialConfigRef& slot) { return m_specialMapper.mapToB(*slot); });
    record.situationMapping = mapAll<SituationMappingConfigSchema>(
        model.situationMapping(),
        [&](const SituationMappingConfigRef& names) { return m_situationMappingMapper.mapToB(*names); });
    return record;
}

// Collects everything in a Fields value and constructs the preset only at the end, so an exception
// from an embedded mapper leaves no half-built PresetData behind.
PresetData PresetDataMapper::mapToA(const PresetDataSchema& record) const {
    PresetData::Fields fields;
    fields.id = UuidValue(record.id);
    fields.locals =
        mapAll<LocalConfig>(record.locals, [&](const LocalConfigSchema& slot) { return m_localMapper.mapToA(slot); });
    fields.globals = mapAll<GlobalConfig>(record.globals,
                                          [&](const GlobalConfigSchema& slot) { return m_globalMapper.mapToA(slot); });
    fields.sounds =
        mapAll<SoundConfig>(record.sounds, [&](const SoundConfigSchema& slot) { return m_soundMapper.mapToA(slot); });
    // Allocates a new scene object per record, so loading the same record twice gives two presets
    // that share no scene pointers. That matters wherever scenes are compared by identity. The
    // scene mapper throws when the parameters record is absent.
    fields.scenes = mapAll<SceneConfigRef>(record.scenes, [&](const SceneConfigSchema& scene) {
        return std::make_shared<const SceneConfig>(m_sceneMapper.mapToA(scene));
    });
    // The special mapper throws on a type text it cannot match, which ends the mapping of the
    // whole preset.
    fields.specials = mapAll<SpecialConfigRef>(record.special, [&](const SpecialConfigSchema& slot) {
        return std::make_shared<const SpecialConfig>(m_specialMapper.mapToA(slot));
    });
    fields.situationMapping =
        mapAll<SituationMappingConfigRef>(record.situationMapping, [&](const SituationMappingConfigSchema& names) {
            return std::make_shared<const SituationMappingConfig>(m_situationMappingMapper.mapToA(names));
        });
    fields.aliasProductionCode = record.aliasProductionCode;
    fields.assetVariantId = record.assetVariantId;
    fields.vornAssetVariantHash = record.vornAssetVariantHash;
    fields.vornAssetVariantProductionCode = record.vornAssetVariantProductionCode;
    fields.defaultLocalButtonInt = record.defaultLocal;
    fields.soundPanelName = record.soundPanelName;
    fields.locsitPanelName = record.locsitPanelName;
    fields.defaultSituation = record.defaultSituation;
    fields.defaultDisplayName = record.defaultDisplayName;
    fields.skinAliasProductionCode = record.skinAliasProductionCode;
    fields.tags = record.tags;
    return PresetData(std::move(fields));
}

}  // namespace lw
