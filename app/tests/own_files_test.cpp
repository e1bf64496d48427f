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
