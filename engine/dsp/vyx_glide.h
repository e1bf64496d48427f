#pragma once

// A value that moves linearly to a new setting over a fixed number of samples, so
// that parameter changes do not click. Plain data: the owning stage or node writes
// the fields directly; render-thread safe (no allocation, no locking).

#include <algorithm>
#include <cstdint>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

struct VyxGlide {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;
    int32_t rampLength = 0;

    void setTarget(float value) {
        if (value == target) return;
        target = value;
        if (rampLength >= 1) {
            step = (value - current) / static_cast<float>(rampLength);
        } else {
            current = value;
            step = 0.0f;
        }
    }

    void advance() {
        if (step > 0.0f && current < target)
            current = std::min(current + step, target);
        else if (step < 0.0f && current > target)
            current = std::max(current + step, target);
    }

    // False when advance() would leave current as it is.
    bool isMoving() const { return (step > 0.0f && current < target) || (step < 0.0f && current > target); }

    // Seeds the glide at a value with no ramp in progress.
    void reset(float value, int32_t ramp) {
        target = value;
        current = value;
        step = 0.0f;
        rampLength = ramp;
    }
};

// Scales `channels` channels of the first n frames by one gain. A gain of exactly one
// leaves every sample as it is, so a stage at rest costs nothing.
inline void applySteadyGain(float gain, VyxAudioBuffer<float>& buffer, int32_t channels, int32_t n) {
    if (gain == 1.0f) return;
    for (int32_t c = 0; c < channels; ++c) {
        float* samples = buffer.getWritePointer(c);
        for (int32_t i = 0; i < n; ++i) samples[i] *= gain;
    }
}

// Scales every channel of the first n frames by the glide's current value, advancing
// it after each frame (use, then advance). With no channels the glide still advances.
inline void applyGlidingGain(VyxGlide& gain, VyxAudioBuffer<float>& buffer, int32_t n) {
    const int32_t channels = buffer.getNumChannels();
    // A glide at rest multiplies by the same value on every frame: one pass per channel.
    if (!gain.isMoving()) {
        applySteadyGain(gain.current, buffer, channels, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float g = gain.current;
        for (int32_t c = 0; c < channels; ++c) buffer.getWritePointer(c)[i] *= g;
        gain.advance();
    }
}

}  // namespace Vyx::Cre
