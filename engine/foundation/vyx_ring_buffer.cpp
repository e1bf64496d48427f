/*
 * Implements two frame rings that count their readable frames beside the positions, because equal
 * positions alone could mean full or empty. The blocked ring owns separate block buffers: the
 * writer fills or exchanges the whole block at m_writeBlock, while read() treats the blocks as one
 * run of frames addressed by m_readPosition. The locked ring keeps one buffer, and both its sides
 * copy in pieces that stop at the end of the storage.
 */
#include "foundation/vyx_ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {
// Copies one channel. The guard matters because a negative count would become a huge size once
// cast to size_t.
void copyFrames(const float* source, float* destination, int32_t frames) {
    if (frames > 0) std::memcpy(destination, source, static_cast<size_t>(frames) * sizeof(float));
}
}  // namespace

// The number of arguments picks the ring: two give the locked ring, three the blocked one.
std::unique_ptr<VyxRingBuffer> VyxRingBuffer::createRingBuffer(int32_t channels, int32_t frames) {
    return std::make_unique<VyxRingBufferLocked>(channels, frames);
}

std::unique_ptr<VyxRingBuffer> VyxRingBuffer::createRingBuffer(int32_t channels, int32_t blocks, int32_t blockSize) {
    return std::make_unique<VyxRingBufferBlocked>(channels, blocks, blockSize);
}

// ---- blocked ring ---------------------------------------------------------

VyxRingBufferBlocked::VyxRingBufferBlocked(int32_t channels, int32_t blocks, int32_t blockSize)
    : m_channels(channels), m_blockSize(blockSize), m_blockCount(blocks) {
    allocateBlocks();
}

// Discards all unread frames. Runs under m_lock when called from resize(); the constructor needs
// no lock because no other thread can know the object yet.
void VyxRingBufferBlocked::allocateBlocks() {
    m_blocks.clear();
    for (int32_t b = 0; b < m_blockCount; ++b) {
        auto block = std::make_unique<VyxAudioBuffer<float>>(m_channels, m_blockSize);
        block->clear();
        m_blocks.push_back(std::move(block));
    }
    m_totalFrames = m_blockCount * m_blockSize;
    m_leftToWrite = m_totalFrames;
    m_leftToRead = 0;
    m_readPosition = 0;
    m_writeBlock = 0;
}

void VyxRingBufferBlocked::resize(int32_t channels, int32_t blocks, int32_t blockSize) {
    VyxScopedLock lock(m_lock);
    m_channels = channels;
    m_blockCount = blocks;
    m_blockSize = blockSize;
    allocateBlocks();
}

int32_t VyxRingBufferBlocked::leftToRead() {
    VyxScopedLock lock(m_lock);
    return m_leftToRead;
}

int32_t VyxRingBufferBlocked::leftToWrite() {
    VyxScopedLock lock(m_lock);
    return m_leftToWrite;
}

// The caller holds m_lock. Both counts move by a whole block, so their sum stays m_totalFrames:
// with 4 blocks of 256 frames, the first write leaves 768 to write and 256 to read.
int32_t VyxRingBufferBlocked::advanceWriteBlockLocked() {
    m_writeBlock = (m_writeBlock + 1) % m_blockCount;
    m_leftToWrite -= m_blockSize;
    m_leftToRead += m_blockSize;
    return m_leftToWrite;
}

int32_t VyxRingBufferBlocked::write(const VyxAudioBuffer<float>& source) {
    VyxScopedLock lock(m_lock);
    // On a ring without blocks, at() throws std::out_of_range before any count changes.
    VyxAudioBuffer<float>& block = *m_blocks.at(static_cast<size_t>(m_writeBlock));
    // A mis-shaped source must not write outside the block: copy what fits.
    const int32_t frames = std::min(source.getNumFrames(), m_blockSize);
    const int32_t channels = std::min(source.getNumChannels(), m_channels);
    for (int32_t c = 0; c < channels; ++c) copyFrames(source.getReadPointer(c), block.getWritePointer(c), frames);
    return advanceWriteBlockLocked();
}

int32_t VyxRingBufferBlocked::swap(VyxAudioBuffer<float>& buffer) {
    {
        VyxScopedLock lock(m_lock);
        VyxAudioBuffer<float>& block = *m_blocks.at(static_cast<size_t>(m_writeBlock));
        // Only a buffer of exactly the block's shape may enter the ring, since read() computes its
        // offsets from m_blockSize and m_channels. On success the caller gets back the array that
        // was in the write block, with whatever old frames it holds.
        if (buffer.getNumChannels() == m_channels && buffer.getNumFrames() == m_blockSize) {
            block.swapData(buffer);
            return advanceWriteBlockLocked();
        }
    }
    // The inner scope has released the section by now, and write() takes it again for the copy.
    return write(buffer);
}

int32_t VyxRingBufferBlocked::read(VyxAudioBuffer<float>& destination) {
    VyxScopedLock lock(m_lock);
    const int32_t count = destination.getNumFrames();
    // Checked before any copy, so a request is served whole or not at all. A ring without blocks
    // has nothing to read, so a positive request also ends here, ahead of the division by
    // m_blockSize.
    if (m_leftToRead < count) {
        VYX_RENDERclient->traces(VyxSeverity::Error, "BUFFER UNDERUN ERROR!!! return silent!");
        destination.clear();
        return count;
    }
    const int32_t channels = std::min(destination.getNumChannels(), m_channels);
    int32_t copied = 0;
    while (copied < count) {
        // Each pass copies up to the end of the current block. With 3 blocks of 256 frames,
        // position 700 and 100 frames wanted, the first pass takes 68 frames from block 2 at
        // offset 188, the position wraps to 0, and the second takes 32 from block 0.
        const int32_t blockIndex = m_readPosition / m_blockSize;
        const int32_t offset = m_readPosition % m_blockSize;
        const int32_t piece = std::min(count - copied, m_blockSize - offset);
        const VyxAudioBuffer<float>& block = *m_blocks[static_cast<size_t>(blockIndex)];
        for (int32_t c = 0; c < channels; ++c)
            copyFrames(block.getReadPointer(c) + offset, destination.getWritePointer(c) + copied, piece);
        m_readPosition = (m_readPosition + piece) % m_totalFrames;
        copied += piece;
    }
    // Channels the ring does not have are silenced, so the destination keeps no earlier content
    // there.
    for (int32_t c = channels; c < destination.getNumChannels(); ++c) destination.clear(c, 0, count);
    m_leftToWrite += count;
    m_leftToRead -= count;
    return count;
}

// ---- locked ring ----------------------------------------------------------

VyxRingBufferLocked::VyxRingBufferLocked(int32_t channels, int32_t frames)
    : m_capacity(frames), m_channels(channels), m_storage(channels, frames), m_leftToWrite(frames) {
    m_storage.clear();
}

int32_t VyxRingBufferLocked::write(const VyxAudioBuffer<float>& source) {
    VyxScopedLock lock(m_lock);
    const int32_t count = source.getNumFrames();
    // Also keeps the modulo below from dividing by zero.
    if (m_capacity <= 0) return m_leftToWrite;
    const int32_t channels = std::min(source.getNumChannels(), m_channels);
    int32_t done = 0;
    while (done < count) {
        // With a capacity of 1000, position 900 and 250 frames, the pieces are 100 and then 150,
        // which leaves the position at 150.
        const int32_t piece = std::min(count - done, m_capacity - m_writePosition);
        for (int32_t c = 0; c < channels; ++c)
            copyFrames(source.getReadPointer(c) + done, m_storage.getWritePointer(c) + m_writePosition, piece);
        m_writePosition = (m_writePosition + piece) % m_capacity;
        done += piece;
    }
    m_leftToWrite -= count;
    m_available += count;
    return m_leftToWrite;
}

int32_t VyxRingBufferLocked::read(VyxAudioBuffer<float>& destination) {
    VyxScopedLock lock(m_lock);
    const int32_t count = destination.getNumFrames();
    if (m_capacity <= 0) return 0;
    const int32_t channels = std::min(destination.getNumChannels(), m_channels);
    int32_t done = 0;
    while (done < count) {
        const int32_t piece = std::min(count - done, m_capacity - m_readPosition);
        for (int32_t c = 0; c < channels; ++c)
            copyFrames(m_storage.getReadPointer(c) + m_readPosition, destination.getWritePointer(c) + done, piece);
        m_readPosition = (m_readPosition + piece) % m_capacity;
        done += piece;
    }
    // Mirrors write(), so m_leftToWrite and m_available always add up to the capacity when the
    // section is released.
    m_leftToWrite += count;
    m_available -= count;
    return count;
}

// Copies instead of exchanging, so the buffer keeps its frames, unlike with the blocked ring.
int32_t VyxRingBufferLocked::swap(VyxAudioBuffer<float>& buffer) {
    write(buffer);
    return 0;
}

int32_t VyxRingBufferLocked::leftToRead() {
    VyxScopedLock lock(m_lock);
    return m_available;
}

int32_t VyxRingBufferLocked::leftToWrite() {
    VyxScopedLock lock(m_lock);
    return m_leftToWrite;
}

// Reads the atomic without the section, so it does not wait for a copy in progress as leftToRead()
// does.
int32_t VyxRingBufferLocked::getAvailable() { return m_available.load(); }

}  // namespace Vyx::Cre
