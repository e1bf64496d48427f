/*
 * Checks how player events become records for the client's callables. Events enter through the
 * listener that getHandler returns. Load events reach their callable before the handler call
 * returns, while play states are queued and delivered apart from the raising thread, so a test
 * calls waitUntilDelivered before it reads them. A load event still waits for the states queued
 * ahead of it, which keeps one common order. The largest test drives a real render worker through
 * a hand-pumped device to show that a slow callable does not hold up rendering.
 */
#include "control/vyx_callback_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/vyx_audio_device_null.h"
#include "control/vyx_playback_base.h"
#include "dsp/vyx_render_base.h"
#include "model/vyx_model.h"
#include "playback_test_doubles.h"
#include "render/vyx_render_worker.h"
#include "render/vyx_top_render.h"
#include "trace_capture.h"

namespace Vyx::Cre {
namespace {

using testing::RecordingPlaybackControl;
using testing::TraceCapture;
using Callbacks = VyxCallbackManager::VyxCallbacks;
using ProjectResult = VyxUserCallbacksI::VyxUserLoadProjectResult;
using PagesResult = VyxUserCallbacksI::VyxUserLoadPagesResult;
using StateResult = VyxUserCallbacksI::VyxUserPlaybackState;

// Gives a model an id and a fresh uuid; tests compare the uuid with the identifier in the record.
template <typename T>
std::shared_ptr<T> named(const std::string& id) {
    auto object = std::make_shared<T>();
    object->setId(id);
    return object;
}

// Each callable appends to its own vector, so both the number and the order of the reports can be
// checked. The vectors have no lock: states may be read only after waitUntilDelivered, while
// projects and pages are complete once the handler call returns.
class VyxCallbackManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        callbacks.registerLoadProject(true, [this](const ProjectResult& r) { projects.push_back(r); });
        callbacks.registerLoadPages(true, [this](const std::vector<PagesResult>& r) { pages.push_back(r); });
        callbacks.registerPlaybackState(true, [this](const StateResult& r) { states.push_back(r); });
    }

    VyxPlayerControlI::VyxListener& handler() { return callbacks.getHandler(); }

    Callbacks callbacks;
    std::vector<ProjectResult> projects;
    std::vector<std::vector<PagesResult>> pages;
    std::vector<StateResult> states;
};

TEST_F(VyxCallbackManagerTest, ProjectEventsBecomeOneRecordEach) {
    auto project = named<VyxProject>("proj");
    handler().playbackLoadProjectLoaded(true, project);
    // The flag false reports a removal, which is a success with loaded false; a failure has both
    // flags false.
    handler().playbackLoadProjectLoaded(false, project);
    handler().playbackLoadProjectError("wanted", "not installed");
    handler().playbackLoadProjectPagesLoaded(true, "proj/project.vyxmodel", project);
    handler().playbackLoadProjectPagesError("gone/project.vyxmodel", "missing");

    struct Row {
        const char* name;
        VyxUuid identifier;
        std::string projectId;
        bool loaded;
        bool success;
        std::string error;
        std::string path;
    };
    // Failures carry a default VyxUuid, as there is no project to name. A failure by id keeps the
    // wanted id in projectId, while a failure by path leaves projectId empty and fills path
    // instead.
    const Row rows[] = {
        {"loaded", project->getUuid(), "proj", true, true, "", ""},
        {"removed", project->getUuid(), "proj", false, true, "", ""},
        {"failed by id", VyxUuid(), "wanted", false, false, "not installed", ""},
        {"loaded by path", project->getUuid(), "proj", true, true, "", "proj/project.vyxmodel"},
        {"failed by path", VyxUuid(), "", false, false, "missing", "gone/project.vyxmodel"},
    };
    ASSERT_EQ(projects.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(projects[i].identifier, rows[i].identifier);
        EXPECT_EQ(projects[i].projectId, rows[i].projectId);
        EXPECT_EQ(projects[i].loaded, rows[i].loaded);
        EXPECT_EQ(projects[i].success, rows[i].success);
        EXPECT_EQ(projects[i].error, rows[i].error);
        EXPECT_EQ(projects[i].path, rows[i].path);
    }
    project->destroy();
}

TEST_F(VyxCallbackManagerTest, ALoadedModelThatIsNoProjectSendsNothing) {
    // The event takes any model, so a page can be passed; like a null pointer, it is dropped
    // without a record, not reported as an error.
    handler().playbackLoadProjectLoaded(true, named<VyxPage>("page"));
    handler().playbackLoadProjectLoaded(true, nullptr);
    handler().playbackLoadProjectPagesLoaded(true, "x", nullptr);
    EXPECT_TRUE(projects.empty());
}

TEST_F(VyxCallbackManagerTest, PagesAreReportedOneRecordPerPageInOrder) {
    auto first = named<VyxPage>("a");
    auto second = named<VyxPage>("b");
    handler().playbackLoadPagesLoaded(true, {first, second});
    handler().playbackLoadPagesLoaded(false, {second});
    // An empty removal tells the client nothing.
    handler().playbackLoadPagesLoaded(false, {});
    const VyxUuid missing = VyxUuid::create();
    // The second entry has no error text, yet it must still produce a record: an entry in this
    // list means failure, whatever its text.
    handler().playbackLoadPagesError({{missing, "Model not found"}, {first->getUuid(), ""}});

    // Four calls give three reports because the empty removal is dropped.
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[0].size(), 2u);
    EXPECT_EQ(pages[0][0].identifier, first->getUuid());
    EXPECT_EQ(pages[0][1].identifier, second->getUuid());
    EXPECT_TRUE(pages[0][1].loaded && pages[0][1].success && pages[0][1].error.empty());
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_FALSE(pages[1][0].loaded);
    EXPECT_TRUE(pages[1][0].success);
    ASSERT_EQ(pages[2].size(), 2u);
    EXPECT_EQ(pages[2][0].identifier, missing);
    EXPECT_FALSE(pages[2][0].loaded || pages[2][0].success);
    EXPECT_EQ(pages[2][0].error, "Model not found");
    EXPECT_EQ(pages[2][1].identifier, first->getUuid());
}

TEST_F(VyxCallbackManagerTest, PlaybackStatesOfProjectsAndPagesOnlyWithStatesOutsideOneToThreeAsStopped) {
    RecordingPlaybackControl control;
    auto page = named<VyxPage>("page");
    auto module = named<VyxModule>("module");
    VyxPlaybackBase pagePlayback(page, control, nullptr);
    VyxPlaybackBase modulePlayback(module, control, nullptr);

    handler().playbackChanged(&modulePlayback);
    handler().playbackChanged(nullptr);
    // Without this wait the check for no states could pass merely because a report was still in
    // the queue.
    callbacks.waitUntilDelivered();
    EXPECT_TRUE(states.empty());

    struct Row {
        int32_t stored;
        bool selected;
        int32_t reported;
    };
    // Stored 1, 2 and 3 are passed on unchanged, while 4 and -1 are reported as 0. The selection
    // is passed on separately, so the row with 4 is reported as stopped but still selected.
    const Row rows[] = {{1, true, 1}, {2, true, 2}, {3, false, 3}, {0, false, 0}, {4, true, 0}, {-1, false, 0}};
    for (const Row& row : rows) {
        // Changing a copy of the current state leaves its other fields as they were.
        VyxPlaybackState state = pagePlayback.getState();
        state.playState = row.stored;
        state.selected = row.selected;
        pagePlayback.setState(state);
        handler().playbackChanged(&pagePlayback);
        callbacks.waitUntilDelivered();
        ASSERT_FALSE(states.empty());
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(states.back().state, row.reported);
        EXPECT_EQ(states.back().selected, row.selected);
        // The record carries the address of the playback itself, so a client can match a report to
        // the playback it came from.
        EXPECT_EQ(states.back().playback, &pagePlayback);
        EXPECT_EQ(states.back().identifier, page->getUuid());
    }
    // The selection-change form is answered like a change, its flag unused.
    handler().playbackSelectionChanged(&pagePlayback, true);
    callbacks.waitUntilDelivered();
    EXPECT_EQ(states.size(), std::size(rows) + 1);
    // The flag passed was true, but the record takes its selection from the playback's state,
    // which is still false from the last row.
    EXPECT_FALSE(states.back().selected);
}

TEST(VyxCallbackManager, PlaybackStateLineIsWrittenOnlyWithACallable) {
    TraceCapture capture({VYX_USERclient});
    RecordingPlaybackControl control;
    auto page = named<VyxPage>("page");
    VyxPlaybackBase playback(page, control, nullptr);
    VyxPlaybackState state;
    state.playState = 2;
    state.selected = true;
    playback.setState(state);

    Callbacks callbacks;
    // With no callable registered, the event leaves no trace line either, so the capture has to
    // stay empty.
    callbacks.getHandler().playbackChanged(&playback);
    callbacks.waitUntilDelivered();
    EXPECT_TRUE(capture.messages().empty());

    int calls = 0;
    callbacks.registerPlaybackState(true, [&calls](const StateResult&) { ++calls; });
    callbacks.getHandler().playbackChanged(&playback);
    callbacks.waitUntilDelivered();
    EXPECT_EQ(calls, 1);
    // The text form of a pointer depends on the standard library, so the expected address is
    // produced by a stream instead of being written out.
    std::ostringstream address;
    address << static_cast<const void*>(&playback);
    const std::vector<std::string> expected = {
        "VyxCallbackManager::callPlaybackState: PlaybackState:"
        "VyxUserPlaybackState:{uuid:" +
        page->getUuid().toString() + " ,playback:" + address.str() + " ,selected1 ,play_state:PLAYING ,}"};
    EXPECT_EQ(capture.messages(), expected);
}

TEST(VyxCallbackManager, StateNamesOutsideTheKnownStatesAreUnknown) {
    EXPECT_STREQ(vyxPlayStateName(0), "STOPPED");
    EXPECT_STREQ(vyxPlayStateName(3), "STOPPING");
    // The name function calls 4 UNKNOWN, whereas a report raised with a stored 4 arrives as 0, so
    // the mapping to stopped happens in the report and not in the name.
    EXPECT_STREQ(vyxPlayStateName(4), "UNKNOWN");
}

TEST(VyxCallbackManager, ACallableReplacedDuringADeliveryFinishesThatDeliveryAndServesNoOther) {
    Callbacks callbacks;
    std::vector<std::string> calls;
    // The first callable replaces itself while it is still running, so its delivery of "a" has to
    // finish although it is no longer registered. The nested callable refers to calls directly and
    // stays usable after the first one is gone.
    callbacks.registerLoadProject(true, [&](const ProjectResult& r) {
        calls.push_back("old:" + r.projectId);
        // A callable may replace the registry's callables while it runs.
        callbacks.registerLoadProject(true,
                                      [&](const ProjectResult& next) { calls.push_back("new:" + next.projectId); });
    });
    callbacks.getHandler().playbackLoadProjectError("a", "x");
    callbacks.getHandler().playbackLoadProjectError("b", "x");
    // No wait is needed: load events are delivered within the handler call, so "a" has already
    // installed the new callable when "b" is raised.
    EXPECT_EQ(calls, (std::vector<std::string>{"old:a", "new:b"}));

    // An empty callable clears the slot: events are dropped.
    callbacks.registerLoadProject(false, {});
    callbacks.getHandler().playbackLoadProjectError("c", "x");
    EXPECT_EQ(calls.size(), 2u);
}

// On every block, under the render lock on the render worker, the page playback
// changes its play state and the stack's handler is told, as the render side does.
class ReportingNode : public VyxRenderBase {
public:
    // The node keeps references only, so the playback, the handler and the counter must outlive
    // it.
    ReportingNode(VyxPlaybackBase& playback, VyxPlayerControlI::VyxListener& handler, int lastBlock,
                  const std::atomic<int>& delivered)
        : m_playback(playback), m_handler(handler), m_lastBlock(lastBlock), m_delivered(delivered) {}
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>&, uint64_t, int32_t) override {
        const int block = blocks.load();
        // After the last reported block the node only counts, so blocks the worker renders ahead
        // add no reports to the expected list.
        if (block < m_lastBlock) {
            VyxPlaybackState state = m_playback.getState();
            // The state runs through 0, 1, 2 and 3, all of which are reported unchanged; forty
            // blocks give each value ten times.
            state.playState = block % 4;
            m_playback.setState(state);
            m_handler.playbackChanged(&m_playback);
            // The count is read after playbackChanged has returned. If that call ran the callable
            // in place, all forty reports would be delivered by block 39 and the count would be 40
            // instead of less.
            if (block + 1 == m_lastBlock) deliveredWhenLastRendered = m_delivered.load();
        }
        // The block is counted last, so a thread that sees the count reach 40 also finds the final
        // report raised and deliveredWhenLastRendered set.
        blocks.fetch_add(1);
    }

    std::atomic<int> blocks{0};
    // The value -1 means that the last reported block has not been rendered yet.
    std::atomic<int> deliveredWhenLastRendered{-1};

private:
    VyxPlaybackBase& m_playback;
    VyxPlayerControlI::VyxListener& m_handler;
    const int m_lastBlock;
    const std::atomic<int>& m_delivered;
};

TEST(VyxCallbackManager, ACallableThatSleepsOnEveryReportDoesNotDelayRendering) {
    constexpr int kBlock = 256;
    constexpr int kReportedBlocks = 40;
    RecordingPlaybackControl control;
    auto page = named<VyxPage>("page");
    VyxPlaybackBase playback(page, control, nullptr);
    Callbacks callbacks;
    // The callable runs on a different thread from the test body, so the vector needs a lock; the
    // count is atomic because the render worker reads it too.
    std::mutex mutex;
    std::vector<int32_t> delivered;
    std::atomic<int> deliveredCount{0};
    callbacks.registerPlaybackState(true, [&](const StateResult& state) {
        // A host that copies and posts slowly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard lock(mutex);
            delivered.push_back(state.state);
        }
        // The count goes up after the state is stored, so it does not run ahead of the vector.
        deliveredCount.fetch_add(1);
    });

    VyxAudioDeviceNull device;
    ASSERT_TRUE(device.init(2, 48000, kBlock));
    // The node, the top render and the worker each point to the one declared before, so they are
    // destroyed in the reverse order, the worker first.
    ReportingNode node(playback, callbacks.getHandler(), kReportedBlocks, deliveredCount);
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    top.apply(&node);
    VyxRenderWorker worker(VyxThread::RealTime, &top, "Render Worker");
    worker.start();
    top.prepareToPlay(kBlock, 48000.0);
    worker.prepareToPlay(kBlock, 48000.0);
    worker.trigger();
    // The device's memory is wrapped, not copied, so the worker writes straight into the buffers
    // the device hands out.
    device.start([&worker](int channels, float** data, int frames) {
        VyxAudioBuffer<float> out(data, channels, frames);
        worker.read(out);
    });

    // The device pulls by hand as soon as the worker has refilled its ring; the wait is
    // only a bound, so that a worker stuck in a callable fails instead of hanging.
    std::vector<float> interleaved(2 * kBlock);
    // Before the first pull the worker is expected to have rendered three blocks, and each pull
    // makes room for one more. The target is capped at the reported blocks: with 37 pulls it is
    // min(40, 40), so the test does not wait for blocks beyond the fortieth.
    for (int pulled = 0; node.blocks.load() < kReportedBlocks; ++pulled) {
        // At most 20000 sleeps of a millisecond or more give the worker at least twenty seconds
        // per step before the assertion fails.
        for (int i = 0; i < 20000 && node.blocks.load() < std::min(pulled + 3, kReportedBlocks); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(node.blocks.load(), std::min(pulled + 3, kReportedBlocks));
        ASSERT_TRUE(device.pump(interleaved.data(), kBlock));
    }
    // Forty reports take two seconds to deliver; the render side did not wait for them.
    EXPECT_LT(node.deliveredWhenLastRendered.load(), kReportedBlocks);
    // The device stops first because its callback reads from the worker.
    device.stop();
    worker.stop();
    EXPECT_EQ(worker.getUnderruns(), 0);

    // Every report still arrives, in the order the render side raised them.
    callbacks.waitUntilDelivered();
    std::vector<int32_t> expected;
    for (int block = 0; block < kReportedBlocks; ++block) expected.push_back(block % 4);
    std::lock_guard lock(mutex);
    // Comparing the whole list catches a lost, doubled, merged or reordered report, which a count
    // alone would not.
    EXPECT_EQ(delivered, expected);
}

TEST(VyxCallbackManager, LoadEventsFollowThePlayStatesQueuedBeforeThem) {
    RecordingPlaybackControl control;
    auto page = named<VyxPage>("page");
    VyxPlaybackBase playback(page, control, nullptr);
    Callbacks callbacks;
    std::vector<std::string> order;
    // The two callables may run on different threads, as states are queued and page events are
    // delivered on the raising thread, so both lock the shared list.
    std::mutex mutex;
    callbacks.registerPlaybackState(true, [&](const StateResult& state) {
        std::lock_guard lock(mutex);
        order.push_back("state " + std::to_string(state.state));
    });
    callbacks.registerLoadPages(true, [&](const std::vector<PagesResult>& results) {
        std::lock_guard lock(mutex);
        order.push_back("pages " + std::to_string(results.size()));
    });
    VyxPlaybackState state;
    state.playState = 3;
    playback.setState(state);
    callbacks.getHandler().playbackChanged(&playback);
    // The playback changes while the first report may still be waiting. "state 3" must arrive all
    // the same, so a report holds the state from the moment it was raised, not from its delivery.
    state.playState = 0;
    playback.setState(state);
    callbacks.getHandler().playbackChanged(&playback);
    // The removal is delivered on this thread, after the two states queued before it.
    callbacks.getHandler().playbackLoadPagesLoaded(false, {page});
    // No waitUntilDelivered is needed here, because the page event comes back only after the
    // earlier states have been delivered.
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"state 3", "state 0", "pages 1"}));
}

}  // namespace
}  // namespace Vyx::Cre
