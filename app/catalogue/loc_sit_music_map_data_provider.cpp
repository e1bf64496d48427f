/*
 * Stores music-map entries in the shared database, translating between model and record with one
 * mapper. The helpers addAll and removeIndexes open no transaction themselves; the public
 * operations wrap them in a single write, which lets a replacement combine removal and insertion
 * as one change. Removal always comes first, since the new entries may have the same keys as the
 * old ones. Reads go straight to the database without a transaction opened here.
 */
#include "catalogue/loc_sit_music_map_data_provider.h"

#include <algorithm>

#include "services/service_locator.h"

namespace lw {

namespace {

// Well below the database's limit of 999 bound arguments per statement.
constexpr std::size_t kIndexesPerQuery = 400;

}  // namespace

VaultLocSitMusicDataProvider::VaultLocSitMusicDataProvider()
    : VaultLocSitMusicDataProvider(ServiceLocator::instance().get<Vault>()) {}

VaultLocSitMusicDataProvider::VaultLocSitMusicDataProvider(std::shared_ptr<Vault> vault) : m_vault(std::move(vault)) {}

std::vector<LocSitMusicMap> VaultLocSitMusicDataProvider::entriesOf(
    const std::vector<LocSitMusicMapSchema>& records) const {
    std::vector<LocSitMusicMap> entries;
    entries.reserve(records.size());
    for (const LocSitMusicMapSchema& record : records) {
        entries.push_back(m_mapper.mapToA(record));
    }
    return entries;
}

// Must run inside m_vault->write, as its callers do. Entries are added as given, with no check for
// an existing or repeated one.
void VaultLocSitMusicDataProvider::addAll(const std::vector<LocSitMusicMap>& entries) {
    for (const LocSitMusicMap& entry : entries) {
        m_vault->add(m_mapper.mapToB(entry));
    }
}

// Works in batches because each key binds two arguments: 400 keys make 800, below the limit. With
// 900 keys the batches hold 400, 400 and 100. An empty list runs no query.
void VaultLocSitMusicDataProvider::removeIndexes(const std::vector<LocSitIndex>& indexes) {
    const std::string& className = LocSitMusicMapSchema::schema().name;
    for (std::size_t first = 0; first < indexes.size(); first += kIndexesPerQuery) {
        const std::size_t last = std::min(indexes.size(), first + kIndexesPerQuery);
        VaultQuery query;
        for (std::size_t i = first; i < last; ++i) {
            // Each key is a bracketed pair joined by OR, and its arguments must be appended in the
            // order of its question marks, location first. Otherwise a situation would be compared
            // with a location code.
            query.where += (i == first ? "" : " OR ");
            query.where += "(locationAliasProductionCode = ? AND situation = ?)";
            query.arguments.emplace_back(indexes[i].locationAliasProductionCode);
            query.arguments.emplace_back(indexes[i].situation);
        }
        for (const VaultObject& object : m_vault->objects(className, query)) {
            m_vault->deleteObject(className, object.rowId);
        }
    }
}

Task<std::vector<LocSitMusicMap>> VaultLocSitMusicDataProvider::read(LocSitIndex index) {
    // Built outside the co_return: g++ 12 frees braced temporaries of a coroutine twice.
    VaultQuery query;
    query.where = "locationAliasProductionCode = ? AND situation = ?";
    // The index is this call's own copy, so its strings can be moved into the query.
    query.arguments.emplace_back(std::move(index.locationAliasProductionCode));
    query.arguments.emplace_back(std::move(index.situation));
    co_return entriesOf(m_vault->query<LocSitMusicMapSchema>(query));
}

Task<std::vector<LocSitMusicMap>> VaultLocSitMusicDataProvider::getAll() {
    co_return entriesOf(m_vault->all<LocSitMusicMapSchema>());
}

Task<void> VaultLocSitMusicDataProvider::bulkCreate(std::vector<LocSitMusicMap> entries) {
    m_vault->write([&] { addAll(entries); });
    co_return;
}

Task<void> VaultLocSitMusicDataProvider::deleteAll() {
    m_vault->write([&] { m_vault->removeAll<LocSitMusicMapSchema>(); });
    co_return;
}

Task<void> VaultLocSitMusicDataProvider::deleteAllEntriesForIndexes(std::vector<LocSitIndex> indexes) {
    // Returns before opening a write transaction, as there is nothing to remove.
    if (indexes.empty()) {
        co_return;
    }
    m_vault->write([&] { removeIndexes(indexes); });
}

Task<void> VaultLocSitMusicDataProvider::replaceAll(std::vector<LocSitMusicMap> entries) {
    m_vault->write([&] {
        // An empty entries list is accepted and leaves the table empty.
        m_vault->removeAll<LocSitMusicMapSchema>();
        addAll(entries);
    });
    co_return;
}

Task<void> VaultLocSitMusicDataProvider::replaceEntriesForIndexes(std::vector<LocSitIndex> indexes,
                                                                  std::vector<LocSitMusicMap> entries) {
    m_vault->write([&] {
        // With no indexes this removes nothing and the call only adds. The entries are not checked
        // against the indexes: one with another key is added beside those already stored for it.
        removeIndexes(indexes);
        addAll(entries);
    });
    co_return;
}

// One connection on one thread reads every commit it made: nothing to catch up with.
Task<void> VaultLocSitMusicDataProvider::refresh() { co_return; }

}  // namespace lw
