/*
 * Converts the playback settings between three forms: the in-memory config, ordered JSON and the
 * embedded records of the store. JSON goes section by section: the top-level config picks out each
 * section and hands it to that section's own fromJson, and toJson builds the same tree back. For
 * the store, the schema functions describe the record fields, while the mapper copies values
 * between records and config. A key, a record field or a section therefore has to change on the
 * reading and the writing side together. The three routes fill gaps differently: JSON reading
 * passes fallbacks field by field, whereas the mapper starts from default-constructed sections.
 */
#include "model/app_playback_config.h"

#include "model/map_helper.h"
#include "model/model_json.h"

namespace lw {

namespace {
// Names the parent section in the field lookups of AppPlaybackConfig::fromJson and in the
// exception it throws; the section parsers pass their own section name instead.
constexpr const char* kPlayback = "playback";
}

AppPlaybackDecisiveTransitionsConfig AppPlaybackDecisiveTransitionsConfig::fromJson(const OrderedJson& json) {
    // The last argument is the fallback duration, so 4000 belongs to this section only; the
    // indecisive one passes 15000.
    return {getJsonField<std::int64_t>(json, "duration", "decisiveTransitions", 4000)};
}

OrderedJson AppPlaybackDecisiveTransitionsConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["duration"] = duration;
    return json;
}

AppPlaybackIndecisiveTransitionsConfig AppPlaybackIndecisiveTransitionsConfig::fromJson(const OrderedJson& json) {
    return {getJsonField<std::int64_t>(json, "duration", "indecisiveTransitions", 15000)};
}

OrderedJson AppPlaybackIndecisiveTransitionsConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["duration"] = duration;
    return json;
}

AppPlaybackShuffleConfig AppPlaybackShuffleConfig::defaults() {
    // The order of this list is the order in which toJson and mapToB walk the map, so relaxed
    // comes first and combat last in both outputs.
    return {InsertionOrderedMap<std::int64_t>{{"relaxed", 900}, {"sinister", 600}, {"mystical", 600}, {"combat", 300}}};
}

// Turns a list of objects into a map keyed by situation: an entry with situation "combat" and
// duration 300 becomes combat -> 300. The two entry fields are read without a fallback, and the
// result is not topped up from defaults(), so situations the list leaves out are not added here.
AppPlaybackShuffleConfig AppPlaybackShuffleConfig::fromJson(const OrderedJson& json) {
    AppPlaybackShuffleConfig shuffle;
    for (const OrderedJson& entry : getJsonObjectListField(json, "durations", "shuffle")) {
        const std::string situation = getJsonField<std::string>(entry, "situation", "shuffle");
        shuffle.durations.set(situation, getJsonField<std::int64_t>(entry, "duration", "shuffle"));
    }
    return shuffle;
}

OrderedJson AppPlaybackShuffleConfig::toJson() const {
    // Created as an array up front so that an empty map is still written as an empty list and not
    // as null.
    OrderedJson list = OrderedJson::array();
    // Writes one object per situation instead of using the situation as a key, which is the shape
    // fromJson reads back; the array also keeps the map's order.
    for (const auto& [situation, duration] : durations) {
        OrderedJson entry = OrderedJson::object();
        entry["situation"] = situation;
        entry["duration"] = duration;
        list.push_back(std::move(entry));
    }
    OrderedJson json = OrderedJson::object();
    json["durations"] = std::move(list);
    return json;
}

AppPlaybackSmoothingConfig AppPlaybackSmoothingConfig::fromJson(const OrderedJson& json) {
    const auto duration = getJsonField<std::int64_t>(json, "duration", "smoothing", 2000);
    const auto interval = getJsonField<std::int64_t>(json, "interval", "smoothing", 50);
    return {duration, interval};
}

OrderedJson AppPlaybackSmoothingConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["duration"] = duration;
    json["interval"] = interval;
    return json;
}

AppPlaybackStackVolumeConfig AppPlaybackStackVolumeConfig::fromJson(const OrderedJson& json) {
    // Both reads run inside the callback, so a failure in either one passes through wrapFailures.
    // Unlike smoothing, which has the same two fields, no fallback values are passed here.
    return ModelJson::wrapFailures(json, [&] {
        const auto duration = getJsonField<std::int64_t>(json, "duration", "stackVolume");
        const auto interval = getJsonField<std::int64_t>(json, "interval", "stackVolume");
        return AppPlaybackStackVolumeConfig{duration, interval};
    });
}

OrderedJson AppPlaybackStackVolumeConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["duration"] = duration;
    json["interval"] = interval;
    return json;
}

AppPlaybackMaxAmountConfig AppPlaybackMaxAmountConfig::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        // Each limit is optional by itself: one can be set while the other stays empty, and an
        // empty one is carried into the config as such.
        const auto locals = getJsonOptionalField<std::int64_t>(json, "locals", "maxAmount");
        const auto music = getJsonOptionalField<std::int64_t>(json, "music", "maxAmount");
        return AppPlaybackMaxAmountConfig{locals, music};
    });
}

OrderedJson AppPlaybackMaxAmountConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    // Both keys are written even when a limit has no value; orNull stands in for the missing
    // number.
    json["locals"] = ModelJson::orNull(locals);
    json["music"] = ModelJson::orNull(music);
    return json;
}

AppPlaybackConfig::AppPlaybackConfig(AppPlaybackDecisiveTransitionsConfig decisiveTransitions,
                                     AppPlaybackIndecisiveTransitionsConfig indecisiveTransitions,
                                     AppPlaybackShuffleConfig shuffle, AppPlaybackSmoothingConfig smoothing,
                                     AppPlaybackStackVolumeConfig stackVolume, AppPlaybackMaxAmountConfig maxAmount)
    : m_decisiveTransitions(decisiveTransitions),
      m_indecisiveTransitions(indecisiveTransitions),
      m_shuffle(std::move(shuffle)),
      m_smoothing(smoothing),
      m_stackVolume(stackVolume),
      m_maxAmount(maxAmount) {}

AppPlaybackConfig AppPlaybackConfig::defaults() {
    return AppPlaybackConfig(AppPlaybackDecisiveTransitionsConfig::defaults(),
                             AppPlaybackIndecisiveTransitionsConfig::defaults(), AppPlaybackShuffleConfig::defaults(),
                             AppPlaybackSmoothingConfig::defaults(), AppPlaybackStackVolumeConfig::defaults(),
                             AppPlaybackMaxAmountConfig::defaults());
}

// Works in two passes: first the sections are fetched and maxAmount's kind is checked, then their
// contents are parsed. A maxAmount of the wrong kind is thus reported before a bad duration inside
// decisiveTransitions is even looked at.
AppPlaybackConfig AppPlaybackConfig::fromJson(const OrderedJson& json) {
    const OrderedJson decisive = getJsonObjectField(json, "decisiveTransitions", kPlayback);
    const OrderedJson indecisive = getJsonObjectField(json, "indecisiveTransitions", kPlayback);
    const OrderedJson shuffle = getJsonObjectField(json, "shuffle", kPlayback);
    const OrderedJson smoothing = getJsonObjectField(json, "smoothing", kPlayback);
    const OrderedJson stackVolume = getJsonObjectField(json, "stackVolume", kPlayback);
    // Fetched as raw JSON because this section may be absent, which is why its kind has to be
    // checked by hand below. With "maxAmount": 5 the value is present but not an object, so the
    // exception is thrown.
    const std::optional<OrderedJson> maxAmount = getJsonOptionalField<OrderedJson>(json, "maxAmount", kPlayback);
    if (maxAmount && !maxAmount->is_object()) {
        throw UnexceptedFieldTypeException("maxAmount", kPlayback, "object", jsonKindName(*maxAmount));
    }

    const auto decisiveConfig = AppPlaybackDecisiveTransitionsConfig::fromJson(decisive);
    const auto indecisiveConfig = AppPlaybackIndecisiveTransitionsConfig::fromJson(indecisive);
    // Left non-const so that the std::move into the constructor really moves the map; from a const
    // object it would copy.
    auto shuffleConfig = AppPlaybackShuffleConfig::fromJson(shuffle);
    const auto smoothingConfig = AppPlaybackSmoothingConfig::fromJson(smoothing);
    const auto stackVolumeConfig = AppPlaybackStackVolumeConfig::fromJson(stackVolume);
    // An absent section takes defaults(), while a present one is parsed even if it is an empty
    // object, and its limits then come from the optional reads.
    const auto maxAmountConfig =
        maxAmount ? AppPlaybackMaxAmountConfig::fromJson(*maxAmount) : AppPlaybackMaxAmountConfig::defaults();
    return AppPlaybackConfig(decisiveConfig, indecisiveConfig, std::move(shuffleConfig), smoothingConfig,
                             stackVolumeConfig, maxAmountConfig);
}

// Writes the six sections under the keys fromJson looks up, including maxAmount, which is optional
// only on reading.
OrderedJson AppPlaybackConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["decisiveTransitions"] = m_decisiveTransitions.toJson();
    json["indecisiveTransitions"] = m_indecisiveTransitions.toJson();
    json["shuffle"] = m_shuffle.toJson();
    json["smoothing"] = m_smoothing.toJson();
    json["stackVolume"] = m_stackVolume.toJson();
    json["maxAmount"] = m_maxAmount.toJson();
    return json;
}

// The function-local static is built on the first call and lives until the program ends, so
// callers may keep the reference. The first flag after the type goes with fields the mapper treats
// as optional, such as this duration.
const RecordSchema& AppPlaybackDecisiveTransitionsConfigSchema::schema() {
    static const RecordSchema schema{"AppPlaybackDecisiveTransitionsConfigSchema",
                                     RecordKind::embedded,
                                     {{"duration", PropertyType::integer, true}}};
    return schema;
}

const RecordSchema& AppPlaybackIndecisiveTransitionsConfigSchema::schema() {
    static const RecordSchema schema{"AppPlaybackIndecisiveTransitionsConfigSchema",
                                     RecordKind::embedded,
                                     {{"duration", PropertyType::integer, true}}};
    return schema;
}

const RecordSchema& AppPlaybackShuffleConfigSchema::schema() {
    // The map is stored as two parallel lists, since the second flag marks a list: the entry at
    // one index of situations belongs to the same index of durations.
    static const RecordSchema schema{
        "AppPlaybackShuffleConfigSchema",
        RecordKind::embedded,
        {{"situations", PropertyType::text, false, true}, {"durations", PropertyType::integer, false, true}}};
    return schema;
}

const RecordSchema& AppPlaybackSmoothingConfigSchema::schema() {
    static const RecordSchema schema{"AppPlaybackSmoothingConfigSchema",
                                     RecordKind::embedded,
                                     {{"duration", PropertyType::integer}, {"interval", PropertyType::integer}}};
    return schema;
}

const RecordSchema& AppPlaybackStackVolumeConfigSchema::schema() {
    static const RecordSchema schema{"AppPlaybackStackVolumeConfigSchema",
                                     RecordKind::embedded,
                                     {{"duration", PropertyType::integer}, {"interval", PropertyType::integer}}};
    return schema;
}

const RecordSchema& AppPlaybackMaxAmountConfigSchema::schema() {
    static const RecordSchema schema{"AppPlaybackMaxAmountConfigSchema",
                                     RecordKind::embedded,
                                     {{"locals", PropertyType::integer, true}, {"music", PropertyType::integer, true}}};
    return schema;
}

const RecordSchema& AppPlaybackConfigSchema::schema() {
    // Each embedded field ends with the name of its target schema, which must be spelled exactly
    // as in that schema's own definition above. The six sections are flagged optional, matching
    // the presence checks in mapToA.
    static const RecordSchema schema{
        "AppPlaybackConfigSchema",
        RecordKind::embedded,
        {
            {"decisiveTransitions", PropertyType::embeddedObject, true, false,
             "AppPlaybackDecisiveTransitionsConfigSchema"},
            {"indecisiveTransitions", PropertyType::embeddedObject, true, false,
             "AppPlaybackIndecisiveTransitionsConfigSchema"},
            {"shuffle", PropertyType::embeddedObject, true, false, "AppPlaybackShuffleConfigSchema"},
            {"smoothing", PropertyType::embeddedObject, true, false, "AppPlaybackSmoothingConfigSchema"},
            {"stackVolume", PropertyType::embeddedObject, true, false, "AppPlaybackStackVolumeConfigSchema"},
            {"maxAmount", PropertyType::embeddedObject, true, false, "AppPlaybackMaxAmountConfigSchema"},
        }};
    return schema;
}

// Builds the config from a record that may have gaps: a missing section leaves the
// default-constructed value of its config in place, so one absent part does not stop the others
// from being taken over.
AppPlaybackConfig AppPlaybackConfigMapper::mapToA(const AppPlaybackConfigSchema& record) const {
    AppPlaybackDecisiveTransitionsConfig decisive;
    // The section is tested before its duration, as both may be missing and the second test reads
    // through the first.
    if (record.decisiveTransitions && record.decisiveTransitions->duration) {
        decisive.duration = *record.decisiveTransitions->duration;
    }
    AppPlaybackIndecisiveTransitionsConfig indecisive;
    if (record.indecisiveTransitions && record.indecisiveTransitions->duration) {
        indecisive.duration = *record.indecisiveTransitions->duration;
    }
    AppPlaybackShuffleConfig shuffle;
    if (record.shuffle) {
        // Joins the parallel lists back into a map, situations giving the keys and durations the
        // values.
        shuffle.durations = MapHelper::combineTwoList(record.shuffle->situations, record.shuffle->durations);
    }
    AppPlaybackSmoothingConfig smoothing;
    if (record.smoothing) {
        smoothing = {record.smoothing->duration, record.smoothing->interval};
    }
    AppPlaybackStackVolumeConfig stackVolume;
    if (record.stackVolume) {
        stackVolume = {record.stackVolume->duration, record.stackVolume->interval};
    }
    AppPlaybackMaxAmountConfig maxAmount;
    if (record.maxAmount) {
        // Limits missing from a present section are filled one by one: with no locals and a music
        // of 5 the result is 3 and 5.
        maxAmount = {record.maxAmount->locals.value_or(3), record.maxAmount->music.value_or(2)};
    }
    return AppPlaybackConfig(decisive, indecisive, std::move(shuffle), smoothing, stackVolume, maxAmount);
}

AppPlaybackConfigSchema AppPlaybackConfigMapper::mapToB(const AppPlaybackConfig& model) const {
    AppPlaybackShuffleConfigSchema shuffle;
    for (const auto& [situation, duration] : model.shuffle().durations) {
        // Both lists grow in the same pass, which keeps them equally long and aligned. The default
        // shuffle gives relaxed, sinister, mystical, combat beside 900, 600, 600, 300.
        shuffle.situations.push_back(situation);
        shuffle.durations.push_back(duration);
    }
    // The initialisers are positional, so their order must follow the field order of the record
    // types; swapping duration and interval, for instance, would still compile. The six sections
    // are filled in every record made here, though a limit that is unset in the model stays unset.
    return AppPlaybackConfigSchema{
        AppPlaybackDecisiveTransitionsConfigSchema{model.decisiveTransitions().duration},
        AppPlaybackIndecisiveTransitionsConfigSchema{model.indecisiveTransitions().duration},
        std::move(shuffle),
        AppPlaybackSmoothingConfigSchema{model.smoothing().duration, model.smoothing().interval},
        AppPlaybackStackVolumeConfigSchema{model.stackVolume().duration, model.stackVolume().interval},
        AppPlaybackMaxAmountConfigSchema{model.maxAmount().locals, model.maxAmount().music},
    };
}

}  // namespace lw
