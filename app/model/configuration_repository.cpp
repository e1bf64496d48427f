/*
 * Keeps configurations in the database and settles which one the application uses. Loading takes
 * the last stored record, or reads the bundled document and stores it when the database is empty.
 * After an update, the bundled document replaces only a record with its own id and no backend
 * hash. Reading either source also sets the process-wide lengths, ahead of the assignment to
 * m_current and the publishing.
 */
#include "model/configuration_repository.h"

#include "model/model_json.h"
#include "services/asset_loader.h"
#include "services/json_document.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace {

constexpr const char* kPrefix = "LWConfig";

void configLine(const std::string& text) { Logger::instance().info(LogModule::config, text, kPrefix); }

// Each length is judged on its own: one that is unset, zero or negative leaves the value already
// in force. With a history of 50 and no playlist length, only the history changes.
void applyLengths(const ConfigurationAsset& asset) {
    if (asset.musicHistoryLength() && *asset.musicHistoryLength() > 0) {
        appMusicHistoryLength = *asset.musicHistoryLength();
    }
    if (asset.playlistLength() && *asset.playlistLength() > 0) {
        appPlaylistLength = *asset.playlistLength();
    }
}

}  // namespace

VaultConfigurationDataProvider::VaultConfigurationDataProvider() : m_vault(ServiceLocator::instance().get<Vault>()) {}

Task<void> VaultConfigurationDataProvider::create(std::string /*id*/, ConfigurationAsset asset) {
    const ConfigurationSchema record = m_mapper.mapToB(asset);
    m_vault->write([&] { m_vault->add(record, false); });
    co_return;
}

Task<void> VaultConfigurationDataProvider::update(std::string /*id*/, ConfigurationAsset asset) {
    const ConfigurationSchema record = m_mapper.mapToB(asset);
    m_vault->write([&] { m_vault->add(record, true); });
    co_return;
}

Task<std::optional<ConfigurationAsset>> VaultConfigurationDataProvider::read(std::string id) {
    std::optional<ConfigurationSchema> record = m_vault->find<ConfigurationSchema>(id);
    co_return record ? std::optional<ConfigurationAsset>(m_mapper.mapToA(*record)) : std::nullopt;
}

Task<std::vector<ConfigurationAsset>> VaultConfigurationDataProvider::readAll() {
    std::vector<ConfigurationAsset> assets;
    for (const ConfigurationSchema& record : m_vault->all<ConfigurationSchema>()) {
        assets.push_back(m_mapper.mapToA(record));
    }
    co_return assets;
}

Task<void> VaultConfigurationDataProvider::remove(std::string id) {
    if (auto row = m_vault->findRow<ConfigurationSchema>(id)) {
        m_vault->write([&] { m_vault->removeRow<ConfigurationSchema>(row->rowId); });
    }
    co_return;
}

Task<std::optional<ConfigurationAsset>> VaultConfigurationDataProvider::getVornAssetVariantId(
    std::int64_t vornAssetVariantId) {
    for (const ConfigurationSchema& record : m_vault->all<ConfigurationSchema>()) {
        // A record without a backend id never matches, since an empty optional differs from every
        // number. With several matches the first one met is returned.
        if (record.vornAssetVariantId == vornAssetVariantId) {
            co_return m_mapper.mapToA(record);
        }
    }
    co_return std::nullopt;
}

// Starting from the defaults gives current() a value before the first load.
ConfigurationRepository::ConfigurationRepository(std::shared_ptr<IConfigurationDataProvider> store)
    : m_store(std::move(store)), m_current(ConfigurationAsset::defaults()) {}

ConfigurationAsset ConfigurationRepository::readDefaultConfig() {
    const std::optional<std::string> text = assetLoader().loadString(defaultConfigAsset);
    if (!text) {
        throw LWException(std::string("Unable to load asset: ") + defaultConfigAsset);
    }
    OrderedJson json;
    try {
        json = parseJsonDocument(*text);
    } catch (const OrderedJson::parse_error& error) {
        // The JSON library's exception is translated here, so callers see FormatException for
        // malformed text and TypeError for a well-formed document that is no object, such as a
        // list.
        throw FormatException(error.what());
    }
    if (!json.is_object()) {
        throw TypeError("type '" + jsonKindName(json) +
                        "' is not a subtype of type 'Map<String, dynamic>' in type cast");
    }
    configLine(ModelJson::displayText(json));
    ConfigurationAsset asset = ConfigurationAsset::fromJson(json);
    applyLengths(asset);
    return asset;
}

ConfigurationAsset ConfigurationRepository::fromDatabase(const std::vector<ConfigurationAsset>& stored) {
    // The list must not be empty, since back() would have no element to return; both callers check
    // first.
    const ConfigurationAsset& last = stored.back();
    applyLengths(last);
    return last;
}

Task<ConfigurationAsset> ConfigurationRepository::load() {
    const std::vector<ConfigurationAsset> stored = co_await m_store->readAll();
    if (!stored.empty()) {
        m_current = fromDatabase(stored);
        configLine("Loaded config from database");
    } else {
        ConfigurationAsset fallback = readDefaultConfig();
        // Storing comes before the assignment, so a failed write leaves m_current as it was and
        // publishes nothing.
        co_await m_store->create(fallback.id().text(), fallback);
        m_current = std::move(fallback);
        configLine("Created config from bundle default.lwconfig");
    }
    notifyListeners(m_current);
    co_return m_current;
}

Task<void> ConfigurationRepository::applyConfigDefaultConfigIfAllowed() {
    const std::vector<ConfigurationAsset> stored = co_await m_store->readAll();
    std::optional<ConfigurationAsset> fallback;
    if (!stored.empty()) {
        // A package imported from a file carries no backend hash, but it is as installed as
        // a downloaded one: only the bundle's own record may be replaced by the bundle.
        const bool hashed = stored.back().vornAssetVariantHash().has_value();
        if (!hashed) {
            fallback = readDefaultConfig();
        }
        // The hash test comes first because fallback is read only for an unhashed record; swapping
        // the operands would dereference an empty optional.
        if (hashed || stored.back().id() != fallback->id()) {
            // The returned asset is dropped. The call puts the stored record's lengths in force
            // again, since reading the bundled document may just have set its own.
            fromDatabase(stored);
            configLine("Skip default.lwconfig user meta asset already applied");
            co_return;
        }
    }
    configLine("Applying default.lwconfig after app update");
    if (!fallback) {
        fallback = readDefaultConfig();
    }
    if (stored.empty()) {
        co_await m_store->create(fallback->id().text(), *fallback);
    } else {
        // Here the last stored record has the bundled document's id, so update replaces that
        // record instead of adding another.
        co_await m_store->update(fallback->id().text(), *fallback);
    }
    m_current = std::move(*fallback);
    notifyListeners(m_current);
}

}  // namespace lw
