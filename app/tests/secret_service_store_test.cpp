/*
 * Runs the secret store, alone and beneath PersistentStorage, either against a real Secret Service
 * or with a bus address meant to lead nowhere. LW_TEST_KEYRING decides which: each fixture skips
 * itself in the environment meant for the other, so one run exercises one half. Store calls return
 * tasks, and the tests pump until a task is done before they take its result. The keyring fixture
 * empties its own service name after each test, while the other one swaps the bus address and puts
 * it back.
 */
#include "storage/secret_service_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/persistent_storage.h"
#include "test_support.h"

// The suite SecretServiceStoreIntegration talks to a real Secret Service; CTest runs it
// through run_with_keyring.sh, which provides a throw-away keyring and sets
// LW_TEST_KEYRING. Everything else in the application tests uses the in-memory store.

namespace lw::test {
namespace {

// Only the presence of the variable counts: LW_TEST_KEYRING set to an empty text also means a
// keyring is there.
bool insideTestKeyring() { return std::getenv("LW_TEST_KEYRING") != nullptr; }

// Pumps until the task is done, then hands out its result, which rethrows if the task failed. The
// task is taken by value and so lives in this frame while the pumping runs. It serves void tasks
// too, since a void function may return a void expression.
template <class T>
T waitFor(Task<T> task) {
    EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
    return task.result();
}

// Passes the task's value on and notes its index when it finished.
template <class T>
Task<T> noteWhenDone(std::vector<int>* finished, int index, Task<T> task) {
    // If the awaited task fails, the index is not noted and the exception passes on into this
    // task's own result.
    T value = co_await task;
    finished->push_back(index);
    co_return value;
}

// A void task has no value to keep, so the template above cannot serve it. For void tasks overload
// resolution prefers this plain function.
Task<void> noteWhenDone(std::vector<int>* finished, int index, Task<void> task) {
    co_await task;
    finished->push_back(index);
}

class SecretServiceStoreIntegration : public AppTest {
protected:
    void SetUp() override {
        // A skip returns from SetUp and the test body does not run, but TearDown still does. The
        // store is then null and the base fixture was not set up, which is why TearDown checks for
        // both.
        if (!insideTestKeyring()) {
            GTEST_SKIP() << "needs the throw-away keyring of run_with_keyring.sh";
        }
        AppTest::SetUp();
        // Each test its own service name, so a run never sees another test's items.
        serviceName = std::string("lorewell-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store = std::make_shared<SecretServiceStore>(serviceName);
    }
    void TearDown() override {
        if (store) {
            // The list is a finished map of its own, so removing items from the service does not
            // disturb the loop.
            for (const auto& [key, value] : waitFor(store->readAll())) {
                waitFor(store->remove(key));
            }
        }
        if (insideTestKeyring()) {
            AppTest::TearDown();
        }
    }

    std::string serviceName;
    std::shared_ptr<SecretServiceStore> store;
};

// An empty value has to come back as an empty text, distinct from the nullopt of a key that was
// not written, and containsKey draws the same line.
TEST_F(SecretServiceStoreIntegration, StoresReadsListsAndDeletesValues) {
    waitFor(store->write("alpha", "1"));
    waitFor(store->write("empty", ""));
    waitFor(store->write("unicode", "gr\xC3\xBC\xC3\x9F, \xE2\x82\xAC and \"quotes\""));
    // Another service's item stays out of this service's list.
    SecretServiceStore other(serviceName + "-other");
    waitFor(other.write("alpha", "elsewhere"));

    EXPECT_EQ(waitFor(store->read("alpha")), std::optional<std::string>("1"));
    EXPECT_EQ(waitFor(store->read("empty")), std::optional<std::string>(""));
    EXPECT_EQ(waitFor(store->read("unicode")),
              std::optional<std::string>("gr\xC3\xBC\xC3\x9F, \xE2\x82\xAC and \"quotes\""));
    EXPECT_EQ(waitFor(store->read("missing")), std::nullopt);
    EXPECT_TRUE(waitFor(store->containsKey("empty")));
    EXPECT_FALSE(waitFor(store->containsKey("missing")));

    // Writing an existing key replaces its value.
    waitFor(store->write("alpha", "2"));
    EXPECT_EQ(waitFor(store->readAll()),
              (std::map<std::string, std::string>{
                  {"alpha", "2"}, {"empty", ""}, {"unicode", "gr\xC3\xBC\xC3\x9F, \xE2\x82\xAC and \"quotes\""}}));

    waitFor(store->remove("alpha"));
    // Removing an unknown key has to finish without an error; waitFor would rethrow one and fail
    // the test.
    waitFor(store->remove("missing"));
    EXPECT_EQ(waitFor(store->read("alpha")), std::nullopt);
    EXPECT_EQ(waitFor(store->readAll()).size(), 2u);
    EXPECT_EQ(waitFor(other.read("alpha")), std::optional<std::string>("elsewhere"));
    // TearDown only clears the items of serviceName, so this one has to be removed here.
    waitFor(other.remove("alpha"));
}

// Ten operations start without waiting, and the finishing order must equal the starting order.
// Each read of plan then sees what the step before it left: first, second, and an empty text after
// the removal.
TEST_F(SecretServiceStoreIntegration, ConcurrentOperationsRunInTheOrderTheyAsked) {
    PersistentStorage storage(store);
    std::vector<int> finished;
    // The generic parameter lets one lambda pick either overload of noteWhenDone. The lambda
    // refers to finished, which therefore has to outlive the wrapped tasks.
    auto step = [&finished](int index, auto task) { return noteWhenDone(&finished, index, std::move(task)); };
    auto voidStep = step;

    // Nothing waits between the calls: all of them queue at the lock at once.
    Task<void> write1 = voidStep(0, storage.writeString("plan", "first"));
    Task<std::string> read1 = step(1, storage.readString("plan"));
    Task<void> write2 = voidStep(2, storage.writeString("plan", "second"));
    Task<std::string> read2 = step(3, storage.readString("plan"));
    Task<void> switchOn = voidStep(4, storage.saveSceneBlurEnabled(false));
    Task<bool> blur = step(5, storage.loadSceneBlurEnabled());
    Task<void> removal = voidStep(6, storage.implementation().remove("plan"));
    Task<std::string> read3 = step(7, storage.readString("plan"));
    Task<void> reloadOff = voidStep(8, storage.writeBool("resourceReload", false));
    Task<bool> reload = step(9, storage.readBool("resourceReload"));

    ASSERT_TRUE(pumpUntil([&] { return finished.size() == 10; }));
    write1.result();
    EXPECT_EQ(read1.result(), "first");
    write2.result();
    EXPECT_EQ(read2.result(), "second");
    switchOn.result();
    EXPECT_FALSE(blur.result());
    removal.result();
    EXPECT_EQ(read3.result(), "");
    reloadOff.result();
    EXPECT_FALSE(reload.result());
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Step 6 removed plan, so the two switches are left, each stored as the text false.
    EXPECT_EQ(waitFor(store->readAll()),
              (std::map<std::string, std::string>{{"resourceReload", "false"}, {"sceneBlurEnabled", "false"}}));
}

// Without a session bus every call fails and says why.
class SecretServiceStoreUnavailable : public AppTest {
protected:
    void SetUp() override {
        if (insideTestKeyring()) {
            GTEST_SKIP() << "a Secret Service is running";
        }
        AppTest::SetUp();
        // Unset and set must be told apart, hence the optional: TearDown restores an address that
        // was there and unsets the variable otherwise.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            m_savedAddress = address;
        }
        const std::string nowhere = "unix:path=" + home + "/no-session-bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
    }
    void TearDown() override {
        // SetUp changed nothing when it skipped, so there is nothing to undo.
        if (insideTestKeyring()) {
            return;
        }
        if (m_savedAddress) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        AppTest::TearDown();
    }

private:
    std::optional<std::string> m_savedAddress;
};

TEST_F(SecretServiceStoreUnavailable, EveryCallFailsNamingTheMissingService) {
    auto store = std::make_shared<SecretServiceStore>("lorewell-test");
    Task<std::optional<std::string>> reading = store->read("devMenu");
    ASSERT_TRUE(pumpUntil([&] { return reading.isDone(); }));
    try {
        reading.result();
        FAIL() << "reading without a Secret Service should fail";
    } catch (const SecureStoreUnavailableException& error) {
        // Searching backwards from position 0 can only match at the very start. The prefix is
        // fixed this way, and the reason that follows it stays open.
        EXPECT_EQ(error.message().rfind("no Secret Service available on the session bus: ", 0), 0u) << error.message();
    }

    // What the preferences start-up step meets when it loads the developer switches.
    PersistentStorage storage(store);
    Task<bool> devMenu = storage.loadDevMenuState();
    ASSERT_TRUE(pumpUntil([&] { return devMenu.isDone(); }));
    EXPECT_THROW(devMenu.result(), SecureStoreUnavailableException);
    // The failed load must have given the lock back, or later operations would queue behind it.
    EXPECT_FALSE(storage.implementation().lock().isLocked());
}

}  // namespace
}  // namespace lw::test
