/*
 * Builds the path of a sound or global alias's asset from its id, backend id and name.
 */
#include "catalogue/alias_views.h"

#include "catalogue/asset_stores.h"

namespace lw {

std::string alias_view_detail::assetLocationOf(const AssetVariant& asset, const std::string& assetName) {
    const std::string id = asset.uuid() ? asset.uuid()->text() : std::string();
    // The flag is true when there is no backend id; an empty name leaves a path ending in "/".
    return PrivateAssets::assetDirectory(id, !asset.vornAssetVariantId()) + "/" + assetName;
}

std::string SoundAlias::assetLocation() const {
    return alias_view_detail::assetLocationOf(sound(), sound().assetName().value_or(""));
}

std::string GlobalAlias::assetLocation() const {
    return alias_view_detail::assetLocationOf(global(), global().assetName().value_or(""));
}

}  // namespace lw
