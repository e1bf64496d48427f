/*
 * Checks the bridge's calls into the native library in both directions: which arguments reach the
 * engine, and how its result codes, device records, texts and lookup failures come back as values
 * or exceptions. A fake engine from the shared fixture stands behind the calls. A test first tells
 * it what to answer, through fields such as results, missing or devices, then makes the call and
 * reads what the fake recorded. Result codes are injected by native function name, so the spelling
 * of those names ties a test to the call it means to influence.
 */
#include "bridge/vyx_native_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "bridge/vyx_native_wrappers.h"
#include "bridge/vyx_platform.h"
#include "bridge_test_support.h"

namespace lw::test {
namespace {

class VyxNativeApiTest : public BridgeTest {};

// The codes are the positions in names, so the order of the array is what is being fixed: code 2
// has to read "VyxNativeApiCallResult.operationFailed".
TEST_F(VyxNativeApiTest, EveryResultCodeHasItsTextForm) {
    const char* names[] = {"success",
                           "parameterInvalid",
                           "operationFailed",
                           "platformNotInitialized",
                           "platformAlreadyInitialized",
                           "audioDeviceNotFound",
                           "audioDeviceInitFailed",
                           "filesystemHandlerNotFound",
                           "engineNotInitialized",
                           "engineAlreadyInitialized"};
    // The bound has to equal the length of names; a larger one would read past the array.
    for (std::int32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(toString(vyxResultFromCode(code)), std::string("VyxNativeApiCallResult.") + names[code]);
    }
    // The two nearest values outside 0 to 9 have to throw instead of becoming an enum value
    // without a text.
    EXPECT_THROW(vyxResultFromCode(10), std::out_of_range);
    EXPECT_THROW(vyxResultFromCode(-1), std::out_of_range);
}

// Each raising operation and the label its error names.
struct RaisingOperation {
    // Key into fake.results. It has to match the native name exactly, or the injected code goes
    // unused and the operation raises nothing.
    const char* function;
    // Written out in full because it cannot be derived from the function name: the prefix is
    // "AudioDevice" for start but "PlatformAudioDevice" for getSampleRateAndBlockSize.
    const char* label;
    std::function<void()> run;
};

// The lambdas are run after this function has returned. Capturing device by reference still works,
// because a captured reference stands for the object it refers to, here the singleton, and not for
// the local name. That singleton therefore has to stay the same object across resetBridge().
std::vector<RaisingOperation> platformOperations() {
    auto& device = VyxPlatformAudioDevice::instance();
    // The engine entries call VyxEngine::create inside run, not while the table is built, since a
    // second create is refused while an engine exists.
    return {
        {"VyxPlatform_Startup", "Platform.startup", [] { VyxPlatform::instance().startup(); }},
        {"VyxPlatform_AudioDevice_Init", "AudioDevice.init", [&device] { device.init(2, 48000, 1024); }},
        {"VyxPlatform_AudioDevice_InitWithDevice", "AudioDevice.initWithDevice",
         [&device] {
             // The id must not be empty: an empty one goes to VyxPlatform_AudioDevice_Init, and
             // the code injected for InitWithDevice would never be answered.
             device.initWithDevice(2, 48000, 1024, {1, 2, 3});
         }},
        {"VyxPlatform_AudioDevice_Start", "AudioDevice.start", [&device] { device.start(); }},
        {"VyxPlatform_AudioDevice_Stop", "AudioDevice.stop", [&device] { device.stop(); }},
        {"VyxPlatform_AudioDevice_Deinit", "AudioDevice.deInit", [&device] { device.deInit(); }},
        {"VyxPlatform_AudioDevice_EnumerateDevices", "AudioDevice.enumerateDevices",
         [&device] { device.enumerateDevices(); }},
        {"VyxPlatform_AudioDevice_GetSampleRateAndBlockSize", "PlatformAudioDevice.getSampleRateAndBlockSize",
         [&device] { device.getSampleRateAndBlockSize(); }},
        {"VyxPlatform_FilesystemHandler_SetResourcesDirectory", "PlatformFilesystemHandler.setResourcesDirectory",
         [] { VyxPlatformFilesystemHandler::instance().setResourcesDirectory("/content"); }},
        {"VyxEngine_GetVersionString", "Engine.getVersionString", [] { VyxEngine::getVersionString(); }},
        {"VyxEngine_Startup", "Engine.startup", [] { VyxEngine::create(2, 48000, 1024)->startup(); }},
        {"VyxEngine_SetLogLevel", "Engine.setLogLevel", [] { VyxEngine::create(2, 48000, 1024)->setLogLevel(); }},
        {"VyxEngine_Shutdown", "Engine.shutdown", [] { VyxEngine::create(2, 48000, 1024)->shutdown(); }},
        {"VyxPlaybackStackFactory_Create", "Factory.create",
         [] { VyxEngine::create(2, 48000, 1024)->playbackStackFactory.create("locals", false); }},
    };
}

// Crosses the nine failing codes with the fourteen operations, 126 cases. For example,
// VyxPlatform_AudioDevice_Start answering 2 has to give "Exception: API call error
// (AudioDevice.start): VyxNativeApiCallResult.operationFailed".
TEST_F(VyxNativeApiTest, EveryRefusedResultRaisesTheOperationsErrorText) {
    // Starts at 1 because 0 is success and raises nothing.
    for (std::int32_t code = 1; code < 10; ++code) {
        for (const RaisingOperation& operation : platformOperations()) {
            SCOPED_TRACE(std::string(operation.function) + " answering " + std::to_string(code));
            // Four of the operations create an engine, which fails if the one from an earlier pass
            // is still there, so the bridge starts afresh for each case.
            resetBridge();
            // Drops the code of the previous pass, so that the operation under test is the one
            // native function set to refuse.
            fake.results.clear();
            fake.results[operation.function] = code;
            try {
                operation.run();
                // Without this line an operation that raises nothing would pass unnoticed.
                // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
                ADD_FAILURE() << "no error";
            } catch (const VyxApiErrorException& error) {
                EXPECT_EQ(error.toString(), std::string("Exception: API call error (") + operation.label +
                                                "): " + toString(static_cast<VyxNativeApiCallResult>(code)));
            }
        }
    }
}

TEST_F(VyxNativeApiTest, AResultOutsideTheTableIsAnIndexErrorNotAnApiError) {
    // 12 lies beyond the last code, 9, so the call ends in the same std::out_of_range that
    // vyxResultFromCode throws, with no operation label in it.
    fake.results["VyxPlatform_AudioDevice_Start"] = 12;
    EXPECT_THROW(VyxPlatformAudioDevice::instance().start(), std::out_of_range);
}

// A failed lookup must not be remembered. The same start() that throws while its name is in
// fake.missing has to succeed once the name is there.
TEST_F(VyxNativeApiTest, AMissingFunctionFailsItsCallWithItsNameAndIsLookedUpAgainLater) {
    fake.missing.insert("VyxPlatform_AudioDevice_Start");
    try {
        VyxPlatformAudioDevice::instance().start();
        FAIL() << "a missing function must fail the call";
    } catch (const VyxNativeSymbolException& error) {
        EXPECT_EQ(error.symbol(), "VyxPlatform_AudioDevice_Start");
        EXPECT_EQ(error.toString(),
                  "Exception: Failed to lookup symbol 'VyxPlatform_AudioDevice_Start': undefined symbol: "
                  "VyxPlatform_AudioDevice_Start");
    }
    // Other functions are unaffected, and the name is found once it exists.
    VyxPlatformAudioDevice::instance().stop();
    fake.missing.clear();
    VyxPlatformAudioDevice::instance().start();
    // The failed call never reached the engine, so Start appears once, after Stop.
    EXPECT_EQ(fake.callNames(),
              (std::vector<std::string>{"VyxPlatform_AudioDevice_Stop", "VyxPlatform_AudioDevice_Start"}));
}

TEST_F(VyxNativeApiTest, TheProcessResolverNamesWhatDlsymCouldNotFind) {
    // Puts the process's own resolver in place of the fake one, so the reason in the message comes
    // from the system.
    ScopedVyxSymbolResolver real(VyxNativeAPI::processResolver());
    try {
        VyxNativeAPI::instance().lookup("VyxNoSuchFunction_ForTests");
        FAIL();
    } catch (const VyxNativeSymbolException& error) {
        // The system's wording differs between platforms, so the fixed beginning is compared and
        // the rest is left open.
        EXPECT_NE(error.toString().find("Failed to lookup symbol 'VyxNoSuchFunction_ForTests': "), std::string::npos);
        // The name has to occur a second time, in the system's reason. Its first occurrence starts
        // at position 36, after "Exception: Failed to lookup symbol '", so a search from 50 steps
        // over that one and finds a later one.
        EXPECT_NE(error.toString().find("VyxNoSuchFunction_ForTests", 50), std::string::npos) << error.toString();
    }
}

// Feeds single raw records through the conversion to fix what happens at the edges of the two
// fixed-size fields, 256 bytes of name and 512 bytes of id.
TEST_F(VyxNativeApiTest, DeviceRecordsAreReadByteForByte) {
    struct Case {
        const char* name;
        std::function<VyxNativeApiAudioDeviceInfo()> record;
        std::string expectedName;
        std::size_t expectedIdLength;
    };
    // In the UTF-8 case the bytes FF and FE each turn into one U+FFFD (EF BF BD), and the
    // characters around them are kept. A bad device name therefore does not fail the listing.
    const std::vector<Case> cases = {
        {"a name filling all 256 bytes",
         [] {
             VyxNativeApiAudioDeviceInfo r = FakeVyxEngine::device("", {1});
             // Leaves no terminating zero in the field, so the reader has to stop at its size; a
             // plain C string read would run on into the fields behind it.
             std::memset(r.name, 'n', sizeof(r.name));
             return r;
         },
         std::string(256, 'n'), 1},
        {"invalid UTF-8 is replaced", [] { return FakeVyxEngine::device("ok\xff\xfe!", {}); },
         "ok\xEF\xBF\xBD\xEF\xBF\xBD!", 0},
        {"a negative id length is empty",
         [] {
             VyxNativeApiAudioDeviceInfo r = FakeVyxEngine::device("neg", {9, 9});
             // Two id bytes are stored, yet the length decides. Taken as an unsigned size, -3
             // would become a huge count.
             r.idLength = -3;
             return r;
         },
         "neg", 0},
        {"an id length above 512 keeps the 512 stored bytes",
         [] {
             VyxNativeApiAudioDeviceInfo r = FakeVyxEngine::device("big", std::vector<std::uint8_t>(512, 7));
             // The count has to be capped at the 512 bytes of the field; trusting 600 would read
             // 88 bytes beyond it.
             r.idLength = 600;
             return r;
         },
         "big", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VyxNativeApiAudioDeviceInfo record = c.record();
        // The address of one record serves as an array of length 1.
        const std::vector<VyxAudioDeviceInfo> devices = vyxConvertDeviceRecords(&record, 1);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].name, c.expectedName);
        EXPECT_EQ(devices[0].idBytes.size(), c.expectedIdLength);
    }
}

// The array belongs to the engine's side and has to be given back once per listing, but there is
// nothing to give back when no device was found.
TEST_F(VyxNativeApiTest, EnumerationHandsTheArrayBackOnceAndNotWhenEmpty) {
    EXPECT_TRUE(VyxPlatformAudioDevice::instance().enumerateDevices().empty());
    EXPECT_EQ(fake.deviceReleases, 0);

    fake.devices = {FakeVyxEngine::device("Speakers", {1, 2}, true), FakeVyxEngine::device("Phones", {3})};
    const std::vector<VyxAudioDeviceInfo> devices = VyxPlatformAudioDevice::instance().enumerateDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], (VyxAudioDeviceInfo{"Speakers", {1, 2}, true}));
    EXPECT_EQ(devices[1], (VyxAudioDeviceInfo{"Phones", {3}, false}));
    // One release for two devices: the array is returned as a whole, not record by record.
    EXPECT_EQ(fake.deviceReleases, 1);

    // A refused listing still gives the array back before the error is raised.
    fake.results["VyxPlatform_AudioDevice_EnumerateDevices"] = 2;
    EXPECT_THROW(VyxPlatformAudioDevice::instance().enumerateDevices(), VyxApiErrorException);
    // The two devices are still set in the fake, so the refused call had an array to return, and
    // the count goes from 1 to 2.
    EXPECT_EQ(fake.deviceReleases, 2);
}

TEST_F(VyxNativeApiTest, TheTextFormOfADeviceCountsItsIdBytes) {
    const VyxAudioDeviceInfo device{"USB DAC", std::vector<std::uint8_t>(24, 1), true};
    // Only the number of id bytes is printed, not their values.
    EXPECT_EQ(device.toString(), "VyxAudioDeviceInfo(name: USB DAC, idBytes: 24, isDefault: true)");
}

// Absent volumes and an empty list must look the same to the engine: a null array with count 0.
// Given volumes are narrowed from double to float.
TEST_F(VyxNativeApiTest, LayerVolumesAreFloatsOrANullArray) {
    VyxNativePlaybackStack stack(makeHandle(0x4100));
    stack.selectPageAdaptive(0x7000, true, std::nullopt);
    stack.selectPageAdaptive(0x7000, false, std::vector<double>{});
    stack.selectPageInstant(0x7000, 250, std::vector<double>{0.5, -1.0, 0.25});
    stack.unSelectPageAdaptive(0x7000);
    stack.unSelectPageInstant(0x7000, 80);
    ASSERT_EQ(fake.selects.size(), 5u);
    // Index 2 is left out because it is the one call that was given volumes.
    for (int i : {0, 1, 3, 4}) {
        EXPECT_TRUE(fake.selects[i].nullArray) << i;
        EXPECT_EQ(fake.selects[i].count, 0) << i;
    }
    EXPECT_TRUE(fake.selects[0].fast);
    // unSelectPageAdaptive takes no such flag here, and the engine receives false.
    EXPECT_FALSE(fake.selects[3].fast);
    // These three values are exact in both float and double, so they can be compared for equality
    // after narrowing.
    EXPECT_EQ(fake.selects[2].volumes, (std::vector<float>{0.5f, -1.0f, 0.25f}));
    EXPECT_EQ(fake.selects[2].count, 3);
    EXPECT_EQ(fake.selects[2].fadeMs, 250u);
    EXPECT_EQ(fake.selects[4].fadeMs, 80u);
}

// The factory must read the engine handle at each call and not keep the one it was created with: 0
// before startup, 0x1000 while running, 0 again after shutdown.
TEST_F(VyxNativeApiTest, AFactoryCallPassesTheEngineHandleOfThatMoment) {
    std::shared_ptr<VyxEngine> engine = VyxEngine::create(2, 48000, 1024);
    // Code 8 is engineNotInitialized, the answer that fits a handle of 0.
    fake.results["VyxPlaybackStackFactory_Create"] = 8;
    EXPECT_THROW(engine->playbackStackFactory.create("early", false), VyxApiErrorException);
    fake.results.clear();
    engine->startup();
    startPlatform();
    engine->playbackStackFactory.create("Music", true);
    engine->shutdown();
    fake.results["VyxPlaybackStackFactory_Destroy"] = 8;
    EXPECT_THROW(engine->playbackStackFactory.destroy("Music"), VyxApiErrorException);
    // The refused create was recorded as well, which is how its handle of 0 can be checked.
    ASSERT_EQ(fake.factoryCreates.size(), 2u);
    EXPECT_EQ(fake.factoryCreates[0], std::make_pair(std::uintptr_t{0}, false));
    EXPECT_EQ(fake.factoryCreates[1], std::make_pair(std::uintptr_t{0x1000}, true));
    EXPECT_EQ(fake.factoryDestroyEngines, std::vector<std::uintptr_t>{0});
}

TEST_F(VyxNativeApiTest, ReturnedTextsAreDecodedAndTheirMemoryFreedAlsoWhenOneIsMalformed) {
    EXPECT_EQ(VyxEngine::getVersionString(), "10.5.1");

    VyxNativePlaybackStack stack(makeHandle(0x4100));
    // The two lists run in parallel: entry 1 of one belongs to entry 1 of the other, so "page2"
    // has to come back with uuidOf(2).
    fake.loadedPages = {{"page1", "demo.page1"}, {"page2", "demo.page2"}};
    fake.loadedPageUuids = {uuidOf(1), uuidOf(2)};
    VyxNativeAnswer<std::vector<VyxNativeModelId>> answer = stack.getLoadedPagesByProject(uuidOf(9));
    ASSERT_EQ(answer.value.size(), 2u);
    EXPECT_EQ(answer.value[1].id, "page2");
    EXPECT_EQ(answer.value[1].path, "demo.page2");
    EXPECT_EQ(answer.value[1].uuid, uuidOf(2));

    // A malformed text fails the conversion; every text and the array are still freed
    // (the sanitizer's leak check sees the rest).
    fake.loadedPages = {{"page1", "demo.page1"}, {"bad\xc3", "demo.bad"}};
    // C3 opens a two-byte sequence that the text then breaks off. Unlike a device name, which gets
    // replacement characters, such a text raises FormatException.
    EXPECT_THROW(stack.getLoadedPagesByProject(uuidOf(9)), FormatException);

    // FF occurs nowhere in valid UTF-8.
    fake.version = "10.\xff";
    EXPECT_THROW(VyxEngine::getVersionString(), FormatException);
}

// The recorded calls print handles in decimal: 0x4100 is 16640, 0x4120 is 16672 and 0x7000 is
// 28672.
TEST_F(VyxNativeApiTest, ArgumentsReachTheEngineInTheirNativeForm) {
    VyxNativePlaybackStack stack(makeHandle(0x4100));
    stack.loadPages({{"music/one.vyxmodel", uuidOf(1)}, {"music/two.vyxmodel", uuidOf(2)}});
    stack.loadPages({});
    stack.removePages({uuidOf(3), uuidOf(4)});
    stack.createPlayback(uuidOf(5));
    VyxNativeChannelStrip strip(makeHandle(0x4120));
    strip.setLayerVolume(0x7000, 2, 0.5);

    ASSERT_EQ(fake.pageLoads.size(), 2u);
    EXPECT_EQ(fake.pageLoads[0], (std::vector<std::pair<std::string, VyxUuid>>{{"music/one.vyxmodel", uuidOf(1)},
                                                                               {"music/two.vyxmodel", uuidOf(2)}}));
    EXPECT_TRUE(fake.pageLoads[1].empty());
    // An empty request still reaches the engine at this level, as a null array with count 0.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_LoadPages")[1], "VyxPlaybackStack_LoadPages(16640, 0, 0)");
    EXPECT_EQ(fake.pageRemovals, (std::vector<std::vector<VyxUuid>>{{uuidOf(3), uuidOf(4)}}));
    // The trailing true is supplied by the wrapper, as is the trailing 0 of SetLayerVolume below;
    // neither caller passes it.
    EXPECT_EQ(fake.callsOf("VyxPlaybackStack_CreatePlayback")[0],
              "VyxPlaybackStack_CreatePlayback(16640, " + uuidOf(5).toString() + ", true)");
    EXPECT_EQ(fake.callsOf("VyxChannelStrip_SetLayerVolume")[0],
              "VyxChannelStrip_SetLayerVolume(16672, 28672, 2, 0.500000, 0)");
}

}  // namespace
}  // namespace lw::test
