/*
 * Builds preset values from documents, from scratch or from other presets, and turns them back
 * into JSON, with equality and hashing to match. fromJson, empty and copyWith each fill a Fields
 * struct, and the constructor moves it into the members and parses the tag texts. The document
 * functions sit on top: readFile gives the text, read decodes it and hands it to fromJson, and
 * write dumps the preset with its meta block. fromFactoryPreset chains readFile on a worker
 * thread, read and copyWith.
 */
#include "model/preset_data.h"

#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <typeinfo>

#include "model/model_json.h"
#include "services/json_document.h"
#include "services/state_file.h"

namespace lw {

using ModelJson::hashCombine;
using ModelJson::hashOf;
using ModelJson::orNull;

namespace {

constexpr const char* kPresetBlock = "preset";

// Used for "sounds" and "situationMapping", which a document may leave out or set to null. The
// other object lists go straight to getJsonObjectListField.
std::vector<OrderedJson> optionalObjectList(const OrderedJson& json, std::string_view key) {
    if (!getJsonOptionalField<OrderedJson>(json, key, kPresetBlock)) {
        return {};
    }
    return getJsonObjectListField(json, key, kPresetBlock);
}

// Serves both lists of plain values and lists of shared pointers: the requires test picks the
// arrow when the item supports it and the dot otherwise. Pointer items are dereferenced without a
// check, so they must not be null. Starting from an array makes an empty list come out as [].
template <class T>
OrderedJson jsonList(const std::vector<T>& items) {
    OrderedJson list = OrderedJson::array();
    for (const T& item : items) {
        if constexpr (requires { item->toJson(); }) {
            list.push_back(item->toJson());
        } else {
            list.push_back(item.toJson());
        }
    }
    return list;
}

// T has to be named by the caller because it appears only in the result. Order is kept, and an
// exception from read ends the whole list, so there are no partial results.
template <class T, class Read>
std::vector<T> readAll(const std::vector<OrderedJson>& objects, Read read) {
    std::vector<T> items;
    items.reserve(objects.size());
    for (const OrderedJson& object : objects) {
        items.push_back(read(object));
    }
    return items;
}

LWAliasTagItemList parseTags(const std::vector<std::string>& tags, const std::optional<std::int64_t>& assetVariantId,
                             const std::string& defaultDisplayName) {
    return LWAliasTagHandler::instance().parseTags(
        LWTagParserInput{tags, LWAliasTagDiagnosticData{std::nullopt, assetVariantId, defaultDisplayName}});
}

// Kept outside the coroutine: the work item owns its own copy of the path.
QFuture<std::string> readWholeFile(const std::filesystem::path& file) {
    // Runs on Qt's global thread pool, so the lambda captures the path by value and touches no
    // shared state.
    return QtConcurrent::run([file] { return PresetDocument::readFile(file); });
}

}  // namespace

OrderedJson PresetMetadataBlock::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["type"] = "preset";
    json["version"] = version;
    return json;
}

// Members are initialised in the order of their declaration, and m_tags is declared last. That is
// why parseTags can be given m_assetVariantId and m_defaultDisplayName; fields.defaultDisplayName
// has already been moved from by then. Keep m_tags below both members.
PresetData::PresetData(Fields fields)
    : m_id(std::move(fields.id)),
      m_aliasProductionCode(std::move(fields.aliasProductionCode)),
      m_assetVariantId(fields.assetVariantId),
      m_vornAssetVariantHash(std::move(fields.vornAssetVariantHash)),
      m_vornAssetVariantProductionCode(std::move(fields.vornAssetVariantProductionCode)),
      m_defaultLocalButtonInt(fields.defaultLocalButtonInt),
      m_soundPanelName(std::move(fields.soundPanelName)),
      m_locsitPanelName(std::move(fields.locsitPanelName)),
      m_defaultSituation(std::move(fields.defaultSituation)),
      m_defaultDisplayName(std::move(fields.defaultDisplayName)),
      m_skinAliasProductionCode(std::move(fields.skinAliasProductionCode)),
      m_locals(std::move(fields.locals)),
      m_globals(std::move(fields.globals)),
      m_sounds(std::move(fields.sounds)),
      m_scenes(std::move(fields.scenes)),
      m_specials(std::move(fields.specials)),
      m_situationMapping(std::move(fields.situationMapping)),
      m_tags(parseTags(fields.tags, m_assetVariantId, m_defaultDisplayName)) {}

PresetData PresetData::fromJson(const OrderedJson& document) {
    // The whole body runs inside the wrapper, including the constructor call at its end, so a
    // failure while parsing tags is wrapped like one from a field.
    return ModelJson::wrapFailures(document, [&] {
        const OrderedJson preset = getJsonObjectField(document, "preset", kPresetBlock);
        Fields fields;
        fields.id = getJsonUuidField(preset, "id", kPresetBlock);
        // The last argument is the fallback value. The same defaults stand in Fields, where they
        // serve empty(), so a changed default has to be changed in both places.
        fields.defaultLocalButtonInt = getJsonField<std::int64_t>(preset, "defaultLocal", kPresetBlock, 0);
        fields.soundPanelName = getJsonField<std::string>(preset, "soundPanelName", kPresetBlock, "Sounds");
        fields.locsitPanelName = getJsonField<std::string>(preset, "locsitPanelName", kPresetBlock, "Locations");
        fields.defaultSituation = getJsonField<std::string>(preset, "defaultSituation", kPresetBlock, "relaxed");
        fields.defaultDisplayName = getJsonField<std::string>(preset, "defaultDisplayName", kPresetBlock, "My Preset");
        fields.skinAliasProductionCode =
            getJsonOptionalField<std::string>(preset, "skinAliasProductionCode", kPresetBlock);

        // All lists are taken out before any element is read. A fault in the "special" list itself
        // is therefore reported ahead of a fault inside the first "locals" entry.
        const std::vector<OrderedJson> locals = getJsonObjectListField(preset, "locals", kPresetBlock);
        const std::vector<OrderedJson> globals = getJsonObjectListField(preset, "globals", kPresetBlock);
        const std::vector<OrderedJson> sounds = optionalObjectList(preset, "sounds");
        const std::vector<OrderedJson> scenes = getJsonObjectListField(preset, "scenes", kPresetBlock);
        const std::vector<OrderedJson> specials = getJsonObjectListField(preset, "special", kPresetBlock);
        if (getJsonOptionalField<OrderedJson>(preset, "tags", kPresetBlock)) {
            fields.tags = getJsonStringListField(preset, "tags", kPresetBlock);
        }
        const std::vector<OrderedJson> situationMapping = optionalObjectList(preset, "situationMapping");

        fields.locals = readAll<LocalConfig>(locals, LocalConfig::fromJson);
        fields.globals = readAll<GlobalConfig>(globals, GlobalConfig::fromJson);
        fields.sounds = readAll<SoundConfig>(sounds, SoundConfig::fromJson);
        // Each read makes new shared objects, and equality compares them by address. Two reads of
        // the same document with at least one scene therefore give presets that are not equal.
        fields.scenes = readAll<SceneConfigRef>(scenes, [](const OrderedJson& json) {
            return std::make_shared<const SceneConfig>(SceneConfig::fromJson(json));
        });
        fields.specials = readAll<SpecialConfigRef>(specials, [](const OrderedJson& json) {
            return std::make_shared<const SpecialConfig>(SpecialConfig::fromJson(json));
        });
        fields.situationMapping = readAll<SituationMappingConfigRef>(situationMapping, [](const OrderedJson& json) {
            return std::make_shared<const SituationMappingConfig>(SituationMappingConfig::fromJson(json));
        });
        return PresetData(std::move(fields));
    });
}

OrderedJson PresetData::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_id.text();
    // This key and the next two are written here, but fromJson does not read them, so they are
    // lost on a round trip through a document.
    json["aliasProductionCode"] = orNull(m_aliasProductionCode);
    json["vornAssetVariantHash"] = orNull(m_vornAssetVariantHash);
    json["vornAssetVariantProductionCode"] = orNull(m_vornAssetVariantProductionCode);
    json["defaultLocal"] = m_defaultLocalButtonInt;
    json["soundPanelName"] = m_soundPanelName;
    json["locsitPanelName"] = m_locsitPanelName;
    json["defaultSituation"] = m_defaultSituation;
    json["defaultDisplayName"] = m_defaultDisplayName;
    json["skinAliasProductionCode"] = orNull(m_skinAliasProductionCode);
    // Tags go out as "key=value" texts, the same form that Fields takes and the constructor
    // parses.
    json["tags"] = m_tags.asKeyValueList();
    json["locals"] = jsonList(m_locals);
    json["globals"] = jsonList(m_globals);
    json["sounds"] = jsonList(m_sounds);
    json["scenes"] = jsonList(m_scenes);
    // The key is the singular "special", unlike the member's name; fromJson looks it up under the
    // same spelling.
    json["special"] = jsonList(m_specials);
    json["situationMapping"] = jsonList(m_situationMapping);
    return json;
}

OrderedJson PresetData::toJsonWithMeta(const PresetMetadataBlock& meta) const {
    OrderedJson json = OrderedJson::object();
    json["meta"] = meta.toJson();
    json["preset"] = toJson();
    return json;
}

PresetData PresetData::empty(std::string_view universe) {
    const auto micros = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(timeSource().wallNow().time_since_epoch()).count());
    // Folds the higher bits of the microsecond count into the low 30, giving a number from 0 to
    // 1073741823. For example, 1073741829 is 2^30 + 5: shifted right it gives 1, the XOR turns the
    // 5 into 4, and the mask leaves 4. The number only tells names apart for the user; the
    // identity of the preset is its id.
    const std::uint64_t number = (micros ^ (micros >> 30)) & 0x3FFFFFFFULL;
    Fields fields;
    fields.id = UuidValue::generateTimeBased();
    fields.defaultDisplayName = "Empty Preset " + std::to_string(number);
    fields.tags = {"category=User", LWAliasTags::createKeyValueString(LWAliasTag::universe, universe)};
    fields.specials = ConstantsGlobal::defaultSpecial();
    return PresetData(std::move(fields));
}

// The path is taken by value so that the coroutine keeps its own copy while it is suspended. Only
// the file access runs on the worker; parsing follows after the coroutine resumes.
Task<PresetData> PresetData::fromFactoryPreset(std::filesystem::path file) {
    const std::string text = co_await whenFinished(readWholeFile(file));
    const PresetData preset = PresetDocument::read(text);
    // The new list replaces the tags from the document and does not add to them.
    co_return preset.copyWith({.tagsAsStringList = std::vector<std::string>{"category=Factory"}});
}

// Changes arrives by value, so moving out of it never touches this preset, whose own members are
// copied.
PresetData PresetData::copyWith(Changes changes) const {
    Fields fields;
    fields.id = changes.id ? std::move(*changes.id) : m_id;
    fields.aliasProductionCode =
        changes.aliasProductionCode ? std::move(changes.aliasProductionCode) : m_aliasProductionCode;
    fields.assetVariantId = changes.assetVariantId ? changes.assetVariantId : m_assetVariantId;
    fields.vornAssetVariantHash =
        changes.vornAssetVariantHash ? std::move(changes.vornAssetVariantHash) : m_vornAssetVariantHash;
    fields.vornAssetVariantProductionCode = changes.vornAssetVariantProductionCode
                                                ? std::move(changes.vornAssetVariantProductionCode)
                                                : m_vornAssetVariantProductionCode;
    fields.defaultLocalButtonInt = changes.defaultLocalButtonInt.value_or(m_defaultLocalButtonInt);
    fields.soundPanelName = changes.soundPanelName ? std::move(*changes.soundPanelName) : m_soundPanelName;
    fields.locsitPanelName = m_locsitPanelName;
    fields.defaultSituation = m_defaultSituation;
    fields.defaultDisplayName =
        changes.defaultDisplayName ? std::move(*changes.defaultDisplayName) : m_defaultDisplayName;
    fields.skinAliasProductionCode =
        changes.skinAliasProductionCode ? std::move(changes.skinAliasProductionCode) : m_skinAliasProductionCode;
    // For the lists, unset and empty differ: an unset list keeps the present one, while a set but
    // empty vector clears it.
    fields.locals = changes.locals ? std::move(*changes.locals) : m_locals;
    fields.globals = changes.globals ? std::move(*changes.globals) : m_globals;
    fields.sounds = changes.sounds ? std::move(*changes.sounds) : m_sounds;
    // Kept scenes are copied as pointers, so the copy shares the scene objects and its scenes
    // still compare equal to the original's.
    fields.scenes = changes.scenes ? std::move(*changes.scenes) : m_scenes;
    fields.specials = changes.specials ? std::move(*changes.specials) : m_specials;
    fields.situationMapping = changes.situationMapping ? std::move(*changes.situationMapping) : m_situationMapping;
    // Kept tags are turned back into texts and parsed again by the constructor, now with the
    // copy's variant id and display name as diagnostic data.
    fields.tags = changes.tagsAsStringList ? std::move(*changes.tagsAsStringList) : m_tags.asKeyValueList();
    return PresetData(std::move(fields));
}

bool PresetData::operator==(const PresetData& other) const {
    // Scenes and situation names compare as the shared objects they are.
    return typeid(*this) == typeid(other) && m_id == other.m_id &&
           m_aliasProductionCode == other.m_aliasProductionCode && m_assetVariantId == other.m_assetVariantId &&
           m_vornAssetVariantHash == other.m_vornAssetVariantHash &&
           m_vornAssetVariantProductionCode == other.m_vornAssetVariantProductionCode &&
           m_defaultLocalButtonInt == other.m_defaultLocalButtonInt && m_soundPanelName == other.m_soundPanelName &&
           m_defaultSituation == other.m_defaultSituation && m_defaultDisplayName == other.m_defaultDisplayName &&
           m_skinAliasProductionCode == other.m_skinAliasProductionCode && m_locals == other.m_locals &&
           m_globals == other.m_globals && m_sounds == other.m_sounds && m_scenes == other.m_scenes &&
           m_situationMapping == other.m_situationMapping;
}

// Covers exactly the fields that operator== compares, since equal presets must have equal hashes.
// A field added here but not there would break lookups in hash containers. Shared items hash by
// address, in line with their comparison, so the result holds only within one run and must not be
// stored.
std::size_t PresetData::hashCode() const {
    std::size_t seed = typeid(PresetData).hash_code();
    std::size_t fields = 0;
    hashCombine(fields, hashOf(m_id.text()));
    hashCombine(fields, hashOf(m_aliasProductionCode));
    hashCombine(fields, hashOf(m_assetVariantId));
    hashCombine(fields, hashOf(m_vornAssetVariantHash));
    hashCombine(fields, hashOf(m_vornAssetVariantProductionCode));
    hashCombine(fields, hashOf(m_defaultLocalButtonInt));
    hashCombine(fields, hashOf(m_soundPanelName));
    hashCombine(fields, hashOf(m_defaultSituation));
    hashCombine(fields, hashOf(m_defaultDisplayName));
    hashCombine(fields, hashOf(m_skinAliasProductionCode));
    // Each list gets a hash of its own, started with its length, before it is mixed in. This way
    // the border between neighbouring lists counts, as does the order of the items.
    const auto combineList = [&](const auto& list) {
        std::size_t listHash = list.size();
        for (const auto& item : list) {
            hashCombine(listHash, hashOf(item));
        }
        hashCombine(fields, listHash);
    };
    combineList(m_locals);
    combineList(m_globals);
    combineList(m_sounds);
    combineList(m_scenes);
    combineList(m_situationMapping);
    hashCombine(seed, fields);
    return seed;
}

// dump() without arguments writes no extra whitespace and throws if a text in the preset is not
// valid UTF-8.
std::string PresetDocument::write(const PresetData& preset) {
    return preset.toJsonWithMeta(PresetMetadataBlock{currentVersion}).dump();
}

PresetData PresetDocument::read(std::string_view text) {
    OrderedJson document;
    // Only the decoding is inside the try block. Callers thus see a FormatException for text that
    // cannot be used as a document, and the wrapped exception of fromJson for a document whose
    // content fails.
    try {
        document = parseJsonDocument(text);
    } catch (const OrderedJson::parse_error& error) {
        throw FormatException(error.what());
    }
    // Texts such as "[]" or "3" are valid JSON and pass the parser, so the kind is tested
    // separately.
    if (!document.is_object()) {
        throw FormatException("A preset document must be a JSON object, not " + jsonKindName(document));
    }
    return PresetData::fromJson(document);
}

std::string PresetDocument::readFile(const std::filesystem::path& file) {
    StateFileRead read = readStateFile(file, maxBytes, RefusedStateFile::keep);
    switch (read.outcome) {
        // The explicit move is needed because a member of a local variable is not moved by a plain
        // return.
        case StateFileRead::Outcome::read: return std::move(read.text);
        case StateFileRead::Outcome::missing: throw std::runtime_error("Cannot open " + file.string());
        // Both outcomes leave the switch for the shared throw below, which adds the reason given
        // by the reader. There is no default case, so compilers can warn when an outcome is added.
        case StateFileRead::Outcome::refused:
        case StateFileRead::Outcome::failed: break;
    }
    throw std::runtime_error("The preset document " + file.string() + " is not read: " + read.reason);
}

}  // namespace lw
