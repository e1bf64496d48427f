/*
 * Drives commands that load projects and pages through a worker, first by way of its queue and
 * then by direct calls to load(). In the queue tests a command passes from loadAsync() to a
 * provider whose load can be held at a gate, and its completion lands in a mutex-guarded recorder
 * that the test thread waits on. Two events fix the order: the test waits until a load has been
 * entered before it queues more or stops the manager, and the gate lets that load finish. The
 * later tests load real documents from a folder and check the results, error texts and logged
 * warnings as soon as load() returns.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/vyx_waitable_event.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"
#include "resources_test_support.h"

using namespace Vyx::Cre;
using Vyx::Cre::testing::ResourcesFolderTest;
using Command = VyxResourceWorker::VyxCommandI;
using LoadProject = VyxResourceWorker::VyxCommandLoadProject;
using LoadProjectPages = VyxResourceWorker::VyxCommandLoadProjectPages;
using LoadPages = VyxResourceWorker::VyxCommandLoadPages;

namespace {

constexpr auto kWorkerPatience = std::chrono::seconds(20);
const std::string kWorkerMissingText = "The JSON file couldn't be parsed because it is missing or malformed.";

struct Completion {
    const Command* command;
    pthread_t thread;
    bool error;
    std::string text;
};

class CompletionRecorder : public Command::Listener {
public:
    void completed(const std::shared_ptr<Command>& command) override {
        std::lock_guard lock(m_mutex);
        // The raw pointer serves only to compare identities, so the test has to hold its
        // shared_ptr until the comparison is done. Error state and text are copied here, as they
        // stand at the moment of completion.
        m_completions.push_back({command.get(), pthread_self(), command->isError(), command->getErrorText()});
        m_changed.notify_all();
    }

    // Returns false once the patience runs out. The predicate is checked before sleeping, so
    // completions that arrived before the call count too, and more than the requested number also
    // satisfies it.
    bool waitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWorkerPatience, [&] { return m_completions.size() >= count; });
    }

    std::vector<Completion> completions() const {
        std::lock_guard lock(m_mutex);
        return m_completions;
    }

    // Goes through completions(), which takes m_mutex. That mutex is not recursive, so code that
    // already holds it must not call this.
    size_t count() const { return completions().size(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Completion> m_completions;
};

// Loads a project of the requested id at once, except "block", which waits at the
// gate so that a test can queue behind a command the worker is executing.
class GateProvider : public VyxResourceProvider {
public:
    explicit GateProvider(const CompletionRecorder* recorder = nullptr) : m_recorder(recorder) {}

    const std::string& getId() const override { return m_id; }
    VyxAvailableProjectList getAvailableProjectList() override { return {{"listed", VyxUuid()}}; }
    std::shared_ptr<VyxProject> loadProject(const std::string& id) override {
        {
            std::lock_guard lock(m_mutex);
            m_loads.push_back(id);
            // Takes the recorder's mutex while holding the provider's own. The recorder calls
            // nothing of the provider, so the two locks are not taken in the opposite order.
            if (m_recorder) m_completionsSeen.push_back(m_recorder->count());
        }
        // The lock has been released by now, so loads() stays callable while the command is held.
        // The wait has no time limit: a test that loads "block" must see to it that the gate is
        // signalled, or the loading thread never returns.
        if (id == "block") {
            entered.signal();
            gate.wait();
        }
        m_status = {VyxResourceProviderStatus::Success, "ok"};
        auto project = std::make_shared<VyxProject>();
        project->setId(id);
        return project;
    }
    VyxBasePtr loadObject(const std::string&, const VyxUuid&) override { return nullptr; }
    VyxBasePtr loadObjects(const std::string&) override { return nullptr; }
    const VyxResourceProviderStatus& getLastError() const override { return m_status; }

    std::vector<std::string> loads() const {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }
    std::vector<size_t> completionsSeen() const {
        std::lock_guard lock(m_mutex);
        return m_completionsSeen;
    }

    VyxWaitableEvent entered{true};
    VyxWaitableEvent gate{true};

private:
    const CompletionRecorder* m_recorder;
    std::string m_id = "Gate Provider";
    VyxResourceProviderStatus m_status;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_loads;
    std::vector<size_t> m_completionsSeen;
};

// Opens the gate as soon as a stop is asked for, so that the command in progress ends
// while the stop waits.
class OpenWorkerGateOnExit : public VyxThread::Listener {
public:
    explicit OpenWorkerGateOnExit(GateProvider& provider) : m_provider(provider) {}
    // In the stop test nothing else opens the gate. Without this call the stop would wait for a
    // command that is itself waiting.
    void threadExitSignalled() override { m_provider.gate.signal(); }

private:
    GateProvider& m_provider;
};

// Builds a command that reports to the recorder. The recorder is registered by address and so must
// outlive the completion, even one that happens only when the worker is destroyed.
std::shared_ptr<LoadProject> projectCommand(VyxResourceWorker& worker, const std::string& id,
                                            CompletionRecorder& recorder) {
    auto command = std::make_shared<LoadProject>(&worker, VyxBase::Type::Project, id);
    command->addListener(&recorder);
    return command;
}

// Commands that were cancelled or failed hold no project, hence the null check. A loaded project
// is ended explicitly through destroy().
void destroyResult(const std::shared_ptr<LoadProject>& command) {
    if (command->getProject()) command->getProject()->destroy();
}

// Holds the first command at the gate, queues the second behind it and then opens the gate. Order
// is checked twice, by the ids the provider was asked for and by the completions the recorder
// received.
TEST(VyxResourceWorkerThreadTest, RunsQueuedCommandsOneAfterTheOtherOnItsThread) {
    CompletionRecorder recorder;
    VyxResourceManager manager;
    auto* provider = new GateProvider(&recorder);
    manager.getWorker().installProvider(provider);
    manager.init();

    auto first = projectCommand(manager.getWorker(), "block", recorder);
    auto second = projectCommand(manager.getWorker(), "second", recorder);
    manager.loadAsync(first);
    // Without this wait the gate could open before the first load started, and the second command
    // might never have stood behind a running one.
    ASSERT_TRUE(provider->entered.wait(20000));
    manager.loadAsync(second);
    provider->gate.signal();
    ASSERT_TRUE(recorder.waitFor(2));
    manager.deinit();

    // The second load started only after the first had completed.
    EXPECT_EQ(provider->loads(), (std::vector<std::string>{"block", "second"}));
    // Each entry is the number of completions at the start of a load: 0 for "block", 1 for
    // "second". Had the second load begun before the first was reported, the list would read {0,
    // 0}.
    EXPECT_EQ(provider->completionsSeen(), (std::vector<size_t>{0, 1}));
    const auto completions = recorder.completions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].command, first.get());
    EXPECT_EQ(completions[1].command, second.get());
    for (const auto& completion : completions) {
        // Compared after deinit(), so the check relies on the worker still giving its thread's id
        // once the thread has ended.
        EXPECT_TRUE(pthread_equal(completion.thread, manager.getWorker().getThreadId()));
        EXPECT_FALSE(completion.error);
    }
    EXPECT_EQ(second->getProject()->getId(), "second");
    destroyResult(first);
    destroyResult(second);
}

TEST(VyxResourceWorkerThreadTest, AListenerMayQueueTheNextCommand) {
    CompletionRecorder recorder;
    VyxResourceManager manager;
    manager.getWorker().installProvider(new GateProvider());
    manager.init();

    // Neither the worker lock nor anything the queue needs is held while listeners run.
    class Chain : public Command::Listener {
    public:
        Chain(VyxResourceManager& manager, CompletionRecorder& recorder) : m_manager(manager), m_recorder(recorder) {}
        void completed(const std::shared_ptr<Command>&) override {
            // Stored in the member before it is queued, so the test still holds the command, and
            // can read its project, after the worker has finished with it.
            next = projectCommand(m_manager.getWorker(), "next", m_recorder);
            m_manager.loadAsync(next);
            // The single entry is the "listed" project of the gate provider. Asking for it inside
            // the callback shows that the worker can be called again from there.
            EXPECT_EQ(m_manager.getWorker().getAvailableProjects().size(), 1u);
        }
        std::shared_ptr<LoadProject> next;

    private:
        VyxResourceManager& m_manager;
        CompletionRecorder& m_recorder;
    } chain(manager, recorder);

    // Built without projectCommand() so that the recorder hears nothing of this command. The
    // single completion awaited below is therefore that of the chained one. The chain ends there,
    // since the next command reports to the recorder and not to the chain.
    auto first = std::make_shared<LoadProject>(&manager.getWorker(), VyxBase::Type::Project, "first");
    first->addListener(&chain);
    manager.loadAsync(first);
    ASSERT_TRUE(recorder.waitFor(1));
    manager.deinit();
    ASSERT_TRUE(chain.next);
    EXPECT_EQ(chain.next->getProject()->getId(), "next");
    destroyResult(first);
    destroyResult(chain.next);
}

// Stops the manager while one command is running and three are waiting. The running one finishes
// with its project, while the waiting ones complete with an error and never reach the provider.
TEST(VyxResourceWorkerThreadTest, AStopCancelsEveryQueuedCommandOnTheWorkerThread) {
    CompletionRecorder recorder;
    VyxResourceManager manager;
    auto* provider = new GateProvider();
    manager.getWorker().installProvider(provider);
    OpenWorkerGateOnExit opener(*provider);
    // Registered before init(), so the listener is in place before any stop can be signalled.
    manager.getWorker().addListener(&opener);
    manager.init();

    auto running = projectCommand(manager.getWorker(), "block", recorder);
    manager.loadAsync(running);
    // Once "block" is known to be running, a, b and c can only queue up behind it. Otherwise the
    // stop might cancel "block" as well, and the expected single load would be missing.
    ASSERT_TRUE(provider->entered.wait(20000));
    std::vector<std::shared_ptr<LoadProject>> queued;
    for (const char* id : {"a", "b", "c"}) {
        queued.push_back(projectCommand(manager.getWorker(), id, recorder));
        manager.loadAsync(queued.back());
    }
    // Signals the exit, which opens the gate through the listener, and returns with the thread
    // ended. All four completions have been recorded by then, so no waitFor() is needed.
    manager.deinit();
    EXPECT_FALSE(manager.getWorker().isThreadRunning());

    EXPECT_EQ(provider->loads(), (std::vector<std::string>{"block"}));
    const auto completions = recorder.completions();
    ASSERT_EQ(completions.size(), 4u);
    EXPECT_EQ(completions[0].command, running.get());
    EXPECT_FALSE(completions[0].error);
    // Entry 0 belongs to the running command, so queued command i is found at i + 1: "a" at 1, "b"
    // at 2, "c" at 3. Cancelling keeps the order of queueing.
    for (size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(completions[i + 1].command, queued[i].get());
        EXPECT_TRUE(completions[i + 1].error);
        EXPECT_EQ(completions[i + 1].text, "cancled loading");
        EXPECT_FALSE(queued[i]->getProject());
    }
    for (const auto& completion : completions)
        EXPECT_TRUE(pthread_equal(completion.thread, manager.getWorker().getThreadId()));
    // Completed commands do not make their waiters wait.
    for (const auto& command : queued) command->waitCompleted();
    // Only the running command produced a project; the loop above found none in the cancelled
    // ones.
    destroyResult(running);
}

TEST(VyxResourceWorkerThreadTest, DestroyingTheWorkerCancelsWhatIsStillQueued) {
    CompletionRecorder recorder;
    const VyxUuid first = VyxUuid::create();
    const VyxUuid second = VyxUuid::create();
    // Both commands are declared outside the block, like the recorder, because they complete while
    // the manager is being destroyed and are examined afterwards.
    std::shared_ptr<LoadProject> project;
    std::shared_ptr<LoadPages> pages;
    {
        VyxResourceManager manager;  // never started
        project = projectCommand(manager.getWorker(), "p", recorder);
        pages =
            std::make_shared<LoadPages>(&manager.getWorker(), VyxBase::Type::Project,
                                        std::vector<VyxPageLocation>{{"a.vyxmodel", first}, {"b.vyxmodel", second}});
        pages->addListener(&recorder);
        manager.loadAsync(project);
        manager.loadAsync(pages);
        // With no thread started, deinit() completes nothing, as the count of 0 shows. The
        // cancellation comes from the destruction at the end of the block.
        manager.deinit();
        EXPECT_EQ(recorder.count(), 0u);
    }
    const auto completions = recorder.completions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].command, project.get());
    EXPECT_EQ(completions[1].command, pages.get());
    // No worker thread exists here, so the listeners run on the thread that destroys the manager,
    // which is the test's own.
    EXPECT_TRUE(pthread_equal(completions[0].thread, pthread_self()));
    EXPECT_EQ(completions[1].text, "cancled loading");
    // A page load that never ran still names every page it owed.
    EXPECT_EQ(pages->getFailedPages(), (VyxFailedPages{{first, "cancled loading"}, {second, "cancled loading"}}));
    EXPECT_TRUE(pages->getPages().empty());
}

// Registers one listener twice, removes another and passes null both ways. One completion must
// then give exactly one call to the first, none to the second and no trouble from the nulls.
TEST(VyxResourceWorkerThreadTest, ListenersComeAndGoOnce) {
    CompletionRecorder recorder;
    CompletionRecorder removed;
    VyxResourceWorker worker;
    auto command = std::make_shared<LoadProject>(&worker, VyxBase::Type::Project, "p");
    command->addListener(nullptr);
    command->addListener(&recorder);
    command->addListener(&recorder);
    command->addListener(&removed);
    command->removeListener(&removed);
    command->removeListener(nullptr);
    worker.queueCommand(command);
    // Completes the queued command before returning, on the calling thread, so the counts can be
    // read without waiting.
    worker.cancleAllCommands();
    EXPECT_EQ(recorder.count(), 1u);
    EXPECT_EQ(removed.count(), 0u);
    // A second cancellation finds an empty queue.
    worker.cancleAllCommands();
    EXPECT_EQ(recorder.count(), 1u);
}

// ---- loads over the file provider -------------------------------------------

class VyxResourceWorkerLoadTest : public ResourcesFolderTest {
protected:
    // Called by each test rather than in a constructor, because some tests need no provider at all
    // or a different one in first place.
    void install() { m_worker.installProvider(new VyxResourceProviderFile()); }

    std::vector<std::string> resourceWarnings() const { return warnings(VYX_RESOURCEclient); }

    VyxResourceWorker m_worker;
};

TEST_F(VyxResourceWorkerLoadTest, LoadsAProject) {
    install();
    writeProject("demo", {"p1"});
    LoadProject command(&m_worker, VyxBase::Type::Project, "demo");
    // load() has filled in the command when it returns. A command on the stack is therefore
    // enough, and neither queue nor thread takes part.
    m_worker.load(&command);
    EXPECT_FALSE(command.isError());
    ASSERT_TRUE(command.getProject());
    EXPECT_EQ(command.getProject()->getId(), "demo");
    command.getProject()->destroy();
}

TEST_F(VyxResourceWorkerLoadTest, AProjectTheProviderCannotReadFailsWithTheStatusName) {
    install();
    LoadProject command(&m_worker, VyxBase::Type::Project, "x");
    m_worker.load(&command);
    EXPECT_TRUE(command.isError());
    // The command carries just the name of the provider's status. The detailed reason appears only
    // among the warnings, whose number and order are compared as well.
    EXPECT_EQ(command.getErrorText(), "ModelInvalid");
    EXPECT_EQ(resourceWarnings(), (std::vector<std::string>{"Failed to load 'x' of type Project", kWorkerMissingText,
                                                            "Build error on load model type:Project Id:x"}));
}

TEST_F(VyxResourceWorkerLoadTest, AReadableDocumentWithoutTheProjectFails) {
    install();
    // The document sits where "x" is looked for but holds only the project "other". The error text
    // equals that of a missing document, so the middle warning is what tells the two cases apart.
    writeProjectDocument("x", {makeProject("other", {})});
    LoadProject command(&m_worker, VyxBase::Type::Project, "x");
    m_worker.load(&command);
    EXPECT_TRUE(command.isError());
    EXPECT_EQ(command.getErrorText(), "ModelInvalid");
    EXPECT_EQ(resourceWarnings(), (std::vector<std::string>{"Failed to load 'x' of type Project",
                                                            "The document holds no project with the id 'x'.",
                                                            "Build error on load model type:Project Id:x"}));
}

TEST_F(VyxResourceWorkerLoadTest, LoadsTheProjectOfADocument) {
    install();
    const auto written = writeProject("demo", {"p1", "p2"});
    // This command takes the path of a document, where LoadProject takes an id. The uuid check
    // proves that the project is the one written there.
    LoadProjectPages command(&m_worker, VyxBase::Type::Project, "demo/project.vyxmodel");
    m_worker.load(&command);
    EXPECT_FALSE(command.isError());
    ASSERT_TRUE(command.getProject());
    EXPECT_EQ(command.getProject()->getUuid(), written.uuid);
    EXPECT_EQ(command.getProject()->count(), 2u);
    command.getProject()->destroy();
}

TEST_F(VyxResourceWorkerLoadTest, AMissingProjectDocumentFails) {
    install();
    LoadProjectPages command(&m_worker, VyxBase::Type::Project, "gone/project.vyxmodel");
    m_worker.load(&command);
    EXPECT_TRUE(command.isError());
    // The provider's status name follows the fixed prefix directly, with no space after the full
    // stop.
    EXPECT_EQ(command.getErrorText(), "load project pages error.ModelInvalid");
    EXPECT_FALSE(command.getProject());
    EXPECT_EQ(resourceWarnings().back(), "Load project pages error from:gone/project.vyxmodel");
}

// Asks for four pages of which the second and third fail, to show that a failure neither ends the
// run nor discards pages already loaded.
TEST_F(VyxResourceWorkerLoadTest, PageLocationsFailOneByOne) {
    install();
    const auto a = writePagesDocument("pack/a.vyxmodel", {"a"});
    const auto c = writePagesDocument("pack/c.vyxmodel", {"c"});
    // A readable document whose one page does not carry the uuid requested below, so it fails at a
    // later point than the missing document and with a different text.
    writeText("pack/lone.vyxmodel", R"({"document": {}, "content": [{"type": "page", "data": {"id": "lone"}}]})");
    const VyxUuid missing = VyxUuid::create();
    const VyxUuid absent = VyxUuid::create();
    LoadPages command(&m_worker, VyxBase::Type::Project,
                      {{"pack/a.vyxmodel", a[0]},
                       {"pack/missing.vyxmodel", missing},
                       {"pack/lone.vyxmodel", absent},
                       {resource("pack/c.vyxmodel"), c[0]}});
    m_worker.load(&command);

    EXPECT_TRUE(command.isError());
    // Of the two failures the command's own text is that of the later one. The reason for each
    // page has to be taken from getFailedPages().
    EXPECT_EQ(command.getErrorText(), "Not handled json. Parser/validation check missing!");
    ASSERT_EQ(command.getPages().size(), 2u);
    // Loaded pages keep the order of the request, and failures leave no gap: "c" was fourth in the
    // request and is found at index 1.
    EXPECT_EQ(command.getPages()[0]->getId(), "a");
    EXPECT_EQ(command.getPages()[1]->getId(), "c");
    EXPECT_EQ(
        command.getFailedPages(),
        (VyxFailedPages{{missing, "ModelInvalid"}, {absent, "Not handled json. Parser/validation check missing!"}}));
    const auto lines = resourceWarnings();
    ASSERT_EQ(lines.size(), 4u);
    // The two build errors come last, in the order of the request. The two lines before them are
    // counted but not compared.
    EXPECT_EQ(lines[2], "Build error on load model type:Project UUID: " + missing.toString());
    EXPECT_EQ(lines[3], "Build error on load model type:Project UUID: " + absent.toString());
    for (const auto& page : command.getPages()) page->destroy();
}

// Each kind of command must end in an error when no provider is installed. The page load also
// lists its page as failed, so the caller learns which uuid is still owed.
TEST_F(VyxResourceWorkerLoadTest, WithoutAProviderNothingLoads) {
    const VyxUuid uuid = VyxUuid::create();
    LoadProject project(&m_worker, VyxBase::Type::Project, "x");
    LoadProjectPages projectPages(&m_worker, VyxBase::Type::Project, "x/project.vyxmodel");
    LoadPages pages(&m_worker, VyxBase::Type::Project, {{"x.vyxmodel", uuid}});
    m_worker.load(&project);
    m_worker.load(&projectPages);
    m_worker.load(&pages);
    EXPECT_EQ(project.getErrorText(), "No resource found to load!");
    EXPECT_EQ(projectPages.getErrorText(), "No resource provider found to load pages!");
    EXPECT_EQ(pages.getErrorText(), "No resource provider found to load pages!");
    EXPECT_EQ(pages.getFailedPages(), (VyxFailedPages{{uuid, "No resource provider found to load pages!"}}));
    EXPECT_TRUE(project.isError() && projectPages.isError() && pages.isError());
    EXPECT_EQ(resourceWarnings(),
              (std::vector<std::string>{"Object:x not available to build!", "No resource provider found to load pages!",
                                        "No resource provider found to load pages!"}));
}

TEST_F(VyxResourceWorkerLoadTest, ASecondProviderOfTheSameIdIsRefused) {
    writeProject("demo", {"p1"});
    install();
    // The unique_ptr keeps the refused provider with the test, which frees it. The null provider
    // after it is ignored without a warning, as the single expected line shows.
    auto duplicate = std::make_unique<VyxResourceProviderFile>();
    m_worker.installProvider(duplicate.get());
    m_worker.installProvider(nullptr);
    EXPECT_EQ(resourceWarnings(),
              (std::vector<std::string>{
                  "Duplicate resource provider:File Resource Provider added! Provider gets ignored !"}));
    // Two active file providers would have listed "demo" twice.
    EXPECT_EQ(m_worker.getAvailableProjects().size(), 1u);
}

TEST_F(VyxResourceWorkerLoadTest, LoadsUseTheFirstProviderAndListingsAllOfThem) {
    writeProject("demo", {"p1"});
    auto* gate = new GateProvider();
    // Must come before install(), since the order of installation decides both which provider
    // loads and how the listings are joined.
    m_worker.installProvider(gate);
    install();
    const auto listed = m_worker.getAvailableProjects();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, "listed");
    EXPECT_EQ(listed[1].first, "demo");
    LoadProject command(&m_worker, VyxBase::Type::Project, "demo");
    m_worker.load(&command);
    EXPECT_EQ(gate->loads(), (std::vector<std::string>{"demo"}));
    ASSERT_TRUE(command.getProject());
    EXPECT_EQ(command.getProject()->count(), 0u);  // the gate's project, not the document's
}

}  // namespace
