/*
 * Exercises package downloading layer by layer, putting a fake under the layer being tested.
 * DownloadManager runs against a fetcher whose results the tests hand out; DownloadBloc runs on
 * that same manager with a resume marker held in memory; the persistent marker store and
 * DownloadService have fixtures of their own, the latter with a downloader that writes files to
 * disk. Control passes back and forth through queued work: a test adds an event or ends a fetch,
 * calls time.flush() to let the consequences run, and then checks state, recorded calls or log
 * lines.
 */
#include <gtest/gtest.h>

#include <limits>

#include <fstream>
#include <map>

#include "fake_secure_store.h"
#include "test_support.h"
#include "update/download_bloc.h"
#include "update/download_manager.h"
#include "update/download_resume_store.h"
#include "update/download_service.h"
#include "update_plan_test_support.h"

namespace lw {
namespace {

using namespace std::chrono_literals;
using test::PlanAlias;

// Fetches that end when the test says so.
class HeldFetcher : public IPackageFetcher {
public:
    // One call to downloadAssetVariant. It is shared between the suspended coroutine and the
    // fetches list, so growth of the list never moves the completer being awaited.
    struct Fetch {
        DownloadCandidatePtr candidate;
        std::function<void(double)> progress;
        std::function<void()> started;
        Completer<DownloadResult> done;
    };

    Task<void> prepareDownloads(bool ask) override {
        prepares.push_back(ask);
        co_return;
    }
    Task<DownloadResult> downloadAssetVariant(DownloadCandidatePtr candidate, std::function<void(double)> progress,
                                              std::function<void()> started) override {
        // The completer starts out empty, so the call stays suspended until finish,
        // cancelActiveDownloads or the test itself completes it.
        auto fetch = std::make_shared<Fetch>(Fetch{candidate, std::move(progress), std::move(started), {}});
        fetches.push_back(fetch);
        ++running;
        // Counted before the suspension and undone after it, so peak holds the largest number of
        // fetches that were open together.
        peak = std::max(peak, running);
        // Completing before the co_await lets a test get its answer without touching the fetch
        // afterwards.
        if (answerAtOnce) fetch->done.complete(*answerAtOnce);
        const DownloadResult result = co_await fetch->done;
        --running;
        co_return result;
    }
    Task<void> cancelActiveDownloads() override {
        ++cancels;
        // Goes through all recorded fetches, the ended ones included, so a completer may be
        // completed a second time here.
        for (auto& fetch : fetches) fetch->done.complete(DownloadResult{DownloadStatus::canceled, {}, {}});
        co_return;
    }

    // The index is the order in which fetches were started, which need not be the candidate's
    // number. The fetch must already exist, so flush before finishing one that waits for a free
    // slot.
    void finish(std::size_t index, const std::string& path) {
        fetches[index]->done.complete(DownloadResult{DownloadStatus::success, path, {}});
    }

    std::vector<std::shared_ptr<Fetch>> fetches;
    std::vector<bool> prepares;
    std::optional<DownloadResult> answerAtOnce;
    int running = 0;
    int peak = 0;
    int cancels = 0;
};

// Records each task update the manager sends, in order, so tests can check both what was reported
// and what was not.
class DownloadManagerTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
        subscription = manager->taskUpdates().listen([this](const DownloadTask& task) { updates.push_back(task); });
    }

    // Derives everything from n: candidate(1, "h1") gets ids 1 and 101, "C1" and the name "Pkg B".
    // Keep n below 26 so that the name ends in a letter; names matter because the state holder
    // sorts by them.
    DownloadCandidatePtr candidate(int n, const std::string& hash, bool map = false) {
        PlanAlias alias{n, 100 + n, "C" + std::to_string(n), "Pkg " + std::string(1, static_cast<char>('A' + n))};
        if (map) alias.extraTags = {"lwmapPriority=3"};
        aliases.push_back(alias);
        return std::make_shared<DownloadCandidate>(alias.model(), test::planLink(100 + n, hash),
                                                   DownloadReason::install, 0, nullptr);
    }
    // Compares candidate pointers, not hashes, so two candidates that share a hash keep separate
    // histories.
    std::vector<std::string> kindsOf(const DownloadCandidatePtr& c) const {
        std::vector<std::string> out;
        for (const auto& task : updates) {
            if (task.candidate == c) out.push_back(task.kindName());
        }
        return out;
    }

    // Members are built in declaration order, and the manager takes the fetcher, so the fetcher
    // has to come first.
    std::shared_ptr<HeldFetcher> fetcher = std::make_shared<HeldFetcher>();
    std::shared_ptr<DownloadManager> manager = std::make_shared<DownloadManager>(fetcher);
    std::vector<PlanAlias> aliases;
    std::vector<DownloadTask> updates;
    // Declared last and therefore destroyed first, while the updates list that its listener fills
    // still exists.
    Subscription subscription;
};

TEST_F(DownloadManagerTest, FiveRunAtOnceAndTheSixthStartsWhenOneEnds) {
    std::vector<DownloadCandidatePtr> list;
    for (int i = 0; i < 12; ++i) list.push_back(candidate(i, "h" + std::to_string(i)));
    Task<void> run = manager->startDownloads(list);
    time.flush();
    EXPECT_EQ(fetcher->fetches.size(), 5u);
    // Ending one from the middle shows that a freed slot is enough and that the fetches need not
    // end in order.
    fetcher->finish(2, "/p/2");
    time.flush();
    EXPECT_EQ(fetcher->fetches.size(), 6u);
    for (std::size_t i = 0; i < 12; ++i) {
        if (i != 2) {
            fetcher->finish(i, "/p/" + std::to_string(i));
            // Each flush opens the next fetch, which later indexes depend on: with 2 and 0
            // finished there are seven fetches, so index 6 exists by the time the loop gets there.
            time.flush();
        }
    }
    EXPECT_TRUE(run.isDone());
    EXPECT_EQ(fetcher->peak, 5);
}

TEST_F(DownloadManagerTest, OneFetchPerHashAndOnlyTheFirstGetsProgress) {
    const auto first = candidate(1, "same");
    const auto second = candidate(2, "same");
    Task<void> run = manager->startDownloads({first, second});
    time.flush();
    ASSERT_EQ(fetcher->fetches.size(), 1u);
    auto& fetch = *fetcher->fetches[0];
    // The fake never calls started or progress by itself, so the test plays that part through the
    // stored callbacks.
    fetch.started();
    // Small steps are dropped by their distance from the last reported value, not the last
    // received one. 0.005 is too close to 0.0; 0.011 passes, although it is only 0.006 above the
    // dropped 0.005; 0.02 is only 0.009 above 0.011 and is dropped.
    for (const double f : {0.0, 0.005, 0.011, 0.02, 0.5, 1.0}) fetch.progress(f);
    fetcher->finish(0, "/p/same");
    time.flush();
    EXPECT_TRUE(run.isDone());
    std::vector<double> reported;
    for (const auto& task : updates) {
        if (task.candidate == first && task.is<DownloadInProgress>()) {
            reported.push_back(std::get<DownloadInProgress>(task.kind).fraction);
        }
    }
    EXPECT_EQ(reported, (std::vector<double>{0.0, 0.011, 0.5, 1.0}));
    // The second candidate sees no progress, yet it still gets its own completion with the path of
    // the shared file.
    EXPECT_EQ(kindsOf(second), std::vector<std::string>{"DownloadCompleted"});
    EXPECT_EQ(std::get<DownloadCompleted>(updates.back().kind).filePath, "/p/same");
}

TEST_F(DownloadManagerTest, CancelStopsTakingCandidatesAndReportsTheRunningOnesCanceled) {
    std::vector<DownloadCandidatePtr> list;
    for (int i = 0; i < 7; ++i) list.push_back(candidate(i, "h" + std::to_string(i)));
    Task<void> run = manager->startDownloads(list);
    time.flush();
    manager->cancelAllDownloads();
    time.flush();
    EXPECT_TRUE(run.isDone());
    // Five were running and two were waiting. The waiting ones never reach the fetcher, and the
    // last of them gets no update at all, not even a canceled one.
    EXPECT_EQ(fetcher->fetches.size(), 5u);
    EXPECT_EQ(kindsOf(list[0]), std::vector<std::string>{"DownloadCanceled"});
    EXPECT_TRUE(kindsOf(list[6]).empty());
}

TEST_F(DownloadManagerTest, EmptyListCompletesAtOnceAndFailuresAreReported) {
    Task<void> none = manager->startDownloads({});
    // Checked without a flush: with nothing to fetch, the task must be done as soon as the call
    // returns.
    EXPECT_TRUE(none.isDone());
    fetcher->answerAtOnce = DownloadResult{DownloadStatus::error, std::nullopt, std::string("broken")};
    const auto c = candidate(1, "h1");
    Task<void> run = manager->startDownloads({c});
    time.flush();
    EXPECT_EQ(kindsOf(c), std::vector<std::string>{"DownloadFailed"});
}

// -- the state holder -----------------------------------------------------------------------

class MemoryResumeStore : public IDownloadResumeStore {
public:
    Task<void> save(DownloadResumeMarker marker) override {
        // The counters let a test tell a marker that was never written from one that was written
        // and then cleared.
        ++saves;
        stored = marker;
        co_return;
    }
    Task<std::optional<DownloadResumeMarker>> load() override { co_return stored; }
    Task<void> clear() override {
        ++clears;
        stored.reset();
        co_return;
    }
    std::optional<DownloadResumeMarker> stored;
    int saves = 0;
    int clears = 0;
};

// Puts the state holder on top of the real manager and the held fetcher, so events travel the
// whole way down and task updates come back up into the state.
class DownloadBlocTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        DownloadManagerTest::SetUp();
        bloc = std::make_unique<DownloadBloc>(&detached, manager, store);
    }
    void TearDown() override {
        // The holder is closed and dropped before the base fixture is torn down, since it works
        // with the manager and the streams set up there.
        bloc->close();
        bloc.reset();
        DownloadManagerTest::TearDown();
    }
    AssetSyncPlan plan(std::vector<DownloadCandidatePtr> candidates) {
        AssetSyncPlan p;
        p.candidates = std::move(candidates);
        p.totalSize = 1234;
        return p;
    }
    // Follows the order of the state's task list, which is sorted by name and not by the order in
    // which the plan listed the candidates.
    std::vector<std::string> taskKinds() const {
        std::vector<std::string> out;
        for (const auto& entry : bloc->state()->f.tasks) out.push_back(entry.second.kindName());
        return out;
    }

    // The holder receives the address of this stream, so the stream is declared first in order to
    // outlive it.
    Stream<LifecycleSignal> detached;
    std::shared_ptr<MemoryResumeStore> store = std::make_shared<MemoryResumeStore>();
    std::unique_ptr<DownloadBloc> bloc;
};

TEST_F(DownloadBlocTest, LoadConfirmCompleteAndRelease) {
    const auto b = candidate(1, "hb");
    const auto a = candidate(0, "ha");
    // The plan lists b before a on purpose, so that the sorting shows.
    bloc->add(LoadPlanEvent(plan({b, a}), false, true));
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::confirmation);
    EXPECT_EQ(bloc->state()->f.tasks[0].first, a);  // by name
    bloc->add(StartDownloadsEvent({a, b}));
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::progress);
    ASSERT_TRUE(store->stored);
    // The marker is written when the downloads start, not when they end, so an interrupted run
    // leaves something to resume from.
    EXPECT_EQ(store->stored->hashes, (std::set<std::string>{"ha", "hb"}));
    EXPECT_EQ(fetcher->prepares, std::vector<bool>{true});
    fetcher->finish(0, "/p/a");
    fetcher->finish(1, "/p/b");
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::completed);
    bloc->add(ReleasePlanEvent());
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::idle);
    EXPECT_FALSE(store->stored);
}

TEST_F(DownloadBlocTest, EmptyPlanIsIdleAndNothingResumes) {
    // An empty set of hashes is a subset of any marker, so without a case of its own an empty plan
    // would count as covered and continue.
    store->stored = DownloadResumeMarker{{"x"}, true};
    bloc->add(LoadPlanEvent(plan({}), false, true));
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::idle);
    EXPECT_TRUE(fetcher->fetches.empty());
}

TEST_F(DownloadBlocTest, CoveredPlanContinuesWithoutConfirmation) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        // Set anew in each pass, so the second one does not depend on what releasing the first
        // plan did to the marker. The plan needs only "ha", which the marker's two hashes cover.
        store->stored = DownloadResumeMarker{{"ha", "hb"}, true};
        const auto a = candidate(0, "ha");
        bloc->add(LoadPlanEvent(plan({a}), false, allowed));
        time.flush();
        EXPECT_TRUE(bloc->state()->f.confirmed);
        // The marker says background in both passes, yet the state follows the flag of the event:
        // a remembered choice does not override a plan that disallows it.
        EXPECT_EQ(bloc->state()->f.background, allowed);
        EXPECT_EQ(bloc->state()->phase(), DownloadPhase::progress);
        // The holder and fetcher live through both passes, so the newest fetch is the last one:
        // index 0 first, then index 1.
        fetcher->finish(fetcher->fetches.size() - 1, "/p/a");
        time.flush();
        bloc->add(ReleasePlanEvent());
        time.flush();
    }
}

TEST_F(DownloadBlocTest, UncoveredPlanForgetsTheMarkerAndAsks) {
    store->stored = DownloadResumeMarker{{"ha", "hb"}, true};
    // One hash outside the marker is enough: "ha" is covered but "hc" is not, so the user is asked
    // about the whole plan and the old marker goes.
    bloc->add(LoadPlanEvent(plan({candidate(0, "ha"), candidate(2, "hc")}), false, true));
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::confirmation);
    EXPECT_FALSE(store->stored);
    EXPECT_TRUE(fetcher->fetches.empty());
}

TEST_F(DownloadBlocTest, SystemCancelShowsAsFailedAndRetryStartsOnlyTheFailed) {
    const auto a = candidate(0, "ha");
    const auto b = candidate(1, "hb");
    const auto c = candidate(2, "hc");
    bloc->add(LoadPlanEvent(plan({a, b, c}), false, false));
    // Both events are queued before the flush, so the start relies on the load being handled
    // first.
    bloc->add(StartDownloadsEvent({a, b, c}));
    time.flush();
    // This cancel comes from the fetcher, with no CancelDownloadsEvent before it. The state shows
    // it as failed, which makes it eligible for a retry.
    fetcher->fetches[0]->done.complete(DownloadResult{DownloadStatus::canceled, {}, {}});
    fetcher->fetches[1]->done.complete(DownloadResult{DownloadStatus::error, {}, std::string("x")});
    fetcher->finish(2, "/p/c");
    time.flush();
    EXPECT_EQ(taskKinds(), (std::vector<std::string>{"DownloadFailed", "DownloadFailed", "DownloadCompleted"}));
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::failed);
    bloc->add(RetryDownloadsEvent());
    time.flush();
    // Three fetches from the first run plus two retries. The completed c is not fetched again.
    ASSERT_EQ(fetcher->fetches.size(), 5u);
    EXPECT_EQ(fetcher->fetches[3]->candidate, a);
    EXPECT_EQ(fetcher->fetches[4]->candidate, b);
    fetcher->fetches[3]->done.complete(DownloadResult{DownloadStatus::error, {}, std::string("x")});
    fetcher->finish(4, "/p/b");
    time.flush();
    bloc->add(SkipDownloadsEvent());
    time.flush();
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::completed);
    // Skipping drops what still failed: of the three tasks only a failed again, so b and c remain.
    EXPECT_EQ(bloc->state()->f.tasks.size(), 2u);
}

TEST_F(DownloadBlocTest, UserCancelEndsTheRunAtOnce) {
    std::vector<DownloadCandidatePtr> list;
    for (int i = 0; i < 7; ++i) list.push_back(candidate(i, "h" + std::to_string(i)));
    bloc->add(LoadPlanEvent(plan(list), false, false));
    bloc->add(StartDownloadsEvent(list));
    time.flush();
    fetcher->finish(0, "/p/0");
    fetcher->fetches[1]->done.complete(DownloadResult{DownloadStatus::error, {}, std::string("x")});
    // The two ended fetches free two slots, so the last two of the seven start here and five are
    // running when the cancel arrives.
    time.flush();
    bloc->add(CancelDownloadsEvent());
    time.flush();
    EXPECT_TRUE(bloc->state()->f.cancelled);
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::completed);
    const std::vector<std::string> kinds = taskKinds();
    // Only the five running tasks turn canceled; the one that completed and the one that failed
    // before the cancel are not counted among them.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "DownloadCanceled"), 5);
    EXPECT_FALSE(store->stored);
    EXPECT_EQ(fetcher->cancels, 1);
}

TEST_F(DownloadBlocTest, StaleUpdatesAreIgnoredAndMapsNeverWriteAMarker) {
    const auto map = candidate(0, "hm", true);
    // Started without loading a plan first. The candidate carries the map tag, so neither the
    // start nor the later release may touch the marker store.
    bloc->add(StartDownloadsEvent({map}));
    time.flush();
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(fetcher->prepares, std::vector<bool>{false});
    EXPECT_EQ(bloc->state()->phase(), DownloadPhase::progress);
    fetcher->finish(0, "/p/m");
    time.flush();
    bloc->add(ReleasePlanEvent());
    time.flush();
    EXPECT_EQ(store->clears, 0);
    const auto other = candidate(1, "hx");
    bloc->add(LoadPlanEvent(plan({candidate(2, "hy")}), false, false));
    time.flush();
    // The update names a candidate that is not in the loaded plan. It must leave the queued task
    // as it is and only produce a log line; number 1 gives the name "Pkg B".
    bloc->add(DownloadTaskUpdateEvent(DownloadTask{other, DownloadFailed{}}));
    time.flush();
    EXPECT_EQ(taskKinds(), std::vector<std::string>{"DownloadQueued"});
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Ignoring stale download update for Pkg B") != std::string::npos;
    }));
}

TEST_F(DownloadBlocTest, BackgroundFlagIsRememberedAndDetachedForgetsTheMarker) {
    const auto a = candidate(0, "ha");
    bloc->add(LoadPlanEvent(plan({a}), false, true));
    bloc->add(StartDownloadsEvent({a}));
    bloc->add(MoveToBackground());
    time.flush();
    ASSERT_TRUE(store->stored);
    EXPECT_TRUE(store->stored->background);
    // The download is still open at this point, so it is the signal, not a completion, that
    // removes the marker.
    detached.add(LifecycleSignal{});
    time.flush();
    EXPECT_FALSE(store->stored);
}

// -- the resume marker ----------------------------------------------------------------------

class DownloadResumeStoreTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
        // Swaps the storage behind the shared instance for one whose raw values the tests can read
        // and write.
        PersistentStorage::resetInstance(secure);
    }
    void TearDown() override {
        // Leaves a fresh, empty storage behind, so values written here do not leak into later
        // tests.
        PersistentStorage::resetInstance(std::make_shared<test::InMemorySecureStore>());
        test::AppTest::TearDown();
    }
    template <class T>
    T run(Task<T> task) {
        time.flush();
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a result.
        EXPECT_TRUE(task.isDone());
        return task.result();
    }

    std::shared_ptr<test::InMemorySecureStore> secure = std::make_shared<test::InMemorySecureStore>();
    // This initializer runs before SetUp, so it takes the storage instance from before the swap.
    // That is why each test builds the store again as its first step.
    std::shared_ptr<PersistentDownloadResumeStore> store =
        std::make_shared<PersistentDownloadResumeStore>(PersistentStorage::instance());
};

TEST_F(DownloadResumeStoreTest, StoredFormAndReading) {
    store = std::make_shared<PersistentDownloadResumeStore>(PersistentStorage::instance());
    run(store->save(DownloadResumeMarker{{"b", "a"}, true}));
    // The hashes are kept in a sorted set, so "b", "a" is written as "a", "b" and the text is
    // stable.
    EXPECT_EQ(secure->values["confirmedDownloadPlan"], R"({"hashes":["a","b"],"background":true})");
    // Reading is lenient inside a well-formed marker and strict about its shape: the number 3 is
    // dropped from the list and the string "true" does not count as a boolean, but a hashes value
    // that is no list gives no marker.
    const struct {
        std::string text;
        std::optional<std::string> described;
    } cases[] = {
        {R"({"hashes":["a",3],"background":"true"})", "DownloadResumeMarker(1 packages, background: false)"},
        {R"({"hashes":"a"})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        secure->values["confirmedDownloadPlan"] = c.text;
        const auto marker = run(store->load());
        EXPECT_EQ(marker ? std::optional<std::string>(marker->toString()) : std::nullopt, c.described) << c.text;
    }
}

TEST_F(DownloadResumeStoreTest, DeciderContinuesASubsetAndForgetsAnythingElse) {
    store = std::make_shared<PersistentDownloadResumeStore>(PersistentStorage::instance());
    DownloadResumeDecider decider(store);
    run(store->save(DownloadResumeMarker{{"a", "b"}, true}));
    // Continuing needs a non-empty subset of the stored hashes: {"a"} passes, the empty set does
    // not, and {"a", "c"} fails because of "c".
    EXPECT_TRUE(run(decider.decide({"a"})).has_value());
    EXPECT_FALSE(run(decider.decide({})).has_value());
    EXPECT_FALSE(run(decider.decide({"a", "c"})).has_value());
    EXPECT_FALSE(secure->values.contains("confirmedDownloadPlan"));
}

// -- one package download -------------------------------------------------------------------

class FileWritingDownloader : public IAssetDownloader {
public:
    Task<void> initialize() override { co_return; }
    Task<AssetDownloadResult> download(AssetDownloadRequest request, std::function<void(double)>,
                                       std::function<void()>) override {
        requests.push_back(request);
        std::filesystem::create_directories(std::filesystem::path(request.targetPath).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the result reports completion.
        std::ofstream(request.targetPath, std::ios::binary) << body;
        co_return AssetDownloadResult{request.taskId, AssetDownloadStatus::complete, request.targetPath, {}};
    }
    Task<void> cancelAll() override { co_return; }
    Task<void> cancelAllForShutdown() override { co_return; }
    Task<bool> requestNotificationPermission() override { co_return false; }
    std::string body;
    std::vector<AssetDownloadRequest> requests;
};

class DownloadServiceTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
        DownloadService::Dependencies deps;
        deps.downloader = downloader;
        deps.downloadFolder = home + "/download";
        // A fixed amount of free space keeps the disk checks independent of the machine: 260 MB
        // fits into it, a huge plan does not.
        deps.freeMegabytes = [] { return std::int64_t{300}; };
        service = std::make_unique<DownloadService>(deps);
    }
    // The hash is the true digest of the body, while the size is given separately and must equal
    // the body's length for a package that should be accepted.
    DownloadCandidatePtr candidateFor(const std::string& body, std::int64_t size) {
        const std::string hash = sha256Hex(body);
        const PlanAlias alias{1, 10, "A", "Alpha"};
        const auto query = test::planQuery({alias}, size);
        return DownloadCandidate::create(alias.model(), test::planLink(10, hash), DownloadReason::install, 0, *query);
    }
    std::string sha256Hex(const std::string& body) {
        const std::string path = home + "/tmp/digest";
        // Opening a stream creates no directories, so the tmp folder under home must already
        // exist. The file is overwritten on each call.
        std::ofstream(path, std::ios::binary) << body;
        return sha256OfFile(path);
    }
    DownloadResult fetch(const DownloadCandidatePtr& candidate) {
        Task<DownloadResult> task = service->downloadAssetVariant(candidate, {}, {});
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }));
        return task.result();
    }

    std::shared_ptr<FileWritingDownloader> downloader = std::make_shared<FileWritingDownloader>();
    std::unique_ptr<DownloadService> service;
};

TEST_F(DownloadServiceTest, PackageMustMatchTheCatalogueHash) {
    const auto candidate = candidateFor("the real package", 16);
    downloader->body = "the real package";
    const DownloadResult good = fetch(candidate);
    EXPECT_EQ(good.status, DownloadStatus::success);
    EXPECT_TRUE(service->downloadedHashes().contains(candidate->contentHash()));

    // Without this the second fetch could be answered from the file already on disk and the new
    // body would never be looked at.
    std::filesystem::remove(*good.filePath);
    downloader->body = "a tampered body";
    const DownloadResult bad = fetch(candidate);
    EXPECT_EQ(bad.status, DownloadStatus::error);
    ASSERT_TRUE(bad.error);
    // The downloader reported complete, so the error has to come from the service's own comparison
    // with the expected hash.
    EXPECT_NE(bad.error->find("failed its integrity check"), std::string::npos);
    EXPECT_FALSE(service->isFileDownloaded(candidate->contentHash()));
}

TEST_F(DownloadServiceTest, CachedPackageIsReusedOnlyWhenSizeAndDigestMatch) {
    const auto candidate = candidateFor("cached bytes", 12);
    const std::string path = service->packagePath(candidate->contentHash());
    std::filesystem::create_directories(home + "/download");
    std::ofstream(path, std::ios::binary) << "cached bytes";
    EXPECT_EQ(fetch(candidate).status, DownloadStatus::skipped);
    EXPECT_TRUE(downloader->requests.empty());

    // Still 12 bytes, so a size comparison alone would accept it; only the digest tells the two
    // apart.
    std::ofstream(path, std::ios::binary) << "cached bytez";  // same size, other bytes
    downloader->body = "cached bytes";
    EXPECT_EQ(fetch(candidate).status, DownloadStatus::success);
    EXPECT_EQ(downloader->requests.size(), 1u);

    // Five bytes instead of 12. The request counter runs on from the step before, hence two.
    std::ofstream(path, std::ios::binary) << "short";
    EXPECT_EQ(fetch(candidate).status, DownloadStatus::success);
    EXPECT_EQ(downloader->requests.size(), 2u);
}

TEST_F(DownloadServiceTest, HashThatIsNoDigestNeverBecomesAPath) {
    std::filesystem::create_directories(home + "/download");
    const std::string victim = home + "/victim.bin";
    // Joined to the download folder, the first value would lead to the victim file one level up;
    // the second is its absolute path. The planned size of 8 equals the length of "precious", so
    // the size gives no reason to refuse.
    for (const std::string& hash : {std::string("../victim.bin"), victim}) {
        // Written again in each pass, so both values are tested against the same known content.
        std::ofstream(victim, std::ios::binary) << "precious";
        const PlanAlias alias{1, 10, "A", "Alpha"};
        const auto query = test::planQuery({alias}, 8);
        const auto candidate =
            DownloadCandidate::create(alias.model(), test::planLink(10, hash), DownloadReason::install, 0, *query);
        downloader->body = "precious";
        const DownloadResult result = fetch(candidate);
        EXPECT_EQ(result.status, DownloadStatus::error) << hash;
        // The refusal must come before the downloader is asked, because a request would already
        // carry a target path made from the hash.
        EXPECT_TRUE(downloader->requests.empty()) << hash;
        ASSERT_TRUE(std::filesystem::exists(victim)) << hash;
        std::ifstream in(victim, std::ios::binary);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "precious") << hash;
        // The victim exists on disk, so a lookup that used the hash as a path would find it and
        // answer true.
        EXPECT_FALSE(service->isFileDownloaded(hash)) << hash;
    }
}

TEST_F(DownloadServiceTest, SizesBeyondAnyDiskNeverPassTheDiskCheck) {
    AssetSyncPlan plan;
    // Rounding up or adding to the largest 64-bit value would overflow; a sum that wrapped to a
    // negative number would look small and pass the check.
    plan.totalSize = std::numeric_limits<std::int64_t>::max();
    Task<DiskSpaceCheck> check = service->checkDiskSpace(plan);
    time.flush();
    ASSERT_TRUE(check.isDone());
    EXPECT_FALSE(check.result().sufficient);
    EXPECT_GT(check.result().info.requiredStorage, 300);
}

TEST_F(DownloadServiceTest, DiskCheckUsesTheFormula) {
    AssetSyncPlan plan;
    // One byte more than 1024 * 1024, so the size is not a whole number of megabytes.
    plan.totalSize = 1048577;
    Task<DiskSpaceCheck> check = service->checkDiskSpace(plan);
    time.flush();
    ASSERT_TRUE(check.isDone());
    const DiskSpaceCheck result = check.result();
    EXPECT_EQ(result.info.requiredStorage, 260);
    EXPECT_TRUE(result.sufficient);
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The plan has no candidates, hence 0 downloads: the requirement is worked out from
        // totalSize alone.
        return line.find("Disk space check: 0 downloads, 1048577 bytes -> required 260 MB, available 300 MB") !=
               std::string::npos;
    }));
}

}  // namespace
}  // namespace lw
