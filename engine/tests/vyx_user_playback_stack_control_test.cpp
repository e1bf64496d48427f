/*
 * Runs the user-facing playback stack control on real render, resource and playback managers, then
 * the factory that creates such controls. The fixture wires a control to the manager's player and
 * a callback object, generates a project on disk, loads it by path and blocks until the load
 * callback has stored a result. From there the tests look up pages by dotted path and compare
 * return values, volumes inside the render tree and the exact text of traced messages. Setup and
 * teardown order matters, because the objects are handed pointers to one another.
 */
#include "control/vyx_user_playback_stack_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "control/vyx_callback_manager.h"
#include "control/vyx_playback_manager.h"
#include "control/vyx_playback_player.h"
#include "control/vyx_user_playback_stack_factory.h"
#include "dsp/vyx_smooth_abs_value.h"
#include "model/vyx_model.h"
#include "render/vyx_playback.h"
#include "render/vyx_playback_render_element.h"
#include "render/vyx_top_render.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"
#include "resources_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::ResourcesFolderTest;
using testing::TraceCapture;

// At the 48000.0 given to prepareToPlay, 480 samples last 10 ms.
constexpr int kStackControlBlock = 480;

// A stack as the factory builds it, with its pieces in reach.
class StackControlTest : public ResourcesFolderTest {
protected:
    void SetUp() override {
        ResourcesFolderTest::SetUp();
        top = std::make_unique<VyxTopRender>(2, VyxThread::Normal);
        top->init();
        top->prepareToPlay(kStackControlBlock, 48000.0);
        resources.init();
        resources.getWorker().installProvider(new VyxResourceProviderFile());
        manager = std::make_unique<VyxPlaybackManager>(*top, resources, false);
        callbacks = std::make_unique<VyxCallbackManager::VyxCallbacks>();
        player = manager->getPlayer();
        control = std::make_unique<VyxUserPlaybackStackControl>(manager->getControl(), player->getRootPlayback(),
                                                                callbacks.get(), manager->getParameter());
        player->addListener(&callbacks->getHandler());
        manager->init();
        // The callback only stores its result and wakes the waiter; the lock lets it run on a
        // different thread from the test.
        callbacks->registerLoadProject(true, [this](const VyxUserCallbacksI::VyxUserLoadProjectResult& r) {
            std::lock_guard lock(mutex);
            loaded.push_back(r);
            changed.notify_all();
        });
        // Started last, so that lines traced during setup stay out of it and tests can compare
        // whole lists of messages.
        capture = std::make_unique<TraceCapture>(std::initializer_list<VyxTraceClient*>{VYX_USERclient});
    }

    // Releases by hand because plain member destruction would run in reverse order of declaration
    // and drop the callbacks before the manager, whose player still has their handler as a
    // listener. The control goes before the manager it got its pointers from, and the render goes
    // last.
    void TearDown() override {
        capture.reset();
        manager->deInit();
        control.reset();
        manager.reset();
        callbacks.reset();
        resources.deinit();
        top.reset();
        ResourcesFolderTest::TearDown();
    }

    // False means either that the load was refused at once or that no callback came within 30
    // seconds. Results are never cleared, so a second call in the same test would not wait for its
    // own callback.
    bool loadDemo() {
        const std::string path = generateProject("demo", 2);
        if (!control->loadProjectByPath(path)) return false;
        std::unique_lock lock(mutex);
        // The predicate is checked under the lock before sleeping, so a callback that arrived
        // before this line is not missed.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return !loaded.empty(); });
    }

    // Matches the full dotted path, such as "demo.page0", and gives null when no loaded page has
    // it. The two false arguments are the store and hash flags that the createPlayback trace
    // prints.
    VyxPlaybackI* pagePlayback(const std::string& path) {
        for (const VyxUserModelId& id : control->getLoadedPages())
            if (id.path == path) return control->createPlayback(id.identifier, false, false);
        return nullptr;
    }

    // The cast is unchecked and relies on the root playback's render being a
    // VyxPlaybackRenderElement. The reference reaches into the live render, so tests see target,
    // current and ramp length without rendering audio.
    VyxGlide& rootVolume() {
        return static_cast<VyxPlaybackRenderElement*>(player->getRootPlayback()->getRender())->getChannelStrip().volume;
    }

    // Keeps the order of capture, so back() on the result is the latest message of that severity.
    std::vector<std::string> userLines(VyxSeverity severity) const {
        std::vector<std::string> result;
        for (const auto& line : capture->lines())
            if (line.channel == VYX_USERclient->getName() && line.severity == severity) result.push_back(line.message);
        return result;
    }

    std::unique_ptr<VyxTopRender> top;
    VyxResourceManager resources;
    std::unique_ptr<VyxPlaybackManager> manager;
    std::unique_ptr<VyxCallbackManager::VyxCallbacks> callbacks;
    std::unique_ptr<VyxUserPlaybackStackControl> control;
    // Borrowed from the manager; not valid once the manager is reset.
    VyxPlaybackPlayer* player = nullptr;
    std::unique_ptr<TraceCapture> capture;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex above, as the load callback appends to it.
    std::vector<VyxUserCallbacksI::VyxUserLoadProjectResult> loaded;
};

TEST_F(StackControlTest, ModelIdsCarryTheirDottedPathsAndInstalledProjectsNone) {
    ASSERT_TRUE(loadDemo());
    const auto projects = control->getLoadedProjects();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].id, "demo");
    EXPECT_EQ(projects[0].path, "demo");
    const auto pages = control->getLoadedPages(projects[0].identifier);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].id, "page0");
    EXPECT_EQ(pages[0].path, "demo.page0");

    // The argument matches no project here, yet "demo" is still listed.
    const auto installed = control->getInstalledProjects("whatever");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].id, "demo");
    EXPECT_EQ(installed[0].path, "");
    EXPECT_TRUE(installed[0].identifier.isValid());
}

TEST_F(StackControlTest, LayerVolumesAreSetAtOnceBeforeTheSelectionAndNegativeOnesLeaveTheirLayer) {
    ASSERT_TRUE(loadDemo());
    VyxPlaybackI* playback = pagePlayback("demo.page0");
    ASSERT_NE(playback, nullptr);
    VyxPlaybackRenderI* render = playback->getRender();
    // Both layers start at 0.3, so a layer left alone can be told from one that was set.
    control->getChannelStrip()->setVolume(playback, 0u, 0.3f, 0);
    control->getChannelStrip()->setVolume(playback, 1u, 0.3f, 0);

    // Volumes go to layers by position: 1.0 to layer 0, while -1.0 makes layer 1 keep its 0.3. The
    // 250 ms fade time does not delay them.
    ASSERT_TRUE(control->selectPageInstant(playback, true, 250, {1.0f, -1.0f}));
    // A change without a fade holds from the next sample on.
    const uint64_t next = top->getSampleTime() + 1;
    EXPECT_FLOAT_EQ(render->getLayer(0)->getValueAt(next), 1.0f);
    EXPECT_FLOAT_EQ(render->getLayer(1)->getValueAt(next), 0.3f);

    // The playback's address is part of the message, so the expected text has to be built at run
    // time.
    std::ostringstream expected;
    expected << "selectPageInstant playback:" << static_cast<const void*>(playback)
             << " select:1 fade_time:250 volumes:2 Model:{Page:page0} uuid:"
             << playback->getModel()->getUuid().toString();
    EXPECT_EQ(userLines(VyxSeverity::Info).back(), expected.str());

    // A playback this stack does not hold is refused before anything is touched.
    VyxPlaybackI* stranger = reinterpret_cast<VyxPlaybackI*>(&loaded);
    EXPECT_FALSE(control->selectPageInstant(stranger, true, 0, {0.5f}));
    EXPECT_FALSE(control->selectPageAdaptive(nullptr, true, false, {}));
    // Unlike the page calls, selectPlayback answers true for a null or unknown playback, so its
    // result does not tell whether anything was selected.
    EXPECT_TRUE(control->selectPlayback(nullptr));
    EXPECT_TRUE(control->selectPlayback(stranger));
    VyxPlaybackI* missing = stranger;
    EXPECT_FALSE(control->destroyPlayback(&missing));
    // A refused destroy leaves the caller's pointer as it was.
    EXPECT_EQ(missing, stranger);

    ASSERT_TRUE(control->selectPageInstant(playback, false, 0, {}));
    EXPECT_TRUE(control->destroyPlayback(&playback));
}

TEST_F(StackControlTest, StackVolumeChangesAtOnceUnderASecondAndRampsOverWholeSecondsOfItsLow16Bits) {
    struct Row {
        const char* name;
        float volume;
        uint32_t fadeMs;
        int32_t rampLength;
        float currentAfter;
    };
    // Rows run in order on one stack and no audio is rendered between them, so current stays at
    // the 0.25 set by the first row while later rows only move the target. 2500 ms is cut to 2
    // whole seconds, or 96000 samples; 67036 ms keeps 1500 in its low 16 bits, which gives 1
    // second, or 48000 samples.
    const Row rows[] = {
        {"under a second", 0.25f, 999, 0, 0.25f},
        {"two and a half seconds ramp over two", 1.0f, 2500, 2 * 48000, 0.25f},
        {"65536 + 1500 ms counts as 1500", 0.5f, 65536 + 1500, 48000, 0.25f},
    };
    for (const Row& row : rows) {
        control->setStackVolume(row.volume, row.fadeMs);
        EXPECT_FLOAT_EQ(rootVolume().target, row.volume) << row.name;
        EXPECT_EQ(rootVolume().rampLength, row.rampLength) << row.name;
        EXPECT_FLOAT_EQ(rootVolume().current, row.currentAfter) << row.name;
    }
}

TEST_F(StackControlTest, ACreateOfNothingLoadedIsTracedAsFailed) {
    const VyxUuid nothing = VyxUuid::create();
    EXPECT_EQ(control->createPlayback(nothing, true, false), nullptr);
    // store:1 and hash:0 mirror the true and false passed above. The whole list is compared, so no
    // other info line may be traced.
    const std::vector<std::string> info = {"createPlayback create for uuid:" + nothing.toString() +
                                           " ,store:1 ,hash:0"};
    EXPECT_EQ(userLines(VyxSeverity::Info), info);
    EXPECT_EQ(userLines(VyxSeverity::Error),
              std::vector<std::string>{"failed createPlayback uuid:" + nothing.toString()});
}

TEST_F(StackControlTest, RefusedLoadsAreTracedWithWhatWasAsked) {
    ASSERT_TRUE(loadDemo());
    EXPECT_FALSE(control->loadProject("demo", "sub"));
    // Being the full list of errors, this also requires that loading the demo traced none.
    const std::vector<std::string> expected = {"loadProject project_id:demo sub_folder:sub failed!"};
    EXPECT_EQ(userLines(VyxSeverity::Error), expected);
}

TEST(VyxUserPlaybackStackFactory, KeepsItsStacksUntilDestroyedAndCleansUpWhatIsLeft) {
    TraceCapture capture({VYX_LOGICclient, VYX_USERclient});
    VyxTopRender top(2, VyxThread::Normal);
    top.init();
    VyxResourceManager resources;
    resources.init();
    {
        // The inner scope destroys the factory while the capture still runs, so the warning from
        // its cleanup is recorded, and before the resources are deinitialised.
        VyxUserPlaybackStackFactory factory(top, resources);
        VyxUserPlaybackStackControlI* first = factory.create(false);
        VyxUserPlaybackStackControlI* second = factory.create(true);
        VyxUserPlaybackStackControlI* third = factory.create(false);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(factory.count(), 3u);

        // Takes the address of the pointer so that it can null it on success.
        factory.destroy(&third);
        EXPECT_EQ(third, nullptr);
        EXPECT_EQ(factory.count(), 2u);
        EXPECT_FALSE(factory.contains(second) && factory.contains(third));

        // A stack the factory does not hold is left alone, and so is the pointer.
        VyxUserPlaybackStackControlI* stranger = reinterpret_cast<VyxUserPlaybackStackControlI*>(&capture);
        factory.destroy(&stranger);
        EXPECT_NE(stranger, nullptr);
        EXPECT_EQ(factory.count(), 2u);
        factory.destroy(nullptr);
    }
    resources.deinit();

    std::vector<std::string> warnings;
    for (const auto& line : capture.lines())
        if (line.severity == VyxSeverity::Warning) warnings.push_back(line.message);
    // The first warning comes from destroy(nullptr), the second from the factory's end: three
    // created less one destroyed leaves 2. The unknown pointer adds no warning.
    const std::vector<std::string> expected = {
        "Playback stack destroyed failed. No pointer given!",
        "Client did not destroy playback all stacks. Remaining: 2. Cleaning up to avoid use-after-free."};
    EXPECT_EQ(warnings, expected);
}

}  // namespace
}  // namespace Vyx::Cre
