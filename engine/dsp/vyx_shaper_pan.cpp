/*
 * Turns the pan position and the chosen law into two gains and multiplies the left and right
 * channels by them. update() computes the gains as glide targets; process() calls it once per
 * stereo block, then applies and advances both glides frame by frame.
 */
#include "dsp/vyx_shaper_pan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/vyx_math.h"

namespace Vyx::Cre {

namespace {
constexpr float kSqrt2 = 1.4142135f;
constexpr float kHalfPi = 1.5707964f;
}  // namespace

const VyxStringArray VyxShapePan::TypeStr{"balanced", "linear", "sin3dB", "squareRoot3dB"};

VyxShapePan::VyxShapePan()
    : m_pan("Pan", Pan, -1.0f, 1.0f, 0.0f, {}, panToString, stringToPan), m_type("Type", Type, TypeStr, 0) {
    m_group.add(&m_pan);
    m_group.add(&m_type);
}

std::string VyxShapePan::panToString(float value, int32_t) {
    if (std::isnan(value)) return {};
    if (value == 0.0f) return "Center";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    // to_chars writes no terminator, so result.ptr marks the end of the text. The minus sign stays
    // beside the side name: -0.5 becomes -0.500000Left.
    std::string text(buffer, result.ptr);
    return text + (value < 0.0f ? "Left" : "Right");
}

float VyxShapePan::stringToPan(const std::string& text) { return range(stringToValue(text), -1.0f, 1.0f); }

void VyxShapePan::update() {
    // a runs from 0 at the left to 1 at the right. Pan 0.5 makes it 0.75, and left and right
    // become 0.5 and 1 (balanced), 0.5 and 1.5 (linear), about 0.54 and 1.31 (sine) or 0.71 and
    // 1.22 (square root).
    const float a = (m_pan.getValue() + 1.0f) / 2.0f;
    float left;
    float right;
    switch (static_cast<int>(m_type.getValue())) {
        case 1:
            left = 2.0f * (1.0f - a);
            right = 2.0f * a;
            break;
        case 2:
            left = kSqrt2 * std::sin((1.0f - a) * kHalfPi);
            right = kSqrt2 * std::sin(a * kHalfPi);
            break;
        case 3:
            left = kSqrt2 * std::sqrt(1.0f - a);
            right = kSqrt2 * std::sqrt(a);
            break;
        default:
            left = 2.0f * std::min(1.0f - a, 0.5f);
            right = 2.0f * std::min(a, 0.5f);
            break;
    }
    m_left.setTarget(left);
    m_right.setTarget(right);
}

void VyxShapePan::prepareToPlay(double, int32_t) {
    update();
    m_left.reset(m_left.current, 96);
    m_right.reset(m_right.current, 96);
}

void VyxShapePan::process(VyxAudioBuffer<float>& buffer, uint64_t, int32_t n) {
    // Returns before update(), so the glides stand still during such blocks.
    if (buffer.getNumChannels() != 2) return;
    update();
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    for (int32_t i = 0; i < n; ++i) {
        left[i] *= m_left.current;
        right[i] *= m_right.current;
        m_left.advance();
        m_right.advance();
    }
}

}  // namespace Vyx::Cre
