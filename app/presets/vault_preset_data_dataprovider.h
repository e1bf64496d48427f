#pragma once

// The preset store: the only code that reads and writes preset records. It works on the
// shared database that the database start-up registered in the service locator, and each
// operation does its database work when called (every write is one write transaction, so
// a stored preset is replaced whole or not at all) and returns a completed task. Mapping
// and database failures reach the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/preset_data.h"
#include "model/preset_data_schema.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class IPresetDataDataProvider {
public:
    virtual ~IPresetDataDataProvider() = default;
    // Stores the preset under its own id (the given id is not used), replacing a stored one.
    virtual Task<void> create(std::string id, PresetData preset) = 0;
    virtual Task<std::optional<PresetData>> read(std::string id) = 0;
    // Stores the preset under its own id when a record with the given id exists; otherwise
    // logs and stores nothing.
    virtual Task<void> update(std::string id, PresetData preset) = 0;
    virtual Task<void> remove(std::string id) = 0;
    virtual Task<std::vector<PresetData>> getAllPresets() = 0;
    virtual Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t assetVariantId) = 0;
    virtual Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string productionCode) = 0;
};

class VaultPresetDataDataprovider : public IPresetDataDataProvider {
public:
    // Takes the shared database from the service locator.
    VaultPresetDataDataprovider();

    Task<void> create(std::string id, PresetData preset) override;
    Task<std::optional<PresetData>> read(std::string id) override;
    Task<void> update(std::string id, PresetData preset) override;
    Task<void> remove(std::string id) override;
    Task<std::vector<PresetData>> getAllPresets() override;
    Task<std::optional<PresetData>> getByVornAssetVariantId(std::int64_t assetVariantId) override;
    Task<std::optional<PresetData>> getByVornAssetVariantProductionCode(std::string productionCode) override;

private:
    std::shared_ptr<Vault> m_vault;
    PresetDataMapper m_mapper;
};

}  // namespace lw
