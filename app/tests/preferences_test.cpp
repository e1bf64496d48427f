/*
 * Runs Preferences against a real file in the application support directory and checks both what
 * the program reads back and what the file holds. A load reads the file, carries legacy "lw." keys
 * over once, writes the result back and registers the object as the instance; setters then change
 * the cache and the file. Trouble comes from unusable content, a hook that interrupts writes, or
 * file permissions, and the tests look at the file, its set-aside copy, the log and the recorded
 * shut-down steps. The instance, the hook and the shut-down handler are global, so the fixture
 * clears them around each test.
 */
#include "storage/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/app_paths.h"
#include "services/lw_exception_handler.h"
#include "services/shutdown.h"
#include "test_support.h"
#include "unprivileged_run.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Stands in for the real shut-down and notes each call in order, so a load that tried to end the
// application shows up in `steps` instead of ending the test program. Tests that expect the
// program to go on check that `steps` is empty.
class PreferencesRecordingShutdown : public IDesktopShutdown {
public:
    void stopAudioDevice() override { steps.push_back("stop audio"); }
    void exitApplication() override { steps.push_back("exit application"); }
    void exitProcess(int code) override { steps.push_back("exit " + std::to_string(code)); }
    std::vector<std::string> steps;
};

// Gives each test the path of the preferences file, a recorder in place of the real shut-down, and
// helpers that finish tasks and read or write the file behind the program's back.
class PreferencesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // An instance left by an earlier test would satisfy hasInstance() before this test has
        // loaded anything.
        Preferences::resetInstance();
        // Installed before a test can load, so even the first failing load meets the recorder.
        Util::setDesktopShutdown(shutdown);
        supportDir = AppPaths::getApplicationSupportDirectory();
        file = supportDir / PreferencesFileStore::kFileName;
    }
    void TearDown() override {
        // Comes off first: a hook left in place would make the writes of later tests fail.
        PreferencesFileStore::setWriteInterruptionForTesting({});
        Preferences::resetInstance();
        time.advance(5s);  // lets a started shut-down sequence run to its end
        // The recorder is withdrawn after the clock has moved, so a sequence still under way makes
        // its last calls on it.
        Util::setDesktopShutdown(nullptr);
        AppTest::TearDown();
    }

    // Pumps events until the task is done and hands out its result. A task that failed throws from
    // result(), so the exception leaves through here and fails the test; setters whose write is
    // interrupted must therefore complete normally to pass. It works for Task<void> too, since a
    // void expression may be returned.
    template <class T>
    T finish(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    // Creates the directory when needed, which the test that deletes the whole support directory
    // relies on. Binary mode keeps the bytes as given, and the temporary stream closes at the end
    // of its statement, so the file is complete on return.
    void writeText(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that is missing or cannot be opened reads as an empty string, not as an error.
    std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Json is the library's ordered kind, whose objects compare with the order of their keys.
    // Comparing this with a parsed text therefore also fixes the order in which keys stand in the
    // file. Text that is not JSON throws here.
    Json fileJson() { return Json::parse(readText(file)); }

    std::shared_ptr<PreferencesRecordingShutdown> shutdown = std::make_shared<PreferencesRecordingShutdown>();
    std::filesystem::path supportDir;
    std::filesystem::path file;
};

TEST_F(PreferencesTest, TheInstanceIsMissingUntilALoadHasSucceeded) {
    // Caught by hand instead of with EXPECT_THROW, because the message is part of what is checked.
    try {
        Preferences::instance();
        FAIL() << "there is no instance before a load";
    } catch (const LWException& error) {
        EXPECT_EQ(error.message(), "Preferences instance has not been created yet.");
    }
}

TEST_F(PreferencesTest, AFirstStartAnswersTheDocumentedDefaultsAndMarksTheCarryOverDone) {
    Preferences preferences;
    finish(preferences.load());
    ASSERT_TRUE(Preferences::hasInstance());
    // The load registers this very object and not a copy, so the object has to outlive each use of
    // the instance.
    EXPECT_EQ(&Preferences::instance(), &preferences);

    // The value reads true although nothing is stored; the second call is what tells a default
    // from a stored value.
    EXPECT_TRUE(preferences.hasInstalledOnce());
    EXPECT_FALSE(preferences.hasInstalledOnceExists());
    EXPECT_FALSE(preferences.tosAccepted());
    EXPECT_EQ(preferences.appOpenCount(), 0);
    EXPECT_FALSE(preferences.hasSnapshot());
    for (const auto& text :
         {preferences.tosVersion(), preferences.selectedVornEnvironment(), preferences.selectedSkin(),
          preferences.deeplinkSkinProductionCode(), preferences.deeplinkPresetProductionCode(),
          preferences.deeplinkSceneName(), preferences.snapshot(), preferences.firstAppOpenDate(),
          preferences.isDefaultConfigUpdated(), preferences.selectedAudioDeviceIdBase64(),
          preferences.selectedAudioDeviceName()}) {
        // The message is evaluated on failure alone, when there is a value, so the dereference
        // never touches an empty optional.
        EXPECT_FALSE(text.has_value()) << *text;
    }
    EXPECT_FALSE(preferences.deeplinkSceneIndex().has_value());
    EXPECT_FALSE(preferences.schemaVersion().has_value());
    EXPECT_FALSE(preferences.demoContentDownloaded().has_value());

    // Defaults are answered, not stored: the mark is the one key a first start writes.
    EXPECT_EQ(fileJson(), Json::parse(R"({"migrationCompleted": true})"));
}

TEST_F(PreferencesTest, LegacyValuesAreCarriedOverOnceByTheirKind) {
    // Booleans, numbers, strings and lists of strings are carried over without their prefix. The
    // list of numbers, the mixed list, the object and the null are not, and their old keys go as
    // well. schemaVersion has no prefix and stays as it is.
    writeText(file, R"({
        "lw.tosAccepted": true,
        "lw.appOpenCount": 3,
        "lw.volume": 0.5,
        "lw.selectedSkin": "dark",
        "lw.tags": ["a", "b"],
        "lw.numbers": [1, 2],
        "lw.mixed": ["a", 2],
        "lw.nested": {"x": 1},
        "lw.nothing": null,
        "schemaVersion": 14
    })");
    {
        Preferences preferences;
        finish(preferences.load());
        EXPECT_TRUE(preferences.tosAccepted());
        EXPECT_EQ(preferences.appOpenCount(), 3);
        EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
        EXPECT_EQ(preferences.schemaVersion(), std::optional<std::int64_t>(14));
    }
    Json stored = fileJson();
    // The order counts: the key that was already there comes first, the carried ones follow sorted
    // by name, and the mark is last.
    EXPECT_EQ(stored, Json::parse(R"({"schemaVersion": 14, "appOpenCount": 3, "selectedSkin": "dark",
        "tags": ["a", "b"], "tosAccepted": true, "volume": 0.5, "migrationCompleted": true})"));
    // The library holds 3 and 3.0 for equal, so the comparison above cannot tell whether a number
    // kept its kind; these two lines can.
    EXPECT_TRUE(stored["volume"].is_number_float());
    EXPECT_TRUE(stored["appOpenCount"].is_number_integer());

    // The marker stops a second carry-over; what the legacy store holds now is dropped.
    stored["lw.tosAccepted"] = false;
    // Both legacy values now differ from the carried ones, so a second carry-over would show as
    // tosAccepted false and the skin "light".
    stored["lw.selectedSkin"] = "light";
    writeText(file, stored.dump());
    Preferences again;
    finish(again.load());
    EXPECT_TRUE(again.tosAccepted());
    EXPECT_EQ(again.selectedSkin(), std::optional<std::string>("dark"));
    const Json afterSecondStart = fileJson();
    for (auto it = afterSecondStart.begin(); it != afterSecondStart.end(); ++it) {
        EXPECT_FALSE(it.key().starts_with(LegacyPreferencesStore::kKeyPrefix)) << it.key();
    }
}

// A file that cannot be used ended the application (exit 0, nothing shown) and was deleted
// with every setting in it.
TEST_F(PreferencesTest, AFileThatCannotBeUsedIsSetAsideAndTheLoadGoesOnWithDefaults) {
    initLogger();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    // Makes a step that writes the given content. The content is captured by copy, since the step
    // runs long after the argument is gone.
    const auto text = [this](std::string content) {
        return [this, content](const std::filesystem::path& at) { writeText(at, content); };
    };
    // Each reason is the start of the text in brackets in the log line. The nested case has 600
    // lists inside an object; the test after this one has files with 511 lists inside an object
    // accepted, so the bound lies between the two.
    const std::vector<Case> cases = {
        {"cut short", text(R"({"tosAccepted": tr)"), "it is not valid JSON"},
        {"garbage after a key", text(R"({"tosAccepted": true, "a"# })"), "it is not valid JSON"},
        {"a list", text("[true, 1]"), "it does not hold a JSON object"},
        {"empty", text(""), "it is not valid JSON"},
        {"nested past the bound", text(R"({"x":)" + std::string(600, '[') + std::string(600, ']') + "}"),
         "it is not valid JSON"},
        {"a link to itself",
         [](const std::filesystem::path& at) { std::filesystem::create_symlink(at.filename(), at); },
         "it is a symbolic link"},
    };
    // A neighbour in the same directory, which has to come through each case untouched.
    const std::filesystem::path database = supportDir / "lorewell.vault";
    writeText(database, "database bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, its set-aside file above all, so that each case gets
        // the number 1 again. The link is removed itself, not followed.
        for (const auto& entry : std::filesystem::directory_iterator(supportDir)) {
            if (entry.path() != database) std::filesystem::remove_all(entry.path());
        }
        c.make(file);
        // Asks about the entry itself: following a link that points to itself ends in an error.
        // Its content cannot be read either, so bytes are taken from regular files alone.
        const std::filesystem::file_type kind = std::filesystem::symlink_status(file).type();
        const std::string bytes = kind == std::filesystem::file_type::regular ? readText(file) : std::string();
        // The log grows over all cases, so the count below starts at the lines this load adds.
        const std::size_t logged = logLines().size();

        Preferences preferences;
        finish(preferences.load());

        ASSERT_TRUE(Preferences::hasInstance());
        EXPECT_TRUE(shutdown->steps.empty());
        EXPECT_FALSE(preferences.tosAccepted());
        const std::filesystem::path aside = file.string() + ".set-aside-1";
        // The entry is moved as it is: a link has to arrive as a link, and a regular file with the
        // same bytes.
        ASSERT_EQ(std::filesystem::symlink_status(aside).type(), kind);
        if (kind == std::filesystem::file_type::regular) {
            EXPECT_EQ(readText(aside), bytes);
        }
        const std::vector<std::string> lines = logLines();
        const std::string said =
            "The preferences file " + file.string() + " was set aside as " + aside.string() + " (" + c.reason;
        // Exactly one such line: none would leave the user without a trace of where the settings
        // went, two would mean the file was handled twice.
        EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end(),
                                [&](const std::string& line) { return line.find(said) != std::string::npos; }),
                  1)
            << said;
        EXPECT_EQ(fileJson(), Json::parse(R"({"migrationCompleted": true})"));
        EXPECT_EQ(readText(database), "database bytes");
        // Without this, the instance of this round could answer the next round's hasInstance()
        // before its own load has succeeded.
        Preferences::resetInstance();
    }
}

// Every load writes the file back; pretty-printed, a file well within the bound grew past
// it, the write-back failed, and the load deleted the file.
TEST_F(PreferencesTest, AFileThatWasReadIsWrittenBackWithinTheBoundWithEverySetting) {
    // With the object around them, the lists make 512 levels. Indented, each level would add a
    // line break and its spaces, which is what makes such a file grow when it is not written
    // compactly.
    const std::string deep = std::string(511, '[') + std::string(511, ']');
    nlohmann::ordered_json ones = nlohmann::ordered_json::array();
    // Compact, the list takes 300001 bytes: 150000 digits, 149999 commas and two brackets.
    // Indented, each element would get a line of its own.
    for (int i = 0; i < 150000; ++i) ones.push_back(1);
    const std::vector<std::string> files = {
        R"({"tosAccepted":true,"a":)" + deep + R"(,"b":)" + deep + "}",
        R"({"tosAccepted":true,"x":)" + ones.dump() + "}",
    };
    for (const std::string& content : files) {
        SCOPED_TRACE(content.size());
        writeText(file, content);
        Preferences preferences;
        finish(preferences.load());
        ASSERT_TRUE(Preferences::hasInstance());
        EXPECT_TRUE(preferences.tosAccepted());
        Json expected = Json::parse(content);
        // A new key goes to the end of an ordered object, the place where the load puts the mark.
        expected["migrationCompleted"] = true;
        EXPECT_EQ(fileJson(), expected);
        // The mark with its comma takes 26 bytes, so 32 leaves room for it and for little else.
        EXPECT_LE(std::filesystem::file_size(file), content.size() + 32);
        // A change during the run rewrites the whole file too, so the large content has to survive
        // that write as well. In the first file there is no x, and both sides of the next check
        // are null.
        finish(preferences.setSelectedSkin("dark"));
        EXPECT_EQ(fileJson()["x"], expected["x"]);
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".set-aside-1"));
        Preferences::resetInstance();
    }
}

// Compact, a file can still grow where a number is written longer than it was read ("1e14"
// is written "100000000000000.0"): one that would not write back is set aside when read, so
// that no change of it fails for good.
TEST_F(PreferencesTest, AFileThatCouldNotBeWrittenBackIsSetAsideWhenRead) {
    // Each "1e14," takes 5 bytes and is written back as 18, counting the comma. Half the bound of
    // input would thus become about 1.8 times the bound, although the file as read lies well
    // within it.
    std::string content = R"({"tosAccepted":true,"x":[)";
    while (content.size() < PreferencesFileStore::kMaxFileBytes / 2) content += "1e14,";
    content += "1e14]}";
    writeText(file, content);
    Preferences preferences;
    finish(preferences.load());
    ASSERT_TRUE(Preferences::hasInstance());
    EXPECT_FALSE(preferences.tosAccepted());
    // Compared as a plain truth value, so that a failure does not print the whole content.
    EXPECT_TRUE(readText(file.string() + ".set-aside-1") == content);
    EXPECT_EQ(fileJson(), Json::parse(R"({"migrationCompleted": true})"));
}

// The carry-over mark is the load's own bookkeeping: a mark of another kind (another program,
// a hand edit) counts as not set, and neither deletes the user's settings nor ends the
// application.
TEST_F(PreferencesTest, ACarryOverMarkOfAnotherKindLoadsTheFileWithEverySetting) {
    for (const char* mark : {"1", "\"true\"", "null", "[true]", "{}"}) {
        SCOPED_TRACE(mark);
        shutdown->steps.clear();
        // The legacy skin differs from the current one, so the checks can tell which of the two
        // the load let stand.
        const std::string text = std::string(R"({"migrationCompleted":)") + mark +
                                 R"(,"tosAccepted":true,"selectedSkin":"dark","lw.selectedSkin":"light"})";
        writeText(file, text);

        Preferences preferences;
        finish(preferences.load());

        ASSERT_TRUE(Preferences::hasInstance());
        EXPECT_TRUE(shutdown->steps.empty());
        EXPECT_TRUE(preferences.tosAccepted());
        EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
        // The expected file is the same text without its legacy key. The odd mark stays as it was
        // written, and "light" does not replace "dark".
        Json expected = Json::parse(text);
        expected.erase("lw.selectedSkin");
        EXPECT_EQ(fileJson(), expected);
        Preferences::resetInstance();
    }
}

TEST_F(PreferencesTest, AWriteCutOffHalfWayLeavesThePreviousFileIntact) {
    Preferences preferences;
    finish(preferences.load());
    finish(preferences.setSelectedSkin("first-skin"));
    // Taken as raw bytes, so that a write torn anywhere in the file would show, not just a changed
    // value.
    const std::string before = readText(file);

    // The hook throws in the middle of a write, as if the program had stopped there. The new value
    // is much longer than the old one, so writing over the file in place would leave visible
    // damage.
    PreferencesFileStore::setWriteInterruptionForTesting([] { throw std::runtime_error("power lost"); });
    finish(preferences.setSelectedSkin("second-skin-with-a-much-longer-identifier"));

    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(fileJson()["selectedSkin"], "first-skin");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(supportDir)) {
        names.push_back(entry.path().filename().string());
    }
    // The file is the only entry in the directory: the interrupted write has left no partial file
    // beside it.
    EXPECT_EQ(names, (std::vector<std::string>{PreferencesFileStore::kFileName}));

    PreferencesFileStore::setWriteInterruptionForTesting({});
    // The next write goes through, so the interruption leaves nothing behind that blocks later
    // ones.
    finish(preferences.setSelectedSkin("third-skin"));
    EXPECT_EQ(fileJson()["selectedSkin"], "third-skin");
}

// Every step of the start writes a setting on its way; a setter that failed stopped the start
// there. A run of failed writes is reported once, each value holding in the cache, and a
// failure after a write that went through is reported again.
TEST_F(PreferencesTest, AFailedWriteIsReportedOnceARunTheValueHoldsAndTheSetterCompletes) {
    initLogger();
    Preferences preferences;
    finish(preferences.load());
    finish(preferences.setAppOpenCount(2));
    finish(preferences.setSceneName("Night watch"));
    const std::string before = readText(file);
    // Counts over the whole log, so the numbers below are totals and not those of the latest step.
    const auto reports = [this] {
        const std::vector<std::string> lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Error/Exception (id=") != std::string::npos;
        });
    };
    // The text ends with the message the hook throws, so the count covers failures made here and
    // no others. The key is the one in the file, which can differ from the setter's name: the
    // scene name is stored as deeplinkSceneName.
    const auto warnings = [this](const std::string& key) {
        const std::vector<std::string> lines = logLines();
        const std::string said =
            "The setting \"" + key + "\" could not be written; it keeps its value until the program ends: disk gone";
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(said) != std::string::npos; });
    };

    PreferencesFileStore::setWriteInterruptionForTesting([] { throw std::runtime_error("disk gone"); });
    // The first failure of the run is the one that is reported; the two changes after it, one of
    // them a deletion, add a warning each.
    finish(preferences.setSelectedSkin("dark"));
    finish(preferences.setAppOpenCount(3));
    finish(preferences.deleteSceneName());
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(warnings("appOpenCount"), 1);
    EXPECT_EQ(warnings("deeplinkSceneName"), 1);
    EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
    EXPECT_EQ(preferences.appOpenCount(), 3);
    EXPECT_EQ(readText(file), before);
    EXPECT_TRUE(shutdown->steps.empty());

    PreferencesFileStore::setWriteInterruptionForTesting({});
    // A write that goes through ends the run of failures, so the next failure counts as new and
    // raises the total to 2.
    finish(preferences.setTosAccepted());
    EXPECT_EQ(fileJson()["tosAccepted"], true);
    PreferencesFileStore::setWriteInterruptionForTesting([] { throw std::runtime_error("disk gone"); });
    finish(preferences.setTosVersion());
    EXPECT_EQ(reports(), 2);
    EXPECT_EQ(preferences.tosVersion(), std::optional<std::string>("1.0"));
}

// A read that fails during a run (a disk that stops answering for a moment, a mode another
// hand set) fails that one change: the file and every setting in it stay, where setting it
// aside would leave a file holding only the changed key.
TEST_F(PreferencesTest, AReadThatFailsDuringARunKeepsTheFileAndEverySettingInIt) {
    // The superuser can read a file whatever its mode, so taking the permissions away has an
    // effect for an ordinary user alone. When the helper answers true, this process has nothing
    // left to check.
    if (ranAsAnUnprivilegedUser()) return;
    initLogger();
    Preferences preferences;
    finish(preferences.load());
    finish(preferences.setAppOpenCount(2));
    finish(preferences.setSceneName("Night watch"));
    const std::string before = readText(file);

    // The file can no longer be read, and a change during a run depends on reading it: the change
    // reaches the cache and the file stays as it was.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    finish(preferences.setSelectedSkin("dark"));
    EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".set-aside-1"));
    // The permissions have to come back before the file can be compared; without them readText
    // would give an empty string.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readText(file), before);
    EXPECT_TRUE(shutdown->steps.empty());

    // The next change works from the file as it stands, so the count and the name written before
    // the trouble are still there beside the new key.
    finish(preferences.setTosAccepted());
    const Json json = fileJson();
    EXPECT_EQ(json["appOpenCount"], 2);
    EXPECT_EQ(json["deeplinkSceneName"], "Night watch");
    EXPECT_EQ(json["tosAccepted"], true);
}

// The developer tools' list reads the file during a run: a file it cannot read fails the
// list and stays where it is with every setting in it. Only the start sets such a file aside.
TEST_F(PreferencesTest, TheDeveloperListKeepsAFileItCannotReadDuringARun) {
    if (ranAsAnUnprivilegedUser()) return;
    initLogger();
    Preferences preferences;
    finish(preferences.load());
    finish(preferences.setAppOpenCount(2));
    const std::string before = readText(file);

    std::filesystem::permissions(file, std::filesystem::perms::none);
    LWSharedPreferencesData data;
    Task<LWDevDataItems> items = data.getItems();
    // Waited for without finish(), so that the exception expected below is the one from result()
    // and the wait is checked by itself.
    ASSERT_TRUE(pumpUntil([&] { return items.isDone(); }));
    EXPECT_ANY_THROW((void)items.result());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".set-aside-1"));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readText(file), before);
    // The same object lists the file once it can be read again, so the failed attempt has not
    // spoiled it.
    const LWDevDataItems read = finish(data.getItems());
    EXPECT_NE(std::find(read.begin(), read.end(), LWDevDataItems::value_type{"appOpenCount", std::int64_t{2}}),
              read.end());
}

// One file whose compact size is set to the byte, to test the load on both sides of the limit.
struct NearTheBound {
    const char* name;
    // Beside the padding, which fills the compact form to kMaxFileBytes - `below`.
    const char* settings;
    // Distance in bytes between the file's size and the bound; 0 is a file exactly as large as
    // allowed.
    std::size_t below;
    // Whether the load keeps the file; otherwise it is set aside and the defaults apply.
    bool taken;
};

// The load adds its mark (26 bytes with its comma) to a file without one. Taken within 26
// bytes of the bound, such a file failed the load's write at every start, and its legacy
// keys were never carried over.
TEST_F(PreferencesTest, AFileNearTheBoundIsTakenOnlyWhenWhatTheLoadWritesFits) {
    // The mark needs 26 bytes. With 26 free the result lands exactly on the bound, with 25 it is
    // one byte over. A file that has its mark needs nothing more and may fill the bound. Nine
    // legacy keys give back 27 bytes, enough for the mark; two give back 6 and leave it 20 short.
    const std::vector<NearTheBound> cases = {
        {"no mark, 26 below", R"({"tosAccepted":true})", 26, true},
        {"no mark, 25 below", R"({"tosAccepted":true})", 25, false},
        {"no mark, 1 below", R"({"tosAccepted":true})", 1, false},
        {"a mark, at the bound", R"({"migrationCompleted":true,"tosAccepted":true})", 0, true},
        // Each legacy key carried over goes three bytes shorter.
        {"no mark, legacy keys making room", R"({"lw.tosAccepted":true,"lw.a":1,"lw.b":2,"lw.c":3,"lw.d":4,
           "lw.e":5,"lw.f":6,"lw.g":7,"lw.h":8})",
         0, true},
        {"no mark, too few legacy keys", R"({"lw.tosAccepted":true,"lw.a":1})", 0, false},
    };
    for (const NearTheBound& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(supportDir);
        Json settings = Json::parse(c.settings);
        settings["padding"] = "";
        // The size is measured with an empty padding; each p then adds exactly one byte, since it
        // needs no escape. The line breaks inside the table's texts do not count, because the text
        // is parsed and written out compactly first.
        const std::size_t size = settings.dump().size();
        const std::size_t wanted = PreferencesFileStore::kMaxFileBytes - c.below;
        // Guards the subtraction below: both sizes are unsigned, and a negative difference would
        // wrap to a huge padding.
        ASSERT_LE(size, wanted);
        settings["padding"] = std::string(wanted - size, 'p');
        const std::string text = settings.dump();
        ASSERT_EQ(text.size(), wanted);
        writeText(file, text);

        Preferences preferences;
        finish(preferences.load());

        ASSERT_TRUE(Preferences::hasInstance());
        // Each of the files accepts the terms, so reading false means that the load fell back to
        // the defaults.
        EXPECT_EQ(preferences.tosAccepted(), c.taken);
        const std::filesystem::path aside = file.string() + ".set-aside-1";
        if (c.taken) {
            EXPECT_FALSE(std::filesystem::exists(aside));
            const Json stored = fileJson();
            EXPECT_EQ(stored["migrationCompleted"], true);
            EXPECT_EQ(stored["tosAccepted"], true);
            EXPECT_TRUE(stored["padding"] == settings["padding"]);
            EXPECT_LE(readText(file).size(), PreferencesFileStore::kMaxFileBytes);
            for (auto it = stored.begin(); it != stored.end(); ++it) EXPECT_FALSE(it.key().starts_with("lw."));
        } else {
            EXPECT_TRUE(readText(aside) == text);
            // Compared whole, not printed: a megabyte.
            EXPECT_TRUE(fileJson() == Json::parse(R"({"migrationCompleted": true})"));
        }
        EXPECT_TRUE(shutdown->steps.empty());
        Preferences::resetInstance();
    }
}

TEST_F(PreferencesTest, SettersChangeTheCacheAtOnceAndWriteThrough) {
    Preferences preferences;
    finish(preferences.load());

    // The task is kept unfinished while the value is read: the cache has to change in the call
    // itself, not when the write is done.
    Task<void> count = preferences.setAppOpenCount(5);
    EXPECT_EQ(preferences.appOpenCount(), 5);
    finish(std::move(count));

    finish(preferences.setTosAccepted());
    finish(preferences.setTosVersion());
    finish(preferences.setDefaultConfigUpdated());
    // False is stored on purpose: this setting reads true when it is unset, so the two states have
    // to be told apart.
    finish(preferences.setHasInstalledOnce(false));
    finish(preferences.setSceneIndex(4));
    finish(preferences.setSceneName("Night watch"));
    finish(preferences.setDemoContentDownloaded(false));
    // The snapshot is JSON text kept as a string, so its quotes appear escaped in the file and it
    // is not merged in as an object.
    finish(preferences.setSnapshot(R"({"page":2})"));
    finish(preferences.setSchemaVersion(14));
    finish(preferences.setSelectedAudioDeviceIdBase64("AAEC"));
    finish(preferences.setSelectedAudioDeviceName("USB Audio"));
    finish(preferences.setDeeplinkSkin("skin-alias"));
    finish(preferences.setDeeplinkPreset("preset-alias"));

    EXPECT_TRUE(preferences.tosAccepted());
    EXPECT_EQ(preferences.tosVersion(), std::optional<std::string>("1.0"));
    EXPECT_EQ(preferences.isDefaultConfigUpdated(), std::optional<std::string>("1.40.0.152703"));
    EXPECT_FALSE(preferences.hasInstalledOnce());
    EXPECT_TRUE(preferences.hasInstalledOnceExists());
    EXPECT_EQ(preferences.deeplinkSceneIndex(), std::optional<std::int64_t>(4));
    EXPECT_EQ(preferences.demoContentDownloaded(), std::optional<bool>(false));
    EXPECT_TRUE(preferences.hasSnapshot());
    // The keys stand in the order in which the setters first wrote them. Some names differ from
    // their setters, such as demoDownloaded and selectedAudioDeviceId; changing a key here would
    // mean that values stored by earlier runs are no longer found.
    EXPECT_EQ(fileJson(), Json::parse(R"({"migrationCompleted": true, "appOpenCount": 5, "tosAccepted": true,
        "tosVersion": "1.0", "defaultConfigUpdated": "1.40.0.152703", "hasInstalledOnce": false,
        "deeplinkSceneIndex": 4, "deeplinkSceneName": "Night watch", "demoDownloaded": false,
        "snapshot": "{\"page\":2}", "schemaVersion": 14, "selectedAudioDeviceId": "AAEC",
        "selectedAudioDeviceName": "USB Audio", "deeplinkSkin": "skin-alias", "deeplinkPreset": "preset-alias"})"));

    finish(preferences.deleteSceneIndex());
    finish(preferences.deleteSceneName());
    finish(preferences.clearSelectedAudioDeviceId());
    finish(preferences.clearSelectedAudioDeviceName());
    finish(preferences.deleteDeeplinkSkin());
    finish(preferences.deleteDeeplinkPresetAliasId());
    EXPECT_FALSE(preferences.deeplinkSceneIndex().has_value());
    EXPECT_FALSE(preferences.selectedAudioDeviceIdBase64().has_value());
    // A deleted setting loses its key altogether; a null left in its place would still count as
    // contained.
    const Json stored = fileJson();
    for (const char* key : {"deeplinkSceneIndex", "deeplinkSceneName", "selectedAudioDeviceId",
                            "selectedAudioDeviceName", "deeplinkSkin", "deeplinkPreset"}) {
        EXPECT_FALSE(stored.contains(key)) << key;
    }
}

// The file keeps a value of the wrong kind until a setter writes its key; the running
// program reads it as unset, and a setter's value reads back.
TEST_F(PreferencesTest, AValueOfTheWrongKindReadsAsUnsetTheFileKeepsItAndASetterReplacesIt) {
    // Three values are of the wrong kind: a string for a boolean, a fraction for a count, and a
    // date in month 13. The next two are sound and have to read normally, so one bad value does
    // not spoil the others.
    const std::string text = R"({"migrationCompleted": true, "tosAccepted": "yes", "appOpenCount": 2.5,
        "firstAppOpenDate": "2026-13-45T99:00:00Z", "schemaVersion": 14, "selectedSkin": "dark",
        "unknownKey": [1, 2]})";
    writeText(file, text);
    Preferences preferences;
    finish(preferences.load());

    EXPECT_FALSE(preferences.tosAccepted());
    EXPECT_EQ(preferences.appOpenCount(), 0);
    EXPECT_EQ(preferences.firstAppOpenDate(), std::nullopt);
    EXPECT_EQ(preferences.schemaVersion(), std::optional<std::int64_t>(14));
    EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
    // The load writes back the odd values unchanged, and in the same order.
    EXPECT_EQ(fileJson(), Json::parse(text));

    finish(preferences.setTosAccepted());
    EXPECT_TRUE(preferences.tosAccepted());
    EXPECT_EQ(fileJson()["tosAccepted"], true);
    // A key the program does not know survives the setter's write, because that write replaces its
    // own key and leaves the rest of the file alone.
    EXPECT_EQ(fileJson()["unknownKey"], Json::parse("[1, 2]"));
}

TEST_F(PreferencesTest, TheDeveloperListWorksOnTheFileAndTheRunningCacheSeesItAfterARestart) {
    Preferences preferences;
    finish(preferences.load());
    finish(preferences.setSelectedSkin("dark"));

    LWSharedPreferencesData data;
    EXPECT_EQ(data.getTitle(), "Shared Preferences");
    // These changes go to the file past the running Preferences object, whose cache does not learn
    // of them.
    finish(data.changeValue("selectedSkin", std::string("light")));
    finish(data.changeValue("appOpenCount", std::int64_t{7}));
    finish(data.changeValue("volume", 0.25));
    finish(data.changeValue("tosAccepted", true));
    // A list is not among the kinds that can be changed here: the call completes, and the expected
    // items below have no tags.
    finish(data.changeValue("tags", std::vector<std::string>{"ignored"}));
    // The load's mark can be removed like any other key, so it is missing from the list as well.
    finish(data.removeValue("migrationCompleted"));

    const LWDevDataItems items = finish(data.getItems());
    const LWDevDataItems expected = {
        {"selectedSkin", std::string("light")},
        {"appOpenCount", std::int64_t{7}},
        {"volume", 0.25},
        {"tosAccepted", true},
    };
    EXPECT_EQ(items, expected);

    // The running program still answers with what it had before the edits: the skin it set itself
    // and the default count.
    EXPECT_EQ(preferences.selectedSkin(), std::optional<std::string>("dark"));
    EXPECT_EQ(preferences.appOpenCount(), 0);

    // A later write of the running application keeps the developer's other changes.
    finish(preferences.setFirstAppOpenDate("2026-11-26T08:41:07.052Z"));
    EXPECT_EQ(fileJson()["appOpenCount"], 7);

    // A second object loads the file afresh, as a new start would, while the first one still
    // exists; it sees the edited values.
    Preferences restarted;
    finish(restarted.load());
    EXPECT_EQ(restarted.selectedSkin(), std::optional<std::string>("light"));
    EXPECT_EQ(restarted.appOpenCount(), 7);
    EXPECT_TRUE(restarted.tosAccepted());
}

}  // namespace
}  // namespace lw::test
