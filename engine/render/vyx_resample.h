#pragma once

// Conversion of the engine's 48000 Hz blocks to the output device's rate.
//
// process() runs on the render worker for every block: it never allocates, never
// locks and never throws. The history belongs to one resampler and is replaced only
// by prepare(), which the owner calls while no block is rendered.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/vyx_audio_buffer.h"

namespace Vyx::Cre {

// Optimal z-form polynomial interpolators for oversampled audio; all evaluate between
// y0 and y1 (between y1 and y2 for the cubic) at x.
double InterpCubic(double y0, double y1, double y2, double y3, double x);
double Interp4p4oOpt(double ym1, double y0, double y1, double y2, double x);
double Interp2x6p4o(double ym2, double ym1, double y0, double y1, double y2, double y3, double x);
double Interp32x6p5o(double ym2, double ym1, double y0, double y1, double y2, double y3, double x);

// Per channel, each output sample advances a read position by the step, pushes the
// input samples it passes into a six-sample history and interpolates that history at
// the constant fraction device rate / 48000. The read position restarts at 0 in
// every block; only the history carries over, so the caller hands in
// ceil(output frames x step) input frames.
class VyxResample {
public:
    static constexpr int kHistorySize = 6;
    static constexpr double kInternalSampleRate = 48000.0;

    // Zeroes a new history for the channels; the step becomes 48000 / the device rate
    // truncated to an integer. A rate below 1 Hz cannot be converted and leaves the
    // step at 1.0.
    void prepare(int32_t channels, double deviceSampleRate);

    // Writes every frame of `out` for the first channels of `in`; channels beyond the
    // prepared history or beyond `out` are left alone. A read position past the end
    // of `in` holds its last sample.
    void process(const VyxAudioBuffer<float>& in, VyxAudioBuffer<float>& out);

    int32_t getNumChannels() const { return m_channels; }
    double getStep() const { return m_step; }
    double getFraction() const { return m_fraction; }
    // The six history samples of a channel, oldest first.
    const double* getHistory(int32_t channel) const { return m_history.data() + channel * kHistorySize; }

private:
    int32_t m_channels = 0;
    std::vector<double> m_history;
    double m_step = 1.0;
    double m_fraction = 1.0;
};

// The variant of the engine's own resampler test: reads the input at floor(step x i)
// directly and shifts the history by two places per output sample. Holds two
// channels at most; further channels of `in` are ignored.
class VyxResampleV2 {
public:
    static constexpr int kMaxChannels = 2;

    void setStep(double step) { m_step = step; }
    void setFraction(double fraction) { m_fraction = fraction; }
    double getStep() const { return m_step; }
    double getFraction() const { return m_fraction; }

    void process(const VyxAudioBuffer<float>& in, VyxAudioBuffer<float>& out);

private:
    std::array<std::array<float, VyxResample::kHistorySize>, kMaxChannels> m_history{};
    double m_step = 1.0;
    double m_fraction = 1.0;
};

}  // namespace Vyx::Cre
