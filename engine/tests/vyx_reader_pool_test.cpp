/*
 * Covers the decoding cache behind audio clips, from hash keys through storages to the shared
 * pool. A storage decodes its reader chunk by chunk and serves reads from the finished chunks; a
 * read that reaches past them is decoded directly into a small window. The pool hands clips with
 * equal hashes the same storage, decodes it in a background job and drops it with its last user.
 * Cached clips are compared with plain ones both while that job may be running and after it has
 * finished. The pool must outlive the clips that use it.
 */
#include "audio/vyx_reader_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/vyx_audio_clip.h"
#include "audio/vyx_audio_clip_cached.h"
#include "audio/vyx_audio_hash.h"
#include "audio/vyx_content_storage.h"
#include "audio/vyx_ogg_reader.h"
#include "audio/vyx_source_reader_fake.h"
#include "audio_test_support.h"
#include "trace_capture.h"

using namespace Vyx::Cre;
using namespace Vyx::Cre::testing;

namespace {

// Polls a condition without sleeping blindly; gives up after a generous bound.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the time, so one that already holds returns at once, without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A nap, not a yield: a yielding wait keeps a core busy as long as it waits.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// The fake reader's sample value equals its frame number, so expected values can be written as
// positions. The recorder notes where each read starts in the given vector, which therefore has to
// outlive the storage.
std::unique_ptr<VyxContentStorage> fakeStorage(uint64_t frames, std::vector<uint64_t>* reads, int channels = 2) {
    return std::make_unique<VyxContentStorage>(
        std::make_unique<RecordingReader>(std::make_unique<VyxSourceReaderFake>(frames, channels), reads),
        std::make_unique<VyxAudioHashDisabled>());
}

// Each call opens a new reader on the fixture, so two clips made from it do not share a decoding
// position.
VyxSourceReader* oggReader(const std::string& name) {
    return new VyxOggReader(new MemoryInputStream(fixtureOgg(name)), true);
}

}  // namespace

TEST(VyxAudioHash, TextsAndKeys) {
    EXPECT_EQ(VyxAudioHashDisabled().toString(), "No info: hash disabled");
    EXPECT_EQ(VyxAudioHashDisabled("clip").toString(), "{Hash:clip, hash disabled");
    EXPECT_FALSE(VyxAudioHashDisabled().hasHash());
    // Content without a hash reports the key with all bits set, so hasHash must be asked before
    // the key is used.
    EXPECT_EQ(VyxAudioHashDisabled().getHash(), ~uint64_t{0});

    const VyxAudioHashBankFile hash("/b/bank.vyxb", 92, 5);
    // For offset 92 and length 5 the numeric part is 368 ^ 40 = 344, which is then combined with
    // the path's hash. That hash depends on the standard library, so the expected key is computed
    // instead of written as a number.
    const uint64_t expected = (uint64_t{92} << 2) ^ (uint64_t{5} << 3) ^ std::hash<std::string>{}("/b/bank.vyxb");
    EXPECT_TRUE(hash.hasHash());
    EXPECT_EQ(hash.getHash(), expected);
    EXPECT_EQ(hash.toString(),
              "{VyxAudioHashBankFile  file:/b/bank.vyxb ,offset:92 ,length:5 hash:" + std::to_string(expected) + "}");
    // Offset 106 and length 6 give 424 ^ 48 = 408 instead of 344. The path is the same, so the
    // keys must differ.
    EXPECT_NE(VyxAudioHashBankFile("/b/bank.vyxb", 106, 6).getHash(), hash.getHash());
}

TEST(VyxContentStorage, DecodesChunkByChunk) {
    std::vector<uint64_t> reads;
    auto storage = fakeStorage(50000, &reads);
    EXPECT_EQ(storage->getDecodedFrames(), 0u);
    storage->readNext();
    storage->readNext();
    // One step decodes 24000 frames, so two steps give 48000. The third has just 2000 left and
    // completes the clip at 50000.
    EXPECT_EQ(storage->getDecodedFrames(), 48000u);
    EXPECT_FALSE(storage->isComplete());
    storage->readNext();
    EXPECT_TRUE(storage->isComplete());
    EXPECT_EQ(storage->getDecodedFrames(), 50000u);
    storage->readNext();  // nothing left
    // Three starts for four calls: a step on a complete storage does not touch the reader.
    EXPECT_EQ(reads, (std::vector<uint64_t>{0, 24000, 48000}));

    // Served from the chunks, across a chunk border, without touching the reader.
    Frames out(2, 1000);
    // Frames 23500 to 24499 span the end of the first chunk at 24000, so the copy has to be joined
    // from two chunks.
    storage->readSamples(out.get(), 2, 0, 23500, 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out.data[1][i], 23500.0f + i);
    EXPECT_EQ(storage->readSample(0, 49999), 49999.0f);
    EXPECT_EQ(reads.size(), 3u);
}

TEST(VyxContentStorage, ReadsAheadOfTheDecoderUseTheWindow) {
    std::vector<uint64_t> reads;
    auto storage = fakeStorage(100000, &reads);
    storage->readNext();  // 24000 decoded
    // Forgets the chunk read at 0, so the list shows just what the following reads cause.
    reads.clear();

    // Ends exactly at the decoded count: from the chunks.
    Frames out(2, 1024);
    // The range ends at frame 24000, exclusive, which is exactly what has been decoded; a limit
    // that was off by one would reach for the reader here.
    storage->readSamples(out.get(), 2, 0, 24000 - 1024, 1024);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(out.data[0][1023], 23999.0f);

    // Starts 600 frames before the decoded end: decoded directly into the window.
    storage->readSamples(out.get(), 2, 0, 24000 - 600, 1024);
    // The range ends at 24424, beyond the decoded frames, so the whole block comes from one direct
    // read at 23400 and is not pieced together with the chunk.
    EXPECT_EQ(reads, (std::vector<uint64_t>{23400}));
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out.data[0][i], 23400.0f + i);

    // The same read again, and one inside the window that starts later: no decoding.
    storage->readSamples(out.get(), 2, 0, 23400, 1024);
    Frames later(2, 100, -1.0f);
    storage->readSamples(later.get(), 2, 0, 23500, 100);
    EXPECT_EQ(reads.size(), 1u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(later.data[0][i], 23500.0f + i);

    // Single samples ahead of the decoder.
    EXPECT_EQ(storage->readSample(1, 60000), 60000.0f);
    EXPECT_EQ(storage->readSample(1, 60500), 60500.0f);
    // Reading frame 60000 moved the window with one direct read, and frame 60500 was found in that
    // same window.
    EXPECT_EQ(reads.size(), 2u);
}

TEST(VyxContentStorage, ImpossibleReadsAreClamped) {
    std::vector<uint64_t> reads;
    auto storage = fakeStorage(3000, &reads);
    Frames out(2, 1024, -1.0f);
    // 100 frames remain after position 2900, so indexes 0 to 99 are written and index 100 keeps
    // its preset. Nothing was decoded beforehand, so this also works on a storage with no chunks.
    storage->readSamples(out.get(), 2, 0, 2900, 1024);  // shortened to the clip
    EXPECT_EQ(out.data[0][99], 2999.0f);
    EXPECT_EQ(out.data[0][100], -1.0f);
    Frames untouched(2, 8, -1.0f);
    // A start at the clip's end and a length of zero both return without writing.
    storage->readSamples(untouched.get(), 2, 0, 3000, 8);
    storage->readSamples(untouched.get(), 2, 0, 100, 0);
    EXPECT_EQ(untouched.data[0], std::vector<float>(8, -1.0f));
    EXPECT_EQ(storage->readSample(0, 3000), 0.0f);
    // The storage has channels 0 and 1; a channel or frame outside the clip reads as 0.
    EXPECT_EQ(storage->readSample(2, 10), 0.0f);
    EXPECT_EQ(storage->readSample(-1, 10), 0.0f);

    // A two-channel storage never writes into a third channel array it was not given.
    Frames one(1, 16, -1.0f);
    // The caller passes one channel array, so just that one may be filled, although the storage
    // holds two.
    storage->readSamples(one.get(), 1, 0, 10, 16);
    EXPECT_EQ(one.data[0][0], 10.0f);
}

TEST(VyxReaderPool, ClipsOfOneBankEntryShareOneStorage) {
    // Declared before the clips, so it is still there when their destructors give their storage
    // back.
    VyxReaderPool pool;
    // A weak pointer watches the storage without keeping it alive, so it can show when the last
    // owner lets go.
    std::weak_ptr<VyxContentStorage> watched;
    {
        auto first = std::make_unique<VyxAudioClipCached>(new VyxSourceReaderFake(30000),
                                                          new VyxAudioHashBankFile("/b.vyxb", 92, 500), &pool);
        // Path, offset and length equal those of the first clip, so this one must get the existing
        // storage, although it brings its own reader.
        auto second = std::make_unique<VyxAudioClipCached>(new VyxSourceReaderFake(30000),
                                                           new VyxAudioHashBankFile("/b.vyxb", 92, 500), &pool);
        // The offset alone differs, which makes this a separate bank entry with its own storage.
        auto other = std::make_unique<VyxAudioClipCached>(new VyxSourceReaderFake(30000),
                                                          new VyxAudioHashBankFile("/b.vyxb", 600, 500), &pool);
        ASSERT_TRUE(first->getStorage());
        EXPECT_EQ(first->getStorage(), second->getStorage());
        EXPECT_NE(first->getStorage(), other->getStorage());
        EXPECT_EQ(pool.getEntryCount(), 2u);
        EXPECT_EQ(pool.getReferenceCount(first->getStorage()), 2);
        watched = first->getStorage();

        first.reset();
        EXPECT_EQ(pool.getEntryCount(), 2u);
        // The first clip's reference is returned, but the entry stays as long as the second clip
        // uses it.
        EXPECT_EQ(pool.getReferenceCount(second->getStorage()), 1);
        EXPECT_FALSE(watched.expired());

        second.reset();
        EXPECT_EQ(pool.getEntryCount(), 1u);
        // The last user took the entry, its job and the decoded content with it.
        EXPECT_TRUE(watched.expired());
    }
    // The remaining clip left with the scope, and its entry went too.
    EXPECT_EQ(pool.getEntryCount(), 0u);
}

TEST(VyxReaderPool, ContentWithoutHashIsNeverShared) {
    VyxReaderPool pool;
    VyxAudioClipCached a(new VyxSourceReaderFake(1000), new VyxAudioHashDisabled("a"), &pool);
    VyxAudioClipCached b(new VyxSourceReaderFake(1000), new VyxAudioHashDisabled("a"), &pool);
    // Even the same descriptive text does not make two clips share: without a hash there is
    // nothing to show that their content is equal.
    EXPECT_NE(a.getStorage(), b.getStorage());
    EXPECT_EQ(pool.getEntryCount(), 2u);
}

TEST(VyxReaderPool, BackgroundJobDecodesTheWholeClip) {
    VyxReaderPool pool;
    VyxAudioClipCached clip(new VyxSourceReaderFake(100000), new VyxAudioHashDisabled(), &pool);
    // The test does not call readNext itself, so completion can come just from the pool's own job.
    ASSERT_TRUE(eventually([&] { return clip.getStorage()->isComplete(); }));
    Frames out(2, 512);
    clip.readSamples(out.get(), 2, 0, 70000, 512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(out.data[0][i], 70000.0f + i);
}

TEST(VyxAudioClipCached, ReturnsTheSamplesOfThePlainClip) {
    VyxReaderPool pool;
    VyxAudioClip plain(oggReader("noise_stereo"), 1024);
    VyxAudioClipCached cached(oggReader("noise_stereo"), new VyxAudioHashBankFile("noise", 0, 1), &pool);
    // Must hold before going on, because the positions near the end are derived from this total.
    ASSERT_EQ(cached.getSamples(), plain.getSamples());
    EXPECT_EQ(cached.getChannels(), 2);
    EXPECT_EQ(cached.getSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(cached.getLength(), plain.getLength());

    const uint64_t total = plain.getSamples();
    auto compareBlocks = [&](uint64_t position) {
        // Both buffers get the same preset, so frames that neither clip writes compare equal. At
        // total - 300 this also checks that both leave the same remainder alone.
        Frames a(2, 1024, -7.0f);
        Frames b(2, 1024, -7.0f);
        plain.readSamples(a.get(), 2, 0, position, 1024);
        cached.readSamples(b.get(), 2, 0, position, 1024);
        EXPECT_EQ(a.data, b.data) << "block at " << position;
    };
    // Whatever the background decoder has reached: window reads first, chunk reads later.
    for (uint64_t position : {uint64_t{0}, uint64_t{30000}, uint64_t{1000}, total - 300}) compareBlocks(position);
    // With chunks of 24000 frames, index 24000 opens the second chunk and 47999 closes it, which
    // are the places where a wrong chunk offset would show.
    for (int64_t index : {int64_t{0}, int64_t{5}, int64_t{24000}, int64_t{47999}, static_cast<int64_t>(total) - 1})
        for (int c = 0; c < 2; ++c) EXPECT_EQ(cached.readSample(c, index), plain.readSample(c, index)) << index;

    ASSERT_TRUE(eventually([&] { return cached.getStorage()->isComplete(); }));
    // By now all chunks exist, so the comparison runs against them alone. The block at 23500
    // crosses the border at 24000.
    for (uint64_t position : {uint64_t{0}, uint64_t{23500}, total - 300}) compareBlocks(position);
    for (int64_t index : {int64_t{3}, int64_t{24001}, static_cast<int64_t>(total) - 1})
        for (int c = 0; c < 2; ++c) EXPECT_EQ(cached.readSample(c, index), plain.readSample(c, index)) << index;
    EXPECT_EQ(cached.readSample(0, -1), 0.0f);
    EXPECT_EQ(cached.readSample(2, 0), 0.0f);
}

TEST(VyxAudioClipCached, WithoutPoolTheClipIsSilent) {
    TraceCapture capture({VYX_RENDERclient});
    VyxAudioClipCached clip(new VyxSourceReaderFake(1000), new VyxAudioHashDisabled(), nullptr);
    // The missing storage is reported at construction, once, before any read.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Clip with storage null. clip rendered silent"}));
    Frames out(2, 8, -1.0f);
    clip.readSamples(out.get(), 2, 0, 0, 8);
    // Silent here means that the destination is left as it was: the preset -1 stays, and no zeros
    // are written. Callers have to clear their buffer themselves.
    EXPECT_EQ(out.data[0], std::vector<float>(8, -1.0f));
    EXPECT_EQ(clip.readSample(0, 3), 0.0f);
    // Compares the beginning alone, because the address that follows changes from run to run.
    EXPECT_EQ(clip.toString().rfind("{VyxAudioClipCached}:0x", 0), 0u);
}

TEST(VyxReaderPoolSingelton, LivesFromCreateToDestroy) {
    // The test needs a process in which no instance exists yet, and it removes its own at the end.
    ASSERT_EQ(VyxReaderPoolSingelton::instance(), nullptr);
    VyxReaderPoolSingelton::create();
    VyxReaderPoolSingelton* instance = VyxReaderPoolSingelton::instance();
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->getReaderPool(), nullptr);
    // A second create keeps the existing instance, so pointers to its pool stay valid.
    VyxReaderPoolSingelton::create();
    EXPECT_EQ(VyxReaderPoolSingelton::instance(), instance);
    {
        // The clip lives in an inner scope so that it returns its storage before destroy takes the
        // pool away.
        VyxAudioClipCached clip(new VyxSourceReaderFake(1000), new VyxAudioHashDisabled(),
                                VyxReaderPoolSingelton::instance()->getReaderPool());
        EXPECT_TRUE(clip.getStorage());
    }
    VyxReaderPoolSingelton::destroy();
    EXPECT_EQ(VyxReaderPoolSingelton::instance(), nullptr);
}
