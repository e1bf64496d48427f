/*
 * Moves frames through one storage array per channel, steered by two counters that only grow
 * between resizes. Their difference is the fill level, 0 for empty and m_capacity for full, and a
 * counter modulo the capacity is its position in the storage.
 */
#include "foundation/vyx_ring_buffer_spsc.h"

#include <algorithm>
#include <cstring>

namespace Vyx::Cre {

namespace {

// Copies `frames` frames between a linear buffer and the ring storage starting at
// `position`, wrapping once at the end of the storage.
template <typename Copy>
void forEachPiece(int32_t position, int32_t frames, int32_t capacity, Copy copy) {
    // With a capacity of 1024, position 900 and 300 frames, the pieces are 124 frames at 900 and
    // 176 at 0. The frames must not exceed the capacity, as there is no third piece.
    const int32_t first = std::min(frames, capacity - position);
    copy(position, 0, first);
    if (first < frames) copy(0, first, frames - first);
}

}  // namespace

void VyxRingBufferSpsc::resize(int32_t channels, int32_t blocks, int32_t blockSize) {
    // Negative sizes count as 0, which gives a ring that refuses every write.
    channels = std::max(channels, 0);
    blockSize = std::max(blockSize, 0);
    m_capacity = std::max(blocks, 0) * blockSize;
    m_blockSize = blockSize;
    m_storage.setSize(channels, m_capacity);
    m_storage.clear();
    m_written.store(0, std::memory_order_release);
    m_read.store(0, std::memory_order_release);
}

int32_t VyxRingBufferSpsc::leftToRead() const {
    // The read counter is loaded first: the writer may advance in between, but the difference
    // cannot turn negative.
    const uint64_t read = m_read.load(std::memory_order_acquire);
    return static_cast<int32_t>(m_written.load(std::memory_order_acquire) - read);
}

int32_t VyxRingBufferSpsc::leftToWrite() const { return m_capacity - leftToRead(); }

bool VyxRingBufferSpsc::write(const VyxAudioBuffer<float>& source) {
    if (m_blockSize <= 0) return false;
    // The writer's own counter needs no ordering. The acquire on the other one pairs with the
    // release in read(), so the frames counted as free have already been copied out.
    const uint64_t written = m_written.load(std::memory_order_relaxed);
    const uint64_t read = m_read.load(std::memory_order_acquire);
    // A capacity of 0 fails here, before the modulo below.
    if (static_cast<int64_t>(m_capacity) - static_cast<int64_t>(written - read) < m_blockSize) return false;

    // A multiple of the block size, as is the capacity, so a written block never wraps.
    const int32_t position = static_cast<int32_t>(written % static_cast<uint64_t>(m_capacity));
    const int32_t frames = std::clamp(source.getNumFrames(), 0, m_blockSize);
    for (int32_t c = 0; c < m_storage.getNumChannels(); ++c) {
        float* ring = m_storage.getWritePointer(c);
        const float* from = c < source.getNumChannels() ? source.getReadPointer(c) : nullptr;
        forEachPiece(position, m_blockSize, m_capacity, [&](int32_t at, int32_t offset, int32_t count) {
            // A short or narrow source leaves silence, never the frames of an older block.
            const int32_t copied = from ? std::clamp(frames - offset, 0, count) : 0;
            // For a block of 256 and a source of 100 frames, 100 are copied and 156 zeroed.
            if (copied > 0) std::memcpy(ring + at, from + offset, sizeof(float) * static_cast<size_t>(copied));
            if (copied < count) std::fill_n(ring + at + copied, count - copied, 0.0f);
        });
    }
    m_written.store(written + static_cast<uint64_t>(m_blockSize), std::memory_order_release);
    return true;
}

bool VyxRingBufferSpsc::read(VyxAudioBuffer<float>& destination) {
    const int32_t frames = destination.getNumFrames();
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    const uint64_t written = m_written.load(std::memory_order_acquire);
    if (frames < 0 || written - read < static_cast<uint64_t>(frames)) return false;
    // Leaves before the modulo, since an empty request also succeeds on a ring of capacity 0.
    if (frames == 0) return true;

    const int32_t position = static_cast<int32_t>(read % static_cast<uint64_t>(m_capacity));
    const int32_t channels = std::min(destination.getNumChannels(), m_storage.getNumChannels());
    for (int32_t c = 0; c < channels; ++c) {
        const float* ring = m_storage.getReadPointer(c);
        float* to = destination.getWritePointer(c);
        forEachPiece(position, frames, m_capacity, [&](int32_t at, int32_t offset, int32_t count) {
            std::memcpy(to + offset, ring + at, sizeof(float) * static_cast<size_t>(count));
        });
    }
    for (int32_t c = channels; c < destination.getNumChannels(); ++c) destination.clear(c, 0, frames);
    m_read.store(read + static_cast<uint64_t>(frames), std::memory_order_release);
    return true;
}

}  // namespace Vyx::Cre
