/*
 * Follows a chosen audio device from its id bytes through base64 text in the preferences and back
 * to a device in the current list. The service does the matching, the bloc turns load and select
 * events into states, and the startup code decodes the same stored text by itself, so the tests
 * also hold the two readings together. Preferences are written asynchronously, so a test pumps
 * until a write is done before it reads the result.
 */
#include "bridge/audio_device_service.h"

#include <gtest/gtest.h>

#include "bridge_test_support.h"
#include "shell/startup_steps.h"
#include "storage/preferences.h"

namespace lw::test {
namespace {

TEST(VyxBase64, RoundTripsAndRejectsWhatIsNotStrictBase64) {
    // The lengths 0, 1, 2, 3 and 5 cover full groups and both kinds of padding. The byte 0xFF
    // encodes to "/w==" and the tail 0xFB, 0xEF to "++8=", so the two symbols beyond letters and
    // digits are tried as well.
    const std::vector<std::vector<std::uint8_t>> samples = {{}, {0xFF}, {1, 2}, {1, 2, 3}, {0, 0, 0, 0xFB, 0xEF}};
    for (const auto& bytes : samples) {
        EXPECT_EQ(vyxDecodeBase64(vyxEncodeBase64(bytes)), bytes);
    }
    EXPECT_EQ(vyxEncodeBase64({'S', 'p', 'e', 'a', 'k'}), "U3BlYWs=");
    struct Case {
        const char* text;
        bool valid;
    };
    // Strict here means the standard alphabet, a length that is a multiple of 4, and padding only
    // at the very end with at least two characters before it. "U3BlYW==" passes although its last
    // "W" carries bits that no byte uses: leftover bits are not checked.
    for (const Case& c : {Case{"U3BlYWs=", true}, Case{"U3BlYWs", false}, Case{"U3BlYW==", true},
                          Case{"U3Bl=Ws=", false}, Case{"U3Bl YWs", false}, Case{"U3BlYW-_", false},
                          Case{"====", false}, Case{"A===", false}, Case{"U3BlYWs=U3Bl", false}}) {
        EXPECT_EQ(vyxDecodeBase64(c.text).has_value(), c.valid) << c.text;
    }
}

class AudioDeviceServiceTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        Preferences::resetInstance();
        preferences = std::make_unique<Preferences>();
        Task<void> load = preferences->load();
        ASSERT_TRUE(pumpUntil([&] { return load.isDone(); }));
        // Rethrows a failed load, so that no test goes on with preferences that were never read.
        load.result();
        service = std::make_shared<AudioDeviceService>(*preferences);
    }
    void TearDown() override {
        // The service was built on *preferences, so it goes first.
        service.reset();
        preferences.reset();
        Preferences::resetInstance();
        BridgeTest::TearDown();
    }

    // An empty optional leaves that preference as it was; it does not clear it. Each write is
    // pumped to its end, so the next read sees the new value. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void store(std::optional<std::string> id, std::optional<std::string> name) {
        if (id) {
            Task<void> set = preferences->setSelectedAudioDeviceIdBase64(*id);
            ASSERT_TRUE(pumpUntil([&] { return set.isDone(); }));
        }
        if (name) {
            Task<void> set = preferences->setSelectedAudioDeviceName(*name);
            ASSERT_TRUE(pumpUntil([&] { return set.isDone(); }));
        }
    }

    const VyxAudioDeviceInfo speakers{"Speakers", {1, 2, 3}, true};
    const VyxAudioDeviceInfo usb{"USB DAC", {9, 8}, false};
    // Has the same id bytes as usb under another name, to show which one wins when two devices
    // match.
    const VyxAudioDeviceInfo usbTwin{"USB DAC (2)", {9, 8}, false};
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<AudioDeviceService> service;
};

TEST_F(AudioDeviceServiceTest, ResolvesTheStoredChoiceAgainstTheList) {
    const std::vector<VyxAudioDeviceInfo> devices = {speakers, usb, usbTwin};
    EXPECT_EQ(service->resolveSelection(devices), SelectedAudioDevice{}) << "nothing stored";

    // The id alone picks the device; the stored name differs from the listed one on purpose and is
    // handed back unchanged.
    store(vyxEncodeBase64(usb.idBytes), "Old USB name");
    EXPECT_EQ(service->resolveSelection(devices), (SelectedAudioDevice{usb, "Old USB name", false}))
        << "the first of two matching devices, with the stored name";
    // A readable id with no match gives no device, but keeps the name and sets the missing flag,
    // which the screen's notice is built from.
    EXPECT_EQ(service->resolveSelection({speakers}), (SelectedAudioDevice{std::nullopt, "Old USB name", true}));
    EXPECT_EQ(service->resolveSelection({}), (SelectedAudioDevice{std::nullopt, "Old USB name", true}));

    // An id that cannot be decoded counts as no choice at all: the result is the plain default,
    // not a missing device, even though "Old USB name" is still stored.
    store(std::string("CQg"), std::nullopt);  // not a multiple of 4
    EXPECT_EQ(service->resolveSelection(devices), SelectedAudioDevice{});
    store(std::string(""), std::nullopt);
    EXPECT_EQ(service->resolveSelection(devices), SelectedAudioDevice{});
}

// The screen's resolution and the next start read every stored text alike: the device the
// screen marks is the one the start opens, and the default on one is the default on the other.
TEST_F(AudioDeviceServiceTest, TheScreenAndTheNextStartReadTheStoredIdAlike) {
    const std::vector<VyxAudioDeviceInfo> devices = {speakers, usb};
    struct Case {
        const char* stored;
        std::optional<VyxAudioDeviceInfo> device;
    };
    // "AQID" decodes to {1, 2, 3}, the speakers, and "CQg=" to {9, 8}, the USB device. The others
    // each break the format in some way, for example by lost or surplus padding, white space or
    // the URL-safe alphabet, and must give the default on both sides.
    const Case cases[] = {
        {"AQID", speakers},      {"CQg=", usb},           {"CQg", std::nullopt},
        {"CQ", std::nullopt},    {"CQg==", std::nullopt}, {"AQID====", std::nullopt},
        {" AQID", std::nullopt}, {"AQ ID", std::nullopt}, {"AQID\n", std::nullopt},
        {"CQ-_", std::nullopt},  {"C=g=", std::nullopt},  {"", std::nullopt},
    };
    for (const Case& c : cases) {
        store(std::string(c.stored), std::string("Chosen"));
        const SelectedAudioDevice screen = service->resolveSelection(devices);
        EXPECT_EQ(screen.device, c.device) << c.stored;
        // The startup code gets only the stored text and no device list, so what is compared is
        // its decoded bytes with the id of the device the screen found.
        const std::optional<std::vector<std::uint8_t>> opened =
            EngineStartup::decodeSelectedDeviceId(preferences->selectedAudioDeviceIdBase64());
        if (c.device) {
            EXPECT_EQ(opened, c.device->idBytes) << c.stored;
        } else {
            EXPECT_EQ(opened, std::nullopt) << c.stored << ": the start opens the default device";
        }
    }
}

TEST_F(AudioDeviceServiceTest, TheStateHolderListsResolvesAndStoresChoices) {
    fake.devices = {FakeVyxEngine::device("Speakers", {1, 2, 3}, true), FakeVyxEngine::device("USB DAC", {9, 8})};
    AudioDeviceBloc bloc(service);
    EXPECT_TRUE(dynamic_cast<const AudioDeviceInitialState*>(bloc.state().get()));

    bloc.add(AudioDeviceLoad());
    settle();
    const auto* loaded = dynamic_cast<const AudioDeviceLoadedState*>(bloc.state().get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->devices, (std::vector<VyxAudioDeviceInfo>{speakers, usb}));
    EXPECT_EQ(loaded->selected, SelectedAudioDevice{});

    bloc.add(AudioDeviceSelect(usb));
    // The pending state comes only after the write, so both preferences can be checked as soon as
    // it appears.
    ASSERT_TRUE(pumpUntil(
        [&] { return dynamic_cast<const AudioDeviceSelectionPendingState*>(bloc.state().get()) != nullptr; }));
    EXPECT_EQ(dynamic_cast<const AudioDeviceSelectionPendingState*>(bloc.state().get())->deviceName, "USB DAC");
    EXPECT_EQ(preferences->selectedAudioDeviceIdBase64(), "CQg=");
    EXPECT_EQ(preferences->selectedAudioDeviceName(), "USB DAC");

    bloc.add(AudioDeviceLoad());
    settle();
    // Fetched again because the earlier pointer belonged to a state that the events since then
    // have replaced.
    loaded = dynamic_cast<const AudioDeviceLoadedState*>(bloc.state().get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->selected, (SelectedAudioDevice{usb, "USB DAC", false}));

    // No device means the system default: both preferences are removed, so a later load finds
    // nothing stored.
    bloc.add(AudioDeviceSelect(std::nullopt));
    ASSERT_TRUE(pumpUntil(
        [&] { return dynamic_cast<const AudioDeviceSelectionPendingState*>(bloc.state().get()) != nullptr; }));
    EXPECT_EQ(dynamic_cast<const AudioDeviceSelectionPendingState*>(bloc.state().get())->deviceName, std::nullopt);
    EXPECT_EQ(preferences->selectedAudioDeviceIdBase64(), std::nullopt);
    EXPECT_EQ(preferences->selectedAudioDeviceName(), std::nullopt);
}

TEST_F(AudioDeviceServiceTest, ARefusedListingKeepsThePreviousState) {
    // Makes the fake engine's listing call return an error code. The bloc then emits no new state,
    // and the error ends up among the uncaught ones, with the call and the result named in its
    // text.
    fake.results["VyxPlatform_AudioDevice_EnumerateDevices"] = 3;
    AudioDeviceBloc bloc(service);
    bloc.add(AudioDeviceLoad());
    settle();
    EXPECT_TRUE(dynamic_cast<const AudioDeviceInitialState*>(bloc.state().get()));
    ASSERT_EQ(uncaught.size(), 1u);
    EXPECT_EQ(
        Error(uncaught[0]).text(),
        "Exception: API call error (AudioDevice.enumerateDevices): VyxNativeApiCallResult.platformNotInitialized");
}

}  // namespace
}  // namespace lw::test
