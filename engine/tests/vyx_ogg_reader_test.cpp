/*
 * Decodes Ogg streams from memory and checks the samples, the return values and the traces the
 * reader leaves. Encoded fixture bytes go into a MemoryInputStream, the reader opens it on
 * construction, and readSamples() fills one float buffer per channel. Its arguments after the
 * buffers are the channel count, the offset into the buffers, the frame position in the stream and
 * the frame count. Failures show up as a false return, as silence or untouched buffer content, and
 * as messages caught by a TraceCapture made before the reader.
 */
#include "audio/vyx_ogg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;
namespace Fixtures = Vyx::Fixtures;

namespace {

// The pointer handed back through stream is for looking only, for example to count seeks while the
// reader works on it. No test deletes it.
std::unique_ptr<VyxOggReader> readerOver(const std::vector<uint8_t>& bytes, MemoryInputStream** stream = nullptr) {
    auto* memory = new MemoryInputStream(bytes);
    if (stream) *stream = memory;
    return std::make_unique<VyxOggReader>(memory, true);
}

// Matches a whole message, not a part of one, so a changed word or a missing full stop fails the
// test.
bool messagesContain(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

}  // namespace

TEST(VyxOggReader, OpensTheStreamAndReportsItsFormat) {
    auto reader = readerOver(fixtureOgg("sine_stereo"));
    EXPECT_EQ(reader->getChannels(), 2);
    EXPECT_EQ(reader->getSampleRate(), 48000.0);
    EXPECT_EQ(reader->getSampleSize(), fixtureSpec("sine_stereo").frames);
    EXPECT_GT(reader->getBitRate(), 0);
    EXPECT_TRUE(reader->getFloatingPoint());
}

TEST(VyxOggReader, DecodesCloseToTheEncodedSignal) {
    const Fixtures::Signal signal = Fixtures::synthesize(fixtureSpec("sine_stereo"));
    auto reader = readerOver(fixtureOgg("sine_stereo"));
    const int frames = static_cast<int>(signal.frames());
    Frames out(2, frames);
    ASSERT_TRUE(reader->readSamples(out.get(), 2, 0, 0, frames));

    // Lossy coding of a pure tone: the error stays far below the 0.5 amplitude.
    for (int c = 0; c < 2; ++c) {
        // Root mean square of the difference: squared errors are summed, divided by the frame
        // count and rooted. The limit 0.01 is 2 percent of the 0.5 amplitude.
        double error = 0.0;
        for (int i = 0; i < frames; ++i) {
            const double d = out.data[static_cast<size_t>(c)][static_cast<size_t>(i)] -
                             signal.channels[static_cast<size_t>(c)][static_cast<size_t>(i)];
            error += d * d;
        }
        EXPECT_LT(std::sqrt(error / frames), 0.01) << "channel " << c;
    }
}

TEST(VyxOggReader, SequentialReadsNeverSeekAndRandomReadsMatch) {
    MemoryInputStream* stream = nullptr;
    auto reader = readerOver(fixtureOgg("noise_stereo"), &stream);
    const int total = static_cast<int>(reader->getSampleSize());
    Frames whole(2, total);
    // Taken after construction, because opening the stream may seek on its own. Only seeks caused
    // by the reads below should make the counts differ.
    const int seeksAfterOpen = stream->seeks();
    for (int position = 0; position < total; position += 1000) {
        const int count = std::min(1000, total - position);
        // The pointers move along with position, so the blocks land back to back in whole. The
        // last block is shorter when total is not a multiple of 1000.
        std::vector<float*> at{whole.data[0].data() + position, whole.data[1].data() + position};
        ASSERT_TRUE(reader->readSamples(at.data(), 2, 0, static_cast<uint64_t>(position), count));
    }
    EXPECT_EQ(stream->seeks(), seeksAfterOpen);

    // Jumping back and forth gives the same samples as the straight decode.
    for (uint64_t position : {30000u, 5u, 47000u, 12345u}) {
        // The comparison is exact, so landing a single frame off after a seek would show up on the
        // noise signal. The furthest read ends at 47000 + 512 = 47512, which the fixture has to
        // cover.
        Frames part(2, 512);
        ASSERT_TRUE(reader->readSamples(part.get(), 2, 0, position, 512));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(part.data[c][i], whole.data[c][position + i]) << "position " << position << " channel " << c;
    }
}

TEST(VyxOggReader, ThreeChannelStreamReadIntoTwoChannels) {
    auto reader = readerOver(fixtureOgg("clicks_three"));
    ASSERT_EQ(reader->getChannels(), 3);
    Frames three(3, 256);
    // This full read is the reference for the narrower one below, which starts again at position 0
    // on the same reader and so also has to go back.
    ASSERT_TRUE(reader->readSamples(three.get(), 3, 0, 0, 256));

    // A buffer of exactly two channels: the third is decoded and dropped, never written.
    Frames two(2, 256);
    ASSERT_TRUE(reader->readSamples(two.get(), 2, 0, 0, 256));
    EXPECT_EQ(two.data[0], three.data[0]);
    EXPECT_EQ(two.data[1], three.data[1]);
    // Clicks alternate sign per channel.
    EXPECT_GT(three.data[0][0], 0.3f);
    EXPECT_LT(three.data[1][0], -0.3f);
}

TEST(VyxOggReader, ReadPastTheEndWarnsAndKeepsWhatWasDecoded) {
    TraceCapture capture({VYX_RENDERclient});
    auto reader = readerOver(fixtureOgg("sine_mono"));
    const uint64_t total = reader->getSampleSize();
    Frames out(1, 1024, -7.0f);
    // Of 1024 requested frames 100 are left, so indices 0 to 99 are written and the -7 fill
    // survives from index 100 on. A short read still returns true; the warning is the sign that it
    // was cut off.
    EXPECT_TRUE(reader->readSamples(out.get(), 1, 0, total - 100, 1024));
    EXPECT_NE(out.data[0][99], -7.0f);
    EXPECT_EQ(out.data[0][100], -7.0f);  // not read: left as it was
    EXPECT_TRUE(messagesContain(capture.messages(), "OGG Reader could not read full content!"));
}

TEST(VyxOggReader, UnopenableStreamIsAnEmptyReaderThatWritesSilence) {
    TraceCapture capture({VYX_RENDERclient});
    auto reader = readerOver(std::vector<uint8_t>(100, 0x55));
    EXPECT_EQ(reader->getSampleSize(), 0u);
    EXPECT_EQ(reader->getChannels(), 0);
    EXPECT_EQ(reader->getSampleRate(), 48000.0);
    ASSERT_FALSE(capture.messages().empty());
    // rfind() with position 0 tests for a prefix. The digits of the error code after the minus
    // sign are left open.
    EXPECT_EQ(capture.messages()[0].rfind("OGG Reader open failed!. Error Code:-", 0), 0u) << capture.messages()[0];

    Frames out(2, 600, -7.0f);
    // Silence is written exactly where samples were asked for: offset 16 plus 512 frames covers
    // indices 16 to 527. The neighbours 15 and 528 keep the fill, which proves that the offset is
    // respected on the failure path too.
    EXPECT_FALSE(reader->readSamples(out.get(), 2, 16, 0, 512));
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(out.data[c][15], -7.0f);
        EXPECT_EQ(out.data[c][16], 0.0f);
        EXPECT_EQ(out.data[c][527], 0.0f);
        EXPECT_EQ(out.data[c][528], -7.0f);
    }
}

TEST(VyxOggReader, SeekBeyondTheEndFailsWithItsTrace) {
    TraceCapture capture({VYX_RENDERclient});
    auto reader = readerOver(fixtureOgg("sine_mono"));
    Frames out(1, 16);
    // Starting beyond the end is an error, unlike a read that starts inside the stream and runs
    // over its end, which returns true with a warning.
    EXPECT_FALSE(reader->readSamples(out.get(), 1, 0, reader->getSampleSize() + 1000, 16));
    EXPECT_TRUE(
        messagesContain(capture.messages(),
                        "OGG Reader reports OV_EINVAL. Invalid argument value; possibly called with an ogg file "
                        "structure that isn't open"));
    // The reader still works afterwards.
    EXPECT_TRUE(reader->seek(0));
}

TEST(VyxOggReader, SixteenBitPathMatchesTheFloatPath) {
    auto floats = readerOver(fixtureOgg("sine_stereo"));
    // Two readers over the same bytes, so neither path can be influenced by the position or
    // decoder state the other leaves behind.
    auto ints = readerOver(fixtureOgg("sine_stereo"));
    Frames a(2, 2048);
    Frames b(2, 2048);
    ASSERT_TRUE(floats->readSamples(a.get(), 2, 0, 1000, 2048));
    ASSERT_TRUE(ints->readSamplesInt(b.get(), 2, 0, 1000, 2048));
    // The tolerance is two steps of a 16-bit sample, about 0.00006, which leaves room for rounding
    // in the integer path.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i) ASSERT_NEAR(a.data[c][i], b.data[c][i], 2.0f / 32768.0f);
}

// Truncated streams and random damage: traces and silence, never a crash (run under
// AddressSanitizer).
TEST(VyxOggReader, TruncatedAndDamagedStreamsNeverCrash) {
    TraceCapture capture({VYX_RENDERclient});
    const std::vector<uint8_t>& valid = fixtureOgg("clicks_three");
    const uint64_t intactFrames = readerOver(valid)->getSampleSize();
    ASSERT_GT(intactFrames, 0u);
    // The fixed seed makes each run damage the same bytes, so a failing round can be repeated from
    // its label.
    std::mt19937 random(99u);

    // What a damaged stream may give: no more frames than the intact one, the
    // stream's own channel count at most, and only finite samples (or the untouched
    // fill where nothing was decoded). A stream that does not open reads as silence.
    auto exercise = [&](const std::vector<uint8_t>& bytes, const std::string& label) {
        auto reader = readerOver(bytes);
        const uint64_t total = reader->getSampleSize();
        EXPECT_LE(total, intactFrames) << label;
        EXPECT_LE(reader->getChannels(), 3) << label;
        Frames out(3, 4096);
        const bool first = reader->readSamples(out.get(), 3, 0, 0, 4096);
        if (total == 0) {
            EXPECT_FALSE(first) << label;
            for (const auto& channel : out.data)
                EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0f; })) << label;
        }
        reader->readSamples(out.get(), 3, 0, total / 2, 4096);
        // The guard keeps the unsigned subtraction from wrapping: with total = 4, total - 10 would
        // be a huge position. Two channels are requested here so that dropping the third is also
        // tried on damaged data.
        reader->readSamples(out.get(), 2, 0, total > 10 ? total - 10 : 0, 4096);
        reader->readSamplesInt(out.get(), 3, 0, 0, 1024);
        for (const auto& channel : out.data)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return std::isfinite(x); })) << label;
        return total;
    };

    // Lengths grow by one byte up to 8, then go 10, 12, 14, 16, 19 and on by roughly an eighth.
    // Short prefixes are thus tested densely without one reader per byte of the whole file.
    for (size_t length = 0; length < valid.size(); length += 1 + length / 8)
        exercise(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)),
                 "first " + std::to_string(length) + " bytes");
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes = valid;
        for (int i = 0; i < 8; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        exercise(bytes, "damaged, round " + std::to_string(round));
    }
    // Random bytes never pass the pages' checksums: nothing opens.
    for (int round = 0; round < 40; ++round) {
        // The size can be anything from 0 to 4999, so an empty stream is a possible case.
        std::vector<uint8_t> bytes(random() % 5000);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        EXPECT_EQ(exercise(bytes, "noise, round " + std::to_string(round)), 0u);
    }
}
