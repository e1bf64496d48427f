/*
 * Builds matching data for both sides of an update plan from one PlanAlias: the alias as the
 * backend catalogue lists it and the same alias as it is installed. Both go through model(), so
 * they agree unless a test changes a field. The asset code is derived from the variant id
 * throughout, and planQuery derives the hash as "h" plus that id, so an installed alias matches
 * the catalogue when it is given that same hash.
 */
#pragma once

// Backend records, installed aliases and a backend catalogue query for plan tests.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/alias_model.h"
#include "catalogue/loc_sit_music_map_asset.h"

namespace lw::test {

struct PlanAlias {
    std::int64_t aliasId;
    std::int64_t variantId;
    std::string code;  // alias production code tag; empty: none
    std::string name = "Alias";
    std::vector<std::string> extraTags = {};
    std::optional<std::string> comment = std::nullopt;
    bool isPrivate = false;
    std::optional<std::string> kind = std::nullopt;

    // The production code tag goes first, ahead of extraTags. With code "LOC-1" and variantId 7
    // the tags begin with "aliasProductionCode=LOC-1" and the asset code is "AV-7".
    AliasModel model() const {
        std::vector<std::string> tags;
        if (!code.empty()) tags.push_back("aliasProductionCode=" + code);
        tags.insert(tags.end(), extraTags.begin(), extraTags.end());
        AliasModel::Named named;
        named.vornAliasId = aliasId;
        named.vornAssetVariantId = variantId;
        named.comment = comment;
        named.aliasIsPrivate = isPrivate;
        named.assetTypeAsString = kind;
        return AliasModel("AV-" + std::to_string(variantId), name, std::vector<std::int64_t>{variantId}, tags, named);
    }
    // Installed with a variant of that id and hash.
    Alias installed(const std::string& hash) const {
        // The hash comes from the caller, so a test can install an outdated variant: for variantId
        // 7, "h7" equals the catalogue's hash and anything else differs from it.
        LocSitMusicMapAsset::Fields fields;
        fields.vornAssetVariantId = variantId;
        fields.vornAssetVariantHash = hash;
        fields.productionCode = "AV-" + std::to_string(variantId);
        return Alias(model(), std::make_shared<LocSitMusicMapAsset>(fields));
    }
};

inline AssetVariantDownloadLink planLink(std::int64_t variantId, const std::string& hash) {
    return AssetVariantDownloadLink{variantId, "AV-" + std::to_string(variantId), "http://127.0.0.1/" + hash, hash};
}

// A backend catalogue holding the given aliases, each with its own variant of `size` bytes.
inline std::shared_ptr<const VornAssetQuery> planQuery(const std::vector<PlanAlias>& aliases,
                                                       std::int64_t size = 1000) {
    auto variants = std::make_shared<VornAssetVariantTable>();
    auto table = std::make_shared<VornAliasTable>();
    for (const PlanAlias& alias : aliases) {
        VornAssetVariantReceived received;
        received.id = alias.variantId;
        received.productionCode = "AV-" + std::to_string(alias.variantId);
        received.hash = "h" + std::to_string(alias.variantId);
        received.size = size;
        received.aliasIds = {alias.aliasId};
        // Aliases with the same variantId share one variant object, built from the first alias's
        // record; the record filled for a later one is not used.
        auto variant = variants->contains(alias.variantId) ? variants->at(alias.variantId)
                                                           : std::make_shared<VornAssetVariant>(received, "");
        (*variants)[alias.variantId] = variant;
        auto vornAlias = std::make_shared<VornAlias>(alias.model());
        vornAlias->setAssetVariant(variant);
        (*table)[alias.aliasId] = vornAlias;
    }
    return std::make_shared<VornAssetQuery>(variants, table);
}

}  // namespace lw::test
