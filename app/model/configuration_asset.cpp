/*
 * Builds the configuration asset from its JSON document or from built-in defaults, and converts it
 * to and from the stored record. All state sits in one Fields value: each factory fills such a
 * value and moves it into the constructor, and changes are made by copying it. JSON carries only
 * the configuration content, while the variant's hash, id, production code and kind are added
 * through copyWith and survive in the record. The nested playback and target curves are delegated
 * to their own readers and mappers.
 */
#include "model/configuration_asset.h"

#include <cctype>
#include <limits>

#include "model/model_json.h"
#include "services/ascii_text.h"
#include "services/util.h"

namespace lw {

// Both lengths are mutable globals read when defaults() runs, so a change affects only
// configurations created afterwards.
std::int64_t appMusicHistoryLength = 5;
std::int64_t appPlaylistLength = 20;

namespace {

constexpr const char* kConfigBlock = "config";

using lw::Util::textOrNull;

// The lengths are expected as JSON strings: "20" gives 20, while the bare number 20 throws.
// Absent, null and unparsable text all end as an empty value, so a caller can't tell them apart.
std::optional<std::int64_t> readLength(const OrderedJson& config, const char* key) {
    const OrderedJson* value = detail::findField(config, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw TypeError("type '" + jsonKindName(*value) + "' is not a subtype of type 'String?' in type cast (\"" +
                        key + "\")");
    }
    return ConfigurationAsset::parseLength(value->get<std::string>());
}

}  // namespace

ConfigurationAsset::ConfigurationAsset(Fields fields) : m_fields(std::move(fields)) {}

// Accepts optional surrounding whitespace, one sign, then decimal digits or 0x with hexadecimal
// digits; anything else, including a value outside 64 bits, gives an empty result instead of an
// exception. " -0x1F " gives -31, and "- 5" gives nothing because the inner space is no digit.
std::optional<std::int64_t> ConfigurationAsset::parseLength(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
        negative = text[begin] == '-';
        ++begin;
    }
    int base = 10;
    // Requires at least one character after the prefix. A bare "0x" therefore stays decimal and is
    // rejected at the x.
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        base = 16;
        begin += 2;
    }
    // Catches empty text, whitespace alone and a lone sign, which would otherwise come out as 0.
    if (begin == end) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the smallest value fits too.
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            // Decimal digits were taken by the branch above, so only a to f arrive here; 'F'
            // becomes 5 + 10 = 15.
            digit = asciiToLower(static_cast<unsigned char>(c)) - 'a' + 10;
        }
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero, which makes the bound exact: in base 10 with value -922337203685477580, digit 8
        // passes and lands on the minimum, while digit 9 moves the bound to -922337203685477579
        // and is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / base) {
            return std::nullopt;
        }
        value = value * base - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 is rejected without a
        // minus sign and accepted with one.
        if (value == std::numeric_limits<std::int64_t>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// Expects the content under a "config" key of the document and throws TypeError when either level
// is not an object. The variant fields and the kind are not read here.
ConfigurationAsset ConfigurationAsset::fromJson(const OrderedJson& document) {
    if (!document.is_object()) {
        throw TypeError("type '" + jsonKindName(document) +
                        "' is not a subtype of type 'Map<String, dynamic>' in type cast");
    }
    const OrderedJson* config = detail::findField(document, kConfigBlock);
    if (config == nullptr || !config->is_object()) {
        throw TypeError("type '" + std::string(config == nullptr ? "Null" : jsonKindName(*config)) +
                        "' is not a subtype of type 'Map<String, dynamic>' in type cast (\"config\")");
    }
    Fields fields;
    fields.id = UuidValue(getJsonField<std::string>(*config, "id", kConfigBlock));
    // An absent or null playback block keeps the value Fields starts with. A block that is present
    // must be readable, as its errors are not caught. The target curves below have no such
    // fallback check.
    if (const OrderedJson* playback = detail::findField(*config, "playback");
        playback != nullptr && !playback->is_null()) {
        fields.playback = AppPlaybackConfig::fromJson(getJsonObjectField(*config, "playback", kConfigBlock));
    }
    fields.targetCurves = TargetCurves::fromJson(getJsonObjectField(*config, "targetCurves", kConfigBlock));
    fields.musicHistoryLength = readLength(*config, "musicHistoryLength");
    fields.playlistLength = readLength(*config, "playlistLength");
    return ConfigurationAsset(std::move(fields));
}

// Returns the inner block only. It has to be placed under "config" again before fromJson can take
// it.
OrderedJson ConfigurationAsset::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_fields.id.text();
    json["playback"] = m_fields.playback.toJson();
    json["targetCurves"] = m_fields.targetCurves.toJson();
    json["musicHistoryLength"] = ModelJson::orNull(m_fields.musicHistoryLength);
    json["playlistLength"] = ModelJson::orNull(m_fields.playlistLength);
    return json;
}

// Generates an id on every call, so two default configurations are not the same asset. Playback
// and target curves keep what Fields starts with.
ConfigurationAsset ConfigurationAsset::defaults() {
    Fields fields;
    fields.id = UuidValue::generateTimeBased();
    fields.musicHistoryLength = appMusicHistoryLength;
    fields.playlistLength = appPlaylistLength;
    return ConfigurationAsset(std::move(fields));
}

// An empty argument means keep the current value, so this call can't clear a field.
ConfigurationAsset ConfigurationAsset::copyWith(std::optional<std::string> vornAssetVariantHash,
                                                std::optional<std::int64_t> vornAssetVariantId,
                                                std::optional<std::string> vornAssetVariantProductionCode) const {
    Fields fields = m_fields;
    if (vornAssetVariantHash) {
        fields.vornAssetVariantHash = std::move(vornAssetVariantHash);
    }
    if (vornAssetVariantId) {
        fields.vornAssetVariantId = vornAssetVariantId;
    }
    if (vornAssetVariantProductionCode) {
        fields.vornAssetVariantProductionCode = std::move(vornAssetVariantProductionCode);
    }
    // Set even when no argument was given: every copy made here is marked as a configuration,
    // whatever kind the source had.
    fields.kind = AssetVariantType::lwconfig;
    return ConfigurationAsset(std::move(fields));
}

std::string ConfigurationAsset::toString() const {
    using ModelJson::displayText;
    const AppPlaybackConfig& playback = m_fields.playback;
    return "uuid:" + m_fields.id.text() + ", musicHistoryLength:" + textOrNull(m_fields.musicHistoryLength) +
           ", playlistLength:" + textOrNull(m_fields.playlistLength) + "\n" +
           "vornHash:" + textOrNull(m_fields.vornAssetVariantHash) +
           ", AVId:" + textOrNull(m_fields.vornAssetVariantId) +
           ", PC:" + textOrNull(m_fields.vornAssetVariantProductionCode) + "\n" +
           "Playback: decisiveTransitions:" + displayText(playback.decisiveTransitions().toJson()) +
           ", indecisiveTransitions:" + displayText(playback.indecisiveTransitions().toJson()) +
           ", shuffle:" + displayText(playback.shuffle().toJson()) +
           ", smoothing:" + displayText(playback.smoothing().toJson()) +
           ", stackVolume:" + displayText(playback.stackVolume().toJson()) +
           ", maxAmount:" + displayText(playback.maxAmount().toJson()) + "\n" +
           "Target curves: " + displayText(m_fields.targetCurves.toJson());
}

// Built on the first call and kept until the program ends, so the pointers collected in
// configurationSchemaConfig stay valid.
const RecordSchema& ConfigurationSchema::schema() {
    static const RecordSchema schema{
        "ConfigurationSchema",
        RecordKind::topLevel,
        {
            {"id", PropertyType::text, false, false, {}, true},
            {"playback", PropertyType::embeddedObject, true, false, "AppPlaybackConfigSchema"},
            {"targetCurves", PropertyType::embeddedObject, true, false, "TargetCurvesSchema"},
            {"musicHistoryLength", PropertyType::integer, true},
            {"playlistLength", PropertyType::integer, true},
            {"vornAssetVariantHash", PropertyType::text, true},
            {"vornAssetVariantId", PropertyType::integer, true},
            {"vornAssetVariantProductionCode", PropertyType::text, true},
            {"vornAssetVariantType", PropertyType::text, true},
        }};
    return schema;
}

// Lists the top-level record together with the embedded ones, including each playback sub-record,
// not just the two that the configuration's own schema names.
const std::vector<const RecordSchema*>& configurationSchemaConfig() {
    static const std::vector<const RecordSchema*> list = {
        &ConfigurationSchema::schema(),
        &AppPlaybackConfigSchema::schema(),
        &AppPlaybackDecisiveTransitionsConfigSchema::schema(),
        &AppPlaybackIndecisiveTransitionsConfigSchema::schema(),
        &AppPlaybackShuffleConfigSchema::schema(),
        &AppPlaybackSmoothingConfigSchema::schema(),
        &AppPlaybackStackVolumeConfigSchema::schema(),
        &AppPlaybackMaxAmountConfigSchema::schema(),
        &TargetCurvesSchema::schema(),
        &FormulaSchema::schema(),
    };
    return list;
}

ConfigurationSchema ConfigurationMapper::mapToB(const ConfigurationAsset& model) const {
    const ConfigurationAsset::Fields& fields = model.fields();
    ConfigurationSchema record;
    record.id = fields.id.text();
    record.playback = m_playbackMapper.mapToB(fields.playback);
    record.targetCurves = m_targetCurvesMapper.mapToB(fields.targetCurves);
    record.musicHistoryLength = fields.musicHistoryLength;
    record.playlistLength = fields.playlistLength;
    record.vornAssetVariantHash = fields.vornAssetVariantHash;
    record.vornAssetVariantId = fields.vornAssetVariantId;
    record.vornAssetVariantProductionCode = fields.vornAssetVariantProductionCode;
    // The kind is stored as its backend text, lwconfig as "LWConfig". An unset kind leaves the
    // record's member as it was constructed; a marker kind would throw.
    if (fields.kind) {
        record.vornAssetVariantType = AssetVariantTypes::displayName(*fields.kind);
    }
    return record;
}

// Both embedded records are optional in the record type but required here. They are checked before
// anything is converted, because the mappers below dereference them.
ConfigurationAsset ConfigurationMapper::mapToA(const ConfigurationSchema& record) const {
    if (!record.playback) {
        throw std::runtime_error("Configuration record " + record.id + " has no playback record");
    }
    if (!record.targetCurves) {
        throw std::runtime_error("Configuration record " + record.id + " has no target curves record");
    }
    ConfigurationAsset::Fields fields;
    fields.id = UuidValue(record.id);
    fields.playback = m_playbackMapper.mapToA(*record.playback);
    fields.targetCurves = m_targetCurvesMapper.mapToA(*record.targetCurves);
    fields.musicHistoryLength = record.musicHistoryLength;
    fields.playlistLength = record.playlistLength;
    fields.vornAssetVariantHash = record.vornAssetVariantHash;
    fields.vornAssetVariantId = record.vornAssetVariantId;
    fields.vornAssetVariantProductionCode = record.vornAssetVariantProductionCode;
    if (record.vornAssetVariantType) {
        // Reverses the text written by mapToB, ignoring case. Unknown text leaves the kind empty
        // and does not fail the load.
        fields.kind = AssetVariantTypes::tryParse(*record.vornAssetVariantType);
    }
    return ConfigurationAsset(std::move(fields));
}

}  // namespace lw
