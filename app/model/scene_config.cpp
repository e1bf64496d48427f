/*
 * Reads, writes, copies and stores one scene of a preset. A scene arrives either from JSON through
 * fromJson or from a database record through mapToA, and leaves through toJson or mapToB; its
 * Parameters travel along as a nested object or an embedded record. Scenes are not edited in
 * place: copyWith builds a changed one that keeps the id and gets a new time stamp. The schemas
 * and toMap views describe the record side.
 */
#include "model/scene_config.h"

#include <stdexcept>

#include "model/model_json.h"

namespace lw {

namespace {
// Passed to every field reader below as the name of the block being read.
constexpr const char* kScenesBlock = "scenes";
}

// Takes the values as they come, without checks; requirements on the input are enforced in
// fromJson and in the mapper.
SceneConfig::SceneConfig(UuidValue id, std::string name, std::int64_t listPosition, Parameters parameters,
                         DateTime updatedTime)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_listPosition(listPosition),
      m_parameters(std::move(parameters)),
      m_updatedTime(updatedTime) {}

// All reading happens inside the lambda, so a failure in a scene field, in the nested parameters
// or in the date goes through wrapFailures. The fields are read one after another, and the first
// bad one decides which error is reported.
SceneConfig SceneConfig::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        // The only field that may be absent. As a new identifier is then made, parsing the same
        // object without an id twice gives two scenes with different ids.
        UuidValue id = UuidNullConverter::fromJson(getJsonOptionalField<std::string>(json, "id", kScenesBlock));
        std::string name = getJsonField<std::string>(json, "name", kScenesBlock);
        const auto listPosition = getJsonField<std::int64_t>(json, "listPosition", kScenesBlock);
        Parameters parameters = Parameters::fromJson(getJsonObjectField(json, "parameters", kScenesBlock));
        const DateTime updatedTime = DateTime::parse(getJsonField<std::string>(json, "updatedTime", kScenesBlock));
        return SceneConfig(std::move(id), std::move(name), listPosition, std::move(parameters), updatedTime);
    });
}

// The id is written in every case, so an identifier generated while reading is kept once the scene
// has been saved and read again.
OrderedJson SceneConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_id.text();
    json["name"] = m_name;
    json["listPosition"] = m_listPosition;
    json["parameters"] = m_parameters.toJson();
    json["updatedTime"] = m_updatedTime.toIso8601String();
    return json;
}

// Changes is taken by value so that its name and parameters can be moved out. Presence decides,
// not content: an empty string given as name replaces the current one. For a scene at position 3,
// Changes with only listPosition 5 gives the same id and name, position 5, copied parameters and
// the current time. The time is renewed even when nothing is changed.
SceneConfig SceneConfig::copyWith(Changes changes) const {
    return SceneConfig(m_id, changes.name ? std::move(*changes.name) : m_name,
                       changes.listPosition.value_or(m_listPosition),
                       changes.parameters ? std::move(*changes.parameters) : m_parameters.copyWith(), DateTime::now());
}

std::string SceneConfig::toString() const {
    return "scene: id:" + m_id.text() + " name:" + m_name + " listPosition:" + std::to_string(m_listPosition);
}

// Only musicAliasProductionCode is optional; the two properties with a second flag of true are
// lists. The names follow vaultFields in the header.
const RecordSchema& ParametersSchema::schema() {
    static const RecordSchema schema{"ParametersSchema",
                                     RecordKind::embedded,
                                     {
                                         {"buttonIndex", PropertyType::integer},
                                         {"situation", PropertyType::text},
                                         {"mood", PropertyType::text},
                                         {"intensity", PropertyType::real},
                                         {"globalsProductionCodes", PropertyType::text, false, true},
                                         {"globalsIntensity", PropertyType::real},
                                         {"trianglePosition", PropertyType::real, false, true},
                                         {"musicAliasProductionCode", PropertyType::text, true},
                                     }};
    return schema;
}

// The triangle values are copied in order into an array that exists from the start, so an empty
// vector shows as [].
OrderedJson ParametersSchema::toMap() const {
    OrderedJson triangle = OrderedJson::array();
    for (double value : trianglePosition) {
        triangle.push_back(value);
    }
    OrderedJson map = OrderedJson::object();
    map["buttonIndex"] = buttonIndex;
    map["situation"] = situation;
    map["mood"] = mood;
    map["intensity"] = intensity;
    map["globalsProductionCodes"] = globalsProductionCodes;
    map["globalsIntensity"] = globalsIntensity;
    map["trianglePosition"] = std::move(triangle);
    map["musicAliasProductionCode"] = ModelJson::orNull(musicAliasProductionCode);
    return map;
}

// The embedded "parameters" is marked optional, matching the std::optional member, so a record can
// exist without it. Such a record can be shown by toMap but is refused by mapToA.
const RecordSchema& SceneConfigSchema::schema() {
    static const RecordSchema schema{"SceneConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"id", PropertyType::text},
                                         {"name", PropertyType::text},
                                         {"listPosition", PropertyType::integer},
                                         {"parameters", PropertyType::embeddedObject, true, false, "ParametersSchema"},
                                         {"updatedTime", PropertyType::timestamp},
                                     }};
    return schema;
}

// Not a substitute for toJson: the time goes under "updateTime", while SceneConfig::fromJson
// requires "updatedTime".
OrderedJson SceneConfigSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["id"] = id;
    map["name"] = name;
    map["listPosition"] = listPosition;
    map["updateTime"] = updatedTime.toIso8601String();
    // A default-constructed OrderedJson is null, which keeps the key in the view when there is no
    // parameters record.
    map["parameters"] = parameters ? parameters->toMap() : OrderedJson();
    return map;
}

SceneConfig SceneConfigMapper::mapToA(const SceneConfigSchema& record) const {
    // Has to come before the dereference below, which is undefined for an empty optional. The
    // message carries the record's id to tell which scene failed.
    if (!record.parameters) {
        throw std::runtime_error("Scene record " + record.id + " has no parameters record");
    }
    const ParametersSchema& stored = *record.parameters;
    // Arguments go by position, and situation and mood are both strings, so exchanging them would
    // still compile.
    Parameters parameters(stored.buttonIndex, stored.situation, stored.mood, stored.intensity,
                          stored.globalsProductionCodes, stored.globalsIntensity, stored.trianglePosition,
                          stored.musicAliasProductionCode);
    // Keeps the stored time, unlike copyWith, so loading a scene does not make it look changed.
    return SceneConfig(UuidValue(record.id), record.name, record.listPosition, std::move(parameters),
                       record.updatedTime);
}

SceneConfigSchema SceneConfigMapper::mapToB(const SceneConfig& model) const {
    const Parameters& parameters = model.parameters();
    // Aggregate initialisation: the values must stay in the order in which ParametersSchema
    // declares its members.
    ParametersSchema stored{parameters.buttonIndex(),
                            parameters.situation(),
                            parameters.mood(),
                            parameters.intensity(),
                            parameters.globalsProductionCodes(),
                            parameters.globalsIntensity(),
                            parameters.trianglePosition(),
                            parameters.musicAliasProductionCode()};
    // The parameters record is set in every case, so a record made here passes the check in
    // mapToA.
    return SceneConfigSchema{model.id().text(), model.name(), model.listPosition(), std::move(stored),
                             model.updatedTime()};
}

}  // namespace lw
