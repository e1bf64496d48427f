#pragma once

// The alias as a database record: the current layout keyed by the alias production code,
// and the layout up to schema 11 keyed by the old integer id (stored under the same class
// name). At most one of the variant links is set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "model/configuration_asset.h"
#include "model/preset_data_schema.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"
#include "storage/vault.h"

namespace lw {

// Shared with the older alias layout kept with the database's historic layouts.
namespace alias_record {

template <class T>
OrderedJson referenceOf(const VaultLink<T>& link) {
    if (!link) {
        return OrderedJson();
    }
    if constexpr (requires { link->toShortMap(); }) {
        return link->toShortMap();
    } else {
        return link->toReferenceMap();
    }
}

OrderedJson musicMapOf(const std::optional<LocSitMusicMapAssetSchema>& asset);

// The links to the asset variants, the preset's stored under presetClass.
std::vector<RecordProperty> variantLinks(const char* presetClass);

}  // namespace alias_record

struct AliasSchema {
    std::string aliasProductionCode;
    bool aliasIsPrivate = false;
    std::string name;
    std::optional<std::string> comment;
    std::vector<std::string> tags;
    std::string assetVariantProductionCode;
    bool assetVariantIsPrivate = false;
    std::vector<std::int64_t> packageIds;
    VaultLink<GlobalAssetSchema> globalAssetVariant;
    VaultLink<LocalAssetSchema> localAssetVariant;
    VaultLink<MusicAssetSchema> musicAssetVariant;
    VaultLink<SoundAssetSchema> soundAssetVariant;
    VaultLink<PresetDataSchema> presetAssetVariant;
    VaultLink<SkinAssetSchema> skinAssetVariant;
    std::optional<LocSitMusicMapAssetSchema> locSitMusicAssetVariant;
    VaultLink<ConfigurationSchema> configurationAssetVariant;
    VaultLink<UniverseSchema> universeAssetVariant;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("aliasProductionCode", self.aliasProductionCode);
        visit("aliasIsPrivate", self.aliasIsPrivate);
        visit("name", self.name);
        visit("comment", self.comment);
        visit("tags", self.tags);
        visit("assetVariantProductionCode", self.assetVariantProductionCode);
        visit("assetVariantIsPrivate", self.assetVariantIsPrivate);
        visit("packageIds", self.packageIds);
        visit("globalAssetVariant", self.globalAssetVariant);
        visit("localAssetVariant", self.localAssetVariant);
        visit("musicAssetVariant", self.musicAssetVariant);
        visit("soundAssetVariant", self.soundAssetVariant);
        visit("presetAssetVariant", self.presetAssetVariant);
        visit("skinAssetVariant", self.skinAssetVariant);
        visit("locSitMusicAssetVariant", self.locSitMusicAssetVariant);
        visit("configurationAssetVariant", self.configurationAssetVariant);
        visit("universeAssetVariant", self.universeAssetVariant);
    }
    // The developer view: the eight fields and the links (each in its reference form, the
    // music map without its hash, or null); the configuration link is not shown.
    OrderedJson toMap() const;
    bool operator==(const AliasSchema& other) const = default;
};

}  // namespace lw
