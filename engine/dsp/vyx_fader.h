#pragma once

// Fade-gain curves of the envelope and the pattern render node.
//
// Real-time contract: every operation runs on the render thread without
// allocation, locking or I/O. The owner writes the public fields directly between
// blocks and keeps delta equal to endGain - startGain.

#include <cstdint>

#include "dsp/vyx_render_base.h"
#include "foundation/vyx_audio_buffer.h"
#include "foundation/vyx_log_defines.h"

// Channel of the engine's built-in fader tests; created at load, never installed by
// the engine itself.
VYX_DECLARE_TRACE_CLIENT(FADER_TEST)

namespace Vyx::Cre {

class VyxFader {
public:
    virtual ~VyxFader() = default;
    virtual void prepareToPlay() = 0;
    virtual float getGain(uint64_t t) const = 0;
    virtual void process(VyxAudioBuffer<float>& buffer, int32_t channels, uint64_t t, int32_t n) const = 0;
    virtual float getStartGain() const = 0;
    virtual float getEndGain() const = 0;
    virtual uint64_t getStart() const = 0;
    virtual uint64_t getEnd() const = 0;
};

class VyxFaderStd : public VyxFader {
public:
    void prepareToPlay() override {}
    float getGain(uint64_t t) const override;
    // Scales channels 0 .. channels-1 (the argument, not the buffer's count).
    void process(VyxAudioBuffer<float>& buffer, int32_t channels, uint64_t t, int32_t n) const override;
    float getStartGain() const override { return startGain; }
    float getEndGain() const override { return endGain; }
    uint64_t getStart() const override { return start; }
    uint64_t getEnd() const override { return start + length; }

    // Derives the curve constants from a shape value; 0.5 selects the straight line,
    // below it the curve rises late, above it early.
    void setShape(float value);

    float startGain = 0.0f;
    float endGain = 1.0f;
    float delta = 1.0f;
    uint64_t length = 0;
    float shape = 0.5f;
    float curvature = 0.5f;
    float k1 = 4.0f;
    float k2 = 4.0f;
    uint64_t start = VyxRenderPositions::kVyxUndefinedPosition;
    // Kept by the owner for its own queries; the fader reads start + length instead.
    uint64_t end = VyxRenderPositions::kVyxUndefinedPosition;
};

}  // namespace Vyx::Cre
