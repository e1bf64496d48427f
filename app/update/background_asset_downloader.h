/*
 * Declares the awaitable download interface, its request and result values, and the implementation
 * that drives them through an injected engine. Callers work against the interface and read the
 * outcome from the result's status rather than from an exception. The implementation keeps
 * unfinished work in one map keyed by string, and its coroutines share each entry through a shared
 * pointer. Engine and connectivity monitor are co-owned, while the two streams handed to the
 * constructor are plain pointers.
 */
#pragma once

// Fetches single package files through the download engine: one awaited result per
// request, one transfer per task id however many callers ask, re-attachment to transfers
// the engine still runs after a restart, retries of transient failures with a growing
// delay, a wait for the network while the device is offline, a watchdog for transfers the
// engine lost, and cancellation. Every wait runs on the injected time source.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "runtime/time_source.h"
#include "services/app_lifecycle_service.h"
#include "services/util.h"
#include "update/download_engine.h"

namespace lw {

struct AssetDownloadRequest {
    std::string taskId;
    std::string url;
    std::string targetPath;
    std::string displayName;

    std::string toString() const;
};

enum class AssetDownloadStatus { complete, failed, canceled, notFound };
std::string assetDownloadStatusName(AssetDownloadStatus status);

struct AssetDownloadResult {
    std::string taskId;
    // Starts as failed, so a result that nobody fills in cannot pass for a finished download.
    AssetDownloadStatus status = AssetDownloadStatus::failed;
    // Path and error text are optional independently of the status, so test each before reading
    // it.
    std::optional<std::string> filePath;
    std::optional<std::string> error;

    std::string toString() const;
};

class IAssetDownloader {
public:
    virtual ~IAssetDownloader() = default;
    virtual Task<void> initialize() = 0;
    // Never fails: every failure is a failed result with its text.
    virtual Task<AssetDownloadResult> download(AssetDownloadRequest request, std::function<void(double)> onProgress,
                                               std::function<void()> onStarted) = 0;
    virtual Task<void> cancelAll() = 0;
    virtual Task<void> cancelAllForShutdown() = 0;
    virtual Task<bool> requestNotificationPermission() = 0;
};

class BackgroundAssetDownloader : public IAssetDownloader {
public:
    static constexpr const char* kGroup = "lw_assets";
    static constexpr int kPriority = 5;
    // With the delays listed at retryBackoff, eight retries add up to 10 + 20 + 40 + 80 + 160 + 3
    // * 300 = 1210 seconds of waiting, a little over 20 minutes.
    static constexpr int kMaxRetries = 8;
    static constexpr auto kKnownIdsValidity = std::chrono::seconds(2);
    static constexpr auto kWatchdogPeriod = std::chrono::seconds(20);
    static constexpr int kWatchdogMisses = 3;
    // A plain int, unlike the chrono constants around it, so it must be wrapped in
    // std::chrono::minutes before it is mixed with them. 30 minutes hold 90 periods of
    // kNetworkPoll.
    static constexpr int kNetworkWaitMinutes = 30;
    static constexpr auto kNetworkPoll = std::chrono::seconds(20);
    static constexpr auto kCancelGrace = std::chrono::seconds(5);

    // `connectivityChanges` and `detached` may be null.
    BackgroundAssetDownloader(std::shared_ptr<IDownloadEngine> engine,
                              std::shared_ptr<IConnectivityMonitor> connectivity,
                              Stream<std::vector<std::string>>* connectivityChanges, Stream<LifecycleSignal>* detached);
    ~BackgroundAssetDownloader() override;

    Task<void> initialize() override;
    Task<AssetDownloadResult> download(AssetDownloadRequest request, std::function<void(double)> onProgress,
                                       std::function<void()> onStarted) override;
    Task<void> cancelAll() override;
    Task<void> cancelAllForShutdown() override;
    // Answers false without asking anything; co_return makes the body a coroutine, so callers can
    // await it like any other implementation.
    Task<bool> requestNotificationPermission() override { co_return false; }

    // 10, 20, 40, 80, 160, 300, 300, ... seconds for retry 1, 2, 3, ...
    static std::chrono::seconds retryBackoff(int retry);
    static bool isTransientFailure(const std::optional<DownloadEngineFailure>& failure);
    static std::chrono::seconds engineRetryDelay(int retries, int retriesRemaining);
    struct EngineLocation {
        std::string baseDirectory;
        std::string directory;
        std::string filename;
    };
    static EngineLocation engineLocation(const std::filesystem::path& path);

    std::size_t pendingCount() const { return m_pending.size(); }
    bool watchdogRunning() const { return m_watchdog.isActive(); }

private:
    // Only declared here, which a shared pointer allows, so its layout can change without touching
    // this header.
    struct Pending;
    using PendingPtr = std::shared_ptr<Pending>;
    enum class NetworkWait { online, abandoned, timedOut };

    Task<void> runInitialization();
    Task<std::vector<std::string>> knownTaskIds();
    Task<void> queryKnownTaskIds();
    // Coroutines here take the entry by value: their own reference keeps it alive across a
    // suspension, even if the map drops it meanwhile. A const reference could dangle there.
    Task<void> enqueue(PendingPtr pending);
    Task<void> enqueueAgain(PendingPtr pending, int retry);
    Task<void> handleUpdate(DownloadEngineUpdate update);
    Task<void> handleStatus(DownloadEngineUpdate update);
    // An ordinary function that ends before it returns to its caller, so a reference parameter is
    // enough, unlike in the coroutines above.
    void handleProgress(const DownloadEngineUpdate& update);
    Task<void> resolveCompleted(PendingPtr pending, DownloadEngineTask task);
    void handleFailure(const PendingPtr& pending, const std::optional<DownloadEngineFailure>& failure,
                       std::optional<std::string> reason);
    Task<void> retryAfterFailure(PendingPtr pending, std::string reason);
    Task<bool> isOnline();
    Task<NetworkWait> waitForNetwork(PendingPtr pending);
    Task<void> pollNetwork(std::shared_ptr<Completer<NetworkWait>> done);
    Task<void> watchdogTick();
    void ensureWatchdog();
    void markStarted(Pending& pending);
    void resolve(const PendingPtr& pending, AssetDownloadStatus status, std::optional<std::string> error = std::nullopt,
                 std::optional<std::string> filePath = std::nullopt);
    Task<void> cancelPending(bool forShutdown);
    // Static, so the coroutine holds no pointer to the downloader and depends on the entry alone.
    static Task<AssetDownloadResult> resultOf(PendingPtr pending);

    std::shared_ptr<IDownloadEngine> m_engine;
    std::shared_ptr<IConnectivityMonitor> m_connectivity;
    // Borrowed, and may be null as the constructor allows, so test it before use.
    Stream<std::vector<std::string>>* m_connectivityChanges;
    std::map<std::string, PendingPtr> m_pending;
    bool m_initialised = false;
    bool m_initialising = false;
    std::vector<Completer<bool>> m_initWaiters;
    Subscription m_updates;
    Subscription m_detached;
    // No value differs from an empty list: the first means no answer is held, the second an answer
    // without ids.
    std::optional<std::vector<std::string>> m_knownIds;
    SteadyTime m_knownAt{};
    bool m_knownQueryRunning = false;
    std::vector<Completer<bool>> m_knownWaiters;
    std::exception_ptr m_knownError;
    Timer m_watchdog;
    // Declared last and therefore destroyed first, while the timer, the subscriptions and the map
    // still exist. Keep it last when adding members.
    Lifetime m_lifetime;
};

}  // namespace lw
