#pragma once

// Decoded audio as the clips see it: a stream of frames read into non-interleaved
// float channels. A reader keeps a read position, so one thread uses it at a time.

#include <cstdint>

namespace Vyx::Cre {

class VyxSourceReader {
public:
    virtual ~VyxSourceReader() = default;

    virtual double getSampleRate() const = 0;
    virtual int getChannels() const = 0;
    // Total length in frames.
    virtual uint64_t getSampleSize() const = 0;
    virtual int getBitRate() const = 0;
    virtual bool getFloatingPoint() const = 0;
    // Reads `frames` frames starting at frame `position` into channels[c][offset...] for
    // c below `channelCount`.
    virtual bool readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) = 0;
    virtual bool readSamples(int32_t** channels, int channelCount, int offset, uint64_t position, int frames);
};

inline bool VyxSourceReader::readSamples(int32_t**, int, int, uint64_t, int) { return false; }

}  // namespace Vyx::Cre
