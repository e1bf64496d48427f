/*
 * Fills blocks from a clip and repeats the part between the shifted loop begin and end. The
 * constructor corrects the loop values first, because the tail is read with them; after that
 * process() copies content up to the loop end, jumps back and lets crossFade() blend the stored
 * tail over what was just read. The read position and the wrapped flag carry over from block to
 * block, so a cross-fade can span several blocks.
 */
#include "render/vyx_render_loop.h"

#include <algorithm>
#include <array>

#include "audio/vyx_audio_clip.h"
#include "foundation/vyx_log_defines.h"

namespace Vyx::Cre {

namespace {

constexpr int32_t kDiscardFrames = 1024;
// Also the size of the pointer array in read(), so channel counts are clamped to it before they
// index that array.
constexpr int32_t kMaxClipChannels = 32;

void warn(const std::string& text) { VYX_RENDERclient->traces(VyxSeverity::Warning, text); }

}  // namespace

VyxRenderLoopV2::VyxRenderLoopV2(const VyxLoop& loop, VyxAudioClipI* clip) : m_clip(clip), m_loop(loop) {
    const int32_t xfade = std::clamp(loop.xfade, 0, kMaxCrossFade);
    // With xfade 100 an offset of -150 becomes -100; if the loop begins at sample 40, the next
    // step raises it to -40.
    int32_t xoffset = std::clamp(loop.xoffset, -xfade, xfade);
    // The shifted loop begin must not fall before the content's first sample.
    xoffset = std::max(xoffset, -static_cast<int32_t>(static_cast<uint32_t>(loop.begin)));
    xoffset = std::min(xoffset, xfade);
    m_loop.xfade = xfade;
    m_loop.xoffset = xoffset;

    const int32_t clipChannels = m_clip != nullptr ? std::clamp(m_clip->getChannels(), 0, kMaxClipChannels) : 0;
    if (clipChannels > 2) m_discard.init(clipChannels, kDiscardFrames);

    readTail();

    if (xoffset != loop.xoffset)
        warn("prepareToPlay out of range! xoffset corrected to:" + std::to_string(xoffset) + " id:" + m_name);
    if (xfade != loop.xfade)
        warn("prepareToPlay out of range! xfade corrected to:" + std::to_string(xfade) + " id:" + m_name);
}

// The stage owns the clip, so a pointer obtained from getClip() must not be used after this.
VyxRenderLoopV2::~VyxRenderLoopV2() {
    delete m_clip;
    m_clip = nullptr;
}

int32_t VyxRenderLoopV2::getChannels() const { return m_clip != nullptr ? m_clip->getChannels() : 2; }

// Keeps the read position; only the wrap is forgotten, so no tail is mixed in until the loop has
// wrapped again.
void VyxRenderLoopV2::prepareToPlay(double, int32_t) { m_wrapped = false; }

void VyxRenderLoopV2::setLoopStartRel(uint64_t position) {
    m_position = position;
    m_wrapped = false;
}

// Computed signed because the offset may be negative. Both ends move by the same amount, so the
// loop length stays: 1000 to 5000 with offset -40 becomes 960 to 4960.
uint64_t VyxRenderLoopV2::shiftedBegin() const {
    return static_cast<uint64_t>(static_cast<int64_t>(m_loop.begin) + m_loop.xoffset);
}

uint64_t VyxRenderLoopV2::shiftedEnd() const {
    return static_cast<uint64_t>(static_cast<int64_t>(m_loop.end) + m_loop.xoffset);
}

void VyxRenderLoopV2::readTail() {
    if (m_tail) return;
    const int32_t channels = m_clip != nullptr ? std::clamp(m_clip->getChannels(), 0, kMaxClipChannels) : 2;
    m_tail = std::make_unique<VyxAudioBuffer<float>>(channels, m_loop.xfade);
    m_tail->clear();
    if (m_clip == nullptr) return;

    const uint64_t first = shiftedEnd();
    int64_t count = m_loop.xfade;
    const uint64_t samples = m_clip->getSamples();
    // With 5000 samples in the clip, a tail from 4960 and xfade 100, 60 frames are missing: 40 are
    // read and the other 60 stay silent from the clear above.
    if (samples < first + static_cast<uint64_t>(count)) {
        const uint64_t missing = first + static_cast<uint64_t>(count) - samples;
        warn("xfade reads silent after content end!" + std::to_string(missing) + " id:" + m_name);
        count = std::max<int64_t>(0, count - static_cast<int64_t>(missing));
    }
    if (count >= 1) read(*m_tail, 0, first, static_cast<int32_t>(count));
}

void VyxRenderLoopV2::read(VyxAudioBuffer<float>& buffer, int32_t frame, uint64_t position, int32_t count) {
    const int32_t clipChannels = std::clamp(m_clip->getChannels(), 0, kMaxClipChannels);
    const int32_t bufferChannels = buffer.getNumChannels();
    if (clipChannels <= bufferChannels) {
        // Buffer channels beyond the clip's own are left as they were.
        m_clip->readSamples(buffer.getArrayOfWritePointers(), clipChannels, frame, position, count);
        return;
    }
    // A clip writes every channel it has: hand it somewhere to put the extra ones.
    std::array<float*, kMaxClipChannels> pointers{};
    const int32_t piece = std::max(m_discard.getNumFrames(), 1);
    // The pointers already include the frame offset, hence the 0 passed below. The discard
    // channels restart at their beginning for each piece: 2500 frames go as 1024, 1024 and 452.
    for (int32_t done = 0; done < count; done += piece) {
        const int32_t n = std::min(piece, count - done);
        for (int32_t c = 0; c < clipChannels; ++c)
            pointers[static_cast<size_t>(c)] =
                c < bufferChannels ? buffer.getWritePointer(c) + frame + done : m_discard.getWritePointer(c);
        m_clip->readSamples(pointers.data(), clipChannels, 0, position + static_cast<uint64_t>(done), n);
    }
}

void VyxRenderLoopV2::crossFade(VyxAudioBuffer<float>& buffer, int32_t frame, uint64_t position, int32_t count) {
    const uint64_t begin = shiftedBegin();
    const uint64_t windowEnd = begin + static_cast<uint64_t>(m_loop.xfade);
    const int32_t channels = std::min(buffer.getNumChannels(), m_tail->getNumChannels());
    const float length = static_cast<float>(m_loop.xfade);
    for (int32_t c = 0; c < channels; ++c) {
        float* out = buffer.getWritePointer(c);
        const float* tail = m_tail->getReadPointer(c);
        for (int32_t k = 0; k < count; ++k) {
            const uint64_t q = position + static_cast<uint64_t>(k);
            // A chunk may run past the end of the fade window; those frames keep the plain
            // content.
            if (q < begin || q >= windowEnd) continue;
            const int32_t t = static_cast<int32_t>(q - begin);
            float u = 0.0f;
            if (t < 0 || t >= m_tail->getNumFrames())
                warn("xfade position wrong!");
            else
                u = tail[t];
            const int32_t m = frame + k;
            if (m < 0 || m >= buffer.getNumFrames()) {
                warn("buffer position wrong!");
                continue;
            }
            // Equal-power-like curve: the loop-begin content rises as the tail falls.
            const float v = static_cast<float>(t) / length;
            // At v = 0 only the tail is heard. At v = 0.5 the bend is about 0.339, so both gains
            // are about 0.70 and their squares add up to about 0.99.
            const float w = v * (1.0f - v);
            const float bend = (1.4186f * w + 1.0f) * w;
            const float rise = v + bend;
            const float fall = 1.0f - v + bend;
            out[m] = rise * rise * out[m] + fall * fall * u;
        }
    }
}

void VyxRenderLoopV2::process(VyxAudioBuffer<float>& buffer, uint64_t now, int32_t frames) {
    frames = std::min(frames, buffer.getNumFrames());
    if (m_clip == nullptr || m_start == VyxRenderPositions::kVyxUndefinedPosition || frames <= 0) return;
    if (now + static_cast<uint64_t>(frames) < m_start || m_end < now) return;

    int32_t d = 0;
    // For a start at 1100 in a block at 1000, the first 100 frames are left untouched and reading
    // begins at frame 100.
    if (m_start > now) d = static_cast<int32_t>(std::min<uint64_t>(m_start - now, static_cast<uint64_t>(frames)));
    if (d >= frames) return;

    const bool active = loopActive();
    const uint64_t loopBegin = shiftedBegin();
    const uint64_t loopEnd = shiftedEnd();
    while (d < frames) {
        // Zero or negative when the read head is at or past the loop end; nothing is read then,
        // and the check at the bottom wraps or ends the loop.
        const int64_t available = static_cast<int64_t>(loopEnd) - static_cast<int64_t>(m_position);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - d, available));
        if (n >= 0) {
            const uint64_t from = m_position;
            if (n > 0) read(buffer, d, from, n);
            if (active && m_loop.xfade > 0 && m_wrapped && from >= loopBegin &&
                from < loopBegin + static_cast<uint64_t>(m_loop.xfade))
                crossFade(buffer, d, from, n);
            m_position += static_cast<uint64_t>(n);
            d += n;
        }
        if (m_position >= loopEnd) {
            // Without an active loop the content plays once up to the shifted end, and the rest of
            // the block is not written.
            if (!active) break;
            m_position = loopBegin;
            // Set only here, so a first pass through the loop begin plays without the tail.
            m_wrapped = true;
        }
    }
}

}  // namespace Vyx::Cre
