#pragma once

// Non-interleaved sample storage processed in place by every render stage. Storage
// is allocated only by init()/setSize() (and the sizing constructor), never while a
// block is processed. Not synchronised: one thread uses a buffer at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Vyx::Cre {

template <typename Sample>
class VyxAudioBuffer {
public:
    VyxAudioBuffer() = default;
    VyxAudioBuffer(int32_t channels, int32_t frames) { init(channels, frames); }
    // Wraps caller-owned channel arrays without copying or taking ownership.
    VyxAudioBuffer(Sample** channelData, int32_t channels, int32_t frames)
        : m_channels(channels), m_frames(frames), m_data(channelData), m_owns(false) {}
    ~VyxAudioBuffer() { release(); }

    VyxAudioBuffer(const VyxAudioBuffer&) = delete;
    VyxAudioBuffer& operator=(const VyxAudioBuffer&) = delete;

    // Contents are not cleared.
    void init(int32_t channels, int32_t frames) {
        release();
        m_channels = std::max(channels, 0);
        m_frames = std::max(frames, 0);
        m_data = new Sample*[static_cast<size_t>(m_channels)];
        for (int32_t c = 0; c < m_channels; ++c) m_data[c] = new Sample[static_cast<size_t>(m_frames)];
        m_owns = true;
    }

    // Keeps the arrays and their contents when the shape is unchanged.
    void setSize(int32_t channels, int32_t frames) {
        if (channels == m_channels && frames == m_frames) return;
        init(channels, frames);
    }

    int32_t getNumChannels() const { return m_channels; }
    int32_t getNumFrames() const { return m_frames; }
    Sample** getArrayOfWritePointers() { return m_data; }
    const Sample* const* getArrayOfReadPointers() const { return m_data; }
    Sample* getWritePointer(int32_t channel) { return m_data[channel]; }
    const Sample* getReadPointer(int32_t channel) const { return m_data[channel]; }
    bool ownsData() const { return m_owns; }

    void clear() {
        for (int32_t c = 0; c < m_channels; ++c) clear(c, 0, m_frames);
    }
    void clear(int32_t channel, int32_t start, int32_t count) {
        std::fill_n(m_data[channel] + start, count, Sample(0));
    }

    // Exchanges the channel arrays of two buffers of the same shape.
    void swapData(VyxAudioBuffer& other) {
        std::swap(m_data, other.m_data);
        std::swap(m_owns, other.m_owns);
    }

private:
    void release() {
        if (m_owns && m_data) {
            for (int32_t c = 0; c < m_channels; ++c) delete[] m_data[c];
            delete[] m_data;
        }
        m_data = nullptr;
        m_owns = false;
        m_channels = 0;
        m_frames = 0;
    }

    int32_t m_channels = 0;
    int32_t m_frames = 0;
    Sample** m_data = nullptr;
    bool m_owns = false;
};

}  // namespace Vyx::Cre
