/*
 * Starts a UserBloc on a store that returns a known account but fails its writes, and checks the
 * state in which the start ends. The helper start() listens to the states, adds UserInitiated and
 * waits until the latest state is no longer UserInitializing. The exception given to the store
 * decides the outcome: a VaultException is logged and the account stays in use, while a
 * std::runtime_error leads to UserInitialError.
 */
#include "backend/user_bloc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/vault.h"
#include "test_support.h"

namespace lw::test {
namespace {

// A store holding one account that takes no writes, as a database on a full disk or in a
// read-only folder does; or one whose failure is of another kind.
class UnwritableUsers : public IUserRepository {
public:
    // The failure is kept as an exception_ptr so that rethrowing it preserves its real type, on
    // which the outcome depends.
    explicit UnwritableUsers(User stored, std::exception_ptr failure)
        : m_stored(std::move(stored)), m_failure(std::move(failure)) {}

    Task<std::optional<User>> getLastUser() override { co_return m_stored; }
    Task<User> getCurrentUser() override { co_return m_stored; }
    Task<std::optional<User>> getUser(std::string) override { co_return m_stored; }
    // The writing methods are no coroutines, unlike the reads above. They throw during the call
    // itself, before a Task exists.
    Task<User> addUser(User) override { std::rethrow_exception(m_failure); }
    Task<User> updateUser(User) override {
        ++updates;
        std::rethrow_exception(m_failure);
    }
    Task<User> updateCurrentUserToken(std::string, std::string) override { std::rethrow_exception(m_failure); }
    Task<void> deleteUser(std::string) override { std::rethrow_exception(m_failure); }
    Task<void> deleteAllUsers() override { std::rethrow_exception(m_failure); }

    // Counts attempts, as it is raised before the throw. A value of 1 therefore shows that the
    // failed update was not repeated.
    int updates = 0;

private:
    User m_stored;
    std::exception_ptr m_failure;
};

User storedAnonymous() {
    User user;
    user.id = User::kAnonymousId;
    user.email = "anonymous@lorewell.invalid";
    user.userName = "anonymous_lwa";
    user.isAnonymous = true;
    return user;
}

class UserBlocTest : public AppTest {
protected:
    std::vector<UserStatePtr> start(std::shared_ptr<UnwritableUsers> users) {
        initLogger();
        // The other three dependencies are null, as starting with a stored account does not need
        // them here. The store is shared with the test, which can read its counter after the bloc
        // is gone.
        UserBloc bloc(nullptr, nullptr, nullptr, users);
        std::vector<UserStatePtr> states;
        // Listening begins before the event is added, so that no state is missed. The subscription
        // is declared after the list its callback fills and so is destroyed before it.
        Subscription subscription = bloc.stream().listen([&](const UserStatePtr& state) { states.push_back(state); });
        bloc.add(UserInitiated());
        EXPECT_TRUE(pumpUntil(
            [&] { return !states.empty() && dynamic_cast<const UserInitializing*>(states.back().get()) == nullptr; }));
        // Lets remaining work run, so that the last entry is the final state and not one that is
        // about to be replaced.
        time.flush();
        return states;
    }
};

// The account is known; only its new timestamp is lost. The start goes on with it, and the
// log says what could not be stored.
TEST_F(UserBlocTest, AStoredAccountStaysInUseWhenTheDatabaseTakesNoWrites) {
    auto users = std::make_shared<UnwritableUsers>(
        storedAnonymous(), std::make_exception_ptr(VaultException("Cannot update a record of 'UserSchema': "
                                                                  "database or disk is full")));
    const std::vector<UserStatePtr> states = start(users);
    ASSERT_FALSE(states.empty());
    const auto* ready = dynamic_cast<const UserReadyState*>(states.back().get());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->user, storedAnonymous());
    EXPECT_EQ(users->updates, 1);
    bool logged = false;
    for (const std::string& line : logLines()) {
        logged = logged || line.find(
                               "The account's new timestamp could not be stored: Cannot update a record of "
                               "'UserSchema': database or disk is full") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Any other failure is the initialisation's own, as before.
TEST_F(UserBlocTest, AnotherFailureOfStoringTheAccountIsAnInitialError) {
    // The exception is no VaultException, so it is not taken for a refused write, and its message
    // must reach the error state unchanged.
    auto users = std::make_shared<UnwritableUsers>(storedAnonymous(),
                                                   std::make_exception_ptr(std::runtime_error("read back failed")));
    const std::vector<UserStatePtr> states = start(users);
    ASSERT_FALSE(states.empty());
    const auto* failed = dynamic_cast<const UserInitialError*>(states.back().get());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.text(), "read back failed");
}

}  // namespace
}  // namespace lw::test
