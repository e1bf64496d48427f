/*
 * Tests path handling and directory access on Linux. One part is pure text work: choosing a base
 * directory, expanding the tilde, normalising, and splitting a path into its parts. The other part
 * lists and looks up real entries on disk. Two helper classes keep the results independent of the
 * machine: one sets HOME for the length of a test, the other makes a private directory and removes
 * it afterwards.
 */
#include "foundation/vyx_filesystem_handler.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace Vyx::Cre;
namespace fs = std::filesystem;

namespace {

// Replaces HOME for the lifetime of the object. The environment belongs to the whole process, so
// tests using this must not run side by side in threads. Declare it before the handler, so that
// the handler is built and used with the replaced value.
class ScopedHome {
public:
    explicit ScopedHome(const char* home) {
        // The old value is copied at once, because the pointer from getenv may no longer be valid
        // after the setenv below.
        if (const char* old = std::getenv("HOME")) m_old = old;
        setenv("HOME", home, 1);
    }
    ~ScopedHome() {
        // An empty optional means HOME was not set at all, which differs from set but empty;
        // restoring it then means removing the variable.
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> m_old;
};

// Owns a fresh directory under the system's temporary path and deletes it with all its content on
// destruction. Tests should build their paths from path() and let the handler see only what they
// created.
class TempDirectory {
public:
    TempDirectory() {
        // The process id keeps test programs running at the same time apart, the counter keeps
        // directories within one process apart.
        m_path =
            fs::temp_directory_path() / ("vyx_fs_test_" + std::to_string(getpid()) + "_" + std::to_string(s_counter++));
        fs::create_directories(m_path);
    }
    ~TempDirectory() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the program.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    std::string path() const { return m_path.string(); }
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // when the method returns.
    void touch(const std::string& name) const { std::ofstream(m_path / name) << "x"; }
    void mkdir(const std::string& name) const { fs::create_directories(m_path / name); }

private:
    static inline int s_counter = 0;
    fs::path m_path;
};

}  // namespace

TEST(VyxFilesystemHandler, ResourceAbsolutePathCases) {
    ScopedHome home("/home/tester");
    VyxFilesystemHandlerLinux handler;
    // Giving a directory as text also switches the selected type to custom, as the next line
    // checks.
    handler.setResourcesDirectory("~/content");
    EXPECT_EQ(handler.getSelectedResourcesDirectoryType(), VyxFilesystemHandler::ResourcesDirectoryCustom);

    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    // Only a non-empty relative path is joined to the base and resolved: "a/../b.json" becomes
    // "~/content/a/../b.json" and then "/home/tester/content/b.json". An absolute path comes back
    // untouched, even with ".." in it, and an empty one yields the base with its tilde still in
    // place.
    const Case cases[] = {
        {"absolute path unchanged", "/abs/file", "/abs/file"},
        {"absolute path not normalised", "/abs/../file", "/abs/../file"},
        {"relative path resolved against expanded base", "a/../b.json", "/home/tester/content/b.json"},
        {"empty path gives the base unresolved", "", "~/content"},
        {"nested relative path", "./p/q/", "/home/tester/content/p/q"},
    };
    for (const Case& c : cases) EXPECT_EQ(handler.getResourceAbsolutePath(c.path), c.expected) << c.name;
}

TEST(VyxFilesystemHandler, SelectedTypeChoosesTheBase) {
    VyxFilesystemHandlerLinux handler;
    EXPECT_EQ(handler.getSelectedResourcesDirectoryType(), VyxFilesystemHandler::ResourcesDirectoryApp);
    EXPECT_EQ(handler.getResourceAbsolutePath(""), handler.getAppResourcesDirectoryPath());

    handler.setResourcesDirectory("/custom");
    // This overload changes the selection alone. The custom path set just before is kept, and
    // comes back into use when the custom type is selected again below.
    handler.setResourcesDirectory(VyxFilesystemHandler::ResourcesDirectoryWorking);
    EXPECT_EQ(handler.getResourceAbsolutePath(""), handler.getAppWorkingDirectoryPath());
    EXPECT_EQ(handler.getResourceAbsolutePath("x.json"), handler.getAppWorkingDirectoryPath() + "/x.json");

    handler.setResourcesDirectory(VyxFilesystemHandler::ResourcesDirectoryCustom);
    EXPECT_EQ(handler.getResourceAbsolutePath("x.json"), "/custom/x.json");

    // A type outside the three known ones has an empty base.
    handler.setResourcesDirectory(static_cast<VyxFilesystemHandler::ResourcesDirectoryType>(7));
    EXPECT_EQ(handler.getResourceAbsolutePath(""), "");
    // The empty base is still joined with a separator, so the relative name turns into a path
    // directly below the root.
    EXPECT_EQ(handler.getResourceAbsolutePath("x.json"), "/x.json");
}

TEST(VyxFilesystemHandler, ConstructorFindsWorkingAndResourceDirectories) {
    VyxFilesystemHandlerLinux handler;
    EXPECT_EQ(handler.getAppWorkingDirectoryPath(), fs::current_path().string());
    EXPECT_TRUE(fs::is_directory(handler.getAppResourcesDirectoryPath()));
    EXPECT_FALSE(handler.pathIsRelative(handler.getAppResourcesDirectoryPath()));
    EXPECT_EQ(VyxFilesystemHandler::getPathSeparator(), "/");
}

// Only the last extension is cut, so "file.tar.gz" gives "file.tar", and a dot in a directory name
// does not count. A path ending in a separator has an empty file name.
TEST(VyxFilesystemHandler, FileNameWithAndWithoutExtension) {
    struct Case {
        std::string path;
        bool withExtension;
        std::string expected;
    };
    const Case cases[] = {
        {"dir/file.tar.gz", false, "file.tar"},
        {"dir.d/file", false, "file"},
        {"dir/file.tar.gz", true, "file.tar.gz"},
        {"file.txt", false, "file"},
        {"/a/b/", true, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VyxFilesystemHandler::getFileName(c.path, c.withExtension), c.expected) << c.path;
}

TEST(VyxFilesystemHandler, ResolveExpandsTildeAndNormalises) {
    ScopedHome home("/home/tester");
    VyxFilesystemHandlerLinux handler;
    struct Case {
        std::string path;
        std::string expected;
    };
    // The tilde is expanded only when it is the whole first component, so "~other/x" and "a/~/b"
    // keep theirs. A ".." above the root is dropped, a trailing separator is removed except for
    // the root itself, and an empty path stays empty instead of becoming ".".
    const Case cases[] = {
        {"~", "/home/tester"},
        {"~/a/./b//c/", "/home/tester/a/b/c"},
        {"/x/../../y", "/y"},
        {"/", "/"},
        {"", ""},
        {"~other/x", "~other/x"},
        {"a/~/b", "a/~/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(handler.resolve(c.path), c.expected) << c.path;
}

TEST(VyxFilesystemHandler, PathIsRelativeUnlessItStartsWithSlash) {
    VyxFilesystemHandlerLinux handler;
    EXPECT_TRUE(handler.pathIsRelative(""));
    EXPECT_TRUE(handler.pathIsRelative("a/b"));
    // Judged by the first character alone: a tilde path counts as relative, although resolve would
    // make an absolute one of it.
    EXPECT_TRUE(handler.pathIsRelative("~/a"));
    EXPECT_FALSE(handler.pathIsRelative("/a"));
}

// The names are chosen so that plain byte order would fail: it would put "B2" before "b.txt",
// while without case the '.' sorts before the '2'. Directories are not grouped apart but sorted
// among the files.
TEST(VyxFilesystemHandler, DirectoryEntriesAreSortedIgnoringCase) {
    TempDirectory dir;
    dir.touch("b.txt");
    dir.touch("A.txt");
    dir.mkdir("c");
    dir.touch("B2");
    VyxFilesystemHandlerLinux handler;

    const auto entries = handler.getDirectoryEntries(dir.path());
    // Has to stop the test on a mismatch, since the loop uses the same index for the list of
    // expected entries.
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<std::pair<std::string, bool>> expected{
        {"A.txt", false}, {"b.txt", false}, {"B2", false}, {"c", true}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].getPath(), dir.path() + "/" + expected[i].first);
        EXPECT_EQ(entries[i].getFileName(), expected[i].first);
        EXPECT_EQ(entries[i].isDirectory(), expected[i].second) << expected[i].first;
    }

    // A trailing separator on the directory does not double up.
    EXPECT_EQ(handler.getDirectoryEntries(dir.path() + "/")[0].getPath(), dir.path() + "/A.txt");
}

// A directory that cannot be listed gives an empty result and no exception, so callers cannot tell
// it from an empty directory by the result.
TEST(VyxFilesystemHandler, MissingDirectoryListsNothing) {
    VyxFilesystemHandlerLinux handler;
    EXPECT_TRUE(handler.getDirectoryEntries("/nonexistent/vyx/dir").empty());
    EXPECT_TRUE(handler.getDirectoryEntries("").empty());
}

TEST(VyxFilesystemHandler, TryGetDirectoryEntryFillsOnlyExistingNames) {
    TempDirectory dir;
    dir.mkdir("sub");
    dir.touch("file.json");
    VyxFilesystemHandlerLinux handler;

    // The entry is reused through all the lookups on purpose. A failed lookup must leave it as it
    // was, and a successful one must replace path and type and also drop the cached file name, or
    // "name.txt" would be returned for "sub".
    VyxFilesystemEntry entry("old/name.txt", false);
    EXPECT_EQ(entry.getFileName(), "name.txt");  // fills the cache
    EXPECT_FALSE(handler.tryGetDirectoryEntry(dir.path(), "missing", entry));
    EXPECT_EQ(entry.getPath(), "old/name.txt");

    ASSERT_TRUE(handler.tryGetDirectoryEntry(dir.path(), "sub", entry));
    EXPECT_EQ(entry.getPath(), dir.path() + "/sub");
    EXPECT_TRUE(entry.isDirectory());
    EXPECT_EQ(entry.getFileName(), "sub");

    ASSERT_TRUE(handler.tryGetDirectoryEntry(dir.path(), "file.json", entry));
    EXPECT_FALSE(entry.isDirectory());
    EXPECT_EQ(entry.getDirectoryPath(), dir.path());
}

// Existence is asked for any kind of entry: a directory counts as well as a file. The empty path
// is reported as not existing.
TEST(VyxFilesystemHandler, FileExistsForFilesAndDirectories) {
    TempDirectory dir;
    dir.touch("f");
    VyxFilesystemHandlerLinux handler;
    EXPECT_TRUE(handler.fileExists(dir.path()));
    EXPECT_TRUE(handler.fileExists(dir.path() + "/f"));
    EXPECT_FALSE(handler.fileExists(dir.path() + "/g"));
    EXPECT_FALSE(handler.fileExists(""));
}

TEST(VyxFilesystemEntry, DerivedParts) {
    struct Case {
        std::string path;
        std::string directoryPath, directoryName, fileName;
    };
    // The parts are cut from the text without looking at the disk, and both slash and backslash
    // separate. Without a separator all three parts are the whole path, while "/c.txt" has an
    // empty directory path and name.
    const Case cases[] = {
        {"a/b/c.txt", "a/b", "b", "c.txt"},
        {"c.txt", "c.txt", "c.txt", "c.txt"},
        {"a\\b\\c.txt", "a\\b", "b", "c.txt"},
        {"/c.txt", "", "", "c.txt"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const VyxFilesystemEntry entry(c.path, false);
        EXPECT_EQ(entry.getDirectoryPath(), c.directoryPath) << c.path;
        EXPECT_EQ(entry.getDirectoryName(), c.directoryName) << c.path;
        EXPECT_EQ(entry.getFileName(), c.fileName) << c.path;
    }
}

TEST(VyxFilesystemEntry, WidePathIsConvertedToUtf8) {
    const VyxFilesystemEntry entry(std::wstring(L"d/\u00e9t\u00e9.ogg"), true);
    // U+00E9 takes the two bytes C3 A9 in UTF-8. The directory flag is taken from the argument,
    // not derived from the path, which here looks like a file name.
    EXPECT_EQ(entry.getPath(), "d/\xc3\xa9t\xc3\xa9.ogg");
    EXPECT_TRUE(entry.isDirectory());
    EXPECT_EQ(VyxFilesystemEntry().getPath(), "");
    EXPECT_FALSE(VyxFilesystemEntry().isDirectory());
}
