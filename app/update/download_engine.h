#pragma once

// The transfer service under the background asset downloader: task groups, enqueue, list
// and cancel the tasks of a group, status and progress updates, re-attachment after a
// restart and the file path of a finished task. The downloader keeps every retry and wait
// of its own; the engine only moves bytes.

#include <optional>
#include <string>
#include <vector>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "services/json_readers.h"

namespace lw {

enum class DownloadEngineStatus { enqueued, running, complete, notFound, failed, canceled, waitingToRetry, paused };
std::string downloadEngineStatusName(DownloadEngineStatus status);

enum class DownloadEngineFailureKind { address, http, fileSystem, connection, other };

struct DownloadEngineFailure {
    DownloadEngineFailureKind kind = DownloadEngineFailureKind::other;
    int httpResponseCode = 0;
    std::string description;

    // "address", "http", "fileSystem", "connection", "other".
    std::string kindName() const;
};

struct DownloadEngineTask {
    std::string taskId;
    std::string url;
    std::string filename;
    std::string directory;      // relative to the base folder
    std::string baseDirectory;  // absolute
    std::string group;
    int retries = 0;
    bool allowPause = true;
    int priority = 0;
    std::string displayName;
    std::string metaData;

    // The absolute path of the finished file.
    std::string targetPath() const;
    OrderedJson toJson() const;
    static DownloadEngineTask fromJson(const OrderedJson& json);
};

struct DownloadEngineUpdate {
    enum class Kind { status, progress };
    Kind kind = Kind::status;
    DownloadEngineTask task;
    DownloadEngineStatus status = DownloadEngineStatus::enqueued;
    std::optional<DownloadEngineFailure> failure;
    double progress = 0.0;  // outside 0..1: no progress
};

class IDownloadEngine {
public:
    virtual ~IDownloadEngine() = default;
    virtual Stream<DownloadEngineUpdate>& updates() = 0;
    // Takes up the tasks persisted by an earlier run and reports what they do.
    virtual Task<void> resumeFromBackground() = 0;
    // False when the task is refused (one with that id already runs).
    virtual Task<bool> enqueue(DownloadEngineTask task) = 0;
    virtual Task<std::vector<std::string>> allTaskIds(std::string group) = 0;
    virtual Task<bool> cancelTasksWithGroup(std::string group) = 0;
    // Where the engine put (or puts) the task's file.
    virtual Task<std::string> filePath(DownloadEngineTask task) = 0;
};

}  // namespace lw
