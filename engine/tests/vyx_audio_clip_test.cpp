/*
 * Checks reads by position through a clip that keeps a buffered window over a source reader, and
 * the fake reader that feeds most cases. The fake gives each frame its own position as value, so
 * the expected float is simply the index asked for. Output buffers start at a negative filler,
 * which shows the elements a read left alone. The last cases switch to an Ogg stream, an empty
 * reader and a null one.
 */
#include "audio/vyx_audio_clip.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/vyx_ogg_reader.h"
#include "audio/vyx_source_reader_fake.h"
#include "audio_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

TEST(VyxSourceReaderFake, SamplesEqualTheirPositions) {
    VyxSourceReaderFake reader(1000, 2);
    Frames out(2, 10, -1.0f);
    // After the channel count come the destination offset, the source position and the frame
    // count: four frames from 500 land in elements 3 to 6.
    EXPECT_TRUE(reader.readSamples(out.get(), 2, 3, 500, 4));
    EXPECT_EQ(out.data[0], (std::vector<float>{-1, -1, -1, 500, 501, 502, 503, -1, -1, -1}));
    EXPECT_EQ(out.data[1], out.data[0]);

    Frames untouched(2, 4, -1.0f);
    // Zero frames answers false but zero channels answers true; neither writes anything.
    EXPECT_FALSE(reader.readSamples(untouched.get(), 2, 0, 0, 0));
    EXPECT_TRUE(reader.readSamples(untouched.get(), 0, 0, 0, 4));
    EXPECT_EQ(untouched.data[0], (std::vector<float>{-1, -1, -1, -1}));
    EXPECT_EQ(reader.getSampleRate(), 48000.0);
    EXPECT_TRUE(reader.getFloatingPoint());
}

TEST(VyxAudioClip, ReportsTheReadersShape) {
    VyxAudioClip clip(new VyxSourceReaderFake(96000, 2), 1024);
    EXPECT_EQ(clip.getSampleRate(), 48000.0);
    EXPECT_EQ(clip.getSamples(), 96000u);
    // 96000 samples at 48000 per second make 2.0 seconds.
    EXPECT_DOUBLE_EQ(clip.getLength(), 2.0);
    EXPECT_EQ(clip.getChannels(), 2);
    // Only the prefix is compared, since the hexadecimal digits after it can differ between runs.
    EXPECT_EQ(clip.toString().rfind("{VyxAudioClipBuffered}:0x", 0), 0u) << clip.toString();
}

TEST(VyxAudioClip, SingleSamplesComeFromTheWindowAndRefillOutsideIt) {
    std::vector<uint64_t> reads;
    VyxAudioClip clip(new RecordingReader(std::make_unique<VyxSourceReaderFake>(10000, 2), &reads), 1024);

    // The very first reads already return the clip's samples.
    EXPECT_EQ(clip.readSample(0, 0), 0.0f);
    EXPECT_EQ(clip.readSample(1, 5), 5.0f);
    EXPECT_EQ(clip.readSample(0, 1023), 1023.0f);
    EXPECT_EQ(reads, (std::vector<uint64_t>{0}));

    EXPECT_EQ(clip.readSample(0, 1024), 1024.0f);  // just past the window: refilled from there
    EXPECT_EQ(clip.readSample(1, 2000), 2000.0f);  // inside [1024, 2048): no read
    EXPECT_EQ(clip.readSample(1, 3000), 3000.0f);
    EXPECT_EQ(clip.readSample(1, 1500), 1500.0f);  // behind the window start: refilled
    // Seven calls cost four reads. Each refill starts at the requested position itself, not at a
    // multiple of 1024.
    EXPECT_EQ(reads, (std::vector<uint64_t>{0, 1024, 3000, 1500}));
    EXPECT_EQ(clip.readSample(0, 9999), 9999.0f);
}

TEST(VyxAudioClip, ImpossibleSingleSamplesAreZero) {
    VyxAudioClip clip(new VyxSourceReaderFake(100, 2), 1024);
    EXPECT_EQ(clip.readSample(0, 99), 99.0f);
    EXPECT_EQ(clip.readSample(0, -1), 0.0f);
    EXPECT_EQ(clip.readSample(0, 100), 0.0f);
    EXPECT_EQ(clip.readSample(0, 5000), 0.0f);
    // Position 5 holds 5.0 in both real channels, so a zero here can only come from rejecting the
    // channel.
    EXPECT_EQ(clip.readSample(-1, 5), 0.0f);
    EXPECT_EQ(clip.readSample(2, 5), 0.0f);
}

TEST(VyxAudioClip, BlockReadsStopAtTheEnd) {
    VyxAudioClip clip(new VyxSourceReaderFake(5000, 2), 1024);
    Frames out(2, 1024, -1.0f);
    clip.readSamples(out.get(), 2, 0, 4900, 1024);
    // 5000 - 4900 leaves 100 frames, so elements 0 to 99 are filled and element 100 keeps its
    // filler.
    EXPECT_EQ(out.data[0][0], 4900.0f);
    EXPECT_EQ(out.data[0][99], 4999.0f);
    EXPECT_EQ(out.data[0][100], -1.0f);

    Frames after(2, 8, -1.0f);
    clip.readSamples(after.get(), 2, 0, 6000, 8);  // past the end: nothing
    clip.readSamples(after.get(), 2, 0, 10, 0);
    EXPECT_EQ(after.data[0], std::vector<float>(8, -1.0f));
}

TEST(VyxAudioClip, NeverWritesMoreChannelsThanTheCallerHas) {
    VyxAudioClip clip(new VyxSourceReaderFake(5000, 3), 1024);
    EXPECT_EQ(clip.getChannels(), 3);
    Frames out(2, 16, -1.0f);  // exactly two channel arrays
    clip.readSamples(out.get(), 2, 0, 7, 16);
    EXPECT_EQ(out.data[1][0], 7.0f);
}

TEST(VyxAudioClip, OggClipNearTheEndReadsWithoutWarning) {
    TraceCapture capture({VYX_RENDERclient});
    auto* stream = new MemoryInputStream(fixtureOgg("sine_mono"));
    VyxAudioClip clip(new VyxOggReader(stream, true), 1024);
    Frames out(1, 1024, -7.0f);
    // The start position needs a fixture of at least 100 samples, or the subtraction goes below
    // zero.
    clip.readSamples(out.get(), 1, 0, clip.getSamples() - 100, 1024);
    EXPECT_NE(out.data[0][99], -7.0f);
    EXPECT_EQ(out.data[0][100], -7.0f);
    EXPECT_TRUE(capture.messages().empty());

    // Single samples match the block read.
    EXPECT_EQ(clip.readSample(0, static_cast<int64_t>(clip.getSamples() - 100)), out.data[0][0]);
}

TEST(VyxAudioClip, EmptyReaderIsTracedAndSilent) {
    TraceCapture capture({VYX_RENDERclient});
    VyxAudioClip clip(new VyxSourceReaderFake(0, 2), 1024);
    // The trace comes from construction, before any read, and is matched letter for letter,
    // spelling included.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Source reader has no conntent!"}));
    Frames out(2, 16, -1.0f);
    clip.readSamples(out.get(), 2, 0, 0, 16);
    EXPECT_EQ(out.data[0], std::vector<float>(16, -1.0f));
    EXPECT_EQ(clip.readSample(0, 0), 0.0f);

    // A null reader is accepted too and acts as an empty clip; traces from here on are not
    // compared.
    VyxAudioClip none(nullptr, 1024);
    EXPECT_EQ(none.getSamples(), 0u);
    EXPECT_EQ(none.readSample(0, 0), 0.0f);
}
