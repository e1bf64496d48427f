#pragma once

// Locations for the soundboard's tests: in-memory alias and location stores, location
// assets with type-none layers, and the "locals" stack of the recording fake engine.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "catalogue/alias_repository.h"
#include "catalogue/asset_stores.h"
#include "soundboard/local.h"

namespace lw::test {

// Aliases in memory keyed by their production code, so lookups by code answer.
class KeyedAliasStore : public IAliasDataProvider {
public:
    std::map<std::string, Alias> aliases;

    Task<void> create(Alias alias) override {
        aliases.insert_or_assign(alias.model().aliasProductionCode(), alias);
        co_return;
    }
    Task<void> update(std::string, Alias alias) override { co_await create(std::move(alias)); }
    Task<std::optional<Alias>> read(std::string code) override {
        auto it = aliases.find(code);
        co_return it == aliases.end() ? std::nullopt : std::optional<Alias>(it->second);
    }
    Task<std::optional<Alias>> resolveAlias(std::string code) override {
        if (code.empty()) {
            co_return std::nullopt;
        }
        co_return co_await read(std::move(code));
    }
    Task<void> remove(std::string code) override {
        aliases.erase(code);
        co_return;
    }
    Task<void> bulkDelete(std::vector<std::string>) override { co_return; }
    Task<std::vector<Alias>> listAll() override { co_return std::vector<Alias>{}; }
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType) override { co_return std::vector<Alias>{}; }
    std::vector<Alias> getUnlinkedAliases() override { return {}; }
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        co_return std::vector<std::string>{};
    }
};

class MemoryLocalAssetStore : public ILocalAssetDataProvider {
public:
    std::map<std::string, std::vector<VyxPageLocation>> pageLocations;

    Task<void> create(std::string, LocalAsset) override { co_return; }
    Task<void> remove(std::string) override { co_return; }
    Task<std::optional<LocalAsset>> getByVornAssetVariantId(std::int64_t) override { co_return std::nullopt; }
    Task<std::optional<LocalAsset>> getByVornAssetVariantProductionCode(std::string) override {
        co_return std::nullopt;
    }
    Task<std::vector<LocalAsset>> getAllLocalAssets() override { co_return std::vector<LocalAsset>{}; }
    Task<std::vector<LocalAsset>> listAll() override { co_return std::vector<LocalAsset>{}; }
    Task<std::vector<VyxPageLocation>> getPageLocations(std::string id) override {
        auto it = pageLocations.find(id);
        if (it == pageLocations.end()) {
            throw AssetVariantNotStoredException();
        }
        co_return it->second;
    }
};

// Two layers of type none in slots 0 and 1: every level is 1.
inline std::vector<Layer> twoPlainLayers() {
    return {Layer(std::nullopt, 0, Formula::defaults()), Layer(std::nullopt, 1, Formula::defaults())};
}

struct LocationSpec {
    std::string code;       // alias production code
    std::string id;         // asset id
    std::string assetName;  // model file name without extension
    // situation id -> page uuid
    std::vector<std::pair<std::string, VyxUuid>> pages;
};

inline Alias locationAlias(const LocationSpec& spec, std::vector<Layer> layers = twoPlainLayers()) {
    std::vector<LocalSituation> situations;
    for (const auto& [situation, uuid] : spec.pages) {
        situations.push_back(LocalSituation{situation, UuidValue(uuid.toString()), layers});
    }
    auto asset =
        std::make_shared<const LocalAsset>(LocalAsset({UuidValue(spec.id), 7, std::nullopt, "PC-" + spec.code,
                                                       spec.assetName, spec.assetName, std::nullopt, situations}));
    AliasModel model("PC-" + spec.code, spec.assetName, std::nullopt, {"aliasProductionCode=" + spec.code});
    return Alias(std::move(model), std::move(asset));
}

inline std::string modelPathOf(const LocationSpec& spec) { return spec.id + "/" + spec.assetName + ".vyxmodel"; }

}  // namespace lw::test
