#pragma once

// Render nodes for driving the top render in tests.

#include <atomic>
#include <cmath>

#include "dsp/vyx_render_base.h"

namespace Vyx::Cre::testing {

// A sine on every channel whose phase follows the absolute sample time, so blocks
// that join up correctly give a continuous wave.
class SineNode : public VyxRenderBase {
public:
    explicit SineNode(double frequency, float amplitude = 0.5f) : m_frequency(frequency), m_amplitude(amplitude) {}
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t t, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) {
            const double phase = 2.0 * M_PI * m_frequency * static_cast<double>(t + static_cast<uint64_t>(i)) / 48000.0;
            const float value = m_amplitude * static_cast<float>(std::sin(phase));
            for (int c = 0; c < buffer.getNumChannels(); ++c) buffer.getWritePointer(c)[i] = value;
        }
        ++blocks;
    }
    std::atomic<int> blocks{0};

private:
    double m_frequency;
    float m_amplitude;
};

// Writes a constant level, re-read at every sample, so a change in the middle of a
// block would show up as two values in it.
class LevelNode : public VyxRenderBase {
public:
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) override {
        for (int32_t i = 0; i < n; ++i)
            for (int c = 0; c < buffer.getNumChannels(); ++c) buffer.getWritePointer(c)[i] = level;
    }
    float level = 0.0f;  // guarded by the render lock
};

// A constant 1.0 on every channel.
class OnesNode : public VyxRenderBase {
public:
    void prepareToPlay(double, int32_t) override {}
    void process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) override {
        for (int c = 0; c < buffer.getNumChannels(); ++c) std::fill_n(buffer.getWritePointer(c), n, 1.0f);
    }
};

}  // namespace Vyx::Cre::testing
