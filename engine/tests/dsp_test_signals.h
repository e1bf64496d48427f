#pragma once

// Test audio synthesised on the spot for the render-stage tests.

#include <cmath>
#include <cstdint>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre::testing {

inline void fillConstant(VyxAudioBuffer<float>& buffer, float value) {
    for (int32_t c = 0; c < buffer.getNumChannels(); ++c)
        for (int32_t i = 0; i < buffer.getNumFrames(); ++i) buffer.getWritePointer(c)[i] = value;
}

// A sine of the given amplitude at 48000 Hz; `firstFrame` continues a signal across
// blocks.
inline void fillSine(VyxAudioBuffer<float>& buffer, double frequency, float amplitude, int64_t firstFrame = 0) {
    for (int32_t c = 0; c < buffer.getNumChannels(); ++c)
        for (int32_t i = 0; i < buffer.getNumFrames(); ++i)
            buffer.getWritePointer(c)[i] =
                amplitude *
                static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(firstFrame + i) / 48000.0));
}

// Largest magnitude over frames [from, to) of one channel.
inline float peak(const VyxAudioBuffer<float>& buffer, int32_t channel, int32_t from, int32_t to) {
    float result = 0.0f;
    for (int32_t i = from; i < to; ++i) result = std::fmax(result, std::fabs(buffer.getReadPointer(channel)[i]));
    return result;
}

inline double toDb(double amplitude) { return 20.0 * std::log10(amplitude); }

}  // namespace Vyx::Cre::testing

namespace Vyx::Cre::testing {

// Amplitude of the component at `frequency` in frames [from, from+count) of one
// channel, by correlation over a whole number of periods (exact for a steady sine).
inline double amplitudeAt(const VyxAudioBuffer<float>& buffer, int32_t channel, double frequency, int32_t from,
                          int32_t count, int64_t firstFrame = 0) {
    double s = 0.0;
    double c = 0.0;
    for (int32_t i = from; i < from + count; ++i) {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(firstFrame + i) / 48000.0;
        s += buffer.getReadPointer(channel)[i] * std::sin(phase);
        c += buffer.getReadPointer(channel)[i] * std::cos(phase);
    }
    return 2.0 / count * std::sqrt(s * s + c * c);
}

}  // namespace Vyx::Cre::testing
