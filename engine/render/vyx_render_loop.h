#pragma once

// The source stage of a pattern node: reads the pattern's clip from a read position
// it advances itself and loops the content between the loop's begin and end. After a
// wrap, the content that follows the loop end (the tail, read once at construction)
// is cross-faded into the content after the loop begin, so the seam is inaudible.
//
// Real-time contract: process() runs on the render worker and allocates nothing;
// the clip reads are the only potentially slow calls (decoding). All buffers are
// made in the constructor. The pattern node positions the stage between blocks.

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/vyx_render_base.h"
#include "foundation/vyx_audio_buffer.h"
#include "model/vyx_loop.h"

namespace Vyx::Cre {

class VyxAudioClipI;

class VyxRenderLoopV2 : public VyxRenderBase {
public:
    static constexpr int32_t kMaxCrossFade = 240000;

    // Takes the clip.
    VyxRenderLoopV2(const VyxLoop& loop, VyxAudioClipI* clip);
    ~VyxRenderLoopV2() override;

    VyxRenderLoopV2(const VyxRenderLoopV2&) = delete;
    VyxRenderLoopV2& operator=(const VyxRenderLoopV2&) = delete;

    std::string getId() const override { return "VyxRenderLoop"; }
    int32_t getChannels() const override;
    void prepareToPlay(double sampleRate, int32_t blockSize) override;
    void process(VyxAudioBuffer<float>& buffer, uint64_t now, int32_t frames) override;

    // Positions the read head in the content and forgets earlier wraps.
    void setLoopStartRel(uint64_t position);

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    const VyxLoop& getLoop() const { return m_loop; }
    uint64_t getReadPosition() const { return m_position; }
    bool hasWrapped() const { return m_wrapped; }
    const VyxAudioBuffer<float>* getTail() const { return m_tail.get(); }
    VyxAudioClipI* getClip() const { return m_clip; }

private:
    bool loopActive() const { return m_loop.enabled && m_loop.begin < m_loop.end; }
    uint64_t shiftedBegin() const;
    uint64_t shiftedEnd() const;
    void readTail();
    void read(VyxAudioBuffer<float>& buffer, int32_t frame, uint64_t position, int32_t count);
    void crossFade(VyxAudioBuffer<float>& buffer, int32_t frame, uint64_t position, int32_t count);

    std::string m_name;
    std::unique_ptr<VyxAudioBuffer<float>> m_tail;
    VyxAudioClipI* m_clip;
    VyxLoop m_loop;
    uint64_t m_position = 0;
    bool m_wrapped = false;
    // Channels of a clip wider than the block being filled are decoded into here and
    // dropped, in pieces of its length.
    VyxAudioBuffer<float> m_discard;
};

}  // namespace Vyx::Cre
