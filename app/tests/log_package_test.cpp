/*
 * Checks how log files and the database are packed into a zip and how that package is sent. Each
 * test writes logs with chosen ages into a temporary home, runs the creator or the sender to
 * completion and reads the resulting zip back with libzip. The sender tests replace the network
 * with hooks that record each upload and can refuse it, which exposes the order of the fallbacks.
 */
#include "devtools/log_package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>

#include "catalogue/alias_schema.h"
#include "database/vault_startup.h"
#include "test_support.h"

namespace lw::test {
namespace {

namespace fs = std::filesystem;

// One archive entry unpacked into memory, with the compression method and permission bits the
// tests compare.
struct ZipEntry {
    std::string name;
    std::string bytes;
    zip_uint16_t method = 0;
    zip_uint32_t mode = 0;
};

// Reads every entry of an archive. If it cannot be opened, the failure is recorded and an empty
// list comes back, so callers should assert the size before indexing.
std::vector<ZipEntry> readZip(const fs::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << "cannot open " << path;
    std::vector<ZipEntry> entries;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(archive, index, 0, &stat);
        // The buffer gets its full uncompressed size here because zip_fread writes straight into
        // it.
        ZipEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method, 0};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        // Unix permissions sit in the upper 16 bits of the attributes; the mask drops the file
        // type, so 0100644 becomes 0644.
        entry.mode = (attributes >> 16) & 0777;
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        zip_fread(file, entry.bytes.data(), stat.size);
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return entries;
}

class LogPackageTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger();
        logs = fs::path(home) / "documents" / "logs";
        fs::create_directories(logs);
        VaultConfiguration config;
        config.schemas = VaultStartup::latestSchemaList();
        config.path = home + "/documents/db/lorewell.vault";
        fs::create_directories(home + "/documents/db");
        config.schemaVersion = VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {7};
        vault = Vault::open(config);
        // These three rows are what the package test later counts in the unpacked database.
        vault->write([&] {
            for (const char* code : {"A-1", "A-2", "A-3"}) {
                AliasSchema alias;
                alias.aliasProductionCode = code;
                alias.name = code;
                vault->add(alias);
            }
        });
        places = LWZipPackageCreator::Places{logs, *config.path};
    }

    // A log file whose modification time is `age` seconds before now.
    void writeLog(const std::string& name, const std::string& text, int age) {
        const fs::path path = logs / name;
        // The temporary stream closes at the end of this statement, so its write cannot overwrite
        // the time set next.
        std::ofstream(path) << text;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }

    // Pumps the event loop until the task is done, then hands out its result.
    template <class T>
    T run(Task<T> task) {
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    fs::path logs;
    std::shared_ptr<Vault> vault;
    LWZipPackageCreator::Places places;
};

// The ages 300, 200 and 10 give the order a, b, x, although the files are written as b, x, a. The
// newest log also names the zip.
TEST_F(LogPackageTest, PackageHoldsTheLogsOldestFirstThenTheDatabaseWhoseTablesReadBack) {
    writeLog("LW_log_b.log", "second", 200);
    writeLog("LW_log_x.log", "newest", 10);
    writeLog("LW_log_a.log", "first", 300);
    fs::create_directories(logs / "old");  // sub-folders are not packed

    LWZipPackageCreator creator(true, places);
    LWZipPackageCreatorResult result = run(creator.getZipArchive());

    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(*result.zipFileName, "LW_log_x.zip");
    EXPECT_EQ(fs::path(*result.zipFullPath), logs.parent_path() / "LW_log_x.zip");
    const std::vector<ZipEntry> entries = readZip(*result.zipFile);
    // Three logs and the database; the sub-folder adds no entry.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "LW_log_a.log");
    EXPECT_EQ(entries[0].bytes, "first");
    EXPECT_EQ(entries[1].name, "LW_log_b.log");
    EXPECT_EQ(entries[2].name, "LW_log_x.log");
    EXPECT_EQ(entries[2].bytes, "newest");
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
        EXPECT_EQ(entry.mode, 0644u) << entry.name;
    }
    // The database goes last under its stored path, without the leading "/".
    EXPECT_EQ(entries[3].name, places.databasePath.substr(1));
    // The packed bytes go back to disk so that the vault can open them with the key used in the
    // setup.
    const fs::path copy = fs::path(home) / "unpacked.vault";
    std::ofstream(copy, std::ios::binary) << entries[3].bytes;
    const std::map<std::string, std::int64_t> tables = Vault::inventory(copy.string(), {7});
    EXPECT_EQ(tables.at("AliasSchema"), 3);

    // Clean-up deletes the file but leaves the result's fields filled, so the path can still be
    // read afterwards.
    LWZipPackageCreator::cleanUp(result);
    EXPECT_FALSE(fs::exists(*result.zipFile));
    EXPECT_TRUE(result.isValid()) << "a cleaned-up result stays valid";
    EXPECT_NE(result.toString().find("Log files : \n - LW_log_a.log\n - LW_log_b.log\n - LW_log_x.log\n"),
              std::string::npos);
}

// The zip is placed beside the logs folder, not in it, so an old one is not collected as a log.
// The new package takes the same name and must replace the stale bytes, which would not open as an
// archive.
TEST_F(LogPackageTest, ALeftOverZipNeverEntersALaterPackageAndIsReplaced) {
    writeLog("LW_log_x.log", "newest", 10);
    std::ofstream(logs.parent_path() / "LW_log_x.zip") << "stale bytes from a failed upload";
    // The temporary creator lives until the end of this full expression, so it outlasts the task
    // that run() pumps. With false the database is left out, which leaves one entry.
    LWZipPackageCreatorResult result = run(LWZipPackageCreator(false, places).getZipArchive());
    const std::vector<ZipEntry> entries = readZip(*result.zipFile);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "LW_log_x.log");
}

// Without logs there is no package, even when the database is requested, and zipFile stays empty.
TEST_F(LogPackageTest, EmptyLogsFolderGivesAnInvalidResultWithoutZip) {
    LWZipPackageCreatorResult result = run(LWZipPackageCreator(true, places).getZipArchive());
    EXPECT_FALSE(result.isValid());
    EXPECT_FALSE(result.zipFile);
    EXPECT_EQ(result.toString(), "_LWZipPackageCreatorResult not valid");
}

// All leading slashes go, so "//x/db" becomes "x/db"; a relative path is unchanged.
TEST(LogPackageNames, DatabaseEntryNeverStartsAtTheRoot) {
    EXPECT_EQ(LWZipPackageCreator::databaseEntryName("/home/gm/.local/share/db.vault"),
              "home/gm/.local/share/db.vault");
    EXPECT_EQ(LWZipPackageCreator::databaseEntryName("//x/db"), "x/db");
    EXPECT_EQ(LWZipPackageCreator::databaseEntryName("rel/db"), "rel/db");
}

// The sender's roads: which files go up and what the dialog is left to show.
class EngineLogSenderTest : public LogPackageTest {
protected:
    // Builds a sender whose uploads are only recorded; uploadFails decides for each path whether
    // the upload is refused.
    EngineLogSender sender(bool online, std::function<bool(const std::string&)> uploadFails) {
        EngineLogSender::Hooks hooks;
        // A coroutine lambda reads its captures through the closure, so the closure has to stay
        // alive until the task has finished.
        hooks.hasInternet = [online]() -> Task<bool> { co_return online; };
        hooks.upload = [this, uploadFails](std::string path) -> Task<std::string> {
            // Recorded before the refusal below, so failed attempts count as well.
            uploads.push_back(path);
            if (fs::path(path).extension() == ".zip") {
                // The entries are counted during the upload because the sender deletes the package
                // once it has been sent.
                zipEntriesAtUpload.push_back(readZip(path).size());
            }
            if (uploadFails(path)) throw std::runtime_error("upload refused");
            co_return "https://storage.invalid/" + fs::path(path).filename().string();
        };
        hooks.currentLogPath = [this] { return (logs / "LW_log_x.log").string(); };
        hooks.places = places;
        return EngineLogSender(hooks);
    }
    std::vector<std::string> uploads;
    std::vector<std::size_t> zipEntriesAtUpload;
};

TEST_F(EngineLogSenderTest, SendsThePackageAndDeletesIt) {
    writeLog("LW_log_x.log", "newest", 10);
    EngineLogSender s = sender(true, [](const std::string&) { return false; });
    EXPECT_EQ(run(s.send()), "LW_log_x.zip");
    EXPECT_EQ(s.status(), "");
    ASSERT_EQ(uploads.size(), 1u);
    // The two entries are the one log and the database.
    EXPECT_EQ(zipEntriesAtUpload, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(fs::exists(uploads[0]));
}

// The first zip holds log and database, the second only the log, hence the counts 2 and 1. Both
// are refused, and the bare log goes up as the third attempt. The status stays empty because
// something was sent.
TEST_F(EngineLogSenderTest, FailedUploadsFallFromDatabaseToNoDatabaseToTheCurrentLog) {
    writeLog("LW_log_x.log", "newest", 10);
    EngineLogSender s = sender(true, [](const std::string& path) { return fs::path(path).extension() == ".zip"; });
    EXPECT_EQ(run(s.send()), "LW_log_x.log");
    EXPECT_EQ(s.status(), "");
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(zipEntriesAtUpload, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(uploads[2], (logs / "LW_log_x.log").string());
    EXPECT_TRUE(fs::exists(uploads[0])) << "a zip whose upload failed stays on disk";
}

TEST_F(EngineLogSenderTest, StatusTexts) {
    struct Case {
        const char* name;
        bool online;
        bool withLogs;
        bool everythingFails;
        std::string result;
        std::string status;
        std::size_t uploads;
    };
    // Offline stops before any upload. Without logs no zip is tried, but the current log's path is
    // still uploaded, so a result and a status appear together. In the last row both zips and the
    // bare log are refused, which makes three attempts.
    const Case cases[] = {
        {"offline", false, true, false, "", EngineLogSender::kNoInternet, 0},
        {"no logs", true, false, false, "LW_log_x.log", EngineLogSender::kNotValid, 1},
        {"fallback fails too", true, true, true, "", EngineLogSender::kFallbackFailed, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so recorded uploads and log files from the previous row must
        // be cleared by hand.
        uploads.clear();
        fs::remove_all(logs);
        fs::create_directories(logs);
        if (c.withLogs) writeLog("LW_log_x.log", "newest", 10);
        const bool fails = c.everythingFails;
        EngineLogSender s = sender(c.online, [fails](const std::string&) { return fails; });
        EXPECT_EQ(run(s.send()), c.result);
        EXPECT_EQ(s.status(), c.status);
        EXPECT_EQ(uploads.size(), c.uploads);
    }
}

}  // namespace
}  // namespace lw::test
