/*
 * Runs asset downloads through a background engine and gives callers one final result across
 * retries, lost tasks and cancellation. After initialize, download registers a Pending under its
 * task id and either re-attaches to a task the engine already knows or enqueues a new one; engine
 * updates then drive it through handleUpdate. Failures reach handleFailure, which spawns a delayed
 * retry or ends the download. A periodic watchdog catches tasks that vanish from the engine
 * without an update. Downloads end in resolve, which stores the result once, removes the entry
 * from m_pending and wakes the waiters.
 */
#include "update/background_asset_downloader.h"

#include <algorithm>
#include <stdexcept>

#include "services/ascii_text.h"
#include "services/logger.h"
#include "services/lw_error.h"
#include "services/own_files.h"
#include "services/stack_trace.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackgroundAssetDownloaderPrefix = "BackgroundAssetDownloader";

void backgroundAssetDownloaderInfo(const std::string& text) {
    Logger::instance().info(LogModule::download, text, kBackgroundAssetDownloaderPrefix);
}
void backgroundAssetDownloaderWarn(const std::string& text) {
    Logger::instance().warning(LogModule::download, text, kBackgroundAssetDownloaderPrefix);
}
void backgroundAssetDownloaderFail(const std::string& text) {
    Logger::instance().error(LogModule::download, text, kBackgroundAssetDownloaderPrefix);
}

std::string backgroundAssetDownloaderErrorText(std::exception_ptr error) { return Error(std::move(error)).text(); }

// A regular file of our own: a link, a pipe or a file shared with another name is none.
bool fileExists(const std::string& path) {
    std::error_code ignored;
    // is_regular_file follows symbolic links, so it would accept a link to a file; the wrongKind
    // test is there to refuse it. The overload with an error code reports a failed lookup as false
    // instead of throwing.
    return fs::is_regular_file(path, ignored) && !OwnFiles::wrongKind(path);
}

}  // namespace

// The state of one download, shared between m_pending and the coroutines working on it, which may
// still hold it after the map entry is gone. Callers that ask for the same task id join as further
// waiters.
struct BackgroundAssetDownloader::Pending {
    AssetDownloadRequest request;
    std::function<void()> onStarted;
    std::function<void(double)> onProgress;
    std::optional<AssetDownloadResult> result;
    std::vector<Completer<AssetDownloadResult>> waiters;
    // Called once when the result is set; waitForNetwork uses this to stop waiting for a download
    // that has ended.
    std::vector<std::function<void()>> onResolved;
    std::optional<DownloadEngineStatus> lastStatus;
    // Stays set across retries, so onStarted runs at most once per download.
    bool started = false;
    // True from the moment a retry is scheduled until the task goes back to the engine. Meanwhile
    // further failures are ignored and the watchdog does not count the absent task as lost.
    bool retryPending = false;
    // Marks a requested cancellation, which comes before the result: the engine may still have to
    // confirm it.
    bool canceled = false;
    int retries = 0;
    // Consecutive watchdog checks in which the engine did not list the task.
    int watchdogMisses = 0;

    std::string label() const { return request.displayName + " (" + request.taskId + ")"; }
    bool isResolved() const { return result.has_value(); }
    bool isAbandoned() const { return isResolved() || canceled; }
    std::string lastStatusName() const { return lastStatus ? downloadEngineStatusName(*lastStatus) : "none"; }
};

std::string AssetDownloadRequest::toString() const {
    return "AssetDownloadRequest(taskId: " + taskId + ", displayName: " + displayName + ", target: " + targetPath + ")";
}

std::string assetDownloadStatusName(AssetDownloadStatus status) {
    switch (status) {
        case AssetDownloadStatus::complete: return "complete";
        case AssetDownloadStatus::failed: return "failed";
        case AssetDownloadStatus::canceled: return "canceled";
        case AssetDownloadStatus::notFound: return "notFound";
    }
    // Reached only by a value outside the enumeration.
    return "failed";
}

std::string AssetDownloadResult::toString() const {
    return "AssetDownloadResult(taskId: " + taskId + ", status: " + assetDownloadStatusName(status) +
           ", filePath: " + filePath.value_or("null") + ", error: " + error.value_or("null") + ")";
}

BackgroundAssetDownloader::BackgroundAssetDownloader(std::shared_ptr<IDownloadEngine> engine,
                                                     std::shared_ptr<IConnectivityMonitor> connectivity,
                                                     Stream<std::vector<std::string>>* connectivityChanges,
                                                     Stream<LifecycleSignal>* detached)
    : m_engine(std::move(engine)), m_connectivity(std::move(connectivity)), m_connectivityChanges(connectivityChanges) {
    if (detached) {
        m_detached = detached->listen([this](const LifecycleSignal&) {
            backgroundAssetDownloaderInfo("App closed, canceling all downloads");
            // The work is spawned because the listener is an ordinary callback and cannot await
            // the cancellation.
            spawn(m_lifetime, [this] { return cancelAllForShutdown(); });
        });
    }
}

BackgroundAssetDownloader::~BackgroundAssetDownloader() {
    // The timer and both subscriptions call back into this object, so they are stopped before its
    // members go away.
    m_watchdog.cancel();
    m_updates.cancel();
    m_detached.cancel();
}

// Doubles from 10 seconds with each retry up to a ceiling: retries 1 to 5 wait 10, 20, 40, 80 and
// 160 seconds. Retry 6 would give 320 and is cut to 300, as are all later ones; the clamp also
// keeps the shift small.
std::chrono::seconds BackgroundAssetDownloader::retryBackoff(int retry) {
    const int k = std::clamp(retry - 1, 0, 5);
    return std::chrono::seconds(std::min(10 * (1 << k), 300));
}

// Decides whether another attempt can help. An unknown cause counts as transient. For HTTP, 503,
// 408 and 429 are retried, while 403 is final.
bool BackgroundAssetDownloader::isTransientFailure(const std::optional<DownloadEngineFailure>& failure) {
    if (!failure) return true;
    switch (failure->kind) {
        case DownloadEngineFailureKind::address: return false;
        case DownloadEngineFailureKind::http: {
            const int code = failure->httpResponseCode;
            return code >= 500 || code == 408 || code == 429;
        }
        case DownloadEngineFailureKind::fileSystem: {
            // Lower-casing first lets one spelling match both "ENOSPC" and "enospc". A file system
            // error that matches none of these texts is taken as passing.
            const std::string text = asciiLowerCased(failure->description);
            for (const char* permanent : {"no space", "enospc", "permission denied", "read-only"}) {
                if (text.find(permanent) != std::string::npos) return false;
            }
            return true;
        }
        default: return true;
    }
}

// Doubles from 2 seconds: with 3 retries allowed and none remaining, the exponent is 2 and the
// delay 8 seconds. The clamp turns 0 allowed retries, an exponent of -1, into 2 seconds and caps
// the delay at 512.
std::chrono::seconds BackgroundAssetDownloader::engineRetryDelay(int retries, int retriesRemaining) {
    const int k = std::clamp(retries - retriesRemaining - 1, 0, 8);
    return std::chrono::seconds(2 * (1 << k));
}

BackgroundAssetDownloader::EngineLocation BackgroundAssetDownloader::engineLocation(const fs::path& path) {
    // Made absolute first, so a relative target is resolved against the current working directory
    // here and the engine receives a full directory.
    const fs::path absolute = fs::absolute(path);
    return EngineLocation{absolute.parent_path().string(), "", absolute.filename().string()};
}

Task<AssetDownloadResult> BackgroundAssetDownloader::resultOf(PendingPtr pending) {
    // A download that has already ended answers at once; a waiter added after resolve has run
    // would not be woken. Otherwise each caller gets a completer of its own, so several can await
    // the same download.
    if (pending->result) co_return *pending->result;
    Completer<AssetDownloadResult> done;
    pending->waiters.push_back(done);
    co_return co_await done;
}

// -- initialisation -------------------------------------------------------------------------

Task<void> BackgroundAssetDownloader::initialize() {
    // Concurrent first callers share one attempt. The call also returns normally when that attempt
    // fails; m_initialised then stays false and the next call tries again.
    if (m_initialised) co_return;
    Completer<bool> done;
    m_initWaiters.push_back(done);
    if (!m_initialising) {
        m_initialising = true;
        spawn(m_lifetime, [this] { return runInitialization(); });
    }
    co_await done;
}

Task<void> BackgroundAssetDownloader::runInitialization() {
    try {
        // Listening starts before the engine resumes, so updates it delivers while resuming are
        // received. The test keeps a repeated attempt from subscribing twice.
        if (!m_updates.isActive()) {
            m_updates = m_engine->updates().listen([this](const DownloadEngineUpdate& update) {
                // The update is copied into the task, which may run on after the reference passed
                // to the listener has ended.
                spawn(m_lifetime, [this, update] { return handleUpdate(update); });
            });
        }
        co_await m_engine->resumeFromBackground();
        m_initialised = true;
        backgroundAssetDownloaderInfo("Initialized");
    } catch (const TaskCancelled&) {
        // Cancellation of the coroutine is passed on here and in the other handlers of this kind;
        // the catch-all below would otherwise treat it as an ordinary failure.
        throw;
    } catch (...) {
        backgroundAssetDownloaderFail("Initialization failed, the next call retries it: " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()) + "\n" +
                                      StackTrace::current().toString());
    }
    // Cleared before the waiters wake, so that one of them can start a new attempt straight away
    // if this one failed.
    m_initialising = false;
    for (Completer<bool>& waiter : std::exchange(m_initWaiters, {})) waiter.complete(true);
}

// -- download ----------------------------------------------------------------------------

Task<AssetDownloadResult> BackgroundAssetDownloader::download(AssetDownloadRequest request,
                                                              std::function<void(double)> onProgress,
                                                              std::function<void()> onStarted) {
    co_await initialize();
    // One task id has at most one entry. A later caller shares the result, but its own onProgress
    // and onStarted are not kept.
    if (const auto it = m_pending.find(request.taskId); it != m_pending.end()) {
        backgroundAssetDownloaderInfo(it->second->label() + " is already pending, sharing its result");
        co_return co_await resultOf(it->second);
    }
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->onProgress = std::move(onProgress);
    pending->onStarted = std::move(onStarted);
    // Registered before the first suspension after the lookup, so that a second call for the same
    // id finds this entry while the engine is still being asked.
    m_pending[pending->request.taskId] = pending;
    ensureWatchdog();
    try {
        const std::vector<std::string> known = co_await knownTaskIds();
        // The engine may still hold this task although no entry existed here; enqueueing it again
        // would duplicate it. If the task has ended since the list was fetched, the watchdog
        // notices its absence.
        if (std::find(known.begin(), known.end(), pending->request.taskId) != known.end()) {
            backgroundAssetDownloaderInfo("Re-attaching to the running download of " + pending->label());
        } else {
            co_await enqueue(pending);
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // enqueue turns its own errors into results, so what arrives here comes from asking for
        // the known ids.
        resolve(pending, AssetDownloadStatus::failed, backgroundAssetDownloaderErrorText(std::current_exception()));
    }
    co_return co_await resultOf(pending);
}

// A recent answer is reused for kKnownIdsValidity, and callers arriving during a query wait for
// that one. Starting many downloads at once thus costs a single engine query.
Task<std::vector<std::string>> BackgroundAssetDownloader::knownTaskIds() {
    if (m_knownIds && timeSource().now() - m_knownAt < kKnownIdsValidity) co_return *m_knownIds;
    Completer<bool> done;
    m_knownWaiters.push_back(done);
    if (!m_knownQueryRunning) {
        m_knownQueryRunning = true;
        spawn(m_lifetime, [this] { return queryKnownTaskIds(); });
    }
    co_await done;
    // The query leaves either a list or an error behind, so a missing list means that m_knownError
    // is set.
    if (!m_knownIds) std::rethrow_exception(m_knownError);
    co_return *m_knownIds;
}

Task<void> BackgroundAssetDownloader::queryKnownTaskIds() {
    m_knownError = nullptr;
    try {
        m_knownIds = co_await m_engine->allTaskIds(kGroup);
        m_knownAt = timeSource().now();
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        // The previous list is dropped too, otherwise the waiters would receive an outdated answer
        // instead of the error.
        m_knownIds.reset();
        m_knownError = std::current_exception();
    }
    m_knownQueryRunning = false;
    for (Completer<bool>& waiter : std::exchange(m_knownWaiters, {})) waiter.complete(true);
}

Task<void> BackgroundAssetDownloader::enqueue(PendingPtr pending) {
    // The reference stays valid across the suspension below because the coroutine holds its own
    // shared pointer to the entry.
    const AssetDownloadRequest& request = pending->request;
    const EngineLocation location = engineLocation(request.targetPath);
    DownloadEngineTask task;
    task.taskId = request.taskId;
    task.url = request.url;
    task.filename = location.filename;
    task.directory = location.directory;
    task.baseDirectory = location.baseDirectory;
    task.group = kGroup;
    // The engine does no retries of its own; handleFailure counts and spaces them, so the two do
    // not multiply.
    task.retries = 0;
    task.allowPause = true;
    task.priority = kPriority;
    task.displayName = request.displayName;
    task.metaData = request.taskId;
    // The callers suspended before coming here, so the download may have ended meanwhile. If it is
    // only marked as canceled, cancelPending still gives it its result.
    if (pending->isAbandoned()) {
        backgroundAssetDownloaderInfo("Not enqueueing " + pending->label() + ": resolved or canceled meanwhile");
        co_return;
    }
    try {
        if (co_await m_engine->enqueue(task)) {
            backgroundAssetDownloaderInfo("Enqueued " + pending->label() + " to " + request.targetPath);
        } else {
            // A rejected task ends the download at once, without going through the retries.
            resolve(pending, AssetDownloadStatus::failed, "The download engine rejected the task");
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        resolve(pending, AssetDownloadStatus::failed, backgroundAssetDownloaderErrorText(std::current_exception()));
    }
}

Task<void> BackgroundAssetDownloader::enqueueAgain(PendingPtr pending, int retry) {
    // Cleared before the engine is asked, so that a failure of the new attempt is handled instead
    // of being ignored as a repetition.
    pending->retryPending = false;
    pending->lastStatus.reset();
    pending->watchdogMisses = 0;
    try {
        // Asks the engine directly, as the cached list may predate the failure. If the query
        // fails, the task is enqueued all the same.
        const std::vector<std::string> ids = co_await m_engine->allTaskIds(kGroup);
        if (std::find(ids.begin(), ids.end(), pending->request.taskId) != ids.end()) {
            backgroundAssetDownloaderInfo(pending->label() +
                                          " is still in the engine, waiting for it instead of enqueueing it again");
            co_return;
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        backgroundAssetDownloaderWarn("Could not query the engine before the retry of " + pending->label() + ": " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()));
    }
    backgroundAssetDownloaderInfo("Enqueueing " + pending->label() + " again (retry " + std::to_string(retry) + ")");
    co_await enqueue(pending);
}

// -- engine updates ------------------------------------------------------------------------

Task<void> BackgroundAssetDownloader::handleUpdate(DownloadEngineUpdate update) {
    try {
        if (update.kind == DownloadEngineUpdate::Kind::status) {
            co_await handleStatus(update);
        } else {
            handleProgress(update);
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        backgroundAssetDownloaderFail("Could not handle an update of task " + update.task.taskId + ": " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()) + "\n" +
                                      StackTrace::current().toString());
    }
}

void BackgroundAssetDownloader::markStarted(Pending& pending) {
    if (pending.started) return;
    pending.started = true;
    if (pending.onStarted) pending.onStarted();
}

void BackgroundAssetDownloader::handleProgress(const DownloadEngineUpdate& update) {
    const auto it = m_pending.find(update.task.taskId);
    if (it == m_pending.end()) return;
    // Values outside 0 to 1 are not a share of the download, so they neither reach the caller nor
    // mark the download as started.
    if (update.progress < 0.0 || update.progress > 1.0) return;
    PendingPtr pending = it->second;
    markStarted(*pending);
    if (pending->onProgress) pending->onProgress(update.progress);
}

Task<void> BackgroundAssetDownloader::handleStatus(DownloadEngineUpdate update) {
    const auto it = m_pending.find(update.task.taskId);
    if (it == m_pending.end()) {
        backgroundAssetDownloaderInfo("Ignoring status " + downloadEngineStatusName(update.status) +
                                      " of untracked task " + update.task.taskId);
        co_return;
    }
    // A copy of the pointer, since resolve may erase the map entry while this coroutine still uses
    // the download.
    PendingPtr pending = it->second;
    pending->lastStatus = update.status;
    switch (update.status) {
        case DownloadEngineStatus::running:
            backgroundAssetDownloaderInfo(pending->label() + ": running");
            markStarted(*pending);
            break;
        case DownloadEngineStatus::complete: co_await resolveCompleted(pending, update.task); break;
        case DownloadEngineStatus::notFound:
            resolve(pending, AssetDownloadStatus::notFound,
                    "Download link not found (HTTP 404): " + pending->request.url);
            break;
        case DownloadEngineStatus::failed: handleFailure(pending, update.failure, std::nullopt); break;
        case DownloadEngineStatus::canceled:
            // Only a cancellation requested here ends the download. Any other leaves it pending,
            // and if the task does not come back the watchdog takes it up.
            if (pending->canceled) {
                resolve(pending, AssetDownloadStatus::canceled);
            } else {
                backgroundAssetDownloaderInfo(pending->label() +
                                              ": stopped by the system, waiting for the engine to run it again");
            }
            break;
        case DownloadEngineStatus::waitingToRetry:
            backgroundAssetDownloaderInfo(pending->label() + ": waiting " +
                                          std::to_string(engineRetryDelay(update.task.retries, 0).count()) +
                                          " s to retry");
            break;
        case DownloadEngineStatus::enqueued:
        case DownloadEngineStatus::paused:
            backgroundAssetDownloaderInfo(pending->label() + ": " + downloadEngineStatusName(update.status));
            break;
    }
}

Task<void> BackgroundAssetDownloader::resolveCompleted(PendingPtr pending, DownloadEngineTask task) {
    const std::string target = pending->request.targetPath;
    try {
        // The target is checked first: normally the engine has written there directly, and then
        // nothing has to be moved.
        if (fileExists(target)) {
            resolve(pending, AssetDownloadStatus::complete, std::nullopt, target);
            co_return;
        }
        const std::string path = co_await m_engine->filePath(task);
        if (path != target && fileExists(path)) {
            // The engine stored the file elsewhere. The target's directories are created first,
            // since the move needs them to exist.
            fs::create_directories(fs::path(target).parent_path());
            if (const std::optional<std::string> error = OwnFiles::moveOver(path, target)) {
                // Thrown so that a failed move takes the same way as any other error here and ends
                // the download as failed.
                throw std::runtime_error(*error);
            }
            backgroundAssetDownloaderInfo("Moved the downloaded file of " + pending->label() + " from " + path +
                                          " to " + target);
            resolve(pending, AssetDownloadStatus::complete, std::nullopt, target);
            co_return;
        }
        resolve(pending, AssetDownloadStatus::failed, "Download reported complete but file missing: " + target);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        resolve(pending, AssetDownloadStatus::failed,
                "Could not place the downloaded file at " + target + ": " +
                    backgroundAssetDownloaderErrorText(std::current_exception()));
    }
}

// -- failures and retries ------------------------------------------------------------------

void BackgroundAssetDownloader::handleFailure(const PendingPtr& pending,
                                              const std::optional<DownloadEngineFailure>& failure,
                                              std::optional<std::string> given) {
    // A text given by the caller takes precedence over the engine's description, but it does not
    // affect whether the failure is retried.
    const std::string reason = given     ? *given
                               : failure ? failure->kindName() + ": " + failure->description
                                         : std::string("Download failed");
    if (pending->retryPending) {
        backgroundAssetDownloaderInfo(pending->label() + ": ignoring a repeated failure while a retry is pending (" +
                                      reason + ")");
        return;
    }
    if (isTransientFailure(failure) && pending->retries < kMaxRetries) {
        // Set before the task is spawned, so that a second failure report arriving before it runs
        // does not start another retry.
        pending->retryPending = true;
        spawn(m_lifetime, [this, pending, reason] { return retryAfterFailure(pending, reason); });
    } else {
        resolve(pending, AssetDownloadStatus::failed, reason);
    }
}

Task<void> BackgroundAssetDownloader::retryAfterFailure(PendingPtr pending, std::string reason) {
    // Counted when the wait begins, so the number runs from 1 to kMaxRetries; handleFailure
    // compared the count before this step.
    const int retry = ++pending->retries;
    const auto wait = retryBackoff(retry);
    pending->retryPending = true;
    backgroundAssetDownloaderWarn(pending->label() + " failed (" + reason + "), retry " + std::to_string(retry) +
                                  " of " + std::to_string(kMaxRetries) + " in " + std::to_string(wait.count()) + " s");
    const auto dropping = [&] {
        backgroundAssetDownloaderInfo("Dropping the network retry of " + pending->label() +
                                      ": resolved or canceled meanwhile");
    };
    try {
        co_await delay(wait);
        // A cancellation does not cut the delay short, so it is noticed only when the wait is
        // over. The entry is then left to whoever ended it.
        if (pending->isAbandoned()) {
            dropping();
        } else if (co_await isOnline()) {
            co_await enqueueAgain(pending, retry);
        } else {
            backgroundAssetDownloaderInfo("Device offline, " + pending->label() + " waits up to " +
                                          std::to_string(kNetworkWaitMinutes) + " minutes for the network");
            const NetworkWait outcome = co_await waitForNetwork(pending);
            // Running out of time offline ends the download for good, even if retries are left.
            if (outcome == NetworkWait::timedOut) {
                resolve(pending, AssetDownloadStatus::failed,
                        "No network connection within " + std::to_string(kNetworkWaitMinutes) + " minutes (" + reason +
                            ")");
            } else if (outcome == NetworkWait::abandoned) {
                dropping();
            } else {
                co_await enqueueAgain(pending, retry);
            }
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        resolve(pending, AssetDownloadStatus::failed,
                "Retry failed (" + reason + "): " + backgroundAssetDownloaderErrorText(std::current_exception()));
    }
    pending->retryPending = false;
}

Task<bool> BackgroundAssetDownloader::isOnline() {
    const std::vector<std::string> kinds = co_await m_connectivity->checkConnectivity();
    // One usable kind is enough: "none" together with "wifi" counts as online, while "none" alone
    // or an empty list counts as offline.
    co_return std::any_of(kinds.begin(), kinds.end(), [](const std::string& kind) { return kind != "none"; });
}

Task<void> BackgroundAssetDownloader::pollNetwork(std::shared_ptr<Completer<NetworkWait>> done) {
    try {
        // Completes the wait only when online. An offline answer or a failed check leaves it to
        // the next poll, a change event or the time limit.
        if (co_await isOnline()) done->complete(NetworkWait::online);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        backgroundAssetDownloaderWarn("Could not check the network connection: " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()));
    }
}

Task<BackgroundAssetDownloader::NetworkWait> BackgroundAssetDownloader::waitForNetwork(PendingPtr pending) {
    // Shared, because the change listener, the poll, the time limit and the end of the download
    // can each complete it, and their callbacks hold it independently of this coroutine.
    auto done = std::make_shared<Completer<NetworkWait>>();
    Subscription changes;
    if (m_connectivityChanges) {
        changes = m_connectivityChanges->listen([done](const std::vector<std::string>& kinds) {
            if (std::any_of(kinds.begin(), kinds.end(), [](const std::string& kind) { return kind != "none"; })) {
                done->complete(NetworkWait::online);
            }
        });
    }
    Timer poll;
    // The poll works alongside the change stream, which may be absent, in which case it is the way
    // a returning network is noticed.
    poll.startPeriodic(kNetworkPoll, [this, done] { spawn(m_lifetime, [this, done] { return pollNetwork(done); }); });
    Timer limit;
    limit.start(std::chrono::minutes(kNetworkWaitMinutes), [done] { done->complete(NetworkWait::timedOut); });
    pending->onResolved.push_back([done] { done->complete(NetworkWait::abandoned); });
    // The subscription and both timers are locals of this coroutine, so they exist for as long as
    // the wait lasts.
    const NetworkWait outcome = co_await *done;
    co_return outcome;
}

// -- watchdog ---------------------------------------------------------------------------------

void BackgroundAssetDownloader::ensureWatchdog() {
    // Runs only while something is pending: download starts it and resolve stops it with the last
    // entry.
    if (m_watchdog.isActive()) return;
    m_watchdog.startPeriodic(kWatchdogPeriod, [this] { spawn(m_lifetime, [this] { return watchdogTick(); }); });
}

Task<void> BackgroundAssetDownloader::watchdogTick() {
    std::vector<std::string> ids;
    try {
        ids = co_await m_engine->allTaskIds(kGroup);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        backgroundAssetDownloaderWarn("Watchdog could not query the download engine, skipping this check: " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()));
        // Without a list nothing can be said about absent tasks, so the miss counts stay as they
        // are.
        co_return;
    }
    std::vector<PendingPtr> pendings;
    // Copied first, because resolve erases from m_pending and would invalidate the iteration.
    for (const auto& [id, pending] : m_pending) pendings.push_back(pending);
    for (const PendingPtr& pending : pendings) {
        if (pending->retryPending || std::find(ids.begin(), ids.end(), pending->request.taskId) != ids.end()) {
            pending->watchdogMisses = 0;
            continue;
        }
        // One absence proves little: a download registered while the engine was being asked is
        // missing from that list. Only kWatchdogMisses absences in a row count, and any sighting
        // resets them.
        if (++pending->watchdogMisses < kWatchdogMisses) continue;
        const std::string who = pending->request.displayName + " (" + pending->request.taskId + ")";
        // If the file is in place, only the completion update was lost, and the download counts as
        // complete.
        if (fileExists(pending->request.targetPath)) {
            backgroundAssetDownloaderWarn(who + " vanished from the engine (last status: " + pending->lastStatusName() +
                                          "), file exists");
            resolve(pending, AssetDownloadStatus::complete, std::nullopt, pending->request.targetPath);
        } else {
            backgroundAssetDownloaderWarn(
                who + " was lost by the download engine (last status: " + pending->lastStatusName() + ")");
            pending->watchdogMisses = 0;
            // Passing no failure makes isTransientFailure answer true, so a lost task is retried
            // until kMaxRetries is reached.
            handleFailure(pending, std::nullopt, std::string("Download was lost by the download engine"));
        }
    }
}

// -- resolution and cancel -----------------------------------------------------------------

void BackgroundAssetDownloader::resolve(const PendingPtr& pending, AssetDownloadStatus status,
                                        std::optional<std::string> error, std::optional<std::string> filePath) {
    const auto it = m_pending.find(pending->request.taskId);
    // Erased before the waiters wake, so a caller that downloads the same id again gets a new
    // entry. The pointer comparison keeps a late call for an old download from removing its
    // successor.
    if (it != m_pending.end() && it->second == pending) m_pending.erase(it);
    // The first result stands; later calls for the same download change nothing and notify nobody.
    if (!pending->result) {
        pending->result = AssetDownloadResult{pending->request.taskId, status, filePath, error};
        std::string line = pending->label() + ": " + assetDownloadStatusName(status);
        if (error) {
            line += ", " + *error;
        } else if (filePath) {
            line += ", " + *filePath;
        }
        if (status == AssetDownloadStatus::failed || status == AssetDownloadStatus::notFound) {
            backgroundAssetDownloaderWarn(line);
        } else {
            backgroundAssetDownloaderInfo(line);
        }
        // The lists are taken out before use, so code run by a waiter or callback cannot alter the
        // list being walked.
        for (Completer<AssetDownloadResult>& waiter : std::exchange(pending->waiters, {})) {
            waiter.complete(*pending->result);
        }
        for (auto& callback : std::exchange(pending->onResolved, {})) callback();
    }
    if (m_pending.empty()) m_watchdog.cancel();
}

Task<void> BackgroundAssetDownloader::cancelAll() { co_await cancelPending(false); }

Task<void> BackgroundAssetDownloader::cancelAllForShutdown() { co_await cancelPending(true); }

Task<void> BackgroundAssetDownloader::cancelPending(bool forShutdown) {
    // Initialized first so that the engine's cancellation updates have a listener.
    co_await initialize();
    std::vector<PendingPtr> marked;
    for (const auto& [id, pending] : m_pending) {
        // Marked before the engine is asked, because handleStatus takes a canceled status as final
        // only for a marked download. The pointers are collected as resolve will erase the
        // entries.
        pending->canceled = true;
        marked.push_back(pending);
    }
    backgroundAssetDownloaderInfo(std::string(forShutdown ? "Canceling all asset downloads for the shutdown, "
                                                          : "Canceling all asset downloads, ") +
                                  std::to_string(marked.size()) + " pending");
    try {
        // Asked even when nothing is pending here, since the engine may hold tasks of the group
        // that have no entry.
        co_await m_engine->cancelTasksWithGroup(kGroup);
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        backgroundAssetDownloaderWarn("The engine could not cancel the task group: " +
                                      backgroundAssetDownloaderErrorText(std::current_exception()));
    }
    if (marked.empty()) co_return;
    // The pause gives the engine time to report the cancellations itself. A shutdown does not wait
    // and gives the remaining downloads their result at once.
    if (!forShutdown) co_await delay(kCancelGrace);
    for (const PendingPtr& pending : marked) {
        // Reached also when the engine call failed, so no caller is left waiting; downloads that
        // ended during the pause keep their own result.
        if (!pending->isResolved()) resolve(pending, AssetDownloadStatus::canceled);
    }
}

}  // namespace lw
