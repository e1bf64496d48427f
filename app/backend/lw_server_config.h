#pragma once

// The online server configuration: a YAML document on the selected environment's asset
// host that names the oldest application version the backend still accepts, and the logic
// of the dialog that asks the user to update.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "backend/http_remote_client.h"
#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "runtime/task.h"

namespace lw {

class LWServerConfigProvider {
public:
    static constexpr const char* kPath = "/lwconfig/online_lorewell_config.yaml";

    LWServerConfigProvider(EnvironmentKey key, std::shared_ptr<const ILWSIH> sih) : m_key(key), m_sih(std::move(sih)) {}

    // Both HTTPS addresses from the asset-host entries; a second call fails, as each
    // address is set once.
    Task<void> init();
    // The staging address for staging, else the production address.
    std::string getUrl() const;

private:
    EnvironmentKey m_key;
    std::shared_ptr<const ILWSIH> m_sih;
    std::optional<std::string> m_productionUrl;
    std::optional<std::string> m_stagingUrl;
};

class LWServerConfigLoader {
public:
    // `client` is the plain HTTP client: no interceptors, no backend headers.
    LWServerConfigLoader(std::shared_ptr<const LWServerConfigProvider> provider, std::shared_ptr<IHttpClient> client)
        : m_provider(std::move(provider)), m_client(std::move(client)) {}

    // The parsed document, or none: offline, a non-200 answer, a fetch that failed three
    // times or YAML that does not parse (failures are reported, never thrown).
    Task<std::optional<YAML::Node>> load();

private:
    Task<std::optional<std::string>> fetchOnlineConfig(std::string url);

    std::shared_ptr<const LWServerConfigProvider> m_provider;
    std::shared_ptr<IHttpClient> m_client;
};

class LWServerConfigReader {
public:
    explicit LWServerConfigReader(YAML::Node document) : m_document(std::move(document)) {}
    // The last_valid_version entry that applies to `applicationVersion`, or none. Version
    // texts that cannot be compared are reported and give none.
    std::optional<YAML::Node> genericRead(const std::string& applicationVersion) const;

private:
    YAML::Node m_document;
};

class LWServerConfig {
public:
    const std::string& lastValidVersion() const { return m_lastValidVersion; }
    // Sets the last valid version from the document for the running version; a found value
    // that is no text fails with FormatException.
    void read(const YAML::Node& document, const std::string& applicationVersion);

private:
    std::string m_lastValidVersion;
};

// What the version check dialog shows and what its buttons answer.
struct LWVersionCheckScreenModel {
    struct Button {
        std::string label;
        bool result = false;
        bool operator==(const Button&) const = default;
    };

    std::string title;
    std::string text;
    // In developer mode "Continue" (yes) beside "Close Lorewell" (no); otherwise only
    // "Close Lorewell", centred.
    std::vector<Button> buttons;
    bool centred = false;

    static LWVersionCheckScreenModel create(const std::string& currentVersion, const std::string& requiredVersion,
                                            bool developerMode);
};

namespace LWVersionCheck {
// True when the running version is older than the required one. No required version, or
// a version text that cannot be compared ("2.0.0-beta"), requires no update; the latter
// is logged.
bool isUpdateRequired(const std::string& currentVersion, const std::string& requiredVersion);
}  // namespace LWVersionCheck

}  // namespace lw
