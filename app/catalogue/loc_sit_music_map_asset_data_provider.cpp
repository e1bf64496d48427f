/*
 * Keeps the music-map assets installed in this process in a list and finds them there first,
 * falling back to the assets carried by linked aliases. Storing compares identity before values,
 * so the list never gains a second record for a map it already holds. The two marker functions
 * share one selection step: the first linked asset with a backend id gets the dirty hash, and that
 * single alias is saved through the store or the repository. Without such an asset they save
 * nothing.
 */
#include "catalogue/loc_sit_music_map_asset_data_provider.h"

#include "services/logger.h"

namespace lw {

namespace {

// Compares all five members of Fields. A member added there must be added here too, or a
// re-installed map that differs only in it would keep its old record.
bool sameValues(const LocSitMusicMapAsset& a, const LocSitMusicMapAsset& b) {
    const auto& x = a.fields();
    const auto& y = b.fields();
    return x.vornAssetVariantId == y.vornAssetVariantId && x.vornAssetVariantHash == y.vornAssetVariantHash &&
           x.productionCode == y.productionCode && x.variantName == y.variantName && x.assetName == y.assetName;
}

// Public maps are one map per backend id; private ones, without an id, per production code.
bool sameMap(const LocSitMusicMapAsset& a, const LocSitMusicMapAsset& b) {
    // One id is enough to decide by id: a map with id 7 and a private map with the same production
    // code stay two records, since 7 differs from no id.
    if (a.vornAssetVariantId() || b.vornAssetVariantId()) {
        return a.vornAssetVariantId() == b.vornAssetVariantId();
    }
    return a.productionCode() == b.productionCode();
}

constexpr const char* kDirtyHash = "dirty";

}  // namespace

LocSitMusicMapAssetDataProvider::LocSitMusicMapAssetDataProvider(
    std::vector<LocSitMusicMapAsset> assets, std::shared_ptr<ILocSitMapAliasDataProvider> aliasStore)
    : m_assets(std::move(assets)), m_aliasStore(std::move(aliasStore)) {}

void LocSitMusicMapAssetDataProvider::storeLocSitMusicMapAsset(LocSitMusicMapAsset asset) {
    for (LocSitMusicMapAsset& recorded : m_assets) {
        if (sameMap(recorded, asset)) {
            if (!sameValues(recorded, asset)) {
                recorded = std::move(asset);
            }
            return;
        }
    }
    m_assets.push_back(std::move(asset));
}

// The alias store is asked only when no recorded asset matches, so an asset of this run wins over
// the one its alias still carries.
template <class Matches>
Task<std::optional<LocSitMusicMapAsset>> LocSitMusicMapAssetDataProvider::find(Matches matches) {
    for (const LocSitMusicMapAsset& asset : m_assets) {
        if (matches(asset)) {
            co_return asset;
        }
    }
    // _findLinkedAlias
    for (LocSitMapAliasLink& alias : co_await m_aliasStore->getAllLinkedAliases(AssetVariantType::lwmap)) {
        if (matches(alias.asset)) {
            co_return std::move(alias.asset);
        }
    }
    co_return std::nullopt;
}

Task<std::optional<LocSitMusicMapAsset>> LocSitMusicMapAssetDataProvider::getByVornAssetVariantId(
    std::int64_t assetVariantId) {
    co_return co_await find(
        [&](const LocSitMusicMapAsset& asset) { return asset.vornAssetVariantId() == assetVariantId; });
}

Task<std::optional<LocSitMusicMapAsset>> LocSitMusicMapAssetDataProvider::getByProductionCode(
    std::string productionCode) {
    // An asset's production code defaults to empty, so an empty search would match a map that has
    // none.
    if (productionCode.empty()) {
        co_return std::nullopt;
    }
    co_return co_await find([&](const LocSitMusicMapAsset& asset) { return asset.productionCode() == productionCode; });
}

namespace {

// _markFirstPublicDirty: the first map with a backend id, its asset marked, or none.
std::optional<LocSitMapAliasLink> firstPublicMarked(std::vector<LocSitMapAliasLink> aliases) {
    for (LocSitMapAliasLink& alias : aliases) {
        if (alias.asset.vornAssetVariantId()) {
            alias.asset = alias.asset.copyWith(std::string(kDirtyHash));
            return std::move(alias);
        }
    }
    return std::nullopt;
}

void logMarked() {
    Logger::instance()
        .atClass("LWMapRebuildMarker")
        .level(Level::info)
        .log("Marked public lwmap dirty to force a table rebuild on the next content sync");
}

}  // namespace

Task<void> LWMapRebuildMarker::markPublicLWMapsDirty(ILocSitMapAliasDataProvider& aliasStore) {
    std::optional<LocSitMapAliasLink> marked =
        firstPublicMarked(co_await aliasStore.getAllLinkedAliases(AssetVariantType::lwmap));
    if (!marked) {
        co_return;
    }
    // Copied first because the order in which the two arguments below are initialised is not
    // fixed, and the move could empty the code before it is read.
    std::string code = marked->aliasProductionCode;
    co_await aliasStore.update(std::move(code), std::move(*marked));
    logMarked();
}

Task<void> LWMapRebuildMarker::markPublicLWMapsDirtyViaRepository(ILocSitMapAliasRepository& aliasRepository) {
    std::optional<LocSitMapAliasLink> marked = firstPublicMarked(aliasRepository.getAllLocSitMapAliases());
    if (!marked) {
        co_return;
    }
    co_await aliasRepository.saveAlias(std::move(*marked));
    logMarked();
}

}  // namespace lw
