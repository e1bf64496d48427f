/*
 * Spreads a list of candidates over a few worker coroutines that share one index, and fetches each
 * through the fetcher. The first candidate of a hash leads the fetch; later ones with that hash
 * wait in m_followers and get the leader's outcome. Progress and outcomes leave through report()
 * on the update stream, and m_canceled is the flag by which a cancel reaches the workers and the
 * final reports.
 */
#include "update/download_manager.h"

#include <algorithm>

namespace lw {

std::string DownloadTask::kindName() const {
    switch (kind.index()) {
        case 0: return "DownloadQueued";
        case 1: return "DownloadInProgress";
        case 2: return "DownloadCompleted";
        case 3: return "DownloadFailed";
        default: return "DownloadCanceled";
    }
}

Task<void> DownloadManager::startDownloads(std::vector<DownloadCandidatePtr> candidates) {
    // A cancel from an earlier run would otherwise make the workers stop before their first
    // candidate.
    m_canceled = false;
    auto list = std::make_shared<std::vector<DownloadCandidatePtr>>(std::move(candidates));
    auto next = std::make_shared<std::size_t>(0);
    std::vector<Task<void>> workers;
    // Three candidates get three workers, eight get five, and an empty list gets none, so the call
    // ends at once.
    const std::size_t count = std::min(list->size(), kWorkers);
    for (std::size_t i = 0; i < count; ++i) workers.push_back(worker(list, next));
    for (Task<void>& running : workers) co_await running;
}

Task<void> DownloadManager::worker(std::shared_ptr<std::vector<DownloadCandidatePtr>> list,
                                   std::shared_ptr<std::size_t> next) {
    while (!m_canceled && *next < list->size()) {
        // The index is read and advanced before the wait, so workers that take turns at their
        // waits do not pick the same candidate.
        DownloadCandidatePtr candidate = (*list)[(*next)++];
        co_await startDownload(std::move(candidate));
    }
}

Task<std::optional<DownloadResult>> DownloadManager::startDownload(DownloadCandidatePtr candidate) {
    const std::string hash = candidate->contentHash();
    if (m_active.contains(hash)) {
        // A follower returns at once, which frees its worker for the next candidate. It gets no
        // progress updates, only the final one.
        m_followers[hash].push_back(candidate);
        co_return std::nullopt;
    }
    m_active[hash] = candidate;
    // A value left from an earlier attempt would hold back the early progress of a retry.
    m_lastProgress.erase(hash);
    std::optional<DownloadResult> result;
    bool threw = false;
    // Named before the wait: GCC 12 frees capturing lambda temporaries of a co_await
    // expression wrongly.
    std::function<void(double)> onProgress = [this, candidate, hash](double fraction) {
        const auto last = m_lastProgress.find(hash);
        // Drops steps of 0.01 or less and steps backwards: after 0.10, 0.105 is dropped and 0.12
        // is reported. Exactly 1.0 passes even after 0.995.
        if (last != m_lastProgress.end() && fraction <= last->second + 0.01 && fraction != 1.0) return;
        m_lastProgress[hash] = fraction;
        report(DownloadTask{candidate, DownloadInProgress{fraction}});
    };
    std::function<void()> onStarted = [this, candidate, hash] {
        // Once progress is known, a late start signal must not set it back to zero.
        if (m_lastProgress.contains(hash)) return;
        m_lastProgress[hash] = 0.0;
        report(DownloadTask{candidate, DownloadInProgress{0.0}});
    };
    try {
        Task<DownloadResult> fetch =
            m_fetcher->downloadAssetVariant(candidate, std::move(onProgress), std::move(onStarted));
        result = co_await fetch;
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        threw = true;
    }
    // Collected after the wait, so candidates that joined during the fetch are included.
    std::vector<DownloadCandidatePtr> everyone{candidate};
    if (const auto it = m_followers.find(hash); it != m_followers.end()) {
        everyone.insert(everyone.end(), it->second.begin(), it->second.end());
        m_followers.erase(it);
    }
    for (const DownloadCandidatePtr& one : everyone) {
        // This test comes first because result is empty after an exception and the next branches
        // read it. A cancel outranks a fetched file, and a result without a path counts as failed.
        if (threw) {
            report(DownloadTask{one, DownloadFailed{}});
        } else if (m_canceled || result->status == DownloadStatus::canceled) {
            report(DownloadTask{one, DownloadCanceled{}});
        } else if (!result->filePath) {
            report(DownloadTask{one, DownloadFailed{}});
        } else {
            report(DownloadTask{one, DownloadCompleted{*result->filePath}});
        }
    }
    m_active.erase(hash);
    co_return result;
}

void DownloadManager::cancelAllDownloads() {
    // Set before the fetcher is asked, so workers take no further candidates while that cancel is
    // still running.
    m_canceled = true;
    spawn(m_lifetime, [this] { return cancelInBackground(); });
}

Task<void> DownloadManager::cancelInBackground() { co_await m_fetcher->cancelActiveDownloads(); }

}  // namespace lw
