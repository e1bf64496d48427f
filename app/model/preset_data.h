#pragma once

// The preset: everything that fills the soundboard's control wheel and panels for one
// universe. It is the one preset model of the application: the preset store keeps it as a
// record, preset management shows, edits, copies and shares it, content installation reads
// factory and user presets from ".lwpreset" documents, and the soundboard plays from it.
//
// An immutable value: every change makes a new value through copyWith, and holders share
// values freely. Scenes, combat music slots and situation names are held shared; the
// preset's equality compares scenes and situation names by identity (they have no equality
// of their own), which the soundboard's edit mode relies on to see whether an edited preset
// differs from the one it started from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/asset_variant.h"
#include "model/lw_alias_tag.h"
#include "model/scene_config.h"
#include "model/slot_configs.h"
#include "runtime/task.h"
#include "services/json_readers.h"
#include "services/uuid_value.h"

namespace lw {

// The meta block of a preset document: {"type": "preset", "version": <version>}.
struct PresetMetadataBlock {
    std::int64_t version = 0;

    OrderedJson toJson() const;
};

class PresetData final : public AssetVariant {
public:
    // Every field; `tags` as tag texts ("key=value"), parsed here with diagnostic data that
    // names assetVariantId and defaultDisplayName.
    struct Fields {
        UuidValue id{};
        std::optional<std::string> aliasProductionCode{};
        std::optional<std::int64_t> assetVariantId{};
        std::optional<std::string> vornAssetVariantHash{};
        std::optional<std::string> vornAssetVariantProductionCode{};
        std::int64_t defaultLocalButtonInt = 0;
        std::string soundPanelName = "Sounds";
        std::string locsitPanelName = "Locations";
        std::string defaultSituation = "relaxed";
        std::string defaultDisplayName = "My Preset";
        std::optional<std::string> skinAliasProductionCode{};
        std::vector<LocalConfig> locals{};
        std::vector<GlobalConfig> globals{};
        std::vector<SoundConfig> sounds{};
        std::vector<SceneConfigRef> scenes{};
        std::vector<SpecialConfigRef> specials{};
        std::vector<SituationMappingConfigRef> situationMapping{};
        std::vector<std::string> tags{};
    };

    // What copyWith may replace; a field left unset (or set to none) keeps its value, so an
    // optional field cannot be cleared this way. locsitPanelName and defaultSituation are
    // always kept.
    struct Changes {
        std::optional<UuidValue> id{};
        std::optional<std::string> aliasProductionCode{};
        std::optional<std::int64_t> assetVariantId{};
        std::optional<std::string> vornAssetVariantHash{};
        std::optional<std::string> vornAssetVariantProductionCode{};
        std::optional<std::int64_t> defaultLocalButtonInt{};
        std::optional<std::string> soundPanelName{};
        std::optional<std::string> defaultDisplayName{};
        std::optional<std::string> skinAliasProductionCode{};
        std::optional<std::vector<LocalConfig>> locals{};
        std::optional<std::vector<GlobalConfig>> globals{};
        std::optional<std::vector<SoundConfig>> sounds{};
        std::optional<std::vector<SceneConfigRef>> scenes{};
        std::optional<std::vector<SpecialConfigRef>> specials{};
        std::optional<std::vector<SituationMappingConfigRef>> situationMapping{};
        std::optional<std::vector<std::string>> tagsAsStringList{};
    };

    explicit PresetData(Fields fields);

    // The preset of a whole decoded document (the object with "meta" and "preset"), read
    // from its "preset" block. The meta block is not looked at, nor are the backend-link
    // keys, which come back none. Every failure leaves as an LWWrappedException around the
    // error, with the whole document's text as data.
    static PresetData fromJson(const OrderedJson& document);
    // The preset block, keys in document order, absent values as null; assetVariantId is
    // never written.
    OrderedJson toJson() const;
    // {"meta": <meta block>, "preset": <preset block>}.
    OrderedJson toJsonWithMeta(const PresetMetadataBlock& meta) const;

    // A new empty user preset of the universe: a new time-based id, the name "Empty Preset "
    // and a number from the current time, the tags "category=User" and "universe=<universe>",
    // and the default combat music slots.
    static PresetData empty(std::string_view universe);

    // Reads a factory preset document (off the event loop) and gives its preset with the
    // single tag "category=Factory". File, decoding and reading failures reach the caller.
    static Task<PresetData> fromFactoryPreset(std::filesystem::path file);

    PresetData copyWith(Changes changes) const;
    PresetData copyWith() const { return copyWith(Changes{}); }

    // Same type and equal id, aliasProductionCode, assetVariantId, vornAssetVariantHash,
    // vornAssetVariantProductionCode, defaultLocalButtonInt, soundPanelName,
    // defaultSituation, defaultDisplayName, skinAliasProductionCode, locals, globals,
    // sounds, scenes and situationMapping. locsitPanelName, specials and tags take no part.
    bool operator==(const PresetData& other) const;
    std::size_t hashCode() const;

    // AssetVariant
    std::optional<UuidValue> uuid() const override { return m_id; }
    std::optional<std::int64_t> vornAssetVariantId() const override { return m_assetVariantId; }
    std::optional<std::string> vornAssetVariantHash() const override { return m_vornAssetVariantHash; }
    std::optional<std::string> vornAssetVariantProductionCode() const override {
        return m_vornAssetVariantProductionCode;
    }
    AssetVariantType getAssetVariantType() const override { return AssetVariantType::preset; }

    const UuidValue& id() const { return m_id; }
    const std::optional<std::string>& aliasProductionCode() const { return m_aliasProductionCode; }
    const std::optional<std::int64_t>& assetVariantId() const { return m_assetVariantId; }
    std::int64_t defaultLocalButtonInt() const { return m_defaultLocalButtonInt; }
    const std::string& soundPanelName() const { return m_soundPanelName; }
    const std::string& locsitPanelName() const { return m_locsitPanelName; }
    const std::string& defaultSituation() const { return m_defaultSituation; }
    const std::string& defaultDisplayName() const { return m_defaultDisplayName; }
    const std::optional<std::string>& skinAliasProductionCode() const { return m_skinAliasProductionCode; }
    const std::vector<LocalConfig>& locals() const { return m_locals; }
    const std::vector<GlobalConfig>& globals() const { return m_globals; }
    const std::vector<SoundConfig>& sounds() const { return m_sounds; }
    const std::vector<SceneConfigRef>& scenes() const { return m_scenes; }
    const std::vector<SpecialConfigRef>& specials() const { return m_specials; }
    const std::vector<SituationMappingConfigRef>& situationMapping() const { return m_situationMapping; }
    const LWAliasTagItemList& tags() const { return m_tags; }

private:
    UuidValue m_id;
    std::optional<std::string> m_aliasProductionCode;
    std::optional<std::int64_t> m_assetVariantId;
    std::optional<std::string> m_vornAssetVariantHash;
    std::optional<std::string> m_vornAssetVariantProductionCode;
    std::int64_t m_defaultLocalButtonInt;
    std::string m_soundPanelName;
    std::string m_locsitPanelName;
    std::string m_defaultSituation;
    std::string m_defaultDisplayName;
    std::optional<std::string> m_skinAliasProductionCode;
    std::vector<LocalConfig> m_locals;
    std::vector<GlobalConfig> m_globals;
    std::vector<SoundConfig> m_sounds;
    std::vector<SceneConfigRef> m_scenes;
    std::vector<SpecialConfigRef> m_specials;
    std::vector<SituationMappingConfigRef> m_situationMapping;
    LWAliasTagItemList m_tags;
};

// The ".lwpreset" document: UTF-8 JSON text, written compact with a version 2 meta block.
namespace PresetDocument {
inline constexpr const char* fileExtension = ".lwpreset";
inline constexpr std::int64_t currentVersion = 2;
// A preset with every slot, scene and name filled is some tens of kilobytes; a document
// beyond this is refused by its size before a byte of it is read.
inline constexpr std::uintmax_t maxBytes = 16 * 1024 * 1024;

// The text of the document `file`, read only when it is a regular file of at most maxBytes;
// otherwise a std::runtime_error that says why. Safe on any thread.
std::string readFile(const std::filesystem::path& file);

// The compact text of toJsonWithMeta with the current version.
std::string write(const PresetData& preset);
// Decodes the text (a FormatException when it is no JSON object) and reads the preset.
PresetData read(std::string_view text);
}  // namespace PresetDocument

}  // namespace lw

template <>
struct std::hash<lw::PresetData> {
    std::size_t operator()(const lw::PresetData& value) const { return value.hashCode(); }
};
