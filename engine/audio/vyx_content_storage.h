#pragma once

// The decoded copy of one clip, shared by every cached clip of the same content. A
// reader job on the reader pool's threads decodes it chunk by chunk (24000 frames,
// half a second); reads ahead of the decoder are served by decoding directly into a
// small window.
//
// Threads: readNext() runs on a pool thread, readSamples()/readSample() on the render
// thread. m_lock serialises all three, so the reader is never used by two threads at
// once; note that the render thread may wait while a chunk is decoded. The decoded
// frame count is atomic so the job can test it without the lock. Chunks are allocated
// on the pool thread; the render thread allocates only when a block is longer than the
// window.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/vyx_audio_hash.h"
#include "audio/vyx_source_reader.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_critical_section.h"

namespace Vyx::Cre {

class VyxContentStorage {
public:
    static constexpr int32_t kChunkSize = 24000;
    static constexpr int32_t kWindowSize = 1024;

    VyxContentStorage(std::unique_ptr<VyxSourceReader> reader, std::unique_ptr<VyxAudioHash> hash);

    VyxContentStorage(const VyxContentStorage&) = delete;
    VyxContentStorage& operator=(const VyxContentStorage&) = delete;

    // Decodes the next chunk; does nothing once everything is decoded.
    void readNext();
    float readSample(int channel, uint64_t index);
    void readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames);

    uint64_t getTotalFrames() const { return m_totalFrames; }
    uint64_t getDecodedFrames() const { return m_decodedFrames.load(); }
    bool isComplete() const { return m_decodedFrames.load() >= m_totalFrames; }
    int getChannels() const { return m_channels; }
    const VyxAudioHash* getHash() const { return m_hash.get(); }

private:
    // Makes the window hold `frames` frames from `position`, decoding when it does not.
    void fillWindow(uint64_t position, int frames, int capacity);
    bool windowContains(uint64_t position, uint64_t frames) const;

    int32_t m_chunkSize = kChunkSize;
    int32_t m_windowSize = kWindowSize;
    std::unique_ptr<VyxSourceReader> m_reader;
    std::unique_ptr<VyxAudioHash> m_hash;
    uint64_t m_totalFrames = 0;
    int m_channels = 0;
    std::atomic<uint64_t> m_decodedFrames{0};
    std::vector<std::unique_ptr<VyxAudioBuffer<float>>> m_chunks;
    VyxAudioBuffer<float> m_window;
    uint64_t m_windowStart = 0;
    int32_t m_windowLength = 0;  // 0: empty
    VyxCriticalSection m_lock;
};

}  // namespace Vyx::Cre
