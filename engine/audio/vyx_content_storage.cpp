/*
 * Serves the samples of one clip from two places: chunks that readNext appends in order from the
 * first frame, and a window decoded on demand for positions the chunks do not cover yet. A read
 * compares its range with m_decodedFrames first and turns to the window only when the chunks fall
 * short. The window helpers take no lock themselves and rely on the reading function holding
 * m_lock.
 */
#include "audio/vyx_content_storage.h"

#include <algorithm>

namespace Vyx::Cre {

VyxContentStorage::VyxContentStorage(std::unique_ptr<VyxSourceReader> reader, std::unique_ptr<VyxAudioHash> hash)
    : m_reader(std::move(reader)), m_hash(std::move(hash)) {
    // Without a reader the total stays 0, so the storage counts as complete and reads return
    // early.
    if (m_reader) {
        m_totalFrames = m_reader->getSampleSize();
        m_channels = std::max(m_reader->getChannels(), 0);
    }
    // Reserved up front so that appending a chunk never moves the list.
    m_chunks.reserve(static_cast<size_t>((m_totalFrames + kChunkSize - 1) / kChunkSize));
    m_window.init(m_channels, m_windowSize);
    m_window.clear();
}

void VyxContentStorage::readNext() {
    VyxScopedLock lock(m_lock);
    const uint64_t decoded = m_decodedFrames.load();
    if (!m_reader || decoded >= m_totalFrames) return;
    // A clip of 50000 frames is decoded as 24000, 24000 and 2000. The last chunk is still
    // allocated at full size, which keeps the index arithmetic the same for all chunks.
    const int count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(m_chunkSize), m_totalFrames - decoded));

    auto chunk = std::make_unique<VyxAudioBuffer<float>>(m_channels, m_chunkSize);
    // A stream that ends early leaves silence rather than whatever the memory held.
    chunk->clear();
    m_reader->readSamples(chunk->getArrayOfWritePointers(), m_channels, 0, decoded, count);
    m_chunks.push_back(std::move(chunk));
    // Stored after the chunk is in the list, so the count never covers a chunk that is not there
    // yet.
    m_decodedFrames.store(decoded + static_cast<uint64_t>(count));
}

// The whole range has to fit; a partial overlap is a miss. A window of 1024 frames from 1000 holds
// 500 frames at 1500 but not at 1600.
bool VyxContentStorage::windowContains(uint64_t position, uint64_t frames) const {
    return m_windowLength > 0 && position >= m_windowStart &&
           position + frames <= m_windowStart + static_cast<uint64_t>(m_windowLength);
}

void VyxContentStorage::fillWindow(uint64_t position, int frames, int capacity) {
    if (m_window.getNumFrames() != capacity) {
        m_window.setSize(m_channels, capacity);
        m_window.clear();
    }
    m_reader->readSamples(m_window.getArrayOfWritePointers(), m_channels, 0, position, frames);
    m_windowStart = position;
    m_windowLength = frames;
}

void VyxContentStorage::readSamples(float** channels, int channelCount, int offset, uint64_t position, int frames) {
    VyxScopedLock lock(m_lock);
    // These early returns leave the caller's buffers untouched, as do the frames past the end of
    // the clip: 512 frames asked at 49900 of 50000 write only 100.
    if (frames <= 0 || offset < 0 || position >= m_totalFrames || !m_reader) return;
    const int copyChannels = channels != nullptr ? std::min(channelCount, m_channels) : 0;
    const int count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(frames), m_totalFrames - position));

    // A block that straddles the decoder's position is taken entirely from the window, never
    // pieced together from both.
    if (position + static_cast<uint64_t>(count) <= m_decodedFrames.load()) {
        int done = 0;
        while (done < count) {
            const uint64_t frame = position + static_cast<uint64_t>(done);
            const VyxAudioBuffer<float>& chunk = *m_chunks[static_cast<size_t>(frame / m_chunkSize)];
            const int start = static_cast<int>(frame % static_cast<uint64_t>(m_chunkSize));
            // Splits the copy at chunk borders: 512 frames from 23900 take 100 from the end of
            // chunk 0 and 412 from the start of chunk 1.
            const int piece = std::min(count - done, m_chunkSize - start);
            for (int c = 0; c < copyChannels; ++c) {
                if (channels[c]) std::copy_n(chunk.getReadPointer(c) + start, piece, channels[c] + offset + done);
            }
            done += piece;
        }
        return;
    }

    // Only the frames of this block are decoded, so the next block in sequence misses again. A
    // block above 1024 frames enlarges the window, and the next miss with a shorter block brings
    // it back.
    if (!windowContains(position, static_cast<uint64_t>(count)))
        fillWindow(position, count, std::max(count, static_cast<int>(m_windowSize)));
    const uint64_t start = position - m_windowStart;
    const int available = static_cast<int>(
        std::min<uint64_t>(static_cast<uint64_t>(m_windowLength) - start, static_cast<uint64_t>(count)));
    for (int c = 0; c < copyChannels; ++c) {
        if (channels[c]) std::copy_n(m_window.getReadPointer(c) + start, available, channels[c] + offset);
    }
}

float VyxContentStorage::readSample(int channel, uint64_t index) {
    VyxScopedLock lock(m_lock);
    if (channel < 0 || channel >= m_channels || !m_reader || index >= m_totalFrames) return 0.0f;
    if (index < m_decodedFrames.load()) {
        const VyxAudioBuffer<float>& chunk = *m_chunks[static_cast<size_t>(index / m_chunkSize)];
        return chunk.getReadPointer(channel)[index % static_cast<uint64_t>(m_chunkSize)];
    }
    if (!windowContains(index, 1)) {
        // Decodes ahead from index, up to 1024 frames, so single reads that move forward mostly
        // hit the window. A read before its start refills it.
        const int count =
            static_cast<int>(std::min<uint64_t>(m_totalFrames - index, static_cast<uint64_t>(m_windowSize)));
        // Keeps a window that a long block has enlarged, which avoids a resize here.
        fillWindow(index, count, std::max(m_window.getNumFrames(), m_windowSize));
    }
    if (!windowContains(index, 1)) return 0.0f;
    return m_window.getReadPointer(channel)[index - m_windowStart];
}

}  // namespace Vyx::Cre
