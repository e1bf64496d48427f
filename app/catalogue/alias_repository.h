#pragma once

// The alias store on the shared database and the repository on top of it.
//
// The store keeps one record per alias, keyed by its alias production code. "Database
// order" is the order in which records were first added: replacing a record updates its
// row in place, so it keeps its place and every link to it. Each operation does its
// database work when called (every write is one write transaction) and returns a
// completed task; database and mapping errors reach the caller.
//
// The repository forwards to the store, keeps the last lists of location and sound aliases
// for the screens that show the catalogue, and announces the codes its writes touched.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_mapper.h"
#include "catalogue/alias_views.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class IAliasDataProvider {
public:
    virtual ~IAliasDataProvider() = default;
    // Adds the record, replacing the one with the same alias production code in place.
    virtual Task<void> create(Alias alias) = 0;
    // The same as create; the code is not used.
    virtual Task<void> update(std::string aliasProductionCode, Alias alias) = 0;
    virtual Task<std::optional<Alias>> read(std::string aliasProductionCode) = 0;
    // None for the empty code, without touching the database.
    virtual Task<std::optional<Alias>> resolveAlias(std::string aliasProductionCode) = 0;
    virtual Task<void> remove(std::string aliasProductionCode) = 0;
    // One transaction; missing codes are skipped.
    virtual Task<void> bulkDelete(std::vector<std::string> aliasProductionCodes) = 0;
    // Every alias with a variant, sorted by alias production code (byte order); the
    // aliases without variant are named in an error line.
    virtual Task<std::vector<Alias>> listAll() = 0;
    // The aliases whose link of that kind is set, in database order; unknown, meta and the
    // two markers select every alias, unlinked ones included.
    virtual Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType type) = 0;
    virtual std::vector<Alias> getUnlinkedAliases() = 0;
    // Without repeats, in database order of first appearance.
    virtual Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() = 0;
};

class VaultAliasDataProvider : public IAliasDataProvider {
public:
    // Takes the shared database from the service locator.
    VaultAliasDataProvider();

    Task<void> create(Alias alias) override;
    Task<void> update(std::string aliasProductionCode, Alias alias) override;
    Task<std::optional<Alias>> read(std::string aliasProductionCode) override;
    Task<std::optional<Alias>> resolveAlias(std::string aliasProductionCode) override;
    Task<void> remove(std::string aliasProductionCode) override;
    Task<void> bulkDelete(std::vector<std::string> aliasProductionCodes) override;
    Task<std::vector<Alias>> listAll() override;
    Task<std::vector<Alias>> getAllLinkedAliases(AssetVariantType type) override;
    std::vector<Alias> getUnlinkedAliases() override;
    Task<std::vector<std::string>> getInstalledMusicAliasProductionCodes() override;

private:
    std::shared_ptr<Vault> m_vault;
    AliasMapper m_mapper;
};

// Sorts aliases as listAll answers them: by alias production code, byte by byte.
void sortAliases(std::vector<Alias>& aliases);

class IAliasRepository {
public:
    virtual ~IAliasRepository() = default;
    virtual Task<std::vector<Alias>> getAllAliases() = 0;
    virtual Task<std::optional<Alias>> getAlias(std::string aliasProductionCode) = 0;
    virtual Task<void> saveAlias(Alias alias) = 0;
    virtual Task<void> deleteAlias(std::string aliasProductionCode) = 0;
    virtual Task<void> bulkDelete(std::vector<std::string> aliasProductionCodes) = 0;
    virtual std::vector<Alias> getUnlinkedAliases() = 0;
    // Read the store again and replace the content of the matching cache.
    virtual Task<std::vector<LocalAlias>> getAllLocalAliases() = 0;
    virtual Task<std::vector<SoundAlias>> getAllSoundAliases() = 0;
    virtual Task<std::vector<MusicAlias>> getAllMusicAliases() = 0;
    virtual Task<std::vector<GlobalAlias>> getAllGlobalAliases() = 0;
    // Views of the caches; they show later refreshes.
    virtual const std::vector<LocalAlias>& localAliases() const = 0;
    virtual const std::vector<SoundAlias>& soundAliases() const = 0;
    virtual Task<std::optional<AliasModel>> getAliasModelByAssetVariantId(std::int64_t vornAssetVariantId) = 0;
    virtual Task<std::optional<std::int64_t>> getAssetVariantId(std::string assetVariantProductionCode) = 0;
    // The given codes, in order and with repeats, that name installed music aliases.
    virtual Task<std::vector<std::string>> filterOutNotExistMusicAliasProductionCodes(
        std::vector<std::string> aliasProductionCodes) = 0;
    // The alias production codes each write touched.
    virtual Stream<std::vector<std::string>>& changes() = 0;
};

class AliasRepository : public IAliasRepository, public Reactive<std::vector<std::string>> {
public:
    explicit AliasRepository(std::shared_ptr<IAliasDataProvider> store);

    Task<std::vector<Alias>> getAllAliases() override;
    Task<std::optional<Alias>> getAlias(std::string aliasProductionCode) override;
    Task<void> saveAlias(Alias alias) override;
    Task<void> deleteAlias(std::string aliasProductionCode) override;
    Task<void> bulkDelete(std::vector<std::string> aliasProductionCodes) override;
    std::vector<Alias> getUnlinkedAliases() override;
    Task<std::vector<LocalAlias>> getAllLocalAliases() override;
    Task<std::vector<SoundAlias>> getAllSoundAliases() override;
    Task<std::vector<MusicAlias>> getAllMusicAliases() override;
    Task<std::vector<GlobalAlias>> getAllGlobalAliases() override;
    const std::vector<LocalAlias>& localAliases() const override { return m_localAliases; }
    const std::vector<SoundAlias>& soundAliases() const override { return m_soundAliases; }
    Task<std::optional<AliasModel>> getAliasModelByAssetVariantId(std::int64_t vornAssetVariantId) override;
    Task<std::optional<std::int64_t>> getAssetVariantId(std::string assetVariantProductionCode) override;
    Task<std::vector<std::string>> filterOutNotExistMusicAliasProductionCodes(
        std::vector<std::string> aliasProductionCodes) override;
    Stream<std::vector<std::string>>& changes() override { return dataStream(); }

private:
    std::shared_ptr<IAliasDataProvider> m_store;
    std::vector<LocalAlias> m_localAliases;
    std::vector<SoundAlias> m_soundAliases;
};

}  // namespace lw
