#pragma once

// A synthetic source whose samples equal their positions: out[c][offset + k] =
// position + k on every channel. Tests render with it and compare against positions.

#include <cstdint>

#include "audio/vyx_source_reader.h"

namespace Vyx::Cre {

class VyxSourceReaderFake : public VyxSourceReader {
public:
    explicit VyxSourceReaderFake(uint64_t totalFrames, int channels = 2)
        : m_totalFrames(totalFrames), m_channels(channels) {}

    double getSampleRate() const override { return 48000.0; }
    int getChannels() const override { return m_channels; }
    uint64_t getSampleSize() const override { return m_totalFrames; }
    int getBitRate() const override { return 0; }
    bool getFloatingPoint() const override { return true; }

    using VyxSourceReader::readSamples;
    bool readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) override;

private:
    uint64_t m_totalFrames;
    int m_channels;
};

}  // namespace Vyx::Cre
