#pragma once

// The log package a user sends to us: every file of the logs folder and, when it can be
// read, the database file, packed into one zip next to the logs folder, uploaded to the
// cloud file storage and deleted again. When no usable package comes about the current
// log file goes alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace lw {

// The outcome of one package build.
struct LWZipPackageCreatorResult {
    std::optional<std::filesystem::path> zipFile;
    // Oldest modification first.
    std::vector<std::filesystem::path> logFiles;
    std::optional<std::string> zipFullPath;
    std::optional<std::string> zipFileName;
    std::optional<std::filesystem::path> newestLogFile;
    bool deleted = false;

    // Log files, a written zip and, unless clean-up removed it, the zip still on disk.
    bool isValid() const;
    std::string toString() const;
};

class LWZipPackageCreator {
public:
    // Where the package reads from; the defaults are the log folder of the logger and the
    // database file of the global data.
    struct Places {
        std::filesystem::path logsFolder;
        std::string databasePath;
        static Places current();
    };

    explicit LWZipPackageCreator(bool includeDatabase, std::optional<Places> places = std::nullopt);

    // Builds the package on the calling thread (everything is read whole and the archive is
    // encoded before it is written). Read and write errors are raised.
    Task<LWZipPackageCreatorResult> getZipArchive();
    // Deletes the zip of a valid result and marks it deleted.
    static void cleanUp(LWZipPackageCreatorResult& result);

    // The database entry's name: the stored path without its leading "/", so that the
    // archive never unpacks outside the folder it is unpacked in.
    static std::string databaseEntryName(const std::string& databasePath);

private:
    std::filesystem::path getLogsDirectory() const;
    static std::vector<std::filesystem::path> collectLogFiles(const std::filesystem::path& folder);
    void createZipArchive(const std::vector<std::filesystem::path>& files, const std::filesystem::path& zipPath) const;

    bool m_includeDatabase;
    Places m_places;
};

// One send of the log package, as the log screen runs it.
class EngineLogSender {
public:
    struct Hooks {
        // Defaults: Util::hasInternetConnection and Storage::uploadEngineLog.
        std::function<Task<bool>()> hasInternet;
        std::function<Task<std::string>(std::string path)> upload;
        // The current log file; default Logger::logPath.
        std::function<std::string()> currentLogPath;
        std::optional<LWZipPackageCreator::Places> places;
    };

    static constexpr const char* kNoInternet =
        "No Internet connection available.\nPlease turn on the Internet connection.";
    static constexpr const char* kNotValid = "Could not create zip file (not valid)\nSending only current log-file.";
    static constexpr const char* kException =
        "Could not create zip file (exception occurred).\nSending only current log-file.";
    static constexpr const char* kFallbackFailed = "Failed to send the current log-file.";

    explicit EngineLogSender(Hooks hooks = {});

    // The name of the uploaded file, or empty; never fails. status() says what went wrong.
    Task<std::string> send();
    const std::string& status() const { return m_status; }

private:
    Task<std::optional<LWZipPackageCreatorResult>> createAndSend(bool includeDatabase);
    Task<std::string> sendFallbackLog();

    Hooks m_hooks;
    std::string m_status;
};

}  // namespace lw
