/*
 * Drives the asset downloader against a scripted transfer engine and a clock that the tests move
 * by hand, so waits of minutes or hours pass at once. A test starts a download, pushes engine
 * updates into the stream the downloader listens to, advances the time, and then checks how often
 * the task was enqueued and how its result ended. The engine's set of listed ids stands for what
 * the transfer service still knows, and it decides between a new transfer, a reattachment and a
 * lost task. Connectivity changes and the detached signal arrive through streams owned by the
 * fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "test_support.h"
#include "update/background_asset_downloader.h"

namespace lw {
namespace {

using namespace std::chrono_literals;

// The transfer service as the downloader sees it, driven by the test.
class ScriptedEngine : public IDownloadEngine {
public:
    Stream<DownloadEngineUpdate>& updates() override { return stream; }
    Task<void> resumeFromBackground() override {
        ++resumes;
        co_return;
    }
    Task<bool> enqueue(DownloadEngineTask task) override {
        enqueued.push_back(task);
        // A refused task is still recorded in enqueued but never becomes listed, so the engine
        // does not report it as its own.
        if (accept) listed.insert(task.taskId);
        co_return accept;
    }
    Task<std::vector<std::string>> allTaskIds(std::string) override {
        co_return std::vector<std::string>(listed.begin(), listed.end());
    }
    Task<bool> cancelTasksWithGroup(std::string) override {
        ++cancels;
        if (reportCancels) {
            for (const std::string& id : listed) send(id, DownloadEngineStatus::canceled);
        }
        listed.clear();
        co_return true;
    }
    Task<std::string> filePath(DownloadEngineTask task) override {
        // An empty ownPath means that the engine wrote straight to the requested target. Otherwise
        // the file lies elsewhere and the downloader has to bring it over.
        co_return ownPath.empty() ? task.targetPath() : ownPath;
    }

    void send(const std::string& id, DownloadEngineStatus status,
              std::optional<DownloadEngineFailure> failure = std::nullopt) {
        // Running and enqueued leave the task alive. Every other status ends it, so the id must
        // leave the list, or a later download with the same id would find it there and reattach
        // instead of enqueueing.
        if (status != DownloadEngineStatus::running && status != DownloadEngineStatus::enqueued) listed.erase(id);
        DownloadEngineUpdate update;
        update.task.taskId = id;
        update.status = status;
        update.failure = std::move(failure);
        stream.add(update);
    }
    // Leaves the list alone, since progress does not end a task. The fraction is passed on
    // unchecked, which lets a test send values outside 0 to 1.
    void progress(const std::string& id, double fraction) {
        DownloadEngineUpdate update;
        update.kind = DownloadEngineUpdate::Kind::progress;
        update.task.taskId = id;
        update.progress = fraction;
        stream.add(update);
    }
    // Counts the first attempt as well as the retries: one enqueue followed by three retries gives
    // 4.
    std::size_t enqueuedCount(const std::string& id) const {
        return static_cast<std::size_t>(
            std::count_if(enqueued.begin(), enqueued.end(), [&](const auto& task) { return task.taskId == id; }));
    }

    Stream<DownloadEngineUpdate> stream;
    std::vector<DownloadEngineTask> enqueued;
    // Ids the engine admits to knowing. Tests edit it directly: inserting an id imitates a
    // transfer left from before, and clearing the set imitates tasks that vanish without an
    // update.
    std::set<std::string> listed;
    bool accept = true;
    // When false, a group cancel sends no canceled updates, so the downloader has to finish its
    // downloads without the engine's confirmation.
    bool reportCancels = true;
    int resumes = 0;
    int cancels = 0;
    std::string ownPath;
};

class Connectivity : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return kinds; }
    // Read at each check, so a test goes offline by assigning "none". This alone announces
    // nothing; a change is announced through the fixture's changes stream.
    std::vector<std::string> kinds{"ethernet"};
};

// The text matters as well as the code, because it reappears in the result's error after the kind:
// code 403 ends up as "http: HTTP 403".
DownloadEngineFailure http(int code) {
    return DownloadEngineFailure{DownloadEngineFailureKind::http, code, "HTTP " + std::to_string(code)};
}

class BackgroundAssetDownloaderTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
        // The downloader gets plain pointers to the two streams, so they have to outlive it.
        downloader = std::make_unique<BackgroundAssetDownloader>(engine, connectivity, &changes, &detached);
    }
    void TearDown() override {
        // Destroyed before the base fixture is torn down, while everything it was built on still
        // exists.
        downloader.reset();
        test::AppTest::TearDown();
    }

    AssetDownloadRequest request(const std::string& id) const {
        return AssetDownloadRequest{id, "http://127.0.0.1:1/" + id, home + "/download/" + id, "Pkg " + id};
    }
    // Starts a download and flushes, so that the enqueue has already happened when the test goes
    // on. The optional pointers are kept by the callbacks and must stay valid as long as the
    // download may call them.
    Task<AssetDownloadResult> start(const std::string& id, std::vector<double>* progress = nullptr,
                                    int* started = nullptr) {
        Task<AssetDownloadResult> task = downloader->download(
            request(id),
            [progress](double f) {
                if (progress) progress->push_back(f);
            },
            [started] {
                if (started) ++*started;
            });
        time.flush();
        return task;
    }
    void writeFile(const std::string& path) {
        // An output stream does not create missing directories, so they have to exist before the
        // file is opened.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "zip";
    }

    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<Connectivity> connectivity = std::make_shared<Connectivity>();
    Stream<std::vector<std::string>> changes;
    Stream<LifecycleSignal> detached;
    std::unique_ptr<BackgroundAssetDownloader> downloader;
};

TEST_F(BackgroundAssetDownloaderTest, BackoffTable) {
    // The wait doubles from 10 seconds and is capped at 300: the fifth is 160, and the sixth would
    // be 320 but becomes 300.
    const std::vector<int> expected = {10, 20, 40, 80, 160, 300, 300, 300};
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(BackgroundAssetDownloader::retryBackoff(n).count(), expected[n - 1]) << n;
    // A failure without details counts as transient. The two file system cases below share kind
    // and code, so only their text separates a full disk, which is final, from an I/O error, which
    // is worth a retry.
    EXPECT_TRUE(BackgroundAssetDownloader::isTransientFailure(std::nullopt));
    EXPECT_FALSE(BackgroundAssetDownloader::isTransientFailure(
        DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0, "No space left on device"}));
    EXPECT_TRUE(BackgroundAssetDownloader::isTransientFailure(
        DownloadEngineFailure{DownloadEngineFailureKind::fileSystem, 0, "Input/output error"}));
    EXPECT_FALSE(BackgroundAssetDownloader::isTransientFailure(
        DownloadEngineFailure{DownloadEngineFailureKind::address, 0, "bad"}));
}

TEST_F(BackgroundAssetDownloaderTest, TransientFailuresAreRetriedAfterTenTwentyFortySeconds) {
    const std::vector<std::optional<DownloadEngineFailure>> failures = {
        http(503), http(408), http(429), DownloadEngineFailure{DownloadEngineFailureKind::connection, 0, "reset"}};
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh id for each kind of failure, so that every round begins again at the 10 second
        // wait.
        const std::string id = "t" + std::to_string(i);
        Task<AssetDownloadResult> result = start(id);
        ASSERT_EQ(engine->enqueuedCount(id), 1u);
        for (const int wait : {10, 20, 40}) {
            engine->send(id, DownloadEngineStatus::failed, failures[i]);
            time.advance(std::chrono::seconds(wait) - 1ms);
            // One millisecond before the wait ends, the count is still that of the earlier
            // attempts: 1, 2 and 3. The last millisecond brings the next enqueue, which makes 4
            // after the third round.
            EXPECT_EQ(engine->enqueuedCount(id), static_cast<std::size_t>(wait == 10 ? 1 : wait == 20 ? 2 : 3));
            time.advance(1ms);
        }
        EXPECT_EQ(engine->enqueuedCount(id), 4u);
        // The file has to be in place before completion is reported, as it would be after a real
        // transfer.
        writeFile(request(id).targetPath);
        engine->send(id, DownloadEngineStatus::complete);
        time.flush();
        ASSERT_TRUE(result.isDone());
        const AssetDownloadResult outcome = result.result();
        EXPECT_EQ(outcome.status, AssetDownloadStatus::complete);
        EXPECT_EQ(outcome.filePath, request(id).targetPath);
    }
}

TEST_F(BackgroundAssetDownloaderTest, ForbiddenAndNotFoundAreNotRetried) {
    Task<AssetDownloadResult> forbidden = start("a");
    engine->send("a", DownloadEngineStatus::failed, http(403));
    Task<AssetDownloadResult> missing = start("b");
    engine->send("b", DownloadEngineStatus::notFound);
    // An hour is far beyond the longest backoff of 300 seconds, so a planned retry would have
    // shown up in the count.
    time.advance(1h);
    EXPECT_EQ(engine->enqueued.size(), 2u);
    ASSERT_TRUE(forbidden.isDone() && missing.isDone());
    const AssetDownloadResult refused = forbidden.result();
    const AssetDownloadResult absent = missing.result();
    EXPECT_EQ(refused.status, AssetDownloadStatus::failed);
    EXPECT_EQ(refused.error, "http: HTTP 403");
    EXPECT_EQ(absent.status, AssetDownloadStatus::notFound);
    EXPECT_EQ(absent.error, "Download link not found (HTTP 404): http://127.0.0.1:1/b");
}

TEST_F(BackgroundAssetDownloaderTest, NinthFailureInARowEndsTheDownload) {
    Task<AssetDownloadResult> result = start("a");
    for (int failure = 1; failure <= 9; ++failure) {
        engine->send("a", DownloadEngineStatus::failed, http(503));
        // Just over the 300 second cap, so each round surely reaches the next attempt. The first
        // enqueue and eight retries make 9, and the ninth failure ends the download.
        time.advance(301s);
    }
    EXPECT_EQ(engine->enqueuedCount("a"), 9u);
    ASSERT_TRUE(result.isDone());
    EXPECT_EQ(result.result().status, AssetDownloadStatus::failed);
}

TEST_F(BackgroundAssetDownloaderTest, OfflineRetryWaitsForTheNetwork) {
    Task<AssetDownloadResult> back = start("a");
    connectivity->kinds = {"none"};
    engine->send("a", DownloadEngineStatus::failed, http(503));
    // The 10 second backoff runs out first, and only then does the missing network hold the retry
    // back. Five minutes offline add no attempt.
    time.advance(10s + 5min);
    EXPECT_EQ(engine->enqueuedCount("a"), 1u);
    connectivity->kinds = {"wifi"};
    changes.add({"wifi"});
    time.flush();
    EXPECT_EQ(engine->enqueuedCount("a"), 2u);

    Task<AssetDownloadResult> never = start("b");
    connectivity->kinds = {"none"};
    engine->send("b", DownloadEngineStatus::failed, http(503));
    // The 30 minutes are counted from the end of the backoff, so the download is still open one
    // second before 10 seconds plus 30 minutes.
    time.advance(10s + 30min - 1s);
    EXPECT_FALSE(never.isDone());
    time.advance(1s);
    ASSERT_TRUE(never.isDone());
    // The error keeps the failure that led to the retry, in parentheses after the reason for
    // giving up.
    EXPECT_EQ(never.result().error, "No network connection within 30 minutes (http: HTTP 503)");
    EXPECT_EQ(engine->enqueuedCount("b"), 1u);
    EXPECT_FALSE(back.isDone());
    // The first download, re-enqueued once the network came back, still completes.
    writeFile(request("a").targetPath);
    engine->send("a", DownloadEngineStatus::complete);
    time.flush();
    EXPECT_TRUE(back.isDone());
}

TEST_F(BackgroundAssetDownloaderTest, OneTransferPerTaskIdAndTheSecondCallerGetsNoProgress) {
    std::vector<double> first;
    std::vector<double> second;
    int started = 0;
    Task<AssetDownloadResult> a = start("same", &first, &started);
    // Joins the transfer under way for the same id: both callers get the result, but the progress
    // callback of this one is never called.
    Task<AssetDownloadResult> b = start("same", &second);
    engine->progress("same", 0.5);
    engine->progress("same", 1.5);  // no progress
    writeFile(request("same").targetPath);
    engine->send("same", DownloadEngineStatus::complete);
    time.flush();
    EXPECT_EQ(engine->enqueued.size(), 1u);
    ASSERT_TRUE(a.isDone() && b.isDone());
    EXPECT_EQ(b.result().filePath, a.result().filePath);  // each read once
    EXPECT_EQ(first, std::vector<double>{0.5});
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(started, 1);
}

TEST_F(BackgroundAssetDownloaderTest, ReattachesToATaskTheEngineStillRuns) {
    // Listed before the start, so the downloader finds the id among the engine's tasks and
    // attaches to it without an enqueue.
    engine->listed.insert("a");
    Task<AssetDownloadResult> result = start("a");
    EXPECT_TRUE(engine->enqueued.empty());
    // Has to be set before completion is reported, because filePath reads it when called. It
    // differs from the target, so the file must be moved: afterwards it exists at the target and
    // no longer at the engine's path.
    engine->ownPath = home + "/engine/a";
    writeFile(engine->ownPath);
    engine->send("a", DownloadEngineStatus::complete);
    time.flush();
    test::pumpUntil([&] { return result.isDone(); });
    ASSERT_TRUE(result.isDone());
    EXPECT_EQ(result.result().status, AssetDownloadStatus::complete);
    EXPECT_TRUE(std::filesystem::exists(request("a").targetPath));
    EXPECT_FALSE(std::filesystem::exists(engine->ownPath));
    EXPECT_EQ(engine->resumes, 1);
}

TEST_F(BackgroundAssetDownloaderTest, WatchdogFindsLostTasks) {
    Task<AssetDownloadResult> kept = start("kept");
    Task<AssetDownloadResult> lost = start("lost");
    // Both tasks disappear without a final update, so only the periodic check can notice. One has
    // its file at the target and counts as complete; the other has none and is retried.
    engine->listed.clear();
    writeFile(request("kept").targetPath);
    // Nothing is settled after 40 seconds; the loss is acted on by the 60 second mark.
    time.advance(40s);
    EXPECT_FALSE(kept.isDone());
    time.advance(20s);
    ASSERT_TRUE(kept.isDone());
    EXPECT_EQ(kept.result().status, AssetDownloadStatus::complete);
    // The lost task goes through the usual first backoff of 10 seconds before its second enqueue.
    time.advance(10s);
    EXPECT_EQ(engine->enqueuedCount("lost"), 2u);
    EXPECT_TRUE(downloader->watchdogRunning());
    engine->send("lost", DownloadEngineStatus::failed, http(404));
    time.flush();
    EXPECT_TRUE(lost.isDone());
    // With the last open download ended, nothing is left to watch and the watchdog stops.
    EXPECT_FALSE(downloader->watchdogRunning());
}

TEST_F(BackgroundAssetDownloaderTest, CancelAllWaitsOnlyWhenSomethingIsPending) {
    Task<void> nothing = downloader->cancelAll();
    time.flush();
    EXPECT_TRUE(nothing.isDone());

    engine->reportCancels = false;
    Task<AssetDownloadResult> result = start("a");
    engine->send("a", DownloadEngineStatus::canceled);  // nobody asked: keeps waiting
    time.flush();
    EXPECT_FALSE(result.isDone());
    Task<void> cancel = downloader->cancelAll();
    // Without confirmation from the engine, cancelAll waits 5 seconds and then ends the open
    // download as canceled itself: still pending at 4 seconds, done at 5.
    time.advance(4s);
    EXPECT_FALSE(cancel.isDone());
    time.advance(1s);
    ASSERT_TRUE(cancel.isDone() && result.isDone());
    EXPECT_EQ(result.result().status, AssetDownloadStatus::canceled);
}

TEST_F(BackgroundAssetDownloaderTest, DetachedCancelsEverythingAtOnce) {
    engine->reportCancels = false;
    Task<AssetDownloadResult> result = start("a");
    detached.add(LifecycleSignal{});
    // Only a flush and no advance of the clock: on this signal the downloader does not sit out the
    // 5 seconds that cancelAll allows for confirmation.
    time.flush();
    ASSERT_TRUE(result.isDone());
    EXPECT_EQ(result.result().status, AssetDownloadStatus::canceled);
    EXPECT_EQ(engine->cancels, 1);
}

}  // namespace
}  // namespace lw
