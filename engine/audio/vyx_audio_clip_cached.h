#pragma once

// A clip that reads from a content storage of the reader pool instead of decoding on
// the render thread. Clips of the same content share one storage.
//
// Threads: created and destroyed on control threads; read on the render thread through
// the storage, whose lock it takes (see VyxContentStorage).

#include <cstdint>
#include <memory>
#include <string>

#include "audio/vyx_audio_clip.h"

namespace Vyx::Cre {

class VyxAudioHash;
class VyxContentStorage;
class VyxReaderPool;
class VyxSourceReader;

class VyxAudioClipCached : public VyxAudioClipI {
public:
    // Takes the reader and the hash; without a pool the clip stays silent.
    VyxAudioClipCached(VyxSourceReader* reader, VyxAudioHash* hash, VyxReaderPool* pool);
    ~VyxAudioClipCached() override;

    VyxAudioClipCached(const VyxAudioClipCached&) = delete;
    VyxAudioClipCached& operator=(const VyxAudioClipCached&) = delete;

    double getSampleRate() const override { return m_sampleRate; }
    uint64_t getSamples() const override { return m_totalFrames; }
    double getLength() const override;
    int getChannels() const override { return m_channels; }
    float readSample(int channel, int64_t index) override;
    void readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) override;
    std::string toString() const override;

    const std::shared_ptr<VyxContentStorage>& getStorage() const { return m_storage; }

private:
    VyxReaderPool* m_pool;
    std::shared_ptr<VyxContentStorage> m_storage;
    double m_sampleRate = 0.0;
    uint64_t m_totalFrames = 0;
    int m_channels = 0;
};

}  // namespace Vyx::Cre
