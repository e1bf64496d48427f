/*
 * Runs the engine's load test against a real player, resource manager and top render, and checks
 * the lines it writes to the test trace channel. The fixture builds these objects on a temporary
 * resources folder, and each cycle registers a load test as the player's listener, runs it and
 * hands back the model it kept. A full cycle loads, creates playbacks, selects, destroys and
 * unloads, with one timing line per step. The other tests cover the two ways a cycle ends early:
 * the project is absent, or it is loaded already.
 */
#include "selftest/vyx_load_test.h"

#include <gtest/gtest.h>

#include <regex>

#include "control/vyx_playback_player.h"
#include "model/vyx_model.h"
#include "render/vyx_top_render.h"
#include "resources/vyx_resource_provider_file.h"
#include "resources/vyx_resource_worker.h"
#include "resources_test_support.h"

namespace Vyx::Cre {
namespace {

using testing::ResourcesFolderTest;
using testing::TraceCapture;

class LoadTestCycle : public ResourcesFolderTest {
protected:
    void SetUp() override {
        ResourcesFolderTest::SetUp();
        // The player is given references to the top render and the resource manager, so both are
        // set up before it. The trace capture comes last, after the lines that setting up may
        // write.
        top = std::make_unique<VyxTopRender>(2, VyxThread::Normal);
        top->init();
        top->prepareToPlay(480, 48000.0);
        resources.init();
        resources.getWorker().installProvider(new VyxResourceProviderFile());
        player = std::make_unique<VyxPlaybackPlayer>(*top, resources, false);
        player->init();
        capture = std::make_unique<TraceCapture>(std::initializer_list<VyxTraceClient*>{VYX_TESTclient});
    }

    void TearDown() override {
        // Goes in the reverse order of the setup, because the player still refers to the resources
        // and the top render while it shuts down.
        capture.reset();
        player->deinit();
        player.reset();
        resources.deinit();
        top.reset();
        ResourcesFolderTest::TearDown();
    }

    // One cycle with its own registered listener, as loadTest runs it.
    std::shared_ptr<VyxBase> runCycle() {
        // The cycle is a local object, so it has to be removed as a listener before it goes out of
        // scope. The model is copied out before the cycle releases its own hold, and the shared
        // pointer keeps it alive for the caller.
        VyxLoadTest cycle(*player);
        player->addListener(&cycle);
        cycle.test();
        player->removeListener(&cycle);
        auto model = cycle.getModel();
        cycle.releaseModel();
        return model;
    }

    // The test channel's lines; the resources folder's capture shares the tracer.
    std::vector<testing::TraceLine> testLines() const {
        std::vector<testing::TraceLine> result;
        for (const auto& line : capture->lines())
            if (line.channel == VYX_TESTclient->getName()) result.push_back(line);
        return result;
    }

    std::vector<std::string> testMessages() const {
        std::vector<std::string> result;
        for (const auto& line : testLines()) result.push_back(line.message);
        return result;
    }

    std::unique_ptr<VyxTopRender> top;
    VyxResourceManager resources;
    std::unique_ptr<VyxPlaybackPlayer> player;
    std::unique_ptr<TraceCapture> capture;
};

TEST_F(LoadTestCycle, WritesFiveTimingLinesAndLeavesNothingLoaded) {
    generateProject(VyxLoadTest::kProjectId, 3);
    // The second round is what shows that the first left nothing behind: a project still loaded
    // would make the second load be refused and yield no model.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto model = runCycle();
        // The listener keeps the model the removal reported.
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->getType(), VyxBase::Type::Project);
        EXPECT_EQ(model->getId(), VyxLoadTest::kProjectId);
        EXPECT_TRUE(player->getLoadedProjects().empty());
        EXPECT_TRUE(player->getProjectPlaybacks().empty());
    }
    const auto messages = testMessages();
    ASSERT_EQ(messages.size(), 10u);
    const char* steps[] = {R"(Loading Model: Time\[ms\]:-?\d+)",
                           R"(Create Playback Object for Pages:3 Time\[ms\]:-?\d+)",
                           R"(Playback Selected:1 Time\[us\]:-?\d+)", R"(Playback Destroy:1 Time\[us\]:-?\d+)",
                           R"(Unload Model: Time\[us\]:-?\d+)"};
    // Two cycles of five steps give ten messages, so message 7 is checked against step 7 % 5 = 2,
    // the selection. The times are matched as any whole number, with a minus sign allowed.
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(std::regex_match(messages[i], std::regex(steps[i % 5]))) << messages[i];
}

TEST_F(LoadTestCycle, WithoutTheProjectTheCycleEndsAfterTheLoad) {
    // The load error releases the wait; there is nothing to play or unload.
    EXPECT_EQ(runCycle(), nullptr);
    const auto lines = testLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0].message, std::regex(R"(Loading Model: Time\[ms\]:-?\d+)")));
    EXPECT_EQ(lines[1].message, "Test loadTest no project model, cycle skipped");
    EXPECT_EQ(lines[1].severity, VyxSeverity::Warning);
}

TEST_F(LoadTestCycle, ARefusedLoadDoesNotWait) {
    generateProject(VyxLoadTest::kProjectId, 1);
    {
        VyxLoadTest first(*player);
        player->addListener(&first);
        // Loads the project outside a cycle, so the load that runCycle asks for later meets a
        // project that is already there. The polling below gives up after 30000 turns, and the
        // size check after it catches that.
        ASSERT_TRUE(player->loadProjectAsync(VyxLoadTest::kProjectId));
        // Wait through a second listener's view: the project is loaded once reported.
        for (int i = 0; i < 30000 && player->getLoadedProjects().empty(); ++i) VyxThread::sleep(1);
        player->removeListener(&first);
    }
    ASSERT_EQ(player->getLoadedProjects().size(), 1u);
    // No load report follows a refused request, so a cycle that waited for one here would hang. It
    // has to notice the refusal itself and skip.
    EXPECT_EQ(runCycle(), nullptr);
    EXPECT_EQ(testMessages().back(), "Test loadTest no project model, cycle skipped");
    // The skipped cycle unloads nothing, so the project loaded above is removed here before the
    // fixture shuts down.
    EXPECT_TRUE(player->removeProject(std::string(VyxLoadTest::kProjectId)));
}

}  // namespace
}  // namespace Vyx::Cre
