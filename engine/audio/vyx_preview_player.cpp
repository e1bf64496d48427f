/*
 * Plays a single file by decoding it ahead into a ring buffer that the audio thread drains. load()
 * opens the file, fills the ring once and sets the flags that let renderAdd() read it; from then
 * on the reader thread tops the ring up through fillAhead(). Decoding goes from the file through
 * an optional rate converter and a channel mapping into the ring. Playback ends when renderAdd()
 * runs the ring dry after the end of the file, or when stop() or another load() takes the file
 * away.
 */
#include "audio/vyx_preview_player.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <sstream>

#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_thread.h"

namespace Vyx::Cre {

namespace {

// The most frames handled per decoding step, and the size of the file, convert and decode buffers.
// At 48000 Hz it is about 85 ms.
constexpr int64_t kChunkFrames = 4096;
// Decoded frames kept ahead of the audio thread: half a second, at least two chunks.
constexpr int64_t kMinRingFrames = 2 * kChunkFrames;
// At 48000 Hz the audio thread uses about 480 frames between two polls, a small part of a ring of
// 24000.
constexpr int kReaderPollMs = 10;

// Fewer device channels than file channels: mono takes the average, otherwise the
// leading channels are kept. A mono file feeds every device channel; further device
// channels of a multichannel file stay silent.
void mapChannels(const float* in, int inChannels, float* out, int outChannels, int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) {
        const float* source = in + i * inChannels;
        float* target = out + i * outChannels;
        if (inChannels == outChannels) {
            std::copy(source, source + inChannels, target);
        } else if (inChannels == 1) {
            std::fill(target, target + outChannels, source[0]);
        } else if (outChannels == 1) {
            float sum = 0.0f;
            for (int c = 0; c < inChannels; ++c) sum += source[c];
            // Dividing by the channel count keeps the result within the range of the inputs: 0.5
            // and 0.1 give 0.3.
            target[0] = sum / static_cast<float>(inChannels);
        } else {
            for (int c = 0; c < outChannels; ++c) target[c] = c < inChannels ? source[c] : 0.0f;
        }
    }
}

}  // namespace

// The decoding thread. It lives as long as the player and serves one file after another.
class VyxPreviewPlayer::Reader : public VyxThread {
public:
    explicit Reader(VyxPreviewPlayer& player) : VyxThread("Preview Reader", 0), m_player(player) {}

protected:
    void run() override {
        while (!threadShouldExit()) {
            m_player.fillAhead();
            // While a file plays, the thread polls, because renderAdd() does not signal it.
            // Otherwise it waits with -1, and load() calls notify() once there is something new to
            // decode.
            wait(m_player.isPlaying() ? kReaderPollMs : -1);
        }
    }

private:
    VyxPreviewPlayer& m_player;
};

// The thread starts in the constructor body, after all members are initialized. Its first
// fillAhead() finds no file and returns.
VyxPreviewPlayer::VyxPreviewPlayer() : m_reader(std::make_unique<Reader>(*this)) { m_reader->startThread(); }

VyxPreviewPlayer::~VyxPreviewPlayer() {
    // The thread uses the player's members, so it is stopped before the decoder is released and
    // those members are destroyed.
    m_reader->stopThread(5000);
    VyxScopedLock decoderLock(m_decoderSection);
    {
        VyxScopedLock lock(m_section);
        m_playing = false;
        m_decoderOpen = false;
    }
    uninitDecoderLocked();
}

bool VyxPreviewPlayer::load(const std::string& path, int sampleRate, int channels) {
    VyxScopedLock decoderLock(m_decoderSection);
    {
        // Once the flags are cleared under m_section, renderAdd() no longer touches the ring. The
        // reader is kept out by m_decoderSection, which is held until load() returns.
        VyxScopedLock lock(m_section);
        m_playing = false;
        m_decoderOpen = false;
    }
    uninitDecoderLocked();

    // The previous file has already been released here, so a call that fails leaves the player
    // silent.
    if (sampleRate <= 0 || channels <= 0 || path.empty()) {
        std::ostringstream text;
        text << "load invalid args path-empty:" << (path.empty() ? 1 : 0) << " sampleRate:" << sampleRate
             << " channels:" << channels;
        VYX_PREVIEW_PLAYERclient->traces(VyxSeverity::Error, text);
        return false;
    }

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    int result = file ? SF_ERR_NO_ERROR : sf_error(nullptr);
    // A rate of 0 would make the division for m_ratio below meaningless, so such a file is refused
    // first.
    if (file && (info.channels <= 0 || info.samplerate <= 0)) result = SF_ERR_MALFORMED_FILE;
    SRC_STATE* converter = nullptr;
    if (result == SF_ERR_NO_ERROR && info.samplerate != sampleRate) {
        int converterError = 0;
        // The converter works on the file's channels; they are mapped to the device's channels
        // only after the conversion.
        converter = src_new(SRC_SINC_MEDIUM_QUALITY, info.channels, &converterError);
        if (!converter) result = SF_ERR_UNSUPPORTED_ENCODING;
    }
    if (result != SF_ERR_NO_ERROR) {
        if (file) sf_close(file);
        std::ostringstream text;
        text << "ma_decoder_init_file failed result:" << result << " path:" << path;
        VYX_PREVIEW_PLAYERclient->traces(VyxSeverity::Error, text);
        return false;
    }

    m_file = file;
    m_converter = converter;
    m_fileChannels = info.channels;
    m_deviceChannels = channels;
    // Output rate over input rate, as libsamplerate expects: a 44100 Hz file on a 48000 Hz device
    // gives about 1.088.
    m_ratio = static_cast<double>(sampleRate) / static_cast<double>(info.samplerate);
    m_fileBuffer.assign(static_cast<size_t>(kChunkFrames * m_fileChannels), 0.0f);
    m_fileBufferFrames = 0;
    m_fileBufferPosition = 0;
    m_inputEnded = false;
    m_convertBuffer.assign(converter ? static_cast<size_t>(kChunkFrames * m_fileChannels) : 0, 0.0f);
    m_decodeBuffer.assign(static_cast<size_t>(kChunkFrames * channels), 0.0f);

    // The audio thread reads the ring only while m_decoderOpen is set, which it is not
    // while the ring is replaced here.
    const int64_t ringFrames = std::max<int64_t>(sampleRate / 2, kMinRingFrames);
    // The new ring is allocated before m_section is taken, and the old one, swapped into this
    // local, is freed after it is released. The audio thread thus never waits for the allocator
    // here.
    std::vector<float> ring(static_cast<size_t>(ringFrames * channels), 0.0f);
    {
        VyxScopedLock lock(m_section);
        m_ring.swap(ring);
        m_ringChannels = channels;
        m_ringCapacity = ringFrames;
        m_ringRead = 0;
        m_ringFill = 0;
        m_endOfFile = false;
    }
    // The first half second is ready before playback starts, so a short file plays
    // whole without waiting for the reader.
    fillAheadLocked();
    {
        VyxScopedLock lock(m_section);
        m_decoderOpen = true;
        m_playing = true;
    }
    m_reader->notify();
    return true;
}

void VyxPreviewPlayer::renderAdd(float** channels, int channelCount, int frames) {
    // A cheap way out without the lock when nothing plays. The flags are checked again under the
    // lock, because load() or stop() may have changed them in between.
    if (!m_playing.load(std::memory_order_relaxed) || frames <= 0 || channelCount <= 0 || channels == nullptr) return;
    VyxScopedLock lock(m_section);
    if (!m_decoderOpen || !m_playing) return;

    // With 512 frames wanted and 300 in the ring, 300 are added and the other 212 stay as they
    // were, so the preview is silent there.
    const int64_t count = std::min<int64_t>(frames, m_ringFill);
    const int added = std::min(channelCount, m_ringChannels);
    int64_t position = m_ringRead;
    for (int64_t i = 0; i < count; ++i) {
        const float* frame = m_ring.data() + position * m_ringChannels;
        for (int c = 0; c < added; ++c) {
            if (channels[c]) channels[c][i] += frame[c];
        }
        if (++position == m_ringCapacity) position = 0;
    }
    m_ringRead = position;
    m_ringFill -= count;
    // A short block before the end only means the reader is behind; it catches up.
    if (count < frames && m_endOfFile) m_playing = false;
}

// May block until a fill in progress is done, since the reader holds m_decoderSection for the
// whole of it.
void VyxPreviewPlayer::stop() {
    VyxScopedLock decoderLock(m_decoderSection);
    {
        VyxScopedLock lock(m_section);
        m_playing = false;
        m_decoderOpen = false;
    }
    uninitDecoderLocked();
}

// The caller must hold m_decoderSection. The pointers are set to null, so a repeated call does
// nothing and fillAheadLocked() can tell that no file is open.
void VyxPreviewPlayer::uninitDecoderLocked() {
    if (m_converter) src_delete(m_converter);
    m_converter = nullptr;
    if (m_file) sf_close(m_file);
    m_file = nullptr;
}

void VyxPreviewPlayer::fillAhead() {
    VyxScopedLock decoderLock(m_decoderSection);
    fillAheadLocked();
}

void VyxPreviewPlayer::fillAheadLocked() {
    if (!m_file) return;
    for (;;) {
        int64_t space = 0;
        {
            VyxScopedLock lock(m_section);
            if (m_endOfFile) return;
            // Decoding runs without m_section, so the audio thread may drain the ring meanwhile.
            // That only adds space, so the decoded frames still fit.
            space = m_ringCapacity - m_ringFill;
        }
        if (space <= 0) return;
        const int64_t decoded = decodeLocked(m_decodeBuffer.data(), std::min(space, kChunkFrames));

        VyxScopedLock lock(m_section);
        // The write position follows the last filled frame: with a capacity of 24000, a read
        // position of 23000 and a fill of 2000 it is 1000. Draining moves the read position and
        // the fill by the same amount, so this position does not shift.
        int64_t position = (m_ringRead + m_ringFill) % m_ringCapacity;
        for (int64_t i = 0; i < decoded; ++i) {
            std::copy_n(m_decodeBuffer.data() + i * m_ringChannels, m_ringChannels,
                        m_ring.data() + position * m_ringChannels);
            if (++position == m_ringCapacity) position = 0;
        }
        m_ringFill += decoded;
        // Only an empty result marks the end. A short last chunk is stored first, and the next
        // pass finds nothing more.
        if (decoded == 0) m_endOfFile = true;
    }
}

int64_t VyxPreviewPlayer::decodeLocked(float* out, int64_t frames) {
    if (m_converter) return convertLocked(out, frames);
    int64_t produced = 0;
    while (produced < frames) {
        // A read error or a truncated file ends the stream like its end does.
        const sf_count_t got = sf_readf_float(m_file, m_fileBuffer.data(), std::min(frames - produced, kChunkFrames));
        if (got <= 0) break;
        mapChannels(m_fileBuffer.data(), m_fileChannels, out + produced * m_deviceChannels, m_deviceChannels, got);
        produced += got;
    }
    return produced;
}

int64_t VyxPreviewPlayer::convertLocked(float* out, int64_t frames) {
    int64_t produced = 0;
    while (produced < frames) {
        // The file is read again only when the previous chunk is used up. At a ratio of 1.088 a
        // chunk of 4096 frames yields about 4458, more than one output step takes, so unused input
        // carries over to later passes and calls.
        if (m_fileBufferPosition >= m_fileBufferFrames && !m_inputEnded) {
            const sf_count_t got = sf_readf_float(m_file, m_fileBuffer.data(), kChunkFrames);
            m_fileBufferFrames = std::max<sf_count_t>(got, 0);
            m_fileBufferPosition = 0;
            if (got <= 0) m_inputEnded = true;
        }
        SRC_DATA data{};
        data.data_in = m_fileBuffer.data() + m_fileBufferPosition * m_fileChannels;
        data.input_frames = static_cast<long>(m_fileBufferFrames - m_fileBufferPosition);
        data.data_out = m_convertBuffer.data();
        data.output_frames = static_cast<long>(std::min(frames - produced, kChunkFrames));
        // Tells the converter to give out the frames still held in its filter, so the tail of the
        // file is not cut off.
        data.end_of_input = m_inputEnded ? 1 : 0;
        data.src_ratio = m_ratio;
        // An error ends this call with the frames made so far. When a call yields none,
        // fillAheadLocked() treats it as the end of the file.
        if (src_process(m_converter, &data) != 0) break;
        m_fileBufferPosition += data.input_frames_used;
        if (data.output_frames_gen == 0 && (m_inputEnded || data.input_frames_used == 0)) {
            // Drained after the end of the input; a converter that takes nothing and
            // gives nothing before the end would otherwise spin here.
            if (m_inputEnded || m_fileBufferPosition < m_fileBufferFrames) break;
            continue;
        }
        mapChannels(m_convertBuffer.data(), m_fileChannels, out + produced * m_deviceChannels, m_deviceChannels,
                    data.output_frames_gen);
        produced += data.output_frames_gen;
    }
    return produced;
}

}  // namespace Vyx::Cre
