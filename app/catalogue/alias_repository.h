#pragma once

// The alias store on the shared database and the repository on top of it.
//
// The store keeps one record per alias, keyed by its alias production code. "Database
// order" is the order in which records were first added: replacing a record updates its
// row in place, so it keeps its place and every link to it. Each operation does its
// database work when called (every write is one write transaction) and returns a
// completed task; database and mapping errors reach the caller.
//
// The repository forwards to the store and keeps the list of linked aliases in memory, in
// the store's sorted order: a read of all aliases loads it, every write through the
// repository updates it after the database, and each change publishes the list object. It
// also keeps the last lists of location and sound aliases for the screens that show the
// catalogue.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/alias_mapper.h"
#include "catalogue/alias_views.h"
#include "catalogue/loc_sit_music_map_asset_data_provider.h"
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

// The music-map side's view of the alias store.
class LocSitMapAliasStoreLinks : public ILocSitMapAliasDataProvider {
public:
    explicit LocSitMapAliasStoreLinks(std::shared_ptr<IAliasDataProvider> store) : m_store(std::move(store)) {}
    // The aliases of that kind whose variant is a music-map asset, in store order.
    Task<std::vector<LocSitMapAliasLink>> getAllLinkedAliases(AssetVariantType kind) override;
    // Stores the alias of that code with the given asset; nothing when no alias has the code.
    Task<void> update(std::string aliasProductionCode, LocSitMapAliasLink alias) override;

private:
    std::shared_ptr<IAliasDataProvider> m_store;
};

// The repository's list; one object for the repository's life, so a listener sees its
// content at delivery time.
using AliasList = std::shared_ptr<const std::vector<Alias>>;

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
    // The kept list of linked aliases; empty until the first getAllAliases.
    virtual AliasList aliases() const = 0;
    virtual Stream<AliasList>& dataStream() = 0;
};

class AliasRepository : public IAliasRepository, public ILocSitMapAliasRepository, public Reactive<AliasList> {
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
    AliasList aliases() const override { return m_aliases; }
    Stream<AliasList>& dataStream() override { return Reactive<AliasList>::dataStream(); }

    std::vector<LocSitMapAliasLink> getAllLocSitMapAliases() override;
    // Saves the kept alias of that code with the given asset; nothing when none is kept.
    Task<void> saveAlias(LocSitMapAliasLink alias) override;

private:
    void keep(const Alias& alias);
    void forget(const std::string& aliasProductionCode);

    std::shared_ptr<IAliasDataProvider> m_store;
    std::shared_ptr<std::vector<Alias>> m_aliases = std::make_shared<std::vector<Alias>>();
    std::vector<LocalAlias> m_localAliases;
    std::vector<SoundAlias> m_soundAliases;
};

}  // namespace lw
