/*
 * Turns blocks at 48000 Hz into blocks at the device rate by polynomial interpolation. prepare()
 * fixes the step and the fraction; process() then walks the input by that step, pushes what it
 * reads into a six-sample history per channel and evaluates Interp2x6p4o() on it. Because the
 * history carries over, blocks have to arrive in playing order. VyxResampleV2 follows the same
 * path with a history of its own and a step set from outside. The other three interpolators feed
 * neither class.
 */
#include "render/vyx_resample.h"

#include <algorithm>
#include <cmath>

namespace Vyx::Cre {

double InterpCubic(double y0, double y1, double y2, double y3, double x) {
    // At x = 0 the powers vanish and a3 leaves y1; at x = 1 the four coefficients add up to y2, so
    // the curve meets both samples.
    const double a0 = y3 - y2 - y0 + y1;
    const double a1 = y0 - y1 - a0;
    const double a2 = y2 - y0;
    const double a3 = y1;
    return a0 * x * x * x + a1 * x * x + a2 * x + a3;
}

double Interp4p4oOpt(double ym1, double y0, double y1, double y2, double x) {
    // Centring on the midpoint lets the sums feed the even powers of z and the differences the odd
    // ones. At x = 0.5 just c0 is left; its weights add up to about 0.5, so a constant input v,
    // whose sums are both 2v, comes out as about v.
    const double z = x - 0.5;
    const double even1 = y1 + y0, odd1 = y1 - y0;
    const double even2 = y2 + ym1, odd2 = y2 - ym1;
    const double c0 = even1 * 0.4656725512077849 + even2 * 0.03432729708429672;
    const double c1 = odd1 * 0.5374383075356016 + odd2 * 0.1542946255730746;
    const double c2 = even1 * -0.25194210134021744 + even2 * 0.2519474493593906;
    const double c3 = odd1 * -0.46896069955075126 + odd2 * 0.15578800670302476;
    const double c4 = even1 * 0.00986988334359864 + even2 * -0.00989340017126506;
    return (((c4 * z + c3) * z + c2) * z + c1) * z + c0;
}

double Interp2x6p4o(double ym2, double ym1, double y0, double y1, double y2, double y3, double x) {
    // Both resampler classes call this with h[2] as y0 and h[3] as y1, so the two newest places
    // lie beyond the interval.
    const double z = x - 0.5;
    const double even1 = y1 + y0, odd1 = y1 - y0;
    const double even2 = y2 + ym1, odd2 = y2 - ym1;
    const double even3 = y3 + ym2, odd3 = y3 - ym2;
    const double c0 = even1 * 0.3748420366944382 + even2 * 0.11970939637439368 + even3 * 0.00544862268096358;
    const double c1 = odd1 * 0.19253897284651597 + odd2 * 0.2255517904001872 + odd3 * 0.02621377625620669;
    const double c2 = even1 * -0.15402600647565307 + even2 * 0.10546111301131367 + even3 * 0.04856757454258609;
    const double c3 = odd1 * -0.06523685579716083 + odd2 * -0.04867197815057284 + odd3 * 0.04200764942718964;
    const double c4 = even1 * 0.03134095684084392 + even2 * -0.0438580483343271 + even3 * 0.01249475765486819;
    return (((c4 * z + c3) * z + c2) * z + c1) * z + c0;
}

double Interp32x6p5o(double ym2, double ym1, double y0, double y1, double y2, double y3, double x) {
    const double z = x - 0.5;
    const double even1 = y1 + y0, odd1 = y1 - y0;
    const double even2 = y2 + ym1, odd2 = y2 - ym1;
    const double even3 = y3 + ym2, odd3 = y3 - ym2;
    const double c0 = even1 * 0.4268598340937938 + even2 * 0.0723812351117003 + even3 * 0.00075893079450573;
    const double c1 = odd1 * 0.3583177234889326 + odd2 * 0.20451644554758297 + odd3 * 0.00562658797241955;
    const double c2 = even1 * -0.21700917722129243 + even2 * 0.20051376594086157 + even3 * 0.01649541128040211;
    const double c3 = odd1 * -0.2511271534374099 + odd2 * 0.04223025992200458 + odd3 * 0.02488727472995134;
    const double c4 = even1 * 0.04166946673533273 + even2 * -0.06250420114356986 + even3 * 0.02083473440841799;
    const double c5 = odd1 * 0.08349799235675044 + odd2 * -0.04174912841630993 + odd3 * 0.00834987866042734;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

void VyxResample::prepare(int32_t channels, double deviceSampleRate) {
    m_channels = std::max(channels, 0);
    // Zeros drop the tail of earlier audio, so the first frames after this call interpolate up
    // from silence.
    m_history.assign(static_cast<size_t>(m_channels) * kHistorySize, 0.0);
    // A NaN or infinite rate becomes 0 here and ends at the step of 1.0, as 0.5 does once
    // truncated. 44100 gives a step of about 1.0884 and a fraction of 0.91875.
    const double rate = std::isfinite(deviceSampleRate) ? std::trunc(deviceSampleRate) : 0.0;
    m_step = rate >= 1.0 ? kInternalSampleRate / rate : 1.0;
    m_fraction = 1.0 / m_step;
}

void VyxResample::process(const VyxAudioBuffer<float>& in, VyxAudioBuffer<float>& out) {
    // Before prepare() has run, m_channels is 0 and the output stays untouched.
    const int32_t channels = std::min({in.getNumChannels(), out.getNumChannels(), m_channels});
    const int32_t outFrames = out.getNumFrames();
    const int32_t inFrames = in.getNumFrames();
    if (channels <= 0 || outFrames <= 0) return;

    for (int32_t c = 0; c < channels; ++c) {
        const float* source = in.getReadPointer(c);
        float* target = out.getWritePointer(c);
        double* h = m_history.data() + static_cast<size_t>(c) * kHistorySize;
        double position = 0.0;
        // Starting at -1 makes the first frame an advance of 1, so each block begins by pushing
        // source[0].
        int64_t previousIndex = -1;
        for (int32_t j = 0; j < outFrames; ++j) {
            const int64_t index = static_cast<int64_t>(position);
            // At 44100 Hz frame 11 stands at 11.97 and frame 12 at 13.06: the index goes from 11
            // to 13, an advance of 2. With a step below 1 the advance can be 0, and the history
            // stays as it is.
            const int64_t advance = index - previousIndex;
            previousIndex = index;
            if (advance >= 1) {
                const int64_t readIndex = std::min<int64_t>(index, inFrames - 1);
                // The index is negative for an empty input, which feeds zeros.
                const double v = readIndex >= 0 ? static_cast<double>(source[readIndex]) : 0.0;
                // The cap keeps the copy and the fill inside the six places; an advance of 6 or
                // more replaces them all.
                const int shift = static_cast<int>(std::min<int64_t>(advance, kHistorySize));
                // Samples the step jumps over are not read; the newest places all take v.
                std::copy(h + shift, h + kHistorySize, h);
                std::fill(h + kHistorySize - shift, h + kHistorySize, v);
            }
            position += m_step;
            target[j] = static_cast<float>(Interp2x6p4o(h[0], h[1], h[2], h[3], h[4], h[5], m_fraction));
        }
    }
}

void VyxResampleV2::process(const VyxAudioBuffer<float>& in, VyxAudioBuffer<float>& out) {
    const int32_t channels = std::min({in.getNumChannels(), out.getNumChannels(), kMaxChannels});
    const int32_t outFrames = out.getNumFrames();
    const int64_t inFrames = in.getNumFrames();
    if (channels <= 0 || outFrames <= 0) return;

    for (int32_t i = 0; i < outFrames; ++i) {
        // Worked out afresh from the frame number, so no rounding error builds up over the block.
        const double scaled = std::floor(m_step * i);
        for (int32_t c = 0; c < channels; ++c) {
            auto& h = m_history[static_cast<size_t>(c)];
            // h[2] still holds the previous frame's value, so these two moves must come before v
            // overwrites it.
            h[0] = h[1];
            h[1] = h[2];
            // Stays 0 past the end of the input, where VyxResample holds the last sample.
            float v = 0.0f;
            if (scaled >= 0.0 && scaled < static_cast<double>(inFrames))
                v = in.getReadPointer(c)[static_cast<int64_t>(scaled)];
            h[2] = h[3] = h[4] = h[5] = v;
            out.getWritePointer(c)[i] =
                static_cast<float>(Interp2x6p4o(h[0], h[1], h[2], h[3], h[4], h[5], m_fraction));
        }
    }
}

}  // namespace Vyx::Cre
