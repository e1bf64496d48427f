/*
 * Gets a shared storage from the pool once, at construction, and forwards sample reads to it.
 * Rate, length and channel count are copied from the reader, so those queries work without a
 * storage. The destructor uses the pool again, so the pool must outlive the clip.
 */
#include "audio/vyx_audio_clip_cached.h"

#include <sstream>

#include "audio/vyx_audio_hash.h"
#include "audio/vyx_content_storage.h"
#include "audio/vyx_reader_pool.h"
#include "audio/vyx_source_reader.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

VyxAudioClipCached::VyxAudioClipCached(VyxSourceReader* reader, VyxAudioHash* hash, VyxReaderPool* pool)
    : m_pool(pool) {
    // Owned from the start, so both objects are freed even when there is no pool to take them.
    std::unique_ptr<VyxSourceReader> ownedReader(reader);
    std::unique_ptr<VyxAudioHash> ownedHash(hash);
    if (ownedReader) {
        // Must come before the move below, which gives the reader away.
        m_sampleRate = ownedReader->getSampleRate();
        m_totalFrames = ownedReader->getSampleSize();
        m_channels = ownedReader->getChannels();
    }
    if (m_pool != nullptr) m_storage = m_pool->getOrCreateStorage(std::move(ownedReader), std::move(ownedHash));
    if (!m_storage) VYX_RENDERclient->traces(VyxSeverity::Error, "Clip with storage null. clip rendered silent");
}

VyxAudioClipCached::~VyxAudioClipCached() {
    if (m_pool != nullptr && m_storage) m_pool->removeStorage(m_storage);
    m_storage.reset();
}

double VyxAudioClipCached::getLength() const {
    // 96000 frames at 48000 Hz give 2.0 seconds; without a reader the rate stays 0 and so does the
    // length.
    return m_sampleRate > 0.0 ? static_cast<double>(m_totalFrames) / m_sampleRate : 0.0;
}

float VyxAudioClipCached::readSample(int channel, int64_t index) {
    if (index < 0 || channel < 0 || static_cast<uint64_t>(index) > m_totalFrames || channel >= m_channels || !m_storage)
        return 0.0f;
    return m_storage->readSample(channel, static_cast<uint64_t>(index));
}

void VyxAudioClipCached::readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) {
    // Without a storage the caller's buffers are left untouched, not zeroed.
    if (m_storage) m_storage->readSamples(channels, channelCount, offset, position, frames);
}

std::string VyxAudioClipCached::toString() const {
    std::ostringstream stream;
    stream << "{VyxAudioClipCached"
           << "}"
           << ":" << static_cast<const void*>(this);
    return stream.str();
}

}  // namespace Vyx::Cre
