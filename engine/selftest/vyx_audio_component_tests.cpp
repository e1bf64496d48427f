/*
 * Calls single audio components directly, with fixed patterns of reads and writes and no playback
 * around them. Each routine builds its own objects, so none relies on another having run before
 * it. The clip routines ask the reader for its length first and send their reads through one
 * helper that cuts them to that length, so the same code serves long, very short and empty clips.
 * The fade routine is the one with a printed result: it sends a constant signal through an
 * envelope and writes out the gains.
 */
#include "selftest/vyx_audio_component_tests.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_audio_clip_cached.h"
#include "audio/vyx_audio_hash.h"
#include "audio/vyx_content_storage.h"
#include "audio/vyx_ogg_reader.h"
#include "audio/vyx_reader_pool.h"
#include "dsp/vyx_fader.h"
#include "dsp/vyx_render_env.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"
#include "foundation/vyx_input_stream.h"
#include "foundation/vyx_ring_buffer.h"
#include "foundation/vyx_tracer.h"
#include "selftest/vyx_test_builders.h"

namespace Vyx::Cre {

namespace {

constexpr int32_t kChannels = 2;
// Also the size of the clip tests' buffers, so a read into them must not ask for more unless the
// buffer has been enlarged first.
constexpr int32_t kReadFrames = 500;

// The last `frames` frames of a clip of `total` frames: from 0 when the clip is shorter.
uint64_t tailPosition(uint64_t total, uint64_t frames) { return total > frames ? total - frames : 0; }

// Reads at most the frames left before the clip's end; nothing at or past it.
template <typename Read>
void readInside(uint64_t total, uint64_t position, int32_t frames, Read&& read) {
    // Returning here also keeps total - position below from wrapping around, since both are
    // unsigned. An empty clip ends here at any position.
    if (position >= total || frames <= 0) return;
    // The minimum is taken in 64 bits and is never above frames, so the cast loses nothing. In a
    // clip of 300 frames, a read of 500 at 0 becomes 300, and one at 500 is dropped above.
    const auto count = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(frames), total - position));
    read(position, count);
}

// The reader takes over the stream allocated here. The callers pass the reader on to a clip and do
// not delete it themselves.
VyxOggReader* openOwningReader(const std::string& path) { return new VyxOggReader(new VyxInputFileStream(path), true); }

}  // namespace

void testOGG() {
    VyxInputFileStream stream(getTestResourcePath("median_test.ogg"));
    // The stream lives on the stack, so the reader must not own it; declared first, it also
    // outlives the reader.
    VyxOggReader reader(&stream, false);
    const int channels = reader.getChannels();
    const uint64_t total = reader.getSampleSize();
    if (total == 0 || channels <= 0) return;
    constexpr int32_t kChunk = 512;
    for (uint64_t position = 0; position < total; position += kChunk) {
        const auto count = static_cast<int32_t>(std::min<uint64_t>(kChunk, total - position));
        // The arrays always have the full chunk size, even for a shorter last chunk, where count
        // limits what is read.
        std::vector<std::vector<float>> arrays(static_cast<size_t>(channels), std::vector<float>(kChunk));
        std::vector<float*> pointers;
        for (auto& array : arrays) pointers.push_back(array.data());
        reader.readSamples(pointers.data(), channels, 0, position, count);
    }
}

void testRingBuffer() {
    VyxRingBufferLocked ring(kChannels, 512);
    VyxAudioBuffer<float> source(kChannels, 10);
    VyxAudioBuffer<float> destination(kChannels, 10);
    destination.clear();
    // 20000 frames pass through a ring created for 512, so it has to wrap many times. As 512 is
    // not a multiple of 10, a wrap at 512 falls inside a block: the 52nd write starts at 510.
    for (int round = 0; round < 2000; ++round) {
        float sum = 0.0f;
        for (int32_t i = 0; i < 10; ++i) {
            sum += 0.1f;
            for (int32_t c = 0; c < kChannels; ++c) source.getWritePointer(c)[i] = sum;
        }
        // Every write of ten frames is read at once, so the ring never overruns.
        ring.write(source);
        ring.read(destination);
    }
}

void testVyxAudioClip() {
    VyxOggReader* reader = openOwningReader(getTestResourcePath("layer.ogg"));
    // Taken before the reader is handed to the clip.
    const uint64_t total = reader->getSampleSize();
    VyxAudioClip clip(reader, 1024);

    VyxAudioBuffer<float> buffer(kChannels, kReadFrames);
    buffer.clear();
    auto read = [&](uint64_t position, int32_t count) {
        // The pointers are fetched on each call because setSize() further down may replace the
        // buffer's storage.
        clip.readSamples(buffer.getArrayOfWritePointers(), kChannels, 0, position, count);
    };
    // Each position is read twice in a row, so the second read asks for a range the clip has just
    // delivered.
    for (const uint64_t position : {uint64_t{0}, uint64_t{0}, uint64_t{500}, uint64_t{500}})
        readInside(total, position, kReadFrames, read);
    readInside(total, 1500, 1, read);
    readInside(total, tailPosition(total, kReadFrames), kReadFrames, read);
    readInside(total, tailPosition(total, kReadFrames), kReadFrames, read);

    // The whole clip in one read, when it fits one buffer.
    if (total == 0 || total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return;
    if (total != kReadFrames) {
        buffer.setSize(kChannels, static_cast<int32_t>(total));
        buffer.clear();
    }
    // The cast is valid because lengths above the int32_t range have returned already.
    readInside(total, 0, static_cast<int32_t>(total), read);
    readInside(total, 0, static_cast<int32_t>(total), read);
}

void testVyxAudioClipCached() {
    auto pool = std::make_unique<VyxReaderPool>();
    auto* hash = new VyxAudioHashDisabled();
    VyxOggReader* reader = openOwningReader(getTestResourcePath("layer.ogg"));
    const uint64_t total = reader->getSampleSize();
    auto clip = std::make_unique<VyxAudioClipCached>(reader, hash, pool.get());

    auto buffer = std::make_unique<VyxAudioBuffer<float>>(kChannels, kReadFrames);
    buffer->clear();
    const std::shared_ptr<VyxContentStorage> storage = clip->getStorage();
    // Without a storage the reads are skipped, but the teardown below still runs.
    if (storage) {
        auto read = [&](uint64_t position, int32_t count) {
            storage->readSamples(buffer->getArrayOfWritePointers(), kChannels, 0, position, count);
        };
        for (const uint64_t position : {uint64_t{0}, uint64_t{0}, uint64_t{500}, uint64_t{500}})
            readInside(total, position, kReadFrames, read);
        readInside(total, tailPosition(total, kReadFrames), kReadFrames, read);
        readInside(total, tailPosition(total, kReadFrames), kReadFrames, read);
        pool->removeStorage(storage);
    }
    // The clip goes before the pool because it was built with a plain pointer to it.
    clip.reset();
    buffer.reset();
    pool.reset();
}

void faderValueTest() {
    VyxTrace::install(FADER_TESTclient);
    FADER_TESTclient->traces(VyxSeverity::Info, std::string("Fader Test"));
}

void testFade() {
    VyxRenderEnv envelope;
    envelope.setStart(static_cast<int64_t>(VyxRenderPositions::kVyxUndefinedPosition));
    envelope.setEnd(static_cast<int64_t>(VyxRenderPositions::kVyxUndefinedPosition));

    VyxFaderStd& in = envelope.startFade;
    in.startGain = 0.0f;
    in.endGain = 1.0f;
    // Equals endGain - startGain, here 1 - 0 and for the fade-out 0 - 1; the three values have to
    // be changed together.
    in.delta = 1.0f;
    in.length = 40;
    in.start = 0;
    in.end = VyxRenderPositions::kVyxUndefinedPosition;
    in.setShape(0.15f);

    VyxFaderStd& out = envelope.stopFade;
    out.startGain = 1.0f;
    out.endGain = 0.0f;
    out.delta = -1.0f;
    out.length = 40;
    out.start = 60;
    // start + length: 60 + 40.
    out.end = 100;
    out.setShape(0.15f);

    constexpr int32_t kFrames = 110;
    VyxAudioBuffer<float> buffer(1, kFrames);
    // With an input of all ones, each output sample is the gain itself.
    std::fill_n(buffer.getWritePointer(0), kFrames, 1.0f);
    envelope.process(buffer, 0, kFrames);

    std::ostringstream text;
    // runFade compares the rows as text, so the number of decimals and the single value per line
    // are part of what it expects.
    text << std::fixed << std::setprecision(2);
    for (int32_t i = 0; i < kFrames; ++i) text << buffer.getReadPointer(0)[i] << "\n";
    std::cout << text.str() << std::flush;
}

void testCriticalSection() {
    VyxCriticalSection section;
    section.enter();
    // The holder asking again must neither block nor hold the section twice.
    if (section.tryEnter()) section.exit();
    // Pairs with enter(); a successful tryEnter() has been given back above, so the calls balance
    // whichever way it answered.
    section.exit();
}

void parameterTest() {}

void luaTest() {}

}  // namespace Vyx::Cre
