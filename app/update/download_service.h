#pragma once

// Decides what a content update run has to do (the plan) and fetches single packages into
// the download folder, reusing a complete copy that is already there. Every package is
// checked against the SHA-256 the backend catalogue gives before anyone may install it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "backend/vorn_api.h"
#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/alias_repository.h"
#include "catalogue/loc_sit_music_repository.h"
#include "content/file_managers.h"
#include "services/bloc.h"
#include "uikit/disk_space_info.h"
#include "update/background_asset_downloader.h"
#include "update/dev_content_update_info.h"
#include "update/plan_records.h"

namespace lw {

struct DiskSpaceCheck {
    bool sufficient = false;
    DiskSpaceInfo info;
};

enum class DownloadStatus { success, skipped, canceled, error };

struct DownloadResult {
    DownloadStatus status = DownloadStatus::error;
    std::optional<std::string> filePath;
    // Why an error result failed.
    std::optional<std::string> error;
};

// The lower-case hexadecimal SHA-256 of a file; fails when it cannot be read.
std::string sha256OfFile(const std::string& path);

struct DownloadState;
struct InstallState;

class DownloadService {
public:
    struct Dependencies {
        std::shared_ptr<IAliasRepository> aliases;
        std::shared_ptr<IAssetDownloader> downloader;
        // The package files, each named by its content hash.
        std::filesystem::path downloadFolder;
        std::shared_ptr<VornApi> api;
        std::shared_ptr<VornAssetMetadataService> metadata;
        std::shared_ptr<LWIContentUpdateInfo> devLog;
        // The developer switch "prefer private assets"; on when none is given.
        std::function<bool()> preferPrivateAssets;
        // Free megabytes at the download folder; freeDiskSpaceMBForDownloads when none.
        std::function<std::int64_t()> freeMegabytes;
        // The music table the map pass reads again after installing maps.
        std::shared_ptr<ILocSitMusicRepository> musicTable;
    };

    explicit DownloadService(Dependencies dependencies);

    Task<AssetSyncPlanResult> checkForChangesFiltered();
    Task<DiskSpaceCheck> checkDiskSpace(AssetSyncPlan plan);
    // Never fails: every failure is an error result with a log line.
    Task<DownloadResult> downloadAssetVariant(DownloadCandidatePtr candidate, std::function<void(double)> onProgress,
                                              std::function<void()> onStarted);
    std::optional<DownloadResult> canSkipDownload(const DownloadCandidate& candidate);
    bool isFileDownloaded(const std::string& hash) const;
    Task<void> prepareDownloads(bool askForNotifications);
    Task<void> clearAllDownloads();
    Task<void> cancelActiveDownloads();
    // The music map pass: the plan's maps are fetched and installed through the two holders
    // by an LWMapDownloader over the music table; the plan without them comes back. Fails
    // without a music table.
    Task<AssetSyncPlan> executeLWMapDownload(Bloc<std::shared_ptr<const DownloadState>>& downloads,
                                             Bloc<std::shared_ptr<const InstallState>>& installs, AssetSyncPlan plan);

    std::string packagePath(const std::string& hash) const;
    const std::set<std::string>& downloadedHashes() const { return m_downloadedHashes; }

private:
    // None when the file's digest is the expected one; else the reason, the file deleted.
    Task<std::optional<std::string>> verify(std::string path, std::string expectedHash);
    void dev(const std::string& text);

    Dependencies m_deps;
    std::set<std::string> m_downloadedHashes;
};

}  // namespace lw
