#pragma once

// The configuration store on the shared database, and the repository that decides which
// configuration is current: the last stored one, else the built-in default document
// (stored on first use). Each newly current configuration is published on the data
// stream and sets the application-wide music history and playlist lengths.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/configuration_asset.h"
#include "runtime/reactive.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class IConfigurationDataProvider {
public:
    virtual ~IConfigurationDataProvider() = default;
    // Adds the record under the asset's own id; an existing record of that id fails the write.
    virtual Task<void> create(std::string id, ConfigurationAsset asset) = 0;
    // Adds the record under the asset's own id, replacing one of the same id.
    virtual Task<void> update(std::string id, ConfigurationAsset asset) = 0;
    virtual Task<std::optional<ConfigurationAsset>> read(std::string id) = 0;
    // Every record, in database order.
    virtual Task<std::vector<ConfigurationAsset>> readAll() = 0;
    virtual Task<void> remove(std::string id) = 0;
    virtual Task<std::optional<ConfigurationAsset>> getVornAssetVariantId(std::int64_t vornAssetVariantId) = 0;
};

class VaultConfigurationDataProvider : public IConfigurationDataProvider {
public:
    // Takes the shared database from the service locator.
    VaultConfigurationDataProvider();

    Task<void> create(std::string id, ConfigurationAsset asset) override;
    Task<void> update(std::string id, ConfigurationAsset asset) override;
    Task<std::optional<ConfigurationAsset>> read(std::string id) override;
    Task<std::vector<ConfigurationAsset>> readAll() override;
    Task<void> remove(std::string id) override;
    Task<std::optional<ConfigurationAsset>> getVornAssetVariantId(std::int64_t vornAssetVariantId) override;

private:
    std::shared_ptr<Vault> m_vault;
    ConfigurationMapper m_mapper;
};

class IConfigurationRepository {
public:
    virtual ~IConfigurationRepository() = default;
    virtual Task<ConfigurationAsset> load() = 0;
    virtual Task<void> applyConfigDefaultConfigIfAllowed() = 0;
    virtual const ConfigurationAsset& current() const = 0;
    virtual Stream<ConfigurationAsset>& dataStream() = 0;
};

class ConfigurationRepository : public IConfigurationRepository, public Reactive<ConfigurationAsset> {
public:
    static constexpr const char* defaultConfigAsset = "assets/config/default.lwconfig";

    explicit ConfigurationRepository(std::shared_ptr<IConfigurationDataProvider> store);

    // The last stored configuration, else the built-in default (then stored); published.
    Task<ConfigurationAsset> load() override;
    // After an application update: the built-in default replaces a stored default, unless
    // an installed configuration (one with a hash) is current.
    Task<void> applyConfigDefaultConfigIfAllowed() override;
    const ConfigurationAsset& current() const override { return m_current; }
    Stream<ConfigurationAsset>& dataStream() override { return Reactive<ConfigurationAsset>::dataStream(); }

    // The built-in default document, read and logged; sets the application-wide lengths.
    static ConfigurationAsset readDefaultConfig();

private:
    static ConfigurationAsset fromDatabase(const std::vector<ConfigurationAsset>& stored);

    std::shared_ptr<IConfigurationDataProvider> m_store;
    ConfigurationAsset m_current;
};

}  // namespace lw
