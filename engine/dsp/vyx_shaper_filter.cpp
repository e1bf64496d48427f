/*
 * Runs a recursive low-pass on each channel, keeping its last output in m_previous, and obtains
 * the high-pass by subtracting that output from the input. The coefficients follow the cutoff
 * glide on every frame, so frames form the outer loop and both channels share one step of the
 * glide.
 */
#include "dsp/vyx_shaper_filter.h"

#include <cmath>

#include "dsp/vyx_scoped_no_denormals.h"
#include "foundation/vyx_math.h"

namespace Vyx::Cre {

const VyxStringArray VyxShapeSimpleFilter::TypeStr{"LPF6", "HPF6"};

VyxShapeSimpleFilter::VyxShapeSimpleFilter()
    : m_freqParameter("Freq", Freq, VyxNormalisableRange<float>(20.0f, 20000.0f, frequencyFrom01, frequencyTo01),
                      20000.0f, "Hz", valueToString, stringToValue),
      m_typeParameter("Type", Type, TypeStr, 0) {
    m_group.add(&m_freqParameter);
    m_group.add(&m_typeParameter);
}

float VyxShapeSimpleFilter::frequencyFrom01(float minimum, float maximum, float value) {
    const float q = range(value, 0.0f, 1.0f);
    // Halfway gives 0.0625 of the span, which is 1268.75 Hz between 20 and 20000; frequencyTo01()
    // takes the fourth root to get back.
    return minimum + (maximum - minimum) * std::exp(4.0f * std::log(q));
}

float VyxShapeSimpleFilter::frequencyTo01(float minimum, float maximum, float value) {
    const float d = range((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
    return d > 0.0f ? std::pow(d, 0.25f) : d;
}

void VyxShapeSimpleFilter::prepareToPlay(double, int32_t) { m_frequency.reset(m_freqParameter.getValue(), 96); }

void VyxShapeSimpleFilter::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    m_frequency.setTarget(range(m_freqParameter.getValue(), 20.0f, 20000.0f));
    const int mode = static_cast<int>(m_typeParameter.getValue());
    if (n <= 0) return;

    VyxScopedNoDenormals noDenormals;
    const int32_t channels = std::min(buffer.getNumChannels(), 2);
    for (int32_t i = 0; i < n; ++i) {
        const float w = 6.228f * m_frequency.current;
        m_frequency.advance();
        // 2a + b equals 1, so the low-pass settles to a constant input at gain 1: at 1000 Hz the
        // two terms are about 0.083 and 0.917. The 20000 Hz limit keeps w below 144000 and b
        // positive.
        const float k = 1.0f / (w + 144000.0f);
        const float a = w * k;
        const float b = (144000.0f - w) * k;
        for (int32_t c = 0; c < channels; ++c) {
            float* samples = buffer.getWritePointer(c);
            const float x = samples[i];
            const float y = 2.0f * a * x + b * m_previous[c];
            m_previous[c] = y;
            samples[i] = mode == 0 ? y : x - y;
        }
    }
}

}  // namespace Vyx::Cre
