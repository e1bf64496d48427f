#pragma once

// The App's own transfer service over Qt Network. Its tasks are written as JSON into a
// state file in the cache folder, so a restarted program takes them up again. A file is
// fetched into "<target>.part" and renamed to the target once complete: a file at the
// target is a complete one. A part left by an earlier run is continued with an HTTP Range
// request. The engine makes no retries of its own; it cannot fetch while the program is
// not running.
//
// The task file is outside input at the next start (a synced or restored cache folder,
// another program, a half-written disk): the engine writes, renames and deletes only
// files that resolve, after ".." and symbolic links, inside its download folder. A task
// whose files would lie elsewhere is dropped when the file is read, and refused whenever
// the engine is about to touch its files. Its own files are written as every file of the program is
// (OwnFiles): a part is continued only when it is a regular file of one link, and anything
// else under its name (a link, a pipe, a file shared with another name) is replaced by a
// fresh part, never written through.

#include <QNetworkAccessManager>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>

#include "update/download_engine.h"

class QFile;
class QNetworkReply;

namespace lw {

class QtDownloadEngine : public IDownloadEngine {
public:
    // `stateFile`: where the tasks are kept between runs; `downloadFolder`: the only folder
    // whose files the engine writes or deletes.
    QtDownloadEngine(std::filesystem::path stateFile, std::filesystem::path downloadFolder);
    ~QtDownloadEngine() override;

    Stream<DownloadEngineUpdate>& updates() override { return m_updates; }
    Task<void> resumeFromBackground() override;
    Task<bool> enqueue(DownloadEngineTask task) override;
    Task<std::vector<std::string>> allTaskIds(std::string group) override;
    Task<bool> cancelTasksWithGroup(std::string group) override;
    Task<std::string> filePath(DownloadEngineTask task) override;

    static std::string partPath(const std::string& target) { return target + ".part"; }

    // Why the task's file or its part would lie outside the download folder once ".." and
    // symbolic links are resolved (or cannot be resolved); nothing when both lie inside.
    std::optional<std::string> outsideReason(const DownloadEngineTask& task) const;

private:
    struct Transfer {
        DownloadEngineTask task;
        QPointer<QNetworkReply> reply;
        std::unique_ptr<QFile> part;
        qint64 offset = 0;
        bool canceled = false;
        bool running = false;
        bool restartedAfter416 = false;
        std::optional<std::string> fileError;
    };

    void start(Transfer& transfer);
    void onMetaData(const std::string& id);
    void onReadyRead(const std::string& id);
    void onFinished(const std::string& id);
    void status(const DownloadEngineTask& task, DownloadEngineStatus status,
                std::optional<DownloadEngineFailure> failure = std::nullopt);
    void persist();

    std::filesystem::path m_stateFile;
    std::filesystem::path m_downloadFolder;
    QNetworkAccessManager m_network;
    std::map<std::string, std::unique_ptr<Transfer>> m_transfers;
    Stream<DownloadEngineUpdate> m_updates;
    bool m_resumed = false;
};

}  // namespace lw
