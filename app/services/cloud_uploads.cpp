/*
 * Sends log files and user feedback to the cloud platform's storage and records errors that point
 * at the uploaded log. Storage derives the object names and does the transfers, with a connection
 * check first, then the anonymous sign-in, then the upload. CrashReports sits on top: it decides
 * whether a log may be sent at all, passes it to Storage and puts the resulting link into the
 * error report. CrashReportsService adapts that to the interface the exception handler calls.
 */
#include "services/cloud_uploads.h"

#include <QDateTime>

#include <algorithm>
#include <filesystem>

#include "services/build_info.h"
#include "services/global_data.h"
#include "services/logger.h"
#include "services/util.h"

namespace lw {

namespace {

// Kept inside a function so that it exists at the first use, even when that comes from another
// file's static initialisation.
std::function<bool()>& enginePlatformCheck() {
    static std::function<bool()> check;
    return check;
}

// The feedback text becomes part of an object name, and every store we write to keeps an
// object as a file: a whole name must stay under the file systems' 255 bytes. The name
// carries the text's beginning; a longer text travels whole in its own object.
constexpr std::size_t kFeedbackNameTextBytes = 200;

// Both replacements swap one byte for one byte, so the length test here agrees with the one
// uploadFeedback makes on the unchanged text.
std::string feedbackNameText(const std::string& feedback) {
    std::string text = feedback;
    std::replace(text.begin(), text.end(), '/', '-');
    std::replace(text.begin(), text.end(), '\0', '-');
    if (text.size() <= kFeedbackNameTextBytes) return text;
    // Here text[end] is the first byte to be dropped. If a three-byte character fills bytes 199 to
    // 201, byte 200 is a continuation byte, so end steps back to 199 and the whole character goes.
    std::size_t end = kFeedbackNameTextBytes;
    // Never cut a UTF-8 sequence in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// The date is the local one, so the folder changes at local midnight, while the milliseconds count
// from the epoch in any time zone.
std::string feedbackFolder(WallTime time, long long* msOut) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    if (msOut) *msOut = ms;
    return "feedback/" + QDateTime::fromMSecsSinceEpoch(ms).toString("dd MM yyyy").toStdString();
}

class CrashReportsService : public ICrashReports {
public:
    Task<void> uploadLogToStorage() override { co_await CrashReports::instance().uploadLogToStorage(); }
    Task<void> uploadLogToStorageAndCrashReport(Error error, StackTrace stack) override {
        co_await CrashReports::instance().uploadLogToStorageAndCrashReport(std::move(error), std::move(stack));
    }
};

}  // namespace

Storage& Storage::instance() {
    static Storage storage;
    return storage;
}

std::string Storage::logStoragePath(const std::string& fileName) {
    return std::string(kLogFolder) + "/" + BuildInfoProvider::appVersion() + "/" + fileName;
}

std::string Storage::feedbackStoragePath(const std::string& feedback, WallTime time) {
    long long ms = 0;
    const std::string folder = feedbackFolder(time, &ms);
    return folder + "/Text-" + std::to_string(ms) + ":" + feedbackNameText(feedback);
}

std::string Storage::feedbackTextStoragePath(WallTime time) {
    long long ms = 0;
    const std::string folder = feedbackFolder(time, &ms);
    return folder + "/Text-" + std::to_string(ms) + ".txt";
}

// An empty result has two meanings: nothing was sent because there was no connection, or the file
// was stored but the platform gave no link.
Task<std::string> Storage::uploadEngineLog(std::string filePath) {
    const bool online = co_await Util::hasInternetConnection();
    if (!online) {
        co_return std::string();
    }
    std::shared_ptr<ICloudPlatform> platform = cloudPlatform();
    co_await platform->signInAnonymously();
    const std::string storagePath = logStoragePath(std::filesystem::path(filePath).filename().string());
    co_await platform->uploadFile(storagePath, filePath);
    const std::optional<std::string> link = co_await platform->downloadLink(storagePath);
    co_return link.value_or("");
}

Task<void> Storage::uploadFeedback(std::string feedback, QByteArray bytes) {
    const bool online = co_await Util::hasInternetConnection();
    if (!online) {
        co_return;
    }
    std::shared_ptr<ICloudPlatform> platform = cloudPlatform();
    co_await platform->signInAnonymously();
    // The clock is read once, so that the cut name and the object with the whole text carry the
    // same milliseconds and can be matched.
    const WallTime now = timeSource().wallNow();
    const std::string path = feedbackStoragePath(feedback, now);
    // A text of exactly 200 bytes fits into the name and gets no object of its own; one of 201
    // bytes does. The whole text goes first, so if that upload throws, the bytes are not sent.
    if (feedback.size() > kFeedbackNameTextBytes) {
        co_await platform->uploadBytes(feedbackTextStoragePath(now), QByteArray::fromStdString(feedback));
    }
    co_await platform->uploadBytes(path, std::move(bytes));
}

CrashReports& CrashReports::instance() {
    static CrashReports reports;
    return reports;
}

void CrashReports::setEnginePlatformCheck(std::function<bool()> check) { enginePlatformCheck() = std::move(check); }

std::shared_ptr<ICrashReports> CrashReports::exceptionHandlerService() {
    return std::make_shared<CrashReportsService>();
}

Task<std::pair<std::string, std::string>> CrashReports::uploadLogToStorage() {
    if (Util::isDeveloper()) {
        co_return std::pair<std::string, std::string>();
    }
    const bool online = co_await Util::hasInternetConnection();
    if (!online) {
        co_return std::pair<std::string, std::string>();
    }
    // The log that is uploaded carries the engine's lines too; without the engine
    // platform's trace receiver it would be incomplete.
    if (!enginePlatformCheck() || !enginePlatformCheck()()) {
        throw LWException("The engine platform has not been initialised: there is no trace receiver yet");
    }
    const std::string path = Logger::logPath();
    std::string link = co_await Storage::instance().uploadEngineLog(path);
    co_return std::pair<std::string, std::string>(path, std::move(link));
}

Task<void> CrashReports::uploadLogToStorageAndCrashReport(Error error, StackTrace stack) {
    const bool online = co_await Util::hasInternetConnection();
    if (!online) {
        co_return;
    }
    const std::pair<std::string, std::string> upload = co_await uploadLogToStorage();
    // The switch holds back only the report: by now the log has been uploaded. In developer mode
    // the upload above returned two empty texts, and there is nothing to report.
    if (Util::isDeveloper() || !GlobalData::instance().cloud.crashReports) {
        co_return;
    }
    const std::string fileName = std::filesystem::path(upload.first).filename().string();
    std::vector<std::string> information;
    information.push_back("FileName: " + fileName);
    // The link may be empty, and the report is recorded all the same.
    information.push_back("DownloadLink: " + upload.second);
    co_await cloudPlatform()->recordError(std::move(error), std::move(stack), std::move(information));
}

}  // namespace lw
