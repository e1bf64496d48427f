#include "services/local_cloud_platform.h"

#include <QDateTime>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "runtime/time_source.h"
#include "services/app_paths.h"
#include "services/own_files.h"

namespace lw {

namespace {

constexpr const char* kStaging = ".partial";

// An object is written under a temporary name of its own in a hidden folder of the root,
// then renamed into place: whoever lists the stored objects sees one only once it is whole,
// as with a remote store.
void writeWhole(const std::filesystem::path& target, const QByteArray& bytes, const std::filesystem::path& staging) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_directories(staging);
    if (const std::optional<std::string> error = OwnFiles::replace(
            target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), staging)) {
        throw CloudPlatformException("Cloud storage could not write " + target.string() + ": " + *error);
    }
}

// What one upload may hold: the logs and the database packed in one archive stay far below.
constexpr std::size_t kMaxUploadBytes = std::size_t{512} << 20;

// The file to upload is one of the program's own (a log, the archive of the logs) in the
// user's folders: read under the rule for those, so a link at its name is not followed to a
// file elsewhere, a pipe does not stall the worker and a device is not read without end.
QByteArray readWhole(const std::filesystem::path& source) {
    // The bytes present now; a log that is still being appended to is taken as it is.
    const OwnFiles::OwnFileBytes read = OwnFiles::readWhole(source, kMaxUploadBytes);
    if (!read.bytes) {
        throw CloudPlatformException("Cloud storage could not read " + source.string() + ": " + read.error);
    }
    return QByteArray::fromStdString(*read.bytes);
}

std::string isoUtc(WallTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

nlohmann::ordered_json parametersJson(const AnalyticsParameters& parameters) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [name, value] : parameters) {
        std::visit([&json, &name](const auto& v) { json[name] = v; }, value);
    }
    return json;
}

// Closures are built in plain functions and only the futures are awaited: g++ 12 does not
// copy closures made inside a coroutine reliably.
QFuture<void> copyLater(QThreadPool* pool, std::filesystem::path source, std::filesystem::path target,
                        std::filesystem::path staging) {
    return QtConcurrent::run(pool, [source = std::move(source), target = std::move(target),
                                    staging = std::move(staging)] { writeWhole(target, readWhole(source), staging); });
}

QFuture<void> writeLater(QThreadPool* pool, std::filesystem::path target, QByteArray bytes,
                         std::filesystem::path staging) {
    return QtConcurrent::run(pool, [target = std::move(target), bytes = std::move(bytes),
                                    staging = std::move(staging)] { writeWhole(target, bytes, staging); });
}

QFuture<std::optional<std::string>> linkLater(QThreadPool* pool, std::filesystem::path target) {
    return QtConcurrent::run(pool, [target = std::move(target)]() -> std::optional<std::string> {
        std::error_code error;
        if (!std::filesystem::is_regular_file(target, error)) {
            return std::nullopt;
        }
        return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(target).string()))
            .toString(QUrl::FullyEncoded)
            .toStdString();
    });
}

QFuture<void> appendLater(QThreadPool* pool, std::filesystem::path target, std::string line) {
    return QtConcurrent::run(pool, [target = std::move(target), line = std::move(line)] {
        std::filesystem::create_directories(target.parent_path());
        OwnFileOpening opening = OwnFiles::openToAppend(target);
        const std::optional<std::string> error = opening.file.isOpen() ? opening.file.writeAll(line) : opening.error;
        if (error) {
            throw CloudPlatformException("Analytics could not append to " + target.string() + ": " + *error);
        }
    });
}

std::mutex& sharedPlatformMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ICloudPlatform>& sharedPlatform() {
    static std::shared_ptr<ICloudPlatform> platform;
    return platform;
}

}  // namespace

std::shared_ptr<ICloudPlatform> cloudPlatform() {
    std::lock_guard lock(sharedPlatformMutex());
    auto& platform = sharedPlatform();
    if (!platform) {
        platform = std::make_shared<LocalCloudPlatform>(AppPaths::getApplicationSupportDirectory() / "cloud");
    }
    return platform;
}

void setCloudPlatform(std::shared_ptr<ICloudPlatform> platform) {
    std::lock_guard lock(sharedPlatformMutex());
    sharedPlatform() = std::move(platform);
}

LocalCloudPlatform::LocalCloudPlatform(std::filesystem::path root)
    : m_root(std::move(root)), m_files(std::make_shared<QThreadPool>()) {
    m_files->setMaxThreadCount(1);
    // Writes that a crash or a kill cut off before their rename; every write goes through
    // this object's pool, which has not begun one yet.
    OwnFiles::removeLeftoverTemporariesIn(m_root / kStaging);
}

LocalCloudPlatform::~LocalCloudPlatform() { m_files->waitForDone(); }

std::filesystem::path LocalCloudPlatform::objectFile(const std::string& storagePath) const {
    std::filesystem::path file = m_root / "storage";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = storagePath.find('/', start);
        const std::string part = storagePath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            throw CloudPlatformException("Invalid storage path: \"" + storagePath + "\"");
        }
        file /= part;
        if (end == std::string::npos) {
            return file;
        }
        start = end + 1;
    }
}

void LocalCloudPlatform::requireSignIn(const std::string& storagePath) const {
    if (!m_signedIn) {
        throw CloudPlatformException("Cloud storage refused \"" + storagePath + "\": not signed in");
    }
}

Task<void> LocalCloudPlatform::signInAnonymously() {
    m_signedIn = true;
    co_return;
}

Task<void> LocalCloudPlatform::uploadFile(std::string storagePath, std::filesystem::path file) {
    requireSignIn(storagePath);
    const std::filesystem::path target = objectFile(storagePath);
    co_await whenFinished(copyLater(m_files.get(), file, target, m_root / kStaging));
}

Task<void> LocalCloudPlatform::uploadBytes(std::string storagePath, QByteArray bytes) {
    requireSignIn(storagePath);
    const std::filesystem::path target = objectFile(storagePath);
    co_await whenFinished(writeLater(m_files.get(), target, bytes, m_root / kStaging));
}

Task<std::optional<std::string>> LocalCloudPlatform::downloadLink(std::string storagePath) {
    requireSignIn(storagePath);
    const std::filesystem::path target = objectFile(storagePath);
    co_return co_await whenFinished(linkLater(m_files.get(), target));
}

Task<void> LocalCloudPlatform::recordError(Error error, StackTrace stack, std::vector<std::string> information) {
    const WallTime now = timeSource().wallNow();
    nlohmann::ordered_json report = {
        {"time", isoUtc(now)},   {"type", error.typeName()},   {"error", error.text()},
        {"stack", stack.text()}, {"information", information},
    };
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string name = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyyMMdd-HHmmss-zzz").toStdString() +
                             "-" + std::to_string(++m_crashReportCount) + ".json";
    const std::filesystem::path target = m_root / "crash_reports" / name;
    // An error's text may come from anywhere (a file name, an engine message) and need not
    // be UTF-8; the report is kept with the bytes that are not replaced.
    const QByteArray bytes =
        QByteArray::fromStdString(report.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    co_await whenFinished(writeLater(m_files.get(), target, bytes, m_root / kStaging));
}

Task<void> LocalCloudPlatform::logEvent(std::string name, std::optional<AnalyticsParameters> parameters) {
    nlohmann::ordered_json event = {{"time", isoUtc(timeSource().wallNow())}, {"name", name}};
    if (parameters) {
        event["parameters"] = parametersJson(*parameters);
    }
    const std::string line = event.dump() + "\n";
    const std::filesystem::path target = m_root / "analytics" / "events.jsonl";
    co_await whenFinished(appendLater(m_files.get(), target, line));
}

}  // namespace lw
