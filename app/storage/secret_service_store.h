#pragma once

// The secure key/value store on Linux: items of the freedesktop Secret Service (the
// user's keyring, e.g. gnome-keyring) reached through libsecret over the D-Bus session
// bus.
//
// Fixed options: every item carries the attributes "service" (the fixed service name)
// and "key" under the schema "org.lorewell.PersistentStorage", its secret is the value
// as "text/plain", and new items go to the user's default collection. The service API
// is used directly, so libsecret never swaps in its local file backend.
//
// The blocking D-Bus calls run on Qt's worker pool; callers on the UI thread only await
// them. Without a session bus or a Secret Service every call fails with
// SecureStoreUnavailableException naming the cause.

#include <string>

#include "storage/secure_key_value_store.h"

namespace lw {

class SecretServiceStore : public ISecureKeyValueStore {
public:
    static constexpr const char* kDefaultServiceName = "lorewell";

    explicit SecretServiceStore(std::string serviceName = kDefaultServiceName);

    Task<std::optional<std::string>> read(std::string key) override;
    Task<void> write(std::string key, std::string value) override;
    Task<bool> containsKey(std::string key) override;
    Task<void> remove(std::string key) override;
    Task<std::map<std::string, std::string>> readAll() override;

    const std::string& serviceName() const { return m_serviceName; }

    // Starts connecting to the Secret Service on a worker thread and returns at once; the
    // first read then finds the connection (and its session) made. Failures are left for
    // the first real call to report.
    static void connectAhead();

private:
    std::string m_serviceName;
};

}  // namespace lw
