#pragma once

// Audio clips: what a pattern's render node plays. A clip reads decoded float samples
// from a source reader at 48000 Hz.
//
// Threads: a plain VyxAudioClip decodes on the render thread when its pattern asks for
// samples and is used by that one thread only; it allocates only at construction.
// Positions outside the clip read nothing (or 0 for single samples).

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

class VyxSourceReader;

class VyxAudioClipI {
public:
    virtual ~VyxAudioClipI() = default;

    virtual double getSampleRate() const = 0;
    // Total length in frames.
    virtual uint64_t getSamples() const = 0;
    // Length in seconds.
    virtual double getLength() const = 0;
    virtual int getChannels() const = 0;
    virtual float readSample(int channel, int64_t index) = 0;
    virtual void readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) = 0;
    virtual std::string toString() const;
};

class VyxAudioClip : public VyxAudioClipI {
public:
    static constexpr int kMaxCachedChannels = 20;
    static constexpr int kCacheExtraFrames = 100;

    // Takes the reader; the playback builder passes a window of 1024 frames.
    VyxAudioClip(VyxSourceReader* reader, int windowSize);
    ~VyxAudioClip() override;

    VyxAudioClip(const VyxAudioClip&) = delete;
    VyxAudioClip& operator=(const VyxAudioClip&) = delete;

    double getSampleRate() const override { return m_sampleRate; }
    uint64_t getSamples() const override { return m_totalFrames; }
    double getLength() const override { return static_cast<double>(m_totalFrames) / 48000.0; }
    int getChannels() const override { return m_cache.getNumChannels(); }
    float readSample(int channel, int64_t index) override;
    // Writes min(channelCount, the file's channels) channels; frames past the clip's
    // end are not read.
    void readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) override;
    std::string toString() const override;

private:
    std::unique_ptr<VyxSourceReader> m_reader;
    double m_sampleRate = 48000.0;  // clip content is 48000 Hz
    uint64_t m_totalFrames = 0;
    int m_fileChannels = 0;
    VyxAudioBuffer<float> m_cache;
    int m_windowLength = 0;
    uint64_t m_windowStart = 0;
};

}  // namespace Vyx::Cre
