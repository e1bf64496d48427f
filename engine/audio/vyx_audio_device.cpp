/*
 * Decides which formats a device may open with, reports refusals, and turns a device's request for
 * interleaved frames into blocks of the prepared size. prepare sets the channel count and block
 * size, render loops over the request, and release goes back to zero channels, at which render
 * returns early. The renderer takes no lock, so its caller has to keep prepare and release from
 * overlapping render.
 */
#include "audio/vyx_audio_device.h"

#include <algorithm>
#include <sstream>

#include "audio/vyx_preview_player.h"
#include "foundation/vyx_log_defines.h"
#include "foundation/vyx_tracer.h"

namespace Vyx::Cre {

bool VyxAudioFormatRange::supports(int channels, int sampleRate, int blockSize) {
    return channels >= 1 && channels <= kMaxChannels && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate &&
           blockSize >= 1 && blockSize <= kMaxBlockSize;
}

std::string VyxAudioFormatRange::describe() {
    std::ostringstream text;
    text << "channels 1 to " << kMaxChannels << ", sample rate " << kMinSampleRate << " to " << kMaxSampleRate
         << ", block size 1 to " << kMaxBlockSize;
    return text.str();
}

void VyxAudioFormatRange::traceRefusal(const std::string& device, int channels, int sampleRate, int blockSize) {
    std::ostringstream text;
    text << device << " unsupported format channels:" << channels << " sampleRate:" << sampleRate
         << " blockSize:" << blockSize << " (supported: " << describe() << ")";
    VyxTrace::trace(VYX_DEVICEclient->getName(), VyxSeverity::Error, text.str());
}

void VyxAudioDeviceBlockRenderer::prepare(int channels, int blockSize) {
    m_block.init(std::max(channels, 0), std::max(blockSize, 1));
}

void VyxAudioDeviceBlockRenderer::release() { m_block.init(0, 0); }

void VyxAudioDeviceBlockRenderer::render(const VyxAudioDevice::Callback& callback, VyxPreviewPlayer* previewPlayer,
                                         float* interleaved, int frames) {
    const int channels = m_block.getNumChannels();
    const int blockFrames = m_block.getNumFrames();
    // The output keeps its old contents on this path. A positive blockFrames also guarantees that
    // each pass of the loop advances.
    if (channels <= 0 || blockFrames <= 0 || interleaved == nullptr) return;

    for (int done = 0; done < frames;) {
        // With a prepared block of 512, a request for 1200 frames runs as 512, 512 and 176.
        const int count = std::min(frames - done, blockFrames);
        float** data = m_block.getArrayOfWritePointers();
        // An engine that writes fewer frames than asked must not replay an older block.
        for (int c = 0; c < channels; ++c) m_block.clear(c, 0, count);
        if (callback) callback(channels, data, count);
        // Runs after the callback because it adds to the samples that the callback has written.
        if (previewPlayer) previewPlayer->renderAdd(data, channels, count);

        // With 2 channels and 512 frames done, writing resumes at float 1024.
        float* out = interleaved + static_cast<size_t>(done) * channels;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) *out++ = data[c][i];
        done += count;
    }
}

}  // namespace Vyx::Cre
