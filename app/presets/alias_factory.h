#pragma once

// Turns an alias record into a stored alias by finding its installed variant across the
// nine kind stores. It lives beside the preset store because presets are one of the kinds
// it searches; the aliases it builds belong to the catalogue.

#include <memory>
#include <optional>
#include <string>

#include "catalogue/alias_model.h"
#include "catalogue/asset_stores.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
#include "catalogue/universe_repository.h"
#include "model/configuration_repository.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/task.h"

namespace lw {

struct AliasFactoryStores {
    std::shared_ptr<IGlobalAssetDataProvider> ambience;
    std::shared_ptr<ILocalAssetDataProvider> location;
    std::shared_ptr<ISoundAssetDataProvider> sound;
    std::shared_ptr<IMusicAssetDataProvider> music;
    std::shared_ptr<ISkinAssetDataProvider> skin;
    std::shared_ptr<IPresetDataDataProvider> preset;
    std::shared_ptr<IConfigurationDataProvider> configuration;
    std::shared_ptr<ILocSitMusicMapAssetDataProvider> musicMap;
    std::shared_ptr<IUniverseDataProvider> universe;
};

class AliasFactory {
public:
    explicit AliasFactory(AliasFactoryStores stores) : m_stores(std::move(stores)) {}

    // The alias with the installed variant of the record's backend variant id; without
    // such an id, or when that variant is not installed, the alias has no variant.
    Task<Alias> fromVornAssetVariantId(AliasModel model);
    // The alias with the installed variant of the record's production code; fails with
    // NoAssetVariantByProductionCodeException when none is installed.
    Task<Alias> fromVornAssetVariantProductionCode(AliasModel model);

    // The first store's variant with that backend id, asking ambience, music, sound,
    // location, preset, skin, music map, configuration and universe in turn.
    Task<std::shared_ptr<const AssetVariant>> getByVornAssetVariantId(std::int64_t vornAssetVariantId);
    // The first hit of ambience, music, sound, location, skin, preset and music map;
    // configurations and universes have no production code to look up.
    Task<std::shared_ptr<const AssetVariant>> getByVornAssetVariantProductionCode(std::string productionCode);
    // The backend kind text of the first store that holds the record's backend variant id.
    Task<std::optional<std::string>> determineAssetType(const AliasModel& model);

    const AliasFactoryStores& stores() const { return m_stores; }

private:
    AliasFactoryStores m_stores;
};

}  // namespace lw
