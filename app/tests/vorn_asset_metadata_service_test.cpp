/*
 * Runs the metadata service against a scripted REST client and checks what an update leaves
 * behind: id-sorted tables, links in both directions, the query's code index, statistics, reports
 * and errors. A test first puts catalogue bodies into the remote, then lets the fixture drive the
 * update until its task ends, and only then reads the service. The drive loop must serve three
 * sources of progress: Qt events, dispatched work and virtual-time timers. Reports gather in a
 * singleton's queue shared between tests, so each check starts from a remembered queue length.
 */
#include "backend/vorn_asset_metadata_service.h"

#include <gtest/gtest.h>

#include "backend/lwsih.h"
#include "backend_test_support.h"
#include "services/lw_exception_handler.h"
#include "test_support.h"
#include "update/download_service.h"
#include "vorn_catalogue_builder.h"

namespace lw::test {
namespace {

// The backend seen through the REST client: each list path answers its scripted body.
class CatalogueRemote : public IRemoteClient {
public:
    // The URL is recorded before the first await, so refused requests are counted too. The bodies
    // are looked up after the await, which means a request gets whatever is being served when it
    // resumes.
    Task<HttpResponse> get(std::string url, HttpHeaders, std::size_t) override {
        requested.push_back(url);
        co_await delay(Microseconds(0));
        // Matching by suffix leaves the host open. The three paths cannot be confused:
        // "/api/v1/assetVariants" does not end with "/api/v1/assets".
        for (const auto& [path, body] : bodies) {
            if (url.ends_with(path)) {
                HttpResponse response;
                response.statusCode = 200;
                response.body = body;
                co_return response;
            }
        }
        // A path without a body acts as a refused connection. With no bodies at all the whole
        // backend is unreachable; with one entry erased a single list fails.
        throw HttpClientException("refused", url);
    }
    // Replaces all three bodies at once with text serialised now, so later changes to the builder
    // have no effect. The order counts: a test below erases the second entry to make the variants
    // fail.
    void serve(const VornCatalogueBuilder& catalogue) {
        bodies = {{"/api/v1/aliases", catalogue.aliasesBody()},
                  {"/api/v1/assetVariants", catalogue.variantsBody()},
                  {"/api/v1/assets", catalogue.assetsBody()}};
    }
    std::vector<std::pair<std::string, std::string>> bodies;
    // Grows over all updates of a test, retries included; serving another catalogue does not clear
    // it.
    std::vector<std::string> requested;
};

// What reached the exception handler since the fixture began: message, then error text.
std::vector<std::string> reports(std::size_t from) {
    // The queue lives in a singleton and may still hold entries of earlier tests, which is why
    // callers pass the length they saw beforehand. When nothing has been added the result is
    // empty.
    const auto& queue = LWExceptionHandler::instance().presentation().queue();
    std::vector<std::string> texts;
    for (std::size_t i = from; i < queue.size(); ++i) {
        // With an empty message the text starts with "|", a form the statistics test compares in
        // full.
        texts.push_back(queue[i]->message + "|" + queue[i]->error.text());
    }
    return texts;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Three assets, five variants, seven aliases, listed out of order.
VornCatalogueBuilder consistentCatalogue() {
    VornCatalogueBuilder catalogue;
    // Asset 3 lists variant 23 before 22, so a check can tell the asset's own order from id order.
    // Alias 36 has no universe, which produces the empty entry among the preset universes.
    catalogue.asset(3, "Music", {23, 22})
        .asset(1, "Location", {21})
        .asset(2, "Preset", {24, 25})
        .variant(25, 2, {37})
        .variant(21, 1, {31, 32})
        .variant(23, 3, {34})
        .variant(22, 3, {33})
        .variant(24, 2, {35, 36})
        .alias(37, 25, {"aliasProductionCode=P2", "universe=Deep Sea"})
        .alias(31, 21, {"aliasProductionCode=L1", "universe=Forest", "mood=calm"})
        .alias(32, 21, {"aliasProductionCode=L2", "universe=Forest"})
        .alias(33, 22, {"aliasProductionCode=M1", "universe=Forest"})
        .alias(34, 23, {"aliasProductionCode=M2", "universe=Castle"})
        .alias(35, 24, {"aliasProductionCode=P1", "universe=Castle", "category=Factory"})
        .alias(36, 24, {"aliasProductionCode=P3"});
    return catalogue;
}

class VornAssetMetadataServiceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        initLogger(true);
        Util::setConnectivityMonitor(connectivity);
        // Contract failures are collected as text, so a test can demand that there were none or
        // look for a particular one.
        Contracts::setFailureCallback([this](const std::string& message) { contractFailures.push_back(message); });
        // Taken at the end of the set-up, so reports made by the steps before it do not count
        // against the test.
        reportStart = LWExceptionHandler::instance().presentation().queue().size();
    }
    void TearDown() override {
        // The monitor is installed through a static setter and would otherwise stay in place after
        // this test.
        Util::setConnectivityMonitor(nullptr);
        AppTest::TearDown();
    }
    // Runs the update to its end; the retry pauses pass in virtual time.
    Task<void> update() { return update(service); }
    // Drives the task in turns and hands it back finished, with any error still inside: callers
    // use result() when success is expected and hasError() when failure is the point.
    Task<void> update(VornAssetMetadataService& updated) {
        // The tables are built on a worker: its end arrives as a Qt event.
        Task<void> task = updated.updateData();
        // The limit is real time, unlike the virtual clock advanced below; it ends a hanging
        // update instead of blocking the test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            Dispatcher::instance().runPending();
            time.flush();
            // Virtual time moves only while a timer is pending. At 100 ms a turn, a retry pause of
            // one second passes in ten turns.
            if (!task.isDone() && time.pendingTimers() > 0) {
                time.advance(std::chrono::milliseconds(100));
            } else if (!task.isDone()) {
                // Without timers only an outside event, such as the worker's end, can bring
                // progress, so the loop waits instead of spinning.
                waitForEvents();
            }
        }
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the task.
        EXPECT_TRUE(task.isDone());
        return task;
    }
    // Returns the ids in the table's own iteration order, so comparing with an ascending list
    // checks the sorting as well as the content.
    std::vector<std::int64_t> keys(const auto& table) const {
        std::vector<std::int64_t> ids;
        for (const auto& [id, value] : table) ids.push_back(id);
        return ids;
    }

    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>();
    std::shared_ptr<CatalogueRemote> remote = std::make_shared<CatalogueRemote>();
    std::shared_ptr<BackendFixedEnvironments> environments = std::make_shared<BackendFixedEnvironments>();
    // Must stay below the remote and the environments: members are initialised in declaration
    // order and this initialiser uses both.
    VornAssetMetadataService service{std::make_shared<VornApi>(remote, environments)};
    std::vector<std::string> contractFailures;
    std::size_t reportStart = 0;
};

TEST_F(VornAssetMetadataServiceTest, AConsistentCatalogueIsTabledByIdAndLinkedBothWays) {
    remote->serve(consistentCatalogue());
    update().result();

    EXPECT_EQ(keys(service.assets()), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(keys(service.assetVariants()), (std::vector<std::int64_t>{21, 22, 23, 24, 25}));
    EXPECT_EQ(keys(service.aliases()), (std::vector<std::int64_t>{31, 32, 33, 34, 35, 36, 37}));
    for (const auto& [id, alias] : service.aliases()) {
        ASSERT_NE(alias->assetVariant(), nullptr) << id;
        EXPECT_EQ(alias->assetVariant()->id, *alias->vornAssetVariantId());
        EXPECT_FALSE(alias->comment().has_value());
    }
    for (const auto& [id, variant] : service.assetVariants()) {
        ASSERT_NE(variant->asset(), nullptr) << id;
        EXPECT_EQ(variant->asset()->id, variant->assetId);
    }
    // Variants are held by weak pointers, hence the lock() calls below.
    const auto& music = *service.assets().at(3);
    ASSERT_EQ(music.variants.size(), 2u);
    EXPECT_EQ(music.variants[0].lock()->id, 23) << "in the order the asset lists them";
    EXPECT_EQ(music.variants[1].lock()->id, 22);
    EXPECT_EQ(keys(service.assetVariants().at(21)->aliases), (std::vector<std::int64_t>{31, 32}));
    // The builder writes a file size of 1000 plus the variant id, so variant 21 has 1021.
    EXPECT_EQ(service.assetVariants().at(21)->size, 1021);

    const auto query = service.query();
    EXPECT_EQ(&query->aliases(), &service.aliases()) << "the query shares the service's tables";
    EXPECT_EQ(query->getAssetTypeByAliasId(33), AssetVariantType::music);
    EXPECT_EQ(query->getAssetTypeByAliasId(35), AssetVariantType::preset);
    EXPECT_EQ(query->getAssetTypeByAliasId(999), AssetVariantType::unknown);
    // P1 belongs to alias 35, which variant 24 holds. An unknown code yields null, not an error.
    EXPECT_EQ(query->getAssetVariantFromAliasPC("P1")->id, 24);
    EXPECT_EQ(query->getAssetVariantFromAliasPC("nope"), nullptr);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(contractFailures.empty()) << contractFailures.front();
    EXPECT_TRUE(reports(reportStart).empty());

    EXPECT_TRUE(service.isLoaded());
    const auto metadata = service.aliasById(34);
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->aliasProductionCode, "M2");
    EXPECT_EQ(metadata->assetType, AssetVariantType::music);
}

TEST_F(VornAssetMetadataServiceTest, TheStatisticsBlockCountsBucketsTagsAndUniverses) {
    VornCatalogueBuilder catalogue = consistentCatalogue();
    // A music alias without code is deactivated; an ambience without one stays active.
    catalogue.asset(4, "Music", {26})
        .variant(26, 4, {38})
        .alias(38, 26, {"universe=Forest"}, "Nameless Tune")
        .asset(5, "Global", {27})
        .variant(27, 5, {39})
        .alias(39, 27, {"universe=Sky"})
        .asset(6, "LWMap", {28})
        .variant(28, 6, {40, 41})
        .alias(40, 28, {"aliasProductionCode=MAP", "universe=Forest"})
        .alias(41, 28, {"aliasProductionCode=GONE", "universe=Gone", "oldKey=1"}, "DELETE");
    remote->serve(catalogue);
    update().result();

    // Buckets count active aliases and the variants that have one. Music lists aliases 33 and 34
    // on variants 22 and 23; alias 38 is inactive, so its variant 26 is missing there. The summary
    // counts everything tabled: 7 + 4 = 11 aliases and 5 + 3 = 8 variants. Tags and universes come
    // from active aliases, so "oldKey" and "Gone" of alias 41 do not appear. Alias 36 has no
    // universe and gives the blank preset line.
    const std::vector<std::string> expected = {
        "Vorn asset metadata",
        "  Locals",
        "    - Aliases  : 2",
        "    - Variants : 1",
        "  Music",
        "    - Aliases  : 2",
        "    - Variants : 2",
        "  Global",
        "    - Aliases  : 1",
        "    - Variants : 1",
        "  Sound",
        "    - Aliases  : 0",
        "    - Variants : 0",
        "  Skin",
        "    - Aliases  : 0",
        "    - Variants : 0",
        "  Preset",
        "    - Aliases  : 3",
        "    - Variants : 2",
        "  Meta",
        "    - Aliases  : 1",
        "    - Variants : 1",
        "  Disabled/Inactive",
        "    - Aliases  : 2",
        "  Alias tags:",
        "    Known to LW:",
        "      - aliasProductionCode",
        "      - category",
        "      - universe",
        "    Unknown to LW:",
        "      - mood",
        "  Universes:",
        "    at Presets:",
        "      - ",
        "      - Castle",
        "      - Deep Sea",
        "    at non-presets:",
        "      - Castle",
        "      - Forest",
        "      - Sky",
        "  Summary :",
        "    - Assets                   : 6",
        "    - Asset variants           : 8",
        "    - Aliases                  : 11",
        "    - Tags (known)             : 3",
        "    - Tags (unknown)           : 1",
        "    - Universes (presets)      : 3",
        "    - Universes (non-presets)  : 3",
    };
    EXPECT_EQ(service.getStatistics(), expected);

    // Every line is in the log, at info level under the catalogue's module.
    const auto lines = logLines();
    // This is a substring search and says nothing about the order of the log lines; the comparison
    // above covers the order.
    for (const std::string& line : expected) {
        EXPECT_TRUE(anyContains(lines, " A I: [VornAssetMetadata] " + line)) << line;
    }

    EXPECT_TRUE(service.aliases().at(38)->isInactive());
    EXPECT_FALSE(service.aliases().at(39)->isInactive()) << "only music needs an alias production code";
    EXPECT_TRUE(service.aliases().at(41)->isInactive());
    EXPECT_EQ(keys(service.analysis().inactive), (std::vector<std::int64_t>{38, 41}));
    // The error text ends each entry with a line break. The log check drops the heading's last
    // character, so that it can match within a single line.
    const std::string heading = "Following music assets have no alias production code:\n";
    const auto reported = reports(reportStart);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "|" + heading + "Nameless Tune\n");
    EXPECT_TRUE(anyContains(lines, "[Universe] " + heading.substr(0, heading.size() - 1)));
    // Without an alias code the log line still carries a PC, namely the variant's production code
    // AV-26.
    EXPECT_TRUE(anyContains(lines,
                            "{ AliasId:38, AVId:26, Name:\"Nameless Tune\", PC:\"AV-26\", "
                            "tags:[universe(R)=Forest], assetType:music }"));
}

TEST_F(VornAssetMetadataServiceTest, TheFirstAliasOfACodeByIdWinsTheIndexInactiveOnesIncluded) {
    VornCatalogueBuilder catalogue;
    // Alias 102 comes first in the lists, yet SAME must lead to variant 12, because alias 101 has
    // the lower id. OLD belongs to an alias named DELETE and must still be found.
    catalogue.asset(1, "Sound", {11, 12, 13})
        .variant(11, 1, {102})
        .variant(12, 1, {101})
        .variant(13, 1, {103, 104})
        .alias(102, 11, {"aliasProductionCode=SAME"})
        .alias(101, 12, {"aliasProductionCode=SAME"})
        .alias(103, 13, {"aliasProductionCode=OLD"}, "DELETE")
        .alias(104, 13, {});
    remote->serve(catalogue);
    update().result();
    const auto query = service.query();
    EXPECT_EQ(query->getAssetVariantFromAliasPC("SAME")->id, 12);
    EXPECT_EQ(query->getAssetVariantFromAliasPC("OLD")->id, 13);
    EXPECT_EQ(query->getAssetVariantFromAliasPC("")->id, 13) << "aliases without code sit under the empty text";
}

TEST_F(VornAssetMetadataServiceTest, UnknownIdsInBackLinksAreSkippedOrReported) {
    struct Case {
        const char* name;
        VornCatalogueBuilder catalogue;
        bool updateFails;
        std::string report;
    };
    std::vector<Case> cases;
    {
        VornCatalogueBuilder c;
        // Alias 999 is in no list. The variant keeps its link to 101, and the update succeeds
        // without a report.
        c.asset(1, "Sound", {11}).variant(11, 1, {101, 999}).alias(101, 11, {"aliasProductionCode=S"});
        cases.push_back({"variant lists an unlisted alias", c, false, ""});
    }
    {
        VornCatalogueBuilder c;
        // Variant 99 is in no list, which costs the whole asset 1. Variant 11 then has no asset to
        // refer to, and that is the error which ends the update.
        c.asset(1, "Sound", {11, 99}).variant(11, 1, {101}).alias(101, 11, {"aliasProductionCode=S"});
        cases.push_back({"asset lists an unlisted variant", c, true, "Processing Vorn Asset failed: Instance of"});
    }
    for (Case& test : cases) {
        SCOPED_TRACE(test.name);
        contractFailures.clear();
        // Both cases share one fixture and one service, so the collected failures are cleared and
        // the report start is taken anew for each. Asset 1 from the first case must not stand in
        // for the one that fails in the second.
        const std::size_t from = LWExceptionHandler::instance().presentation().queue().size();
        remote->serve(test.catalogue);
        Task<void> task = update();
        EXPECT_EQ(task.hasError(), test.updateFails);
        if (test.updateFails) {
            EXPECT_NE(Error(task.error()).text().find("Vorn asset variant 11 refers to the missing asset 1"),
                      std::string::npos)
                << Error(task.error()).text();
            EXPECT_TRUE(anyContains(reports(from), test.report));
            EXPECT_TRUE(anyContains(contractFailures, "_processAssets: 0 of 1 assets processed"));
        } else {
            task.result();
            EXPECT_EQ(keys(service.assetVariants().at(11)->aliases), std::vector<std::int64_t>{101});
            EXPECT_TRUE(contractFailures.empty());
            EXPECT_TRUE(reports(from).empty());
        }
    }
}

TEST_F(VornAssetMetadataServiceTest, ADanglingVariantIdFailsTheUpdateAndKeepsThePreviousQuery) {
    remote->serve(consistentCatalogue());
    update().result();
    const auto before = service.query();

    VornCatalogueBuilder dangling = consistentCatalogue();
    // Variant 77 is in no list. An alias pointing to a missing variant fails the update, whereas a
    // variant listing a missing alias is merely skipped.
    dangling.alias(50, 77, {"aliasProductionCode=X"});
    remote->serve(dangling);
    Task<void> task = update();
    ASSERT_TRUE(task.hasError());
    const auto* failure = Error(task.error()).as<LWException>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->message(), "Vorn alias 50 refers to the missing asset variant 77");
    // Compares pointers: the query must be the same object as before, not an equal one built
    // again.
    EXPECT_EQ(service.query(), before);
}

TEST_F(VornAssetMetadataServiceTest, AnAliasWithoutIdIsReportedAndLeftOut) {
    VornCatalogueBuilder catalogue = consistentCatalogue();
    // Written out in full because alias() always sets an id. The update still succeeds, with the
    // seven regular aliases in the table.
    catalogue.rawAlias({{"name", "Anonymous"},
                        {"tags", {"aliasProductionCode=NOID"}},
                        {"assetVariantId", 21},
                        {"assetVariantProductionCode", "AV-21"}});
    remote->serve(catalogue);
    update().result();
    EXPECT_EQ(service.aliases().size(), 7u);
    EXPECT_TRUE(anyContains(reports(reportStart), "Processing Vorn Alias failed: { APC:\"NOID\", VornAliasId:null"));
}

TEST_F(VornAssetMetadataServiceTest, BeforeAnyUpdateThereIsNoQuery) {
    EXPECT_FALSE(service.hasQuery());
    EXPECT_FALSE(service.isLoaded());
    EXPECT_FALSE(service.aliasById(31).has_value());
    // A try block instead of EXPECT_THROW, since the message and the severity are checked too. The
    // added failure catches the case where nothing is thrown.
    try {
        service.query();
        ADD_FAILURE() << "no error";
    } catch (const LWSevereErrorException& error) {
        EXPECT_EQ(error.message(), "IVornAssetQuery not initialized");
        EXPECT_TRUE(error.severe());
    }
}

TEST_F(VornAssetMetadataServiceTest, AFailedFetchFailsTheUpdateAndKeepsTheTables) {
    remote->serve(consistentCatalogue());
    update().result();
    remote->bodies.erase(remote->bodies.begin() + 1);  // asset variants now fail
    Task<void> task = update();
    ASSERT_TRUE(task.hasError());
    // The client's HttpClientException reaches the caller as a network exception of the
    // application.
    EXPECT_NE(Error(task.error()).as<LWNetworkException>(), nullptr) << Error(task.error()).text();
    EXPECT_EQ(service.aliases().size(), 7u);
    EXPECT_EQ(service.assetVariants().size(), 5u);
    EXPECT_NE(service.aliases().at(31)->assetVariant(), nullptr);
}

// Two updates at once, as the home start's plan and a demo link's may run: the answers
// come grouped by list, so the second update's asset list lands before the first takes
// its lists. Each update must build from whole lists of its own.
TEST_F(VornAssetMetadataServiceTest, TwoUpdatesAtOnceEachBuildFromWholeLists) {
    // Holds each request until the test releases it, which makes the order of the answers a choice
    // of the test.
    class HeldRemote : public CatalogueRemote {
    public:
        Task<HttpResponse> get(std::string url, HttpHeaders headers, std::size_t maxAnswerBytes) override {
            Completer<bool> answer;
            // The stored completer is a copy; completing it must wake the coroutine waiting on the
            // local one, so both stand for the same result.
            held.emplace_back(url, answer);
            co_await answer;
            co_return co_await CatalogueRemote::get(std::move(url), std::move(headers), maxAnswerBytes);
        }
        // The oldest held request of the first list kind that has one.
        void answerOne() {
            // All held asset requests go first, then variants, then aliases. With two updates
            // waiting, both asset lists are therefore answered before either variant list.
            for (const char* path : {"/api/v1/assets", "/api/v1/assetVariants", "/api/v1/aliases"}) {
                const auto found = std::find_if(held.begin(), held.end(),
                                                [&](const auto& request) { return request.first.ends_with(path); });
                if (found != held.end()) {
                    // Copied and erased before completing, because the resumed coroutine could add
                    // to the list and invalidate the iterator.
                    Completer<bool> answer = found->second;
                    held.erase(found);
                    answer.complete(true);
                    return;
                }
            }
        }
        std::vector<std::pair<std::string, Completer<bool>>> held;
    };
    auto held = std::make_shared<HeldRemote>();
    held->serve(consistentCatalogue());
    VornAssetMetadataService shared{std::make_shared<VornApi>(held, environments)};

    Task<void> first = shared.updateData();
    // Started before the loop runs, so the two updates overlap from the beginning.
    Task<void> second = shared.updateData();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(first.isDone() && second.isDone()) && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Dispatcher::instance().runPending();
        time.flush();
        // One answer per turn, and virtual time stands still while requests are held, so their
        // timers do not run on.
        if (!held->held.empty()) {
            held->answerOne();
        } else if (time.pendingTimers() > 0) {
            time.advance(std::chrono::milliseconds(100));
        } else if (!(first.isDone() && second.isDone())) {
            waitForEvents();
        }
    }
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_FALSE(first.hasError()) << Error(first.error()).text();
    EXPECT_FALSE(second.hasError()) << Error(second.error()).text();
    EXPECT_TRUE(contractFailures.empty()) << contractFailures.front();
    EXPECT_EQ(keys(shared.assets()), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(shared.assetVariants().size(), 5u);
    EXPECT_EQ(shared.aliases().size(), 7u);
}

// The plan of a content update asks for the account's owned aliases and download links
// while the catalogue is still on its way: an unreachable backend costs the three retried
// attempts once, not once per list.
TEST_F(VornAssetMetadataServiceTest, APlanAsksForTheAccountsListsAlongsideTheCatalogue) {
    // The planner and its metadata service share this api. Nothing is served, so every request is
    // refused.
    auto api = std::make_shared<VornApi>(remote, environments);
    DownloadService::Dependencies deps;
    deps.api = api;
    deps.metadata = std::make_shared<VornAssetMetadataService>(api);
    deps.downloadFolder = home + "/cache/download";
    DownloadService planner(deps);
    auto count = [this](const std::string& path) {
        return std::count_if(remote->requested.begin(), remote->requested.end(),
                             [&](const std::string& url) { return url.ends_with(path); });
    };

    Task<AssetSyncPlanResult> plan = planner.checkForChangesFiltered();
    // Runs what is due without moving the clock, so only first attempts are counted below. A list
    // requested after the catalogue would still stand at zero.
    time.flush();
    for (const char* path : {"/api/v1/aliases", "/api/v1/assetVariants", "/api/v1/assets",
                             "/api/v1/customer/ownedAliases", "/api/v1/avdl"}) {
        EXPECT_EQ(count(path), 1) << path << " before the first retry pause";
    }
    // 31 steps of 100 ms make 3.1 seconds, just beyond three pauses of one second. Lists retried
    // one after another would not finish in that time.
    for (int step = 0; step < 31 && !plan.isDone(); ++step) {
        time.advance(std::chrono::milliseconds(100));
        time.flush();
    }
    ASSERT_TRUE(plan.isDone()) << "three pauses of a second end every list's retries";
    ASSERT_TRUE(plan.hasError());
    EXPECT_NE(Error(plan.error()).as<LWNetworkException>(), nullptr) << Error(plan.error()).text();
    EXPECT_EQ(count("/api/v1/customer/ownedAliases"), 3);
    EXPECT_EQ(count("/api/v1/avdl"), 3);
}

TEST_F(VornAssetMetadataServiceTest, AKeptQueryKeepsItsIndexWhileTheTablesRefill) {
    remote->serve(consistentCatalogue());
    update().result();
    const auto first = service.query();
    EXPECT_EQ(first->getAssetVariantFromAliasPC("L1")->id, 21);

    VornCatalogueBuilder moved;
    // The same variant 21 now has a single alias with code L9, so L1 exists only in the index
    // built earlier.
    moved.asset(1, "Location", {21}).variant(21, 1, {31}).alias(31, 21, {"aliasProductionCode=L9"});
    remote->serve(moved);
    update().result();
    // The kept query sees one alias instead of seven because it refers to the service's tables,
    // which are refilled in place. Only its code index is a snapshot.
    EXPECT_EQ(first->aliases().size(), 1u) << "the tables are shared";
    EXPECT_NE(first->getAssetVariantFromAliasPC("L1"), nullptr) << "its index was built before";
    EXPECT_EQ(service.query()->getAssetVariantFromAliasPC("L1"), nullptr);
    EXPECT_EQ(service.query()->getAssetVariantFromAliasPC("L9")->id, 21);
}

TEST_F(VornAssetMetadataServiceTest, VariantsCarryTheProductionAssetHostWhicheverEnvironmentIsSelected) {
    // Gives the production key a host of its own and every other key a different one, so reading
    // the wrong key shows up in the variants.
    class Settings : public ILWSIH {
    public:
        Task<std::string> get(LWSIKey key) const override { co_return getSync(key); }
        std::string getSync(LWSIKey key) const override {
            return key == LWSIKey::VornProductionAssetUri ? "assets.production.test" : "assets.other.test";
        }
    };
    // Staging is selected on purpose: a host chosen by the current environment would not match the
    // expected one.
    environments->selected = EnvironmentKey::staging;
    // A separate service, as the fixture's is built without settings.
    VornAssetMetadataService withHost(std::make_shared<VornApi>(remote, environments), std::make_shared<Settings>());
    remote->serve(consistentCatalogue());
    update(withHost).result();
    for (const auto& [id, variant] : withHost.assetVariants()) {
        EXPECT_EQ(variant->assetHost, "assets.production.test") << id;
    }
}

}  // namespace
}  // namespace lw::test
