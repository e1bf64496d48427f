#pragma once

// The universe store on the shared database and the repository that keeps the universe
// list in memory. The list keeps the database's order; screens that order universes read
// their "displayPriority" tag. Each store operation does its database work when called
// (every write is one write transaction) and returns a completed task; database errors
// reach the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class IUniverseDataProvider {
public:
    virtual ~IUniverseDataProvider() = default;
    // Adds the record, replacing the one with the same id in place.
    virtual Task<void> create(std::string id, Universe universe) = 0;
    virtual Task<void> remove(std::string id) = 0;
    // Every record, in database order.
    virtual Task<std::vector<Universe>> listAll() = 0;
    virtual Task<std::optional<Universe>> getByVornAssetVariantId(std::int64_t vornAssetVariantId) = 0;
};

class VaultUniverseDataProvider : public IUniverseDataProvider {
public:
    // Takes the shared database from the service locator.
    VaultUniverseDataProvider();

    Task<void> create(std::string id, Universe universe) override;
    Task<void> remove(std::string id) override;
    Task<std::vector<Universe>> listAll() override;
    Task<std::optional<Universe>> getByVornAssetVariantId(std::int64_t vornAssetVariantId) override;

private:
    std::shared_ptr<Vault> m_vault;
    UniverseMapper m_mapper;
};

// The kept list is one object for the repository's life: each publication sends that
// object, so a listener sees the list's content at delivery time.
using UniverseList = std::shared_ptr<const std::vector<Universe>>;

class IUniverseRepository {
public:
    virtual ~IUniverseRepository() = default;
    // Reads every universe, keeps and publishes the list, and answers it.
    virtual Task<std::vector<Universe>> loadAll() = 0;
    virtual UniverseList universes() const = 0;
    // The first kept universe whose id text equals `id`.
    virtual std::optional<Universe> find(const std::string& id) const = 0;
    // Deletes in the store, then reads, keeps and publishes the list again.
    virtual Task<void> remove(std::string id) = 0;
    virtual Stream<UniverseList>& dataStream() = 0;
};

class UniverseRepository : public IUniverseRepository, public Reactive<UniverseList> {
public:
    explicit UniverseRepository(std::shared_ptr<IUniverseDataProvider> store);

    Task<std::vector<Universe>> loadAll() override;
    UniverseList universes() const override { return m_universes; }
    std::optional<Universe> find(const std::string& id) const override;
    Task<void> remove(std::string id) override;
    Stream<UniverseList>& dataStream() override { return Reactive<UniverseList>::dataStream(); }

private:
    std::shared_ptr<IUniverseDataProvider> m_store;
    std::shared_ptr<std::vector<Universe>> m_universes = std::make_shared<std::vector<Universe>>();
};

}  // namespace lw
