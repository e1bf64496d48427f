#include "update/qt_download_engine.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "services/json_document.h"
#include "services/logger.h"
#include "services/outside_input.h"
#include "services/own_files.h"
#include "services/state_file.h"

namespace lw {

namespace fs = std::filesystem;

namespace {
void qtDownloadEngineWarn(const std::string& text) {
    Logger::instance().warning(LogModule::download, text, "QtDownloadEngine");
}

// The path as the file system will follow it: made absolute, its existing part with every
// symbolic link resolved, ".." and "." taken out of the rest.
fs::path resolvedPath(const fs::path& path, std::error_code& error) {
    const fs::path absolute = fs::absolute(path, error);
    if (error) return {};
    return fs::weakly_canonical(absolute, error);
}

// Where an entry of the engine's own lies: the folder holding it resolved as above, and its
// last name as it stands. That name is never followed: a part is made anew under it and the
// finished file renamed over it, which replaces a link there instead of writing where it
// leads, so a link at a package's name is no reason to refuse the package.
fs::path resolvedEntry(const fs::path& path, std::error_code& error) {
    const fs::path absolute = fs::absolute(path, error);
    if (error) return {};
    const fs::path name = absolute.filename();
    if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(absolute, error);
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    return error ? fs::path() : folder / name;
}

}  // namespace

QtDownloadEngine::QtDownloadEngine(fs::path stateFile, fs::path downloadFolder)
    : m_stateFile(std::move(stateFile)), m_downloadFolder(std::move(downloadFolder)) {
    // Every transfer goes to the address it names; the engine follows no redirect to a
    // plain-text address from an encrypted one.
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtDownloadEngine::~QtDownloadEngine() {
    // Ending the program is not a cancel: the tasks stay persisted and their parts stay, so
    // the next run continues them.
    for (auto& [id, transfer] : m_transfers) {
        if (transfer->reply) {
            transfer->reply->disconnect();
            transfer->reply->abort();
            delete transfer->reply.data();
        }
        if (transfer->part) transfer->part->close();
    }
}

Task<void> QtDownloadEngine::resumeFromBackground() {
    if (m_resumed) co_return;
    m_resumed = true;
    // A few hundred bytes a task: a task file past the bound is set aside, not read.
    constexpr std::uintmax_t kMaxTaskFileBytes = 8u << 20;
    // What a persist cut off before its rename left: the file itself is as it was.
    OwnFiles::removeLeftoverTemporaries(m_stateFile);
    const StateFileRead read = readStateFile(m_stateFile, kMaxTaskFileBytes);
    if (read.outcome == StateFileRead::Outcome::refused) {
        qtDownloadEngineWarn("Setting the task file " + m_stateFile.string() + " aside as " +
                             (read.setAsideAs ? read.setAsideAs->string() : std::string("(failed)")) + ": " +
                             read.reason);
    }
    if (read.outcome != StateFileRead::Outcome::read) co_return;
    const OrderedJson state = parseJsonDocumentIfValid(read.text).value_or(OrderedJson());
    if (!state.is_object() || !state.contains("tasks") || !state["tasks"].is_array()) {
        qtDownloadEngineWarn("Ignoring an unreadable task file " + m_stateFile.string());
        co_return;
    }
    for (const OrderedJson& entry : state["tasks"]) {
        DownloadEngineTask task;
        try {
            task = DownloadEngineTask::fromJson(entry);
        } catch (const std::exception& error) {
            qtDownloadEngineWarn(std::string("Ignoring an unreadable task: ") + error.what());
            continue;
        }
        if (m_transfers.contains(task.taskId)) continue;
        if (const std::optional<std::string> reason = outsideReason(task)) {
            qtDownloadEngineWarn("Dropping the task " + quotedInput(task.taskId) + " of the task file: " + *reason);
            continue;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = task;
        Transfer& added = *transfer;
        m_transfers.emplace(task.taskId, std::move(transfer));
        std::error_code ignored;
        if (fs::exists(task.targetPath(), ignored) && !OwnFiles::wrongKind(task.targetPath())) {
            // Finished just before the earlier run ended, before it could say so.
            m_transfers.erase(task.taskId);
            status(task, DownloadEngineStatus::complete);
            continue;
        }
        status(task, DownloadEngineStatus::enqueued);
        start(added);
    }
    persist();
}

Task<bool> QtDownloadEngine::enqueue(DownloadEngineTask task) {
    if (m_transfers.contains(task.taskId)) co_return false;
    if (const std::optional<std::string> reason = outsideReason(task)) {
        qtDownloadEngineWarn("Refusing the task " + quotedInput(task.taskId) + ": " + *reason);
        co_return false;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    Transfer& added = *transfer;
    m_transfers.emplace(task.taskId, std::move(transfer));
    persist();
    status(task, DownloadEngineStatus::enqueued);
    start(added);
    co_return true;
}

Task<std::vector<std::string>> QtDownloadEngine::allTaskIds(std::string group) {
    std::vector<std::string> ids;
    for (const auto& [id, transfer] : m_transfers) {
        if (transfer->task.group == group) ids.push_back(id);
    }
    co_return ids;
}

Task<bool> QtDownloadEngine::cancelTasksWithGroup(std::string group) {
    std::vector<std::string> ids;
    for (const auto& [id, transfer] : m_transfers) {
        if (transfer->task.group == group) ids.push_back(id);
    }
    for (const std::string& id : ids) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        Transfer& transfer = *it->second;
        transfer.canceled = true;
        if (transfer.reply) {
            transfer.reply->abort();  // finished() reports the cancel
        } else {
            const DownloadEngineTask task = transfer.task;
            m_transfers.erase(it);
            status(task, DownloadEngineStatus::canceled);
        }
    }
    persist();
    co_return true;
}

// The caller moves the file from there: a task whose file lies elsewhere has none.
Task<std::string> QtDownloadEngine::filePath(DownloadEngineTask task) {
    co_return outsideReason(task) ? std::string() : task.targetPath();
}

std::optional<std::string> QtDownloadEngine::outsideReason(const DownloadEngineTask& task) const {
    for (const std::string* text : {&task.baseDirectory, &task.directory, &task.filename}) {
        // The file system would read the path only up to the NUL byte.
        if (text->find('\0') != std::string::npos) {
            return "its path " + quotedInput(task.targetPath()) + " contains a NUL byte";
        }
    }
    std::error_code error;
    const fs::path folder = resolvedPath(m_downloadFolder, error);
    if (error) {
        return "the download folder " + m_downloadFolder.string() + " cannot be resolved: " + error.message();
    }
    const std::string target = task.targetPath();
    for (const std::string& path : {target, partPath(target)}) {
        const char* role = path == target ? "its file " : "its part ";
        const fs::path resolved = resolvedEntry(path, error);
        if (error) return role + quotedInput(path) + " cannot be resolved: " + error.message();
        if (!OutsideNames::isBelow(folder, resolved)) {
            return role + quotedInput(path) + " resolves to " + quotedInput(resolved.string()) +
                   ", outside the download folder " + folder.string();
        }
    }
    return std::nullopt;
}

void QtDownloadEngine::start(Transfer& transfer) {
    const std::string id = transfer.task.taskId;
    const QUrl url(QString::fromStdString(transfer.task.url), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
        const DownloadEngineTask task = transfer.task;
        m_transfers.erase(id);
        persist();
        status(task, DownloadEngineStatus::failed,
               DownloadEngineFailure{DownloadEngineFailureKind::address, 0, "Invalid address " + task.url});
        return;
    }
    if (const std::optional<std::string> reason = outsideReason(transfer.task)) {
        const DownloadEngineTask task = transfer.task;
        m_transfers.erase(id);
        persist();
        status(task, DownloadEngineStatus::failed,
               DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0,
                                     "Refusing to write outside the download folder: " + *reason});
        return;
    }
    const std::string target = transfer.task.targetPath();
    std::error_code error;
    fs::create_directories(fs::path(target).parent_path(), error);
    transfer.offset = 0;
    const std::string part = partPath(target);
    // A link, a pipe or a shared file at the package's or the part's name is replaced by the
    // fetch (the part made afresh, the rename over the package's name); a folder would take
    // a whole fetch and then refuse the rename, again at every retry. It is the user's to
    // look at, so it is set aside before the fetch.
    for (const std::string& name : {target, part}) {
        struct stat entry {};
        if (::lstat(name.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) continue;
        const std::optional<fs::path> aside = setStateFileAside(name);
        if (!aside) {
            const DownloadEngineTask task = transfer.task;
            m_transfers.erase(id);
            persist();
            status(task, DownloadEngineStatus::failed,
                   DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0,
                                         "A folder lies at " + name + " and cannot be set aside"});
            return;
        }
        qtDownloadEngineWarn("Set the folder at " + quotedInput(name) + " aside as " + quotedInput(aside->string()) +
                             " before fetching " + quotedInput(id));
    }
    if (const std::optional<std::string> wrong = OwnFiles::wrongKind(part)) {
        // Only a part of the engine's own is continued; anything else at its name is
        // replaced by a fresh part once the answer comes.
        qtDownloadEngineWarn("Not continuing " + quotedInput(part) + ": " + *wrong + "; fetching it afresh");
    } else if (fs::is_regular_file(fs::symlink_status(part, error))) {
        transfer.offset = static_cast<qint64>(fs::file_size(part, error));
        if (error) transfer.offset = 0;
    }
    QNetworkRequest request(url);
    // One connection per transfer, closed with it: Qt would keep finished connections open
    // beside new ones, and the open connections are to stay within the transfers that run.
    request.setRawHeader("Connection", "close");
    if (transfer.offset > 0) {
        request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(transfer.offset) + "-");
    }
    QNetworkReply* reply = m_network.get(request);
    transfer.reply = reply;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, id] { onMetaData(id); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, id] { onReadyRead(id); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, id](qint64 received, qint64 total) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end() || total <= 0) return;
        const Transfer& t = *it->second;
        DownloadEngineUpdate update;
        update.kind = DownloadEngineUpdate::Kind::progress;
        update.task = t.task;
        update.progress = static_cast<double>(t.offset + received) / static_cast<double>(t.offset + total);
        m_updates.add(update);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, id] { onFinished(id); });
}

void QtDownloadEngine::onMetaData(const std::string& id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->reply) return;
    Transfer& transfer = *it->second;
    const int code = transfer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code != 200 && code != 206) return;
    if (transfer.part) return;
    if (code == 200) transfer.offset = 0;  // the server sends the whole file
    if (const std::optional<std::string> reason = outsideReason(transfer.task)) {
        // Something in the folder changed since the transfer started.
        transfer.fileError = "Refusing to write outside the download folder: " + *reason;
        transfer.reply->abort();
        return;
    }
    const std::string part = partPath(transfer.task.targetPath());
    // Never through a link, into a pipe or into a file shared with another name: a part is
    // continued only when it is the engine's own, and otherwise made anew under its name.
    OwnFileOpening opening =
        code == 206 && transfer.offset > 0 ? OwnFiles::openToContinue(part) : OwnFiles::createFresh(part);
    if (!opening.file.isOpen()) {
        transfer.fileError = opening.error;
        transfer.reply->abort();
        return;
    }
    transfer.part = std::make_unique<QFile>();
    if (!transfer.part->open(opening.file.release(), QIODevice::WriteOnly | QIODevice::Append,
                             QFileDevice::AutoCloseHandle)) {
        transfer.fileError = transfer.part->errorString().toStdString();
        transfer.part.reset();
        transfer.reply->abort();
        return;
    }
    if (!transfer.running) {
        transfer.running = true;
        status(transfer.task, DownloadEngineStatus::running);
    }
}

void QtDownloadEngine::onReadyRead(const std::string& id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->reply) return;
    Transfer& transfer = *it->second;
    if (!transfer.part) return;  // an error answer's body
    const QByteArray bytes = transfer.reply->readAll();
    // Flushed at once, so what a killed program leaves in the part is what it received.
    if (transfer.part->write(bytes) != bytes.size() || !transfer.part->flush()) {
        transfer.fileError = transfer.part->errorString().toStdString();
        transfer.reply->abort();
    }
}

void QtDownloadEngine::onFinished(const std::string& id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    Transfer& transfer = *it->second;
    QNetworkReply* reply = transfer.reply.data();
    if (reply && transfer.part && !transfer.fileError) onReadyRead(id);
    const DownloadEngineTask task = transfer.task;
    const std::string target = task.targetPath();
    const int code = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QNetworkReply::NetworkError networkError = reply ? reply->error() : QNetworkReply::NoError;
    const std::string errorText = reply ? reply->errorString().toStdString() : std::string();
    if (reply) reply->deleteLater();
    transfer.reply = nullptr;
    if (transfer.part) {
        transfer.part->close();
        transfer.part.reset();
    }
    // Judged again before anything is renamed or deleted: the folder may have changed while
    // the transfer ran.
    const std::optional<std::string> outside = outsideReason(task);
    if (transfer.canceled) {
        if (!outside) OwnFiles::removeEntry(partPath(target));
        m_transfers.erase(id);
        persist();
        status(task, DownloadEngineStatus::canceled);
        return;
    }
    if (code == 416 && !transfer.restartedAfter416) {
        // The part does not fit the file on the server any more: start again from nothing.
        if (!outside) OwnFiles::removeEntry(partPath(target));
        transfer.restartedAfter416 = true;
        start(transfer);
        return;
    }
    std::optional<DownloadEngineFailure> failure;
    DownloadEngineStatus outcome = DownloadEngineStatus::complete;
    if (transfer.fileError) {
        failure = DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0, *transfer.fileError};
    } else if (code == 404) {
        outcome = DownloadEngineStatus::notFound;
    } else if (code >= 400) {
        failure = DownloadEngineFailure{DownloadEngineFailureKind::http, code, errorText};
    } else if (networkError != QNetworkReply::NoError || (code != 200 && code != 206)) {
        failure = DownloadEngineFailure{DownloadEngineFailureKind::connection, 0, errorText};
    } else if (outside) {
        failure = DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0,
                                        "Refusing to write outside the download folder: " + *outside};
    } else {
        // The rename replaces a link at the target rather than following it.
        if (const std::optional<std::string> error = OwnFiles::moveOver(partPath(target), target)) {
            failure = DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0, *error};
        }
    }
    if (failure) outcome = DownloadEngineStatus::failed;
    if (outcome != DownloadEngineStatus::complete &&
        !(failure && failure->kind == DownloadEngineFailureKind::connection) && !outside) {
        // Only a broken connection leaves a part worth continuing.
        OwnFiles::removeEntry(partPath(target));
    }
    m_transfers.erase(id);
    persist();
    status(task, outcome, failure);
}

void QtDownloadEngine::status(const DownloadEngineTask& task, DownloadEngineStatus status,
                              std::optional<DownloadEngineFailure> failure) {
    DownloadEngineUpdate update;
    update.kind = DownloadEngineUpdate::Kind::status;
    update.task = task;
    update.status = status;
    update.failure = std::move(failure);
    m_updates.add(update);
}

void QtDownloadEngine::persist() {
    OrderedJson tasks = OrderedJson::array();
    for (const auto& [id, transfer] : m_transfers) tasks.push_back(transfer->task.toJson());
    OrderedJson state;
    state["tasks"] = tasks;
    std::error_code ignored;
    fs::create_directories(m_stateFile.parent_path(), ignored);
    if (const std::optional<std::string> error = OwnFiles::replace(m_stateFile, state.dump(2))) {
        qtDownloadEngineWarn("Could not write the task file " + m_stateFile.string() + ": " + *error);
    }
}

}  // namespace lw
