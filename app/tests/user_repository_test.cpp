/*
 * Runs the user repository against a real vault file in the test's home folder, opened with the
 * latest schemas and a fixed key. Repository calls return tasks, which the fixture completes by
 * flushing the test clock. The tests also compare what a call returns with the vault, the global
 * data and the log. Which user is current depends on when records were written, so the tests move
 * the clock between writes.
 */
#include "backend/user.h"

#include <gtest/gtest.h>

#include "backend/vorn_records.h"
#include "backend_test_support.h"
#include "database/vault_startup.h"
#include "services/service_locator.h"
#include "storage/vault.h"
#include "test_support.h"

namespace lw::test {
namespace {

class UserRepositoryTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/users.vault";
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {4, 5, 6};
        vault = Vault::open(config);
        // The store is constructed from the factory alone, so the vault is registered with the
        // locator before the store exists.
        ServiceLocator::instance().registerSingleton<Vault>(vault);
        factory = std::make_shared<UserFactory>(environments);
        store = std::make_shared<VaultUserDataProvider>(factory);
        repository = std::make_shared<UserRepository>(store, factory);
    }
    void TearDown() override {
        // The users of the vault go first. The fixture's own pointer keeps the vault alive after
        // the locator is reset, so it can still be closed.
        repository.reset();
        store.reset();
        ServiceLocator::instance().reset();
        vault->close();
        AppTest::TearDown();
    }
    // T may be void, since returning a void expression is allowed. EXPECT_TRUE does not stop the
    // test, so result() is reached even when the task is still pending.
    template <class T>
    T done(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    std::shared_ptr<Vault> vault;
    std::shared_ptr<UserFactory> factory;
    std::shared_ptr<VaultUserDataProvider> store;
    std::shared_ptr<UserRepository> repository;
};

TEST_F(UserRepositoryTest, AFreshInstallationStoresTheAnonymousUserOnce) {
    const User first = done(repository->getCurrentUser());
    EXPECT_EQ(first.id, User::kAnonymousId);
    EXPECT_EQ(first.userName, "anonymous_lwa_production");
    EXPECT_EQ(first.password, "production-anonymous-password");
    EXPECT_TRUE(first.isAnonymousUser());
    EXPECT_FALSE(first.accessToken.has_value());
    EXPECT_EQ(GlobalData::instance().user.name, "anonymous_lwa_production");
    // An equal user and a count of one, five seconds later, show that the second call read the
    // stored record instead of adding another.
    time.advance(std::chrono::seconds(5));
    EXPECT_EQ(done(repository->getCurrentUser()), first);
    EXPECT_EQ(vault->count<UserSchema>(), 1);
}

TEST_F(UserRepositoryTest, TheNewestRecordIsTheCurrentUser) {
    done(repository->addUser(factory->createLoggingUser("older@example.test", "pw1")));
    time.advance(std::chrono::seconds(3));
    CustomerDetailDto customer;
    customer.id = "customer-7";
    customer.email = "newer@example.test";
    customer.username = "newer";
    done(repository->addUser(factory->createUserfromCustomerDetail(customer, "pw2")));
    EXPECT_EQ(done(repository->getLastUser())->id, "customer-7");

    // Updating the older one makes it the newest.
    time.advance(std::chrono::seconds(3));
    // The record is written back unchanged, so the update alone must renew its place in time.
    User older = *done(repository->getUser(User::kTempId));
    done(repository->updateUser(older));
    EXPECT_EQ(done(repository->getCurrentUser()).id, User::kTempId);
    EXPECT_EQ(GlobalData::instance().user.email, "older@example.test");
    // The record keeps "unknown" for a user without a user name.
    EXPECT_EQ(GlobalData::instance().user.name, "unknown");
}

TEST_F(UserRepositoryTest, NewTokensAreStoredOnTheCurrentUserAndLoggedWithoutThem) {
    done(repository->addUser(factory->createLoggingUser("someone@example.test", "hunter2")));
    const User updated = done(repository->updateCurrentUserToken("access-AAA", "refresh-RRR"));
    EXPECT_EQ(updated.accessToken, "access-AAA");
    EXPECT_EQ(updated.refreshToken, "refresh-RRR");
    // Reading through the store bypasses the repository, which proves the token was saved and not
    // merely set on the returned user.
    EXPECT_EQ(store->read(User::kTempId)->accessToken, "access-AAA");
    // Without this flag the checks in the loop would also pass on an empty log.
    bool logged = false;
    for (const std::string& line : logLines()) {
        logged = logged || line.ends_with("[User] Updated user token : unknown");
        EXPECT_EQ(line.find("access-AAA"), std::string::npos) << line;
        EXPECT_EQ(line.find("refresh-RRR"), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged);
}

TEST_F(UserRepositoryTest, DeletingRemovesOneOrAllRecords) {
    done(repository->addUser(factory->createLoggingUser("a@example.test", "pw")));
    done(repository->addUser(factory->createAnonymousUser()));
    done(repository->deleteUser(User::kTempId));
    done(repository->deleteUser("not stored"));
    EXPECT_FALSE(done(repository->getUser(User::kTempId)).has_value());
    EXPECT_TRUE(done(repository->getUser(User::kAnonymousId)).has_value());
    // The check asks getLastUser because getCurrentUser would store the anonymous user again when
    // it finds none.
    done(repository->deleteAllUsers());
    EXPECT_FALSE(done(repository->getLastUser()).has_value());
}

TEST_F(UserRepositoryTest, TheAnonymousFlagAloneDoesNotMakeTheAnonymousAccount) {
    User user = factory->createAnonymousUser();
    // Only the name changes and the flag stays as the factory set it, so isAnonymousUser must look
    // at the name too.
    user.userName = "someone_else";
    EXPECT_FALSE(user.isAnonymousUser());
    user.userName = std::nullopt;
    EXPECT_FALSE(user.isAnonymousUser());
    EXPECT_EQ(UserMapper::toSchema(user).userName, "unknown");
    EXPECT_TRUE(factory->createLoggingUser("x", "y").isTemp());
    CustomerDetailDto withoutId;
    EXPECT_THROW(factory->createUserfromCustomerDetail(withoutId, "pw"), LWException);
}

}  // namespace
}  // namespace lw::test
