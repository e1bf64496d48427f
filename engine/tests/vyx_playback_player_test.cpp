/*
 * Runs the playback player against a real top render and resource manager, from loading projects
 * and pages to selecting, playing and removing them. Load results reach the recording listener on
 * the resource worker, so tests wait for them; removals report inside the call, on the test's own
 * thread. Play states advance only while the test reads audio blocks from the top render, which
 * pump and pumpUntil do. A typical test loads a project, creates a playback from a model's uuid,
 * selects it, pumps until the wanted state, and then checks the listener's events and the captured
 * log lines.
 */
#include "control/vyx_playback_player.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "control/vyx_playback_v2.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_playback_render.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_render_control.h"
#include "render/vyx_top_render.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"
#include "resources_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::ResourcesFolderTest;

// An upper bound, not a delay: a wait ends as soon as enough events are there.
constexpr auto kPlayerPatience = std::chrono::seconds(30);
// Frames per block. At the 48000 Hz used in SetUp a block is 10 ms, so 100 blocks are one second
// of audio.
constexpr int kPlayerBlock = 480;

// Recognises the worker by the start of its thread name, so whatever follows the prefix does not
// matter. The 16 bytes are the Linux limit for a thread name with its terminator; the prefix takes
// 12 of them.
bool onPlayerResourceWorker() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return std::string(name).rfind("VYX Resource", 0) == 0;
}

// One report of the player as a listener received it, with the thread it came on
// and, for playback changes, the playback's state record at that moment.
struct Event {
    std::string kind;
    bool loaded = false;
    bool onWorker = false;
    std::thread::id thread;
    // Holds the id or path a report names, while second holds its error text. Both stay empty for
    // reports that carry neither.
    std::string first;
    std::string second;
    size_t count = 0;
    std::shared_ptr<VyxBase> model;
    const VyxPlaybackI* playback = nullptr;
    // Stays -1 for reports that are not playback changes, a value distinct from the stopped state
    // 0.
    int32_t playState = -1;
    bool selected = false;
};

class RecordingPlayerListener : public VyxPlayerControlI::VyxListener {
public:
    void playbackLoadProjectLoaded(bool loaded, const std::shared_ptr<VyxBase>& project) override {
        Event e = make("projectLoaded");
        e.loaded = loaded;
        e.model = project;
        record(e);
    }
    void playbackLoadProjectError(const std::string& id, const std::string& error) override {
        Event e = make("projectError");
        e.first = id;
        e.second = error;
        record(e);
    }
    void playbackLoadPagesLoaded(bool loaded, const std::vector<std::shared_ptr<VyxPage>>& pages) override {
        Event e = make("pagesLoaded");
        e.loaded = loaded;
        e.count = pages.size();
        // Keeps the first page as a sample; the number of pages is in count. An empty list leaves
        // the model null.
        if (!pages.empty()) e.model = pages.front();
        record(e);
    }
    void playbackLoadPagesError(const VyxFailedPages& errors) override {
        Event e = make("pagesError");
        e.count = errors.size();
        if (!errors.empty()) e.second = errors.front().second;
        record(e);
    }
    void playbackLoadProjectPagesLoaded(bool loaded, const std::string& path,
                                        const std::shared_ptr<VyxProject>& project) override {
        Event e = make("projectPagesLoaded");
        e.loaded = loaded;
        e.first = path;
        e.model = project;
        record(e);
    }
    void playbackLoadProjectPagesError(const std::string& path, const std::string& error) override {
        Event e = make("projectPagesError");
        e.first = path;
        e.second = error;
        record(e);
    }
    void playbackChanged(const VyxPlaybackI* playback) override {
        Event e = make("changed");
        e.playback = playback;
        // Copied during the callback, because the playback's state moves on and a later look would
        // show a different one.
        e.playState = playback->getState().playState;
        e.selected = playback->getState().selected;
        record(e);
    }
    // Recorded although no test expects it, so an unexpected report shows up as an extra event or
    // a wrong kind.
    void playbackSelectionChanged(const VyxPlaybackI*, bool) override { record(make("selectionChanged")); }

    // Counts everything since the last clear, not just new events. The predicate is checked before
    // sleeping, so a report that came in earlier is not missed; false means the time ran out.
    bool waitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPlayerPatience, [&] { return m_events.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can look through it while another thread goes
    // on recording.
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    static Event make(const char* kind) {
        Event e;
        e.kind = kind;
        // Has to be read here, on the thread that delivers the report; by the time the test looks
        // at the event, that information would be lost.
        e.onWorker = onPlayerResourceWorker();
        e.thread = std::this_thread::get_id();
        return e;
    }

    void record(const Event& e) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(e);
        }
        // Notifies after the lock is released, so a woken waiter can take the mutex at once.
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

class PlaybackPlayerTest : public ResourcesFolderTest {
protected:
    void SetUp() override {
        ResourcesFolderTest::SetUp();
        // The top render and the resource manager come first, because the player is built on both.
        // The listener is added after the player's init, so nothing reported during init is among
        // the recorded events.
        top = std::make_unique<VyxTopRender>(2, VyxThread::Normal);
        top->init();
        top->prepareToPlay(kPlayerBlock, 48000.0);
        out.init(2, kPlayerBlock);
        resources.init();
        resources.getWorker().installProvider(new VyxResourceProviderFile());
        player = std::make_unique<VyxPlaybackPlayer>(*top, resources, false);
        player->init();
        player->addListener(&listener);
    }

    void TearDown() override {
        // The player goes before the resource manager and the top render it refers to. It is null
        // when a test has already reset it.
        if (player) {
            player->deinit();
            player.reset();
        }
        resources.deinit();
        top.reset();
        ResourcesFolderTest::TearDown();
    }

    // Renders blocks on this thread, as the render worker would; keeps the loudest
    // sample seen.
    void pump(int blocks) {
        // loudest only ever rises here. A test that wants to measure silence has to set it back to
        // 0 first.
        for (int i = 0; i < blocks; ++i) {
            top->read(out);
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < kPlayerBlock; ++f) loudest = std::max(loudest, std::fabs(out.getReadPointer(c)[f]));
        }
    }

    // Pumps until the playback's stored play state is `state`; false after 30 s of audio.
    bool pumpUntil(const VyxPlaybackI* playback, VyxRenderState state) {
        // 3000 blocks of 10 ms make the 30 s. The state is looked at before each block, so a state
        // already reached costs no audio.
        for (int i = 0; i < 3000; ++i) {
            if (playback->getState().playState == static_cast<int32_t>(state)) return true;
            pump(1);
        }
        return false;
    }

    // Loads a generated project by path and waits for the single report. It needs an empty event
    // list on entry, since the first event is taken as the answer, and leaves an empty one behind.
    // Any other report than a loaded project gives null, which callers check.
    std::shared_ptr<VyxProject> loadGenerated(const std::string& id, int pages) {
        const std::string path = generateProject(id, pages);
        EXPECT_TRUE(player->loadProjectPagesAsync(path));
        EXPECT_TRUE(listener.waitFor(1));
        const auto events = listener.events();
        listener.clear();
        if (events.empty() || events[0].kind != "projectPagesLoaded") return nullptr;
        return std::static_pointer_cast<VyxProject>(events[0].model);
    }

    // The cast is unchecked, so the index must be that of a page directly below the project.
    static std::shared_ptr<VyxPage> pageOf(const std::shared_ptr<VyxProject>& project, size_t index) {
        return std::static_pointer_cast<VyxPage>(project->getAt(index));
    }

    // Filters by channel and severity, so lines from other parts of the engine do not disturb
    // exact comparisons.
    std::vector<std::string> lines(const VyxTraceClient* channel, VyxSeverity severity) const {
        std::vector<std::string> result;
        for (const auto& line : m_capture->lines())
            if (line.channel == channel->getName() && line.severity == severity) result.push_back(line.message);
        return result;
    }

    std::unique_ptr<VyxTopRender> top;
    VyxAudioBuffer<float> out;
    float loudest = 0.0f;
    VyxResourceManager resources;
    std::unique_ptr<VyxPlaybackPlayer> player;
    // Declared after the player and so destroyed before it, but TearDown has released the player
    // by then.
    RecordingPlayerListener listener;
};

TEST_F(PlaybackPlayerTest, NewPlayerHoldsOnlyItsRootPlayback) {
    VyxPlaybackI* root = player->getRootPlayback();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->getModel(), nullptr);
    EXPECT_EQ(root->getModel()->getType(), VyxBase::Type::Model);
    EXPECT_EQ(root->getModel()->getId(), "copper_whistle");
    EXPECT_EQ(root->count(), 0u);
    EXPECT_TRUE(player->getProjectPlaybacks().empty());
    EXPECT_TRUE(player->getPagePlaybacks().empty());
    EXPECT_TRUE(player->getLoadedProjects().empty());
    EXPECT_TRUE(player->getLoadedPages().empty());
    // Started: prepared and selected, its render node below the stack's render root.
    EXPECT_TRUE(root->getState().prepared);
    EXPECT_TRUE(root->getState().selected);
    EXPECT_NE(root->getRender()->getParent(), nullptr);
    const auto info = lines(VYX_LOGICclient, VyxSeverity::Info);
    EXPECT_NE(std::find(info.begin(), info.end(), "VyxPlaybackPlayer creating root playback"), info.end());
}

TEST_F(PlaybackPlayerTest, LoadResultsArriveOnTheResourceWorker) {
    const std::string path = generateProject("demo", 2);
    // All three requests are accepted at once, even the one for a missing project. The results
    // come back in the order of the requests, which the checks by index rely on.
    ASSERT_TRUE(player->loadProjectPagesAsync(path));
    ASSERT_TRUE(player->loadProjectAsync("demo"));
    ASSERT_TRUE(player->loadProjectAsync("missing"));
    ASSERT_TRUE(listener.waitFor(3));
    const auto events = listener.events();
    ASSERT_EQ(events.size(), 3u);
    for (const Event& e : events) EXPECT_TRUE(e.onWorker) << e.kind;
    EXPECT_EQ(events[0].kind, "projectPagesLoaded");
    EXPECT_TRUE(events[0].loaded);
    EXPECT_EQ(events[0].first, path);
    EXPECT_EQ(events[0].model->count(), 2u);
    EXPECT_EQ(events[1].kind, "projectLoaded");
    EXPECT_TRUE(events[1].loaded);
    EXPECT_EQ(events[1].model->getId(), "demo");
    EXPECT_EQ(events[2].kind, "projectError");
    EXPECT_EQ(events[2].first, "missing");
    EXPECT_FALSE(events[2].second.empty());
    const auto info = lines(VYX_LOGICclient, VyxSeverity::Info);
    // Two loads succeed, but the line is written once.
    EXPECT_EQ(std::count(info.begin(), info.end(), "loaded Project playback!"), 1);

    // Loaded once: by id it is refused now; by path nothing is checked.
    EXPECT_FALSE(player->loadProjectAsync("demo"));
    // Loading the same project by path and by id gives two separate trees of 2 pages, hence 4
    // pages, while the id list has a single entry.
    EXPECT_EQ(player->getLoadedProjects().size(), 2u);
    EXPECT_EQ(player->getLoadedPages().size(), 4u);
    EXPECT_EQ(player->getInstalledProjecIdtList().size(), 1u);
}

TEST_F(PlaybackPlayerTest, RemovalsReportInsideTheRemovingCall) {
    auto project = loadGenerated("demo", 2);
    ASSERT_NE(project, nullptr);
    const VyxUuid pageUuid = pageOf(project, 0)->getUuid();

    // Pages of a loaded project are found but stay part of it.
    EXPECT_TRUE(player->removePages({pageUuid, VyxUuid::create()}));
    auto events = listener.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "pagesLoaded");
    EXPECT_FALSE(events[0].loaded);
    EXPECT_EQ(events[0].count, 1u);
    // The report has arrived when the call returns, on the calling thread, so no wait is needed.
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    listener.clear();

    // Removing an unknown project also returns true but reports nothing, unlike the removal of
    // unknown pages, which sends an empty report.
    EXPECT_TRUE(player->removeProject(std::string("nope")));
    EXPECT_TRUE(player->removeProject(VyxUuid::create()));
    EXPECT_TRUE(listener.events().empty());

    EXPECT_TRUE(player->removeProject(project->getUuid()));
    events = listener.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "projectLoaded");
    EXPECT_FALSE(events[0].loaded);
    EXPECT_EQ(events[0].model, project);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(player->getLoadedProjects().empty());
    // Nothing played it, so the removed tree was released at once.
    EXPECT_EQ(project->count(), 0u);
}

TEST_F(PlaybackPlayerTest, RemovingUnknownPagesStillReportsOnce) {
    // With no match at all there is still one report, with a count of 0, so a listener gets an
    // answer to each call.
    EXPECT_TRUE(player->removePages({VyxUuid::create(), VyxUuid::create()}));
    const auto events = listener.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "pagesLoaded");
    EXPECT_FALSE(events[0].loaded);
    EXPECT_EQ(events[0].count, 0u);
}

TEST_F(PlaybackPlayerTest, PagesLoadByLocationAndAreRefusedOnceLoaded) {
    const auto written = writeProject("small", {"p1", "p2", "p3"});
    const std::string document = "small/project.vyxmodel";
    // A page is addressed by its document's path and its uuid; the rest of the document is not
    // loaded, as the page count of 1 further down shows.
    ASSERT_TRUE(player->loadPagesAsync({{document, written.pageUuids[0]}}));
    ASSERT_TRUE(listener.waitFor(1));
    auto events = listener.events();
    ASSERT_EQ(events[0].kind, "pagesLoaded");
    EXPECT_TRUE(events[0].loaded);
    EXPECT_TRUE(events[0].onWorker);
    listener.clear();

    // One of three already loaded: none of them is queued.
    EXPECT_FALSE(player->loadPagesAsync(
        {{document, written.pageUuids[1]}, {document, written.pageUuids[0]}, {document, written.pageUuids[2]}}));
    // Still the first page alone: the two that were not yet loaded were refused along with it.
    EXPECT_EQ(player->getLoadedPages().size(), 1u);

    // A document that does not exist is accepted when queued. The failure comes later, as an error
    // report from the worker.
    ASSERT_TRUE(player->loadPagesAsync({{"elsewhere/none.vyxmodel", written.pageUuids[1]}}));
    ASSERT_TRUE(listener.waitFor(1));
    events = listener.events();
    EXPECT_EQ(events[0].kind, "pagesError");
    EXPECT_EQ(events[0].count, 1u);
    EXPECT_TRUE(events[0].onWorker);
    listener.clear();

    // A page loaded by location is released with its removal.
    auto page = player->getLoadedPages().front();
    EXPECT_TRUE(player->removePages({written.pageUuids[0]}));
    EXPECT_TRUE(player->getLoadedPages().empty());
    EXPECT_EQ(page->getParent(), nullptr);
}

TEST_F(PlaybackPlayerTest, ResultsOfAnotherModelLoadAndEmptyPageListsAreIgnored) {
    // A second loader stands in as the foreign source. The player takes results only from its own
    // loader, so the three reports from this one are dropped.
    VyxModelLoad other(&resources);
    auto project = std::make_shared<VyxProject>();
    player->loadedProject(&other, project);
    player->loadedProjectError(&other, "a", "b");
    player->loadedPagesError(&other, {});
    // Here the source is the right one, but a null project and an empty page list carry nothing to
    // report.
    player->loadedProject(&player->getModelLoad(), nullptr);
    player->loadedPages(&player->getModelLoad(), {});
    EXPECT_TRUE(listener.events().empty());
    // An empty error list from the player's own loader is passed on all the same, unlike an empty
    // page list.
    player->loadedPagesError(&player->getModelLoad(), {});
    EXPECT_EQ(listener.events().size(), 1u);
}

TEST_F(PlaybackPlayerTest, ListenerRegisteredTwiceHearsOnce) {
    player->addListener(&listener);
    player->addListener(nullptr);
    // Used as a trigger: removing an empty list still reports once, so the number of events shows
    // how often the listener is registered.
    player->removePages({});
    EXPECT_EQ(listener.events().size(), 1u);
    // One removal is enough after two registrations, and the count stays at 1.
    player->removeListener(&listener);
    player->removePages({});
    EXPECT_EQ(listener.events().size(), 1u);
}

TEST_F(PlaybackPlayerTest, PagePlaybackIsCreatedSelectedPlaysAndStops) {
    auto project = loadGenerated("demo", 2);
    ASSERT_NE(project, nullptr);
    auto page = pageOf(project, 0);

    VyxPlaybackI* playback = player->createPlayback(page->getUuid(), false, false);
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->getModel(), page);
    // The page's project has no playback of its own here, so the page's playback goes directly
    // below the root.
    EXPECT_EQ(playback->getParent(), player->getRootPlayback());
    EXPECT_TRUE(player->getPagePlaybacks().contains(playback));
    // Creating the playback registers its parameters; the same query is empty again once it is
    // destroyed.
    EXPECT_FALSE(player->getParameterManager().getParameterPaths(true).empty());
    EXPECT_TRUE(listener.events().empty());

    // The selection is reported inside the call only when it changes the play state;
    // starting and playing arrive from the render side.
    ASSERT_TRUE(player->selectPageInstant(playback, true, 0));
    // The state changes only as blocks are rendered, so without pumping the playback would never
    // reach Playing.
    ASSERT_TRUE(pumpUntil(playback, VyxRenderState::Playing));
    EXPECT_TRUE(playback->getState().selected);
    // Two more seconds of audio give the patterns time to be heard before the level is checked.
    pump(200);
    EXPECT_GT(loudest, 0.01f) << "the page's patterns reach the output";

    // A fade of 100 ms spans 10 blocks, so the stop is awaited by rendering as well.
    ASSERT_TRUE(player->selectPageInstant(playback, false, 100));
    ASSERT_TRUE(pumpUntil(playback, VyxRenderState::Stopped));
    EXPECT_FALSE(playback->getState().selected);

    const auto events = listener.events();
    ASSERT_FALSE(events.empty());
    std::vector<int32_t> states;
    for (const Event& e : events) {
        EXPECT_EQ(e.kind, "changed");
        EXPECT_EQ(e.playback, playback);
        // Keeps just the changes of the play state, since several reports in a row can carry the
        // same one.
        if (states.empty() || states.back() != e.playState) states.push_back(e.playState);
    }
    EXPECT_EQ(states.back(), 0);
    EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), 3), states.end());

    VyxPlaybackI* const before = playback;
    EXPECT_TRUE(player->destroyPlayback(&playback));
    // destroyPlayback takes the address of the pointer but leaves its value as it was. From here
    // on the pointer is good for comparison only.
    EXPECT_EQ(playback, before);
    EXPECT_TRUE(player->getPagePlaybacks().empty());
    EXPECT_EQ(player->getRootPlayback()->count(), 0u);
    EXPECT_TRUE(player->getParameterManager().getParameterPaths(true).empty());
    // The playback had stopped before it was destroyed, so no error line is written; the next test
    // covers the other case.
    EXPECT_TRUE(lines(VYX_LOGICclient, VyxSeverity::Error).empty());
}

TEST_F(PlaybackPlayerTest, DestroyingAPlayingPageIsReportedAndGoesOn) {
    auto project = loadGenerated("demo", 1);
    ASSERT_NE(project, nullptr);
    VyxPlaybackI* playback = player->createPlayback(pageOf(project, 0)->getUuid(), false, false);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(player->selectPageInstant(playback, true, 0));
    ASSERT_TRUE(pumpUntil(playback, VyxRenderState::Playing));
    // A playback that is still playing is destroyed all the same and the call returns true. The
    // error line is the only difference.
    EXPECT_TRUE(player->destroyPlayback(&playback));
    EXPECT_EQ(lines(VYX_LOGICclient, VyxSeverity::Error),
              std::vector<std::string>{"Deinstalled playback, but not in stopped state!!!!"});
    // Renders on after the removal, to show that the stack still runs without the page.
    pump(5);
    EXPECT_TRUE(player->getPagePlaybacks().empty());
}

TEST_F(PlaybackPlayerTest, ProjectPlaybackCarriesItsPagesAndNewPagesJoinIt) {
    auto project = loadGenerated("demo", 2);
    ASSERT_NE(project, nullptr);
    VyxPlaybackI* projectPlayback = player->createPlayback(project->getUuid(), false, false);
    ASSERT_NE(projectPlayback, nullptr);
    EXPECT_TRUE(player->getProjectPlaybacks().contains(projectPlayback));
    EXPECT_EQ(projectPlayback->getParent(), player->getRootPlayback());
    // Creating the project's playback also created one for each of its 2 pages.
    EXPECT_EQ(player->getPagePlaybacks().size(), 2u);

    // This page already has a playback. A second one is allowed and goes below the project's
    // playback rather than the root, which makes 3.
    VyxPlaybackI* extra = player->createPlayback(pageOf(project, 1)->getUuid(), false, false);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->getParent(), projectPlayback);
    EXPECT_EQ(player->getPagePlaybacks().size(), 3u);

    EXPECT_TRUE(player->selectProject(std::string("demo"), true));
    EXPECT_TRUE(player->selectProject(project->getUuid(), false));
    // The children of the project's playback are its page playbacks, so at(0) can be selected as a
    // page.
    EXPECT_TRUE(player->selectPageInstant2(projectPlayback->at(0), true, 10));
    EXPECT_TRUE(player->unSelectAllPagesInstant(std::string("demo"), 10));
    EXPECT_TRUE(player->unSelectAllPagesInstant(project->getUuid(), 10));

    // Removing the project takes its playbacks with it.
    EXPECT_TRUE(player->removeProject(std::string("demo")));
    EXPECT_TRUE(player->getProjectPlaybacks().empty());
    EXPECT_TRUE(player->getPagePlaybacks().empty());
    EXPECT_EQ(player->getRootPlayback()->count(), 0u);
}

TEST_F(PlaybackPlayerTest, CreateAndDestroyRefuseWhatTheyDoNotKnow) {
    EXPECT_EQ(player->createPlayback(VyxUuid::create(), false, false), nullptr);
    VyxPlaybackI* none = nullptr;
    EXPECT_FALSE(player->destroyPlayback(&none));
    EXPECT_FALSE(player->destroyPlayback(nullptr));
    auto model = std::make_shared<VyxPage>();
    testing::RecordingPlaybackControl control;
    // Built by the test and unknown to the player. It lives on the stack, so the player has to
    // refuse it without deleting it.
    VyxPlaybackElementV2 foreign(model, control, new VyxPlaybackRenderElement(model));
    VyxPlaybackI* pointer = &foreign;
    EXPECT_FALSE(player->destroyPlayback(&pointer));
    // The root itself is neither a project nor a page.
    VyxPlaybackI* root = player->getRootPlayback();
    EXPECT_FALSE(player->destroyPlayback(&root));
}

struct WarningCase {
    const char* name;
    std::function<bool(VyxPlaybackPlayer&)> call;
    const char* warning;  // nullptr: refused without a line
};

TEST_F(PlaybackPlayerTest, SelectionsOfUnknownPlaybacksAreRefused) {
    // The fixture's own address, not a playback at all. This works only as long as the player
    // compares the pointer with those it knows and does not read through it.
    const VyxPlaybackI* stranger = reinterpret_cast<const VyxPlaybackI*>(this);
    const WarningCase cases[] = {
        {"ProjectById", [](VyxPlaybackPlayer& p) { return p.selectProject(std::string("x"), true); },
         "VyxPlaybackPlayer::selectProject playback not found"},
        {"ProjectByUuid", [](VyxPlaybackPlayer& p) { return p.selectProject(VyxUuid::create(), true); }, nullptr},
        {"ProjectByPlayback", [&](VyxPlaybackPlayer& p) { return p.selectProject(stranger, true); },
         "VyxPlaybackPlayer::selectProject playback not found"},
        {"InstantByPlayback", [&](VyxPlaybackPlayer& p) { return p.selectPageInstant(stranger, true, 0); },
         "VyxPlaybackPlayer::selectPageInstant playback not found"},
        {"InstantById", [](VyxPlaybackPlayer& p) { return p.selectPageInstant(std::string("x"), true, 0); },
         "VyxPlaybackPlayer::selectPageInstant playback not found"},
        {"InstantByUuid", [](VyxPlaybackPlayer& p) { return p.selectPageInstant(VyxUuid::create(), true, 0); },
         "VyxPlaybackPlayer::selectPageInstant playback not found"},
        {"Instant2", [&](VyxPlaybackPlayer& p) { return p.selectPageInstant2(stranger, true, 0); },
         "VyxPlaybackPlayer::selectPageInstant2 playback not found"},
        {"AdaptiveByPlayback", [&](VyxPlaybackPlayer& p) { return p.selectPageAdaptive(stranger, true, false); },
         "VyxPlaybackPlayer::selectPageAdaptive playback: not found"},
        {"AdaptiveById", [](VyxPlaybackPlayer& p) { return p.selectPageAdaptive(std::string("x"), true, true); },
         nullptr},
        {"AdaptiveByUuid", [](VyxPlaybackPlayer& p) { return p.selectPageAdaptive(VyxUuid::create(), true, true); },
         nullptr},
    };
    for (const WarningCase& c : cases) {
        // Starts each case with an empty capture, so the comparison covers the lines of that one
        // call.
        restartCapture();
        EXPECT_FALSE(c.call(*player)) << c.name;
        const auto warnings = lines(VYX_LOGICclient, VyxSeverity::Warning);
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.name;
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.name;
        }
    }
    // A null playback is refused too.
    EXPECT_FALSE(player->selectPlayback(nullptr));
}

TEST_F(PlaybackPlayerTest, SelectionLinesNameThePageAndTheTransition) {
    auto project = loadGenerated("demo", 1);
    ASSERT_NE(project, nullptr);
    VyxPlaybackI* playback = player->createPlayback(pageOf(project, 0)->getUuid(), false, false);
    ASSERT_NE(playback, nullptr);
    restartCapture();
    // The lines compared below are written at warning severity although all four calls succeed.
    EXPECT_TRUE(player->selectPageInstant(pageOf(project, 0)->getUuid(), true, -5));
    EXPECT_TRUE(player->selectPageInstant(std::string("demo.page0"), false, 40));
    EXPECT_TRUE(player->selectPageInstant2(playback, false, 10));
    EXPECT_TRUE(player->selectPageInstant2(playback, true, -5));
    // At 48 kHz one millisecond is 48 frames, so 40 ms become 1920 and 10 ms become 480.
    // selectPageInstant raises -5 to 0, whereas selectPageInstant2 turns it into -5 * 48 = -240.
    EXPECT_EQ(lines(VYX_LOGICclient, VyxSeverity::Warning),
              (std::vector<std::string>{
                  "VyxPlaybackPlayer::selectPageInstant playback: {Page:page0} select:1 fade_time:-5 t:{Transition: "
                  "Instant:fade:0}",
                  "VyxPlaybackPlayer::selectPageInstant playback: {Page:page0} select:0fade_time:40 t:{Transition: "
                  "Instant:fade:1920}",
                  "VyxPlaybackPlayer::selectPageInstant2 playback: {Page:page0} fast:0 fade_time:10 t:{Transition: "
                  "Instant:fade:480}",
                  // The second form passes a negative fade time on unchanged.
                  "VyxPlaybackPlayer::selectPageInstant2 playback: {Page:page0} fast:1 fade_time:-5 t:{Transition: "
                  "Instant:fade:-240}",
              }));
    // These calls come after the comparison, so any lines they write do not count. Selecting the
    // same playback twice in a row succeeds both times.
    EXPECT_TRUE(player->selectPageAdaptive(playback, true, true));
    EXPECT_TRUE(player->selectPlayback(playback));
    EXPECT_TRUE(player->selectPlayback(playback));
}

TEST_F(PlaybackPlayerTest, StateReportsFollowTheRenderNode) {
    auto model = std::make_shared<VyxPage>();
    model->setId("loose");
    auto* render = new VyxPlaybackRenderElement(model);
    // Uses the player's control but was not created by the player. The notify methods are called
    // on it directly, so each step tests one report without any rendering by the top render.
    VyxPlaybackElementV2 playback(model, player->getPlaybackControl(), render);

    // Selected while stopped: stored, nothing to report.
    player->notifyPlaybackSelection(&playback, true);
    EXPECT_TRUE(playback.getState().selected);
    EXPECT_TRUE(listener.events().empty());
    player->notifyPlaybackSelection(&playback, true);
    EXPECT_TRUE(listener.events().empty());
    // Unselected while stopped: reported although the play state stays stopped.
    player->notifyPlaybackSelection(&playback, false);
    ASSERT_EQ(listener.events().size(), 1u);
    EXPECT_FALSE(listener.events()[0].selected);
    // The state argument is not what counts: the render node's state is.
    player->notifyPlaybackState(&playback, false, VyxRenderState::Playing);
    EXPECT_EQ(listener.events().size(), 1u);
    // With force set, the report goes out even though the render node is still stopped and nothing
    // has changed.
    player->notifyPlaybackState(&playback, true, VyxRenderState::Playing);
    ASSERT_EQ(listener.events().size(), 2u);
    EXPECT_EQ(listener.events()[1].playState, 0);

    // Starts the node at position 0 without a fade. The update at 4800, ten blocks later, is past
    // that start, so the node leaves the stopped state.
    VyxStartData start = vyxUndefinedStartData();
    start.startAbs = 0;
    start.fadeInLength = 0;
    render->prepareToPlay(48000.0, kPlayerBlock);
    render->prepare();
    render->setStart(0, start);
    render->update(4800, kPlayerBlock);
    // The next check proves something only if the node's state differs from the Stopped passed in,
    // so the test ends here if it does not.
    ASSERT_NE(render->getState(), VyxRenderState::Stopped);
    player->notifyPlaybackState(&playback, false, VyxRenderState::Stopped);
    ASSERT_EQ(listener.events().size(), 3u);
    EXPECT_EQ(listener.events()[2].playState, static_cast<int32_t>(render->getState()));
}

TEST_F(PlaybackPlayerTest, StackVolumeSilencesTheWholeStack) {
    auto project = loadGenerated("demo", 1);
    ASSERT_NE(project, nullptr);
    VyxPlaybackI* playback = player->createPlayback(pageOf(project, 0)->getUuid(), false, false);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(player->selectPageInstant(playback, true, 0));
    ASSERT_TRUE(pumpUntil(playback, VyxRenderState::Playing));
    pump(100);
    EXPECT_GT(loudest, 0.01f);
    // A fade under a second applies at once.
    player->setStackVolume(0.0f, 500);
    // Lets the new volume take effect before measuring. loudest is then reset, because it still
    // holds the peak from before, and one second of audio is measured afresh.
    pump(2);
    loudest = 0.0f;
    pump(100);
    EXPECT_LT(loudest, 1e-3f);
    // The volume changes what is heard, not the play state: the page goes on playing in silence.
    EXPECT_EQ(playback->getState().playState, static_cast<int32_t>(VyxRenderState::Playing));
}

TEST_F(PlaybackPlayerTest, DeinitLeavesNothingInstalled) {
    auto project = loadGenerated("demo", 2);
    ASSERT_NE(project, nullptr);
    ASSERT_NE(player->createPlayback(project->getUuid(), false, false), nullptr);
    // Adds a second playback for a page the project's playback already carries, so deinit has
    // nested and doubled playbacks to take down.
    ASSERT_NE(player->createPlayback(pageOf(project, 0)->getUuid(), false, false), nullptr);
    // Fetched before deinit and read after it, so the root's render node must survive deinit and
    // go only with the player.
    VyxPlaybackRenderI* rootRender = player->getRootPlayback()->getRender();
    player->deinit();
    EXPECT_TRUE(player->getProjectPlaybacks().empty());
    EXPECT_TRUE(player->getPagePlaybacks().empty());
    EXPECT_TRUE(player->getLoadedProjects().empty());
    EXPECT_EQ(rootRender->getParent(), nullptr);
    EXPECT_TRUE(player->getParameterManager().getParameterPaths(true).empty());
    // The player released the loaded tree.
    EXPECT_EQ(project->count(), 0u);
    // Leaves the pointer null, so TearDown skips the player and deinit is not called again.
    player.reset();
}

}  // namespace
}  // namespace Vyx::Cre
