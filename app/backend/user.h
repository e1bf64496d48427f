#pragma once

// The account in use: the shared anonymous account or a named one, with its password and
// bearer tokens, kept as a record of the encrypted database. The newest record is the
// current account.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "backend/user_schema.h"
#include "runtime/task.h"
#include "services/date_time.h"

namespace lw {

class Vault;
struct CustomerDetailDto;

struct User {
    static constexpr const char* kTempId = "temp-id";
    static constexpr const char* kAnonymousId = "a45c22be-1564-43b2-b89b-b15a4c48abb0";

    std::string id;
    std::string email;
    std::string password;
    std::optional<std::string> userName;
    bool isAnonymous = false;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    DateTime timestamp;

    User copyWith(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                  std::optional<DateTime> timestamp = std::nullopt) const;
    bool isTemp() const { return id == kTempId; }
    bool isAnonymousUser() const;
    bool operator==(const User&) const = default;
};

class UserFactory {
public:
    // The anonymous account's fixed e-mail address, a setting that is no secret.
    static constexpr const char* kAnonymousEmail = "anonymous@lorewell.invalid";

    explicit UserFactory(std::shared_ptr<const IEnvironmentReadService> environments,
                         std::string anonymousEmail = kAnonymousEmail)
        : m_environments(std::move(environments)), m_anonymousEmail(std::move(anonymousEmail)) {}

    User createAnonymousUser() const;
    User createLoggingUser(std::string loginName, std::string password) const;
    // The customer record's id must be present (LWException otherwise).
    User createUserfromCustomerDetail(const CustomerDetailDto& customer, std::string password) const;
    User createUserfromSchema(const UserSchema& record) const;

private:
    std::shared_ptr<const IEnvironmentReadService> m_environments;
    std::string m_anonymousEmail;
};

namespace UserMapper {
User toModel(const UserFactory& factory, const UserSchema& record);
// A missing timestamp becomes now, a missing user name "unknown".
UserSchema toSchema(const User& user);
}  // namespace UserMapper

class IUserDataProvider {
public:
    virtual ~IUserDataProvider() = default;
    virtual std::optional<User> read(const std::string& id) const = 0;
    virtual void create(const std::string& id, const User& user) = 0;
    virtual void update(const std::string& id, const User& user) = 0;
    virtual void remove(const std::string& id) = 0;
    virtual void deleteAllUsers() = 0;
    virtual std::optional<User> getLastUser() const = 0;
};

// User records in the shared database, which it takes from the service locator.
class VaultUserDataProvider : public IUserDataProvider {
public:
    explicit VaultUserDataProvider(std::shared_ptr<const UserFactory> factory);
    VaultUserDataProvider(std::shared_ptr<Vault> vault, std::shared_ptr<const UserFactory> factory)
        : m_vault(std::move(vault)), m_factory(std::move(factory)) {}

    std::optional<User> read(const std::string& id) const override;
    void create(const std::string& id, const User& user) override;
    void update(const std::string& id, const User& user) override;
    void remove(const std::string& id) override;
    void deleteAllUsers() override;
    std::optional<User> getLastUser() const override;

private:
    void write(const User& user);

    std::shared_ptr<Vault> m_vault;
    std::shared_ptr<const UserFactory> m_factory;
};

class IUserRepository {
public:
    virtual ~IUserRepository() = default;
    virtual Task<std::optional<User>> getLastUser() = 0;
    virtual Task<User> getCurrentUser() = 0;
    virtual Task<std::optional<User>> getUser(std::string id) = 0;
    virtual Task<User> addUser(User user) = 0;
    virtual Task<User> updateUser(User user) = 0;
    virtual Task<User> updateCurrentUserToken(std::string accessToken, std::string refreshToken) = 0;
    virtual Task<void> deleteUser(std::string id) = 0;
    virtual Task<void> deleteAllUsers() = 0;
};

class UserRepository : public IUserRepository {
public:
    UserRepository(std::shared_ptr<IUserDataProvider> store, std::shared_ptr<const UserFactory> factory)
        : m_store(std::move(store)), m_factory(std::move(factory)) {}

    Task<std::optional<User>> getLastUser() override;
    // The newest user; with none stored, the anonymous user is stored and yielded.
    Task<User> getCurrentUser() override;
    Task<std::optional<User>> getUser(std::string id) override;
    Task<User> addUser(User user) override;
    Task<User> updateUser(User user) override;
    Task<User> updateCurrentUserToken(std::string accessToken, std::string refreshToken) override;
    Task<void> deleteUser(std::string id) override;
    Task<void> deleteAllUsers() override;

private:
    User readBack(const std::string& id) const;

    std::shared_ptr<IUserDataProvider> m_store;
    std::shared_ptr<const UserFactory> m_factory;
};

}  // namespace lw
