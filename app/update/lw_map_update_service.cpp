/*
 * Takes the music maps out of an update plan, downloads and installs them ahead of the rest, and
 * returns the plan without them. LWMapDownloader drives the two holders by events and waits on
 * their streams for a completed or failed phase, first for the download, then for the
 * installation, and finally refreshes the music table. The holders are shared with the caller, so
 * they are released after success and after failure. LWMapUpdateService adds progress lines and
 * reaches the downloader either through a DownloadService or directly.
 */
#include "update/lw_map_update_service.h"

#include "runtime/bounded_wait.h"
#include "services/logger.h"

namespace lw {

namespace {

void lwMapUpdateServiceInfo(const std::string& text) { Logger::instance().info(LogModule::lwmapDownload, text); }

// Ends the pass's part in both holders, so the run after a failed pass finds them idle.
void releaseHolders(DownloadHolder& downloads, InstallHolder& installs) {
    // A holder that is idle gets no event. When the download has failed, the pass has not yet sent
    // anything to the install holder.
    if (installs.state()->phase() != InstallPhase::idle) {
        lwMapUpdateServiceInfo("LWMap: Finish install");
        installs.add(FinishInstallationEvent());
    }
    if (downloads.state()->phase() != DownloadPhase::idle) {
        lwMapUpdateServiceInfo("LWMap: Finish download.");
        downloads.add(ReleasePlanEvent());
    }
}

}  // namespace

LWMapDownloader::LWMapDownloader(std::shared_ptr<ILocSitMusicRepository> musicTable, Limits limits)
    : m_musicTable(std::move(musicTable)), m_limits(limits) {}

Task<AssetSyncPlan> LWMapDownloader::download(DownloadHolder& downloads, InstallHolder& installs, AssetSyncPlan plan) {
    std::vector<DownloadCandidatePtr> maps;
    std::vector<DownloadCandidatePtr> others;
    for (const DownloadCandidatePtr& candidate : plan.candidates) {
        (candidate->isLWMap() ? maps : others).push_back(candidate);
    }
    // Without maps the plan goes back as it came: no event is sent and the music table is not
    // refreshed.
    if (maps.empty()) co_return plan;
    std::string names;
    for (const DownloadCandidatePtr& candidate : maps) {
        names += (names.empty() ? "" : ", ") + candidate->aliasModel().name();
    }
    lwMapUpdateServiceInfo("LWMap: LWMaps to download: " + names);
    lwMapUpdateServiceInfo("LWMap: Dispatching StartDownloadsEvent for " + std::to_string(maps.size()) +
                           " LWMap assets");

    // Keeps a failure until the holders have been released; it is rethrown only then.
    std::exception_ptr failure;
    try {
        // The wait is set up before the start event is sent, since a download that ended in
        // between would otherwise be missed. The failed phase must match too, or a failure would
        // only be noticed when the time limit runs out.
        auto downloaded = firstWhereWithin<DownloadStatePtr>(
            downloads.stream(),
            [](const DownloadStatePtr& state) {
                return state->phase() == DownloadPhase::completed || state->phase() == DownloadPhase::failed;
            },
            m_limits.download, "The music map download did not end in time");
        downloads.add(StartDownloadsEvent(maps));
        const DownloadStatePtr done = co_await std::move(downloaded);
        // Thrown inside the try block on purpose of the common path: the general handler stores
        // it, the holders are released, and then it reaches the caller.
        if (done->phase() == DownloadPhase::failed) throw LWMapPassFailed("A music map download failed");

        std::vector<InstallCandidatePtr> candidates = completedInstallCandidates(*done);
        lwMapUpdateServiceInfo("LWMap: Install candidates dispatched to installBloc");
        // As with the download, the wait exists before the event that starts the work.
        auto installed = firstWhereWithin<InstallStatePtr>(
            installs.stream(),
            [](const InstallStatePtr& state) {
                return state->phase() == InstallPhase::completed || state->phase() == InstallPhase::failed;
            },
            m_limits.install, "The music map installation did not end in time");
        installs.add(AddInstallCandidatesEvent(std::move(candidates), true));
        const InstallStatePtr finished = co_await std::move(installed);
        if (finished->phase() == InstallPhase::failed) throw LWMapPassFailed("A music map installation failed");
        lwMapUpdateServiceInfo("LWMap: Installation completed");
        // Belongs to the pass: if the refresh throws, the pass fails although the maps are
        // installed.
        co_await m_musicTable->refresh();
    } catch (const TaskCancelled&) {
        // Cancellation goes straight to the caller, past the release and the rethrow below.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    releaseHolders(downloads, installs);
    if (failure) std::rethrow_exception(failure);

    AssetSyncPlan rest;
    rest.candidates = std::move(others);
    // The figure of the whole plan, not recomputed for the shorter list.
    rest.totalSize = plan.totalSize;
    rest.toDelete = std::move(plan.toDelete);
    co_return rest;
}

// Leaves m_musicTable unset; process then takes the branch through the service, which brings its
// own music table and default limits.
LWMapUpdateService::LWMapUpdateService(std::shared_ptr<DownloadService> downloadService,
                                       std::shared_ptr<LWIContentUpdateInfo> devLog)
    : m_downloadService(std::move(downloadService)), m_devLog(std::move(devLog)) {}

LWMapUpdateService::LWMapUpdateService(std::shared_ptr<ILocSitMusicRepository> musicTable,
                                       std::shared_ptr<LWIContentUpdateInfo> devLog)
    : LWMapUpdateService(std::move(musicTable), std::move(devLog), LWMapDownloader::Limits()) {}

LWMapUpdateService::LWMapUpdateService(std::shared_ptr<ILocSitMusicRepository> musicTable,
                                       std::shared_ptr<LWIContentUpdateInfo> devLog, LWMapDownloader::Limits limits)
    : m_musicTable(std::move(musicTable)), m_devLog(std::move(devLog)), m_limits(limits) {}

Task<AssetSyncPlan> LWMapUpdateService::process(DownloadHolder& downloads, InstallHolder& installs,
                                                AssetSyncPlan plan) {
    Logger::instance().info(LogModule::updateOrchestrator, "LWMapUpdateService: execute LWMap download");
    if (m_devLog) m_devLog->updateSync("Download and install LWMaps ...");
    // Read before the plan is moved away below.
    const std::size_t before = plan.candidates.size();
    AssetSyncPlan rest;
    if (m_downloadService) {
        rest = co_await m_downloadService->executeLWMapDownload(downloads, installs, std::move(plan));
    } else {
        LWMapDownloader downloader(m_musicTable, m_limits);
        rest = co_await downloader.download(downloads, installs, std::move(plan));
    }
    // The maps are what is missing from the returned plan: 10 candidates before and 7 after give
    // 3. The subtraction cannot wrap, as the pass only removes candidates. After a failed pass
    // this line is not reached.
    if (m_devLog) m_devLog->updateSync("   - Installed  : " + std::to_string(before - rest.candidates.size()));
    co_return rest;
}

}  // namespace lw
