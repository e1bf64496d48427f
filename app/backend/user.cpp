/*
 * Builds account values, converts them to and from database records and decides which account is
 * current. UserRepository works through an IUserDataProvider; the vault-backed one maps with
 * UserMapper and sends creates and updates through one write path. The current account is simply
 * the record with the newest timestamp, so stamping a user is what selects it. Adding or updating
 * also copies the e-mail and name into GlobalData, then returns the record as read back from the
 * store.
 */
#include "backend/user.h"

#include "backend/vorn_records.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/service_locator.h"
#include "storage/vault.h"

namespace lw {

// An absent argument keeps the old value, so this can replace a token but never clear one. For
// example, copyWith(nullopt, nullopt, now) changes the timestamp alone.
User User::copyWith(std::optional<std::string> newAccessToken, std::optional<std::string> newRefreshToken,
                    std::optional<DateTime> newTimestamp) const {
    User copy = *this;
    if (newAccessToken) {
        copy.accessToken = std::move(newAccessToken);
    }
    if (newRefreshToken) {
        copy.refreshToken = std::move(newRefreshToken);
    }
    if (newTimestamp) {
        copy.timestamp = *newTimestamp;
    }
    return copy;
}

// The flag alone is not enough: the name must be present and contain the marker text at some
// position.
bool User::isAnonymousUser() const {
    return isAnonymous && userName && userName->find("anonymous_lwa") != std::string::npos;
}

namespace {
DateTime utcNow() { return DateTime::now().toUtc(); }
}  // namespace

// The id is a constant, so each anonymous user built here addresses the same record. The tokens
// stay unset.
User UserFactory::createAnonymousUser() const {
    const EnvironmentModel environment = m_environments->getSelectedEnvironment().model;
    User user;
    user.id = User::kAnonymousId;
    user.email = m_anonymousEmail;
    user.password = environment.anonymousUserPassword;
    user.userName = environment.anonymousUserName;
    user.isAnonymous = true;
    user.timestamp = utcNow();
    return user;
}

// Leaves userName unset, which toSchema stores as "unknown". The fresh timestamp makes this
// temporary user the current account once it is added, so token updates land on its record.
User UserFactory::createLoggingUser(std::string loginName, std::string password) const {
    User user;
    user.id = User::kTempId;
    user.email = std::move(loginName);
    user.password = std::move(password);
    user.timestamp = utcNow();
    return user;
}

// The result carries no tokens; a caller that has them adds them with copyWith.
User UserFactory::createUserfromCustomerDetail(const CustomerDetailDto& customer, std::string password) const {
    if (!customer.id) {
        throw LWException("The customer record has no id");
    }
    User user;
    user.id = *customer.id;
    user.email = customer.email;
    user.userName = customer.username;
    // A customer record that doesn't say counts as a named account.
    user.isAnonymous = customer.anonymous.value_or(false);
    user.password = std::move(password);
    user.timestamp = utcNow();
    return user;
}

User UserFactory::createUserfromSchema(const UserSchema& record) const {
    User user;
    user.id = record.id;
    user.email = record.email;
    user.password = record.password;
    user.userName = record.userName;
    user.isAnonymous = record.isAnonymous;
    user.accessToken = record.accessToken;
    user.refreshToken = record.refreshToken;
    // Keeps the stored time instead of stamping now, so reading a record doesn't change which one
    // is newest.
    user.timestamp = record.timestamp;
    return user;
}

User UserMapper::toModel(const UserFactory& factory, const UserSchema& record) {
    return factory.createUserfromSchema(record);
}

UserSchema UserMapper::toSchema(const User& user) {
    UserSchema record;
    record.id = user.id;
    record.email = user.email;
    record.password = user.password;
    record.userName = user.userName.value_or("unknown");
    record.isAnonymous = user.isAnonymous;
    // A default-constructed DateTime stands for "not set".
    record.timestamp = user.timestamp == DateTime() ? utcNow() : user.timestamp;
    record.accessToken = user.accessToken;
    record.refreshToken = user.refreshToken;
    return record;
}

VaultUserDataProvider::VaultUserDataProvider(std::shared_ptr<const UserFactory> factory)
    : m_vault(ServiceLocator::instance().get<Vault>()), m_factory(std::move(factory)) {}

std::optional<User> VaultUserDataProvider::read(const std::string& id) const {
    const auto record = m_vault->find<UserSchema>(id);
    return record ? std::optional<User>(UserMapper::toModel(*m_factory, *record)) : std::nullopt;
}

void VaultUserDataProvider::write(const User& user) {
    const UserSchema record = UserMapper::toSchema(user);
    // Create and update both end here, so this one call has to serve new ids and ids already
    // stored.
    m_vault->write([&] { m_vault->add(record, true); });
}

void VaultUserDataProvider::create(const std::string&, const User& user) { write(user); }

void VaultUserDataProvider::update(const std::string&, const User& user) { write(user); }

void VaultUserDataProvider::remove(const std::string& id) {
    m_vault->write([&] {
        // Removal works by row id, so the row is looked up first; an unknown id changes nothing.
        if (const auto row = m_vault->findRow<UserSchema>(id)) {
            m_vault->removeRow<UserSchema>(row->rowId);
        }
    });
}

void VaultUserDataProvider::deleteAllUsers() {
    m_vault->write([&] { m_vault->removeAll<UserSchema>(); });
}

std::optional<User> VaultUserDataProvider::getLastUser() const {
    // "TRUEPREDICATE SORT(timestamp DESC)": the newest record first.
    const auto records = m_vault->query<UserSchema>(VaultQuery{{}, {}, "timestamp DESC"});
    return records.empty() ? std::nullopt : std::optional<User>(UserMapper::toModel(*m_factory, records.front()));
}

namespace {
void setGlobalUser(const User& user) {
    GlobalData::instance().user.email = user.email;
    // A missing name becomes empty here, while the stored record gets "unknown".
    GlobalData::instance().user.name = user.userName.value_or("");
}
}  // namespace

// Returns the stored form, which can differ from what was passed in: a user without a name comes
// back named "unknown".
User UserRepository::readBack(const std::string& id) const {
    auto stored = m_store->read(id);
    if (!stored) {
        throw LWException("The user record could not be read back after writing it");
    }
    return std::move(*stored);
}

Task<std::optional<User>> UserRepository::getLastUser() { co_return m_store->getLastUser(); }

Task<User> UserRepository::getCurrentUser() {
    if (auto last = m_store->getLastUser()) {
        co_return std::move(*last);
    }
    // With an empty store this getter writes: it adds the anonymous record and sets the global
    // user.
    User anonymous = m_factory->createAnonymousUser();
    co_return co_await addUser(std::move(anonymous));
}

Task<std::optional<User>> UserRepository::getUser(std::string id) { co_return m_store->read(id); }

// Keeps the caller's timestamp, unlike updateUser, so the added user becomes current only if no
// stored record is newer.
Task<User> UserRepository::addUser(User user) {
    m_store->create(user.id, user);
    setGlobalUser(user);
    co_return readBack(user.id);
}

Task<User> UserRepository::updateUser(User user) {
    setGlobalUser(user);
    // The new stamp makes the updated user the newest record and so the current account.
    const User stamped = user.copyWith(std::nullopt, std::nullopt, utcNow());
    m_store->update(stamped.id, stamped);
    co_return readBack(stamped.id);
}

// The tokens go to whichever record is newest, which during a named login is the temporary one.
Task<User> UserRepository::updateCurrentUserToken(std::string accessToken, std::string refreshToken) {
    User current = co_await getCurrentUser();
    User updated = co_await updateUser(current.copyWith(std::move(accessToken), std::move(refreshToken)));
    Logger::instance().info(LogModule::user, "Updated user token : " + updated.userName.value_or(""));
    co_return updated;
}

Task<void> UserRepository::deleteUser(std::string id) {
    m_store->remove(id);
    co_return;
}

Task<void> UserRepository::deleteAllUsers() {
    m_store->deleteAllUsers();
    co_return;
}

}  // namespace lw
