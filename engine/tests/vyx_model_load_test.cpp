/*
 * Exercises VyxModelLoad with a real resource worker and files in a test folder. A request returns
 * at once; the worker then loads the model and reports to the listener on its own thread, where
 * RecordingListener stores the report for the test thread to wait for. GatedFileProvider can hold
 * the worker inside a project load, which makes the tests of cancelling, stopping and destruction
 * repeatable. Most tests end their requests with settle, which stops the worker before the reports
 * are examined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/vyx_waitable_event.h"
#include "resources/vyx_model_load.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"
#include "resources_test_support.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::ResourcesFolderTest;

namespace {

// An upper limit for a failing run; waits end as soon as the expected reports are there.
constexpr auto kLoadPatience = std::chrono::seconds(30);
const std::string kMissingText = "The JSON file couldn't be parsed because it is missing or malformed.";
// Compared exactly with the reported text, so the spelling has to stay as it is.
const std::string kCancelled = "cancled loading";

// One load report as a listener received it.
struct Report {
    // The name of the callback, which decides which of the fields below are filled.
    std::string kind;
    VyxModelLoadI* load = nullptr;
    pthread_t thread{};
    std::shared_ptr<VyxProject> project;
    std::vector<std::shared_ptr<VyxPage>> pages;
    VyxFailedPages failedPages;
    std::string key;  // project id or document path
    std::string error;
};

// Stands in for the playback player: records every report with the thread it came on.
class RecordingListener : public VyxModelLoadI::VyxListener {
public:
    // Reads the reports without the lock, so no load may still be reporting to this listener when
    // it is destroyed.
    ~RecordingListener() {
        // The trees are this test's to release.
        for (const Report& report : m_reports) {
            if (report.project) report.project->destroy();
            for (const auto& page : report.pages) page->destroy();
        }
    }

    void loadedProject(VyxModelLoadI* load, std::shared_ptr<VyxProject> project) override {
        record({"loadedProject", load, pthread_self(), project, {}, {}, {}, {}});
    }
    void loadedProjectError(VyxModelLoadI* load, const std::string& id, const std::string& error) override {
        record({"loadedProjectError", load, pthread_self(), {}, {}, {}, id, error});
    }
    void loadedPages(VyxModelLoadI* load, const std::vector<std::shared_ptr<VyxPage>>& pages) override {
        record({"loadedPages", load, pthread_self(), {}, pages, {}, {}, {}});
    }
    void loadedPagesError(VyxModelLoadI* load, const VyxFailedPages& failedPages) override {
        record({"loadedPagesError", load, pthread_self(), {}, {}, failedPages, {}, {}});
    }
    void loadedProjectPages(VyxModelLoadI* load, const std::string& path,
                            const std::shared_ptr<VyxProject>& project) override {
        record({"loadedProjectPages", load, pthread_self(), project, {}, {}, path, {}});
    }
    void loadedProjectPagesError(VyxModelLoadI* load, const std::string& path, const std::string& error) override {
        record({"loadedProjectPagesError", load, pthread_self(), {}, {}, {}, path, error});
    }

    // True at once if enough reports have already arrived, false when the time runs out. More
    // reports than asked for also count, so exact numbers are checked in settle.
    bool waitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLoadPatience, [&] { return m_reports.size() >= count; });
    }

    // Returns a copy, so callers can iterate while the worker appends further reports.
    std::vector<Report> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    std::vector<std::string> kinds() const {
        std::vector<std::string> result;
        // Relies on reports() for locking; taking the non-recursive mutex here as well would
        // deadlock.
        for (const auto& report : reports()) result.push_back(report.kind);
        return result;
    }

private:
    void record(Report report) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
        // Notified under the lock, so a waiter cannot return and destroy the listener before the
        // notification is done.
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// The file provider, with a gate in front of project loads that a test can close to
// keep the worker busy while it queues more.
class GatedFileProvider : public VyxResourceProviderFile {
public:
    // The gate starts open and stays open until it is reset, so ordinary tests pass through it
    // unhindered.
    GatedFileProvider() { gate.signal(); }

    std::shared_ptr<VyxProject> loadProject(const std::string& id) override {
        // Signalled before the wait: once a test sees it, the worker is inside a load and whatever
        // is requested next has to queue.
        entered.signal();
        gate.wait();
        return VyxResourceProviderFile::loadProject(id);
    }

    VyxWaitableEvent entered{true};
    VyxWaitableEvent gate{true};
};

class OpenGateOnExit : public VyxThread::Listener {
public:
    explicit OpenGateOnExit(GatedFileProvider& provider) : m_provider(provider) {}
    // Stopping the worker waits for the load in progress; with the gate still closed, that load
    // would not finish.
    void threadExitSignalled() override { m_provider.gate.signal(); }

private:
    GatedFileProvider& m_provider;
};

std::vector<std::string> idsOf(const std::vector<std::shared_ptr<VyxPage>>& pages) {
    std::vector<std::string> ids;
    for (const auto& page : pages) ids.push_back(page->getId());
    return ids;
}

class VyxModelLoadTest : public ResourcesFolderTest {
protected:
    void SetUp() override {
        ResourcesFolderTest::SetUp();
        m_manager = std::make_unique<VyxResourceManager>();
        m_provider = new GatedFileProvider();
        // Provider and exit listener are in place before init, so the first load already goes
        // through the gate.
        m_manager->getWorker().installProvider(m_provider);
        m_opener = std::make_unique<OpenGateOnExit>(*m_provider);
        m_manager->getWorker().addListener(m_opener.get());
        m_manager->init();
        m_load = std::make_unique<VyxModelLoad>(m_manager.get());
        m_load->addListener(&m_listener);
    }

    void TearDown() override {
        // The worker stops first, which answers what is pending, so deinit of the load has nothing
        // to wait for. The load then goes before the manager it points to, and the opener outlives
        // the worker it listens to.
        m_manager->deinit();
        m_load->deinit();
        m_load.reset();
        m_manager.reset();
        ResourcesFolderTest::TearDown();
    }

    // Waits for the reports, then stops the worker so that no further report can come.
    std::vector<Report> settle(size_t count) {
        EXPECT_TRUE(m_listener.waitFor(count));
        // TearDown stops the manager again, as do tests that stopped it themselves, so deinit has
        // to bear repeated calls.
        m_manager->deinit();
        auto reports = m_listener.reports();
        // Checked after the stop, so a surplus report fails the test just as a missing one does.
        EXPECT_EQ(reports.size(), count);
        for (const auto& report : reports) {
            EXPECT_EQ(report.load, m_load.get()) << report.kind;
            EXPECT_TRUE(pthread_equal(report.thread, workerThread())) << report.kind << " not on the worker thread";
        }
        return reports;
    }

    // Also called after the worker has stopped, so the id must outlast the thread.
    pthread_t workerThread() const { return m_manager->getWorker().getThreadId(); }

    RecordingListener m_listener;
    std::unique_ptr<VyxResourceManager> m_manager;
    GatedFileProvider* m_provider = nullptr;
    std::unique_ptr<OpenGateOnExit> m_opener;
    std::unique_ptr<VyxModelLoad> m_load;
};

TEST_F(VyxModelLoadTest, ListsTheInstalledProjects) {
    generateProject("alpha", 1);
    const auto beta = writeProject("beta", {"p"});
    // The list comes from the folder: nothing has been loaded at this point.
    const auto list = m_load->getInstalledProjectIdList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "alpha");
    EXPECT_TRUE(list[0].second.isValid());
    EXPECT_EQ(list[1], VyxAvailableProject("beta", beta.uuid));
}

TEST_F(VyxModelLoadTest, LoadsAProjectAndFindsItsPages) {
    generateProject("proj", 3);
    // Read before loading, to show that the listed uuid is the one the loaded project carries.
    const VyxUuid uuid = m_load->getInstalledProjectIdList().at(0).second;
    EXPECT_TRUE(m_load->loadProject("proj"));
    const auto reports = settle(1);
    ASSERT_EQ(reports[0].kind, "loadedProject");
    const auto project = reports[0].project;
    ASSERT_TRUE(project);
    ASSERT_EQ(project->count(), 3u);
    EXPECT_EQ(project->getUuid(), uuid);

    EXPECT_EQ(m_load->getLoadedProjects(), (std::vector<std::shared_ptr<VyxProject>>{project}));
    EXPECT_EQ(m_load->findProject("proj"), project);
    EXPECT_EQ(m_load->findProject(uuid), project);
    // Ids are matched with regard to case.
    EXPECT_FALSE(m_load->findProject("Proj"));
    EXPECT_FALSE(m_load->findProject(VyxUuid::create()));
    EXPECT_EQ(idsOf(m_load->getLoadedPages(uuid)), (std::vector<std::string>{"page0", "page1", "page2"}));
    EXPECT_TRUE(m_load->getLoadedPages(VyxUuid::create()).empty());

    auto page = m_load->findPage("proj.page1");
    EXPECT_EQ(page, project->getAt(1));
    EXPECT_EQ(m_load->findPage(project->getAt(2)->getUuid()), project->getAt(2));
    // A page of a project needs exactly "project.page": the page id alone, the project alone and a
    // path down to a module all fail, and so does the project's uuid.
    EXPECT_FALSE(m_load->findPage("page1"));
    EXPECT_FALSE(m_load->findPage("proj"));
    EXPECT_FALSE(m_load->findPage("proj.page1.module0"));
    EXPECT_FALSE(m_load->findPage(uuid));

    // Pages of a project were not loaded by location: they cannot be removed alone.
    EXPECT_FALSE(m_load->removePage(project->getAt(0)->getUuid()));
    EXPECT_FALSE(m_load->removePage(page));
    EXPECT_EQ(project->count(), 3u);
}

TEST_F(VyxModelLoadTest, AMissingOrBrokenProjectIsReportedWithItsId) {
    // Cut off in the middle, with the array and the outer object left open.
    writeText("broken/project.vyxmodel", "{\"document\": {\"version\": 1}, \"content\": [");
    for (const std::string id : {"missing", "broken"}) {
        SCOPED_TRACE(id);
        restartCapture();
        // True means the request was accepted; the failure arrives later through the listener.
        EXPECT_TRUE(m_load->loadProject(id));
        // The listener keeps the report of the first round, so the second id has to wait for two.
        ASSERT_TRUE(m_listener.waitFor(id == "missing" ? 1 : 2));
        const Report report = m_listener.reports().back();
        EXPECT_EQ(report.kind, "loadedProjectError");
        EXPECT_EQ(report.key, id);
        EXPECT_EQ(report.error, "ModelInvalid");
        EXPECT_TRUE(pthread_equal(report.thread, workerThread()));
        // The words a user reads are the provider's.
        EXPECT_EQ(warnings(VYX_RESOURCEclient),
                  (std::vector<std::string>{"Failed to load '" + id + "' of type Project", kMissingText,
                                            "Build error on load model type:Project Id:" + id}));
        EXPECT_EQ(convertToUserError(VyxResourceProviderStatus::ModelInvalid), 300);
    }
    settle(2);
    EXPECT_TRUE(m_load->getLoadedProjects().empty());
}

TEST_F(VyxModelLoadTest, LoadsTheProjectOfADocumentWithItsPages) {
    const std::string path = generateProject("proj", 2);
    EXPECT_TRUE(m_load->loadProjectPages(path));
    const auto reports = settle(1);
    ASSERT_EQ(reports[0].kind, "loadedProjectPages");
    EXPECT_EQ(reports[0].key, path);
    ASSERT_TRUE(reports[0].project);
    // Loading by document path registers the project just as loading by id does.
    EXPECT_EQ(m_load->getLoadedProjects(), (std::vector<std::shared_ptr<VyxProject>>{reports[0].project}));
    EXPECT_EQ(idsOf(m_load->getLoadedPages(reports[0].project->getUuid())),
              (std::vector<std::string>{"page0", "page1"}));
}

TEST_F(VyxModelLoadTest, AMissingProjectDocumentIsReportedWithItsPath) {
    EXPECT_TRUE(m_load->loadProjectPages("gone/project.vyxmodel"));
    const auto reports = settle(1);
    EXPECT_EQ(reports[0].kind, "loadedProjectPagesError");
    EXPECT_EQ(reports[0].key, "gone/project.vyxmodel");
    // This route puts a prefix before the status name, whereas loadProject reports the bare
    // "ModelInvalid".
    EXPECT_EQ(reports[0].error, "load project pages error.ModelInvalid");
    EXPECT_TRUE(m_load->getLoadedProjects().empty());
}

TEST_F(VyxModelLoadTest, LoadsPagesByLocation) {
    const auto a = writePagesDocument("pack/a.vyxmodel", {"a"});
    const auto b = writePagesDocument("pack/b.vyxmodel", {"b"});
    const auto project = writeProject("proj", {"p1", "p2", "p3"});
    EXPECT_TRUE(m_load->loadProject("proj"));
    // One location is relative and the other comes from resource(); both forms are accepted. The
    // pages arrive in the order of the request, b before a, not sorted by name.
    EXPECT_TRUE(m_load->loadPages({{"pack/b.vyxmodel", b[0]}, {resource("pack/a.vyxmodel"), a[0]}}));
    const auto reports = settle(2);
    EXPECT_EQ(m_listener.kinds(), (std::vector<std::string>{"loadedProject", "loadedPages"}));
    EXPECT_EQ(idsOf(reports[1].pages), (std::vector<std::string>{"b", "a"}));

    // Pages loaded by location come first, then those of every project.
    EXPECT_EQ(idsOf(m_load->getLoadedPages()), (std::vector<std::string>{"b", "a", "p1", "p2", "p3"}));
    // A page loaded by location is found by its bare id, while a page of a project still needs the
    // project id in front.
    EXPECT_EQ(m_load->findPage("a"), reports[1].pages[1]);
    EXPECT_EQ(m_load->findPage(b[0]), reports[1].pages[0]);
    EXPECT_EQ(m_load->findPage("proj.p3")->getUuid(), project.pageUuids[2]);

    EXPECT_TRUE(m_load->removePage(a[0]));
    // The first call already took the page, so the same uuid no longer matches.
    EXPECT_FALSE(m_load->removePage(a[0]));
    EXPECT_FALSE(m_load->findPage("a"));
    EXPECT_TRUE(m_load->removePage(reports[1].pages[0]));
    EXPECT_FALSE(m_load->removePage(std::shared_ptr<VyxPage>()));
    EXPECT_EQ(idsOf(m_load->getLoadedPages()), (std::vector<std::string>{"p1", "p2", "p3"}));
}

TEST_F(VyxModelLoadTest, AFailedPageLoadNamesEveryPageItCouldNotDeliver) {
    // Pages without children, so that the page nobody keeps is released.
    writeText("pack/good.vyxmodel", R"({"document": {}, "content": [{"type": "page", "data": {"id": "good",
        "uuid": "11111111-2222-4333-8444-555555555555"}}]})");
    const VyxUuid good = VyxUuid::create("11111111-2222-4333-8444-555555555555");
    const VyxUuid missing = VyxUuid::create();
    const VyxUuid absent = VyxUuid::create();
    // The first entry can be read, the second names a missing document, and the third names an
    // existing document that lacks the uuid.
    EXPECT_TRUE(m_load->loadPages(
        {{"pack/good.vyxmodel", good}, {"pack/none.vyxmodel", missing}, {"pack/good.vyxmodel", absent}}));
    const auto reports = settle(1);
    ASSERT_EQ(reports[0].kind, "loadedPagesError");
    // Lists the two failures in request order, each with its own reason; the good page is not
    // among them.
    EXPECT_EQ(reports[0].failedPages, (VyxFailedPages{{missing, "ModelInvalid"},
                                                      {absent, "Not handled json. Parser/validation check missing!"}}));
    // The request failed as a whole: not even the page that was read is kept.
    EXPECT_TRUE(m_load->getLoadedPages().empty());
    EXPECT_FALSE(m_load->findPage(good));
}

TEST_F(VyxModelLoadTest, TwoRequestsForOneProjectLoadItTwice) {
    writeProject("proj", {"p"});
    EXPECT_TRUE(m_load->loadProject("proj"));
    EXPECT_TRUE(m_load->loadProject("proj"));
    const auto reports = settle(2);
    EXPECT_EQ(m_listener.kinds(), (std::vector<std::string>{"loadedProject", "loadedProject"}));
    const auto loaded = m_load->getLoadedProjects();
    ASSERT_EQ(loaded.size(), 2u);
    // Equal ids are not merged: each request builds its own object.
    EXPECT_NE(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[0], reports[0].project);
    EXPECT_EQ(loaded[1]->getId(), "proj");

    // Removal takes the first match only and leaves the rest in order.
    EXPECT_TRUE(m_load->removeProject(std::string("proj")));
    EXPECT_EQ(m_load->getLoadedProjects(), (std::vector<std::shared_ptr<VyxProject>>{reports[1].project}));
    // Its twin with the same id is still loaded, but removal by object compares the object itself
    // and finds nothing.
    EXPECT_FALSE(m_load->removeProject(reports[0].project));
    EXPECT_FALSE(m_load->removeProject(std::shared_ptr<VyxProject>()));
    EXPECT_FALSE(m_load->removeProject(VyxUuid::create()));
    EXPECT_TRUE(m_load->removeProject(reports[1].project->getUuid()));
    EXPECT_TRUE(m_load->getLoadedProjects().empty());
}

TEST_F(VyxModelLoadTest, RemovingByObjectTakesThatObject) {
    writeProject("proj", {"p"});
    m_load->loadProject("proj");
    m_load->loadProject("proj");
    const auto reports = settle(2);
    // Takes the second of two projects with the same id, where removal by id would have taken the
    // first.
    EXPECT_TRUE(m_load->removeProject(reports[1].project));
    EXPECT_EQ(m_load->getLoadedProjects(), (std::vector<std::shared_ptr<VyxProject>>{reports[0].project}));
}

TEST_F(VyxModelLoadTest, DeinitDropsWhatIsStillLoaded) {
    writeProject("one", {"p"});
    writeProject("two", {"p"});
    const auto page = writePagesDocument("pack/a.vyxmodel", {"a"});
    m_load->loadProject("one");
    m_load->loadProjectPages("two/project.vyxmodel");
    m_load->loadPages({{"pack/a.vyxmodel", page[0]}});
    settle(3);
    restartCapture();
    m_load->deinit();
    // The page count covers the page loaded by location; the two pages that belong to the projects
    // are not counted.
    EXPECT_EQ(warnings(VYX_LOGICclient),
              (std::vector<std::string>{"Loaded project(s): 2 are not removed!", "Loaded pages 1 are not removed!"}));
    EXPECT_TRUE(m_load->getLoadedProjects().empty());
    EXPECT_TRUE(m_load->getLoadedPages().empty());
}

TEST_F(VyxModelLoadTest, StoppingTheWorkerAnswersEveryPendingRequestOnce) {
    writeProject("proj", {"p"});
    const VyxUuid a = VyxUuid::create();
    const VyxUuid b = VyxUuid::create();
    // Closed before the request, and entered is cleared, so the wait below can be satisfied by
    // this load alone.
    m_provider->gate.reset();
    m_provider->entered.reset();
    m_load->loadProject("proj");
    ASSERT_TRUE(m_provider->entered.wait(30000));
    // Queued behind the load in progress.
    m_load->loadProject("later");
    m_load->loadPages({{"pack/a.vyxmodel", a}, {"pack/b.vyxmodel", b}});
    m_load->loadProjectPages("proj/project.vyxmodel");

    // The stop opens the gate; the running load completes, the rest is cancelled.
    m_manager->deinit();
    // Four requests give four reports. The queued ones are cancelled in the order they were made.
    const auto reports = settle(4);
    EXPECT_EQ(m_listener.kinds(), (std::vector<std::string>{"loadedProject", "loadedProjectError", "loadedPagesError",
                                                            "loadedProjectPagesError"}));
    EXPECT_EQ(reports[1].key, "later");
    EXPECT_EQ(reports[1].error, kCancelled);
    // One report covers the whole page request, with an entry for each of its pages.
    EXPECT_EQ(reports[2].failedPages, (VyxFailedPages{{a, kCancelled}, {b, kCancelled}}));
    EXPECT_EQ(reports[3].key, "proj/project.vyxmodel");
    EXPECT_EQ(reports[3].error, kCancelled);
    // The load that was already running when the stop came still delivers, and its project is
    // kept.
    EXPECT_EQ(m_load->getLoadedProjects().size(), 1u);

    // Nothing is pending any more: deinit does not wait.
    restartCapture();
    m_load->deinit();
    EXPECT_EQ(warnings(VYX_LOGICclient), (std::vector<std::string>{"Loaded project(s): 1 are not removed!"}));
}

TEST_F(VyxModelLoadTest, DeinitWaitsForThePendingLoads) {
    writeProject("proj", {"p"});
    m_load->loadProject("proj");
    m_load->loadProjectPages("proj/project.vyxmodel");
    // Called with the worker running and without waiting for reports first, so the kinds checked
    // next prove that deinit itself waited.
    m_load->deinit();
    // Both completed (and were reported) before deinit dropped them.
    EXPECT_EQ(m_listener.kinds(), (std::vector<std::string>{"loadedProject", "loadedProjectPages"}));
    EXPECT_TRUE(m_load->getLoadedProjects().empty());
    // Stops the worker and confirms that nothing was reported after deinit.
    settle(2);
}

TEST_F(VyxModelLoadTest, ADestroyedModelLoadIsNeverReached) {
    writeProject("proj", {"p"});
    m_provider->gate.reset();
    m_provider->entered.reset();
    m_load->loadProject("proj");
    ASSERT_TRUE(m_provider->entered.wait(30000));
    // Declared outside the block so that it outlives the load it is registered with and can be
    // inspected afterwards.
    RecordingListener otherListener;
    {
        // Shares the worker with m_load, so its requests queue behind the gated one. The block
        // ends with the gate still closed, so the destructor must not wait for them, unlike
        // deinit.
        VyxModelLoad other(m_manager.get());
        other.addListener(&otherListener);
        // Loads that build no tree: nobody would release it.
        other.loadProject("missing");
        other.loadPages({{"pack/a.vyxmodel", VyxUuid::create()}});
    }
    m_provider->gate.signal();
    // Counts the project of m_load alone. Whether the worker runs or cancels the orphaned
    // requests, neither outcome may reach the destroyed object.
    settle(1);
    EXPECT_TRUE(otherListener.reports().empty());
}

TEST_F(VyxModelLoadTest, ListenersAreAddedOnceAndCanLeave) {
    writeProject("proj", {"p"});
    // Records the same project as m_listener, and both destructors call destroy on it, so destroy
    // has to bear a second call.
    RecordingListener second;
    m_load->addListener(&second);
    // Without the check for duplicates, this listener would receive the project twice. The null
    // pointer in the next call is ignored.
    m_load->addListener(&second);
    m_load->addListener(nullptr);
    m_load->loadProject("proj");
    ASSERT_TRUE(second.waitFor(1));
    m_load->removeListener(&second);
    m_load->removeListener(nullptr);
    m_load->loadProject("missing");
    // m_listener gets both reports, while the listener that left has just the first.
    settle(2);
    EXPECT_EQ(second.kinds(), (std::vector<std::string>{"loadedProject"}));
}

// Requests, look-ups and removals from several threads while the worker completes
// loads: every request is answered once, on the worker thread.
TEST_F(VyxModelLoadTest, ConcurrentRequestsAndLookUps) {
    writeProject("proj", {"p"});
    constexpr size_t kThreads = 4;
    constexpr size_t kRequests = 3;
    constexpr size_t kTotal = kThreads * kRequests;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (size_t i = 0; i < kRequests; ++i) m_load->loadProject("proj");
            const auto deadline = std::chrono::steady_clock::now() + kLoadPatience;
            // Keeps the look-ups running until all 4 * 3 = 12 loads are reported; the deadline
            // turns a lost report into a failure instead of a hang.
            while (m_listener.reports().size() < kTotal && std::chrono::steady_clock::now() < deadline) {
                m_load->findPage("proj.p");
                m_load->findPage(VyxUuid::create());
                m_load->getLoadedPages();
                m_load->findProject("proj");
                // A fresh uuid matches no page, so removal competes for the shared lists without
                // changing the result.
                m_load->removePage(VyxUuid::create());
                m_load->getInstalledProjectIdList();
            }
        });
    }
    // Joined before settle, because settle stops the manager that the threads are still using.
    for (auto& thread : threads) thread.join();
    const auto reports = settle(kTotal);
    for (const auto& report : reports) EXPECT_EQ(report.kind, "loadedProject");
    // No thread removes a project, so all 12 separately loaded copies must be there.
    EXPECT_EQ(m_load->getLoadedProjects().size(), kTotal);
}

}  // namespace
