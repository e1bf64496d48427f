#pragma once

// Decodes an Ogg Vorbis stream from an engine input stream (a window of a bank file or
// a whole file) with vorbisfile, through our own read, seek and tell callbacks.
//
// Threads: one user at a time. A plain clip reads on the render thread; sequential
// reads never seek, so a playing clip decodes straight through. Failures are traced on
// VYX_RENDER and reported by the return value, never thrown.

#include <cstdint>
#include <memory>

#include "audio/vyx_source_reader.h"

struct OggVorbis_File;

namespace Vyx::Cre {

class VyxInputStream;

class VyxOggReader : public VyxSourceReader {
public:
    // Opens the stream at once; a stream that does not open leaves a reader of 0 frames.
    VyxOggReader(VyxInputStream* stream, bool ownsStream);
    ~VyxOggReader() override;

    VyxOggReader(const VyxOggReader&) = delete;
    VyxOggReader& operator=(const VyxOggReader&) = delete;

    double getSampleRate() const override { return m_sampleRate; }
    int getChannels() const override { return m_channels; }
    uint64_t getSampleSize() const override { return m_totalFrames; }
    int getBitRate() const override { return static_cast<int>(m_bitRate); }
    bool getFloatingPoint() const override { return true; }

    using VyxSourceReader::readSamples;
    bool readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) override {
        return readSamplesFloat(channels, channelCount, offset, position, frames);
    }

    bool readSamplesFloat(float** channels, int channelCount, int offset, uint64_t position, int frames);
    // The same through the 16-bit decoder; kept as an alternative to the float path.
    bool readSamplesInt(float** channels, int channelCount, int offset, uint64_t position, int frames);
    bool seek(uint64_t frame);

private:
    VyxInputStream* m_stream = nullptr;
    bool m_ownsStream = false;
    std::unique_ptr<OggVorbis_File> m_file;
    bool m_open = false;
    int m_section = 0;
    uint64_t m_readPosition = 0;
    long m_bitRate = 0;
    int m_channels = 0;
    uint64_t m_totalFrames = 0;
    double m_sampleRate = 48000.0;
    std::unique_ptr<int16_t[]> m_scratch;
    size_t m_scratchCapacity = 0;
};

}  // namespace Vyx::Cre
