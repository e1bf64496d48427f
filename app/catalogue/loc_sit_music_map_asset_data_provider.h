#pragma once

// The music-map assets of the content installation. A map asset reaches the database only
// inside its alias record, so the assets a run installs are kept here until the alias
// install step links them; afterwards they are found through the aliases that link them.
//
// The alias side is reached through the two small interfaces below, which the alias store
// and the alias repository implement: this store and the rebuild marker need of an alias
// only its production code and its linked music-map asset.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/loc_sit_music_map_asset.h"
#include "model/asset_variant.h"
#include "runtime/task.h"

namespace lw {

// An alias whose music-map link is set, seen through that link.
struct LocSitMapAliasLink {
    std::string aliasProductionCode;
    LocSitMusicMapAsset asset;
};

// What the alias store offers the music-map side.
class ILocSitMapAliasDataProvider {
public:
    virtual ~ILocSitMapAliasDataProvider() = default;
    // For lwmap: the aliases whose music-map link is set, in store order.
    virtual Task<std::vector<LocSitMapAliasLink>> getAllLinkedAliases(AssetVariantType kind) = 0;
    // Saves the alias of that code with its music-map asset replaced by the given one.
    virtual Task<void> update(std::string aliasProductionCode, LocSitMapAliasLink alias) = 0;
};

// What the alias repository offers the music-map side.
class ILocSitMapAliasRepository {
public:
    virtual ~ILocSitMapAliasRepository() = default;
    // The repository's aliases whose asset variant is a music-map asset, in list order.
    virtual std::vector<LocSitMapAliasLink> getAllLocSitMapAliases() = 0;
    // Saves the alias (list, publication and database) with its music-map asset replaced.
    virtual Task<void> saveAlias(LocSitMapAliasLink alias) = 0;
};

class ILocSitMusicMapAssetDataProvider {
public:
    virtual ~ILocSitMusicMapAssetDataProvider() = default;
    virtual void storeLocSitMusicMapAsset(LocSitMusicMapAsset asset) = 0;
    virtual Task<std::optional<LocSitMusicMapAsset>> getByVornAssetVariantId(std::int64_t assetVariantId) = 0;
    virtual Task<std::optional<LocSitMusicMapAsset>> getByProductionCode(std::string productionCode) = 0;
};

class LocSitMusicMapAssetDataProvider : public ILocSitMusicMapAssetDataProvider {
public:
    LocSitMusicMapAssetDataProvider(std::vector<LocSitMusicMapAsset> assets,
                                    std::shared_ptr<ILocSitMapAliasDataProvider> aliasStore);

    // Records an asset installed in this run. The list holds one asset per map: a public
    // map by its backend id, a private one by its production code. Recording the same map
    // again with the same values keeps the first record; with other values (a re-installed
    // package, a new hash) the new asset takes the old one's place, so that a later run in
    // the same process links the package it installed, not one of an earlier run.
    void storeLocSitMusicMapAsset(LocSitMusicMapAsset asset) override;
    // The recorded asset with that backend id, else the asset of the first linked alias
    // that has it, else none.
    Task<std::optional<LocSitMusicMapAsset>> getByVornAssetVariantId(std::int64_t assetVariantId) override;
    // None for an empty code; otherwise as above by production code.
    Task<std::optional<LocSitMusicMapAsset>> getByProductionCode(std::string productionCode) override;

    const std::vector<LocSitMusicMapAsset>& recorded() const { return m_assets; }

private:
    template <class Matches>
    Task<std::optional<LocSitMusicMapAsset>> find(Matches matches);

    std::vector<LocSitMusicMapAsset> m_assets;
    std::shared_ptr<ILocSitMapAliasDataProvider> m_aliasStore;
};

// Marks one public music map changed ("dirty" hash) so that the next content update sees
// a difference, installs every public map again and rebuilds the music-map table.
namespace LWMapRebuildMarker {
// Through the alias store: the first linked map alias whose asset has a backend id.
Task<void> markPublicLWMapsDirty(ILocSitMapAliasDataProvider& aliasStore);
// The same through the alias repository.
Task<void> markPublicLWMapsDirtyViaRepository(ILocSitMapAliasRepository& aliasRepository);
}  // namespace LWMapRebuildMarker

}  // namespace lw
