#pragma once

// The cloud platform: anonymous sign-in, file storage with download links, crash reports
// with information lines, and analytics events.
//
// The process-wide platform is, unless one is installed, the local one (a folder in the
// application's data directory); a platform that talks to a backend over HTTP takes its
// place by setCloudPlatform. Failures of the platform reach the caller as exceptions.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>

#include "runtime/task.h"
#include "services/lw_error.h"
#include "services/lw_exceptions.h"
#include "services/stack_trace.h"

namespace lw {

// An analytics parameter's value: a text or a number.
using AnalyticsValue = std::variant<std::string, std::int64_t, double>;
// Parameters in the order they were given.
using AnalyticsParameters = std::vector<std::pair<std::string, AnalyticsValue>>;

class CloudPlatformException : public LWException {
public:
    explicit CloudPlatformException(std::string message) : LWException(std::move(message)) {}
};

class ICloudPlatform {
public:
    virtual ~ICloudPlatform() = default;

    virtual Task<void> signInAnonymously() = 0;
    // Stores the bytes that the file holds at this moment under `storagePath` ("a/b/c").
    virtual Task<void> uploadFile(std::string storagePath, std::filesystem::path file) = 0;
    virtual Task<void> uploadBytes(std::string storagePath, QByteArray bytes) = 0;
    // Where the stored object can be fetched from; none when the storage gives no link.
    virtual Task<std::optional<std::string>> downloadLink(std::string storagePath) = 0;
    // Records an error as a crash report with its stack trace and information lines.
    virtual Task<void> recordError(Error error, StackTrace stack, std::vector<std::string> information) = 0;
    // Logs an analytics event; no parameters at all is not the same as an empty list.
    virtual Task<void> logEvent(std::string name, std::optional<AnalyticsParameters> parameters) = 0;
};

// The process-wide platform; the local one in the application support directory's
// "cloud" folder until another is installed.
std::shared_ptr<ICloudPlatform> cloudPlatform();
// None brings the local platform back.
void setCloudPlatform(std::shared_ptr<ICloudPlatform> platform);

}  // namespace lw
