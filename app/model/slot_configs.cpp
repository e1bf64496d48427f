/*
 * Implements the slots of a preset (local, sound, global and combat music) together with its
 * situation names, each as a model class, a database record and a mapper between the two. JSON
 * enters through the fromJson methods, which check what they read, and leaves through toJson; the
 * mappers move the same values to and from the records. Alias codes are plain strings in which
 * empty stands for no code given. The combat music type is an enum in the model and text in both
 * JSON and the record, so it is the one value that has to be matched again on the way back.
 */
#include "model/slot_configs.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <typeinfo>

#include "model/model_json.h"
#include "services/ascii_text.h"

namespace lw {

using ModelJson::hashCombine;
using ModelJson::hashOf;
using ModelJson::orNull;

namespace {

// An absent code and an empty one both become "", so the difference is lost after reading, and
// toJson then writes "".
std::string optionalCode(const OrderedJson& json, std::string_view block) {
    return getJsonOptionalField<std::string>(json, "aliasProductionCode", block).value_or("");
}

// Matches the type name exactly, including case: "winCombat" is accepted and "wincombat" is not.
// SpecialConfigMapper::mapToA is more lenient with stored records.
SpecialType specialTypeFromJson(const OrderedJson& json) {
    const std::string supported = "supported values are \"winCombat\" and \"loseCombat\"";
    const auto it = json.find("type");
    // A missing key and an explicit null get the same message. The end test must come first, since
    // the iterator may not be dereferenced otherwise.
    if (it == json.end() || it->is_null()) {
        throw std::invalid_argument("No combat music type given; " + supported);
    }
    // get<std::string> would throw on a number or an object, so other kinds of value are turned
    // into text just for the error message.
    const std::string given = it->is_string() ? it->get<std::string>() : ModelJson::text(*it);
    // Only real strings are compared, so a value of another kind is rejected whatever its text
    // looks like.
    if (it->is_string()) {
        for (SpecialType type : SpecialTypes::values) {
            if (SpecialTypes::name(type) == given) {
                return type;
            }
        }
    }
    throw std::invalid_argument("Invalid combat music type \"" + given + "\"; " + supported);
}

// Common start of the slot objects and record views. Setting the code first keeps it the leading
// key.
OrderedJson slotObject(const std::string& code) {
    OrderedJson json = OrderedJson::object();
    json["aliasProductionCode"] = code;
    return json;
}

}  // namespace

// Stores any buttonIndex; the range is checked in fromJson, so code that constructs a slot
// directly has to pass a suitable one.
LocalConfig::LocalConfig(std::string aliasProductionCode, std::int64_t buttonIndex,
                         std::optional<std::string> displayName)
    : AliasConfig(std::move(aliasProductionCode)), m_buttonIndex(buttonIndex), m_displayName(std::move(displayName)) {}

// Unlike the sound, global and special readers, this one does not use wrapFailures, so its
// exceptions leave with their own types.
LocalConfig LocalConfig::fromJson(const OrderedJson& json) {
    const auto buttonIndex = getJsonField<std::int64_t>(json, "buttonIndex", "locals");
    // Nine buttons, 0 to 8: 8 is accepted, while 9 and -1 throw. The index is read and checked
    // before the other fields, so its error is the one reported when several are wrong.
    if (buttonIndex < 0 || buttonIndex > 8) {
        throw std::runtime_error("Unknown buttonIndex value \"" + std::to_string(buttonIndex) + "\"");
    }
    std::string code = optionalCode(json, "locals");
    return LocalConfig(std::move(code), buttonIndex, getJsonOptionalField<std::string>(json, "displayName", "locals"));
}

OrderedJson LocalConfig::toJson() const {
    OrderedJson json = slotObject(m_aliasProductionCode);
    json["buttonIndex"] = m_buttonIndex;
    json["displayName"] = orNull(m_displayName);
    return json;
}

// An absent displayName differs from an empty one, because the optionals themselves are compared.
bool LocalConfig::operator==(const LocalConfig& other) const {
    return m_aliasProductionCode == other.m_aliasProductionCode && m_buttonIndex == other.m_buttonIndex &&
           m_displayName == other.m_displayName;
}

// Covers the same three members as operator==, so equal slots get equal hashes; a member added to
// one has to be added to the other. The type's hash as seed makes a LocalConfig and a SoundConfig
// with the same values start from different numbers. typeid hash codes may change between program
// runs, so the result must not be stored.
std::size_t LocalConfig::hashCode() const {
    std::size_t seed = typeid(LocalConfig).hash_code();
    hashCombine(seed, hashOf(m_aliasProductionCode));
    hashCombine(seed, hashOf(m_buttonIndex));
    hashCombine(seed, hashOf(m_displayName));
    return seed;
}

SoundConfig::SoundConfig(std::string aliasProductionCode, std::int64_t buttonIndex,
                         std::optional<std::string> displayName)
    : AliasConfig(std::move(aliasProductionCode)), m_buttonIndex(buttonIndex), m_displayName(std::move(displayName)) {}

// Here buttonIndex has no range check, so an index of 9, refused for a local slot, is accepted for
// a sound.
SoundConfig SoundConfig::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        std::string code = optionalCode(json, "sounds");
        const auto buttonIndex = getJsonField<std::int64_t>(json, "buttonIndex", "sounds");
        return SoundConfig(std::move(code), buttonIndex,
                           getJsonOptionalField<std::string>(json, "displayName", "sounds"));
    });
}

OrderedJson SoundConfig::toJson() const {
    OrderedJson json = slotObject(m_aliasProductionCode);
    json["buttonIndex"] = m_buttonIndex;
    json["displayName"] = orNull(m_displayName);
    return json;
}

// Must compare the members that hashCode combines.
bool SoundConfig::operator==(const SoundConfig& other) const {
    return m_aliasProductionCode == other.m_aliasProductionCode && m_buttonIndex == other.m_buttonIndex &&
           m_displayName == other.m_displayName;
}

// Same scheme as LocalConfig::hashCode, with this type's own seed.
std::size_t SoundConfig::hashCode() const {
    std::size_t seed = typeid(SoundConfig).hash_code();
    hashCombine(seed, hashOf(m_aliasProductionCode));
    hashCombine(seed, hashOf(m_buttonIndex));
    hashCombine(seed, hashOf(m_displayName));
    return seed;
}

GlobalConfig::GlobalConfig(std::string aliasProductionCode, std::optional<std::string> displayName)
    : AliasConfig(std::move(aliasProductionCode)), m_displayName(std::move(displayName)) {}

// Neither field is required: an empty object gives a slot with code "" and no displayName. A value
// of the wrong type still fails, through wrapFailures.
GlobalConfig GlobalConfig::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        std::string code = optionalCode(json, "globals");
        return GlobalConfig(std::move(code), getJsonOptionalField<std::string>(json, "displayName", "globals"));
    });
}

OrderedJson GlobalConfig::toJson() const {
    OrderedJson json = slotObject(m_aliasProductionCode);
    json["displayName"] = orNull(m_displayName);
    return json;
}

bool GlobalConfig::operator==(const GlobalConfig& other) const {
    return m_aliasProductionCode == other.m_aliasProductionCode && m_displayName == other.m_displayName;
}

// There is no button index in a global slot, so code and displayName are all that equality and
// hash depend on.
std::size_t GlobalConfig::hashCode() const {
    std::size_t seed = typeid(GlobalConfig).hash_code();
    hashCombine(seed, hashOf(m_aliasProductionCode));
    hashCombine(seed, hashOf(m_displayName));
    return seed;
}

// These spellings are what toJson and the record store and what both readers compare against, so
// changing one would make data already saved unreadable. Everything other than winCombat is named
// "loseCombat", so a further enum value would need its own case here.
std::string SpecialTypes::name(SpecialType type) { return type == SpecialType::winCombat ? "winCombat" : "loseCombat"; }

// Gives for example "SpecialType.winCombat". This form is not accepted by the readers, which
// expect the bare name.
std::string SpecialTypes::toString(SpecialType type) { return "SpecialType." + name(type); }

SpecialConfig::SpecialConfig(std::string aliasProductionCode, SpecialType type)
    : AliasConfig(std::move(aliasProductionCode)), m_type(type) {}

SpecialConfig SpecialConfig::fromJson(const OrderedJson& json) {
    return ModelJson::wrapFailures(json, [&] {
        // Read before the code, so a bad type is reported first. Unlike the code, the type has no
        // default.
        const SpecialType type = specialTypeFromJson(json);
        return SpecialConfig(optionalCode(json, "special"), type);
    });
}

OrderedJson SpecialConfig::toJson() const {
    OrderedJson json = slotObject(m_aliasProductionCode);
    // Written with the exact spelling that specialTypeFromJson looks for, so the output can be
    // read back.
    json["type"] = SpecialTypes::name(m_type);
    return json;
}

// Three strings in a row: an exchanged pair would compile and silently swap the situation names.
// Callers keep the order relaxed, mystical, combat.
SituationMappingConfig::SituationMappingConfig(std::string relaxed, std::string mystical, std::string combat)
    : m_relaxed(std::move(relaxed)), m_mystical(std::move(mystical)), m_combat(std::move(combat)) {}

// All three names are required, and there is no fallback for a missing one. Failures are not
// wrapped here, so the reader's own exception reaches the caller.
SituationMappingConfig SituationMappingConfig::fromJson(const OrderedJson& json) {
    std::string relaxed = getJsonField<std::string>(json, "relaxed", "situationMapping");
    std::string mystical = getJsonField<std::string>(json, "mystical", "situationMapping");
    std::string combat = getJsonField<std::string>(json, "combat", "situationMapping");
    return SituationMappingConfig(std::move(relaxed), std::move(mystical), std::move(combat));
}

OrderedJson SituationMappingConfig::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["relaxed"] = m_relaxed;
    json["mystical"] = m_mystical;
    json["combat"] = m_combat;
    return json;
}

// One entry for each combat music type. Every call creates new objects, so two results hold equal
// values but different pointers.
std::vector<SpecialConfigRef> ConstantsGlobal::defaultSpecial() {
    return {std::make_shared<const SpecialConfig>("OTQU06-A1", SpecialType::winCombat),
            std::make_shared<const SpecialConfig>("DPFP07-A1", SpecialType::loseCombat)};
}

// The third value marks displayName as optional, in line with the record's std::optional member.
// The code is required text, with "" standing for none.
const RecordSchema& LocalConfigSchema::schema() {
    static const RecordSchema schema{"LocalConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"aliasProductionCode", PropertyType::text},
                                         {"buttonIndex", PropertyType::integer},
                                         {"displayName", PropertyType::text, true},
                                     }};
    return schema;
}

// Has the same keys as LocalConfig::toJson, but is built from the record, so it shows the stored
// values without going through the model.
OrderedJson LocalConfigSchema::toMap() const {
    OrderedJson map = slotObject(aliasProductionCode);
    map["buttonIndex"] = buttonIndex;
    map["displayName"] = orNull(displayName);
    return map;
}

// Same properties as the local slot but a record class of its own, since the preset schema refers
// to each by its class name.
const RecordSchema& SoundConfigSchema::schema() {
    static const RecordSchema schema{"SoundConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"aliasProductionCode", PropertyType::text},
                                         {"buttonIndex", PropertyType::integer},
                                         {"displayName", PropertyType::text, true},
                                     }};
    return schema;
}

OrderedJson SoundConfigSchema::toMap() const {
    OrderedJson map = slotObject(aliasProductionCode);
    map["buttonIndex"] = buttonIndex;
    map["displayName"] = orNull(displayName);
    return map;
}

// Global slots have no position, hence no buttonIndex property.
const RecordSchema& GlobalConfigSchema::schema() {
    static const RecordSchema schema{"GlobalConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"aliasProductionCode", PropertyType::text},
                                         {"displayName", PropertyType::text, true},
                                     }};
    return schema;
}

OrderedJson GlobalConfigSchema::toMap() const {
    OrderedJson map = slotObject(aliasProductionCode);
    map["displayName"] = orNull(displayName);
    return map;
}

// The type is kept as text, so the database itself does not limit it to the known names; that
// check happens in SpecialConfigMapper::mapToA.
const RecordSchema& SpecialConfigSchema::schema() {
    static const RecordSchema schema{"SpecialConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"aliasProductionCode", PropertyType::text},
                                         {"type", PropertyType::text},
                                     }};
    return schema;
}

// Shows the stored type text as it is, so an unknown type can still be viewed even though mapping
// it to a model throws.
OrderedJson SpecialConfigSchema::toMap() const {
    OrderedJson map = slotObject(aliasProductionCode);
    map["type"] = type;
    return map;
}

// One fixed property per situation, all required. Another situation would need changes in the
// model, the record, both mapper directions and this list.
const RecordSchema& SituationMappingConfigSchema::schema() {
    static const RecordSchema schema{"SituationMappingConfigSchema",
                                     RecordKind::embedded,
                                     {
                                         {"relaxed", PropertyType::text},
                                         {"mystical", PropertyType::text},
                                         {"combat", PropertyType::text},
                                     }};
    return schema;
}

OrderedJson SituationMappingConfigSchema::toMap() const {
    OrderedJson map = OrderedJson::object();
    map["relaxed"] = relaxed;
    map["mystical"] = mystical;
    map["combat"] = combat;
    return map;
}

// Goes straight to the constructor, so the 0 to 8 check of fromJson is not applied to stored
// records.
LocalConfig LocalConfigMapper::mapToA(const LocalConfigSchema& record) const {
    return LocalConfig(record.aliasProductionCode, record.buttonIndex, record.displayName);
}

LocalConfigSchema LocalConfigMapper::mapToB(const LocalConfig& model) const {
    // Aggregate initialisation, so the values must follow the member order of the record.
    return LocalConfigSchema{model.aliasProductionCode(), model.buttonIndex(), model.displayName()};
}

SoundConfig SoundConfigMapper::mapToA(const SoundConfigSchema& record) const {
    return SoundConfig(record.aliasProductionCode, record.buttonIndex, record.displayName);
}

SoundConfigSchema SoundConfigMapper::mapToB(const SoundConfig& model) const {
    return SoundConfigSchema{model.aliasProductionCode(), model.buttonIndex(), model.displayName()};
}

GlobalConfig GlobalConfigMapper::mapToA(const GlobalConfigSchema& record) const {
    return GlobalConfig(record.aliasProductionCode, record.displayName);
}

GlobalConfigSchema GlobalConfigMapper::mapToB(const GlobalConfig& model) const {
    return GlobalConfigSchema{model.aliasProductionCode(), model.displayName()};
}

// Compares both sides in lower case: a stored "WINCOMBAT" or "wincombat" gives winCombat, while
// "win" matches nothing and throws. The model keeps only the enum, so the next mapToB writes the
// standard spelling "winCombat".
SpecialConfig SpecialConfigMapper::mapToA(const SpecialConfigSchema& record) const {
    const std::string lower = asciiLowerCased(record.type);
    for (SpecialType type : SpecialTypes::values) {
        if (asciiLowerCased(SpecialTypes::name(type)) == lower) {
            return SpecialConfig(record.aliasProductionCode, type);
        }
    }
    // Reached when no known name matched, which includes an empty type text. The message quotes
    // the text as stored, not in lower case.
    throw std::invalid_argument("Invalid combat music type \"" + record.type + "\" in a stored record");
}

// Writes the name from SpecialTypes::name, which mapToA finds again.
SpecialConfigSchema SpecialConfigMapper::mapToB(const SpecialConfig& model) const {
    return SpecialConfigSchema{model.aliasProductionCode(), SpecialTypes::name(model.type())};
}

SituationMappingConfig SituationMappingConfigMapper::mapToA(const SituationMappingConfigSchema& record) const {
    return SituationMappingConfig(record.relaxed, record.mystical, record.combat);
}

SituationMappingConfigSchema SituationMappingConfigMapper::mapToB(const SituationMappingConfig& model) const {
    // Same order as the three strings in the record and in the constructor used by mapToA; all are
    // of one type, so the compiler would not notice a swap.
    return SituationMappingConfigSchema{model.relaxed(), model.mystical(), model.combat()};
}

}  // namespace lw
