/*
 * Writes ramps into two kinds of ring buffer, one built of fixed-size blocks and one with a single
 * length, and checks which frames come out and how many remain. Writes and swaps add frames, reads
 * take the oldest ones, and the readable and writable counts add up to the capacity. Each check
 * builds on positions left by the calls before it, so the order of calls within a test matters.
 */
#include "foundation/vyx_ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "trace_capture.h"

using namespace Vyx::Cre;

namespace {

// Fills every channel with consecutive values starting at `first`, so a read shows
// exactly which frames it took.
void fillRamp(VyxAudioBuffer<float>& buffer, float first) {
    // Channels lie 1000 apart: with first = 512, frame 3 holds 515 on channel 0 and 1515 on
    // channel 1.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int f = 0; f < buffer.getNumFrames(); ++f)
            buffer.getWritePointer(c)[f] = first + static_cast<float>(f) + 1000.0f * c;
}

}  // namespace

TEST(VyxAudioBuffer, SetSizeKeepsContentsWhenShapeIsUnchanged) {
    VyxAudioBuffer<float> buffer(2, 4);
    float* before = buffer.getWritePointer(1);
    buffer.getWritePointer(1)[3] = 7.0f;
    // Asking for the current shape must neither reallocate nor clear, so pointers taken earlier
    // stay usable.
    buffer.setSize(2, 4);
    EXPECT_EQ(buffer.getWritePointer(1), before);
    EXPECT_EQ(buffer.getReadPointer(1)[3], 7.0f);
    buffer.setSize(3, 8);
    EXPECT_EQ(buffer.getNumChannels(), 3);
    EXPECT_EQ(buffer.getNumFrames(), 8);
}

TEST(VyxRingBufferBlocked, ReadsAcrossBlockBoundaries) {
    VyxRingBufferBlocked ring(2, 3, 512);
    VyxAudioBuffer<float> block(2, 512);
    fillRamp(block, 0.0f);
    ring.write(block);
    fillRamp(block, 512.0f);
    // write returns the free space left afterwards: 3 * 512 = 1536, less 1024 written, gives 512.
    EXPECT_EQ(ring.write(block), 512);
    EXPECT_EQ(ring.leftToRead(), 1024);
    EXPECT_EQ(ring.leftToWrite(), 512);

    VyxAudioBuffer<float> out(2, 600);
    EXPECT_EQ(ring.read(out), 600);
    for (int f = 0; f < 600; ++f) {
        ASSERT_EQ(out.getReadPointer(0)[f], static_cast<float>(f)) << f;
        ASSERT_EQ(out.getReadPointer(1)[f], static_cast<float>(f) + 1000.0f) << f;
    }
    EXPECT_EQ(ring.leftToRead(), 424);
    EXPECT_EQ(ring.leftToWrite(), 1112);
}

TEST(VyxRingBufferBlocked, WrapsAroundTheLastBlock) {
    VyxRingBufferBlocked ring(1, 3, 4);
    VyxAudioBuffer<float> block(1, 4);
    VyxAudioBuffer<float> out(1, 5);
    float next = 0.0f;
    float expected = 0.0f;
    // Pull sizes that differ from the block size, over several turns of the ring.
    for (int turn = 0; turn < 12; ++turn) {
        // Tops up only while a whole block fits. The first turn writes 12 frames and reads 5,
        // leaving 5 free, so the next turn fits one block. Twelve turns read 60 frames, five times
        // round the ring.
        while (ring.leftToWrite() >= 4) {
            fillRamp(block, next);
            next += 4;
            ring.write(block);
        }
        ASSERT_EQ(ring.read(out), 5);
        for (int f = 0; f < 5; ++f) ASSERT_EQ(out.getReadPointer(0)[f], expected++) << turn;
    }
}

TEST(VyxRingBufferBlocked, UnderrunGivesSilenceAndLeavesRingUntouched) {
    Vyx::Cre::testing::TraceCapture capture({VYX_RENDERclient});
    VyxRingBufferBlocked ring(2, 3, 4);
    VyxAudioBuffer<float> block(2, 4);
    fillRamp(block, 1.0f);
    ring.write(block);

    VyxAudioBuffer<float> out(2, 6);
    // Non-zero contents prove that a short read clears the output. It still returns the 6 frames
    // asked for, so the result does not reveal an underrun.
    fillRamp(out, 5.0f);
    EXPECT_EQ(ring.read(out), 6);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 6; ++f) ASSERT_EQ(out.getReadPointer(c)[f], 0.0f);
    EXPECT_EQ(ring.leftToRead(), 4);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"BUFFER UNDERUN ERROR!!! return silent!"});
    EXPECT_EQ(capture.lines()[0].severity, VyxSeverity::Error);

    VyxAudioBuffer<float> four(2, 4);
    ring.read(four);
    EXPECT_EQ(four.getReadPointer(0)[0], 1.0f);  // the read position did not move
}

TEST(VyxRingBufferBlocked, ResizeStartsOver) {
    VyxRingBufferBlocked ring;
    EXPECT_EQ(ring.leftToWrite(), 0);
    ring.resize(2, 3, 4);
    VyxAudioBuffer<float> block(2, 4);
    fillRamp(block, 0.0f);
    ring.write(block);
    ring.write(block);
    VyxAudioBuffer<float> out(2, 3);
    ring.read(out);
    // The shape is unchanged, yet the 5 unread frames must be dropped, or old samples would come
    // out ahead of 100.
    ring.resize(2, 3, 4);
    EXPECT_EQ(ring.leftToRead(), 0);
    EXPECT_EQ(ring.leftToWrite(), 12);
    fillRamp(block, 100.0f);
    ring.write(block);
    ring.read(out);
    EXPECT_EQ(out.getReadPointer(0)[0], 100.0f);
}

TEST(VyxRingBufferBlocked, SwapHandsBackTheRingsOldArrays) {
    VyxRingBufferBlocked ring(1, 3, 4);
    VyxAudioBuffer<float> block(1, 4);
    fillRamp(block, 10.0f);
    float* given = block.getWritePointer(0);
    // The ring now holds 10 to 13, while block has another array, so a pointer taken from block
    // before the swap no longer belongs to it.
    ring.swap(block);
    EXPECT_NE(block.getWritePointer(0), given);
    VyxAudioBuffer<float> out(1, 4);
    ring.read(out);
    EXPECT_EQ(out.getReadPointer(0)[3], 13.0f);
}

TEST(VyxRingBufferBlocked, WriterAndReaderOnTwoThreads) {
    VyxRingBufferBlocked ring(2, 3, 64);
    constexpr int kBlocks = 400;
    std::thread writer([&] {
        VyxAudioBuffer<float> block(2, 64);
        for (int b = 0; b < kBlocks;) {
            // Only this thread fills the ring, so the free space seen here cannot shrink before
            // the write.
            if (ring.leftToWrite() < 64) {
                std::this_thread::yield();
                continue;
            }
            fillRamp(block, static_cast<float>(b * 64));
            ring.write(block);
            ++b;
        }
    });
    VyxAudioBuffer<float> out(2, 48);
    float expected = 0.0f;
    // 25600 frames make 533 whole reads of 48. The 16 left over fit in the ring, so the writer can
    // still finish and join returns.
    for (int read = 0; read < kBlocks * 64 / 48;) {
        if (ring.leftToRead() < 48) {
            std::this_thread::yield();
            continue;
        }
        ring.read(out);
        for (int f = 0; f < 48; ++f) ASSERT_EQ(out.getReadPointer(0)[f], expected++);
        ++read;
    }
    writer.join();
}

TEST(VyxRingBufferLocked, SecondWriteWrapsToTheStart) {
    VyxRingBufferLocked ring(1, 8);
    VyxAudioBuffer<float> six(1, 6);
    VyxAudioBuffer<float> four(1, 4);
    fillRamp(six, 0.0f);
    fillRamp(four, 6.0f);
    EXPECT_EQ(ring.write(six), 2);
    VyxAudioBuffer<float> firstFour(1, 4);
    ring.read(firstFour);
    EXPECT_EQ(ring.write(four), 2);  // lands in positions 6, 7, 0, 1
    EXPECT_EQ(ring.getAvailable(), 6);
    VyxAudioBuffer<float> rest(1, 6);
    EXPECT_EQ(ring.read(rest), 6);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(rest.getReadPointer(0)[f], static_cast<float>(4 + f));
    // All 8 positions are usable; none is held back to tell a full ring from an empty one.
    EXPECT_EQ(ring.leftToWrite(), 8);
    EXPECT_EQ(ring.swap(four), 0);
    EXPECT_EQ(ring.leftToRead(), 4);
}

TEST(VyxRingBuffer, FactoryChoosesTheKind) {
    // Channels and frames select the single-length ring; a block count in between selects the
    // blocked one. The temporary owner lives until the cast is done.
    EXPECT_NE(dynamic_cast<VyxRingBufferLocked*>(VyxRingBuffer::createRingBuffer(2, 16).get()), nullptr);
    EXPECT_NE(dynamic_cast<VyxRingBufferBlocked*>(VyxRingBuffer::createRingBuffer(2, 3, 16).get()), nullptr);
}
