/*
 * Decodes Ogg Vorbis through vorbisfile, which pulls its bytes from a VyxInputStream by way of the
 * three callbacks below. The constructor opens the stream and caches its format and length;
 * readSamplesFloat() and readSamplesInt() then write frames into separate channel arrays, starting
 * at a file position the caller names. Both compare that position with m_readPosition, the frame
 * they expect the decoder to stand at, and call seek() only when the two differ. That decoder
 * position is shared state, so calls on one reader must not overlap.
 */
#include "audio/vyx_ogg_reader.h"

#include <vorbis/codec.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/vyx_input_stream.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {

// Follows the fread contract: the result counts whole items, not bytes. With a size of 4 and 10
// bytes delivered it returns 2.
size_t readCallback(void* buffer, size_t size, size_t count, void* source) {
    if (size == 0 || count == 0) return 0;
    auto* stream = static_cast<VyxInputStream*>(source);
    return static_cast<size_t>(stream->read(buffer, static_cast<uint64_t>(size) * count) / size);
}

int seekCallback(void* source, ogg_int64_t offset, int origin) {
    auto* stream = static_cast<VyxInputStream*>(source);
    // The target is base plus offset: in a stream of 1000 bytes, SEEK_END with -100 gives position
    // 900.
    int64_t base = 0;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(stream->getPosition()); break;
        case SEEK_END: base = static_cast<int64_t>(stream->getTotalLength()); break;
        default: return -1;
    }
    // A position before the start does not exist; refusing it lets vorbisfile report
    // a damaged stream instead of reading at a wrapped position.
    if (offset < 0 && base < -offset) return -1;
    stream->setPosition(static_cast<uint64_t>(base + offset));
    return 0;
}

// vorbisfile takes the position as a long, which has only 32 bits on some platforms, so a larger
// position is capped instead of wrapping to a negative one.
long tellCallback(void* source) {
    const uint64_t position = static_cast<VyxInputStream*>(source)->getPosition();
    return static_cast<long>(std::min<uint64_t>(position, static_cast<uint64_t>(std::numeric_limits<long>::max())));
}

}  // namespace

VyxOggReader::VyxOggReader(VyxInputStream* stream, bool ownsStream)
    : m_stream(stream), m_ownsStream(ownsStream), m_file(std::make_unique<OggVorbis_File>()) {
    std::memset(m_file.get(), 0, sizeof(OggVorbis_File));
    // The close callback is null, so ov_clear() leaves the stream alone and m_ownsStream alone
    // decides whether the destructor deletes it.
    const ov_callbacks callbacks{readCallback, seekCallback, nullptr, tellCallback};
    const int result = m_stream ? ov_open_callbacks(m_stream, m_file.get(), nullptr, 0, callbacks) : OV_EFAULT;
    if (result != 0) {
        VYX_RENDERclient->trace(VyxSeverity::Error, "OGG Reader open failed!. Error Code:%d", result);
        return;
    }
    m_open = true;
    if (vorbis_info* info = ov_info(m_file.get(), -1)) {
        m_channels = info->channels;
        m_sampleRate = static_cast<double>(info->rate);
        // ov_pcm_total() adds up all links of a chained file and returns a negative code for a
        // stream that cannot seek. That code becomes 0 frames, which readSamplesFloat() answers
        // with silence.
        const ogg_int64_t total = ov_pcm_total(m_file.get(), -1);
        m_totalFrames = total > 0 ? static_cast<uint64_t>(total) : 0;
        m_bitRate = ov_bitrate(m_file.get(), -1);
    }
}

VyxOggReader::~VyxOggReader() {
    // This must come before the stream is deleted, because m_file still refers to it. After a
    // failed open there is nothing to clear, since ov_open_callbacks() has released its own state
    // by then.
    if (m_open) ov_clear(m_file.get());
    if (m_ownsStream) delete m_stream;
}

bool VyxOggReader::seek(uint64_t frame) {
    // A reader that is not open takes the OV_EINVAL branch without vorbisfile being called.
    // Otherwise ov_pcm_seek() lands on the exact frame, not just on the page that holds it.
    const int result = m_open ? ov_pcm_seek(m_file.get(), static_cast<ogg_int64_t>(frame)) : OV_EINVAL;
    switch (result) {
        case 0: return true;
        case OV_ENOSEEK:
            VYX_RENDERclient->traces(VyxSeverity::Error, "OGG Reader reports OV_ENOSEEK. Bit stream is not seek-able");
            break;
        case OV_EBADLINK:
            VYX_RENDERclient->traces(
                VyxSeverity::Error,
                "OGG Reader reports OV_EBADLINK.  Invalid stream section supplied to ogg files, or "
                "the requested link is corrupt.");
            break;
        case OV_EINVAL:
            VYX_RENDERclient->traces(
                VyxSeverity::Error,
                "OGG Reader reports OV_EINVAL. Invalid argument value; possibly called with an ogg "
                "file structure that isn't open");
            break;
        case OV_EFAULT:
            VYX_RENDERclient->traces(VyxSeverity::Error,
                                     "OGG Reader reports OV_EFAULT. Internal logic fault; indicates a bug or heap / "
                                     "stack corruption");
            break;
        case OV_EREAD:
            VYX_RENDERclient->traces(VyxSeverity::Error,
                                     "OGG Reader reports OV_EREAD. A read from media returned an error");
            break;
        default: break;
    }
    return false;
}

// position is a frame in the file, while offset is the index in each output array where the first
// frame goes. Null entries in out are skipped.
bool VyxOggReader::readSamplesFloat(float** out, int channelCount, int offset, uint64_t position, int frames) {
    if (offset < 0) return false;
    // Also catches a reader that failed to open, so ov_read_float() is not reached with an
    // unopened file.
    if (m_totalFrames == 0) {
        if (frames > 0 && channelCount > 0 && out != nullptr) {
            for (int c = 0; c < channelCount; ++c)
                if (out[c]) std::fill_n(out[c] + offset, frames, 0.0f);
        }
        return false;
    }
    // After 512 frames read from position 0, m_readPosition is 512, so a next call at 512 goes on
    // decoding without a seek.
    if (position != m_readPosition) {
        if (!seek(position)) return false;
        m_readPosition = position;
    }
    // A call for no frames has still moved the decoder to position by now.
    if (frames <= 0) return true;

    // Channels beyond the stream's own are never written: the caller's buffer may be
    // wider, but a narrower one must not be overrun either.
    const int copyChannels = out != nullptr ? std::min(channelCount, m_channels) : 0;
    int done = 0;
    // ov_read_float() may return fewer frames than asked for, often just one decoded block, so the
    // loop asks again for the rest.
    while (done < frames) {
        float** decoded = nullptr;
        const long result = ov_read_float(m_file.get(), &decoded, frames - done, &m_section);
        if (result > 0) {
            const int count = static_cast<int>(std::min<long>(result, frames - done));
            const vorbis_info* info = ov_info(m_file.get(), -1);
            // A chained file may change its channel count from link to link. decoded holds only as
            // many pointers as the current link has channels, so the copy is bounded by that count
            // too.
            const int linkChannels = info ? info->channels : 0;
            for (int c = 0; c < std::min(copyChannels, linkChannels); ++c) {
                if (out[c]) std::copy_n(decoded[c], count, out[c] + offset + done);
            }
            // Advances even when no channel was copied, because the decoder has moved on by count
            // frames either way.
            m_readPosition += static_cast<uint64_t>(count);
            done += count;
        } else if (result == 0) {
            VYX_RENDERclient->traces(VyxSeverity::Warning, "OGG Reader could not read full content!");
            break;
        } else {
            if (result == OV_EINVAL)
                VYX_RENDERclient->traces(
                    VyxSeverity::Error,
                    "OGG Reader reports OV_EINVAL. Indicates the initial file headers couldn't be read.");
            else if (result == OV_HOLE)
                VYX_RENDERclient->traces(
                    VyxSeverity::Error, "OGG Reader reports OV_HOLE. Indicates there was an interruption in the data.");
            else
                VYX_RENDERclient->trace(VyxSeverity::Error, "OGG Reader reports error:%ld", result);
            break;
        }
    }
    return true;
}

bool VyxOggReader::readSamplesInt(float** out, int channelCount, int offset, uint64_t position, int frames) {
    if (offset < 0 || m_channels <= 0) return frames != 0;
    if (position != m_readPosition) {
        if (!seek(position)) return false;
        m_readPosition = position;
    }
    // Limits the request to what the file still holds: with 1000 frames in total and a position of
    // 900, a request for 256 becomes 100.
    const uint64_t left = m_totalFrames > m_readPosition ? m_totalFrames - m_readPosition : 0;
    const int wanted = frames > 0 ? static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(frames), left)) : 0;
    const size_t samples = static_cast<size_t>(wanted) * static_cast<size_t>(m_channels);
    // The scratch buffer only grows, so repeated reads of the same or a smaller size do not
    // allocate.
    if (samples > m_scratchCapacity) {
        m_scratch = std::make_unique<int16_t[]>(samples);
        m_scratchCapacity = samples;
    }

    const size_t bytesWanted = samples * sizeof(int16_t);
    size_t bytesDone = 0;
    char* bytes = reinterpret_cast<char*>(m_scratch.get());
    while (bytesDone < bytesWanted) {
        const long result =
            ov_read(m_file.get(), bytes + bytesDone, static_cast<int>(bytesWanted - bytesDone), 0, 2, 1, &m_section);
        if (result <= 0) break;
        bytesDone += static_cast<size_t>(result);
    }

    // For stereo, 400 bytes are 100 frames: two channels of two bytes each.
    const int framesRead = static_cast<int>(bytesDone / (sizeof(int16_t) * static_cast<size_t>(m_channels)));
    const int copyChannels = out != nullptr ? std::min(channelCount, m_channels) : 0;
    // Maps the 16-bit range to -1.0 up to just below 1.0: -32768 gives -1.0 and 16384 gives 0.5.
    constexpr float kScale = 1.0f / 32768.0f;
    for (int c = 0; c < copyChannels; ++c) {
        if (!out[c]) continue;
        for (int i = 0; i < framesRead; ++i)
            out[c][offset + i] = static_cast<float>(m_scratch[static_cast<size_t>(i * m_channels + c)]) * kScale;
    }
    m_readPosition += static_cast<uint64_t>(framesRead);
    return frames != 0;
}

}  // namespace Vyx::Cre
