/*
 * Checks that the session record survives in the preferences as one JSON text. RecoverService
 * answers store, snapshot, recordSlider and recordSelection with tasks; a record reads the stored
 * text, changes one value and writes the whole text back, so overlapping calls must run one after
 * another or changes are lost. Most tests run on a slow in-memory store driven by virtual time,
 * the last fixture on the real Preferences. Storage failures appear as log lines and a new record,
 * while an unsupported key shows up among the uncaught errors.
 */
#include "presets/recover_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/lw_exceptions.h"
#include "storage/preferences.h"
#include "test_support.h"

namespace lw {
// Failures show the record's text form rather than its bytes.
void PrintTo(const RecoverSnapshot& snapshot, std::ostream* out) { *out << snapshot.toString(); }
}  // namespace lw

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// The stored text in memory, with reads and writes that take virtual time, so operations
// that are not kept apart would overlap.
class SlowSnapshotPreference : public ISnapshotPreference {
public:
    // Looks at the text after the delay, not before it. Two records left to overlap would both
    // read at 3 ms, while the first write lands at 13 ms, so the later write would wipe out the
    // earlier change.
    Task<std::optional<std::string>> read() override {
        co_await delay(readTime);
        if (!storeExists) {
            throw LWException("Preferences instance has not been created yet.");
        }
        co_return stored;
    }
    // text is taken by value, so it lives in the coroutine's frame across the wait. stored and
    // writes change only once the delay has passed and the store exists, so writes counts the
    // texts that landed.
    Task<void> write(std::string text) override {
        co_await delay(writeTime);
        if (!storeExists) {
            throw LWException("Preferences instance has not been created yet.");
        }
        stored = std::move(text);
        ++writes;
    }

    std::optional<std::string> stored;
    // Turned off, both operations throw the message that the real Preferences give before an
    // instance exists.
    bool storeExists = true;
    Microseconds readTime = 3ms;
    Microseconds writeTime = 10ms;
    int writes = 0;
};

// The sixteen keys with a new record's defaults. Reals keep a fraction, as in 1.0, because a read
// refuses an integer where a real belongs; the thirds are written with the digits needed to read
// back as the same double.
const std::string kNewRecordText =
    R"({"universeId":"","presetId":"","sceneId":"","intensity":0.5,"mood":1,"location":0,"situation":"relaxed",)"
    R"("soundVolume":0.8,"musicVolume":0.3333333333333333,"localVolume":0.3333333333333333,)"
    R"("globalVolume":0.3333333333333333,"mainVolume":1.0,"globalAmbienceIntensity":1.0,"musicSelection":"",)"
    R"("combatSelection":"","globals":[]})";

class RecoverSnapshotTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
    }

    // One read and one write take 3 + 10 = 13 ms, so a second of virtual time leaves room for a
    // long queue. result() throws the error of a task that failed, which fails the test.
    template <class T>
    T finish(Task<T> task) {
        time.advance(1s);
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    // Returns what follows the marker, so the tests need not know the start of a line; 4 is the
    // length of the marker, its spaces included.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (line.find(" E: ") != std::string::npos) {
                found.push_back(line.substr(line.find(" E: ") + 4));
            }
        }
        return found;
    }

    // Shared with the service, so a test can alter the stored text behind its back. Members are
    // built in the order of declaration, so this one must stay ahead of service.
    std::shared_ptr<SlowSnapshotPreference> preference = std::make_shared<SlowSnapshotPreference>();
    RecoverService service{preference};
};

TEST_F(RecoverSnapshotTest, ANewRecordIsWrittenWithTheSixteenKeysInTheirOrder) {
    finish(service.store(RecoverSnapshot{}));
    EXPECT_EQ(preference->stored, kNewRecordText);
}

TEST_F(RecoverSnapshotTest, AFullRecordRoundTripsThroughItsTextWithEveryFieldInPlace) {
    RecoverSnapshot snapshot;
    snapshot.universeId = "c1d2e3f4-0000-11ef-8000-0242ac120002";
    snapshot.presetId = "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002";
    snapshot.sceneId = "5d1c4b3a-1f0b-11ef-9a3c-0242ac120002";
    snapshot.intensity = 0.75;
    snapshot.mood = 2;
    snapshot.location = 7;
    snapshot.situation = "combat";
    snapshot.soundVolume = 0.25;
    snapshot.musicVolume = 0.5;
    snapshot.localVolume = 0.125;
    snapshot.globalVolume = 1.0;
    snapshot.mainVolume = 0.0;
    snapshot.globalAmbienceIntensity = 1e-7;
    snapshot.musicSelection = "MUS-1";
    snapshot.combatSelection = "MUS-2";
    // GLO-B comes twice and keeps its first place: the codes are stored in the order of selection,
    // without sorting, as GLO-B, GLO-A, GLO-C.
    for (const char* code : {"GLO-B", "GLO-A", "GLO-B", "GLO-C"}) {
        snapshot.select(code, true);
    }

    finish(service.store(snapshot));
    EXPECT_EQ(
        preference->stored,
        R"({"universeId":"c1d2e3f4-0000-11ef-8000-0242ac120002","presetId":"0c6f1e2a-1f0b-11ef-9a3c-0242ac120002",)"
        R"("sceneId":"5d1c4b3a-1f0b-11ef-9a3c-0242ac120002","intensity":0.75,"mood":2,"location":7,)"
        R"("situation":"combat","soundVolume":0.25,"musicVolume":0.5,"localVolume":0.125,"globalVolume":1.0,)"
        R"("mainVolume":0.0,"globalAmbienceIntensity":1e-07,"musicSelection":"MUS-1","combatSelection":"MUS-2",)"
        R"("globals":["GLO-B","GLO-A","GLO-C"]})");
    EXPECT_EQ(finish(service.snapshot()), snapshot);
    EXPECT_EQ(snapshot.toString(),
              "RecoverSnapshot(universeId: c1d2e3f4-0000-11ef-8000-0242ac120002, presetId: "
              "0c6f1e2a-1f0b-11ef-9a3c-0242ac120002, sceneId: 5d1c4b3a-1f0b-11ef-9a3c-0242ac120002, intensity: 0.75, "
              "mood: 2, globalAmbienceIntensity: 1e-07, globals: {GLO-B, GLO-A, GLO-C}, soundVolume: 0.25, "
              "musicVolume: 0.5, localVolume: 0.125, globalVolume: 1.0, mainVolume: 0.0, situation: combat, "
              "location: 7, musicSelection: MUS-1, combatSelection: MUS-2)");
}

TEST_F(RecoverSnapshotTest, StoredTextsReadAsTheirRecordOrAsANewOne) {
    // A music selection that is not text falls back to its default while presetId is kept, unlike
    // a wrong kind of intensity, mood, location or globals, which costs the whole record.
    RecoverSnapshot withMusicAsNumber;
    withMusicAsNumber.presetId = "p";
    // Entries that are not text are skipped and a repeated code is kept once, so A, 1, B, A reads
    // as A, B.
    RecoverSnapshot withSomeGlobals;
    withSomeGlobals.globals = {"A", "B"};
    // null counts as absent, so it leaves the default without an error; the 0 given for mood must
    // win over the default 1.
    RecoverSnapshot withNulls;
    withNulls.mood = 0;
    // Builds a snapshot text with count different codes, G0, G1 and so on, each padded to
    // codeLength. With 100 codes of kMaxTextBytes / 100 the codes alone come within 99 bytes of
    // the bound, and their 200 quotes carry the text past it.
    const auto globalsText = [](std::size_t count, std::size_t codeLength) {
        std::string text = R"({"presetId":"p","globals":[)";
        for (std::size_t i = 0; i < count; ++i) {
            std::string code = "G" + std::to_string(i);
            code.resize(std::max(code.size(), codeLength), 'x');
            text += (i == 0 ? "\"" : ",\"") + code + "\"";
        }
        return text + "]}";
    };
    RecoverSnapshot withMostGlobals;
    withMostGlobals.presetId = "p";
    for (std::size_t i = 0; i < RecoverSnapshot::kMaxGlobals; ++i)
        withMostGlobals.globals.push_back("G" + std::to_string(i));
    struct Row {
        const char* name;
        std::optional<std::string> stored;
        RecoverSnapshot expected;
        // True where the text is refused: one error is logged and a new record is returned, so
        // even a readable presetId is lost.
        bool logsError;
    };
    const Row rows[] = {
        {"nothing stored", std::nullopt, RecoverSnapshot{}, false},
        {"empty text", std::string(), RecoverSnapshot{}, false},
        {"empty object", std::string("{}"), RecoverSnapshot{}, false},
        {"integer intensity", std::string(R"({"presetId":"p","intensity":1})"), RecoverSnapshot{}, true},
        {"real mood", std::string(R"({"presetId":"p","mood":1.0})"), RecoverSnapshot{}, true},
        {"text location", std::string(R"({"presetId":"p","location":"3"})"), RecoverSnapshot{}, true},
        {"globals not a list", std::string(R"({"presetId":"p","globals":"A"})"), RecoverSnapshot{}, true},
        {"not JSON", std::string("{\"presetId\":"), RecoverSnapshot{}, true},
        {"a list", std::string("[]"), RecoverSnapshot{}, true},
        {"music selections as numbers", std::string(R"({"presetId":"p","musicSelection":3,"combatSelection":[]})"),
         withMusicAsNumber, false},
        {"globals with a number and a duplicate", std::string(R"({"globals":["A",1,"B","A"]})"), withSomeGlobals,
         false},
        {"null values", std::string(R"({"intensity":null,"mood":0,"situation":null,"globals":null})"), withNulls,
         false},
        {"as many globals as the bound", globalsText(RecoverSnapshot::kMaxGlobals, 0), withMostGlobals, false},
        // Past the bounds: dropped as a damaged snapshot is.
        {"one global more than the bound", globalsText(RecoverSnapshot::kMaxGlobals + 1, 0), RecoverSnapshot{}, true},
        {"twenty thousand globals", globalsText(20000, 0), RecoverSnapshot{}, true},
        {"a text longer than the bound", globalsText(100, RecoverSnapshot::kMaxTextBytes / 100), RecoverSnapshot{},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        preference->stored = row.stored;
        // The log grows across the rows, so each row compares with the count before its own read.
        const std::size_t errorsBefore = errorLines().size();
        EXPECT_EQ(finish(service.snapshot()), row.expected);
        const std::vector<std::string> errors = errorLines();
        if (row.logsError) {
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            EXPECT_EQ(errors.back().rfind("[Doctor] Reading storage exception:", 0), 0u) << errors.back();
        } else {
            EXPECT_EQ(errors.size(), errorsBefore);
        }
    }
}

TEST_F(RecoverSnapshotTest, WithoutAPreferencesStoreReadsGiveANewRecordAndWritesChangeNothing) {
    preference->storeExists = false;
    EXPECT_EQ(finish(service.snapshot()), RecoverSnapshot{});
    // A record is a read and a write, so it adds two lines to the one from the read above; neither
    // failure reaches the caller.
    finish(service.recordSlider("mood", std::int64_t{2}));
    EXPECT_FALSE(preference->stored.has_value());
    EXPECT_EQ(errorLines(), (std::vector<std::string>{
                                "[Doctor] Reading storage exception:Preferences instance has not been created yet.",
                                "[Doctor] Reading storage exception:Preferences instance has not been created yet.",
                                "[Doctor] Writing storage exception:Preferences instance has not been created yet.",
                            }));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(RecoverSnapshotTest, OverlappingRecordsAreAppliedOneAfterAnotherAndNoneIsLost) {
    // The triangle mixer records its three volumes in one go; a selection change and a
    // mood change arrive while those are still being written.
    std::vector<Task<void>> records;
    records.push_back(service.recordSlider("musicVolume", 0.5));
    records.push_back(service.recordSlider("localVolume", 0.25));
    records.push_back(service.recordSelection(true, "GLO-1"));
    // The first read ended at 3 ms and its write lasts until 13 ms, so the calls below arrive in
    // the middle of it.
    time.advance(4ms);  // the first write is under way
    records.push_back(service.recordSlider("globalVolume", 0.125));
    records.push_back(service.recordSlider("mood", std::int64_t{0}));
    records.push_back(service.recordSelection(true, "GLO-2"));
    // Queued after GLO-2 is added and before GLO-1 is removed, so it must see both codes.
    Task<RecoverSnapshot> read = service.snapshot();
    records.push_back(service.recordSelection(false, "GLO-1"));

    // Seven records of 13 ms and a read of 3 ms come to 94 ms, well within the second.
    time.advance(1s);
    for (Task<void>& record : records) {
        ASSERT_TRUE(record.isDone());
        record.result();
    }
    EXPECT_EQ(preference->writes, 7);

    RecoverSnapshot expected;
    expected.musicVolume = 0.5;
    expected.localVolume = 0.25;
    expected.globalVolume = 0.125;
    expected.mood = 0;
    expected.globals = {"GLO-1", "GLO-2"};
    ASSERT_TRUE(read.isDone());
    EXPECT_EQ(read.result(), expected) << "a read sees every write asked before it";

    expected.globals = {"GLO-2"};
    EXPECT_EQ(finish(service.snapshot()), expected);
}

TEST_F(RecoverSnapshotTest, ARecordFromTheBoardOfAnotherPresetThanTheStoredSessionsIsDropped) {
    // Save as stores the new preset's session while the board of the one it replaces is
    // still there and may record once more.
    RecoverSnapshot stored;
    stored.presetId = "PRESET-NEW";
    stored.mood = 1;
    finish(service.store(stored));

    // The third argument names the preset the board belongs to; it differs from the stored
    // PRESET-NEW, so the mood stays 1.
    finish(service.recordSlider("mood", std::int64_t{0}, "PRESET-OLD"));
    EXPECT_EQ(finish(service.snapshot()).mood, 1) << "the gone board's record reached the new session";
    finish(service.recordSlider("mood", std::int64_t{2}, "PRESET-NEW"));
    EXPECT_EQ(finish(service.snapshot()).mood, 2);
    // A record that names no preset is the session's own.
    finish(service.recordSlider("mood", std::int64_t{0}));
    EXPECT_EQ(finish(service.snapshot()).mood, 0);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(RecoverSnapshotTest, ValuesAreChangedByKeyOnlyWithTheirKind) {
    struct Row {
        const char* key;
        RecoverSnapshot::Value value;
        std::function<bool(const RecoverSnapshot&)> changed;
    };
    // Each value differs from the new record's default, or changed would hold without an update.
    const Row rows[] = {
        {"intensity", 0.9, [](const RecoverSnapshot& s) { return s.intensity == 0.9; }},
        {"globalAmbienceIntensity", 0.4, [](const RecoverSnapshot& s) { return s.globalAmbienceIntensity == 0.4; }},
        {"soundVolume", 0.1, [](const RecoverSnapshot& s) { return s.soundVolume == 0.1; }},
        {"musicVolume", 0.2, [](const RecoverSnapshot& s) { return s.musicVolume == 0.2; }},
        {"localVolume", 0.3, [](const RecoverSnapshot& s) { return s.localVolume == 0.3; }},
        {"globalVolume", 0.6, [](const RecoverSnapshot& s) { return s.globalVolume == 0.6; }},
        {"mainVolume", 0.7, [](const RecoverSnapshot& s) { return s.mainVolume == 0.7; }},
        {"mood", std::int64_t{2}, [](const RecoverSnapshot& s) { return s.mood == 2; }},
        {"location", std::int64_t{11}, [](const RecoverSnapshot& s) { return s.location == 11; }},
        {"situation", std::string("combat"), [](const RecoverSnapshot& s) { return s.situation == "combat"; }},
        {"musicSelection", std::string("M"), [](const RecoverSnapshot& s) { return s.musicSelection == "M"; }},
        {"combatSelection", std::string("C"), [](const RecoverSnapshot& s) { return s.combatSelection == "C"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        RecoverSnapshot snapshot;
        snapshot.updateValueByKey(row.key, row.value);
        EXPECT_TRUE(row.changed(snapshot));
    }

    RecoverSnapshot snapshot;
    // The kind held by the value decides, not its number: 1 as an integer is refused for intensity
    // and 1.0 as a real for mood.
    EXPECT_THROW(snapshot.updateValueByKey("intensity", std::int64_t{1}), LWException);
    EXPECT_THROW(snapshot.updateValueByKey("mood", 1.0), LWException);
    EXPECT_THROW(snapshot.updateValueByKey("situation", 0.5), LWException);
    try {
        snapshot.updateValueByKey("presetId", std::string("p"));
        ADD_FAILURE() << "presetId is not changed by key";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Snapshot update value not supported implementation missing!");
    }
    // Four updates were refused above, and none may leave a change behind.
    EXPECT_EQ(snapshot, RecoverSnapshot{});
}

TEST_F(RecoverSnapshotTest, AnUnsupportedRecordWritesTheRecordBackUnchangedAndReportsTheFailure) {
    preference->stored = R"({"presetId":"p","mood":2})";
    // Both are queued before either is finished, so the failing one must not block the one behind
    // it.
    Task<void> record = service.recordSlider("presetId", std::string("q"));
    Task<void> next = service.recordSlider("location", std::int64_t{4});
    finish(std::move(record));
    finish(std::move(next));

    // The refused record still writes the text back, hence two writes and not one.
    EXPECT_EQ(preference->writes, 2);
    RecoverSnapshot expected;
    expected.presetId = "p";
    expected.mood = 2;
    expected.location = 4;
    EXPECT_EQ(finish(service.snapshot()), expected);
    // The failure is reported as an uncaught error while the record's own task ends normally, so
    // finish above did not throw.
    ASSERT_EQ(uncaught.size(), 1u);
    try {
        std::rethrow_exception(uncaught.front());
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Snapshot update value not supported implementation missing!");
    }
}

TEST_F(RecoverSnapshotTest, SelectingACodeTwiceKeepsItOnceAndRemovingAnAbsentOneChangesNothing) {
    finish(service.recordSelection(true, "A"));
    finish(service.recordSelection(true, "B"));
    finish(service.recordSelection(true, "A"));
    finish(service.recordSelection(false, "C"));
    EXPECT_EQ(finish(service.snapshot()).globals, (std::vector<std::string>{"A", "B"}));
}

// The stored list never grows past what a read accepts: at the bound the oldest code makes
// room, and a snapshot past it is replaced by the next record.
TEST_F(RecoverSnapshotTest, TheGlobalsStayWithinTheBoundAndASnapshotPastItIsReplacedByTheNextRecord) {
    RecoverSnapshot full;
    for (std::size_t i = 0; i < RecoverSnapshot::kMaxGlobals; ++i) full.globals.push_back("G" + std::to_string(i));
    finish(service.store(full));
    // The list is full with G0 first, so NEW pushes G0 out: the size stays at the bound and the
    // front becomes G1.
    finish(service.recordSelection(true, "NEW"));
    const RecoverSnapshot read = finish(service.snapshot());
    ASSERT_EQ(read.globals.size(), RecoverSnapshot::kMaxGlobals);
    EXPECT_EQ(read.globals.front(), "G1");
    EXPECT_EQ(read.globals.back(), "NEW");

    // Built by way of JSON, since selecting a code at the bound would drop the oldest. presetId p
    // marks the old session: it is absent from the expected record, which shows that the refused
    // text is replaced as a whole and not merged.
    OrderedJson past = full.toJson();
    past["presetId"] = "p";
    past["globals"].push_back("ONE-TOO-MANY");
    preference->stored = past.dump();
    finish(service.recordSlider("mainVolume", 0.25));
    RecoverSnapshot expected;
    expected.mainVolume = 0.25;
    EXPECT_EQ(finish(service.snapshot()), expected);
    EXPECT_EQ(errorLines().back().rfind("[Doctor] Reading storage exception:", 0), 0u);
}

// Runs the service on the real Preferences. The registered instance is dropped before and after
// each test, so none inherits a store from another.
class RecoverSnapshotPreferencesTest : public RecoverSnapshotTest {
protected:
    void SetUp() override {
        RecoverSnapshotTest::SetUp();
        Preferences::resetInstance();
    }
    void TearDown() override {
        Preferences::resetInstance();
        RecoverSnapshotTest::TearDown();
    }
    template <class T>
    T pump(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }
};

TEST_F(RecoverSnapshotPreferencesTest, TheTextLivesUnderTheSnapshotPreference) {
    // Made before the Preferences exist and used again after: the service must look the store up
    // at each call, not keep what it found at the start.
    RecoverService onPreferences;
    EXPECT_EQ(pump(onPreferences.snapshot()), RecoverSnapshot{});
    EXPECT_EQ(errorLines(), (std::vector<std::string>{
                                "[Doctor] Reading storage exception:Preferences instance has not been created yet.",
                            }));

    Preferences preferences;
    pump(preferences.load());
    pump(onPreferences.recordSlider("situation", std::string("mystical")));
    ASSERT_TRUE(preferences.snapshot().has_value());
    RecoverSnapshot expected;
    expected.situation = "mystical";
    EXPECT_EQ(RecoverSnapshot::fromJson(OrderedJson::parse(*preferences.snapshot())), expected);
    EXPECT_EQ(pump(onPreferences.snapshot()), expected);
}

}  // namespace
}  // namespace lw::test
