// The database's names at start-up, through the database step and the root as the program
// builds them. The names lie in the user's data folder, where a synced folder, a restored
// backup or another program can leave anything: whatever is not a regular file of the
// program's own is set aside, the start goes on to the universe chooser over a database in
// the program's own folder, and nothing outside that folder is written.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_kinds_test_support.h"
#include "lorewell_app_fixture.h"
#include "services/global_data.h"
#include "services/lw_exception_handler.h"
#include "storage/db_key.h"
#include "unprivileged_run.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// The kinds beyond those every own file is tried with.
enum class MoreKind { none, socket, linkLoop, linkToDevZero };

struct DatabaseEntryCase {
    const char* name;
    // Which of the database's names holds the entry: "" the database itself, or a journal's.
    const char* suffix;
    FileKind kind;
    MoreKind more = MoreKind::none;
};

void PrintTo(const DatabaseEntryCase& c, std::ostream* out) { *out << c.name; }

const DatabaseEntryCase kDatabaseEntryCases[] = {
    {"LinkToAnOutsideFile", "", FileKind::linkToOutsideFile},
    {"LinkToAnOutsideFolder", "", FileKind::linkToOutsideFolder},
    {"DanglingLink", "", FileKind::danglingLink},
    {"HardLinkToAnOutsideFile", "", FileKind::hardLink},
    {"NamedPipe", "", FileKind::namedPipe},
    {"Folder", "", FileKind::folder},
    {"Socket", "", FileKind::folder, MoreKind::socket},
    {"LinkLoop", "", FileKind::folder, MoreKind::linkLoop},
    {"LinkToDevZero", "", FileKind::folder, MoreKind::linkToDevZero},
    {"JournalDanglingLink", "-journal", FileKind::danglingLink},
    {"JournalLinkToAnOutsideFile", "-journal", FileKind::linkToOutsideFile},
    {"JournalFolder", "-journal", FileKind::folder},
    {"JournalNamedPipe", "-journal", FileKind::namedPipe},
};

void placeEntry(const DatabaseEntryCase& c, const fs::path& path, const fs::path& outside) {
    switch (c.more) {
        case MoreKind::none: placeFileKind(c.kind, path, outside); return;
        case MoreKind::socket: {
            fs::create_directories(path.parent_path());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.string().size(), sizeof(address.sun_path));
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            ::close(fd);
            return;
        }
        case MoreKind::linkLoop:
            fs::create_directories(path.parent_path());
            fs::create_symlink(path.filename().string() + ".other", path);
            fs::create_symlink(path.filename(), path.string() + ".other");
            return;
        case MoreKind::linkToDevZero:
            fs::create_directories(path.parent_path());
            fs::create_symlink("/dev/zero", path);
            return;
    }
}

// What `find folder -newer marker` lists.
std::vector<std::string> newerThan(const fs::path& folder, const fs::path& marker) {
    struct stat reference {};
    ::lstat(marker.c_str(), &reference);
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        ::lstat(it->path().c_str(), &status);
        const auto& a = status.st_mtim;
        const auto& b = reference.st_mtim;
        if (a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// An entry's kind and, for a link, where it leads.
std::string kindOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "nothing";
    std::string kind = std::to_string(status.st_mode & S_IFMT);
    if (S_ISLNK(status.st_mode)) kind += " -> " + fs::read_symlink(path).string();
    return kind;
}

class DatabaseStart : public LorewellAppTest {
protected:
    void SetUp() override {
        LorewellAppTest::SetUp();
        dbKey() = {5, 8, 13, 21};
        // A later start: the stored version skips the repair of the earliest files.
        finish(preferences->setSchemaVersion(VaultStartup::latestValidSchemaVersion));
    }
    void TearDown() override {
        LorewellAppTest::TearDown();
        dbKey().clear();
    }

    // The database step as the program runs it; its database replaces the fixture's.
    void runDatabaseStep() {
        VaultStartup step(nullptr);
        Task<void> run = step.start();
        time.flush();
        ASSERT_TRUE(pumpUntil([&] { return run.isDone(); }));
        run.result();
        vault->close();
        vault = ServiceLocator::instance().get<Vault>();
    }

    // The set-asides the database step reported, as the fall-back reports its failure.
    std::vector<std::string> reportedSetAside(std::size_t from) const {
        std::vector<std::string> texts;
        const auto& queue = LWExceptionHandler::instance().presentation().queue();
        for (std::size_t i = from; i < queue.size(); ++i) {
            if (queue[i]->message == "Failed to open database with schema version 14" &&
                queue[i]->error.text().find(" was set aside as ") != std::string::npos) {
                texts.push_back(queue[i]->error.text());
            }
        }
        return texts;
    }
    std::size_t reports() const { return LWExceptionHandler::instance().presentation().queue().size(); }

    // Runs the step, then the root to home.
    void startToHome() {
        runDatabaseStep();
        finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
        start();
        ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && topRoute() != nullptr; })) << lastLog(40);
    }
};

class DatabaseEntryAtStart : public DatabaseStart, public ::testing::WithParamInterface<DatabaseEntryCase> {};

TEST_P(DatabaseEntryAtStart, IsSetAsideAndTheStartReachesTheChooserWithoutWritingOutside) {
    const DatabaseEntryCase& c = GetParam();
    const fs::path database = AppPaths::getApplicationSupportDirectory() / Vault::defaultFileName;
    const fs::path entry = database.string() + c.suffix;
    const fs::path outside = fs::path(home) / "outside";
    fs::create_directories(outside);
    placeEntry(c, entry, outside);
    const std::string placed = kindOf(entry);
    const fs::path marker = outside / "marker";
    std::ofstream(marker) << "before the start";
    const auto outsideBefore = fineTreeOf(outside);
    const std::size_t reportsBefore = reports();

    runDatabaseStep();
    const std::vector<std::string> reported = reportedSetAside(reportsBefore);
    finish(PersistentStorage::instance().saveAutoContentUpdateCheckEnabled(false));
    start();

    ASSERT_TRUE(settleUntil([&] { return page() == "home_page" && topRoute() != nullptr; })) << lastLog(40);
    EXPECT_EQ(GlobalData::instance().filePaths.databasePath, database.string());
    struct stat status {};
    ASSERT_EQ(::lstat(database.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1) << status.st_mode;
    EXPECT_EQ(vault->count<VaultMetaSchema>(), 1);
    if (c.kind == FileKind::hardLink && c.more == MoreKind::none) {
        // A file of its own in its place; the outside name's file is never written.
        EXPECT_TRUE(logged("was copied into a file of its own: it shares its data with another name")) << lastLog();
        EXPECT_EQ(reported, std::vector<std::string>{});
    } else {
        const fs::path aside = entry.string() + ".set-aside-1";
        EXPECT_EQ(kindOf(aside), placed);
        EXPECT_TRUE(logged("The entry at " + entry.string() + " was set aside as " + aside.string() + ": "))
            << lastLog();
        // Whatever records it may have led to are not in this database: said as a failed open is.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find("The entry at " + entry.string() + " was set aside as " + aside.string() + ": "),
                  std::string::npos)
            << reported[0];
        if (c.kind == FileKind::folder && c.more == MoreKind::none) {
            EXPECT_TRUE(fs::exists(aside / "in the way"));
        }
    }
    EXPECT_EQ(fineTreeOf(outside), outsideBefore);
    EXPECT_EQ(newerThan(outside, marker), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "not-yet")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/zero-journal")));
}

// Many earlier starts have each set an entry aside: the next name is found however many are
// taken, at the database's name and at its journal's, and the start goes on over a database
// of its own.
TEST_F(DatabaseStart, EveryTakenSetAsideNameIsSkippedAndTheStartReachesHome) {
    const fs::path database = AppPaths::getApplicationSupportDirectory() / Vault::defaultFileName;
    const fs::path journal = database.string() + "-journal";
    const fs::path outside = fs::path(home) / "outside";
    for (const fs::path& entry : {database, journal}) {
        takeSetAsideNames(entry, 999);
        placeFileKind(FileKind::folder, entry, outside);
    }
    const std::size_t reportsBefore = reports();

    startToHome();

    EXPECT_EQ(reportedSetAside(reportsBefore).size(), 2u);
    for (const fs::path& entry : {database, journal}) {
        EXPECT_TRUE(fs::exists(entry.string() + ".set-aside-1000/in the way")) << entry;
        EXPECT_TRUE(fs::is_empty(entry.string() + ".set-aside-999")) << entry;
    }
    struct stat status {};
    ASSERT_EQ(::lstat(database.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(vault->count<VaultMetaSchema>(), 1);
    EXPECT_FALSE(logged("Failed to open Vault even after deleting and recreating")) << lastLog();
}

// A folder at the journal's name in a data folder the program may write in but not list
// (mode 0300), after more starts than a thousand set one aside: the next name past them is
// found and the start goes on. It gave up after a thousand names, and the start ended.
TEST_F(DatabaseStart, AJournalFolderInAFolderThatCannotBeListedIsSetAsideAndTheStartReachesHome) {
    if (ranAsAnUnprivilegedUser()) return;
    const fs::path support = AppPaths::getApplicationSupportDirectory();
    const std::string journal = (support / Vault::defaultFileName).string() + "-journal";
    takeSetAsideNames(journal, 1200);
    placeFileKind(FileKind::folder, journal, fs::path(home) / "outside");
    fs::permissions(support, fs::perms::owner_write | fs::perms::owner_exec);
    struct Reopen {
        fs::path folder;
        ~Reopen() { fs::permissions(folder, fs::perms::owner_all); }
    } reopen{support};
    std::error_code listing;
    const fs::directory_iterator probe(support, listing);
    ASSERT_TRUE(listing) << "the folder can be listed";
    const std::size_t reportsBefore = reports();

    startToHome();

    EXPECT_EQ(reportedSetAside(reportsBefore).size(), 1u);
    EXPECT_TRUE(fs::exists(journal + ".set-aside-1201/in the way"));
    EXPECT_TRUE(fs::is_empty(journal + ".set-aside-1200"));
    EXPECT_EQ(vault->count<VaultMetaSchema>(), 1);
    EXPECT_FALSE(logged("Failed to open Vault even after deleting and recreating")) << lastLog();
}

// The database's folder reached through a link, as a data folder on another disk is.
TEST_F(DatabaseStart, ADatabaseBelowALinkedFolderIsOpenedWhereTheLinkLeads) {
    const fs::path support = AppPaths::getApplicationSupportDirectory();
    const fs::path real = fs::path(home) / "other disk" / "support";
    fs::create_directories(support);
    fs::create_directories(real.parent_path());
    // What the folder held (the settings among them) moves along.
    fs::rename(support, real);
    fs::create_directory_symlink(real, support);
    const std::size_t reportsBefore = reports();

    startToHome();

    EXPECT_EQ(GlobalData::instance().filePaths.databasePath, (support / Vault::defaultFileName).string());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real / Vault::defaultFileName)));
    EXPECT_TRUE(fs::is_symlink(support));
    EXPECT_EQ(reportedSetAside(reportsBefore), std::vector<std::string>{});
    EXPECT_EQ(vault->count<VaultMetaSchema>(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatabaseEntryAtStart, ::testing::ValuesIn(kDatabaseEntryCases),
                         [](const ::testing::TestParamInfo<DatabaseEntryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lw::test
