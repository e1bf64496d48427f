/*
 * Runs the persistent storage on an in-memory store whose delays, failures and call journal the
 * tests control. Operations are coroutines: a test starts one, advances the clock and takes the
 * result, which finish does in one step. The checks cover the lock that puts store calls in order,
 * the typed readers and writers that turn values into text, and the developer list, which uses the
 * same store without that lock. The storage is a singleton, so the fixture gives it a new store
 * for each test.
 */
#include "storage/persistent_storage.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_secure_store.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class PersistentStorageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        store = std::make_shared<InMemorySecureStore>();
        PersistentStorage::resetInstance(store);
    }
    void TearDown() override {
        AppTest::TearDown();
        PersistentStorage::resetInstance(std::make_shared<InMemorySecureStore>());
    }

    // Advances one second and hands over the result. result() rethrows what the operation threw,
    // which the EXPECT_THROW checks rely on. Completion is checked with EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    template <class T>
    T finish(Task<T> task) {
        time.advance(1s);
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    PersistentStorage& storage() { return PersistentStorage::instance(); }

    // The same object the storage works on. Going through values directly skips the lock and takes
    // no time on the test clock.
    std::shared_ptr<InMemorySecureStore> store;
};

TEST_F(PersistentStorageTest, ConcurrentOperationsReachTheStoreOneAtATimeInTheOrderTheyAsked) {
    // Each later call is faster: without the lock they would finish in reverse order.
    store->latencies = {50ms, 40ms, 30ms, 20ms, 10ms};
    // Run one after another, the five calls end at 50, 90, 120, 140 and 150 ms, within the 200 ms
    // advanced below.
    Task<void> write1 = storage().writeString("k", "1");
    Task<std::string> read1 = storage().readString("k");
    Task<void> write2 = storage().writeString("k", "2");
    Task<std::string> read2 = storage().readString("k");
    Task<void> removal = storage().implementation().remove("k");

    time.advance(200ms);
    ASSERT_TRUE(removal.isDone());
    EXPECT_EQ(read1.result(), "1");
    EXPECT_EQ(read2.result(), "2");
    EXPECT_EQ(store->journal, (std::vector<std::string>{
                                  "begin write k=1", "end write k=1", "begin read k", "end read k", "begin write k=2",
                                  "end write k=2", "begin read k", "end read k", "begin delete k", "end delete k"}));
    EXPECT_EQ(store->mostRunningAtOnce, 1);
    EXPECT_TRUE(store->values.empty());
}

// The read waits behind a write that fails. If the failure kept the lock, the read would never
// finish; it does, and finds the old value because the refused write changed nothing.
TEST_F(PersistentStorageTest, AFailedStoreCallReleasesTheLockAndReachesTheCaller) {
    store->values["k"] = "old";
    store->latencies = {10ms};
    store->failing = {"write k"};
    Task<void> write = storage().writeString("k", "new");
    Task<std::string> read = storage().readString("k");
    time.advance(50ms);
    ASSERT_TRUE(write.isDone());
    try {
        write.result();
        FAIL() << "the write should fail";
    } catch (const SecureStoreException& error) {
        EXPECT_EQ(error.message(), "store refused write k=new");
    }
    ASSERT_TRUE(read.isDone());
    EXPECT_EQ(read.result(), "old");
    EXPECT_FALSE(storage().implementation().lock().isLocked());
}

// readBool makes two store calls, contains and read, and takes the lock separately for each. The
// removal is already waiting and gets in between, so the key exists at the first call and is gone
// at the second, and the result is false although true was stored at the start. The lock orders
// single calls, not such pairs.
TEST_F(PersistentStorageTest, AReaderThatAsksContainsKeyFirstLetsAnotherOperationRunBeforeItsRead) {
    store->values["flag"] = "true";
    store->latencies = {10ms};
    Task<bool> reading = storage().readBool("flag");
    Task<void> removal = storage().implementation().remove("flag");
    time.advance(50ms);
    ASSERT_TRUE(reading.isDone());
    EXPECT_FALSE(reading.result());
    EXPECT_EQ(store->journal, (std::vector<std::string>{"begin contains flag", "end contains flag", "begin delete flag",
                                                        "end delete flag", "begin read flag", "end read flag"}));
}

struct SwitchCase {
    const char* name;
    const char* key;
    bool absent;
    // Filled with pointers to member functions; std::function calls them on the PersistentStorage
    // passed as the first argument.
    std::function<Task<bool>(PersistentStorage&)> load;
    std::function<Task<void>(PersistentStorage&, bool)> save;
};

TEST_F(PersistentStorageTest, SwitchLoadersReadTrueOnlyForTheTextTrueAndTheirDefaultWhenMissing) {
    const std::vector<SwitchCase> cases = {
        {"devMenu", "devMenu", false, &PersistentStorage::loadDevMenuState, &PersistentStorage::saveDevMenuState},
        {"alternative formula 8", "devUseAlternativeFormula8", false, &PersistentStorage::loadUseAlternativeFormula8,
         &PersistentStorage::saveUseAlternativeFormula8},
        {"standard layout", "devForceStandardLayout", false, &PersistentStorage::loadForceStandardLayout,
         &PersistentStorage::saveForceStandardLayout},
        {"compact sliders", "devShowCompactSliders", false, &PersistentStorage::loadShowCompactSliders,
         &PersistentStorage::saveShowCompactSliders},
        {"pulsating play button", "devEnablePulsatingPlayButton", true,
         &PersistentStorage::loadEnablePulsatingPlayButton, &PersistentStorage::saveEnablePulsatingPlayButton},
        {"private assets", "devPreferPrivateAssets", true, &PersistentStorage::loadPreferPrivateAssets,
         &PersistentStorage::savePreferPrivateAssets},
        {"old colour palette", "useOldColorPalette", false, &PersistentStorage::loadUseOldColorPalette,
         &PersistentStorage::saveUseOldColorPalette},
        {"content update check", "autoContentUpdateCheckEnabled", true,
         &PersistentStorage::loadAutoContentUpdateCheckEnabled, &PersistentStorage::saveAutoContentUpdateCheckEnabled},
        {"scene blur", "sceneBlurEnabled", true, &PersistentStorage::loadSceneBlurEnabled,
         &PersistentStorage::saveSceneBlurEnabled},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        store->values.clear();
        EXPECT_EQ(finish(c.load(storage())), c.absent);
        // The same results are expected of switches whose default is true: empty or unknown text
        // reads as false and does not fall back to the default, which applies to a missing key.
        for (const auto& [stored, expected] : std::vector<std::pair<std::string, bool>>{
                 {"true", true}, {"false", false}, {"TRUE", false}, {"", false}, {"1", false}}) {
            store->values[c.key] = stored;
            EXPECT_EQ(finish(c.load(storage())), expected) << "stored \"" << stored << "\"";
        }
        finish(c.save(storage(), true));
        EXPECT_EQ(store->values[c.key], "true");
        finish(c.save(storage(), false));
        EXPECT_EQ(store->values[c.key], "false");
    }
}

TEST_F(PersistentStorageTest, GenericReadersGiveTheirDefaultsWhenMissingAndReadStrictly) {
    EXPECT_FALSE(finish(storage().readBool("b")));
    EXPECT_EQ(finish(storage().readInt("i")), 0);
    EXPECT_EQ(finish(storage().readString("s")), "");

    finish(storage().writeBool("b", true));
    finish(storage().writeInt("i", -42));
    finish(storage().writeString("s", "text"));
    EXPECT_EQ(store->values, (std::map<std::string, std::string>{{"b", "true"}, {"i", "-42"}, {"s", "text"}}));
    EXPECT_TRUE(finish(storage().readBool("b")));
    EXPECT_EQ(finish(storage().readInt("i")), -42);
    EXPECT_EQ(finish(storage().readString("s")), "text");

    // Differs from the accepted text in case alone; readBool throws here, where the switch loaders
    // return false.
    store->values["b"] = "TRUE";
    EXPECT_THROW(finish(storage().readBool("b")), FormatException);
    // In turn: a trailing letter, empty text, a leading space, hexadecimal notation and a number
    // beyond the 64-bit maximum of 9223372036854775807. Empty text throws and does not give the
    // default 0, because the key exists.
    for (const char* text : {"4x", "", " 4", "0x10", "99999999999999999999"}) {
        store->values["i"] = text;
        EXPECT_THROW(finish(storage().readInt("i")), FormatException) << "\"" << text << "\"";
    }
}

TEST_F(PersistentStorageTest, CreateIfNotExistingWritesOnlyMissingKeys) {
    store->values["kept"] = "true";
    // Both calls return true, the second one although it stores false for the new key, so the
    // return value must not be taken for the stored one.
    EXPECT_TRUE(finish(storage().createBoolIfNotExisting("kept")));
    EXPECT_TRUE(finish(storage().createBoolIfNotExisting("fresh")));
    finish(storage().createStringIfNotExisting("version"));
    finish(storage().createIntIfNotExisting("count", 0));
    store->values["started"] = "123";
    finish(storage().createIntIfNotExisting("started", 456));
    EXPECT_EQ(store->values,
              (std::map<std::string, std::string>{
                  {"count", "0"}, {"fresh", "false"}, {"kept", "true"}, {"started", "123"}, {"version", ""}}));
}

TEST_F(PersistentStorageTest, TheLastContentEnforcementCheckIsKeptAsTheSameInstantInUtc) {
    // A fixed offset of 2 * 3600 = 7200 seconds, so the machine's own zone does not affect the
    // result: 03:15:30.250 at +02:00 is 01:15:30.250 in UTC.
    const QDateTime inBerlin(QDate(2026, 3, 29), QTime(3, 15, 30, 250), QTimeZone(2 * 3600));
    finish(storage().saveLastContentEnforcementCheck(inBerlin));
    EXPECT_EQ(store->values["lastContentEnforcementCheck"], "2026-03-29T01:15:30.250Z");
    const std::optional<QDateTime> loaded = finish(storage().loadLastContentEnforcementCheck());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->toMSecsSinceEpoch(), inBerlin.toMSecsSinceEpoch());
    EXPECT_EQ(loaded->timeSpec(), Qt::UTC);

    // Text with an offset and without milliseconds is accepted as well and converted to UTC on
    // loading.
    store->values["lastContentEnforcementCheck"] = "2026-03-29T03:15:30+02:00";
    const std::optional<QDateTime> withOffset = finish(storage().loadLastContentEnforcementCheck());
    ASSERT_TRUE(withOffset.has_value());
    EXPECT_EQ(withOffset->toString(Qt::ISODateWithMs).toStdString(), "2026-03-29T01:15:30.000Z");

    // Unreadable text gives an empty optional, the same as a missing key, and does not throw as
    // readInt does. The last text has the right shape but month 13 and hour 99.
    for (const char* text : {"", "yesterday", "2026-13-45T99:00:00Z"}) {
        store->values["lastContentEnforcementCheck"] = text;
        EXPECT_FALSE(finish(storage().loadLastContentEnforcementCheck()).has_value()) << "\"" << text << "\"";
    }
    store->values.erase("lastContentEnforcementCheck");
    EXPECT_FALSE(finish(storage().loadLastContentEnforcementCheck()).has_value());
}

TEST_F(PersistentStorageTest, TheConfirmedDownloadPlanIsSavedLoadedAndCleared) {
    EXPECT_FALSE(finish(storage().loadConfirmedDownloadPlan()).has_value());
    finish(storage().saveConfirmedDownloadPlan(R"({"items":[1,2]})"));
    EXPECT_EQ(finish(storage().loadConfirmedDownloadPlan()), std::optional<std::string>(R"({"items":[1,2]})"));
    finish(storage().clearConfirmedDownloadPlan());
    EXPECT_FALSE(finish(storage().loadConfirmedDownloadPlan()).has_value());
    // Clearing removes the key and does not store an empty text in its place.
    EXPECT_TRUE(store->values.empty());
}

TEST_F(PersistentStorageTest, TheDeveloperListShowsStartTimesAsDatesAndMasksThePreDemoPassword) {
    const QDateTime started = QDateTime(QDate(2026, 11, 26), QTime(9, 41, 7, 52), Qt::UTC);
    // The list comes back in key order, as the std::map of values holds it: devMenu is written
    // last here and is second in the result.
    store->values = {
        {"appUtilStartDateTime", std::to_string(started.toMSecsSinceEpoch())},
        {"preDemoUserCubitUserPassword", "pä55wörd"},
        {"devMenu", "true"},
    };
    LWProviderPersistentData data;
    EXPECT_EQ(data.getTitle(), "Persistent Data");
    const LWDevDataItems items = finish(data.getItems());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "appUtilStartDateTime");
    ASSERT_TRUE(std::holds_alternative<QDateTime>(items[0].second));
    EXPECT_EQ(std::get<QDateTime>(items[0].second).toMSecsSinceEpoch(), started.toMSecsSinceEpoch());
    EXPECT_EQ(std::get<QDateTime>(items[0].second).timeSpec(), Qt::LocalTime);
    EXPECT_EQ(items[1], (std::pair<std::string, LWDevDataValue>("devMenu", std::string("true"))));
    // The stored password has eight characters but ten bytes in UTF-8; the mask has eight
    // asterisks, so it is not one for each byte.
    EXPECT_EQ(items[2],
              (std::pair<std::string, LWDevDataValue>("preDemoUserCubitUserPassword", std::string("********"))));
}

// Text is stored as it is and a date as decimal milliseconds since the epoch, the form that
// getItems turns back into a date for this key. A bool is refused even for a key that holds a
// switch.
TEST_F(PersistentStorageTest, TheDeveloperListChangesTextsAndDatesAndRefusesOtherValues) {
    LWProviderPersistentData data;
    finish(data.changeValue("bannerNewsFlashVersion", std::string("7")));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1795000000123);
    finish(data.changeValue("appUtilStartDateTime", when));
    EXPECT_EQ(store->values, (std::map<std::string, std::string>{{"appUtilStartDateTime", "1795000000123"},
                                                                 {"bannerNewsFlashVersion", "7"}}));
    EXPECT_THROW(finish(data.changeValue("devMenu", true)), std::invalid_argument);
    finish(data.removeValue("bannerNewsFlashVersion"));
    EXPECT_EQ(store->values.count("bannerNewsFlashVersion"), 0u);
}

// The listing goes straight to the store while the write holds the lock. Its 10 ms are over when
// the clock stands at 20 ms and the 100 ms write is still running, so two calls overlap. A list
// taken during a write may therefore lack the new value.
TEST_F(PersistentStorageTest, TheDeveloperListDoesNotWaitForTheLock) {
    store->latencies = {100ms, 10ms};
    Task<void> slowWrite = storage().writeString("k", "1");
    LWProviderPersistentData data;
    Task<LWDevDataItems> listing = data.getItems();
    time.advance(20ms);
    ASSERT_TRUE(listing.isDone());
    EXPECT_FALSE(slowWrite.isDone());
    EXPECT_EQ(store->mostRunningAtOnce, 2);
    time.advance(100ms);
    EXPECT_TRUE(slowWrite.isDone());
}

}  // namespace
}  // namespace lw::test
