#pragma once

// The cloud platform kept on this machine, in one folder:
//
//   storage/<storage path>          stored objects, the path's parts as folders
//   crash_reports/<time>-<n>.json   one crash report per file
//   analytics/events.jsonl          one analytics event per line
//
// Storage needs an anonymous sign-in first, as the backend's rules do. Storage paths are
// taken apart at "/"; a part that is empty, "." or ".." is refused, so nothing is ever
// written outside the folder. The file work runs on a worker thread of its own, one job
// after another.

#include <QThreadPool>

#include "services/cloud_platform.h"

namespace lw {

class LocalCloudPlatform : public ICloudPlatform {
public:
    explicit LocalCloudPlatform(std::filesystem::path root);
    ~LocalCloudPlatform() override;

    Task<void> signInAnonymously() override;
    Task<void> uploadFile(std::string storagePath, std::filesystem::path file) override;
    Task<void> uploadBytes(std::string storagePath, QByteArray bytes) override;
    Task<std::optional<std::string>> downloadLink(std::string storagePath) override;
    Task<void> recordError(Error error, StackTrace stack, std::vector<std::string> information) override;
    Task<void> logEvent(std::string name, std::optional<AnalyticsParameters> parameters) override;

    const std::filesystem::path& root() const { return m_root; }
    bool isSignedIn() const { return m_signedIn; }
    // Where a storage path's object lives; fails for a path that would leave the folder.
    std::filesystem::path objectFile(const std::string& storagePath) const;

private:
    void requireSignIn(const std::string& storagePath) const;

    std::filesystem::path m_root;
    bool m_signedIn = false;
    std::uint64_t m_crashReportCount = 0;
    std::shared_ptr<QThreadPool> m_files;
};

}  // namespace lw
