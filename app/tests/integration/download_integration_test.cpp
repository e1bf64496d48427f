// The downloads of a content update against the stand-in backend on loopback: the real
// transfer service over Qt Network, the background downloader, the download service with
// its integrity check, and the download manager. One stand-in of the suite's own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <fstream>
#include <memory>
#include <set>

#include "backend_stand_in.h"
#include "file_kinds_test_support.h"
#include "test_support.h"
#include "update/background_asset_downloader.h"
#include "update/download_manager.h"
#include "update/download_service.h"
#include "update/qt_download_engine.h"
#include "update_plan_test_support.h"

namespace lw {
namespace {

using namespace std::chrono_literals;

// Drives downloads from candidate to file on disk and checks both the result and the requests the
// server saw. The fixture stacks manager on service on downloader on engine, and tests enter at
// the layer they examine. One server process lives for the whole suite and is reset before each
// test, while the stack is rebuilt. serve() publishes packages and returns matching candidates;
// pumpUntil then runs the event loop until a task is done. Retry waits follow the fixture's
// virtual clock, so a test must advance it. The kill-and-resume case instead runs this same
// program as a child process.
class Online : public IConnectivityMonitor {
public:
    Task<std::vector<std::string>> checkConnectivity() override { co_return std::vector<std::string>{"ethernet"}; }
};

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before it is hashed. Each call truncates the scratch file, so one path serves many bodies; its
// folder must already exist.
std::string sha256Hex(const std::string& bytes, const std::string& scratch) {
    std::ofstream(scratch, std::ios::binary) << bytes;
    return sha256OfFile(scratch);
}

// A package body of `size` bytes that differs per seed.
std::string packageBody(int seed, std::size_t size) {
    std::string body(size, '\0');
    // The `+ 1` keeps seed 0 from starting at state 0. The arithmetic is unsigned 32-bit and
    // wraps, so a seed gives the same body on every run.
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    for (char& c : body) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat quickly. A top byte
        // of 255 gives 255 % 26 = 21, the letter 'v'.
        c = static_cast<char>('a' + (state >> 24) % 26);
    }
    return body;
}

// Holds the process in a function-local static and returns it by reference, so the suite's set-up
// can fill it and its tear-down can empty it. It is null outside that span.
std::unique_ptr<test::BackendStandInProcess>& standIn() {
    static std::unique_ptr<test::BackendStandInProcess> process;
    return process;
}

class DownloadIntegrationTest : public test::AppTest {
protected:
    static void SetUpTestSuite() {
        standIn() = std::make_unique<test::BackendStandInProcess>(
            test::BackendStandInProcess::Options{LW_BACKEND_PROGRAM, "", "", ""});
    }
    static void TearDownTestSuite() { standIn().reset(); }

    void SetUp() override {
        test::AppTest::SetUp();
        initLogger();
        // The server process outlives the single test, so its state is reset before the new stack
        // can send anything.
        backend().reset();
        engine = std::make_shared<QtDownloadEngine>(home + "/cache/download_tasks.json", home + "/cache/download");
        downloader = std::make_shared<BackgroundAssetDownloader>(engine, std::make_shared<Online>(), nullptr, nullptr);
        DownloadService::Dependencies deps;
        deps.downloader = downloader;
        // Must be the folder given to the engine above: the engine rejects a target outside its
        // own download folder.
        deps.downloadFolder = home + "/cache/download";
        service = std::make_shared<DownloadService>(deps);
        manager = std::make_shared<DownloadManager>(std::make_shared<DownloadServiceFetcher>(service));
        // The listener captures `this` and appends to `tasks`, so it must be cancelled before the
        // fixture goes away.
        updates = manager->taskUpdates().listen([this](const DownloadTask& task) { tasks.push_back(task); });
    }
    // Cancels the listener first, then releases the layers from the top down, so each user goes
    // before what it is built on. The base tear-down comes last.
    void TearDown() override {
        updates.cancel();
        manager.reset();
        service.reset();
        downloader.reset();
        engine.reset();
        test::AppTest::TearDown();
    }

    // Dereferences the shared process, so it is valid only between the suite's set-up and
    // tear-down.
    const test::BackendStandIn& backend() const { return standIn()->backend(); }

    // Serves the packages; each gets an owned alias and a candidate.
    std::vector<DownloadCandidatePtr> serve(const std::vector<std::string>& bodies,
                                            const std::vector<std::string>& hashes = {}) {
        nlohmann::json packages = nlohmann::json::array();
        std::vector<test::PlanAlias> aliases;
        std::vector<std::string> used;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // A hash passed for this index replaces the real digest, which lets a test publish a
            // body that does not match its name. With a shorter or empty list the remaining
            // packages get their true digest.
            const std::string hash = i < hashes.size() ? hashes[i] : sha256Hex(bodies[i], home + "/tmp/digest");
            used.push_back(hash);
            // Index 2 gives variant 102, production code "AV-102", alias id 3 and the name "P2".
            const int variant = 100 + static_cast<int>(i);
            packages.push_back({{"assetVariantId", variant},
                                {"productionCode", "AV-" + std::to_string(variant)},
                                {"hash", hash},
                                {"content", bodies[i]}});
            aliases.push_back(test::PlanAlias{static_cast<int>(i) + 1, variant, "P" + std::to_string(i),
                                              "Package " + std::to_string(i)});
        }
        backend().loadCatalogue({{"aliases", nlohmann::json::array()},
                                 {"assetVariants", nlohmann::json::array()},
                                 {"assets", nlohmann::json::array()},
                                 {"packages", packages}});
        // The plan gets a single size, that of the first body, or 0 without bodies. Tests that
        // pass several bodies make them equally long.
        const auto query = test::planQuery(aliases, static_cast<std::int64_t>(bodies.empty() ? 0 : bodies[0].size()));
        std::vector<DownloadCandidatePtr> candidates;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // The link ends in the hash, so tests find a package's requests in the log under "/" +
            // hash.
            AssetVariantDownloadLink link{aliases[i].variantId, "AV-" + std::to_string(aliases[i].variantId),
                                          backend().httpBase() + "/" + used[i], used[i]};
            candidates.push_back(
                DownloadCandidate::create(aliases[i].model(), link, DownloadReason::install, 0, *query));
        }
        return candidates;
    }

    DownloadResult fetch(const DownloadCandidatePtr& candidate) {
        Task<DownloadResult> task = service->downloadAssetVariant(candidate, {}, {});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // void functions.
        EXPECT_TRUE(test::pumpUntil([&] { return task.isDone(); }, 60s));
        return task.result();
    }

    std::shared_ptr<QtDownloadEngine> engine;
    std::shared_ptr<BackgroundAssetDownloader> downloader;
    std::shared_ptr<DownloadService> service;
    std::shared_ptr<DownloadManager> manager;
    // Holds every update the manager emitted, not one entry per download; tests filter by the kind
    // they need.
    std::vector<DownloadTask> tasks;
    Subscription updates;
};

// Twelve distinct packages plus a second candidate for the first hash make 13 candidates but only
// 12 files to fetch.
TEST_F(DownloadIntegrationTest, AtMostFiveTransfersAtOnceAndOneFetchPerHash) {
    std::vector<std::string> bodies;
    for (int i = 0; i < 12; ++i) bodies.push_back(packageBody(i, 64 * 1024));
    std::vector<DownloadCandidatePtr> candidates = serve(bodies);
    // A second candidate of the first package's hash.
    candidates.push_back(std::make_shared<DownloadCandidate>(candidates[0]->aliasModel(), candidates[0]->downloadLink(),
                                                             DownloadReason::update, 0, candidates[0]->vornAlias()));
    // Slow answers, so the transfers overlap. The test asks the stand-in nothing while they
    // run: its own control calls would count as connections too.
    test::BackendStandInFault slow;
    slow.delayMs = 2000;
    slow.count = -1;
    backend().injectFault(slow);
    // Cleared last, so that the calls which loaded the catalogue and injected the fault do not
    // count towards the peaks.
    backend().clearRequests();

    Task<void> run = manager->startDownloads(candidates);
    ASSERT_TRUE(test::pumpUntil([&] { return run.isDone(); }, 120s));
    std::size_t completed = 0;
    std::set<std::string> paths;
    for (const DownloadTask& task : tasks) {
        if (const auto* done = std::get_if<DownloadCompleted>(&task.kind)) {
            ++completed;
            paths.insert(done->filePath);
        }
    }
    // Both candidates of the shared hash must report completion, giving 13, while the set folds
    // their common path into one, giving 12.
    EXPECT_EQ(completed, 13u);
    EXPECT_EQ(paths.size(), 12u);
    const test::BackendStandInLog log = backend().requests();
    // Exactly five: a lower peak would mean that the transfers did not fill the limit, and the
    // test would prove nothing about it.
    EXPECT_EQ(log.peakConcurrentRequests, 5);
    EXPECT_LE(log.peakConcurrentConnections, 5);
    EXPECT_EQ(log.to("/" + candidates[0]->contentHash()).size(), 1u);
    for (const auto& path : paths) {
        // A package file is named after its hash, so its own name is the expected digest.
        EXPECT_EQ(sha256OfFile(path), std::filesystem::path(path).filename().string());
    }
}

TEST_F(DownloadIntegrationTest, ServerErrorsAreRetriedInVirtualTimeAndNotFoundIsNot) {
    const auto candidates = serve({packageBody(1, 4096)});
    const std::string path = "/" + candidates[0]->contentHash();
    for (const int status : {503, 408, 429}) {
        SCOPED_TRACE(status);
        // The previous round left the finished package here. It has to go, so that this round
        // really needs a fetch.
        std::filesystem::remove_all(home + "/cache/download");
        backend().clearRequests();
        test::BackendStandInFault fault;
        fault.path = path;
        fault.status = status;
        backend().injectFault(fault);
        Task<DownloadResult> task = service->downloadAssetVariant(candidates[0], {}, {});
        const std::string retryLine = "failed (http: ";
        // The log is not cleared between rounds, so the expected number of matching lines grows
        // with each status: 1 for 503, 2 for 408, 3 for 429. Changing the order of the list means
        // changing these counts.
        ASSERT_TRUE(test::pumpUntil([&] {
            const auto lines = logLines();
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) {
                                     return line.find(retryLine) != std::string::npos &&
                                            line.find("retry 1 of 8 in 10 s") != std::string::npos;
                                 }) == static_cast<long>(status == 503   ? 1
                                                         : status == 408 ? 2
                                                                         : 3);
        }));
        // Still one request, as the retry waits on the virtual clock. Advancing by the 10 s named
        // in the log line releases it.
        EXPECT_EQ(backend().requests().to(path).size(), 1u);
        time.advance(10s);
        ASSERT_TRUE(test::pumpUntil([&] { return task.isDone(); }, 60s));
        EXPECT_EQ(task.result().status, DownloadStatus::success);
        const auto served = backend().requests().to(path);
        ASSERT_EQ(served.size(), 2u);
        EXPECT_EQ(served[1].status, 200);
    }

    backend().clearRequests();
    // Builds a candidate for a hash the catalogue lacks. serve() cannot be used for this, as it
    // would publish the package. Link and hash change together so that they still agree.
    AssetVariantDownloadLink missing = candidates[0]->downloadLink();
    missing.hash = std::string(64, 'e');
    missing.link = backend().httpBase() + "/" + missing.hash;
    const auto absent = std::make_shared<DownloadCandidate>(candidates[0]->aliasModel(), missing,
                                                            DownloadReason::install, 0, candidates[0]->vornAlias());
    const DownloadResult result = fetch(absent);
    EXPECT_EQ(result.status, DownloadStatus::error);
    EXPECT_EQ(result.error, "Download link not found (HTTP 404): " + missing.link);
    time.advance(1h);
    // The condition never holds, so this simply runs the event loop for 200 ms of real time. A
    // retry set off by the hour's advance would get the chance to reach the server and show up in
    // the count below.
    test::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(backend().requests().to("/" + missing.hash).size(), 1u);
}

TEST_F(DownloadIntegrationTest, CorruptedPackageFailsTheHashCheckAndKeepsNothing) {
    // The digest of a different text, under which serve() then publishes the damaged body.
    const std::string claimed = sha256Hex("the package the catalogue describes", home + "/tmp/digest");
    const auto candidates = serve({"a package that was damaged on the way"}, {claimed});
    const DownloadResult result = fetch(candidates[0]);
    EXPECT_EQ(result.status, DownloadStatus::error);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("failed its integrity check"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(service->packagePath(claimed)));
    // The part matters too: bytes left there could be continued by a later fetch.
    EXPECT_FALSE(std::filesystem::exists(QtDownloadEngine::partPath(service->packagePath(claimed))));
}

// The engine writes nothing outside its download folder, whoever asks: a task aimed
// elsewhere is refused before a request is made or a folder created, and the downloader
// fails it at once instead of retrying.
TEST_F(DownloadIntegrationTest, AnEnqueuedTaskOutsideTheDownloadFolderIsRefused) {
    const auto candidates = serve({packageBody(3, 2048)});
    const std::string hash = candidates[0]->contentHash();
    const std::string elsewhere = home + "/elsewhere";
    backend().clearRequests();
    // The second target starts with the download folder's path, so a plain prefix comparison would
    // accept it; only resolving the `..` shows that it leads out.
    for (const std::string& target : {elsewhere + "/" + hash, home + "/cache/download/../elsewhere/" + hash}) {
        SCOPED_TRACE(target);
        Task<AssetDownloadResult> task = downloader->download(
            AssetDownloadRequest{hash, candidates[0]->downloadLink().link, target, "Aimed elsewhere"}, {}, {});
        // Virtual time is not advanced here, so a task waiting for a retry would not finish and
        // this wait would fail.
        ASSERT_TRUE(test::pumpUntil([&] { return task.isDone(); }, 30s));
        const AssetDownloadResult result = task.result();
        EXPECT_EQ(result.status, AssetDownloadStatus::failed);
        EXPECT_EQ(result.error, "The download engine rejected the task");
        EXPECT_FALSE(std::filesystem::exists(elsewhere));
    }
    EXPECT_TRUE(backend().requests().to("/" + hash).empty());
}

// Whatever lies at a package's name or at its part's name, and wherever a link there leads,
// the package is fetched afresh, once, and arrives under its name; the entry is replaced
// (a folder set aside), never followed, and nothing outside changes.
TEST_F(DownloadIntegrationTest, AnEntryOfAnotherKindAtThePackageOrItsPartIsReplacedByTheFetch) {
    const std::string outside = home + "/outside";
    int seed = 40;
    for (const test::FileKindCase& c : test::kFileKindCases) {
        for (const bool atPart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (atPart ? " at the part" : " at the package"));
            // A new seed per round gives a new hash and thus new paths, so entries left by earlier
            // rounds do not interfere.
            const std::string body = packageBody(++seed, 4096);
            const auto candidates = serve({body});
            const std::string package = service->packagePath(candidates[0]->contentHash());
            const std::string entry = atPart ? QtDownloadEngine::partPath(package) : package;
            test::placeFileKind(c.kind, entry, outside);
            // Marker and snapshot are taken after the entry is placed, so only changes made by the
            // fetch can show.
            const test::OutsideMarker marker(outside);
            const auto before = test::fineTreeOf(outside);
            backend().clearRequests();

            const DownloadResult result = fetch(candidates[0]);

            EXPECT_EQ(result.status, DownloadStatus::success) << result.error.value_or("");
            EXPECT_EQ(result.filePath, package);
            struct stat status {};
            // lstat does not follow links, so a link left at the package's name is seen as one.
            // The link count of 1 rules out a file still shared with a hard link elsewhere.
            ASSERT_EQ(::lstat(package.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_nlink == 1);
            std::ifstream in(package, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
            // symlink_status is needed because a plain exists() follows links and would report a
            // dangling one as absent.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(QtDownloadEngine::partPath(package))));
            EXPECT_EQ(backend().requests().to("/" + candidates[0]->contentHash()).size(), 1u);
            EXPECT_EQ(test::fineTreeOf(outside), before);
            EXPECT_EQ(marker.newerEntries(), std::vector<std::string>{});
            EXPECT_FALSE(std::filesystem::exists(outside + "/not-yet"));
            if (c.kind == test::FileKind::folder) {
                EXPECT_TRUE(std::filesystem::is_directory(entry + ".set-aside-1/in the way"));
            }
        }
    }
}

// A program killed half-way through a download: the next start takes the persisted task up
// again and continues the part with a Range request.
TEST_F(DownloadIntegrationTest, KilledProcessResumesWithRange) {
    const std::string body = packageBody(7, 512 * 1024);
    const auto candidates = serve({body});
    const std::string hash = candidates[0]->contentHash();
    const std::string folder = home + "/child";
    // Must match the path the child builds from its folder and hash variables, as the part and the
    // finished file are looked up here.
    const std::string target = folder + "/download/" + hash;
    test::BackendStandInFault stall;
    stall.path = "/" + hash;
    stall.stallAfterBytes = 100000;
    backend().injectFault(stall);
    backend().clearRequests();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LW_DOWNLOAD_CHILD_FOLDER", QString::fromStdString(folder));
    environment.insert("LW_DOWNLOAD_CHILD_URL", QString::fromStdString(candidates[0]->downloadLink().link));
    environment.insert("LW_DOWNLOAD_CHILD_HASH", QString::fromStdString(hash));
    // The filter keeps the child from running the other suites, so it starts no server of its own
    // and downloads from this one.
    const QStringList arguments{"--gtest_filter=DownloadChildProcess.Download"};

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QCoreApplication::applicationFilePath(), arguments);
    ASSERT_TRUE(first.waitForStarted());
    const std::string part = QtDownloadEngine::partPath(target);
    const bool stalled = test::pumpUntil(
        [&] {
            std::error_code ignored;
            // On an error file_size returns the largest possible value, which passes the
            // comparison. The error code therefore has to be checked as well while the part does
            // not exist yet.
            return std::filesystem::file_size(part, ignored) >= 100000 && !ignored;
        },
        90s);
    // The outcome is asserted only after the child is killed and the held answer released, so a
    // failure leaves neither behind. Waiting for the exit also keeps two children from using one
    // folder.
    first.kill();
    first.waitForFinished();
    backend().releaseHeld();
    ASSERT_TRUE(stalled) << first.readAllStandardError().toStdString();
    EXPECT_EQ(std::filesystem::file_size(part), 100000u);
    EXPECT_FALSE(std::filesystem::exists(target));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), arguments);
    // Longer than the 100 s the child allows itself, so a stuck download fails in the child, with
    // its own message.
    ASSERT_TRUE(second.waitForFinished(120000));
    const std::string output = second.readAllStandardOutput().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << output << second.readAllStandardError().toStdString();
    // The exit code alone is not enough: a skipped test also exits with 0.
    EXPECT_NE(output.find("child: complete"), std::string::npos) << output;
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(sha256OfFile(target), hash);
    EXPECT_FALSE(std::filesystem::exists(part));

    const auto served = backend().requests().to("/" + hash);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_FALSE(served[0].header("Range"));
    // Offsets count from zero: bytes 0 to 99999 are in the part, so the rest starts at 100000.
    // Status 206 confirms a partial answer rather than the whole body again.
    EXPECT_EQ(served[1].header("Range"), "bytes=100000-");
    EXPECT_EQ(served[1].status, 206);
}

// The program the kill-and-resume test starts twice: one download through the App's own
// downloader in real time, its result printed.
TEST(DownloadChildProcess, Download) {
    const char* folder = std::getenv("LW_DOWNLOAD_CHILD_FOLDER");
    // Keeps an ordinary run of the whole program green. The other two variables are read without a
    // check and must be set whenever this one is.
    if (folder == nullptr) GTEST_SKIP() << "started only by the kill-and-resume test";
    const std::string url = std::getenv("LW_DOWNLOAD_CHILD_URL");
    const std::string hash = std::getenv("LW_DOWNLOAD_CHILD_HASH");
    // Both runs use the same task file and folder, which is how the second engine finds the task
    // the first one persisted.
    auto engine = std::make_shared<QtDownloadEngine>(std::string(folder) + "/download_tasks.json",
                                                     std::string(folder) + "/download");
    BackgroundAssetDownloader downloader(engine, std::make_shared<Online>(), nullptr, nullptr);
    // The second run asks again for a download its engine already took over from the task file.
    // The parent's count of two requests in total holds only if both end in a single transfer.
    Task<AssetDownloadResult> task = downloader.download(
        AssetDownloadRequest{hash, url, std::string(folder) + "/download/" + hash, "Child package"}, {}, {});
    ASSERT_TRUE(test::pumpUntil([&] { return task.isDone(); }, 100s));
    const AssetDownloadResult result = task.result();
    // The parent searches the output for this line, so its wording must stay in step with the
    // check there.
    std::cout << "child: " << assetDownloadStatusName(result.status) << std::endl;
    EXPECT_EQ(result.status, AssetDownloadStatus::complete) << result.toString();
}

}  // namespace
}  // namespace lw
