#pragma once

// Record layouts of older database files that only the repair open and the migrations use.
// Each is stored under the class name that the file holds ("PresetDataSchema" for
// PresetDataSchemaOld and so on). Together with the alias layout of the same age they make
// the layout of schema version 4, the version that the repair open produces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_schema.h"
#include "services/date_time.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"
#include "storage/vault.h"

namespace lw {

// Stored as "ParametersSchema", embedded.
struct ParametersSchemaOld {
    std::int64_t buttonIndex = 0;
    std::string situation;
    std::string mood;
    double intensity = 0.0;
    std::vector<std::int64_t> globalsIndex;
    double globalsIntensity = 0.0;
    std::vector<double> trianglePosition;

    ParametersSchemaOld() = default;
    // The constructor's order; both lists are copied.
    ParametersSchemaOld(std::int64_t buttonIndex, std::string situation, std::string mood,
                        std::vector<std::int64_t> globalsIndex, std::vector<double> trianglePosition, double intensity,
                        double globalsIntensity);

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("buttonIndex", self.buttonIndex);
        visit("situation", self.situation);
        visit("mood", self.mood);
        visit("intensity", self.intensity);
        visit("globalsIndex", self.globalsIndex);
        visit("globalsIntensity", self.globalsIntensity);
        visit("trianglePosition", self.trianglePosition);
    }
    OrderedJson toMap() const;
    bool operator==(const ParametersSchemaOld& other) const = default;
};

// Stored as "SceneConfigSchema", top-level, without primary key: scenes were records of
// their own that presets linked to.
struct SceneConfigSchemaOld {
    std::string name;
    std::int64_t listPosition = 0;
    std::optional<ParametersSchemaOld> parameters;
    DateTime updatedTime;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("name", self.name);
        visit("listPosition", self.listPosition);
        visit("parameters", self.parameters);
        visit("updatedTime", self.updatedTime);
    }
    // name, listPosition, parameters.
    OrderedJson toMap() const;
    bool operator==(const SceneConfigSchemaOld& other) const = default;
};

// Stored as "SceneConfigSchemaTemp": a scene copied out of its preset during the repair.
struct SceneConfigSchemaTemp {
    std::string presetId;
    std::string name;
    std::int64_t listPosition = 0;
    std::optional<ParametersSchemaOld> parameters;
    DateTime updatedTime;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("presetId", self.presetId);
        visit("name", self.name);
        visit("listPosition", self.listPosition);
        visit("parameters", self.parameters);
        visit("updatedTime", self.updatedTime);
    }
    // presetId, name, listPosition, parameters.
    OrderedJson toMap() const;
    bool operator==(const SceneConfigSchemaTemp& other) const = default;
};

// The preset's slot records of that age named aliases by their old integer ids.
// Stored as "LocalConfigSchema", "GlobalConfigSchema", "SoundConfigSchema" and
// "SpecialConfigSchema".
struct LocalConfigSchemaOld {
    std::int64_t aliasId = 0;
    std::int64_t buttonIndex = 0;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasId", self.aliasId);
        visit("buttonIndex", self.buttonIndex);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const LocalConfigSchemaOld& other) const = default;
};

struct GlobalConfigSchemaOld {
    std::int64_t aliasId = 0;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasId", self.aliasId);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const GlobalConfigSchemaOld& other) const = default;
};

struct SoundConfigSchemaOld {
    std::int64_t aliasId = 0;
    std::int64_t buttonIndex = 0;
    std::optional<std::string> displayName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasId", self.aliasId);
        visit("buttonIndex", self.buttonIndex);
        visit("displayName", self.displayName);
    }
    OrderedJson toMap() const;
    bool operator==(const SoundConfigSchemaOld& other) const = default;
};

struct SpecialConfigSchemaOld {
    std::int64_t id = 0;
    std::string type;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("type", self.type);
    }
    OrderedJson toMap() const;
    bool operator==(const SpecialConfigSchemaOld& other) const = default;
};

// Stored as "PresetDataSchema", top-level, primary key "id".
struct PresetDataSchemaOld {
    std::string id;
    std::optional<std::int64_t> aliasId;
    std::optional<std::int64_t> assetVariantId;
    std::optional<std::string> vornAssetVariantHash;
    std::optional<std::string> vornAssetVariantProductionCode;
    std::int64_t defaultLocal = 0;
    std::string soundPanelName;
    std::string defaultSituation;
    std::string defaultDisplayName;
    std::vector<std::string> tags;
    std::vector<LocalConfigSchemaOld> locals;
    std::vector<GlobalConfigSchemaOld> globals;
    std::vector<SoundConfigSchemaOld> sounds;
    std::vector<VaultLink<SceneConfigSchemaOld>> scenes;
    std::vector<SpecialConfigSchemaOld> special;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("aliasId", self.aliasId);
        visit("assetVariantId", self.assetVariantId);
        visit("vornAssetVariantHash", self.vornAssetVariantHash);
        visit("vornAssetVariantProductionCode", self.vornAssetVariantProductionCode);
        visit("defaultLocal", self.defaultLocal);
        visit("soundPanelName", self.soundPanelName);
        visit("defaultSituation", self.defaultSituation);
        visit("defaultDisplayName", self.defaultDisplayName);
        visit("tags", self.tags);
        visit("locals", self.locals);
        visit("globals", self.globals);
        visit("sounds", self.sounds);
        visit("scenes", self.scenes);
        visit("special", self.special);
    }
    // Every property; nested lists as their records' maps.
    OrderedJson toMap() const;
    OrderedJson toShortMap() const { return OrderedJson{{"id", id}}; }
};

// Stored as "UniverseSchema": a universe was its id, its name and its one tag.
struct UniverseSchemaOld {
    std::string id;
    std::string displayName;
    std::string tag;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("displayName", self.displayName);
        visit("tag", self.tag);
    }
};

// Stored as "LocSitMusicMapSchema": the music-map row by old alias ids.
struct LocSitMusicMapSchemaOld {
    std::int64_t locationAliasId = 0;
    std::string situation;
    std::int64_t musicAliasId = 0;
    double distance = 0.0;
    std::optional<std::string> locationAliasName;
    std::optional<std::string> musicAliasName;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("locationAliasId", self.locationAliasId);
        visit("situation", self.situation);
        visit("musicAliasId", self.musicAliasId);
        visit("distance", self.distance);
        visit("locationAliasName", self.locationAliasName);
        visit("musicAliasName", self.musicAliasName);
    }
};

// Stored as "LocalSituationMusicSchema": a location situation's music by old alias ids.
struct LocalSituationMusicSchemaOld {
    std::string situation;
    std::vector<std::int64_t> aliasIds;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("situation", self.situation);
        visit("aliasIds", self.aliasIds);
    }
};

// PresetDataSchemaOld, LocalConfigSchema, GlobalConfigSchema, SoundConfigSchema,
// SceneConfigSchemaOld, ParametersSchemaOld, SpecialConfigSchema (the slot lists in the
// layouts of that age).
const std::vector<const RecordSchema*>& presetDataSchemaOldConfig();

// The alias record up to schema 11 (and of the repair layout, schema 4).
struct AliasSchemaOld {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> comment;
    std::vector<std::string> tags;
    std::optional<std::int64_t> assetVariantId;
    std::string assetVariantProductionCode;
    std::vector<std::int64_t> packageIds;
    VaultLink<GlobalAssetSchema> globalAssetVariant;
    VaultLink<LocalAssetSchema> localAssetVariant;
    VaultLink<MusicAssetSchema> musicAssetVariant;
    VaultLink<SoundAssetSchema> soundAssetVariant;
    VaultLink<PresetDataSchemaOld> presetAssetVariant;
    VaultLink<SkinAssetSchema> skinAssetVariant;
    std::optional<LocSitMusicMapAssetSchema> locSitMusicAssetVariant;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("name", self.name);
        visit("comment", self.comment);
        visit("tags", self.tags);
        visit("assetVariantId", self.assetVariantId);
        visit("assetVariantProductionCode", self.assetVariantProductionCode);
        visit("packageIds", self.packageIds);
        visit("globalAssetVariant", self.globalAssetVariant);
        visit("localAssetVariant", self.localAssetVariant);
        visit("musicAssetVariant", self.musicAssetVariant);
        visit("soundAssetVariant", self.soundAssetVariant);
        visit("presetAssetVariant", self.presetAssetVariant);
        visit("skinAssetVariant", self.skinAssetVariant);
        visit("locSitMusicAssetVariant", self.locSitMusicAssetVariant);
    }
    // The 14 fields, links as above.
    OrderedJson toMap() const;
};

}  // namespace lw
