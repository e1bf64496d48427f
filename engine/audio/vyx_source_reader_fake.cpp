/*
 * Fills each non-null channel with frame positions as floats: a read of 2 frames at position 100
 * and offset 4 stores 100 in slot 4, 101 in slot 5.
 */
#include "audio/vyx_source_reader_fake.h"

namespace Vyx::Cre {

bool VyxSourceReaderFake::readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) {
    if (channelCount < 1 || frames < 1 || channels == nullptr) return frames != 0;
    for (int c = 0; c < channelCount; ++c) {
        if (!channels[c]) continue;
        for (int k = 0; k < frames; ++k)
            channels[c][offset + k] = static_cast<float>(position + static_cast<uint64_t>(k));
    }
    return true;
}

}  // namespace Vyx::Cre
