// The program's own files where a user's folder holds something else under their names: a
// link (to a file or a folder elsewhere, or to nothing yet), a hard link to a file
// elsewhere, a named pipe, a folder. Whatever writes, nothing outside changes and no call
// blocks; a folder is never removed, and the writes that cannot go on say why.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "file_kinds_test_support.h"
#include "presets/atomic_text_file.h"
#include "services/own_files.h"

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

const OwnFileOperation kOwnFileOperations[] = {
    {"Replace", theFileItself, [](const fs::path& file) { return OwnFiles::replace(file, "new text"); }, true},
    {"AtomicTextFileTemporary", [](const fs::path& file) { return fs::path(file.string() + ".tmp"); },
     [](const fs::path& file) -> std::optional<std::string> {
         try {
             AtomicTextFile::write(file, "new text").waitForFinished();
         } catch (const std::exception& error) {
             return error.what();
         }
         return std::nullopt;
     },
     true},
    {"CreateFresh", theFileItself,
     [](const fs::path& file) -> std::optional<std::string> {
         OwnFileOpening opening = OwnFiles::createFresh(file);
         if (!opening.file.isOpen()) return opening.error;
         return opening.file.writeAll("new text");
     },
     true},
    {"CopyOver", theFileItself,
     [](const fs::path& file) {
         const fs::path source = file.parent_path().parent_path() / "source";
         std::ofstream(source, std::ios::binary) << "new text";
         return OwnFiles::copyOver(source, file);
     },
     true},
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
            if (operation.entry(file) != file) {
                EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.kind == FileKind::folder);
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
