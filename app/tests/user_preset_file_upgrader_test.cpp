/*
 * Runs the upgrader over a real folder of preset documents, then compares the files, the counts
 * and the log. A test writes its documents, calls run(), which waits for the task to finish, and
 * reads the same names back. Results are written in the order upgraded, skipped, failed. Two rules
 * run through the tests: a document that cannot be upgraded keeps its content, and one such
 * document does not stop the pass.
 */
#include "presets/user_preset_file_upgrader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/preset_data.h"
#include "presets/atomic_text_file.h"
#include "services/json_readers.h"
#include "services/own_files.h"
#include "test_support.h"

namespace lw::test {
namespace {

using Json = OrderedJson;

class UserPresetFileUpgraderTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        folder = std::filesystem::path(home) / "presets";
        std::filesystem::create_directories(folder);
    }

    // The default translation knows alias id 1 alone, so a preset with {"id":1} can be resolved to
    // "LOC-1" and one with id 5 cannot.
    UserPresetFileUpgradeResult run(std::map<std::int64_t, std::string> translation = {{1, "LOC-1"}}) {
        Task<UserPresetFileUpgradeResult> task =
            UserPresetFileUpgrader::upgradeDirectory(folder, std::move(translation));
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    // The stream is a temporary and is closed at the end of the statement, so the text is in the
    // file before the upgrader opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    // A file that cannot be opened reads as an empty string, so a document that has vanished fails
    // a comparison with its expected text.
    std::string read(const std::string& name) const {
        std::ifstream in(folder / name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> upgraderLines() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            const auto at = line.find("UserPresetFileUpgrader: ");
            if (at != std::string::npos) {
                // Cuts off what stands before the level letter, up to and including the " A "
                // marker, so that lines can be compared whole, beginning with "I: " or "W: ".
                found.push_back(line.substr(line.find(" A ") + 3));
            }
        }
        return found;
    }

    std::filesystem::path folder;
};

TEST_F(UserPresetFileUpgraderTest, OlderDocumentsAreRewrittenAtVersion2AndCurrentOnesSkipped) {
    // An empty `after` means that the document must keep its `before` text.
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The extension is matched without regard to case. A version given as the text "2" does not
    // count as current and is rewritten as a number. Missing meta is added at the end, meta that
    // is no object is replaced, and keys keep their order. A document without a preset is still
    // upgraded, and its 1.0 stays 1.0.
    const std::vector<Case> cases = {
        {"a_current.lwpreset", R"({"meta": {"version": 2}, "preset": {"locals": [{"id": 1}]}})", ""},
        {"b_text_version.LWPRESET", R"({"meta":{"type":"preset","version":"2"},"preset":{"locals":[{"id":1}]}})",
         R"({"meta":{"type":"preset","version":2},"preset":{"locals":[{"aliasProductionCode":"LOC-1"}]}})"},
        {"c_no_meta.lwpreset", R"({"preset":{"defaultDisplayName":"Plain"}})",
         R"({"preset":{"defaultDisplayName":"Plain"},"meta":{"version":2}})"},
        {"d_no_preset.lwpreset", R"({"meta":[1],"other":1.0})", R"({"meta":{"version":2},"other":1.0})"},
        {"e_unresolvable.lwpreset", R"({"preset":{"locals":[{"id":5}]}})", ""},
        {"f_not_json.lwpreset", "{oops", ""},
        {"g_array.lwpreset", "[1,2]", ""},
    };
    for (const Case& c : cases) {
        write(c.name, c.before);
    }
    // This preset could be upgraded, so its unchanged text shows that the extension keeps it out.
    // The folder below has the right extension but is no file. Neither appears in the counts.
    write("ignored.json", R"({"preset":{"locals":[{"id":1}]}})");
    std::filesystem::create_directories(folder / "sub.lwpreset");
    // The inode is remembered because equal text alone would not reveal a rewrite: a file that is
    // replaced by a new one gets another inode.
    struct stat before {};
    ::stat((folder / "a_current.lwpreset").c_str(), &before);

    const UserPresetFileUpgradeResult result = run();
    // Documents b, c and d are upgraded, a is skipped, and e, f and g fail.
    EXPECT_EQ(result, (UserPresetFileUpgradeResult{3, 1, 3}));
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.name), c.after.empty() ? c.before : c.after) << c.name;
    }
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_FALSE(OwnFiles::targetOfTemporaryName(entry.path().filename().string())) << entry.path();
    }
    struct stat after {};
    ::stat((folder / "a_current.lwpreset").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a skipped document is not written";
    EXPECT_EQ(read("ignored.json"), R"({"preset":{"locals":[{"id":1}]}})");

    // A directory is listed in no fixed order, so the lines for single documents are searched for
    // anywhere. The summary is written after all of them and must be the last.
    const auto lines = upgraderLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "I: [Startup] UserPresetFileUpgrader: Upgraded \"b_text_version.LWPRESET\" to preset format v2 "
                        "(PresetJsonUpgradeStats(total: 1, resolved: 1, dropped: 0))"),
              lines.end());
    EXPECT_NE(std::find_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) {
                      // Compares the start of the line only, so the wording after "(1 found)" is
                      // left open.
                      return line.rfind(
                                 "W: [Startup] UserPresetFileUpgrader: Could not upgrade \"e_unresolvable.lwpreset\" "
                                 "- file left unchanged: PresetJsonUpgradeException: Preset uses legacy int alias "
                                 "references (1 found)",
                                 0) == 0;
                  }),
              lines.end());
    EXPECT_EQ(lines.back(), "I: [Startup] UserPresetFileUpgrader: Preset file upgrade in " + folder.string() +
                                " finished - upgraded: 3, skipped: 1, failed: 3");
}

// Refused by its size before a byte of it is read: reading it whole first cost a start five
// times its size in memory.
TEST_F(UserPresetFileUpgraderTest, ADocumentPastTheBoundCountsAsFailedUnreadAndUnchanged) {
    write("big.lwpreset", R"({"preset":{"locals":[{"id":1}]}})");
    const std::uintmax_t size = PresetDocument::maxBytes + 1;
    // The file grows to 16777217 bytes, one more than allowed, and the added part is filled with
    // zeros. That tail would not parse either, so the log check below is what shows that the size
    // was the reason.
    std::filesystem::resize_file(folder / "big.lwpreset", size);

    EXPECT_EQ(run(), (UserPresetFileUpgradeResult{0, 0, 1}));
    EXPECT_EQ(std::filesystem::file_size(folder / "big.lwpreset"), size);
    const auto lines = upgraderLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               // The beginning and the end of the message are checked, and the
                               // part between them is left open.
                               return line.find(
                                          "Could not upgrade \"big.lwpreset\" - file left unchanged: The preset "
                                          "document ") != std::string::npos &&
                                      line.ends_with("is not read: it is larger than 16777216 bytes");
                           }),
              lines.end());
}

// The first document has no ids to translate and just gains its version, so it is upgraded. The
// second needs id 1, which the empty map lacks, so it fails and keeps its text.
TEST_F(UserPresetFileUpgraderTest, AnEmptyTranslationUpgradesOnlyDocumentsWithoutLegacyReferences) {
    write("plain.lwpreset", R"({"preset":{"locals":[{"aliasProductionCode":"LOC-1"}]}})");
    write("legacy.lwpreset", R"({"preset":{"locals":[{"id":1}]}})");
    EXPECT_EQ(run({}), (UserPresetFileUpgradeResult{1, 0, 1}));
    EXPECT_EQ(read("legacy.lwpreset"), R"({"preset":{"locals":[{"id":1}]}})");
}

TEST_F(UserPresetFileUpgraderTest, AMissingFolderIsNothingToUpgrade) {
    // Points run() at a path that SetUp did not create. A missing folder gives zero counts and a
    // single information line, not a failure.
    folder = std::filesystem::path(home) / "missing";
    EXPECT_EQ(run(), UserPresetFileUpgradeResult{});
    EXPECT_EQ(upgraderLines(), std::vector<std::string>{"I: [Startup] UserPresetFileUpgrader: Preset folder " +
                                                        folder.string() + " does not exist - nothing to upgrade"});
}

// Entries whose kind cannot be looked up are no documents; they neither stop the pass nor
// keep the other documents from being upgraded.
TEST_F(UserPresetFileUpgraderTest, LinksThatCannotBeFollowedArePassedOver) {
    write("legacy.lwpreset", R"({"preset":{"locals":[{"id":1}]}})");
    // Three ways for a link to lead nowhere: it points to itself, its target name is longer than
    // the 255 bytes that common file systems allow, or its target does not exist.
    std::filesystem::create_symlink("loop.lwpreset", folder / "loop.lwpreset");
    std::filesystem::create_symlink(std::string(300, 'x'), folder / "long.lwpreset");
    std::filesystem::create_symlink("gone.lwpreset", folder / "dangling.lwpreset");

    // The links are counted neither as skipped nor as failed.
    EXPECT_EQ(run(), (UserPresetFileUpgradeResult{1, 0, 0}));
    EXPECT_EQ(read("legacy.lwpreset"),
              R"({"preset":{"locals":[{"aliasProductionCode":"LOC-1"}]},"meta":{"version":2}})");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "loop.lwpreset"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "long.lwpreset"));
}

TEST_F(UserPresetFileUpgraderTest, AFailedWriteLeavesTheDocumentUnchanged) {
    // Without meta the document needs a rewrite. A current one would be skipped, and the
    // interruption below would never be reached.
    write("locked.lwpreset", R"({"preset":{}})");
    // A write cut off half-way, before anything moves.
    AtomicTextFile::setWriteInterruptionForTesting([] { throw std::runtime_error("power lost"); });
    const UserPresetFileUpgradeResult result = run();
    // The hook is process-wide, so it is removed before the checks and cannot disturb a later
    // write.
    AtomicTextFile::setWriteInterruptionForTesting({});
    EXPECT_EQ(result, (UserPresetFileUpgradeResult{0, 0, 1}));
    EXPECT_EQ(read("locked.lwpreset"), R"({"preset":{}})");
    // One entry in the folder means that the document is still there and that the interrupted
    // write left no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Whatever lies under the name the write used to take is not in its way.
TEST_F(UserPresetFileUpgraderTest, AFolderUnderTheDocumentsNameWithTmpBlocksNoUpgrade) {
    write("locked.lwpreset", R"({"preset":{"locals":[{"id":1}]}})");
    // The inner folder makes this one non-empty, so it could be neither replaced by a rename nor
    // removed by a plain delete. Its name ends in ".tmp", so it is not taken for a document.
    std::filesystem::create_directories(folder / "locked.lwpreset.tmp" / "in the way");
    EXPECT_EQ(run(), (UserPresetFileUpgradeResult{1, 0, 0}));
    EXPECT_EQ(read("locked.lwpreset"),
              R"({"preset":{"locals":[{"aliasProductionCode":"LOC-1"}]},"meta":{"version":2}})");
    // The upgrade must also leave the obstacle as it was, and not clear it away to make room.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "locked.lwpreset.tmp" / "in the way"));
}

}  // namespace
}  // namespace lw::test
