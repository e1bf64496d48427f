#pragma once

// Backend catalogues as the stand-in backend serves them: assets, asset variants and
// aliases in the backend's JSON shapes, built by hand for a test or generated in bulk.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/vorn_asset_metadata_service.h"
#include "backend/vorn_records.h"

namespace lw::test {

class VornCatalogueBuilder {
public:
    // `kind` is the backend's text ("Location", "Music", "Preset", "LWMap", ...).
    VornCatalogueBuilder& asset(std::int64_t id, const std::string& kind, std::vector<std::int64_t> variantIds) {
        m_assets.push_back({{"id", id},
                            {"name", kind + " " + std::to_string(id)},
                            {"assetType", kind},
                            {"assetVariantIds", std::move(variantIds)}});
        return *this;
    }
    VornCatalogueBuilder& variant(std::int64_t id, std::int64_t assetId, std::vector<std::int64_t> aliasIds) {
        m_variants.push_back({{"id", id},
                              {"assetId", assetId},
                              {"name", "Variant " + std::to_string(id)},
                              {"productionCode", "AV-" + std::to_string(id)},
                              {"fileHash", "hash" + std::to_string(id)},
                              {"variantVersions", nlohmann::json::array({{{"fileSize", 1000 + id}}})},
                              {"aliasIds", std::move(aliasIds)}});
        return *this;
    }
    VornCatalogueBuilder& alias(std::int64_t id, std::int64_t variantId, std::vector<std::string> tags,
                                std::string name = {}) {
        m_aliases.push_back({{"id", id},
                             {"name", name.empty() ? "Alias " + std::to_string(id) : name},
                             {"tags", std::move(tags)},
                             {"assetVariantId", variantId},
                             {"assetVariantProductionCode", "AV-" + std::to_string(variantId)},
                             {"packageIds", nlohmann::json::array({variantId})}});
        return *this;
    }
    // An alias object written out in full (for records the helpers cannot describe).
    VornCatalogueBuilder& rawAlias(nlohmann::json alias) {
        m_aliases.push_back(std::move(alias));
        return *this;
    }

    // The stand-in's catalogue body: {"aliases", "assetVariants", "assets"}.
    nlohmann::json json() const {
        return {{"aliases", m_aliases}, {"assetVariants", m_variants}, {"assets", m_assets}};
    }
    // The three answers as the REST endpoints give them.
    std::string aliasesBody() const { return nlohmann::json{{"data", m_aliases}}.dump(); }
    std::string variantsBody() const { return nlohmann::json(m_variants).dump(); }
    std::string assetsBody() const { return nlohmann::json{{"data", m_assets}}.dump(); }

private:
    std::vector<nlohmann::json> m_assets;
    std::vector<nlohmann::json> m_variants;
    std::vector<nlohmann::json> m_aliases;
};

// A consistent catalogue of `aliasCount` aliases: two aliases per variant, two variants
// per asset, the kinds in turn, eight universes, and an unregistered tag on every tenth
// alias. Ids are listed in shuffled order (the backend does not sort them).
inline VornCatalogueBuilder generatedVornCatalogue(int aliasCount) {
    static const char* const kinds[] = {"Location", "Music", "Global", "Sound", "Skin", "Preset", "LWMap"};
    VornCatalogueBuilder builder;
    const int variantCount = (aliasCount + 1) / 2;
    const int assetCount = (variantCount + 1) / 2;
    // A fixed permutation of the ids (multiplying by a number coprime to the count).
    const auto shuffled = [](int index, int count) {
        const std::int64_t step = 7919;
        return static_cast<int>((static_cast<std::int64_t>(index) * step) % count);
    };
    for (int i = 0; i < assetCount; ++i) {
        const int a = assetCount % 7919 == 0 ? i : shuffled(i, assetCount);
        std::vector<std::int64_t> variants;
        for (int v = 2 * a; v < std::min(2 * a + 2, variantCount); ++v) variants.push_back(10000 + v);
        builder.asset(1 + a, kinds[a % 7], variants);
    }
    for (int i = 0; i < variantCount; ++i) {
        const int v = variantCount % 7919 == 0 ? i : shuffled(i, variantCount);
        std::vector<std::int64_t> aliases;
        for (int n = 2 * v; n < std::min(2 * v + 2, aliasCount); ++n) aliases.push_back(100000 + n);
        builder.variant(10000 + v, 1 + v / 2, aliases);
    }
    for (int i = 0; i < aliasCount; ++i) {
        const int n = aliasCount % 7919 == 0 ? i : shuffled(i, aliasCount);
        std::vector<std::string> tags = {"aliasProductionCode=APC-" + std::to_string(n),
                                         "universe=Universe " + std::to_string(n % 8), "category=Factory"};
        if (n % 10 == 0) tags.push_back("mood=calm");
        builder.alias(100000 + n, 10000 + n / 2, tags);
    }
    return builder;
}

// Hands the backend catalogue to a metadata service as its three fetches would.
inline void loadVornCatalogue(VornAssetMetadataService& service, const VornCatalogueBuilder& catalogue) {
    const OrderedJson body = OrderedJson::parse(catalogue.json().dump());
    std::vector<AliasModel> aliases;
    for (const OrderedJson& alias : body["aliases"]) aliases.push_back(AliasModel::fromJson(alias));
    std::vector<VornAssetVariantReceived> variants;
    for (const OrderedJson& variant : body["assetVariants"])
        variants.push_back(VornAssetVariantReceived::fromJson(variant));
    std::vector<VornAssetReceived> assets;
    for (const OrderedJson& asset : body["assets"]) assets.push_back(VornAssetReceived::fromJson(asset));
    service.setReceived(std::move(aliases), std::move(variants), std::move(assets));
    service.processReceived();
}

}  // namespace lw::test
