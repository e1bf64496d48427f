#pragma once

// The backend environments (production and staging): six settings each, held by the
// protected settings store as map texts and decoded once at start-up. Every backend call
// and token request asks for the selected one anew, so a switch takes effect at the next
// call.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/lwsih.h"
#include "backend/selected_environment_key_data_provider.h"
#include "runtime/task.h"
#include "services/bloc.h"
#include "services/json_readers.h"

namespace lw {

struct EnvironmentModel {
    std::string clientId;
    std::string clientSecret;
    std::string anonymousUserName;
    std::string anonymousUserPassword;
    std::string vornTacUrl;
    std::string vornAuthUrl;

    // All six keys required as texts; a reading failure is wrapped in LWWrappedException
    // without the object's text, which holds secrets.
    static EnvironmentModel fromJson(const OrderedJson& json);
    OrderedJson toJson() const;
    bool operator==(const EnvironmentModel&) const = default;
};

struct Environment {
    EnvironmentModel model;
};

class IEnvironmentRepository {
public:
    virtual ~IEnvironmentRepository() = default;
    virtual void storeEnvironment(EnvironmentKey key, EnvironmentModel model) = 0;
    // A key without an entry is a programming error (LWException).
    virtual Environment getEnvironment(EnvironmentKey key) const = 0;
};

class EnvironmentRepository : public IEnvironmentRepository {
public:
    void storeEnvironment(EnvironmentKey key, EnvironmentModel model) override;
    Environment getEnvironment(EnvironmentKey key) const override;

private:
    std::map<EnvironmentKey, EnvironmentModel> m_environments;
};

class IEnvironmentReadService {
public:
    virtual ~IEnvironmentReadService() = default;
    virtual Environment getSelectedEnvironment() const = 0;
};

class EnvironmentReadService : public IEnvironmentReadService {
public:
    EnvironmentReadService(std::shared_ptr<const ISelectedEnvironmentKeyDataProvider> keys,
                           std::shared_ptr<const IEnvironmentRepository> repository)
        : m_keys(std::move(keys)), m_repository(std::move(repository)) {}
    Environment getSelectedEnvironment() const override;

private:
    std::shared_ptr<const ISelectedEnvironmentKeyDataProvider> m_keys;
    std::shared_ptr<const IEnvironmentRepository> m_repository;
};

class IEnvironmentWriteService {
public:
    virtual ~IEnvironmentWriteService() = default;
    virtual Task<void> loadAllEnvironmentData() = 0;
};

class EnvironmentWriteService : public IEnvironmentWriteService {
public:
    EnvironmentWriteService(std::shared_ptr<IEnvironmentRepository> repository, std::shared_ptr<const ILWSIH> sih)
        : m_repository(std::move(repository)), m_sih(std::move(sih)) {}
    // Staging first, then production.
    Task<void> loadAllEnvironmentData() override;

private:
    std::shared_ptr<IEnvironmentRepository> m_repository;
    std::shared_ptr<const ILWSIH> m_sih;
};

namespace EnvironmentDecoding {
// The map text "{KEY: value, KEY: value}" as a JSON object of texts: every "key: value"
// pair whose value runs up to the next comma. Values are copied without escaping, so a
// value with a double quote or backslash fails as JSON; the FormatException names neither
// keys nor values.
OrderedJson decodeStringFromRuntimeDefine(std::string_view text);
}  // namespace EnvironmentDecoding

// The selected environment as a state holder; select() stores the key first.
class VornEnvironmentCubit : public Cubit<EnvironmentKey> {
public:
    VornEnvironmentCubit(std::shared_ptr<ISelectedEnvironmentKeyDataProvider> keys, EnvironmentKey initial)
        : Cubit<EnvironmentKey>(initial), m_keys(std::move(keys)) {}
    Task<void> select(EnvironmentKey key);

private:
    std::shared_ptr<ISelectedEnvironmentKeyDataProvider> m_keys;
};

// Fills the process-wide database key (dbKey()) from the protected store's DbKey entry.
void loadDbKeyFromProtectedSettings(const ILWSIH& sih);

}  // namespace lw
