#pragma once

// The frame ring between the render worker and the device callback: one writer
// that adds whole blocks, one reader that takes any number of frames, and no lock
// on either side. Each side owns its own position and only publishes it (release)
// after its copy, so the other side never sees frames that are not yet there nor
// overwrites frames that are still being read.
//
// write() and read() never allocate and never wait. resize() allocates and must only
// be called while neither side is inside write() or read() (the render worker
// guarantees that with its lock and its read gate).

#include <atomic>
#include <cstdint>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxRingBufferSpsc {
public:
    VyxRingBufferSpsc() = default;
    VyxRingBufferSpsc(int32_t channels, int32_t blocks, int32_t blockSize) { resize(channels, blocks, blockSize); }

    VyxRingBufferSpsc(const VyxRingBufferSpsc&) = delete;
    VyxRingBufferSpsc& operator=(const VyxRingBufferSpsc&) = delete;

    // Empties the ring and gives it the new shape, zero-filled.
    void resize(int32_t channels, int32_t blocks, int32_t blockSize);

    // Writer side. Copies one block (the ring's block size; a shorter source leaves
    // the rest of the block silent) and publishes it. False, with nothing written,
    // when the ring has no room for a whole block.
    bool write(const VyxAudioBuffer<float>& source);
    // Reader side. Copies the destination's frame count and frees it for the writer;
    // channels beyond the ring's are cleared. False, with the destination and the
    // ring untouched, when fewer frames are ready.
    bool read(VyxAudioBuffer<float>& destination);

    // Either side may ask; the answer may be stale by the time it is used.
    int32_t leftToRead() const;
    int32_t leftToWrite() const;
    int32_t getBlockSize() const { return m_blockSize; }
    int32_t getNumChannels() const { return m_storage.getNumChannels(); }

private:
    VyxAudioBuffer<float> m_storage;
    int32_t m_capacity = 0;
    int32_t m_blockSize = 0;
    // Frames written and read since the last resize; only their owner stores them.
    alignas(64) std::atomic<uint64_t> m_written{0};
    alignas(64) std::atomic<uint64_t> m_read{0};
};

}  // namespace Vyx::Cre
