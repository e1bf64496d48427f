#pragma once

// Runs the package downloads of a list of candidates: at most five at a time, one fetch
// per content hash however many candidates share it, every step reported as a task
// update on one stream.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "update/download_service.h"
#include "update/plan_records.h"

namespace lw {

struct DownloadQueued {};
struct DownloadInProgress {
    double fraction = 0.0;
};
struct DownloadCompleted {
    std::string filePath;
};
struct DownloadFailed {};
struct DownloadCanceled {};

// The status of one candidate.
struct DownloadTask {
    DownloadCandidatePtr candidate;
    std::variant<DownloadQueued, DownloadInProgress, DownloadCompleted, DownloadFailed, DownloadCanceled> kind;

    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }
    std::string kindName() const;
};

// What the manager needs of the download service.
class IPackageFetcher {
public:
    virtual ~IPackageFetcher() = default;
    virtual Task<void> prepareDownloads(bool askForNotifications) = 0;
    virtual Task<DownloadResult> downloadAssetVariant(DownloadCandidatePtr candidate,
                                                      std::function<void(double)> onProgress,
                                                      std::function<void()> onStarted) = 0;
    virtual Task<void> cancelActiveDownloads() = 0;
};

// The download service as the manager's fetcher.
class DownloadServiceFetcher : public IPackageFetcher {
public:
    explicit DownloadServiceFetcher(std::shared_ptr<DownloadService> service) : m_service(std::move(service)) {}
    Task<void> prepareDownloads(bool ask) override { return m_service->prepareDownloads(ask); }
    Task<DownloadResult> downloadAssetVariant(DownloadCandidatePtr candidate, std::function<void(double)> onProgress,
                                              std::function<void()> onStarted) override {
        return m_service->downloadAssetVariant(std::move(candidate), std::move(onProgress), std::move(onStarted));
    }
    Task<void> cancelActiveDownloads() override { return m_service->cancelActiveDownloads(); }

private:
    std::shared_ptr<DownloadService> m_service;
};

class DownloadManager {
public:
    static constexpr std::size_t kWorkers = 5;

    explicit DownloadManager(std::shared_ptr<IPackageFetcher> fetcher) : m_fetcher(std::move(fetcher)) {}

    Task<void> prepare(bool askForNotifications) { return m_fetcher->prepareDownloads(askForNotifications); }
    void reset() { m_canceled = false; }
    Task<void> startDownloads(std::vector<DownloadCandidatePtr> candidates);
    // Nothing for a candidate that follows a running download of its hash.
    Task<std::optional<DownloadResult>> startDownload(DownloadCandidatePtr candidate);
    void cancelAllDownloads();
    Stream<DownloadTask>& taskUpdates() { return m_updates; }

private:
    Task<void> worker(std::shared_ptr<std::vector<DownloadCandidatePtr>> list, std::shared_ptr<std::size_t> next);
    Task<void> cancelInBackground();
    void report(DownloadTask task) { m_updates.add(std::move(task)); }

    std::shared_ptr<IPackageFetcher> m_fetcher;
    bool m_canceled = false;
    std::map<std::string, DownloadCandidatePtr> m_active;
    std::map<std::string, std::vector<DownloadCandidatePtr>> m_followers;
    std::map<std::string, double> m_lastProgress;
    Stream<DownloadTask> m_updates;
    Lifetime m_lifetime;
};

}  // namespace lw
