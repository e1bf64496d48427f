/*
 * Runs the start-up and shutdown of the audio integration against a fake engine and compares the
 * native calls, the log and the service's own flags. Start-up goes from platform to audio device,
 * engine and four playback stacks, and the device is started last, when there is something to play
 * from. Failures are scripted by function name, either as a fixed result, as a sequence with one
 * result per call, or as a missing symbol. Retries wait in virtual time, so a test has to advance
 * the clock before the next attempt can run.
 */
#include "bridge/vyx_integration_service.h"

#include <gtest/gtest.h>

#include "bridge/vyx_method_channels.h"
#include "bridge/vyx_playback_stack.h"
#include "bridge_test_support.h"
#include "fake_asset_file_manager.h"

namespace lw::test {
namespace {

using namespace std::chrono_literals;

// Fixes the content folder, which must come out again as the resources directory in the expected
// start-up calls.
class FolderManager : public FolderAssetFileManager {
public:
    FolderManager() : FolderAssetFileManager("/data/content") {}
};

class VyxIntegrationServiceTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // warnings() reads the log back, so the logger has to be running before load() is called.
        initLogger();
        answerEveryChannelCallWithNull(channels);
    }

    // Without an id, or with an empty one, the service opens the default device. A non-empty id
    // makes it try that device first.
    Task<void> load(std::optional<std::vector<std::uint8_t>> id = std::nullopt) { return service->load(std::move(id)); }

    // Returns the bridge's warnings in the order they were logged, cut down to the message: "[Vyx]
    // " is six characters long, so the text starts six after its position.
    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const std::string& line : logLines()) {
            if (line.find(" A W: [Vyx] ") != std::string::npos) {
                found.push_back(line.substr(line.find("[Vyx] ") + 6));
            }
        }
        return found;
    }

    // The order of these members matters: the scope refers to channels and so is declared after
    // it, and destruction runs backwards, so the service goes first and the channels last.
    VyxMethodChannels channels;
    ScopedVyxMethodChannels channelScope{channels};
    std::shared_ptr<VyxIntegrationService> service =
        std::make_shared<VyxIntegrationService>(std::make_shared<FolderManager>());
};

TEST_F(VyxIntegrationServiceTest, LoadRunsTheStartUpInItsOrder) {
    Task<void> loading = load();
    finish(loading);
    // The device comes before the engine because the engine is started with the rate and block
    // size that the device granted. Each stack takes three calls: create it, ask for its registry
    // handle, then register the reporting callbacks on that handle, for example 16640 and then
    // 16656.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "VyxPlatform_Startup()",
                              "VyxBridge_InitRuntimeApiDL()",
                              "VyxBridge_SetTraceOutputCallback()",
                              "VyxPlatform_AudioDevice_Init(2, 48000, 1024)",
                              "VyxPlatform_AudioDevice_GetSampleRateAndBlockSize()",
                              "VyxPlatform_FilesystemHandler_SetResourcesDirectory(/data/content)",
                              "VyxEngine_Startup(2, 48000, 1024)",
                              "VyxEngine_SetLogLevel(4096, 3)",
                              "VyxPlaybackStackFactory_Create(4096, false)",
                              "VyxPlaybackStack_GetCallbackRegistryHandle(16640)",
                              "VyxBridge_RegisterReportingCallbacks(16656)",
                              "VyxPlaybackStackFactory_Create(4096, false)",
                              "VyxPlaybackStack_GetCallbackRegistryHandle(16896)",
                              "VyxBridge_RegisterReportingCallbacks(16912)",
                              "VyxPlaybackStackFactory_Create(4096, true)",
                              "VyxPlaybackStack_GetCallbackRegistryHandle(17152)",
                              "VyxBridge_RegisterReportingCallbacks(17168)",
                              "VyxPlaybackStackFactory_Create(4096, false)",
                              "VyxPlaybackStack_GetCallbackRegistryHandle(17408)",
                              "VyxBridge_RegisterReportingCallbacks(17424)",
                              "VyxPlatform_AudioDevice_Start()",
                          }));
    EXPECT_TRUE(service->loaded());
    EXPECT_FALSE(service->fellBackToDefaultDevice());
    VyxPlaybackStackFactory& factory = VyxEngine::instance().playbackStackFactory;
    for (const char* name : {"locals", "Globals", "Music", "Sounds"}) {
        EXPECT_NE(factory.get(name), nullptr) << name;
    }
    // The native side must post its trace output to the port on which the platform's tracer
    // listens.
    EXPECT_EQ(fake.tracePort, VyxPlatform::instance().tracer().nativePort());
}

TEST_F(VyxIntegrationServiceTest, AStoredDeviceThatIsMissingFallsBackToTheDefault) {
    // Code 6 is audioDeviceInitFailed. It is set for the call that names a device, so the default
    // device still opens.
    fake.results["VyxPlatform_AudioDevice_InitWithDevice"] = 6;
    Task<void> loading = load(std::vector<std::uint8_t>{1, 2, 3});
    finish(loading);
    EXPECT_TRUE(service->fellBackToDefaultDevice());
    // callsOf() matches by prefix, so this count covers both the call with a device and the plain
    // one.
    EXPECT_EQ(fake.callsOf("VyxPlatform_AudioDevice_Init").size(), 2u) << "InitWithDevice, then Init";
    EXPECT_EQ(warnings(),
              std::vector<std::string>{"Preferred audio device unavailable, falling back to default: Exception: API "
                                       "call error (AudioDevice.initWithDevice): "
                                       "VyxNativeApiCallResult.audioDeviceInitFailed"});
}

TEST_F(VyxIntegrationServiceTest, AStoredDeviceThatOpensIsUsed) {
    Task<void> loading = load(std::vector<std::uint8_t>{1, 2, 3});
    finish(loading);
    EXPECT_FALSE(service->fellBackToDefaultDevice());
    // With the prefix match, a single entry also proves that the default device was not opened
    // besides the stored one.
    EXPECT_EQ(fake.callsOf("VyxPlatform_AudioDevice_Init"),
              std::vector<std::string>{"VyxPlatform_AudioDevice_InitWithDevice(2, 48000, 1024, 3)"});
}

TEST_F(VyxIntegrationServiceTest, TheDefaultDeviceIsRetriedInVirtualTime) {
    // One code is used per call: two different failures, 6 and 5, and then success. Both kinds of
    // failure are retried.
    fake.resultSequence["VyxPlatform_AudioDevice_Init"] = {6, 5, 0};
    Task<void> loading = load(std::vector<std::uint8_t>{});
    settle();
    EXPECT_FALSE(loading.isDone());
    // Each advance gives the next attempt its chance: the second one fails with code 5, the third
    // succeeds and load() goes on.
    time.advance(400ms);
    EXPECT_FALSE(loading.isDone());
    time.advance(400ms);
    finish(loading);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "Audio device init failed (attempt 1/5), retrying: Exception: API call error (AudioDevice.init): "
                  "VyxNativeApiCallResult.audioDeviceInitFailed",
                  "Audio device init failed (attempt 2/5), retrying: Exception: API call error (AudioDevice.init): "
                  "VyxNativeApiCallResult.audioDeviceNotFound",
                  "Audio device init succeeded on attempt 3/5"}));
    // The default device was the choice from the start, so opening it late does not count as a
    // fallback.
    EXPECT_FALSE(service->fellBackToDefaultDevice());
}

TEST_F(VyxIntegrationServiceTest, FiveFailuresOfTheDefaultDeviceEndLoadWithTheLastError) {
    // The last code differs from the first four so that the test can tell which failure is
    // reported: 5, audioDeviceNotFound, and not 6.
    fake.resultSequence["VyxPlatform_AudioDevice_Init"] = {6, 6, 6, 6, 5};
    Task<void> loading = load();
    settle();
    // Five attempts have four waits between them, and load() must still be pending before each of
    // these.
    for (int wait = 0; wait < 4; ++wait) {
        EXPECT_FALSE(loading.isDone()) << wait;
        time.advance(400ms);
    }
    EXPECT_EQ(failureOf(loading),
              "Exception: API call error (AudioDevice.init): VyxNativeApiCallResult.audioDeviceNotFound");
    EXPECT_EQ(fake.callsOf("VyxPlatform_AudioDevice_Init").size(), 5u);
    EXPECT_FALSE(service->loaded());
    // The engine is started after the device, so a device that never opens leaves no engine
    // behind.
    EXPECT_FALSE(VyxEngine::exists());
}

TEST_F(VyxIntegrationServiceTest, AMissingDeviceFunctionIsNotRetried) {
    fake.missing.insert("VyxPlatform_AudioDevice_Init");
    Task<void> loading = load();
    EXPECT_EQ(failureOf(loading),
              "Exception: Failed to lookup symbol 'VyxPlatform_AudioDevice_Init': undefined symbol: "
              "VyxPlatform_AudioDevice_Init");
    // A symbol that cannot be found will not appear later, so load() fails at once and leaves no
    // retry timer waiting.
    EXPECT_EQ(time.pendingTimers(), 0u);
}

TEST_F(VyxIntegrationServiceTest, AMissingEngineFunctionIsAClearStartUpError) {
    fake.missing.insert("VyxPlatform_Startup");
    Task<void> loading = load();
    EXPECT_EQ(failureOf(loading),
              "Exception: Failed to lookup symbol 'VyxPlatform_Startup': undefined symbol: VyxPlatform_Startup");
    EXPECT_FALSE(service->loaded());
}

TEST_F(VyxIntegrationServiceTest, TheEngineRunsAtTheGrantedRateAndBlockSize) {
    // The device grants less than the requested 48000 and 1024. The warnings name the granted
    // value first and the requested one second.
    fake.granted = {44100, 512};
    Task<void> loading = load();
    finish(loading);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"actualSampleRate is different: 44100 / 48000",
                                                    "actualBlockSize is different: 512 / 1024"}));
    // The engine has to run at what the device really uses, so the granted pair is passed on and
    // not the requested one.
    EXPECT_EQ(fake.callsOf("VyxEngine_Startup"), std::vector<std::string>{"VyxEngine_Startup(2, 44100, 512)"});
    EXPECT_EQ(VyxEngine::instance().nativeEngine().sampleRate(), 44100);
}

TEST_F(VyxIntegrationServiceTest, AnAlreadyStartedPlatformIsTolerated) {
    // Code 4 is platformAlreadyInitialized, the one startup result shown here that load()
    // survives.
    fake.results["VyxPlatform_Startup"] = 4;
    Task<void> loading = load();
    finish(loading);
    EXPECT_EQ(warnings(), std::vector<std::string>{"ignore: Exception: API call error (Platform.startup): "
                                                   "VyxNativeApiCallResult.platformAlreadyInitialized"});
    // With the platform already up, the runtime interface is not handed over a second time.
    EXPECT_TRUE(fake.callsOf("VyxBridge_InitRuntimeApiDL").empty());
}

TEST_F(VyxIntegrationServiceTest, OtherPlatformFailuresEndLoad) {
    // Code 2, operationFailed, is the counterpart to the tolerated code 4: it ends load() with the
    // error.
    fake.results["VyxPlatform_Startup"] = 2;
    Task<void> loading = load();
    EXPECT_EQ(failureOf(loading),
              "Exception: API call error (Platform.startup): VyxNativeApiCallResult.operationFailed");
}

TEST_F(VyxIntegrationServiceTest, LoadingTwiceIsRefused) {
    Task<void> first = load();
    finish(first);
    const std::size_t calls = fake.calls.size();
    Task<void> second = load();
    EXPECT_EQ(failureOf(second), "Exception: Cannot load integration - it is already loaded.");
    // The refusal comes before any native call, so the running integration is not disturbed and
    // stays loaded.
    EXPECT_EQ(fake.calls.size(), calls);
    EXPECT_TRUE(service->loaded());
}

TEST_F(VyxIntegrationServiceTest, ARefusedStackEndsLoadBeforeTheDeviceStarts) {
    // The first two stacks are created and the third is refused.
    fake.resultSequence["VyxPlaybackStackFactory_Create"] = {0, 0, 2};
    Task<void> loading = load();
    EXPECT_EQ(failureOf(loading), "Exception: API call error (Factory.create): VyxNativeApiCallResult.operationFailed");
    EXPECT_TRUE(fake.callsOf("VyxPlatform_AudioDevice_Start").empty());
    VyxPlaybackStackFactory& factory = VyxEngine::instance().playbackStackFactory;
    // The failure does not undo earlier steps: the engine and the stacks made so far can still be
    // reached through the factory.
    EXPECT_NE(factory.get("locals"), nullptr);
    EXPECT_NE(factory.get("Globals"), nullptr);
    EXPECT_EQ(factory.get("Music"), nullptr);
}

TEST_F(VyxIntegrationServiceTest, UnloadTakesEverythingDownAndToleratesAStoppedDevice) {
    Task<void> loading = load();
    finish(loading);
    fake.calls.clear();
    // Code 5 from the stop becomes a warning, and the rest of the teardown must still happen.
    fake.results["VyxPlatform_AudioDevice_Stop"] = 5;
    service->unload();
    // Teardown mirrors start-up: the device stops first so that nothing plays any more, then the
    // four stacks go, then the engine that owned them, and the device is released last.
    EXPECT_EQ(fake.callNames(),
              (std::vector<std::string>{"VyxPlatform_AudioDevice_Stop", "VyxPlaybackStackFactory_Destroy",
                                        "VyxPlaybackStackFactory_Destroy", "VyxPlaybackStackFactory_Destroy",
                                        "VyxPlaybackStackFactory_Destroy", "VyxEngine_Shutdown",
                                        "VyxPlatform_AudioDevice_Deinit"}));
    EXPECT_FALSE(VyxEngine::exists());
    EXPECT_FALSE(service->loaded());
    EXPECT_EQ(service->sampleRate(), 0);
    EXPECT_EQ(warnings().back(),
              "Audio device stop in unload (may already be stopped): Exception: API call error "
              "(AudioDevice.stop): VyxNativeApiCallResult.audioDeviceNotFound");
    // unload() is not a task, so a second call throws straight at its caller.
    try {
        service->unload();
        FAIL();
    } catch (const VyxException& error) {
        EXPECT_EQ(error.toString(), "Exception: Cannot unload integration - it is already unloaded.");
    }
}

TEST_F(VyxIntegrationServiceTest, TheStateHolderUnloadsOnRequest) {
    Task<void> loading = load();
    finish(loading);
    VyxIntegrationBloc bloc(service);
    // The cast gives null for any other state type, so these checks test which state is current. A
    // new state holder starts out as initial even though the service is already loaded.
    EXPECT_TRUE(dynamic_cast<const VyxIntegrationInitialState*>(bloc.state().get()));
    bloc.add(VyxIntegrationLoad());
    settle();
    // A load request on a service that is already loaded leaves the state as it was.
    EXPECT_TRUE(dynamic_cast<const VyxIntegrationInitialState*>(bloc.state().get()));
    bloc.add(VyxIntegrationUnload());
    settle();
    EXPECT_TRUE(dynamic_cast<const VyxIntegrationUnloadedState*>(bloc.state().get()));
    EXPECT_FALSE(service->loaded());
}

TEST_F(VyxIntegrationServiceTest, BridgeLinesReachTheLogAfterLoad) {
    // SetUp has already started a logger without developer mode. It has to be replaced before
    // load(), or the trace line checked below would not be written.
    Logger::resetInstance();
    initLogger(true);  // developer mode writes every level
    Task<void> loading = load();
    finish(loading);
    std::shared_ptr<VyxPlaybackStack> stack = VyxEngine::instance().playbackStackFactory.get("Music");
    stack->createPlayback(uuidOf(1));
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    // The first 16 characters come before the level mark and are cut off. The rest shows that a
    // line from the bridge's own classes passes through the logger that load() connected.
    EXPECT_EQ(lines.back().substr(16),
              "E T: [C:VyxPlaybackStack] createPlayback for uuid:{" + uuidOf(1).toString() + "} created:{28672}");
}

}  // namespace
}  // namespace lw::test
