/*
 * Covers the objects that exist once per process: the platform with its audio device, logger and
 * tracer, the single engine slot, and the method channels to the plugin. The tests follow state
 * through these singletons and check that a refused native call leaves it unchanged. Since that
 * state outlives a single call, the order inside a test matters, for example create before startup
 * and startup before shutdown. Asynchronous parts, the trace lines and channel calls, have to be
 * settled or finished before their effects are compared.
 */
#include "bridge/vyx_platform.h"

#include <gtest/gtest.h>

#include "bridge/vyx_engine.h"
#include "bridge/vyx_method_channels.h"
#include "bridge_test_support.h"

namespace lw::test {
namespace {

class VyxPlatformTest : public BridgeTest {};

// The length of the id selects the native function. An empty id goes to Init and records no device
// id; {0xDE, 0xAD} goes to InitWithDevice with its byte count, 2, as the last argument.
TEST_F(VyxPlatformTest, AnEmptyDeviceIdOpensTheDefaultDevice) {
    VyxPlatformAudioDevice::instance().initWithDevice(2, 48000, 1024, {});
    VyxPlatformAudioDevice::instance().initWithDevice(2, 44100, 512, {0xDE, 0xAD});
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"VyxPlatform_AudioDevice_Init(2, 48000, 1024)",
                                                    "VyxPlatform_AudioDevice_InitWithDevice(2, 44100, 512, 2)"}));
    EXPECT_EQ(fake.deviceIds, (std::vector<std::vector<std::uint8_t>>{{0xDE, 0xAD}}));
}

// Follows one engine through its life. Creating it fills the slot, startup and shutdown only
// change the native handle between 0 and 0x1000, and release empties the slot.
TEST_F(VyxPlatformTest, TheEngineExistsFromCreateUntilItsSlotIsEmptied) {
    EXPECT_THROW(VyxEngine::instance(), VyxEngineNotCreatedException);
    std::shared_ptr<VyxEngine> engine = VyxEngine::create(2, 44100, 512);
    EXPECT_EQ(&VyxEngine::instance(), engine.get());
    EXPECT_TRUE(fake.calls.empty()) << "creation calls no native function";
    EXPECT_EQ(engine->nativeEngine().handle()->value, 0u);
    try {
        // Other settings make no difference: a second create is refused and the first engine stays
        // in the slot.
        VyxEngine::create(2, 48000, 1024);
        FAIL();
    } catch (const VyxEngineAlreadyInstantiated& error) {
        EXPECT_EQ(error.toString(), "Exception");
    }
    EXPECT_EQ(&VyxEngine::instance(), engine.get());

    engine->startup();
    EXPECT_EQ(engine->nativeEngine().handle()->value, 0x1000u);
    engine->setLogLevel();
    engine->shutdown();
    EXPECT_EQ(engine->nativeEngine().handle()->value, 0u);
    // 4096 is the handle 0x1000. Shutdown still receives it, so it must be set to 0 after the
    // native call and not before.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"VyxEngine_Startup(2, 44100, 512)",
                                                    "VyxEngine_SetLogLevel(4096, 3)", "VyxEngine_Shutdown(4096)"}));
    // The test still holds its shared_ptr, so the object lives on, but instance() no longer finds
    // it.
    VyxEngine::release(engine.get());
    EXPECT_THROW(VyxEngine::instance(), VyxEngineNotCreatedException);
}

// If the handle were cleared although the engine refused, a second shutdown would have nothing to
// pass.
TEST_F(VyxPlatformTest, ARefusedShutdownKeepsTheHandle) {
    std::shared_ptr<VyxEngine> engine = VyxEngine::create(2, 48000, 1024);
    engine->startup();
    fake.results["VyxEngine_Shutdown"] = 8;
    EXPECT_THROW(engine->shutdown(), VyxApiErrorException);
    EXPECT_EQ(engine->nativeEngine().handle()->value, 0x1000u);
}

// The version is available before create, and asking for it must not create an engine as a side
// effect.
TEST_F(VyxPlatformTest, TheVersionNeedsNoEngine) {
    EXPECT_EQ(VyxEngine::getVersionString(), "10.5.1");
    EXPECT_FALSE(VyxEngine::exists());
}

TEST_F(VyxPlatformTest, ARefusedPlatformStartHandsTheRuntimeNothing) {
    // Code 4 is platformAlreadyInitialized.
    fake.results["VyxPlatform_Startup"] = 4;
    try {
        VyxPlatform::instance().startup();
        FAIL();
    } catch (const VyxApiErrorException& error) {
        EXPECT_EQ(error.toString(),
                  "Exception: API call error (Platform.startup): VyxNativeApiCallResult.platformAlreadyInitialized");
    }
    // The runtime pointer is still null after the refusal, and the next, accepted startup delivers
    // it. A refusal therefore does not block a retry.
    EXPECT_EQ(fake.runtime, nullptr);
    fake.results.clear();
    VyxPlatform::instance().startup();
    EXPECT_EQ(fake.runtime, VyxMessagePorts::runtimeApi());
}

TEST_F(VyxPlatformTest, ThePlatformTakesItsLoggerOnce) {
    VyxPlatform::instance().init(Logger::instance());
    // The second init is an error even with the same logger.
    EXPECT_THROW(VyxPlatform::instance().init(Logger::instance()), std::logic_error);
}

// A sink takes the place of the console output and is not added to it, which is why the printed
// count stays at 1 after the second line.
TEST_F(VyxPlatformTest, BridgeLinesGoToTheConsoleUntilASinkIsInstalled) {
    DILogger::instance().log(VyxPlatformAudioDevice::instance(), DILoggerLevel::trace, "hello");
    EXPECT_EQ(consoleRecord.printed,
              std::vector<std::string>{"[C:VyxPlatformAudioDevice,DILoggerLevel.trace]:{hello}"});

    std::vector<std::string> sunk;
    VyxBridge::initLogger([&](const std::string& type, DILoggerLevel level, const std::string& message) {
        sunk.push_back(type + " " + toString(level) + " " + message);
    });
    DILogger::instance().log(VyxPlatformAudioDevice::instance(), DILoggerLevel::error, "later");
    EXPECT_EQ(sunk, std::vector<std::string>{"VyxPlatformAudioDevice DILoggerLevel.error later"});
    EXPECT_EQ(consoleRecord.printed.size(), 1u);
}

// A trace line arrives as a digit, four section signs (C2 A7 each) and the text. The digit selects
// the level letter: 3 is written as I, 5 as E. The separator itself must not reach the log.
TEST_F(VyxPlatformTest, EngineTraceLinesReachTheLogFileAsEngineLines) {
    initLogger();
    VyxPlatform& platform = VyxPlatform::instance();
    platform.init(Logger::instance());
    startPlatform();
    platform.tracer().setTraceOutputCallback();
    // The engine has to be given the tracer's own port, or the lines posted below would not arrive
    // there.
    EXPECT_EQ(fake.tracePort, platform.tracer().nativePort());

    ASSERT_TRUE(fake.postTrace("3\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_LOGIC]: loaded Project playback!"));
    ASSERT_TRUE(fake.postTrace("5\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7[VYX_RENDER]: underrun"));
    // Posting only queues the lines; they are in the log after the pending work has run.
    settle();
    const std::vector<std::string> lines = logLines();
    // Other lines may come before these two, so the checks count from the end.
    ASSERT_GE(lines.size(), 2u);
    // The first 16 characters of the line are left out of the comparison.
    EXPECT_EQ(lines[lines.size() - 2].substr(16), "E I: [VYX_LOGIC]: loaded Project playback!");
    EXPECT_EQ(lines.back().substr(16), "E E: [VYX_RENDER]: underrun");
}

TEST_F(VyxPlatformTest, ChannelCallsReachThePluginsHandlerAndAMissingChannelFails) {
    VyxMethodChannels channels;
    ScopedVyxMethodChannels scope(channels);
    // No handler is registered for "vyx_bridge" yet, so this call fails. It has already printed
    // its first console line by then.
    Task<void> missing = VyxBridge::loadPlatformIntegration();
    EXPECT_EQ(
        failureOf(missing),
        "MissingPluginException(No implementation found for method loadPlatformIntegration on channel vyx_bridge)");

    struct Handler {
        std::vector<std::string> methods;
    };
    // Ownership goes to the registrar together with the deleting callback at the end of the
    // registration, so the test must not delete it. It reads handler->methods later, while the
    // registration is still in place.
    auto* handler = new Handler();
    channels.registrar()->setMethodCallHandler(
        channels.registrar()->messenger, "vyx_bridge",
        [](void* data, const VyxMethodCall* call, const VyxMethodResult* result) {
            static_cast<Handler*>(data)->methods.push_back(call->method);
            // Without this answer the Dart-style call would stay open and finish() below could not
            // complete.
            result->success(result->context, nullptr);
        },
        handler, [](void* data) { delete static_cast<Handler*>(data); });
    // Both calls are started before either is finished.
    Task<void> load = VyxBridge::loadPlatformIntegration();
    Task<void> init = VyxBridge::initPlatformIntegration();
    finish(load);
    finish(init);
    EXPECT_EQ(handler->methods, (std::vector<std::string>{"loadPlatformIntegration", "initPlatformIntegration"}));
    // Three calls give five lines: the failed one leaves a "Loading" line without a success line,
    // and the two started together print both their opening lines before their success lines.
    EXPECT_EQ(consoleRecord.printed,
              (std::vector<std::string>{"Loading VYX platform integration libraries.",
                                        "Loading VYX platform integration libraries.",
                                        "Initializing VYX platform integration libraries.",
                                        "Successfully loaded VYX platform integration libraries.",
                                        "Successfully initialized VYX platform integration libraries."}));
}

}  // namespace
}  // namespace lw::test
