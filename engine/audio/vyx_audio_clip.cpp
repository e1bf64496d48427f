#include "audio/vyx_audio_clip.h"

#include <algorithm>
#include <sstream>

#include "audio/vyx_source_reader.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

std::string VyxAudioClipI::toString() const {
    std::ostringstream stream;
    stream << "{VyxAudioClipI"
           << "}"
           << ":" << static_cast<const void*>(this);
    return stream.str();
}

VyxAudioClip::VyxAudioClip(VyxSourceReader* reader, int windowSize) : m_reader(reader) {
    if (m_reader) {
        m_totalFrames = m_reader->getSampleSize();
        m_fileChannels = std::max(m_reader->getChannels(), 0);
    }
    const int window = std::max(windowSize, 0);
    m_cache.init(std::min(m_fileChannels, kMaxCachedChannels), window + kCacheExtraFrames);
    // A decode that stops early leaves the rest of the window as it was: make that silence.
    m_cache.clear();
    m_windowLength = static_cast<int>(std::min<uint64_t>(m_totalFrames, static_cast<uint64_t>(window)));
    // Nothing is cached yet: an empty window until the first single-sample read fills it.
    m_windowStart = m_totalFrames;
    if (m_totalFrames == 0) VYX_RENDERclient->traces(VyxSeverity::Error, "Source reader has no conntent!");
}

VyxAudioClip::~VyxAudioClip() = default;

void VyxAudioClip::readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) {
    if (frames <= 0 || !m_reader || position >= m_totalFrames) return;
    const int count = static_cast<int>(std::min<uint64_t>(m_totalFrames - position, static_cast<uint64_t>(frames)));
    // The reader writes every channel it is asked for: never more than the caller has.
    m_reader->readSamples(channels, std::min(channelCount, m_fileChannels), offset, position, count);
}

float VyxAudioClip::readSample(int channel, int64_t index) {
    if (index < 0 || channel < 0 || channel >= m_cache.getNumChannels() || !m_reader) return 0.0f;
    const uint64_t frame = static_cast<uint64_t>(index);
    // The clip's last frame is total - 1; asking for the end itself has no sample.
    if (frame >= m_totalFrames) return 0.0f;
    if (frame < m_windowStart || frame >= m_windowStart + static_cast<uint64_t>(m_windowLength)) {
        const int count = static_cast<int>(
            std::min<uint64_t>(m_totalFrames - frame, static_cast<uint64_t>(m_windowLength + kCacheExtraFrames)));
        m_reader->readSamples(m_cache.getArrayOfWritePointers(), m_cache.getNumChannels(), 0, frame, count);
        m_windowStart = frame;
    }
    return m_cache.getReadPointer(channel)[frame - m_windowStart];
}

std::string VyxAudioClip::toString() const {
    std::ostringstream stream;
    stream << "{VyxAudioClipBuffered"
           << "}"
           << ":" << static_cast<const void*>(this);
    return stream.str();
}

}  // namespace Vyx::Cre
