/*
 * Drives the null audio device in two ways: pump() pulls a chosen number of frames on the test's
 * own thread, so results are exact, and startPacedThread() lets the device pull by itself. A fake
 * engine supplies constant levels, which makes block splitting, interleaving and the added preview
 * readable straight from the output samples. Tests that pull frames call init() and then start(),
 * because pump() returns false before start() and after stop().
 */
#include "audio/vyx_audio_device_null.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/vyx_preview_player.h"
#include "audio_file_synth.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// An engine stand-in whose channel c holds (c + 1) x 0.1 in every frame, recording the
// frame counts it is asked for.
struct FakeEngine {
    std::vector<int> requests;
    void operator()(int channels, float** data, int frames) {
        requests.push_back(frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i) data[c][i] = 0.1f * static_cast<float>(c + 1);
    }
};

template <typename Predicate>
bool pollFor(Predicate done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so it is checked at least once even with a
    // bound of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A nap, not a yield: a yielding wait keeps a core busy as long as it waits.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace

TEST(VyxAudioDeviceNull, ReportsWhatItWasOpenedWith) {
    VyxAudioDeviceNull device;
    // The sample rate reads -1 while the device is closed, here before the first init() and again
    // after deinit().
    EXPECT_EQ(device.getSampleRate(), -1);
    EXPECT_EQ(device.getBlockSize(), -1);
    ASSERT_TRUE(device.init(2, 44100, 256));
    EXPECT_EQ(device.getSampleRate(), 44100);
    EXPECT_EQ(device.getBlockSize(), 256);
    EXPECT_EQ(device.toString(), "{VyxAudioDeviceNull  ,sample rate:44100}");

    const auto devices = device.enumerateDevices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].isDefault);
    EXPECT_TRUE(device.initWithDevice(2, 48000, 512, devices[0].id.data(), static_cast<int>(devices[0].id.size())));
    const uint8_t other[] = {'x', 'y'};
    EXPECT_FALSE(device.initWithDevice(2, 48000, 512, other, 2));
    EXPECT_FALSE(device.init(0, 48000, 512));
    device.deinit();
    EXPECT_EQ(device.getSampleRate(), -1);
}

TEST(VyxAudioDeviceNull, PumpServesAnyFrameCountInBlocksAndInterleaves) {
    VyxAudioDeviceNull device;
    ASSERT_TRUE(device.init(2, 48000, 512));
    FakeEngine engine;
    // Filled with a value the engine never produces, so a sample that pump() failed to write would
    // show.
    std::vector<float> out(1500 * 2, -1.0f);
    EXPECT_FALSE(device.pump(out.data(), 1500));  // not started

    // The lambda refers to the local engine, so the requests can be read from it after the pump.
    device.start([&engine](int channels, float** data, int frames) { engine(channels, data, frames); });
    ASSERT_TRUE(device.pump(out.data(), 1500));
    // Two full blocks of 512 leave 1500 - 1024 = 476 frames; the last request is cut short, not
    // rounded up.
    EXPECT_EQ(engine.requests, (std::vector<int>{512, 512, 476}));
    for (int i = 0; i < 1500; ++i) {
        ASSERT_FLOAT_EQ(out[2 * i], 0.1f) << i;
        ASSERT_FLOAT_EQ(out[2 * i + 1], 0.2f) << i;
    }
    EXPECT_EQ(device.getPumpedFrames(), 1500);

    device.stop();
    EXPECT_FALSE(device.pump(out.data(), 10));
}

TEST(VyxAudioDeviceNull, WithoutCallbackTheEngineShareIsSilence) {
    VyxAudioDeviceNull device;
    ASSERT_TRUE(device.init(1, 48000, 64));
    device.start({});
    // The non-zero fill proves that pump() writes zeros itself when the callback is empty.
    std::vector<float> out(64, 7.0f);
    ASSERT_TRUE(device.pump(out.data(), 64));
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
}

TEST(VyxAudioDeviceNull, PreviewIsAddedAfterTheEngineUntilItsEnd) {
    struct Case {
        const char* extension;
        int format;
    };
    const Case cases[] = {{"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                          {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
    for (const Case& c : cases) {
        AudioFileSpec spec;
        spec.format = c.format;
        spec.frames = 4800;
        spec.sample = toneSample(1000.0, 0.25f, 48000);
        SynthesisedAudioFile file(c.extension, spec);
        ASSERT_TRUE(file.written()) << c.extension;

        VyxAudioDeviceNull device;
        VyxPreviewPlayer player;
        ASSERT_TRUE(device.init(2, 48000, 480));
        device.setPreviewPlayer(&player);
        FakeEngine engine;
        device.start([&engine](int channels, float** data, int frames) { engine(channels, data, frames); });
        ASSERT_TRUE(player.load(file.path(), 48000, 2)) << c.extension;

        std::vector<float> output;
        std::vector<float> block(480 * 2);
        // Twelve blocks of 480 make 5760 frames: the tone's 4800 frames end after block ten, and
        // the last two blocks show the engine alone.
        for (int b = 0; b < 12; ++b) {
            ASSERT_TRUE(device.pump(block.data(), 480));
            output.insert(output.end(), block.begin(), block.end());
        }
        EXPECT_FALSE(player.isPlaying()) << c.extension;

        // The first 4800 frames carry engine + tone, the rest the engine alone.
        std::vector<float> tone;
        // Taking the engine's 0.1 off the left channel leaves the tone as mono data, so the
        // helpers below get a channel count of 1.
        for (size_t i = 0; i < 4800; ++i) tone.push_back(output[2 * i] - 0.1f);
        EXPECT_NEAR(toneFrequency(tone, 1, 0, 48000), 1000.0, 2.0) << c.extension;
        // A sine of amplitude 0.25 has an RMS of about 0.177. The tolerance leaves room for
        // Vorbis, which is lossy.
        EXPECT_NEAR(rootMeanSquare(tone, 1, 0), 0.25 / std::sqrt(2.0), 0.01) << c.extension;
        for (size_t i = 4800; i < 5760; ++i) {
            ASSERT_FLOAT_EQ(output[2 * i], 0.1f) << c.extension << " frame " << i;
            ASSERT_FLOAT_EQ(output[2 * i + 1], 0.2f) << c.extension << " frame " << i;
        }
        // The player is declared after the device and so is destroyed first; detaching it keeps
        // the device from holding a pointer to a dead object.
        device.setPreviewPlayer(nullptr);
    }
}

TEST(VyxAudioDeviceNull, PacedThreadPullsUntilStopped) {
    VyxAudioDeviceNull device;
    ASSERT_TRUE(device.init(2, 48000, 256));
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCalls{0};
    device.start([&](int, float**, int) {
        ++calls;
        if (stopped) ++lateCalls;
    });
    device.startPacedThread();
    // Eight blocks of 256 frames last about 43 ms at 48000 Hz, so the five seconds matter only on
    // a busy machine.
    ASSERT_TRUE(pollFor([&] { return calls.load() >= 8; }, std::chrono::seconds(5)));
    device.stop();
    // Set only once stop() has returned, so a callback still finishing during stop() does not
    // count as late.
    stopped = true;
    EXPECT_FALSE(device.isStarted());
    EXPECT_EQ(lateCalls.load(), 0);
}
