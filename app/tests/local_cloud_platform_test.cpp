/*
 * Drives the folder-backed cloud platform on a root below the test's home folder and then inspects
 * what lies on disk: uploads under storage, one JSON file per crash report, and analytics events
 * as lines of a single file. Platform calls return tasks, which the tests pump to completion
 * before looking at the result or the error. Uploads need the anonymous sign-in first, while crash
 * reports and events are recorded here without it. Many checks concern what must be absent after a
 * refusal, or what must be left untouched.
 */
#include "services/local_cloud_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "services/app_paths.h"
#include "test_support.h"

namespace lw::test {
namespace {

using Json = nlohmann::ordered_json;

// Set-up names the root but does not create it, which lets the first test prove that a refused
// upload leaves no folder behind.
class LocalCloudPlatformTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        root = std::filesystem::path(home) / "cloud-root";
        platform = std::make_unique<LocalCloudPlatform>(root);
    }

    template <class T>
    T finish(Task<T> task) {
        // A non-fatal expectation is needed because the fatal kind returns void, which a function
        // returning T cannot do. If the pump gives up, the failure is recorded and the result is
        // still asked for. A failed task throws from result(), and the EXPECT_THROW checks around
        // this helper rely on that.
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    static std::string readText(const std::filesystem::path& path) {
        // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
        // string, so a missing file shows up as a failed comparison and not as an exception.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<std::filesystem::path> crashReports() const {
        std::vector<std::filesystem::path> reports;
        // The iterator throws when the folder does not exist, and its order is unspecified.
        // Callers therefore check for exactly one report before they take the first.
        for (const auto& entry : std::filesystem::directory_iterator(root / "crash_reports")) {
            reports.push_back(entry.path());
        }
        return reports;
    }

    std::filesystem::path root;
    std::unique_ptr<LocalCloudPlatform> platform;
};

TEST_F(LocalCloudPlatformTest, StorageRefusesCallsBeforeTheAnonymousSignIn) {
    EXPECT_THROW(finish(platform->uploadBytes("feedback/x", QByteArray("bytes"))), CloudPlatformException);
    // The refusal has to come before any folder is made: not even the root may exist at this
    // point.
    EXPECT_FALSE(std::filesystem::exists(root));
    finish(platform->signInAnonymously());
    finish(platform->uploadBytes("feedback/x", QByteArray("bytes")));
    EXPECT_EQ(readText(root / "storage" / "feedback" / "x"), "bytes");
}

TEST_F(LocalCloudPlatformTest, AnUploadTakesTheBytesPresentAndGivesAFileLink) {
    const std::filesystem::path log = std::filesystem::path(home) / "logs" / "start.log";
    std::filesystem::create_directories(log.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // upload finds the complete line.
    std::ofstream(log, std::ios::binary) << "first line\n";
    finish(platform->signInAnonymously());

    const std::string storagePath = "lw-log-linux/1.40.0.152703/start.log";
    finish(platform->uploadFile(storagePath, log));
    // Appending after the upload has finished tells a copy from a link to the log: a link would
    // show the second line in the stored file too.
    std::ofstream(log, std::ios::binary | std::ios::app) << "written after the upload\n";

    const std::filesystem::path stored = root / "storage" / "lw-log-linux" / "1.40.0.152703" / "start.log";
    EXPECT_EQ(readText(stored), "first line\n");
    const std::optional<std::string> link = finish(platform->downloadLink(storagePath));
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(*link, "file://" + std::filesystem::absolute(stored).string());
    // Asking for a link to something that was not uploaded gives an empty optional, whereas
    // uploading a source file that does not exist throws.
    EXPECT_FALSE(finish(platform->downloadLink("lw-log-linux/1.40.0.152703/other.log")).has_value());

    EXPECT_THROW(finish(platform->uploadFile("lw-log-linux/missing.log", std::filesystem::path(home) / "missing.log")),
                 CloudPlatformException);
}

// The file to upload lies in the user's folders under a name the program gave it: a link
// there is not followed to a file elsewhere, and what is no regular file (a pipe without a
// writer, a device without end) or is past the bound is refused at once, nothing stored.
TEST_F(LocalCloudPlatformTest, AnUploadReadsOnlyARegularFileOfItsOwnWithinTheBound) {
    namespace fs = std::filesystem;
    const fs::path logs = fs::path(home) / "logs";
    const fs::path secret = fs::path(home) / "elsewhere" / "secret.txt";
    fs::create_directories(logs);
    fs::create_directories(secret.parent_path());
    std::ofstream(secret, std::ios::binary) << "not for upload";
    fs::create_symlink(secret, logs / "linked.log");
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so an
    // upload that simply opened and read the file would hang.
    ASSERT_EQ(::mkfifo((logs / "pipe.log").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", logs / "zero.log");
    fs::create_directories(logs / "folder.log");
    // Sparse: past the bound without taking the room.
    std::ofstream(logs / "huge.log", std::ios::binary) << "start";
    // One byte past the bound: 512 shifted left by 20 is 536870912, the number named in the
    // refusal, so this file has 536870913 bytes.
    fs::resize_file(logs / "huge.log", (std::uintmax_t{512} << 20) + 1);
    struct Case {
        const char* file;
        const char* reason;
    };
    // The link to the device is refused for being a link, before its target matters. That is why
    // the device is also uploaded under its own path after the loop.
    const Case cases[] = {
        {"linked.log", "it is a symbolic link"},
        {"pipe.log", "it is a named pipe"},
        {"zero.log", "it is a symbolic link"},
        {"folder.log", "it is a folder"},
        {"huge.log", "it is larger than 536870912 bytes"},
    };
    finish(platform->signInAnonymously());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Task<void> upload = platform->uploadFile(std::string("lw-log-linux/1.0/") + c.file, logs / c.file);
        // The task is pumped here without the helper so that the message of the exception can be
        // compared with the expected reason.
        ASSERT_TRUE(pumpUntil([&] { return upload.isDone(); }));
        try {
            upload.result();
            // Reached only if the refused upload reports success, since result() would otherwise
            // have thrown.
            ADD_FAILURE() << "uploaded";
        } catch (const CloudPlatformException& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(root / "storage" / "lw-log-linux" / "1.0" / c.file));
    }
    // The device itself, named directly, is no regular file either.
    Task<void> upload = platform->uploadFile("lw-log-linux/1.0/zero", "/dev/zero");
    ASSERT_TRUE(pumpUntil([&] { return upload.isDone(); }));
    EXPECT_THROW(upload.result(), CloudPlatformException);
}

// An upload cut off before its rename (a crash, a kill) leaves its temporary file in the
// hidden staging folder, where nothing would ever list it: the next platform over the folder
// removes it, and only what is the platform's own.
TEST_F(LocalCloudPlatformTest, WhatCutOffUploadsLeftIsRemovedByTheNextPlatformAndNothingElse) {
    namespace fs = std::filesystem;
    // Leftovers are removed when a platform is constructed, so the old one is dropped first and a
    // new one is made once the staging folder is filled.
    platform.reset();
    const fs::path staging = root / ".partial";
    fs::create_directories(staging);
    const fs::path outside = fs::path(home) / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim", std::ios::binary) << "someone else's";
    // Both names have the form of the platform's own temporary files: a leading dot, the file
    // name, six characters and .tmp.
    for (const char* leftover : {".start.log.Ab12Cd.tmp", ".x.000000.tmp"}) {
        std::ofstream(staging / leftover, std::ios::binary) << "half an upload";
    }
    std::ofstream(staging / "start.log.tmp", std::ios::binary) << "not a name of ours";
    // This link, the hard link and the folder below all have a fitting name and must still stay,
    // so the name alone does not decide. What lies outside under a second name must keep its
    // content as well.
    fs::create_symlink(outside / "victim", staging / ".y.Link01.tmp");
    fs::create_hard_link(outside / "victim", staging / ".z.Hard01.tmp");
    fs::create_directories(staging / ".w.Fold01.tmp");

    platform = std::make_unique<LocalCloudPlatform>(root);

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(staging)) left.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. The dot has a lower code than the letter s,
    // so the dotted names come first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".w.Fold01.tmp", ".y.Link01.tmp", ".z.Hard01.tmp", "start.log.tmp"}));
    EXPECT_EQ(readText(outside / "victim"), "someone else's");
    finish(platform->signInAnonymously());
    finish(platform->uploadBytes("feedback/x", QByteArray("bytes")));
    EXPECT_EQ(readText(root / "storage" / "feedback" / "x"), "bytes");
}

TEST_F(LocalCloudPlatformTest, StoragePathsThatWouldLeaveTheFolderAreRefused) {
    finish(platform->signInAnonymously());
    // Not all of these would climb out: a//b and a/./b stay inside the folder and are refused all
    // the same, because an empty or dot segment is not accepted as a name.
    for (const char* path : {"../outside", "feedback/../../outside", "", "a//b", "/absolute", "a/./b", "a/"}) {
        EXPECT_THROW(finish(platform->uploadBytes(path, QByteArray("x"))), CloudPlatformException)
            << "\"" << path << "\"";
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home) / "outside"));
    // The path is checked before any folder is made, so even the storage folder is still absent
    // after seven refusals.
    EXPECT_FALSE(std::filesystem::exists(root / "storage"));

    // Feedback paths carry blanks and colons; they are ordinary names.
    finish(platform->uploadBytes("feedback/26 11 2026/Text-1795000000123:Crash - in menu", QByteArray("png")));
    EXPECT_EQ(readText(root / "storage" / "feedback" / "26 11 2026" / "Text-1795000000123:Crash - in menu"), "png");
}

TEST_F(LocalCloudPlatformTest, CrashReportsAndAnalyticsEventsAreKeptInTheFolder) {
    finish(platform->recordError(Error(std::string("boom")), StackTrace("#0      main (app:0x10)"),
                                 {"FileName: start.log", "DownloadLink: file:///logs/start.log"}));
    const std::vector<std::filesystem::path> reports = crashReports();
    ASSERT_EQ(reports.size(), 1u);
    const Json report = Json::parse(readText(reports[0]));
    EXPECT_EQ(report["error"], "boom");
    EXPECT_EQ(report["stack"], "#0      main (app:0x10)");
    EXPECT_EQ(report["information"], Json::parse(R"(["FileName: start.log", "DownloadLink: file:///logs/start.log"])"));

    finish(platform->logEvent("lw_logo_tap", std::nullopt));
    AnalyticsParameters parameters = {{"lw_name", std::string("Storm")}, {"count", std::int64_t{3}}, {"share", 0.5}};
    finish(platform->logEvent("lw_scene_select", parameters));
    std::vector<Json> events;
    std::ifstream in(root / "analytics" / "events.jsonl");
    // Each line has to parse as a complete JSON value by itself, so an event spread over several
    // lines would fail here.
    for (std::string line; std::getline(in, line);) {
        events.push_back(Json::parse(line));
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "lw_logo_tap");
    // An event without parameters leaves the key out instead of writing null or an empty object.
    EXPECT_FALSE(events[0].contains("parameters"));
    EXPECT_EQ(events[1]["name"], "lw_scene_select");
    // Text stays a string and the two numbers stay numbers. The ordered JSON type compares objects
    // in key order, so the parameters must also keep the order shown.
    EXPECT_EQ(events[1]["parameters"], Json::parse(R"({"lw_name": "Storm", "count": 3, "share": 0.5})"));
}

// An engine message or a file name in the error need not be UTF-8: the report is kept, with
// the bytes that are not text replaced.
TEST_F(LocalCloudPlatformTest, ACrashReportWithBytesThatAreNotUtf8IsStillRecorded) {
    // The bytes FF and FE cannot occur in UTF-8. C3 would open a two-byte character, but the dot
    // after it is no continuation byte, so only C3 is bad and the dot must survive.
    Task<void> recorded = platform->recordError(Error(std::string("file \xff\xfe.wav missing")),
                                                StackTrace("#0 load (app:0x10)"), {"FileName: start\xc3.log"});
    ASSERT_TRUE(pumpUntil([&] { return recorded.isDone(); }));
    ASSERT_FALSE(recorded.hasError()) << Error(recorded.error()).text();
    const std::vector<std::filesystem::path> reports = crashReports();
    ASSERT_EQ(reports.size(), 1u);
    const Json report = Json::parse(readText(reports[0]));
    // Each bad byte becomes one replacement character of its own, written EF BF BD in UTF-8, so
    // two bad bytes give two of them.
    EXPECT_EQ(report["error"], "file \xef\xbf\xbd\xef\xbf\xbd.wav missing");
    EXPECT_EQ(report["information"], Json::parse("[\"FileName: start\xef\xbf\xbd.log\"]"));
}

// A folder where a report is to go (another program's, a restored backup's) is not the
// report's: the write fails naming the file, the folder and what it holds stay, no temporary
// file is left behind, and the next report is recorded as usual.
TEST_F(LocalCloudPlatformTest, AFolderAtACrashReportsNameStaysAndTheWriteFailsClearly) {
    namespace fs = std::filesystem;
    // The report's name is worked out beforehand from the test clock: a UTC stamp down to the
    // millisecond, then a running number. The clock is not advanced explicitly between the two
    // reports, so they share the stamp.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.wallNow().time_since_epoch()).count();
    const std::string stamp = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyyMMdd-HHmmss-zzz").toStdString();
    const fs::path taken = root / "crash_reports" / (stamp + "-1.json");
    fs::create_directories(taken);
    std::ofstream(taken / "kept", std::ios::binary) << "someone's";

    Task<void> first = platform->recordError(Error(std::string("boom")), StackTrace("#0 main (app:0x10)"), {});
    ASSERT_TRUE(pumpUntil([&] { return first.isDone(); }));
    ASSERT_TRUE(first.hasError());
    const std::string text = Error(first.error()).text();
    EXPECT_NE(text.find(taken.string()), std::string::npos) << text;
    EXPECT_EQ(readText(taken / "kept"), "someone's");
    // Checking for emptiness throws if the folder is missing, so this expects the staging folder
    // to exist with nothing left in it.
    EXPECT_TRUE(fs::is_empty(root / ".partial"));

    finish(platform->recordError(Error(std::string("again")), StackTrace("#0 main (app:0x10)"), {}));
    // The failed write has used up number 1, so the next report takes 2 and does not meet the
    // folder again.
    const fs::path next = root / "crash_reports" / (stamp + "-2.json");
    ASSERT_TRUE(fs::is_regular_file(next));
    EXPECT_EQ(Json::parse(readText(next))["error"], "again");
}

TEST_F(LocalCloudPlatformTest, TheProcessWidePlatformIsTheLocalOneInTheDataFolder) {
    // Setting null drops the current platform, and the next request for it builds the default one.
    // The same call at the end keeps later tests from getting a platform tied to this test's data
    // folder.
    setCloudPlatform(nullptr);
    auto* local = dynamic_cast<LocalCloudPlatform*>(cloudPlatform().get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->root(), AppPaths::getApplicationSupportDirectory() / "cloud");
    setCloudPlatform(nullptr);
}

}  // namespace
}  // namespace lw::test
