/*
 * Plays synthesised audio files through the preview player and inspects the samples it adds to
 * device buffers. Each test writes a file, loads it for a device rate and channel count, then
 * pulls blocks with renderAdd until the player stops. Loading decodes a first part ahead and a
 * reader thread supplies the rest, so a block may come back partly or wholly untouched while the
 * player still plays. The tests cover rejected input, the exact end of a file, channel mapping,
 * rate conversion, replacement, truncated files and several formats.
 */
#include "audio/vyx_preview_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio_file_synth.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Non-interleaved device channels preset to a value.
struct DeviceBlock {
    // The pointers refer to the inner vectors of this very object, so those must not be resized,
    // and a copied block would still point into the original's samples.
    DeviceBlock(int channels, int frames, float value = 0.0f) : data(channels, std::vector<float>(frames, value)) {
        for (auto& channel : data) pointers.push_back(channel.data());
    }
    float** channels() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Gives each frame its own value, and the second channel the opposite sign, so a shifted frame or
// swapped channel shows up. Adding 1 keeps frame 0 from being silent: it is 1/2048, and frame 999
// is 1000/2048. Dividing by a power of two keeps the values exact in float.
float rampSample(int64_t frame, int channel) {
    return (channel == 0 ? 1.0f : -1.0f) * static_cast<float>(frame + 1) / 2048.0f;
}

// Plays the loaded file to its end in blocks and returns what was added, interleaved.
// Blocks start as negative zeros: adding any sample, a zero too, clears the sign, so
// untouched frames (a reader running behind, the end of the file) are told apart.
std::vector<float> playToEnd(VyxPreviewPlayer& player, int channels, int blockFrames) {
    std::vector<float> output;
    // Bounds the wait if the player does not finish. The loop then leaves it playing, and the
    // callers' isPlaying or length checks report the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (player.isPlaying() && std::chrono::steady_clock::now() < deadline) {
        DeviceBlock block(channels, blockFrames, -0.0f);
        player.renderAdd(block.channels(), channels, blockFrames);
        bool any = false;
        for (int i = 0; i < blockFrames; ++i) {
            // Negative zero compares equal to zero, so the sign bit is needed as well to tell an
            // unwritten frame from a silent one. A frame counts as untouched when all its channels
            // still hold the preset.
            bool untouched = true;
            for (int c = 0; c < channels; ++c)
                untouched = untouched && block.data[c][i] == 0.0f && std::signbit(block.data[c][i]);
            // Gaps are left out, so the output holds delivered frames back to back, and its size
            // divided by the channel count is the number of frames played.
            if (untouched) continue;
            any = true;
            for (int c = 0; c < channels; ++c) output.push_back(block.data[c][i]);
        }
        // The reader thread is behind: wait for it asleep instead of spinning.
        if (!any) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return output;
}

}  // namespace

TEST(VyxPreviewPlayer, InvalidArgumentsAreTracedAndNothingPlays) {
    struct Case {
        std::string path;
        int rate, channels;
        std::string text;
    };
    // Each row breaks at least one precondition: a non-empty path, a positive rate and a positive
    // channel count. The last row shows that negative numbers are traced as they were given.
    const Case cases[] = {
        {"file.wav", 48000, 0, "load invalid args path-empty:0 sampleRate:48000 channels:0"},
        {"", 48000, 2, "load invalid args path-empty:1 sampleRate:48000 channels:2"},
        {"file.wav", 0, 2, "load invalid args path-empty:0 sampleRate:0 channels:2"},
        {"file.wav", -44100, -1, "load invalid args path-empty:0 sampleRate:-44100 channels:-1"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case makes "exactly one line" a check on this load alone.
        TraceCapture capture({VYX_PREVIEW_PLAYERclient});
        VyxPreviewPlayer player;
        EXPECT_FALSE(player.load(c.path, c.rate, c.channels));
        EXPECT_FALSE(player.isPlaying());
        ASSERT_EQ(capture.lines().size(), 1u) << c.text;
        EXPECT_EQ(capture.lines()[0].message, c.text);
        EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Error);
        EXPECT_EQ(capture.lines()[0].channel, "VYX_PREVIEW_PLAYER");
    }
}

TEST(VyxPreviewPlayer, UnreadableFilesFailWithTheDecoderText) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const std::string garbage =
        (std::filesystem::temp_directory_path() / ("vyx_not_audio_" + std::to_string(getpid()) + ".wav")).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // player opens it.
    std::ofstream(garbage) << "this is not audio at all, only some text that goes on for a while";
    struct Case {
        std::string path;
        int result;
    };
    // The codes are libsndfile's: a missing file is a system error, while readable text is an
    // unrecognised format. The trace must carry the same number.
    const Case cases[] = {{"/nonexistent/vyx/preview.wav", SF_ERR_SYSTEM}, {garbage, SF_ERR_UNRECOGNISED_FORMAT}};
    for (const Case& c : cases) {
        TraceCapture capture({VYX_PREVIEW_PLAYERclient});
        VyxPreviewPlayer player;
        EXPECT_FALSE(player.load(c.path, 48000, 2));
        EXPECT_FALSE(player.isPlaying());
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_EQ(capture.messages()[0],
                  "ma_decoder_init_file failed result:" + std::to_string(c.result) + " path:" + c.path);
        // Rendering after a failed load is allowed and adds nothing, so the block stays silent.
        DeviceBlock block(2, 64);
        player.renderAdd(block.channels(), 2, 64);
        EXPECT_EQ(block.data[0][0], 0.0f);
    }
    std::filesystem::remove(garbage);
}

TEST(VyxPreviewPlayer, ThousandFramesInBlocksOf512EndInTheSecondBlock) {
    AudioFileSpec spec;
    spec.frames = 1000;
    spec.sample = rampSample;
    SynthesisedAudioFile file("wav", spec);
    ASSERT_TRUE(file.written());

    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(file.path(), 48000, 2));
    EXPECT_TRUE(player.isPlaying());

    // The preview adds to what the engine already wrote.
    DeviceBlock first(2, 512, 0.25f);
    player.renderAdd(first.channels(), 2, 512);
    // 512 of the 1000 frames are used, so the player must still report playing.
    EXPECT_TRUE(player.isPlaying());
    for (int i = 0; i < 512; ++i) {
        // The block was preset to 0.25; a player that overwrote the buffer would lose that offset.
        ASSERT_FLOAT_EQ(first.data[0][i], 0.25f + rampSample(i, 0)) << i;
        ASSERT_FLOAT_EQ(first.data[1][i], 0.25f + rampSample(i, 1)) << i;
    }

    DeviceBlock second(2, 512);
    player.renderAdd(second.channels(), 2, 512);
    // Playback ends with the block that meets the end of the file; no additional empty block is
    // needed to notice it.
    EXPECT_FALSE(player.isPlaying());
    // 1000 - 512 leaves 488 frames for this block, at indexes 0 to 487. Index 487 is file frame
    // 512 + 487 = 999, the last one, and everything after it stays silent.
    EXPECT_FLOAT_EQ(second.data[0][487], rampSample(999, 0));
    EXPECT_EQ(second.data[0][488], 0.0f);
    EXPECT_EQ(second.data[1][511], 0.0f);

    DeviceBlock third(2, 512);
    player.renderAdd(third.channels(), 2, 512);
    EXPECT_EQ(third.data[0][0], 0.0f);
}

TEST(VyxPreviewPlayer, NeverTouchesMoreChannelsThanItWasLoadedWith) {
    AudioFileSpec spec;
    spec.frames = 256;
    spec.sample = rampSample;
    SynthesisedAudioFile file("wav", spec);
    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(file.path(), 48000, 2));

    DeviceBlock block(4, 128, 0.5f);
    // The device offers four channels but the player was loaded for two, so channels 2 and 3 must
    // keep their preset 0.5.
    player.renderAdd(block.channels(), 4, 128);
    EXPECT_FLOAT_EQ(block.data[0][10], 0.5f + rampSample(10, 0));
    EXPECT_FLOAT_EQ(block.data[1][10], 0.5f + rampSample(10, 1));
    EXPECT_EQ(block.data[2][10], 0.5f);
    EXPECT_EQ(block.data[3][127], 0.5f);

    // Fewer device channels than loaded: the stride stays that of the loaded frames.
    DeviceBlock mono(1, 128);
    player.renderAdd(mono.channels(), 1, 128);
    // The first block consumed 128 whole frames, whatever the number of device channels, so this
    // one starts at file frame 128. Together the two blocks use up the 256 frames.
    EXPECT_FLOAT_EQ(mono.data[0][0], rampSample(128, 0));
}

TEST(VyxPreviewPlayer, FileChannelsAreMappedToTheDeviceChannels) {
    struct Case {
        const char* name;
        int fileChannels, deviceChannels;
        std::vector<float> fileFrame, deviceFrame;
    };
    // Mono is copied to both sides, and stereo to mono is the mean: (0.5 - 0.25) / 2 = 0.125.
    // Going from four channels to two keeps the first two and drops the others; going from two to
    // four leaves the extra channels at zero.
    const Case cases[] = {
        {"mono to stereo", 1, 2, {0.5f}, {0.5f, 0.5f}},
        {"stereo to mono", 2, 1, {0.5f, -0.25f}, {0.125f}},
        {"quad to stereo", 4, 2, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f}},
        {"stereo to quad", 2, 4, {0.1f, 0.2f}, {0.1f, 0.2f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        AudioFileSpec spec;
        spec.channels = c.fileChannels;
        spec.frames = 100;
        const std::vector<float> frame = c.fileFrame;
        // The frame is captured by value, so the sample function carries its own data.
        spec.sample = [frame](int64_t, int channel) { return frame[static_cast<size_t>(channel)]; };
        SynthesisedAudioFile file("wav", spec);
        VyxPreviewPlayer player;
        ASSERT_TRUE(player.load(file.path(), 48000, c.deviceChannels)) << c.name;
        DeviceBlock block(c.deviceChannels, 50);
        player.renderAdd(block.channels(), c.deviceChannels, 50);
        for (int ch = 0; ch < c.deviceChannels; ++ch)
            EXPECT_FLOAT_EQ(block.data[ch][49], c.deviceFrame[static_cast<size_t>(ch)]) << c.name << " channel " << ch;
    }
}

TEST(VyxPreviewPlayer, StopEndsPlaybackAndLoadReplacesTheFile) {
    AudioFileSpec spec;
    spec.frames = 4800;
    spec.sample = [](int64_t, int) { return 0.5f; };
    SynthesisedAudioFile first("wav", spec);
    // The two files differ just in their constant, so a single sample tells which one is playing.
    // With 4800 frames, neither ends within the 64-frame blocks.
    spec.sample = [](int64_t, int) { return -0.25f; };
    SynthesisedAudioFile second("wav", spec);

    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(first.path(), 48000, 2));
    DeviceBlock a(2, 64);
    player.renderAdd(a.channels(), 2, 64);
    EXPECT_EQ(a.data[0][0], 0.5f);

    // Loading without a stop first is allowed: the new file replaces the running one, and the next
    // block has none of the old samples.
    ASSERT_TRUE(player.load(second.path(), 48000, 2));
    DeviceBlock b(2, 64);
    player.renderAdd(b.channels(), 2, 64);
    EXPECT_EQ(b.data[0][0], -0.25f);

    player.stop();
    EXPECT_FALSE(player.isPlaying());
    DeviceBlock c(2, 64);
    player.renderAdd(c.channels(), 2, 64);
    EXPECT_EQ(c.data[0][0], 0.0f);

    // A failed load leaves the player idle.
    ASSERT_TRUE(player.load(first.path(), 48000, 2));
    // The first file was playing when this load failed, and the player does not fall back to it.
    EXPECT_FALSE(player.load("/nonexistent/vyx/x.wav", 48000, 2));
    EXPECT_FALSE(player.isPlaying());
}

TEST(VyxPreviewPlayer, LongFileIsStreamedWhole) {
    // Three seconds: far more than is decoded ahead at load, so the reader thread
    // must keep up while the blocks are pulled.
    AudioFileSpec spec;
    spec.frames = 3 * 48000;
    spec.sample = [](int64_t, int) { return 0.5f; };
    SynthesisedAudioFile file("wav", spec);
    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(file.path(), 48000, 2));
    const std::vector<float> output = playToEnd(player, 2, 512);
    EXPECT_FALSE(player.isPlaying());
    // Exactly 144000 frames of two samples, 288000 values. A frame lost or repeated where the
    // reader thread hands over to the renderer would change this count.
    EXPECT_EQ(output.size(), static_cast<size_t>(spec.frames * 2));
}

TEST(VyxPreviewPlayer, OtherRatesAreConverted) {
    AudioFileSpec spec;
    spec.sampleRate = 44100;
    spec.channels = 1;
    spec.frames = 44100;
    spec.sample = toneSample(1000.0, 0.5f, 44100);
    SynthesisedAudioFile file("wav", spec);
    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(file.path(), 48000, 2));
    const std::vector<float> output = playToEnd(player, 2, 480);
    // One second at 44100 Hz has to become about one second at 48000 Hz. The tolerance of 100
    // frames leaves room for the converter's behaviour at the ends.
    EXPECT_NEAR(static_cast<double>(output.size() / 2), 48000.0, 100.0);
    // Without conversion the tone would sound at 1000 * 48000 / 44100, about 1088 Hz, so the pitch
    // proves that resampling took place.
    EXPECT_NEAR(toneFrequency(output, 2, 0, 48000), 1000.0, 1.0);
    EXPECT_NEAR(toneFrequency(output, 2, 1, 48000), 1000.0, 1.0);
    // A sine of amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(rootMeanSquare(output, 2, 0), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(VyxPreviewPlayer, TruncatedFilePlaysWhatExistsAndEnds) {
    AudioFileSpec spec;
    spec.frames = 4000;
    spec.sample = [](int64_t, int) { return 0.5f; };
    SynthesisedAudioFile file("wav", spec);
    const auto size = std::filesystem::file_size(file.path());
    // At 8 bytes a frame the samples take 32000 bytes. Removing 24003 leaves 7997, which is 999
    // whole frames and 5 bytes of the next. The header is not rewritten, so it still announces
    // 4000 frames.
    std::filesystem::resize_file(file.path(), size - 3000 * 8 - 3);  // cut inside a frame

    VyxPreviewPlayer player;
    ASSERT_TRUE(player.load(file.path(), 48000, 2));
    const std::vector<float> output = playToEnd(player, 2, 512);
    EXPECT_FALSE(player.isPlaying());
    // The range accepts a decoder that drops a little at the cut, but not one that plays up to the
    // announced length.
    EXPECT_GE(output.size() / 2, 990u);
    EXPECT_LE(output.size() / 2, 1000u);
}

TEST(VyxPreviewPlayer, CompressedFormatsPlayToTheirEnd) {
    struct Case {
        const char* extension;
        int format;
        double frameTolerance;
    };
    // MP3 encoding adds delay and padding, so its length may differ by 2400 frames, 50 ms at 48000
    // Hz. The other formats have to match to within the one frame allowed below.
    const Case cases[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2400},
    };
    for (const Case& c : cases) {
        AudioFileSpec spec;
        spec.format = c.format;
        spec.frames = 24000;
        spec.sample = toneSample(440.0, 0.5f, 48000);
        SF_INFO check{};
        check.samplerate = spec.sampleRate;
        check.channels = spec.channels;
        check.format = c.format;
        if (!sf_format_check(&check)) continue;  // this libsndfile cannot write the format

        SynthesisedAudioFile file(c.extension, spec);
        ASSERT_TRUE(file.written()) << c.extension;
        VyxPreviewPlayer player;
        ASSERT_TRUE(player.load(file.path(), 48000, 2)) << c.extension;
        const std::vector<float> output = playToEnd(player, 2, 512);
        EXPECT_FALSE(player.isPlaying()) << c.extension;
        EXPECT_NEAR(static_cast<double>(output.size() / 2), 24000.0, c.frameTolerance + 1.0) << c.extension;
        // Pitch is measured on channel 0 and level on channel 1, so both channels of each format
        // are looked at.
        EXPECT_NEAR(toneFrequency(output, 2, 0, 48000), 440.0, 1.0) << c.extension;
        EXPECT_NEAR(rootMeanSquare(output, 2, 1), 0.5 / std::sqrt(2.0), 0.02) << c.extension;
    }
}
