/*
 * Keeps the aliases in a plain vector and answers the alias provider's questions from it by
 * walking through it. Callers fill `aliases` directly or through create; lookups and listings hand
 * out copies, so changing a result leaves the store as it was. Updates and removals complete
 * without touching the vector.
 */
#pragma once

// The generated aliases in memory, for the demo programs' lists, catalogues and audits.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_repository.h"

namespace lw::demo {

class MemoryAliasStore : public IAliasDataProvider {
public:
    std::vector<Alias> aliases;
    Task<void> create(Alias alias) override {
        aliases.push_back(std::move(alias));
        co_return;
    }
    Task<void> update(std::string, Alias) override { co_return; }
    // The first match in insertion order wins, so a later alias with the same code is not reached.
    Task<std::optional<Alias>> read(std::string code) override {
        for (const Alias& alias : aliases) {
            if (alias.model().aliasProductionCode() == code) co_return alias;
        }
        co_return std::nullopt;
    }
    Task<std::optional<Alias>> resolveAlias(std::string code) override { co_return co_await read(std::move(code)); }
    Task<void> remove(std::string) override { co_return; }
    Task<void> bulkDelete(std::vector<std::string>) override { co_return; }
    Task<std::vector<Alias>> listAll() override { co_return aliases; }
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType type) override {
        std::vector<Alias> linked;
        for (const Alias& alias : aliases) {
            // An alias without an asset variant is left out, whatever type is asked for.
            if (alias.av() && alias.av()->getAssetVariantType() == type) linked.push_back(alias);
        }
        co_return linked;
    }
    std::vector<Alias> getUnlinkedAliases() override { return {}; }
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override {
        co_return std::vector<std::string>{};
    }
};

}  // namespace lw::demo
