#pragma once

// The music-map table of the shared database: merged entries only, one record per entry,
// found by location production code and situation. The store works on the database that
// the database start-up registered in the service locator; each operation does its work
// when called and returns a completed task. Database errors reach the caller.

#include <memory>
#include <vector>

#include "catalogue/loc_sit_music_map.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class ILocSitMusicMapDataProvider {
public:
    virtual ~ILocSitMusicMapDataProvider() = default;
    // The entries of the key, in stored order.
    virtual Task<std::vector<LocSitMusicMap>> read(LocSitIndex index) = 0;
    virtual Task<std::vector<LocSitMusicMap>> getAll() = 0;
    // Adds every entry in one write transaction.
    virtual Task<void> bulkCreate(std::vector<LocSitMusicMap> entries) = 0;
    virtual Task<void> deleteAll() = 0;
    // Removes, in one write transaction, every entry of one of the keys.
    virtual Task<void> deleteAllEntriesForIndexes(std::vector<LocSitIndex> indexes) = 0;
    // deleteAll and bulkCreate in one write transaction: no reader and no crash sees the
    // table empty or half written.
    virtual Task<void> replaceAll(std::vector<LocSitMusicMap> entries) = 0;
    // deleteAllEntriesForIndexes and bulkCreate in one write transaction.
    virtual Task<void> replaceEntriesForIndexes(std::vector<LocSitIndex> indexes,
                                                std::vector<LocSitMusicMap> entries) = 0;
    // Brings the store's view up to the latest committed state.
    virtual Task<void> refresh() = 0;
};

class VaultLocSitMusicDataProvider : public ILocSitMusicMapDataProvider {
public:
    // Takes the shared database from the service locator.
    VaultLocSitMusicDataProvider();
    explicit VaultLocSitMusicDataProvider(std::shared_ptr<Vault> vault);

    Task<std::vector<LocSitMusicMap>> read(LocSitIndex index) override;
    Task<std::vector<LocSitMusicMap>> getAll() override;
    Task<void> bulkCreate(std::vector<LocSitMusicMap> entries) override;
    Task<void> deleteAll() override;
    Task<void> deleteAllEntriesForIndexes(std::vector<LocSitIndex> indexes) override;
    Task<void> replaceAll(std::vector<LocSitMusicMap> entries) override;
    Task<void> replaceEntriesForIndexes(std::vector<LocSitIndex> indexes, std::vector<LocSitMusicMap> entries) override;
    Task<void> refresh() override;

private:
    void addAll(const std::vector<LocSitMusicMap>& entries);
    void removeIndexes(const std::vector<LocSitIndex>& indexes);
    std::vector<LocSitMusicMap> entriesOf(const std::vector<LocSitMusicMapSchema>& records) const;

    std::shared_ptr<Vault> m_vault;
    LocSitMusicMapMapper m_mapper;
};

}  // namespace lw
