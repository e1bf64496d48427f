#pragma once

// Frame rings between threads.
//
// VyxRingBufferBlocked carries whole rendered blocks from the render worker (the one
// writer) to the device callback (the one reader), which may pull any number of
// frames. Both sides meet only under the ring's critical section, held for one copy
// at a time; write(), swap() and read() never allocate. A read of more frames than
// are ready returns silence and leaves the ring untouched.
//
// VyxRingBufferLocked is a general frame ring with the same interface.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxRingBuffer {
public:
    virtual ~VyxRingBuffer() = default;
    virtual int32_t leftToRead() = 0;
    virtual int32_t leftToWrite() = 0;
    virtual int32_t write(const VyxAudioBuffer<float>& source) = 0;
    virtual int32_t swap(VyxAudioBuffer<float>& buffer) = 0;
    virtual int32_t read(VyxAudioBuffer<float>& destination) = 0;
    virtual int32_t getAvailable() = 0;

    static std::unique_ptr<VyxRingBuffer> createRingBuffer(int32_t channels, int32_t frames);
    static std::unique_ptr<VyxRingBuffer> createRingBuffer(int32_t channels, int32_t blocks, int32_t blockSize);
};

class VyxRingBufferBlocked : public VyxRingBuffer {
public:
    VyxRingBufferBlocked() = default;
    VyxRingBufferBlocked(int32_t channels, int32_t blocks, int32_t blockSize);

    virtual void resize(int32_t channels, int32_t blocks, int32_t blockSize);

    int32_t leftToRead() override;
    int32_t leftToWrite() override;
    // The source must have the ring's channel count and block size. The writer checks
    // leftToWrite() first: writing into a full ring overwrites unread frames.
    int32_t write(const VyxAudioBuffer<float>& source) override;
    // Like write(), but exchanges arrays with the write block instead of copying.
    int32_t swap(VyxAudioBuffer<float>& buffer) override;
    int32_t read(VyxAudioBuffer<float>& destination) override;
    int32_t getAvailable() override { return leftToRead(); }
    int32_t getBlockSize() const { return m_blockSize; }

private:
    void allocateBlocks();
    int32_t advanceWriteBlockLocked();

    VyxCriticalSection m_lock;
    int32_t m_totalFrames = 0;
    int32_t m_channels = 0;
    std::vector<std::unique_ptr<VyxAudioBuffer<float>>> m_blocks;
    int32_t m_blockSize = 0;
    int32_t m_blockCount = 0;
    int32_t m_writeBlock = 0;
    int32_t m_readPosition = 0;
    int32_t m_leftToWrite = 0;
    int32_t m_leftToRead = 0;
};

class VyxRingBufferLocked : public VyxRingBuffer {
public:
    VyxRingBufferLocked(int32_t channels, int32_t frames);

    int32_t leftToRead() override;
    int32_t leftToWrite() override;
    int32_t write(const VyxAudioBuffer<float>& source) override;
    int32_t swap(VyxAudioBuffer<float>& buffer) override;
    int32_t read(VyxAudioBuffer<float>& destination) override;
    int32_t getAvailable() override;

private:
    VyxCriticalSection m_lock;
    int32_t m_capacity;
    int32_t m_channels;
    VyxAudioBuffer<float> m_storage;
    int32_t m_writePosition = 0;
    int32_t m_readPosition = 0;
    int32_t m_leftToWrite;
    std::atomic<int32_t> m_available{0};
};

}  // namespace Vyx::Cre
