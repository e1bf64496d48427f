#pragma once

// The music map pass of a content update run: the plan's map packages are fetched and
// installed through the download and install holders before anything else, the music table
// is read again, and the plan goes on without them.
//
// The pass waits for each holder to end its part. A holder that ends in failure, or does not
// end within its limit, fails the pass (and with it the run) after the holder has been told to
// drop the pass's packages, so a failed map never leaves a run waiting forever.

#include <memory>
#include <string>

#include "catalogue/loc_sit_music_repository.h"
#include "runtime/time_source.h"
#include "update/dev_content_update_info.h"
#include "update/orchestration_collaborators.h"

namespace lw {

class LWMapPassFailed : public std::runtime_error {
public:
    explicit LWMapPassFailed(const std::string& message) : std::runtime_error(message) {}
};

class LWMapDownloader {
public:
    struct Limits {
        // The downloader's own time-out of a transfer, with room for its retries.
        Microseconds download = std::chrono::minutes(45);
        Microseconds install = std::chrono::minutes(10);
    };

    LWMapDownloader(std::shared_ptr<ILocSitMusicRepository> musicTable, Limits limits);

    Task<AssetSyncPlan> download(DownloadHolder& downloads, InstallHolder& installs, AssetSyncPlan plan);

private:
    std::shared_ptr<ILocSitMusicRepository> m_musicTable;
    Limits m_limits;
};

class LWMapUpdateService : public ILWMapUpdateService {
public:
    // The pass through the download service's executeLWMapDownload.
    LWMapUpdateService(std::shared_ptr<DownloadService> downloadService, std::shared_ptr<LWIContentUpdateInfo> devLog);
    LWMapUpdateService(std::shared_ptr<ILocSitMusicRepository> musicTable,
                       std::shared_ptr<LWIContentUpdateInfo> devLog);
    LWMapUpdateService(std::shared_ptr<ILocSitMusicRepository> musicTable, std::shared_ptr<LWIContentUpdateInfo> devLog,
                       LWMapDownloader::Limits limits);

    Task<AssetSyncPlan> process(DownloadHolder& downloads, InstallHolder& installs, AssetSyncPlan plan) override;

private:
    std::shared_ptr<DownloadService> m_downloadService;
    std::shared_ptr<ILocSitMusicRepository> m_musicTable;
    std::shared_ptr<LWIContentUpdateInfo> m_devLog;
    LWMapDownloader::Limits m_limits;
};

}  // namespace lw
