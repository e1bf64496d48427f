#pragma once

// Plays one audio file straight into the output device, beside the engine's mix.
//
// renderAdd() runs on the device's real-time audio thread. It never allocates, never
// touches the file and never throws: a reader thread of the player decodes ahead
// into a ring of interleaved frames at the device's rate and channel count, and
// renderAdd() only copies from that ring.
//
// Locks: m_decoderSection guards the decoder (file, rate converter, decode buffers)
// and is held for file opens and decoding by load(), stop() and the reader thread.
// m_section guards the ring and the decoder and end-of-file flags and is only ever
// held for a flag change or one copy of decoded frames, never around file work, so
// the audio thread may wait for it. Order: m_decoderSection, then m_section.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vyx_critical_section.h"

struct sf_private_tag;
struct SRC_STATE_tag;

namespace Vyx::Cre {

class VyxPreviewPlayer {
public:
    VyxPreviewPlayer();
    ~VyxPreviewPlayer();

    VyxPreviewPlayer(const VyxPreviewPlayer&) = delete;
    VyxPreviewPlayer& operator=(const VyxPreviewPlayer&) = delete;

    // Opens the file for playback converted to the given rate and channel count, the
    // device's, and starts playing it; a previous file is released first. WAV, FLAC,
    // Ogg and MP3 are read.
    bool load(const std::string& path, int sampleRate, int channels);
    // Adds the next frames of the file into the non-interleaved channels. Channels
    // beyond the count given to load() are left untouched.
    void renderAdd(float** channels, int channelCount, int frames);
    void stop();
    bool isPlaying() const { return m_playing.load(std::memory_order_relaxed); }

private:
    class Reader;
    friend class Reader;

    void uninitDecoderLocked();
    // Decodes until the ring is full or the file has ended. Takes m_decoderSection.
    void fillAhead();
    void fillAheadLocked();
    // Up to `frames` frames at the device rate and channel count; fewer only at the end.
    int64_t decodeLocked(float* out, int64_t frames);
    int64_t convertLocked(float* out, int64_t frames);

    // Decoder, under m_decoderSection.
    VyxCriticalSection m_decoderSection;
    sf_private_tag* m_file = nullptr;
    SRC_STATE_tag* m_converter = nullptr;
    int m_fileChannels = 0;
    int m_deviceChannels = 0;
    double m_ratio = 1.0;
    std::vector<float> m_fileBuffer;  // file channels, interleaved
    int64_t m_fileBufferFrames = 0;
    int64_t m_fileBufferPosition = 0;
    bool m_inputEnded = false;
    std::vector<float> m_convertBuffer;  // file channels at the device rate
    std::vector<float> m_decodeBuffer;   // device channels at the device rate

    // Ring and flags, under m_section.
    VyxCriticalSection m_section;
    bool m_decoderOpen = false;
    bool m_endOfFile = false;
    std::vector<float> m_ring;
    int m_ringChannels = 0;
    int64_t m_ringCapacity = 0;
    int64_t m_ringRead = 0;
    int64_t m_ringFill = 0;

    // Read without a lock as a fast path; changed under m_section.
    std::atomic<bool> m_playing{false};

    std::unique_ptr<Reader> m_reader;
};

}  // namespace Vyx::Cre
