/*
 * Checks a ring buffer that takes audio in blocks and gives it back in pulls of any size, and a
 * bounded queue shared by several producers. The samples and queue values are numbered, so a lost,
 * repeated or misplaced item shows up as a wrong number. The single-threaded tests pin down the
 * limits, such as full, short and resized rings. The threaded ones retry each refused call after a
 * yield, which relies on a refusal changing nothing.
 */
#include "foundation/vyx_ring_buffer_spsc.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/vyx_bounded_queue.h"

using namespace Vyx::Cre;

namespace {

// Channel c of frame f of the whole stream holds f + 1000000 c, so any sample read
// tells which frame it was.
void fillStream(VyxAudioBuffer<float>& block, int64_t firstFrame) {
    // Frame 5 of channel 1 holds 1000005. Channels stay distinct while frame numbers are below
    // 1000000, and the largest value used, 1255999, is still exact in a float, so tests may
    // compare with ==.
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int f = 0; f < block.getNumFrames(); ++f)
            block.getWritePointer(c)[f] = static_cast<float>(firstFrame + f) + 1000000.0f * static_cast<float>(c);
}

}  // namespace

TEST(VyxRingBufferSpsc, ServesPullsOfAnySizeAcrossBlocksAndTheWrap) {
    // Rows: reads of these sizes after enough whole blocks were written for them.
    struct Row {
        const char* name;
        int blockSize;
        std::vector<int> pulls;
    };
    // In the second row 600 needs two blocks and leaves 424, the next pull takes exactly those,
    // 512 needs one block and 1000 needs two. In the third row the third pull covers frames 10 to
    // 14 and so crosses the ring's capacity of 12.
    const Row rows[] = {
        {"whole blocks", 4, {4, 4, 4, 4, 4}},
        {"block and a piece", 512, {600, 424, 512, 1000}},
        {"small pulls through the wrap", 4, {5, 5, 5, 5, 5, 5, 5}},
        {"pieces across the end of the storage", 512, {600, 600, 600, 600}},
        {"pull of the whole ring", 8, {24, 24}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VyxRingBufferSpsc ring(2, 3, row.blockSize);
        VyxAudioBuffer<float> block(2, row.blockSize);
        int64_t written = 0;
        int64_t read = 0;
        for (int pull : row.pulls) {
            // Writes only as many blocks as the pull needs. A pull larger than three blocks could
            // not be served: the ring would fill up and the write would fail the test.
            while (ring.leftToRead() < pull) {
                fillStream(block, written);
                ASSERT_TRUE(ring.write(block));
                written += row.blockSize;
            }
            VyxAudioBuffer<float> out(2, pull);
            ASSERT_TRUE(ring.read(out));
            for (int f = 0; f < pull; ++f) {
                ASSERT_EQ(out.getReadPointer(0)[f], static_cast<float>(read + f));
                ASSERT_EQ(out.getReadPointer(1)[f], static_cast<float>(read + f) + 1000000.0f);
            }
            read += pull;
            EXPECT_EQ(ring.leftToRead(), written - read);
            // Room is counted in frames. After the 600 pull of the second row 424 are unread,
            // which leaves 1536 - 424 = 1112.
            EXPECT_EQ(ring.leftToWrite(), 3 * row.blockSize - (written - read));
        }
    }
}

TEST(VyxRingBufferSpsc, ShortReadyFramesLeaveDestinationAndRingUntouched) {
    VyxRingBufferSpsc ring(2, 3, 512);
    VyxAudioBuffer<float> block(2, 512);
    fillStream(block, 0);
    ASSERT_TRUE(ring.write(block));
    VyxAudioBuffer<float> out(2, 600);
    // A marker that a partial read would overwrite with frame 0.
    out.getWritePointer(0)[0] = 0.5f;
    EXPECT_FALSE(ring.read(out));
    EXPECT_EQ(out.getReadPointer(0)[0], 0.5f);
    EXPECT_EQ(ring.leftToRead(), 512);
    VyxAudioBuffer<float> fits(2, 512);
    ASSERT_TRUE(ring.read(fits));
    // Index 511 holding frame 511 shows that the failed read did not move the read position.
    EXPECT_EQ(fits.getReadPointer(0)[511], 511.0f);
}

TEST(VyxRingBufferSpsc, FullRingRefusesAWriteInsteadOfOverwriting) {
    VyxRingBufferSpsc ring(1, 3, 4);
    VyxAudioBuffer<float> block(1, 4);
    for (int b = 0; b < 3; ++b) {
        fillStream(block, 4 * b);
        ASSERT_TRUE(ring.write(block));
    }
    // Starts at 99, so any sample of the refused block would stand out among the expected 0 to 11.
    fillStream(block, 99);
    EXPECT_FALSE(ring.write(block));
    VyxAudioBuffer<float> out(1, 12);
    ASSERT_TRUE(ring.read(out));
    for (int f = 0; f < 12; ++f) EXPECT_EQ(out.getReadPointer(0)[f], static_cast<float>(f));
}

TEST(VyxRingBufferSpsc, NarrowOrShortSourcesAndWideDestinationsGetSilence) {
    VyxRingBufferSpsc ring(2, 3, 4);
    VyxAudioBuffer<float> narrow(1, 2);
    fillStream(narrow, 7);
    // One channel of two frames still takes up a whole block of four. The rest of that channel and
    // the whole second channel are stored as zeros.
    ASSERT_TRUE(ring.write(narrow));
    VyxAudioBuffer<float> wide(3, 4);
    // Filled with a non-zero value so that the expected zeros must be written by read(), also in
    // the third channel, which the ring does not have.
    for (int c = 0; c < 3; ++c) std::fill_n(wide.getWritePointer(c), 4, 0.9f);
    ASSERT_TRUE(ring.read(wide));
    const float expected[3][4] = {{7, 8, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c)
        for (int f = 0; f < 4; ++f) EXPECT_EQ(wide.getReadPointer(c)[f], expected[c][f]) << c << "/" << f;
}

TEST(VyxRingBufferSpsc, ResizeEmptiesTheRing) {
    VyxRingBufferSpsc ring(2, 3, 4);
    VyxAudioBuffer<float> block(2, 4);
    fillStream(block, 0);
    ASSERT_TRUE(ring.write(block));
    ring.resize(2, 3, 8);
    EXPECT_EQ(ring.leftToRead(), 0);
    EXPECT_EQ(ring.leftToWrite(), 24);
    EXPECT_EQ(ring.getBlockSize(), 8);
}

// One writer and one reader on their own threads, without any lock: every frame
// arrives once and in order (and ThreadSanitizer sees the hand-over as ordered).
TEST(VyxRingBufferSpsc, WriterAndReaderThreadsHandOverAnUnbrokenStream) {
    constexpr int kBlock = 64;
    constexpr int64_t kFrames = 64 * 4000;
    VyxRingBufferSpsc ring(2, 3, kBlock);
    std::thread writer([&] {
        VyxAudioBuffer<float> block(2, kBlock);
        for (int64_t written = 0; written < kFrames;) {
            fillStream(block, written);
            // After a refusal the count stays put, so the same frames are offered again.
            if (ring.write(block))
                written += kBlock;
            else
                std::this_thread::yield();
        }
    });
    int64_t read = 0;
    int mismatches = 0;
    VyxAudioBuffer<float> out(2, 37);
    // Pulls of 37 do not divide the 256000 frames: the loop ends at 255966 with 34 left over.
    // Getting that far needs the writer's last block, so the writer is able to finish and join()
    // returns.
    while (read + 37 <= kFrames) {
        if (!ring.read(out)) {
            std::this_thread::yield();
            continue;
        }
        // Mismatches are counted, not asserted, since a fatal assertion would leave the function
        // while the writer thread is still joinable and end the program.
        for (int f = 0; f < 37; ++f)
            if (out.getReadPointer(0)[f] != static_cast<float>(read + f) ||
                out.getReadPointer(1)[f] != static_cast<float>(read + f) + 1000000.0f)
                ++mismatches;
        read += 37;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(VyxBoundedQueue, KeepsOrderRefusesWhenFullAndSurvivesManyProducers) {
    VyxBoundedQueue<int> queue(3);
    // The requested 3 becomes 4, so the fifth push is the first one refused.
    EXPECT_EQ(queue.capacity(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(4));
    int value = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, i);
    }
    EXPECT_FALSE(queue.pop(value));

    // Four producers, one consumer: each producer's values arrive in its own order.
    VyxBoundedQueue<int> shared(64);
    constexpr int kEach = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&shared, p] {
            // The counter advances only on success, so a full queue delays a value but does not
            // skip it.
            for (int i = 0; i < kEach;)
                if (shared.push(p * kEach + i))
                    ++i;
                else
                    std::this_thread::yield();
        });
    int next[4] = {0, 0, 0, 0};
    int received = 0;
    int outOfOrder = 0;
    while (received < 4 * kEach) {
        if (!shared.pop(value)) {
            std::this_thread::yield();
            continue;
        }
        // Undoes the producer's numbering: 10007 is item 7 of producer 2.
        const int producer = value / kEach;
        if (value % kEach != next[producer]) ++outOfOrder;
        // Continues from the value received, so one gap counts once and not again for every later
        // value.
        next[producer] = value % kEach + 1;
        ++received;
    }
    for (auto& producer : producers) producer.join();
    EXPECT_EQ(outOfOrder, 0);
}
