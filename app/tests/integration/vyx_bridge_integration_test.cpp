// The engine bridge against the real engine and plug-in, bound by name through
// dlsym(RTLD_DEFAULT, ...) as in the product, on SDL's dummy output driver (real-time
// pulls, no hardware). The engine starts once per process, as in the product, so one
// test walks the whole road: start-up, a generated project, playbacks heard starting
// and playing, the engine's own lines in the log file, removal and a failed load.
//
// The process holds the engine only as the shared library: the test project comes from
// the fixture generator (the engine's own writer) run as a child process.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/vyx_engine.h"
#include "bridge/vyx_integration_service.h"
#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_native_api.h"
#include "bridge/vyx_platform.h"
#include "bridge/vyx_playback_stack.h"
#include "fake_asset_file_manager.h"
#include "services/build_info.h"
#include "test_support.h"
#include "vyx_bridge/vyx_bridge.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

using ContentFolder = FolderAssetFileManager;

class VyxBridgeIntegration : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Real-time pulls without hardware, wherever the test runs.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        initLogger(true);  // developer mode: every level reaches the file
        // The host registers the plug-in with the messenger the App calls.
        VyxBridgePlugin_RegisterWithRegistrar(channels.registrar());
        content = home + "/content";
        std::filesystem::create_directories(content);
    }

    void TearDown() override {
        // The engine's threads stop before the process-wide objects go.
        if (service && service->loaded()) {
            service->unload();
        }
        VyxRegistries::reset();
        std::string error;
        if (void* shutdown = VyxNativeAPI::processResolver()("VyxPlatform_Shutdown", error)) {
            reinterpret_cast<std::int32_t (*)()>(shutdown)();
        }
        settle();
        VyxPlatform::resetInstance();
        AppTest::TearDown();
    }

    // Runs the loop (port messages, continuations, timers) until `done` or a generous
    // real-time bound. The engine runs in real time, so the injected clock follows it.
    template <class Done>
    bool runUntil(Done done, std::chrono::seconds bound = 30s) {
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        while (!done() && std::chrono::steady_clock::now() - start < bound) {
            waitForEvents();
            Dispatcher::instance().runPending();
            const auto now = std::chrono::steady_clock::now();
            time.advance(std::chrono::duration_cast<Microseconds>(now - last));
            last = now;
        }
        return done();
    }
    void settle() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            Dispatcher::instance().runPending();
            time.flush();
        }
    }

    bool logHas(const std::string& text) const {
        const std::vector<std::string> lines = logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    VyxMethodChannels channels;
    ScopedVyxMethodChannels channelScope{channels};
    std::string content;
    std::shared_ptr<VyxIntegrationService> service;
};

TEST_F(VyxBridgeIntegration, StartsTheEngineLoadsAGeneratedProjectAndHearsAPlaybackStart) {
    // "<folder>/projects/demo/project.vyxmodel": a project of two pages and its bank.
    const std::string generated = home + "/generated";
    ASSERT_EQ(QProcess::execute(LW_FIXTURE_GENERATOR, {QString::fromStdString(generated)}), 0);
    std::filesystem::copy(generated + "/projects", content, std::filesystem::copy_options::recursive);
    const std::string projectPath = content + "/demo/project.vyxmodel";
    ASSERT_TRUE(std::filesystem::exists(projectPath));

    service = std::make_shared<VyxIntegrationService>(std::make_shared<ContentFolder>(content));
    Task<void> load = service->load(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return load.isDone(); }));
    load.result();
    EXPECT_TRUE(service->loaded());
    EXPECT_FALSE(service->fellBackToDefaultDevice());

    VyxPlaybackStackFactory& factory = VyxEngine::instance().playbackStackFactory;
    for (const char* name : {"locals", "Globals", "Music", "Sounds"}) {
        EXPECT_NE(factory.get(name), nullptr) << name;
    }

    // The project and its pages, through the port reports of the linked Music stack.
    VyxPlaybackStackPtr music = factory.get("Music");
    Task<std::shared_ptr<VyxProject>> loading = music->loadProject(projectPath);
    ASSERT_TRUE(runUntil([&] { return loading.isDone(); }));
    std::shared_ptr<VyxProject> project = loading.result();
    EXPECT_EQ(project->projectId(), "demo");
    ASSERT_TRUE(project->uuid().has_value());
    EXPECT_FALSE(project->uuid()->isNil());
    EXPECT_TRUE(project->loaded());

    const std::optional<std::vector<std::shared_ptr<VyxPage>>> pages = project->getLoadedPages();
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2u);

    // A page playback, selected at once, plays; a second page selected adaptively waits
    // for the first one's next allowed out-region: it is reported starting, then playing.
    std::shared_ptr<VyxPagePlayback> first = (*pages)[0]->createPlayback();
    std::shared_ptr<VyxPagePlayback> playback = (*pages)[1]->createPlayback();
    ASSERT_TRUE(first && playback);
    std::vector<VyxPlaybackState> states;
    Subscription listening = playback->stateStream().listen([&](const VyxPlaybackState& s) { states.push_back(s); });
    first->selectInstant(0, {});
    ASSERT_TRUE(runUntil([&] { return first->state() == VyxPlaybackState::playing; }));
    playback->selectAdaptive(false);
    ASSERT_TRUE(runUntil([&] { return std::count(states.begin(), states.end(), VyxPlaybackState::playing) > 0; }, 60s))
        << "states seen: " << states.size();
    const auto starting = std::find(states.begin(), states.end(), VyxPlaybackState::starting);
    const auto playing = std::find(states.begin(), states.end(), VyxPlaybackState::playing);
    EXPECT_TRUE(starting < playing) << "starting comes first";
    EXPECT_TRUE(playback->selected());

    // Engine trace lines arrived through the trace port as engine lines.
    ASSERT_TRUE(runUntil([&] { return logHas(" E I: [VYX_API]: Created stack linked:1 at:"); }));
    EXPECT_TRUE(logHas(" E I: [VYX_USER]: Engine Startup Release Product Version:10.5.1"));

    // The developers' build information names the version the running engine reports.
    const TextMap general = BuildInfoProvider::instance().general();
    const auto engineRow =
        std::find_if(general.begin(), general.end(), [](const auto& row) { return row.first == "Engine version"; });
    ASSERT_NE(engineRow, general.end());
    EXPECT_EQ(engineRow->second, VyxEngine::getVersionString());

    // Unselected playbacks stop and are destroyed; the removal is reported inside the
    // call and completes the waiting request.
    first->unSelectInstant();
    playback->unSelectInstant();
    ASSERT_TRUE(runUntil(
        [&] { return first->state() == VyxPlaybackState::stopped && playback->state() == VyxPlaybackState::stopped; }));
    first->destroy();
    playback->destroy();
    EXPECT_FALSE(first->valid());
    EXPECT_FALSE(playback->valid());
    Task<bool> removal = project->remove();
    ASSERT_TRUE(runUntil([&] { return removal.isDone(); }));
    EXPECT_TRUE(removal.result());
    EXPECT_FALSE(project->loaded());

    // A project that cannot be read fails its request, naming the path.
    const std::string missing = content + "/none/project.vyxmodel";
    Task<std::shared_ptr<VyxProject>> failing = factory.get("locals")->loadProject(missing);
    ASSERT_TRUE(runUntil([&] { return failing.isDone(); }));
    ASSERT_TRUE(failing.hasError());
    const std::string text = Error(failing.error()).text();
    EXPECT_EQ(text.rfind("Exception: Engine error (loadProject): ", 0), 0u) << text;
    EXPECT_NE(text.find(", path:{" + missing + "}"), std::string::npos) << text;
}

}  // namespace
}  // namespace lw::test
