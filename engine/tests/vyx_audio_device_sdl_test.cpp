/*
 * Runs the SDL audio device without a sound card, through SDL's dummy driver, which discards the
 * audio, and its disk driver, which writes it to a file. The driver and the capture path go into
 * the environment before the device starts SDL audio. From start() on, SDL's thread calls the
 * engine callback, so the tests share atomics with it, wait by polling with a time limit and stop
 * the device before judging the totals. A capture is read back only after deinit() has closed it,
 * then measured for frequency and level.
 */
#include "audio/vyx_audio_device_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/vyx_preview_player.h"
#include "audio_file_synth.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;
namespace fs = std::filesystem;

namespace {

// SDL reads its driver choice from the environment each time its audio subsystem
// starts, so every test picks its own driver and needs no sound card.
class SdlDriverTest : public ::testing::Test {
protected:
    // Has to run before the device starts SDL audio. The final 1 replaces a value that is already
    // set.
    void useDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    void TearDown() override {
        // Environment changes outlive a test, so both variables are removed to keep one test's
        // driver out of the next.
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

template <typename Predicate>
bool pollSdlFor(Predicate done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // The limit turns a driver that never calls back into a failed assertion instead of a
        // hang.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads interleaved float frames written by the disk driver, from the first sound on.
std::vector<float> readCapture(const std::string& path, int channels, size_t frames) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> all;
    float value;
    while (in.read(reinterpret_cast<char*>(&value), sizeof(value))) all.push_back(value);
    size_t first = 0;
    while (first < all.size() && all[first] == 0.0f) ++first;
    // The first non-zero sample may belong to a later channel of its frame, so the start moves
    // back to the frame's first sample: with two channels, index 1025 becomes 1024. Without this,
    // left and right would swap.
    first -= first % static_cast<size_t>(channels);
    // Clamped to the samples present, so a short capture returns fewer values and fails the
    // caller's size check.
    const size_t end = std::min(all.size(), first + frames * static_cast<size_t>(channels));
    return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace

TEST_F(SdlDriverTest, BeforeInitTheDeviceReportsNothing) {
    VyxAudioDeviceSdl device;
    EXPECT_EQ(device.getSampleRate(), -1);
    EXPECT_EQ(device.getBlockSize(), -1);
    EXPECT_EQ(device.toString(), "{VyxAudioDeviceSdl  ,sample rate:-1}");
    device.stop();  // harmless on a closed device
    device.deinit();
}

TEST_F(SdlDriverTest, DummyDriverOpensAndListsItsDevice) {
    useDriver("dummy");
    VyxAudioDeviceSdl device;
    const auto devices = device.enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "System audio output device");
    EXPECT_EQ(std::string(devices[0].id.begin(), devices[0].id.end()), devices[0].name);
    // The dummy driver cannot name its default, so no device is marked.
    EXPECT_FALSE(devices[0].isDefault);

    ASSERT_TRUE(device.initWithDevice(2, 44100, 441, devices[0].id.data(), static_cast<int>(devices[0].id.size())));
    EXPECT_EQ(device.getDriverName(), "dummy");
    EXPECT_EQ(device.getSampleRate(), 44100);
    EXPECT_EQ(device.getBlockSize(), 441);
    EXPECT_EQ(device.toString(), "{VyxAudioDeviceSdl  ,sample rate:44100}");
    // Listing while open keeps the device usable.
    EXPECT_EQ(device.enumerateDevices().size(), 1u);
    device.deinit();
    EXPECT_EQ(device.getSampleRate(), -1);
}

// An open device leaves SIGINT and SIGTERM to the program: a kill or the end of the desktop
// session still ends it.
TEST_F(SdlDriverTest, OpenDeviceLeavesTheTerminationSignalsAlone) {
    useDriver("dummy");
    VyxAudioDeviceSdl device;
    ASSERT_TRUE(device.init(2, 44100, 441));
    // SDL's event handling, which its audio subsystem brings along, takes over these two signals
    // unless it is told not to.
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        // With a null new action, sigaction() only reports the current one, so the check itself
        // changes nothing.
        ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << "signal " << signal << " is taken over";
    }
    // Listing is another call that could install handlers, so SIGTERM is checked again after it.
    EXPECT_FALSE(device.enumerateDevices().empty());
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    device.deinit();
}

TEST_F(SdlDriverTest, RefusesUnknownDevicesAndImpossibleFormats) {
    useDriver("dummy");
    VyxAudioDeviceSdl device;
    const std::string unknown = "No Such Output";
    EXPECT_FALSE(device.initWithDevice(2, 48000, 512, reinterpret_cast<const uint8_t*>(unknown.data()),
                                       static_cast<int>(unknown.size())));
    EXPECT_EQ(device.getSampleRate(), -1);
    EXPECT_FALSE(device.init(0, 48000, 512));
    EXPECT_FALSE(device.init(2, 0, 512));
    EXPECT_FALSE(device.init(2, 48000, 0));
    // SDL keeps the block size in 16 bits, where 70000 would wrap to 70000 - 65536 = 4464, so it
    // has to be refused and not passed on.
    EXPECT_FALSE(device.init(2, 48000, 70000));
    // A valid request still opens the device after all the refusals above.
    EXPECT_TRUE(device.init(2, 48000, 512));
}

TEST_F(SdlDriverTest, DummyDriverPullsBlocksAtRealTimePaceAndStopsCleanly) {
    useDriver("dummy");
    VyxAudioDeviceSdl device;
    ASSERT_TRUE(device.init(2, 48000, 480));
    std::atomic<int64_t> frames{0};
    std::atomic<int> oddRequests{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCalls{0};
    const auto started = std::chrono::steady_clock::now();
    device.start([&](int channels, float** data, int count) {
        // Counted here and checked on the test thread, since a fatal assertion in the lambda would
        // leave only the lambda and not the test.
        if (channels != 2 || count != 480) ++oddRequests;
        if (stopped) ++lateCalls;
        for (int c = 0; c < channels; ++c) std::fill_n(data[c], count, 0.0f);
        frames += count;
    });
    // A quarter second of audio.
    ASSERT_TRUE(pollSdlFor([&] { return frames.load() >= 12000; }, std::chrono::seconds(10)));
    // Taken before stop(), so blocks pulled while stopping have to fit into the allowance below.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    device.stop();
    stopped = true;
    const int64_t pulled = frames.load();
    EXPECT_EQ(oddRequests.load(), 0);
    // Paced, not as fast as possible: never more than the elapsed time plus the
    // blocks SDL may pull ahead.
    EXPECT_LE(pulled, static_cast<int64_t>(elapsed * 48000.0) + 4 * 480);

    // The window in which a stray callback after stop() would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(frames.load(), pulled);
    device.deinit();
}

TEST_F(SdlDriverTest, LeakedDeviceStaysOpenButNeverCallsADestroyedDevice) {
    useDriver("dummy");
    // These live outside the inner block, so a callback arriving after the device is gone would
    // still find them and be counted.
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateCalls{0};
    {
        VyxAudioDeviceSdl device;
        ASSERT_TRUE(device.init(2, 48000, 256));
        device.start([&](int channels, float** data, int count) {
            if (destroyed) ++lateCalls;
            for (int c = 0; c < channels; ++c) std::fill_n(data[c], count, 0.0f);
            ++calls;
        });
        ASSERT_TRUE(pollSdlFor([&] { return calls.load() >= 2; }, std::chrono::seconds(5)));
        // The flag has to be set before deinit(), which then leaves the SDL device open.
        device.setLeakOnShutdown(true);
        device.deinit();
        EXPECT_EQ(device.getSampleRate(), 48000);  // still open
    }
    destroyed = true;
    // A block of 256 frames lasts about 5.3 ms, so 30 ms gives a stray callback several chances to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(lateCalls.load(), 0);
    // Releasing the leaked subsystem closes the device it still holds.
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // SDL counts the starts of a subsystem, so its end after one quit shows that a single
    // reference was left behind.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(SdlDriverTest, DiskDriverCapturesAToneAtItsFrequencyAndLevel) {
    useDriver("disk");
    // The process id keeps test runs going on at the same time from writing to one file.
    const std::string capture =
        (fs::temp_directory_path() / ("vyx_sdl_capture_" + std::to_string(getpid()) + ".raw")).string();
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

    VyxAudioDeviceSdl device;
    ASSERT_TRUE(device.init(2, 48000, 512));
    ASSERT_EQ(device.getDriverName(), "disk");
    // 1 kHz at half scale on the left, 3 kHz at quarter scale on the right, for 12000 frames.
    std::atomic<int64_t> position{0};
    device.start([&](int channels, float** data, int count) {
        for (int i = 0; i < count; ++i) {
            // position is the first frame of this block and moves only after the loop, so the
            // phase runs on across blocks. As 12000 is no multiple of 512, the 24th block starts
            // at 11776 and turns silent from its frame 224.
            const int64_t n = position + i;
            const bool on = n < 12000;
            data[0][i] = on ? 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0)) : 0.0f;
            if (channels > 1)
                data[1][i] =
                    on ? 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 3000.0 * n / 48000.0 + 0.5))
                       : 0.0f;
        }
        position += count;
    });
    ASSERT_TRUE(pollSdlFor([&] { return position.load() >= 12000; }, std::chrono::seconds(10)));
    device.stop();
    device.deinit();  // closes the capture file

    // The left tone starts at sin(0) = 0, but the right one starts at 0.25 * sin(0.5), about 0.12.
    // The first sound therefore lies in the tone's first frame, and readCapture() loses none of
    // the 12000.
    const std::vector<float> frames = readCapture(capture, 2, 12000);
    fs::remove(capture);
    ASSERT_EQ(frames.size(), 24000u);
    EXPECT_NEAR(toneFrequency(frames, 2, 0, 48000), 1000.0, 1.0);
    EXPECT_NEAR(toneFrequency(frames, 2, 1, 48000), 3000.0, 3.0);
    // The capture holds 250 whole periods of 1 kHz and 750 of 3 kHz, so the RMS is the amplitude
    // over the square root of two: about 0.354 on the left and 0.177 on the right.
    EXPECT_NEAR(rootMeanSquare(frames, 2, 0), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(rootMeanSquare(frames, 2, 1), 0.25 / std::sqrt(2.0), 0.005);
}

TEST_F(SdlDriverTest, DiskDriverCarriesThePreviewAfterTheEngine) {
    useDriver("disk");
    const std::string capture =
        (fs::temp_directory_path() / ("vyx_sdl_preview_" + std::to_string(getpid()) + ".raw")).string();
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    AudioFileSpec spec;
    spec.frames = 4800;
    spec.sample = toneSample(600.0, 0.5f, 48000);
    SynthesisedAudioFile file("wav", spec);
    ASSERT_TRUE(file.written());

    VyxAudioDeviceSdl device;
    VyxPreviewPlayer player;
    ASSERT_TRUE(device.init(2, 48000, 480));
    device.setPreviewPlayer(&player);
    // Loaded before start(), so the preview is ready when the first block is pulled.
    ASSERT_TRUE(player.load(file.path(), 48000, 2));
    std::atomic<int64_t> pulled{0};
    device.start([&](int channels, float** data, int count) {
        // The engine's share is silence, so any sound in the capture comes from the preview.
        for (int c = 0; c < channels; ++c) std::fill_n(data[c], count, 0.0f);
        pulled += count;
    });
    ASSERT_TRUE(pollSdlFor([&] { return !player.isPlaying(); }, std::chrono::seconds(10)));
    device.stop();
    device.deinit();
    // The player is destroyed before the device, being declared after it, so the device must let
    // go of the pointer first.
    device.setPreviewPlayer(nullptr);

    const std::vector<float> frames = readCapture(capture, 2, 4800);
    fs::remove(capture);
    ASSERT_EQ(frames.size(), 9600u);
    EXPECT_NEAR(toneFrequency(frames, 2, 0, 48000), 600.0, 1.0);
    EXPECT_NEAR(rootMeanSquare(frames, 2, 1), 0.5 / std::sqrt(2.0), 0.005);
}
