/*
 * Checks the uploads of the engine log and of user feedback, and the crash reports that link to an
 * uploaded log, against a recording cloud platform. The fixture installs that platform, an online
 * connection and a passing engine platform check, then starts the logger so that there is a log
 * file to send. Tests run an upload to its end on the test clock and compare the recorded calls,
 * whose order matters: sign-in comes first, then the upload, then the request for a link.
 */
#include "services/cloud_uploads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_cloud_platform.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "test_support.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

class CloudUploadsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        setCloudPlatform(cloud);
        goOnline(true);
        // Without a check that answers true, uploadLogToStorage() throws an LWException instead of
        // uploading.
        CrashReports::setEnginePlatformCheck([] { return true; });
        initLogger();
        logPath = Logger::logPath();
        logName = std::filesystem::path(logPath).filename().string();
        // The expected storage path is a folder for platform and version followed by the bare file
        // name of the log, without its local directories.
        logStoragePath = "lw-log-linux/1.40.0.152703/" + logName;
    }
    void TearDown() override {
        // These hooks are static and would otherwise stay set for tests that run later in the same
        // process.
        CrashReports::setEnginePlatformCheck({});
        Util::setConnectivityMonitor(nullptr);
        setCloudPlatform(nullptr);
        AppTest::TearDown();
    }

    void goOnline(bool online) {
        Util::setConnectivityMonitor(
            std::make_shared<FixedConnectivity>(std::vector<std::string>{online ? "online" : "none"}));
    }

    // A single flush has to complete the task. A failure inside it surfaces here as an exception,
    // which the EXPECT_THROW checks rely on.
    template <class T>
    T finish(Task<T> task) {
        time.flush();
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    std::shared_ptr<RecordingCloudPlatform> cloud = std::make_shared<RecordingCloudPlatform>();
    std::string logPath;
    std::string logName;
    std::string logStoragePath;
};

TEST_F(CloudUploadsTest, OfflineTheEngineLogIsNotUploadedAndNoSignInTakesPlace) {
    goOnline(false);
    EXPECT_EQ(finish(Storage::instance().uploadEngineLog(logPath)), "");
    // An empty call list shows that the connection is checked before the sign-in, not just before
    // the upload.
    EXPECT_TRUE(cloud->calls.empty());
}

TEST_F(CloudUploadsTest, TheEngineLogGoesUnderTheVersionFolderAndItsLinkComesBack) {
    EXPECT_EQ(finish(Storage::instance().uploadEngineLog(logPath)), "https://storage.test/" + logStoragePath);
    EXPECT_EQ(cloud->calls, (std::vector<std::string>{"signIn", "uploadFile " + logStoragePath + " <- " + logPath,
                                                      "downloadLink " + logStoragePath}));
    // When the platform has no link to give, the caller gets an empty text, not an exception.
    cloud->giveLinks = false;
    EXPECT_EQ(finish(Storage::instance().uploadEngineLog(logPath)), "");
}

TEST_F(CloudUploadsTest, FeedbackIsStoredUnderTheLocalDateWithSlashesAsHyphens) {
    // The file name holds the wall time in milliseconds, so the expected value is taken from the
    // test clock before the upload and no time may pass in between.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.wallNow().time_since_epoch()).count();
    finish(Storage::instance().uploadFeedback("Crash in the a/b menu / twice", QByteArray("screenshot")));
    // A slash in the title would open another folder level, so "a/b" becomes "a-b" and " / "
    // becomes " - ". The date folder reads day, month, year.
    const std::string path = "feedback/26 11 2026/Text-" + std::to_string(ms) + ":Crash in the a-b menu - twice";
    EXPECT_EQ(cloud->calls, (std::vector<std::string>{"signIn", "uploadBytes " + path}));
    EXPECT_EQ(cloud->uploads[path], "screenshot");

    cloud->calls.clear();
    goOnline(false);
    finish(Storage::instance().uploadFeedback("offline", QByteArray("x")));
    EXPECT_TRUE(cloud->calls.empty());
}

TEST_F(CloudUploadsTest, SignInAndUploadFailuresReachTheCaller) {
    cloud->failSignIn = true;
    EXPECT_THROW(finish(Storage::instance().uploadEngineLog(logPath)), CloudPlatformException);
    // Sign-in has to work again here, or the second call would fail there and never reach the
    // upload.
    cloud->failSignIn = false;
    cloud->failUpload = true;
    EXPECT_THROW(finish(CrashReports::instance().uploadLogToStorage()), CloudPlatformException);
}

TEST_F(CloudUploadsTest, TheLogUploadGivesThisStartsLogPathAndLink) {
    const std::pair<std::string, std::string> uploaded = finish(CrashReports::instance().uploadLogToStorage());
    EXPECT_EQ(uploaded.first, logPath);
    EXPECT_EQ(uploaded.second, "https://storage.test/" + logStoragePath);

    goOnline(false);
    // Offline gives a pair of two empty texts, not an error.
    EXPECT_EQ(finish(CrashReports::instance().uploadLogToStorage()), (std::pair<std::string, std::string>()));
}

TEST_F(CloudUploadsTest, TheLogUploadFailsBeforeTheEnginePlatformIsSetUp) {
    // A check that is not set counts the same as one that answers false; both fail before the
    // platform is called.
    CrashReports::setEnginePlatformCheck({});
    EXPECT_THROW(finish(CrashReports::instance().uploadLogToStorage()), LWException);
    CrashReports::setEnginePlatformCheck([] { return false; });
    EXPECT_THROW(finish(CrashReports::instance().uploadLogToStorage()), LWException);
    EXPECT_TRUE(cloud->calls.empty());
}

TEST_F(CloudUploadsTest, ACrashReportLinksToTheUploadedLogWhenTheSwitchIsOn) {
    GlobalData::instance().cloud.crashReports = true;
    finish(CrashReports::instance().uploadLogToStorageAndCrashReport(Error(std::string("boom")), StackTrace("#0 f")));
    ASSERT_EQ(cloud->crashReports.size(), 1u);
    EXPECT_EQ(cloud->crashReports[0].error, "boom");
    EXPECT_EQ(cloud->crashReports[0].stack, "#0 f");
    EXPECT_EQ(
        cloud->crashReports[0].information,
        (std::vector<std::string>{"FileName: " + logName, "DownloadLink: https://storage.test/" + logStoragePath}));

    // With the switch off the log is still uploaded, as the one sign-in shows, but the number of
    // crash reports stays at 1.
    cloud->calls.clear();
    GlobalData::instance().cloud.crashReports = false;
    finish(CrashReports::instance().uploadLogToStorageAndCrashReport(Error(std::string("boom")), StackTrace()));
    EXPECT_EQ(cloud->crashReports.size(), 1u);
    EXPECT_EQ(std::count(cloud->calls.begin(), cloud->calls.end(), "signIn"), 1);
}

TEST_F(CloudUploadsTest, InDeveloperModeOrOfflineNoLogIsUploadedAndNoCrashIsReported) {
    // The switch is on throughout, so it is developer mode, and later the missing connection, that
    // holds back the upload and the report.
    GlobalData::instance().cloud.crashReports = true;
    GlobalData::instance().general.setDevMenuEnabled(true);
    EXPECT_EQ(finish(CrashReports::instance().uploadLogToStorage()), (std::pair<std::string, std::string>()));
    finish(CrashReports::instance().uploadLogToStorageAndCrashReport(Error(std::string("boom")), StackTrace()));
    EXPECT_TRUE(cloud->calls.empty());

    GlobalData::instance().general.setDevMenuEnabled(false);
    goOnline(false);
    finish(CrashReports::instance().uploadLogToStorageAndCrashReport(Error(std::string("boom")), StackTrace()));
    EXPECT_TRUE(cloud->calls.empty());
}

TEST_F(CloudUploadsTest, TheExceptionHandlersDebouncedUploadReachesTheCloud) {
    GlobalData::instance().cloud.core = true;
    GlobalData::instance().cloud.crashReports = true;
    LWExceptionHandler handler(CrashReports::exceptionHandlerService());
    handler.reportError(Error(std::string("first")));
    // No time passes between the two errors, so they share one debounce window. After 600 ms a
    // single report goes out, and it carries the later error.
    handler.reportError(Error(std::string("second")));
    time.advance(600ms);
    ASSERT_EQ(cloud->crashReports.size(), 1u);
    EXPECT_EQ(cloud->crashReports[0].error, "second");
    EXPECT_EQ(cloud->crashReports[0].information[0], "FileName: " + logName);
}

}  // namespace
}  // namespace lw::test
