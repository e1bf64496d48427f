// The program's own files where a user's folder holds something else under their names: a
// link (to a file or a folder elsewhere, or to nothing yet), a hard link to a file
// elsewhere, a named pipe, a folder. Whatever writes, nothing outside changes and no call
// blocks; a folder is never removed, and the writes that cannot go on say why.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_kinds_test_support.h"
#include "presets/atomic_text_file.h"
#include "services/own_files.h"
#include "services/state_file.h"
#include "traced_run.h"
#include "unprivileged_run.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

std::string ownFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isSingleRegularFile(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

struct OwnFileOperation {
    const char* name;
    // Where the entry of the case goes, given the file the operation writes.
    std::function<fs::path(const fs::path& file)> entry;
    // Writes `file`; the reason of a failure, or nothing.
    std::function<std::optional<std::string>(const fs::path& file)> write;
    // Whether the write makes a file of its own in the entry's place (else it refuses).
    bool replacesTheEntry;
};

fs::path theFileItself(const fs::path& file) { return file; }
// The fixed name the writes once went through, and one of the names they now draw.
fs::path theOldTemporaryName(const fs::path& file) { return file.string() + ".tmp"; }
fs::path anOwnTemporaryName(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".Ab12Cd.tmp");
}

std::optional<std::string> writeAtomically(const fs::path& file) {
    try {
        AtomicTextFile::write(file, "new text").waitForFinished();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<std::string> copyNewTextOver(const fs::path& file) {
    const fs::path source = file.parent_path().parent_path() / "source";
    std::ofstream(source, std::ios::binary) << "new text";
    return OwnFiles::copyOver(source, file);
}

const OwnFileOperation kOwnFileOperations[] = {
    {"Replace", theFileItself, [](const fs::path& file) { return OwnFiles::replace(file, "new text"); }, true},
    {"AtomicTextFile", theFileItself, writeAtomically, true},
    {"CreateFresh", theFileItself,
     [](const fs::path& file) -> std::optional<std::string> {
         OwnFileOpening opening = OwnFiles::createFresh(file);
         if (!opening.file.isOpen()) return opening.error;
         return opening.file.writeAll("new text");
     },
     true},
    {"CopyOver", theFileItself, copyNewTextOver, true},
    {"Continue", theFileItself,
     [](const fs::path& file) -> std::optional<std::string> {
         OwnFileOpening opening = OwnFiles::openToContinue(file);
         if (!opening.file.isOpen()) return opening.error;
         return opening.file.writeAll("more");
     },
     false},
    {"Append", theFileItself,
     [](const fs::path& file) -> std::optional<std::string> {
         OwnFileOpening opening = OwnFiles::openToAppend(file);
         if (!opening.file.isOpen()) return opening.error;
         return opening.file.writeAll("more");
     },
     false},
};

TEST(OwnFiles, NoWriteReachesOutsideOrBlocksWhateverLiesUnderTheName) {
    for (const OwnFileOperation& operation : kOwnFileOperations) {
        for (const FileKindCase& c : kFileKindCases) {
            SCOPED_TRACE(std::string(operation.name) + " over " + c.name);
            QTemporaryDir dir;
            const fs::path root = dir.path().toStdString();
            const fs::path own = root / "own";
            const fs::path outside = root / "outside";
            const fs::path file = own / "state.json";
            const fs::path entry = operation.entry(file);
            placeFileKind(c.kind, entry, outside);
            const auto outsideBefore = fineTreeOf(outside);

            const std::optional<std::string> error = operation.write(file);

            EXPECT_EQ(fineTreeOf(outside), outsideBefore);
            EXPECT_FALSE(fs::exists(outside / "not-yet"));
            if (c.kind == FileKind::folder) {
                EXPECT_TRUE(error.has_value());
                EXPECT_TRUE(fs::is_directory(entry / "in the way"));
            } else if (operation.replacesTheEntry) {
                ASSERT_FALSE(error) << *error;
                EXPECT_TRUE(isSingleRegularFile(file));
                EXPECT_EQ(ownFileText(file), "new text");
            } else {
                ASSERT_TRUE(error.has_value());
                EXPECT_NE(error->find(c.kind == FileKind::namedPipe  ? "named pipe"
                                      : c.kind == FileKind::hardLink ? "hard link"
                                                                     : "symbolic link"),
                          std::string::npos)
                    << *error;
            }
        }
    }
}

// The writes that replace a file go through a temporary name of their own: whatever lies
// under the name they once used, or under one they could draw, neither blocks them nor is
// written through, replaced or removed.
TEST(OwnFiles, NothingBesideTheFileBlocksItsReplacementOrIsTouched) {
    const std::pair<const char*, std::function<std::optional<std::string>(const fs::path&)>> writes[] = {
        {"Replace", [](const fs::path& file) { return OwnFiles::replace(file, "new text"); }},
        {"AtomicTextFile", writeAtomically},
        {"CopyOver", copyNewTextOver},
    };
    const std::pair<const char*, fs::path (*)(const fs::path&)> names[] = {
        {"OldTemporaryName", theOldTemporaryName},
        {"OwnTemporaryName", anOwnTemporaryName},
    };
    for (const auto& [writeName, write] : writes) {
        for (const auto& [nameName, nameOf] : names) {
            for (const FileKindCase& c : kFileKindCases) {
                SCOPED_TRACE(std::string(writeName) + " beside " + nameName + " " + c.name);
                QTemporaryDir dir;
                const fs::path root = dir.path().toStdString();
                const fs::path outside = root / "outside";
                const fs::path file = root / "own" / "state.json";
                placeFileKind(c.kind, nameOf(file), outside);
                const auto before = fineTreeOf(root);

                const std::optional<std::string> error = write(file);

                ASSERT_FALSE(error) << *error;
                EXPECT_TRUE(isSingleRegularFile(file));
                EXPECT_EQ(ownFileText(file), "new text");
                // The file's own folder changes by the rename into it.
                auto after = fineTreeOf(root);
                after.erase("own/state.json");
                after.erase("source");
                after.erase("own");
                auto expected = before;
                expected.erase("source");
                expected.erase("own");
                EXPECT_EQ(after, expected);
                EXPECT_FALSE(fs::exists(outside / "not-yet"));
            }
        }
    }
}

// A document made when missing: a regular file there is the user's and stays as it is, one
// that shares its data with a file elsewhere too (emptying it would empty both); a link or
// a pipe is replaced by an empty file of its own, and a folder stays.
TEST(OwnFiles, CreatingWhenMissingKeepsEveryRegularFileAndReplacesOtherEntries) {
    for (const FileKindCase& c : kFileKindCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path outside = root / "outside";
        const fs::path file = root / "own" / "document.lwpreset";
        placeFileKind(c.kind, file, outside);
        const auto outsideBefore = fineTreeOf(outside);

        const std::optional<std::string> error = OwnFiles::createIfMissing(file);

        EXPECT_EQ(fineTreeOf(outside), outsideBefore);
        EXPECT_FALSE(fs::exists(outside / "not-yet"));
        if (c.kind == FileKind::folder) {
            EXPECT_TRUE(error.has_value());
            EXPECT_TRUE(fs::is_directory(file / "in the way"));
        } else if (c.kind == FileKind::hardLink) {
            ASSERT_FALSE(error) << *error;
            EXPECT_EQ(ownFileText(file), "the bytes of a victim");
            EXPECT_EQ(fs::hard_link_count(file), 2u);
        } else {
            ASSERT_FALSE(error) << *error;
            EXPECT_TRUE(isSingleRegularFile(file));
            EXPECT_EQ(fs::file_size(file), 0u);
        }
    }
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "kept.lwpreset";
    EXPECT_FALSE(OwnFiles::createIfMissing(file));
    EXPECT_TRUE(isSingleRegularFile(file));
    std::ofstream(file, std::ios::binary) << "the user's preset";
    EXPECT_FALSE(OwnFiles::createIfMissing(file));
    EXPECT_EQ(ownFileText(file), "the user's preset");
}

// Reading follows the rule too, and never waits: a link at the name is refused (followed
// only when told, as for a document the user picked), a pipe, a device or a folder is no
// regular file, and a file past the bound is not read at all.
TEST(OwnFiles, AReadTakesOnlyARegularFileWithinTheBoundAndNeverWaits) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path outside = root / "outside";
    const fs::path own = root / "own";
    fs::create_directories(own);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> place;
        const char* refused;   // by readWhole, or null when read
        const char* followed;  // what opening the document it names reads, or null when refused
    };
    const auto kind = [&outside](FileKind k) {
        return [&outside, k](const fs::path& path) { placeFileKind(k, path, outside); };
    };
    const auto text = [](const char* bytes) {
        return [bytes](const fs::path& path) { std::ofstream(path, std::ios::binary) << bytes; };
    };
    const Case cases[] = {
        {"a plain file", text("twelve bytes"), nullptr, "twelve bytes"},
        {"past the bound", text("more than twenty-four bytes"), "it is larger than 24 bytes",
         "more than twenty-four bytes"},
        {"a link to a file", kind(FileKind::linkToOutsideFile), "it is a symbolic link", "the bytes of a victim"},
        {"a hard link", kind(FileKind::hardLink), nullptr, "the bytes of a victim"},
        {"a dangling link", kind(FileKind::danglingLink), "it is a symbolic link", nullptr},
        {"a named pipe", kind(FileKind::namedPipe), "it is a named pipe", nullptr},
        {"a folder", kind(FileKind::folder), "it is a folder", nullptr},
        {"a link to a device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "it is a symbolic link", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = own / c.name;
        c.place(path);
        const OwnFiles::OwnFileBytes read = OwnFiles::readWhole(path, 24);
        if (c.refused) {
            EXPECT_FALSE(read.bytes);
            EXPECT_NE(read.error.find(c.refused), std::string::npos) << read.error;
        } else {
            ASSERT_TRUE(read.bytes) << read.error;
            EXPECT_EQ(*read.bytes, c.followed);
        }
        OwnFileOpening opening = OwnFiles::openToRead(path, OwnFiles::FinalLink::follow);
        if (c.followed) {
            ASSERT_TRUE(opening.file.isOpen()) << opening.error;
            EXPECT_EQ(OwnFiles::readAtMost(opening.file, 64).bytes, std::optional<std::string>(c.followed));
        } else {
            EXPECT_FALSE(opening.file.isOpen());
        }
    }
    EXPECT_FALSE(OwnFiles::openToRead("/dev/zero", OwnFiles::FinalLink::follow).file.isOpen());
}

// What a write cut off before its rename leaves is the program's to remove: a regular file
// under one of the file's temporary names. Anything else stays, whatever its name.
TEST(OwnFiles, OnlyTheOwnLeftoversOfAFileAreRemoved) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path outside = root / "outside";
    const fs::path file = root / "own" / "state.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "the file";
    const fs::path own = file.parent_path();
    for (const char* leftover : {".state.json.Ab12Cd.tmp", ".state.json.000000.tmp"}) {
        std::ofstream(own / leftover, std::ios::binary) << "half a file";
    }
    // Not leftovers: other names, or entries that are no regular file of ours.
    for (const char* name : {"state.json.tmp", ".state.json.tmp", ".state.json.Ab12C.tmp", ".state.json.Ab12Cd.tmpx",
                             ".state.json.Ab-2Cd.tmp", ".other.json.Ab12Cd.tmp", "state.json.Ab12Cd.tmp"}) {
        std::ofstream(own / name, std::ios::binary) << "someone else's";
    }
    const char* kinds[] = {".state.json.Link01.tmp", ".state.json.Link02.tmp", ".state.json.Dangle.tmp",
                           ".state.json.Hard01.tmp", ".state.json.Pipe01.tmp", ".state.json.Folder.tmp"};
    for (std::size_t i = 0; i < std::size(kFileKindCases); ++i)
        placeFileKind(kFileKindCases[i].kind, own / kinds[i], outside);
    const auto outsideBefore = fineTreeOf(outside);
    auto expected = fineTreeOf(root);
    expected.erase("own/.state.json.Ab12Cd.tmp");
    expected.erase("own/.state.json.000000.tmp");
    expected.erase("own");

    const std::vector<fs::path> removed = OwnFiles::removeLeftoverTemporaries(file);

    EXPECT_EQ(removed.size(), 2u);
    auto after = fineTreeOf(root);
    after.erase("own");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
}

// A name at the file name limit still has a temporary name beside it.
TEST(OwnFiles, AFileWithTheLongestNameIsReplacedToo) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / std::string(255, 'n');
    ASSERT_FALSE(OwnFiles::replace(file, "first"));
    ASSERT_FALSE(OwnFiles::replace(file, "new text"));
    EXPECT_EQ(ownFileText(file), "new text");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A state file is read as it is written: never through a link at its name. A link is
// refused like any other entry that is no regular file, and set aside, the link itself.
TEST(StateFiles, ALinkAtTheNameIsRefusedAndSetAsideNotFollowed) {
    for (const FileKind kind : {FileKind::linkToOutsideFile, FileKind::linkToOutsideFolder, FileKind::danglingLink}) {
        SCOPED_TRACE(static_cast<int>(kind));
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path outside = root / "outside";
        const fs::path file = root / "own" / "state.json";
        placeFileKind(kind, file, outside);
        const fs::path leadsTo = fs::read_symlink(file);
        const auto outsideBefore = fineTreeOf(outside);

        const StateFileRead read = readStateFile(file, 1024);

        EXPECT_EQ(read.outcome, StateFileRead::Outcome::refused);
        EXPECT_EQ(read.reason, "it is a symbolic link");
        EXPECT_TRUE(read.text.empty());
        ASSERT_TRUE(read.setAsideAs);
        EXPECT_EQ(*read.setAsideAs, fs::path(file.string() + ".set-aside-1"));
        EXPECT_EQ(fs::read_symlink(*read.setAsideAs), leadsTo);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(fineTreeOf(outside), outsideBefore);
    }
}

struct TakenNames {
    const char* name;
    // The suffixes after "state.json" that lie in the folder before the file is set aside.
    std::vector<std::string> taken;
    const char* expected;
};

void PrintTo(const TakenNames& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> asideSuffixes(int from, int to) {
    std::vector<std::string> suffixes;
    for (int n = from; n <= to; ++n) suffixes.push_back(".set-aside-" + std::to_string(n));
    return suffixes;
}

class SetAsideNames : public ::testing::TestWithParam<TakenNames> {};

// However many earlier starts set a file aside, the next one finds the lowest free name and
// never renames over one taken.
TEST_P(SetAsideNames, TheLowestFreeNameIsTakenAndNoTakenOneIsReplaced) {
    const TakenNames& row = GetParam();
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "state.json";
    fs::create_directories(file / "inside");
    for (const std::string& suffix : row.taken) std::ofstream(file.string() + suffix, std::ios::binary) << suffix;
    const auto before = fineTreeOf(file.parent_path());

    const std::optional<fs::path> aside = setStateFileAside(file);

    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, fs::path(file.string() + row.expected));
    EXPECT_TRUE(fs::is_directory(*aside / "inside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    auto after = fineTreeOf(file.parent_path());
    for (const std::string& suffix : row.taken) {
        const std::string name = "state.json" + suffix;
        EXPECT_EQ(after[name], before.at(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Taken, SetAsideNames,
    ::testing::Values(TakenNames{"none", {}, ".set-aside-1"},
                      TakenNames{"all_up_to_999", asideSuffixes(1, 999), ".set-aside-1000"},
                      TakenNames{"all_up_to_2500", asideSuffixes(1, 2500), ".set-aside-2501"},
                      TakenNames{"a_gap", {".set-aside-1", ".set-aside-2", ".set-aside-4"}, ".set-aside-3"},
                      // Other names that only look alike take no number.
                      TakenNames{"look_alikes",
                                 {".set-aside-1", ".set-aside-02", ".set-aside-2x", ".set-aside--3", "x.set-aside-2",
                                  ".set-aside-99999999999999999999"},
                                 ".set-aside-2"}),
    [](const ::testing::TestParamInfo<TakenNames>& info) { return std::string(info.param.name); });

// A folder the program may write in but not list (mode 0300), where a thousand earlier
// names and more are taken: the names are tried one by one past them all, and none is
// replaced. It gave up after a thousand tries, and the file stayed where it was.
TEST(StateFiles, AFolderThatCannotBeListedGivesTheNextNamePastEveryTakenOne) {
    if (ranAsAnUnprivilegedUser()) return;
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "state";
    const fs::path file = folder / "state.json";
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << "{";
    for (const std::string& suffix : asideSuffixes(1, 1500)) std::ofstream(file.string() + suffix) << suffix;
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    std::error_code listing;
    const fs::directory_iterator probe(folder, listing);
    const std::optional<fs::path> aside = setStateFileAside(file);
    fs::permissions(folder, fs::perms::owner_all);

    ASSERT_TRUE(listing) << "the folder can be listed";
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, fs::path(file.string() + ".set-aside-1501"));
    EXPECT_EQ(ownFileText(*aside), "{");
    EXPECT_FALSE(fs::exists(file));
    for (const int n : {1, 1000, 1001, 1500}) {
        const std::string suffix = ".set-aside-" + std::to_string(n);
        EXPECT_EQ(ownFileText(file.string() + suffix), suffix);
    }
}

// The sweep of a folder where writes of many files go: what any write cut off before its
// rename left is removed, whatever its file; anything else stays, whatever its name.
TEST(OwnFiles, TheSweepOfAFolderRemovesTheLeftoversOfEveryFileAndNothingElse) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path outside = root / "outside";
    const fs::path own = root / "own";
    fs::create_directories(own);
    for (const char* leftover : {".a.zip.Ab12Cd.tmp", ".b.zip.000000.tmp", ".x.Zz99zz.tmp"}) {
        std::ofstream(own / leftover, std::ios::binary) << "half a copy";
    }
    for (const char* name : {"a.zip", "a.zip.tmp", ".a.zip.tmp", ".a.zip.Ab12C.tmp", ".a.zip.Ab-2Cd.tmp",
                             "a.zip.Ab12Cd.tmp", ".a.zip.Ab12Cd.tmpx"}) {
        std::ofstream(own / name, std::ios::binary) << "someone else's";
    }
    const char* kinds[] = {".c.zip.Link01.tmp", ".c.zip.Link02.tmp", ".c.zip.Dangle.tmp",
                           ".c.zip.Hard01.tmp", ".c.zip.Pipe01.tmp", ".c.zip.Folder.tmp"};
    for (std::size_t i = 0; i < std::size(kFileKindCases); ++i)
        placeFileKind(kFileKindCases[i].kind, own / kinds[i], outside);
    const auto outsideBefore = fineTreeOf(outside);
    auto expected = fineTreeOf(root);
    for (const char* leftover : {"own/.a.zip.Ab12Cd.tmp", "own/.b.zip.000000.tmp", "own/.x.Zz99zz.tmp", "own"}) {
        expected.erase(leftover);
    }

    const std::vector<fs::path> removed = OwnFiles::removeLeftoverTemporariesIn(own);

    EXPECT_EQ(removed.size(), 3u);
    auto after = fineTreeOf(root);
    after.erase("own");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
}

// A replacement is durable only once the folder that holds the rename is on disk too. Seen
// from outside: the program's own calls, traced while a child of this test replaces a file.
TEST(OwnFiles, AReplacementSyncsTheFolderAfterTheRename) {
    if (const char* file = std::getenv("LW_REPLACE_ONCE")) {
        ASSERT_FALSE(OwnFiles::replace(file, "the new text"));
        return;
    }
    if (!straceInstalled()) GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "own";
    fs::create_directories(folder);
    const fs::path file = folder / "state.json";
    std::ofstream(file, std::ios::binary) << "the old text";
    const fs::path trace = fs::path(dir.path().toStdString()) / "trace.txt";
    ASSERT_EQ(runTracedChild("LW_REPLACE_ONCE", file.string(), trace), "");
    EXPECT_EQ(ownFileText(file), "the new text");
    EXPECT_TRUE(folderSyncedAfterRenameOnto(trace, file, folder));
}

TEST(OwnFiles, AnOwnPartIsContinuedAndAnOwnLogAppendedTo) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const fs::path part = root / "package.part";
    std::ofstream(part, std::ios::binary) << "first half, ";
    {
        OwnFileOpening opening = OwnFiles::openToContinue(part);
        ASSERT_TRUE(opening.file.isOpen()) << opening.error;
        EXPECT_FALSE(opening.file.writeAll("second half"));
    }
    EXPECT_EQ(ownFileText(part), "first half, second half");

    const fs::path log = root / "logs" / "today.log";
    fs::create_directories(log.parent_path());
    for (const char* line : {"one\n", "two\n"}) {
        OwnFileOpening opening = OwnFiles::openToAppend(log);
        ASSERT_TRUE(opening.file.isOpen()) << opening.error;
        EXPECT_FALSE(opening.file.writeAll(line));
    }
    EXPECT_EQ(ownFileText(log), "one\ntwo\n");
}

}  // namespace
}  // namespace lw::test
