/*
 * Converts universes to and from their database records and mirrors them in one in-memory list.
 * Reads flow from the vault through the mapper into loadAll, which refills the list and then
 * notifies listeners; find answers from that list alone, so it finds nothing until a first loadAll
 * has run.
 */
#include "catalogue/universe_repository.h"

#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace {
void universeRepositoryTrace(const std::string& text) { Logger::instance().trace(LogModule::universe, text); }
}  // namespace

VaultUniverseDataProvider::VaultUniverseDataProvider() {
    universeRepositoryTrace("create VaultUniverseDataProvider");
    universeRepositoryTrace("open VaultUniverseDataProvider");
    m_vault = ServiceLocator::instance().get<Vault>();
}

// The row's key comes from the mapped record; `id` only appears in the trace line.
Task<void> VaultUniverseDataProvider::create(std::string id, Universe universe) {
    const UniverseSchema record = m_mapper.mapToB(universe);
    universeRepositoryTrace("creating universe: id:" + id + " as " + record.toMap().dump());
    m_vault->write([&] { m_vault->add(record, true); });
    co_return;
}

Task<void> VaultUniverseDataProvider::remove(std::string id) {
    // An id without a row opens no write transaction, and the call still completes normally.
    if (auto row = m_vault->findRow<UniverseSchema>(id)) {
        universeRepositoryTrace("deleting " + row->record.toMap().dump());
        m_vault->write([&] { m_vault->removeRow<UniverseSchema>(row->rowId); });
    }
    co_return;
}

Task<std::vector<Universe>> VaultUniverseDataProvider::listAll() {
    universeRepositoryTrace("list all");
    std::vector<Universe> universes;
    for (const UniverseSchema& record : m_vault->all<UniverseSchema>()) {
        universes.push_back(m_mapper.mapToA(record));
    }
    co_return universes;
}

Task<std::optional<Universe>> VaultUniverseDataProvider::getByVornAssetVariantId(std::int64_t vornAssetVariantId) {
    // More than one record may match; the first one the query returns is the answer.
    const std::vector<UniverseSchema> records =
        m_vault->query<UniverseSchema>({"vornAssetVariantId = ?", {vornAssetVariantId}, {}});
    if (records.empty()) {
        co_return std::nullopt;
    }
    co_return m_mapper.mapToA(records.front());
}

UniverseRepository::UniverseRepository(std::shared_ptr<IUniverseDataProvider> store) : m_store(std::move(store)) {}

Task<std::vector<Universe>> UniverseRepository::loadAll() {
    // If the read throws, control leaves here: the kept list stays as it was and no listener is
    // notified.
    std::vector<Universe> loaded = co_await m_store->listAll();
    *m_universes = loaded;
    notifyListeners(m_universes);
    co_return loaded;
}

std::optional<Universe> UniverseRepository::find(const std::string& id) const {
    for (const Universe& universe : *m_universes) {
        if (universe.id().text() == id) {
            return universe;
        }
    }
    return std::nullopt;
}

Task<void> UniverseRepository::remove(std::string id) {
    co_await m_store->remove(id);
    // The reload runs even when no row matched, so listeners are notified either way.
    co_await loadAll();
}

}  // namespace lw
