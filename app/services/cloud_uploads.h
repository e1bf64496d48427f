#pragma once

// Log and feedback uploads to the cloud platform's file storage, and crash reports that
// link to the uploaded log.
//
// Storage layout:
//   "lw-log-linux/" + application version + "/" + log file name   the log file's bytes
//   "feedback/" + local date "dd MM yyyy" + "/Text-" + milliseconds since the epoch
//     + ":" + the feedback text with every "/" as "-"                 the given bytes
//     (the text cut to 200 bytes, so that the name stays a valid file name)
//   the same folder + "/Text-" + milliseconds + ".txt"                the whole text, when
//                                                                     it had to be cut
//
// Sign-in and upload failures are not caught here: they reach the caller.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QByteArray>

#include "runtime/time_source.h"
#include "services/cloud_platform.h"
#include "services/lw_exception_handler.h"

namespace lw {

class Storage {
public:
    static constexpr const char* kLogFolder = "lw-log-linux";

    static Storage& instance();

    // The download link of the uploaded file, or the empty text (also when offline, when
    // nothing is uploaded).
    Task<std::string> uploadEngineLog(std::string filePath);
    // Offline nothing happens.
    Task<void> uploadFeedback(std::string feedback, QByteArray bytes);

    static std::string logStoragePath(const std::string& fileName);
    static std::string feedbackStoragePath(const std::string& feedback, WallTime time);
    static std::string feedbackTextStoragePath(WallTime time);
};

class CrashReports {
public:
    static CrashReports& instance();

    // This start's log path and its download link; two empty texts in developer mode or
    // offline. Fails when the engine platform has not been set up yet.
    Task<std::pair<std::string, std::string>> uploadLogToStorage();
    // Uploads the log and, unless in developer mode and when the crash-report switch is
    // on, records the error with "FileName: " and "DownloadLink: " lines. Offline
    // nothing happens.
    Task<void> uploadLogToStorageAndCrashReport(Error error, StackTrace stack);

    // Installed by the engine bridge: whether the engine platform's trace receiver exists.
    static void setEnginePlatformCheck(std::function<bool()> check);
    // What the exception handler calls for its debounced uploads.
    static std::shared_ptr<ICrashReports> exceptionHandlerService();
};

}  // namespace lw
