/*
 * Gives the engine's enums their text names, builds a task's file path and maps a task to and from
 * JSON. toJson and fromJson are a pair: a key renamed or added in one has to change in the other,
 * or the value is lost or rejected on the way back.
 */
#include "update/download_engine.h"

#include <filesystem>

namespace lw {

std::string downloadEngineStatusName(DownloadEngineStatus status) {
    // There is no default label, so a compiler that warns about switches can point out a new
    // enumerator without a name. The return below serves values outside the enum.
    switch (status) {
        case DownloadEngineStatus::enqueued: return "enqueued";
        case DownloadEngineStatus::running: return "running";
        case DownloadEngineStatus::complete: return "complete";
        case DownloadEngineStatus::notFound: return "notFound";
        case DownloadEngineStatus::failed: return "failed";
        case DownloadEngineStatus::canceled: return "canceled";
        case DownloadEngineStatus::waitingToRetry: return "waitingToRetry";
        case DownloadEngineStatus::paused: return "paused";
    }
    return "unknown";
}

std::string DownloadEngineFailure::kindName() const {
    switch (kind) {
        case DownloadEngineFailureKind::address: return "address";
        case DownloadEngineFailureKind::http: return "http";
        case DownloadEngineFailureKind::fileSystem: return "fileSystem";
        case DownloadEngineFailureKind::connection: return "connection";
        case DownloadEngineFailureKind::other: return "other";
    }
    return "other";
}

std::string DownloadEngineTask::targetPath() const {
    std::filesystem::path path(baseDirectory);
    // Both parts must be relative, because appending an absolute path replaces what came before.
    // Base "/data", directory "packs" and filename "a.bin" give "/data/packs/a.bin"; an empty
    // directory gives "/data/a.bin".
    if (!directory.empty()) path /= directory;
    return (path / filename).string();
}

OrderedJson DownloadEngineTask::toJson() const {
    OrderedJson json;
    json["taskId"] = taskId;
    json["url"] = url;
    json["filename"] = filename;
    json["directory"] = directory;
    json["baseDirectory"] = baseDirectory;
    json["group"] = group;
    json["retries"] = retries;
    json["allowPause"] = allowPause;
    json["priority"] = priority;
    json["displayName"] = displayName;
    json["metaData"] = metaData;
    return json;
}

DownloadEngineTask DownloadEngineTask::fromJson(const OrderedJson& json) {
    DownloadEngineTask task;
    // at() throws when the key is absent, so a task without an id, url, filename or base directory
    // is never built half filled.
    task.taskId = json.at("taskId").get<std::string>();
    task.url = json.at("url").get<std::string>();
    task.filename = json.at("filename").get<std::string>();
    // value() falls back only when the key is absent; a key that is present with the wrong type
    // still throws.
    task.directory = json.value("directory", std::string());
    task.baseDirectory = json.at("baseDirectory").get<std::string>();
    task.group = json.value("group", std::string());
    task.retries = json.value("retries", 0);
    task.allowPause = json.value("allowPause", true);
    task.priority = json.value("priority", 0);
    task.displayName = json.value("displayName", std::string());
    task.metaData = json.value("metaData", std::string());
    return task;
}

}  // namespace lw
